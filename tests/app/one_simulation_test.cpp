// The desktop game and the game server run one simulation: the same edit
// gives the same world, the same script gives the same digest, and what the
// player leaves behind (edited columns, spilled items, locks, armour) stays.
#include <gtest/gtest.h>

#include "temp_worlds.hpp"

#include "loopback_port.hpp"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/game_state.hpp"
#include "common/process_settings.hpp"
#include "app/interaction.hpp"
#include "app/menu_flow.hpp"
#include "entities/entity.hpp"
#include "net/remote_client.hpp"
#include "save/worlds_folder.hpp"
#include "server/hosted_server.hpp"
#include "server/world_io.hpp"
#include "sim/edits/edits.hpp"
#include "sim/step/phases.hpp"
#include "sim/step/streaming.hpp"
#include "world/block_shape.hpp"
#include "world/lighting.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Counts item entities, not the items stacked in them: a spilled stack of five stone adds one.
std::size_t items_on_ground(SimState& sim) {
    std::size_t n = 0;
    sim.entities.each<ItemEntity>([&](Entity, ItemEntity&) { ++n; });
    return n;
}

// A platform at y 79 around the player standing at (4.5, 80, 4.5), with a
// chest, bedrock, another player's plot and vendor within reach.
constexpr BlockPos CHEST{6, 80, 4}, BEDROCK{3, 80, 4}, VENDOR{4, 80, 7}, DOOR{6, 80, 6};
// FAR lies twelve blocks along z from the player, yet the platform runs to z 19 and supports it,
// so only the distance can refuse a block there.
constexpr BlockPos IN_PLOT{4, 80, 2}, FAR{4, 80, 16};
const TradeOwner OTHER = TradeOwner::npub("npub1someoneelse");

// Used on both sides, so that each edit meets the same cells. The layers from y 80 to 85 are
// cleared because a hosted world may already hold blocks there, and the fixtures go in afterwards
// or the clearing would wipe them.
void build_scene(SimState& sim) {
    for (std::int32_t cx = -1; cx <= 1; ++cx)
        for (std::int32_t cz = -1; cz <= 1; ++cz) sim.world.mark_column_loaded(cx, cz);
    for (int x = -4; x < 20; ++x)
        for (int z = -4; z < 20; ++z) {
            sim.world.set_block(x, 79, z, block::STONE);
            for (int y = 80; y < 86; ++y) sim.world.set_block(x, y, z, block::AIR);
        }
    sim.world.set_block(BEDROCK.x, BEDROCK.y, BEDROCK.z, block::BEDROCK);
    sim.world.set_block(CHEST.x, CHEST.y, CHEST.z, block::COPPER_CHEST);
    ChestData chest = ChestData::for_tier(ChestTier::Copper);
    // Three filled slots of five: a break has to leave three item entities, worth 15 stone in all.
    // Tests below count on both numbers.
    for (int k = 0; k < 3; ++k) chest.slots[k] = ItemStack{Item::block(block::STONE), 5};
    sim.world.insert_chest(CHEST, chest);
    sim.world.set_block(VENDOR.x, VENDOR.y, VENDOR.z, block::VENDOR_BLOCK);
    VendorData vendor;
    vendor.owner = OTHER;
    sim.world.insert_vendor(VENDOR, vendor);
    // IN_PLOT has to fall inside this plot, while CHEST and DOOR have to stay outside it, since
    // the edits there are expected to go through.
    sim.world.plots.push_back(PlotData{OTHER, {4, 79, -10}, -12, 20, -30, 2});
}

// One edit and the state it must lead to. Despite its name, `remote` also feeds local_edit, and
// `holds` looks only at the resulting SimState, so one check judges both sides.
struct EditCase {
    const char* what;
    BlockChange remote;  // what a remote game sends
    std::function<bool(SimState&)> holds;
};

std::vector<EditCase> edit_cases() {
    return {
        {"a door places both halves", {DOOR.x, DOOR.y, DOOR.z, block::OAK_DOOR, 2},
         [](SimState& s) {
             // A single edit at the lower cell has to fill two cells, and the one above must carry
             // the upper flag.
             return s.world.get_block(DOOR.x, DOOR.y, DOOR.z) == block::OAK_DOOR &&
                    s.world.get_block(DOOR.x, DOOR.y + 1, DOOR.z) == block::OAK_DOOR &&
                    (s.world.meta_at({DOOR.x, DOOR.y + 1, DOOR.z}) & META_UPPER);
         }},
        {"breaking a chest spills its items", {CHEST.x, CHEST.y, CHEST.z, block::AIR, 0},
         [](SimState& s) {
             // The block entity has to go along with the block: a chest record left at an empty
             // cell would still hold the items that were spilled.
             return s.world.get_block(CHEST.x, CHEST.y, CHEST.z) == block::AIR && items_on_ground(s) == 3 &&
                    !s.world.block_entities.contains(CHEST);
         }},
        {"bedrock is refused", {BEDROCK.x, BEDROCK.y, BEDROCK.z, block::AIR, 0},
         [](SimState& s) { return s.world.get_block(BEDROCK.x, BEDROCK.y, BEDROCK.z) == block::BEDROCK; }},
        {"building in another player's plot is refused", {IN_PLOT.x, IN_PLOT.y, IN_PLOT.z, block::STONE, 0},
         [](SimState& s) { return s.world.get_block(IN_PLOT.x, IN_PLOT.y, IN_PLOT.z) == block::AIR; }},
        {"breaking another player's vendor is refused", {VENDOR.x, VENDOR.y, VENDOR.z, block::AIR, 0},
         [](SimState& s) {
             return s.world.get_block(VENDOR.x, VENDOR.y, VENDOR.z) == block::VENDOR_BLOCK &&
                    s.world.vendor_at(VENDOR) != nullptr;
         }},
        {"an edit out of reach is refused", {FAR.x, FAR.y, FAR.z, block::STONE, 0},
         [](SimState& s) { return s.world.get_block(FAR.x, FAR.y, FAR.z) == block::AIR; }},
    };
}

// The local player's side: the same calls the desktop's mining and placing make.
void local_edit(GameState& gs, const BlockChange& e) {
    PlayState& play = gs.hud.play;
    PlayWorld pw{gs.sim, gs.players.slots, play, gs.sim.changes};
    EditScope edit(pw);
    // The context belongs to `edit`, so the scope has to outlive every call made through this
    // reference.
    EditContext& ctx = edit.ctx;
    BlockPos cell{e.x, e.y, e.z};
    // The distance has to be judged here, because the break and place calls below are given no
    // reach. AIR as the new block then means a break, and anything else a placement.
    if (!edits::may_touch(ctx, 0, cell, LOCAL_REACH_SQ)) return;
    if (e.new_block == block::AIR) {
        bool own_jar = false;
        if (edits::break_allowed(ctx, 0, cell, own_jar)) edits::survival_break(ctx, 0, cell, true);
        return;
    }
    // A placement is of the block in hand, so a stack of one is put in the first slot and that
    // slot is selected. Breaking returns earlier and leaves the inventory as it was.
    gs.players.slots[0].inventory.slots[0] = ItemStack{Item::block(e.new_block), 1};
    gs.players.slots[0].hotbar_slot = 0;
    gs.players.slots[0].yaw = 3.14159f;  // facing +z, which a door's meta 2 is not: the rule picks the facing
    (void)edits::place_block(ctx, 0, {{cell.x, cell.y - 1, cell.z}, {0, 1, 0}, e.new_block, true, {}});
}

// Each case gets a new local game and a new hosted server, so no edit sees what an earlier one
// left. Both players stand on the same spot, and both placements are made with the same yaw, which
// leaves the path the edit takes as the difference.
TEST(OneSimulation, AnEditGivesTheSameWorldForALocalAndARemotePlayer) {
    for (const EditCase& c : edit_cases()) {
        // Local.
        auto gs = GameState::create(nullptr);
        build_scene(gs->sim);
        gs->players.slots[0].position = {4.5f, 80.0f, 4.5f};
        local_edit(*gs, c.remote);
        EXPECT_TRUE(c.holds(gs->sim)) << "local: " << c.what;

        // Remote, over WebSocket to a hosted server on loopback.
        test::TempWorlds worlds;
        WorldMeta meta = WorldMeta::create("edits");
        meta.world_type = "flat";
        // The world's metadata is written before the server starts on that name, and it must use
        // the same folder name, "edits".
        ASSERT_TRUE(server_io::write_world_meta("edits", meta));
        auto hs = HostedServer::start(0, "edits", 7, 2, true, test::free_loopback_port(), 1);
        ASSERT_TRUE(hs) << hs.error();
        auto& host = **hs;
        // Built before the first host.tick(), so the scene stands before the join and the edit are
        // processed.
        build_scene(host.server.sim);
        // The accept thread listens a moment after the start returns.
        for (int i = 0; i < 500 && host.endpoint.accept_shared->bound_port == 0; ++i) std::this_thread::sleep_for(10ms);
        auto client = RemoteClient::connect_websocket("ws://127.0.0.1:" + std::to_string(host.endpoint.port) + "/ws",
                                                      "Guest", std::nullopt);
        ASSERT_TRUE(client) << client.error();
        auto joined = [&] {
            // Server and client are both driven from this thread, so each pass has to advance
            // both; waiting on one alone would stall the handshake. 400 passes of 10 ms give up
            // after about four seconds.
            for (int i = 0; i < 400; ++i) {
                host.tick();
                (*client)->poll();
                if ((*client)->connected()) return true;
                std::this_thread::sleep_for(10ms);
            }
            return false;
        };
        ASSERT_TRUE(joined()) << c.what;
        // The server picks the player's index, so it is read from the connected state and not
        // assumed to be 0. The same index then finds this player on the host's side.
        std::size_t slot = std::get<ConnConnected>((*client)->state).player_index;
        auto& player = host.server.players[slot];
        InputPacket in;
        in.x = 4.5f, in.y = 80.0f, in.z = 4.5f;
        in.yaw = 3.14159f;
        // A placement is of the block in hand, as on the local side.
        if (c.remote.new_block != block::AIR) {
            in.held_kind = WIRE_ITEM_BLOCK;
            in.held_id = c.remote.new_block;
        }
        in.block_edits = {c.remote};
        bool done = false;
        for (int i = 0; i < 100 && !done; ++i) {
            // The server drives this player's body: hold it on the spot.
            player.position = {4.5f, 80.0f, 4.5f};
            player.velocity = {};
            // Sent once, on the third pass, when two ticks have already run with the body held at
            // the spot. The loop ends as soon as the server records an input sequence other than
            // 0.
            if (i == 2) (*client)->send_input(in);
            host.tick();
            (*client)->poll();
            // Judged on the tick that took the input: later ticks may pick spilled items up.
            done = player.last_input_seq != 0;
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(c.holds(host.server.sim)) << "remote: " << c.what;
    }
}

// Both simulations are stepped in this process with no network between them. They get the same
// seed, columns, script and number of ticks, so a differing digest points at the simulation
// itself.
TEST(OneSimulation, TheSameScriptGivesTheSameWorldOnTheDesktopAndTheServer) {
    test::TempWorlds worlds;
    const std::uint32_t seed = 4242;
    auto gs = GameState::create(nullptr);
    // The generator has to be replaced before any column is loaded, or the terrain would come from
    // another seed than the server's.
    gs->sim.biomes = BiomeGenerator{seed};
    GameServer server(0, "digest", seed);
    server.render_distance = 2;
    ASSERT_TRUE(server.initial_load());
    std::vector<ColumnKey> region;
    // The same columns come into play in the same order on both sides, as
    // both stream them: nearest first.
    for (ColumnKey c : sim::columns_around({0, 0}, 2)) {
        // Columns are loaded out to distance 2 but only those within 1 of the origin are compared,
        // so the outer ones serve as surroundings and their content does not enter the digest.
        if (std::abs(c.x) <= 1 && std::abs(c.z) <= 1) region.push_back(c);
        sim::load_column(gs->sim, c);
    }
    // Compared before the script runs, so that a mismatch at the end can be put down to the edits
    // and ticks.
    ASSERT_EQ(sim::world_digest(gs->sim, region), sim::world_digest(server.sim, region)) << "same terrain";

    // Water and lava poured side by side up in the air, by a player standing above them.
    auto top = [&](SimState& s, int x, int z) {
        // Gives the highest block that is not air, searching down from y 95, or 0 when the column
        // has none in that range.
        for (int y = 95; y > 0; --y)
            if (s.world.get_block(x, y, z) != block::AIR) return y;
        return 0;
    };
    // Three above the higher of the two columns keeps the script clear of the ground. With tops at
    // 64 and 66, y is 69: cobblestone goes at 69, the fluids at 70 and the player at 72.
    int y = std::max(top(gs->sim, 4, 4), top(gs->sim, 7, 4)) + 3;
    const std::vector<BlockChange> script = {{4, y, 4, block::COBBLESTONE, 0}, {7, y, 4, block::COBBLESTONE, 0},
                                             {4, y + 1, 4, block::WATER, 0}, {7, y + 1, 4, block::LAVA, 0}};
    gs->players.slots[0].position = {5.5f, static_cast<float>(y + 3), 4.5f};
    auto& remote = server.players.emplace_back(ServerPlayer::make({5.5f, static_cast<float>(y + 3), 4.5f}));
    remote.server_driven = true;
    PlayWorld pw{gs->sim, gs->players.slots, gs->hud.play, gs->sim.changes};
    EditScope edit(pw);
    EditContext& local = edit.ctx;
    EditContext far = server.edit_context();
    // The fluids from buckets, the blocks from the hand.
    auto hand = [](const BlockChange& e) {
        return e.new_block == block::WATER  ? Item::material(MaterialId::WaterBucket)
               : e.new_block == block::LAVA ? Item::material(MaterialId::LavaBucket)
                                            : Item::block(e.new_block);
    };
    // Both sides go through apply_remote_edit and differ only in context and reach. The order of
    // the script matters: the cobblestone has to be there before the fluid is poured on top of it.
    for (const BlockChange& e : script) {
        EXPECT_TRUE(edits::apply_remote_edit(local, 0, e, LOCAL_REACH_SQ, hand(e)));
        EXPECT_TRUE(edits::apply_remote_edit(far, 0, e, REMOTE_REACH_SQ, hand(e)));
    }
    for (int t = 0; t < 400; ++t) {
        // Put back before each tick, because the player hangs in the air above the fluids and is
        // meant to stay there for all 400 ticks.
        gs->players.slots[0].position = {5.5f, static_cast<float>(y + 3), 4.5f};
        gs->tick();
        server.tick();
    }
    // The cell beside the water's cobblestone was air and no edit names it, so only a flow can
    // fill it. Without this check, two worlds where nothing ran would also have equal digests.
    EXPECT_NE(gs->sim.world.get_block(5, y, 4), block::AIR) << "the fluids ran";
    EXPECT_EQ(sim::world_digest(gs->sim, region), sim::world_digest(server.sim, region));
}

// Places a block, walks away until its column is unloaded, saves, and reads the block back through
// a second GameState that shares only the world folder with the first.
TEST(OneSimulation, AnEditInAColumnLeftBehindIsSavedAndComesBack) {
    test::TempWorlds worlds;
    auto gs = GameState::create(nullptr);
    gs->display.settings.render_distance = 3;
    ASSERT_TRUE(save::save_world_meta("far", WorldMeta::create_at("Far", 0, 99)));
    gs->enter_world("far");
    gs->begin_load();
    while (gs->step_load(64) > 0) {
    }
    BlockPos edit{2, 90, 2};
    gs->sim.world.place_player_block(edit.x, edit.y, edit.z, block::GLASS);
    // Forty steps of 8 blocks move the player 320 blocks along x, far past a render distance of 3.
    // Streaming runs after each step and no tick is made, so nothing else moves the player.
    for (int step = 0; step < 40; ++step) {
        gs->players.slots[0].position[0] += 8.0f;
        gs->stream_chunks();
    }
    // With the column still loaded, the save could take the glass straight from the live world and
    // the test would miss its point.
    ASSERT_FALSE(gs->sim.world.is_column_loaded(0, 0)) << "the column left play";
    ASSERT_TRUE(gs->save_current_world());

    auto again = GameState::create(nullptr);
    again->display.settings.render_distance = 3;
    again->enter_world("far");
    // No step_load loop follows, so the edit has to be readable as soon as begin_load returns.
    again->begin_load();
    EXPECT_EQ(again->sim.world.get_block(edit.x, edit.y, edit.z), block::GLASS);
}

TEST(OneSimulation, ASpilledChestLiesOnTheGroundUntilAPlayerWalksOverIt) {
    auto gs = GameState::create(nullptr);
    build_scene(gs->sim);
    gs->players.slots[0].position = {4.5f, 80.0f, 4.5f};
    local_edit(*gs, {CHEST.x, CHEST.y, CHEST.z, block::AIR, 0});
    ASSERT_EQ(items_on_ground(gs->sim), 3u);
    // Ten blocks from the chest, and put back before every tick: 40 ticks must neither remove the
    // items nor bring them to the player.
    for (int t = 0; t < 40; ++t) {
        gs->players.slots[0].position = {4.5f, 80.0f, 14.5f};
        gs->tick();
    }
    EXPECT_EQ(items_on_ground(gs->sim), 3u) << "nobody walked over them yet";
    std::uint32_t stone = 0;
    // Now the player stands in the chest's own cell, where the items were spilled.
    for (int t = 0; t < 80; ++t) {
        gs->players.slots[0].position = {6.5f, 80.0f, 4.5f};
        gs->tick();
    }
    for (const Slot& s : gs->players.slots[0].inventory.slots)
        if (s && s->item.block_id() == block::STONE) stone += s->count;
    EXPECT_EQ(items_on_ground(gs->sim), 0u);
    // Three stacks of five. The sum runs over all slots, so it does not matter how the inventory
    // merged them.
    EXPECT_EQ(stone, 15u);
}

TEST(OneSimulation, PauseMenuSavesKeepLocksAndArmour) {
    namespace pc = menu::pause_code;
    // Each action gets its own temporary worlds, so the second cannot pass by reading what the
    // first one saved.
    for (auto action : {pc::Save, pc::SaveAndQuit}) {
        test::TempWorlds worlds;
        ASSERT_TRUE(save::save_world_meta("kept", WorldMeta::create_at("Kept", 0, 5)));
        auto gs = GameState::create(nullptr);
        gs->display.settings.render_distance = 1;
        gs->enter_world("kept");
        gs->begin_load();
        while (gs->step_load(64) > 0) {
        }
        gs->players.slots[0].inventory.locked[3] = true;
        gs->players.slots[0].inventory.locked[20] = true;
        gs->players.slots[0].armour[0] = ArmourItem{ArmourSlot::Helmet, ArmourMaterial::Iron, 100};
        gs->players.slots[0].kill_counter = {{MobType::Cow, 4}};
        // The key has a negative part, so its sign has to survive the save as well as the score.
        gs->players.slots[0].reputation.adjust({2, -3}, 35);
        gs->mode = PausedMode{};
        carry_out_pause_action(*gs, action, pause_inputs(*gs));
        // A failed save is reported through this text, so it is checked before the world is read
        // back.
        ASSERT_TRUE(gs->hud.ui.pause_error.empty()) << gs->hud.ui.pause_error;

        auto again = GameState::create(nullptr);
        again->display.settings.render_distance = 1;
        again->enter_world("kept");
        again->begin_load();
        const PlayerSlot& p = again->players.slots[0];
        EXPECT_TRUE(p.inventory.locked[3] && p.inventory.locked[20]) << static_cast<int>(action);
        ASSERT_TRUE(p.armour[0]);
        EXPECT_EQ(p.armour[0]->durability, 100);
        EXPECT_EQ(p.kill_counter.size(), 1u);
        EXPECT_EQ(p.reputation.score({2, -3}), 35);
    }
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

// Water is placed right on top of lava, and the light beside the lava is measured before and after
// it turns to obsidian.
TEST(OneSimulation, LavaThatFreezesStopsGlowing) {
    SimState sim;
    for (std::int32_t cx = -1; cx <= 0; ++cx)
        for (std::int32_t cz = -1; cz <= 0; ++cz) sim.world.mark_column_loaded(cx, cz);
    for (int x = -4; x < 8; ++x)
        for (int z = -4; z < 8; ++z) sim.world.set_block(x, 60, z, block::STONE);
    BlockPos lava{2, 61, 2};
    sim.world.set_block(lava.x, lava.y, lava.z, block::LAVA);
    // The light is spread by hand here because the test sets the block directly. After the freeze
    // no such call is made, so run_fluids has to take the light away itself.
    lighting::update_for_block_change(sim.world, lava, block::AIR, block::LAVA, sim.registry);
    // Without a glow to begin with, the zero expected at the end would prove nothing.
    ASSERT_GT(sim.world.block_light_at(lava.x + 1, lava.y, lava.z), 0);
    // Setting the block is not enough for it to flow: each fluid's source is also registered with
    // its own simulation.
    sim.lava.add_source(lava);
    BlockPos water{2, 62, 2};
    sim.world.set_block(water.x, water.y, water.z, block::WATER);
    sim.water.add_source(water);
    for (int step = 0; step < 20; ++step) (void)sim::run_fluids(sim);
    ASSERT_EQ(sim.world.get_block(lava.x, lava.y, lava.z), block::OBSIDIAN);
    EXPECT_EQ(sim.world.block_light_at(lava.x + 1, lava.y, lava.z), 0) << "the frozen lava still lights its side";
}

// Writes a save with six players, one of them at a position that is not a number, and checks what
// the game makes of it on loading.
TEST(OneSimulation, RestoreRefusesWhatNoSaveShouldHold) {
    test::TempWorlds worlds;
    ASSERT_TRUE(save::save_world_meta("crowd", WorldMeta::create_at("Crowd", 0, 5)));
    save::SaveInputs in;
    in.seed = 5;
    for (int i = 0; i < 6; ++i) {
        PlayerSaveData p;
        p.x = 0.5f + static_cast<float>(i);
        p.y = 70.0f;
        p.z = 0.5f;
        in.players.push_back(p);
    }
    in.players[1].x = std::numeric_limits<float>::quiet_NaN();
    World world;
    world.set_block(0, 64, 0, block::STONE);
    ASSERT_TRUE(save::save_world("crowd", world, in));

    auto gs = GameState::create(nullptr);
    gs->display.settings.render_distance = 1;
    gs->enter_world("crowd");
    gs->begin_load();
    EXPECT_EQ(gs->players.slots.size(), 4u) << "one screen holds four players";
    EXPECT_TRUE(std::isfinite(gs->players.slots[1].position[0])) << "a position that is not a number is not restored";
    // The third saved player was written at 0.5 + 2 = 2.5. Finding it in slot 2 shows that the
    // damaged entry before it kept its slot; had it been dropped, 3.5 would have moved up here.
    EXPECT_EQ(gs->players.slots[2].position[0], 2.5f);
}

}  // namespace
}  // namespace morvatel
