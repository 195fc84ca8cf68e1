#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "app/command_handback.hpp"
#include "app/game_state.hpp"
#include "app/join_flow.hpp"
#include "app/play_frame.hpp"
#include "app/play_state.hpp"
#include "app/interaction.hpp"
#include "app/menu_flow.hpp"
#include "app/remote_play.hpp"
#include "app/replay.hpp"
#include "app/scenario_play.hpp"
#include "app/skin_look.hpp"
#include "common/process_settings.hpp"
#include "entities/entity.hpp"
#include "entered_world.hpp"
#include "loopback_port.hpp"
#include "render/screenshot.hpp"
#include "save/world_meta.hpp"
#include "scenario/builtins.hpp"
#include "server/edited_columns.hpp"
#include "server/hosted_server.hpp"
#include "server/world_io.hpp"
#include "sim/step/streaming.hpp"
#include "textures/skin_wardrobe.hpp"
#include "textures/texture_gen.hpp"
#include "world/block_ids.hpp"
#include "world/block_shape.hpp"
#include "worldgen/column_gen.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

ChunkDataPacket section(std::int32_t cx, std::int32_t cy, std::int32_t cz, std::uint16_t fill) {
    Chunk c;
    c.blocks.fill(fill);
    ChunkDataPacket p{cx, cy, cz, {}};
    p.data = protocol::compress_chunk(c.as_bytes());
    return p;
}

TEST(RemoteChunks, RefusedOutsideTheWorldOrUndecodable) {
    SimState sim;
    ChunkDataPacket garbage{0, 1, 0, {1, 2, 3}};
    ChunkDataPacket short_chunk{0, 1, 0, protocol::compress_chunk(std::vector<std::uint8_t>(8193, 0))};
    const std::pair<ChunkDataPacket, const char*> refused[] = {
        {section(0, -1, 0, block::STONE), "layer"},
        {section(0, 6, 0, block::STONE), "layer"},
        {section((1 << 27) + 1, 0, 0, block::STONE), "edge"},
        {section(0, 0, -(1 << 27) - 1, block::STONE), "edge"},
        {garbage, "decompress"},
        {short_chunk, "no chunk"},
    };
    for (const auto& [packet, why] : refused) {
        auto got = remote_play::accept_chunk(sim, packet);
        ASSERT_FALSE(got) << why;
        EXPECT_NE(got.error().find(why), std::string::npos) << got.error();
    }
    EXPECT_TRUE(sim.world.chunks.empty()) << "a refused section must leave no trace";
}

// A section from the server replaces the generated one and is lit before it
// is drawn: open sky above a stone floor is full daylight, not black.
TEST(RemoteChunks, AcceptedSectionReplacesTheGeneratedOneAndIsLit) {
    SimState sim;
    sim.biomes = BiomeGenerator{7};
    ASSERT_TRUE(remote_play::accept_chunk(sim, section(3, 5, -2, block::AIR)));
    auto column = remote_play::accept_chunk(sim, section(3, 4, -2, block::STONE));
    ASSERT_TRUE(column);
    remote_play::relight_column(sim, *column);
    EXPECT_TRUE(sim.world.is_column_loaded(3, -2));
    EXPECT_EQ(sim.world.get_block(3 * 16 + 5, 4 * 16 + 7, -2 * 16 + 5), block::STONE);
    EXPECT_EQ(sim.world.get_block(3 * 16 + 5, 5 * 16 + 7, -2 * 16 + 5), block::AIR);
    EXPECT_EQ(sim.world.sky_light_at(3 * 16 + 5, 5 * 16, -2 * 16 + 5), 15);
    EXPECT_TRUE(sim.world.is_column_edited({3, -2})) << "what the server sent must not be regenerated away";
}

// What one use did to the bag, the edits it sent and what the server said
// of them: a use is undone once, when none of its edits was made, and kept
// when one was, however the words and the word that the inputs are settled
// come.
TEST(RemoteBag, AUseIsUndoneOnceWhenNoneOfItsEditsWasMade) {
    const BlockPos c{4, 70, 4}, up{4, 71, 4};
    const auto block = [](std::uint16_t b, std::uint8_t n) { return ItemStack{Item::block(b), n}; };
    const auto material = [](MaterialId m, std::uint8_t n) { return ItemStack{Item::material(m), n}; };
    auto refused = [](BlockPos p, std::uint16_t kept) {
        return std::vector<BlockChange>{{p.x, p.y, p.z, block::BEDROCK, 0}, {p.x, p.y, p.z, kept, 0}};
    };
    auto word = [](BlockPos p, std::uint16_t b) { return std::vector<BlockChange>{{p.x, p.y, p.z, b, 0}}; };
    // Words, then the settled word up to an input (0 for none).
    using Answer = std::pair<std::vector<BlockChange>, std::uint64_t>;
    struct Case {
        const char* what;
        std::vector<ItemStack> before, after;
        std::vector<BlockChange> edits;  // of the use, in one input, number 1
        std::vector<Answer> answers;
        std::vector<ItemStack> ends;
    };
    const std::vector<BlockChange> placed{{c.x, c.y, c.z, block::COBBLESTONE, 0}};
    const std::vector<BlockChange> broken{{c.x, c.y, c.z, block::AIR, 0}};
    const std::vector<BlockChange> door{{up.x, up.y, up.z, block::OAK_DOOR, META_UPPER}, {c.x, c.y, c.z, block::OAK_DOOR, 0}};
    const std::vector<BlockChange> poured{{c.x, c.y, c.z, block::WATER, 0}};
    const Case cases[] = {
        {"a placement refused", {block(block::COBBLESTONE, 3)}, {block(block::COBBLESTONE, 2)}, placed,
         {{refused(c, block::GLASS), 1}}, {block(block::COBBLESTONE, 3)}},
        {"a placement made", {block(block::COBBLESTONE, 3)}, {block(block::COBBLESTONE, 2)}, placed,
         {{word(c, block::COBBLESTONE), 1}}, {block(block::COBBLESTONE, 2)}},
        {"the last of a stack placed, refused", {block(block::COBBLESTONE, 1)}, {}, placed,
         {{refused(c, block::AIR), 0}, {{}, 1}}, {block(block::COBBLESTONE, 1)}},
        {"refused where the cell shows just what the edit left", {block(block::COBBLESTONE, 1)}, {}, placed,
         {{word(c, block::COBBLESTONE), 0}, {refused(c, block::COBBLESTONE), 1}}, {block(block::COBBLESTONE, 1)}},
        {"a refusal told twice is one", {block(block::COBBLESTONE, 3)}, {block(block::COBBLESTONE, 2)}, placed,
         {{refused(c, block::AIR), 0}, {refused(c, block::AIR), 1}}, {block(block::COBBLESTONE, 3)}},
        {"a break refused", {block(block::DIRT, 3)}, {block(block::DIRT, 4)}, broken, {{refused(c, block::DIRT), 1}},
         {block(block::DIRT, 3)}},
        {"a break made, then built over by another", {block(block::DIRT, 3)}, {block(block::DIRT, 4)}, broken,
         {{word(c, block::AIR), 0}, {{}, 1}, {word(c, block::GLASS), 0}}, {block(block::DIRT, 4)}},
        {"no word yet", {block(block::DIRT, 3)}, {block(block::DIRT, 4)}, broken, {}, {block(block::DIRT, 4)}},
        {"a door's halves: one refused, the other made", {block(block::OAK_DOOR, 1)}, {}, door,
         {{refused(up, block::OAK_DOOR), 1}}, {}},
        {"a door's halves both refused", {block(block::OAK_DOOR, 1)}, {}, door,
         {{refused(up, block::AIR), 0}, {refused(c, block::STONE), 1}}, {block(block::OAK_DOOR, 1)}},
        {"a pour refused, the empty bucket used since", {material(MaterialId::WaterBucket, 1)},
         {material(MaterialId::Bucket, 1)}, poured, {{refused(c, block::AIR), 1}},
         {material(MaterialId::WaterBucket, 1)}},
        {"a hoe worn by a refused tilling", {ItemStack{Item::tool(ToolType::Hoe, ToolMaterial::Iron, 40), 1}},
         {ItemStack{Item::tool(ToolType::Hoe, ToolMaterial::Iron, 39), 1}},
         {{c.x, c.y, c.z, block::TILLED_SOIL, 0}}, {{refused(c, block::GRASS), 1}},
         {ItemStack{Item::tool(ToolType::Hoe, ToolMaterial::Iron, 40), 1}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RemoteGame game;
        EntityStore ground;
        Inventory before, bag;
        for (std::size_t i = 0; i < k.before.size(); ++i) before.slots[i] = k.before[i];
        for (std::size_t i = 0; i < k.after.size(); ++i) bag.slots[i] = k.after[i];
        remote_play::note_prediction(game, k.edits, before, bag);
        remote_play::note_sent_edits(game, k.edits, 1, {}, 1);
        // The empty bucket went into another use meanwhile.
        if (std::string_view(k.what).find("used since") != std::string_view::npos) bag.slots[0].reset();
        for (const auto& [words, through] : k.answers) {
            std::vector<EditsSettledMark> marks;
            if (through) marks.push_back({words.size(), through});
            remote_play::settle_words(game, words, marks, bag, ground);
        }
        Inventory ends;
        for (std::size_t i = 0; i < k.ends.size(); ++i) ends.slots[i] = k.ends[i];
        EXPECT_EQ(bag.slots, ends.slots);
        const bool settled = std::ranges::any_of(k.answers, [](const Answer& a) { return a.second != 0; });
        EXPECT_EQ(game.own_edits.empty(), settled);
        EXPECT_EQ(game.predictions.empty(), settled);
    }
}

// A pour refused, and before its answer the empty bucket it left scooped
// back what the game's world showed poured: both refused, the bag is as
// before them, with one full bucket and no empty one.
TEST(RemoteBag, TwoUsesOfOneBucketRefusedGiveItBackOnce) {
    const BlockPos c{4, 70, 4};
    RemoteGame game;
    EntityStore ground;
    Inventory bag;
    bag.slots[0] = ItemStack{Item::material(MaterialId::LavaBucket), 1};
    const Inventory full = bag;
    bag.slots[0] = ItemStack{Item::material(MaterialId::Bucket), 1};
    const std::vector<BlockChange> poured{{c.x, c.y, c.z, block::LAVA, 0}};
    remote_play::note_prediction(game, poured, full, bag);
    remote_play::note_sent_edits(game, poured, 1, {}, 1);
    const Inventory empty = bag;
    bag.slots[0] = ItemStack{Item::material(MaterialId::LavaBucket), 1};
    const std::vector<BlockChange> scooped{{c.x, c.y, c.z, block::AIR, 0}};
    remote_play::note_prediction(game, scooped, empty, bag);
    remote_play::note_sent_edits(game, scooped, 2, {}, 2);
    const std::vector<BlockChange> words{{c.x, c.y, c.z, block::BEDROCK, 0}, {c.x, c.y, c.z, block::AIR, 0},
                                         {c.x, c.y, c.z, block::BEDROCK, 0}, {c.x, c.y, c.z, block::AIR, 0}};
    remote_play::settle_words(game, words, std::vector<EditsSettledMark>{{4, 2}}, bag, ground);
    EXPECT_EQ(bag.slots, full.slots);
    EXPECT_TRUE(game.predictions.empty());
}

// The word that inputs are settled comes among the words: a refusal after it
// is of a later edit of the same cell, not of the one it settled.
TEST(RemoteBag, ARefusalAfterTheSettledWordIsOfTheLaterEdit) {
    const BlockPos c{4, 70, 4};
    RemoteGame game;
    EntityStore ground;
    Inventory bag;
    const Inventory empty = bag;
    bag.slots[0] = ItemStack{Item::block(block::DIRT), 1};
    const std::vector<BlockChange> broken{{c.x, c.y, c.z, block::AIR, 0}};
    remote_play::note_prediction(game, broken, empty, bag);
    remote_play::note_sent_edits(game, broken, 1, {}, 1);
    const Inventory dug = bag;
    bag.slots[0].reset();
    const std::vector<BlockChange> placed{{c.x, c.y, c.z, block::DIRT, 0}};
    remote_play::note_prediction(game, placed, dug, bag);
    remote_play::note_sent_edits(game, placed, 2, {}, 2);
    const std::vector<BlockChange> words{
        {c.x, c.y, c.z, block::AIR, 0}, {c.x, c.y, c.z, block::BEDROCK, 0}, {c.x, c.y, c.z, block::AIR, 0}};
    remote_play::settle_words(game, words, std::vector<EditsSettledMark>{{1, 1}, {3, 2}}, bag, ground);
    ASSERT_TRUE(bag.slots[0]) << "the placement is undone, the break kept";
    EXPECT_EQ(*bag.slots[0], (ItemStack{Item::block(block::DIRT), 1}));
}

// A break refused (another's came first) while the game's placement into the
// cell it saw open is on its way: the bags keep the placement's cell, not the
// open one the refusal showed, and a later return is told by the placement.
TEST(RemoteBag, ARefusalWithALaterEditOfItsCellOnTheWayLeavesThatEditsCell) {
    const BlockPos c{4, 70, 4};
    RemoteGame game;
    EntityStore ground;
    Inventory bag;
    bag.slots[1] = ItemStack{Item::block(block::COBBLESTONE), 1};
    const Inventory before = bag;
    bag.slots[0] = ItemStack{Item::block(block::DIRT), 1};
    const std::vector<BlockChange> broken{{c.x, c.y, c.z, block::AIR, 0}};
    remote_play::note_prediction(game, broken, before, bag);
    remote_play::note_sent_edits(game, broken, 1, {}, 1);
    const Inventory dug = bag;
    bag.slots[1].reset();
    const std::vector<BlockChange> placed{{c.x, c.y, c.z, block::COBBLESTONE, 0}};
    remote_play::note_prediction(game, placed, dug, bag);
    remote_play::note_sent_edits(game, placed, 2, {}, 2);
    const std::vector<BlockChange> refused{{c.x, c.y, c.z, block::BEDROCK, 0}, {c.x, c.y, c.z, block::AIR, 0}};
    remote_play::settle_words(game, refused, std::vector<EditsSettledMark>{{2, 1}}, bag, ground);
    remote_play::settle_words(game, placed, std::vector<EditsSettledMark>{{1, 2}}, bag, ground);
    EXPECT_FALSE(bag.slots[0]) << "the refused break's drop is taken back";
    EXPECT_FALSE(bag.slots[1]) << "the placement stands";
    for (const server_bags::Cell& s : game.settled_cells) EXPECT_NE(s.block, block::AIR) << "noted open under the placement";
}

// A break spilled what a full bag could not hold: the drop still lying goes
// from the ground, the one picked up since from the bag.
TEST(RemoteBag, ARefusedBreaksSpillGoesFromTheGroundOrTheBag) {
    const BlockPos cell{4, 70, 4};
    RemoteGame game;
    EntityStore ground;
    Inventory bag;
    const ItemStack coal{Item::material(MaterialId::Coal), 1};
    const Entity lying = spawn_item(ground, {4.5f, 70.5f, 4.5f}, coal, 1);
    const Entity taken = spawn_item(ground, {4.5f, 70.5f, 4.5f}, coal, 2);
    remote_play::note_own_break(game, cell, bag, bag, {{lying, coal}, {taken, coal}});
    remote_play::note_sent_edits(game, {{cell.x, cell.y, cell.z, block::AIR, 0}}, 3, {}, 1);
    ground.despawn(taken);
    bag.slots[1] = coal;
    remote_play::settle_words(game,
                              std::vector<BlockChange>{{cell.x, cell.y, cell.z, block::BEDROCK, 0},
                                                       {cell.x, cell.y, cell.z, block::STONE, 0}},
                              std::vector<EditsSettledMark>{{2, 1}}, bag, ground);
    EXPECT_FALSE(ground.contains(lying));
    EXPECT_FALSE(bag.slots[1]);
}

// At the goodbye, a server that tells fates read what it settled: an edit
// sent past that, and a use never sent, were not made and are undone, for
// good. A
// server that never told a fate leaves every prediction standing.
TEST(RemoteBag, WhatTheServerNeverReadIsUndoneAtTheGoodbye) {
    for (const bool tells : {true, false}) {
        SCOPED_TRACE(tells);
        const BlockPos made{4, 70, 4}, unread{5, 70, 4}, unsent{6, 70, 4};
        RemoteGame game;
        EntityStore ground;
        Inventory bag;
        bag.slots[0] = ItemStack{Item::block(block::COBBLESTONE), 3};
        std::uint64_t input = 0;
        for (BlockPos c : {made, unread, unsent}) {
            const Inventory before = bag;
            bag.slots[0]->count -= 1;
            const std::vector<BlockChange> edit{{c.x, c.y, c.z, block::COBBLESTONE, 0}};
            remote_play::note_prediction(game, edit, before, bag);
            if (c != unsent) remote_play::note_sent_edits(game, edit, 1, {}, ++input);
        }
        if (tells) remote_play::settle_words(game, {}, std::vector<EditsSettledMark>{{0, 1}}, bag, ground);
        remote_play::undo_unread(game, bag, ground);
        EXPECT_EQ(bag.slots[0]->count, tells ? 2 : 0);
        // Kept as answered, so another player's later edit of the cell cannot
        // bring back the bag that predicted it.
        using Cell = server_bags::Cell;
        const std::vector<Cell> answered = tells ? std::vector<Cell>{{unread.x, unread.y, unread.z, block::COBBLESTONE}}
                                                 : std::vector<Cell>{};
        EXPECT_EQ(game.keeper.answered, answered);
    }
}

// The server's word on a cell this game made is kept with the bag however
// it came: an answer to its own edit, or another player's edit seen while
// it plays, so coming back later the bags expect what the world showed.
TEST(RemoteBag, EveryWordOnAnOwnCellIsKeptWithTheBag) {
    const BlockPos mine{4, 70, 4}, theirs{9, 70, 4};
    RemoteGame game;
    EntityStore ground;
    Inventory bag;
    game.own_cells.insert({mine.x, mine.y, mine.z});
    remote_play::note_sent_edits(game, {{mine.x, mine.y + 1, mine.z, block::STONE, 0}}, 1);
    remote_play::settle_words(game,
                              std::vector<BlockChange>{{mine.x, mine.y, mine.z, block::AIR, 0},
                                                       {theirs.x, theirs.y, theirs.z, block::GLASS, 0},
                                                       {mine.x, mine.y + 1, mine.z, block::STONE, 0}},
                              {}, bag, ground);
    using Cell = server_bags::Cell;
    EXPECT_EQ(game.settled_cells, (std::vector<Cell>{{mine.x, mine.y, mine.z, block::AIR}}))
        << "another's break of a cell this game made; a stranger's cell is not its";
    EXPECT_EQ(game.answered_cells, (std::vector<Cell>{{mine.x, mine.y, mine.z, block::AIR},
                                                      {mine.x, mine.y + 1, mine.z, block::STONE}}));
}

// What the crafting grid and the cursor hold is kept with the bag, so a
// joined game killed with the panel open comes back with it in the bag.
TEST(RemoteBag, TheCraftingGridAndTheCursorAreKeptWithTheBag) {
    PlayerSlot s;
    s.inventory.slots[0] = ItemStack{Item::block(block::DIRT), 3};
    s.crafting.grid[0] = ItemStack{Item::block(block::OAK_PLANKS), 2};
    s.crafting.held = ItemStack{Item::block(block::DIRT), 1};
    PlayerRecord back;
    server_bags::take_bag(back, remote_play::kept_bag_of(s));
    std::map<std::uint16_t, int> kept;
    for (const Slot& slot : back.inventory.slots)
        if (slot) kept[slot->item.block_id().value_or(0)] += slot->count;
    EXPECT_EQ(kept, (std::map<std::uint16_t, int>{{block::DIRT, 4}, {block::OAK_PLANKS, 2}}));
    EXPECT_EQ(s.inventory.slots[0]->count, 3) << "the bag in hand is as it was";

    // A full bag: the grid and the cursor follow the bag's slots and come back in the grid.
    PlayerSlot full;
    for (Slot& slot : full.inventory.slots) slot = ItemStack{Item::block(block::STONE), 64};
    for (Slot& c : full.crafting.grid) c = ItemStack{Item::block(block::OAK_PLANKS), 64};
    full.crafting.held = ItemStack{Item::block(block::GLASS), 7};
    PlayerSlot returned;
    remote_play::take_kept_bag(returned, remote_play::kept_bag_of(full));
    EXPECT_EQ(returned.inventory.slots, full.inventory.slots);
    EXPECT_EQ(returned.crafting.items_kept(), 9u * 64u + 7u);
    EXPECT_FALSE(returned.crafting.open);

    // What lies in the game's own world, where a full bag left it, is kept too;
    // back, what the grid cannot take lies at the feet again.
    EntityStore ground;
    (void)spawn_item(ground, {0, 64, 0}, ItemStack{Item::block(block::SAND), 5}, 1);
    (void)spawn_item(ground, {1, 64, 0}, ItemStack{Item::block(block::GLASS), 3}, 2);
    const PlayerSaveData with_ground = remote_play::kept_bag_of(full, &ground);
    EXPECT_EQ(with_ground.inventory.size(), remote_play::kept_bag_of(full).inventory.size() + 2);
    PlayerSlot again;
    EntityStore feet;
    remote_play::take_kept_bag(again, with_ground, &feet);
    std::map<std::uint16_t, int> lying;
    feet.each<const ItemEntity>([&](Entity, const ItemEntity& i) { lying[*i.stack.item.block_id()] += i.stack.count; });
    EXPECT_EQ(again.crafting.items_kept(), 9u * 64u + 7u + 3u) << "the glass joins the cursor's";
    EXPECT_EQ(lying, (std::map<std::uint16_t, int>{{block::SAND, 5}}));
}

// A headless game in its lobby and the dedicated server's hosted server on
// loopback, stepped in turns on this thread.
struct JoinedGame : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("morvatel-remote-play-" + std::to_string(::getpid()));
    std::uint16_t port = test::free_loopback_port();
    std::unique_ptr<HostedServer> host;
    std::unique_ptr<GameState> gs;
    std::chrono::milliseconds ping_interval = 15s;

    void SetUp() override {
        fs::create_directories(dir);
        setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
        set_process_settings(settings_from_environment());
        auto hs = HostedServer::start(0, "shared", 11, 4, true, port, 3);
        ASSERT_TRUE(hs) << hs.error();
        host = std::move(*hs);
        host->endpoint.broadcaster.reset();
        gs = GameState::create(nullptr);
        gs->display.settings.render_distance = 3;
        gs->mode = MenuMode{};
    }
    void TearDown() override {
        gs.reset();
        host.reset();
        unsetenv("MORVATEL_WORLDS_DIR");
        set_process_settings(settings_from_environment());
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/ws"; }

    void frame() {
        if (host) host->tick();
        gs->update_and_render();
        std::this_thread::sleep_for(5ms);
    }
    template <class Pred>
    bool frames_until(Pred pred, std::chrono::milliseconds limit = 20s) {
        for (auto end = Clock::now() + limit; Clock::now() < end; frame())
            if (pred()) return true;
        return pred();
    }
    bool server_serves(std::size_t n) {
        std::size_t serving = 0;
        for (const auto& s : host->sessions.table) serving += s.serving();
        return serving == n;
    }
    void join_and_play() {
        carry_out_menu_action(*gs, menu_action::JoinServer{url()});
        ASSERT_TRUE(gs->net.join_job);
        // The lobby keeps drawing until the server has accepted.
        bool lobby_throughout = true;
        ASSERT_TRUE(frames_until([&] {
            if (gs->net.join_job) lobby_throughout &= std::holds_alternative<MenuMode>(gs->mode);
            return !gs->net.join_job;
        })) << (gs->net.join_job && gs->net.join_job->failure() ? *gs->net.join_job->failure() : "no answer");
        EXPECT_TRUE(lobby_throughout);
        ASSERT_TRUE(remote_play::joined(gs->net)) << (gs->hud.ui.lobby ? gs->hud.ui.lobby->status.value_or("") : "");
        gs->net.remote_game->ping_interval = ping_interval;
        ASSERT_TRUE(frames_until([&] { return std::holds_alternative<PlayingMode>(gs->mode); }));
    }
    // Joins with the bag kept under `key`, as a signed-in player's game keeps
    // it, and plays once the kept bag is back.
    void join_kept(const std::string& key = "k") {
        carry_out_menu_action(*gs, menu_action::JoinServer{url()});
        ASSERT_TRUE(frames_until([&] { return remote_play::joined(gs->net); }));
        RemoteGame& game = *gs->net.remote_game;
        ASSERT_FALSE(game.placed);
        game.bag_key = game.keeper.key = key;
        ASSERT_TRUE(frames_until([&] { return remote_play::joined(gs->net) && gs->net.remote_game->bag_back; }));
    }
    std::size_t held(std::uint16_t id) const {
        std::size_t n = 0;
        for (const Slot& slot : gs->players.slots[0].inventory.slots)
            if (slot && slot->item == Item::block(id)) n += slot->count;
        return n;
    }
    BlockPos feet() const {
        const auto& p = gs->players.slots[0].position;
        return {static_cast<std::int32_t>(std::floor(p[0])), static_cast<std::int32_t>(std::floor(p[1])),
                static_cast<std::int32_t>(std::floor(p[2]))};
    }
    // The server killed outright, nothing saved since its last save; the game
    // finds it gone; then started again from its save.
    void kill_and_start_again() {
        host.reset();
        ASSERT_TRUE(frames_until([&] { return !remote_play::joined(gs->net); }));
        auto hs = HostedServer::start(0, "shared", 11, 4, true, port, 3);
        ASSERT_TRUE(hs) << hs.error();
        host = std::move(*hs);
        host->endpoint.broadcaster.reset();
    }
    bool told(server_bags::Return how) const {
        return std::ranges::any_of(gs->hud.screens_ui.chat.log, [&](const ChatLine& l) {
            return l.text == server_bags::return_notice(how);
        });
    }
};

TEST_F(JoinedGame, PlaysTheServersWorldAndLeavesNothingBehind) {
    ProcessSettings with_pack = process_settings();
    with_pack.pack_url = "https://packs.example/stone-age.zip";
    with_pack.pack_name = "Stone Age";
    with_pack.pack_required = "true";
    set_process_settings(with_pack);
    join_and_play();
    EXPECT_EQ(gs->hud.screens_ui.remote, gs->net.remote_game->client.get());
    EXPECT_EQ(gs->sim.biomes.seed, 11u) << "unsent terrain comes from the server's seed";
    const auto& log = gs->hud.screens_ui.chat.log;
    EXPECT_TRUE(std::ranges::any_of(log, [](const ChatLine& l) {
        return l.kind == ChatKind::Notice && l.text == "This server requires texture pack 'Stone Age'.";
    }));

    // Another player's edit shows in this world.
    auto other = RemoteClient::connect_websocket(url(), "Player", std::nullopt);
    ASSERT_TRUE(other);
    ASSERT_TRUE(frames_until([&] { (*other)->poll(); return (*other)->connected(); }));
    const auto at = *(*other)->spawn_point;
    const BlockChange edit{static_cast<std::int32_t>(std::floor(at[0])) + 1, static_cast<std::int32_t>(std::floor(at[1])) + 1,
                           static_cast<std::int32_t>(std::floor(at[2])), block::GLASS, 0};
    InputPacket in;
    in.x = at[0];
    in.y = at[1];
    in.z = at[2];
    in.held_kind = WIRE_ITEM_BLOCK;
    in.held_id = block::GLASS;
    in.block_edits = {edit};
    (*other)->send_input(in);
    EXPECT_TRUE(frames_until([&] {
        (*other)->poll();
        return gs->sim.world.get_block(edit.x, edit.y, edit.z) == block::GLASS;
    }));
    other->reset();

    // A stack dropped at the player shows, goes on pickup, and comes as a grant
    // of 64 cobblestone with room for 10: 10 are taken, 54 lie at the player's feet.
    Inventory& inv = gs->players.slots[0].inventory;
    for (std::size_t i = 0; i + 1 < INVENTORY_SLOTS; ++i)
        inv.slots[i] = ItemStack{Item::tool(ToolType::Pickaxe, ToolMaterial::Iron, 100), 1};
    inv.slots[INVENTORY_SLOTS - 1] = ItemStack{Item::block(block::COBBLESTONE), 54};
    spawn_item(host->server.sim.entities, gs->players.slots[0].position, ItemStack{Item::block(block::COBBLESTONE), 64}, 1);
    auto cobble_shown = [&] {
        for (const auto& [id, item] : gs->net.remote_game->entities.items)
            if (item.item_kind == 1 && item.item_id == block::COBBLESTONE) return true;
        return false;
    };
    EXPECT_TRUE(frames_until(cobble_shown, 5s));
    std::uint32_t dropped = 0;
    EXPECT_TRUE(frames_until([&] {
        dropped = 0;
        gs->sim.entities.each<ItemEntity>([&](Entity, ItemEntity& e) {
            if (e.stack.item == Item::block(block::COBBLESTONE)) dropped += e.stack.count;
        });
        // The grant and the server's removal of the stack may arrive a tick apart.
        return dropped > 0 && !cobble_shown();
    }, 10s));
    EXPECT_EQ(dropped, 54u);
    EXPECT_EQ(inv.slots[INVENTORY_SLOTS - 1]->count, 64);

    EXPECT_FALSE(gs->hud.screens_ui.operator_snapshot) << "a guest is never shown the operator console";

    // Save and Quit: one goodbye, the lobby, and no folder for the joined world.
    gs->mode = PausedMode{};
    EXPECT_EQ(pause_inputs(*gs).world_name, url()) << "the pause menu names the server";
    carry_out_pause_action(*gs, menu::pause_code::SaveAndQuit, pause_inputs(*gs));
    EXPECT_TRUE(std::holds_alternative<MenuMode>(gs->mode));
    EXPECT_FALSE(gs->net.remote_game);
    EXPECT_EQ(gs->hud.screens_ui.remote, nullptr);
    EXPECT_TRUE(frames_until([&] { return server_serves(0); }, 5s));
    EXPECT_FALSE(fs::exists(dir / REMOTE_WORLD_FOLDER));
}

// The server's exhibits replace the joined game's own and are built as quads:
// one hung, one standing, whatever the game held before.
TEST_F(JoinedGame, TheServersExhibitsAreDrawn) {
    auto made = Renderer::new_headless(32, 32, flat_block_layers(gs->sim.registry));
    ASSERT_TRUE(made.has_value()) << made.error();
    gs->renderer = std::move(*made);
    Exhibit wall, board;
    wall.image_ref = "a.png";
    board.image_ref = "b.png";
    board.presentation = Presentation::Standing;
    for (Exhibit* e : {&wall, &board}) e->width = e->height = 1;
    host->server.sim.exhibits = {wall, board};
    gs->sim.exhibits = {wall, wall, wall};
    join_and_play();
    EXPECT_TRUE(frames_until([&] {
        return gs->sim.exhibits == host->server.sim.exhibits && gs->renderer->pictures.paintings.size() == 1 &&
               gs->renderer->pictures.billboards.size() == 1;
    }, 10s));
}

// What one guest built is in the world of every later guest before it takes a
// step: a second guest while the server runs, and a returning one after the
// server was saved, stopped and started again.
TEST_F(JoinedGame, LateAndReturningGuestsHoldWhatAnEarlierGuestBuilt) {
    auto builder = RemoteClient::connect_websocket(url(), "Builder", std::nullopt);
    ASSERT_TRUE(builder);
    ASSERT_TRUE(frames_until([&] { (*builder)->poll(); return (*builder)->connected(); }));
    // Each input is a step the server walks: idle ones let the builder land
    // before it builds, as a player's game would.
    ASSERT_TRUE(frames_until([&] {
        InputPacket idle;
        idle.health = 20;
        (*builder)->send_input(idle);
        (*builder)->poll();
        return !host->server.players.empty() && host->server.players[0].on_ground &&
               host->server.players[0].steps.empty();
    }));
    // Thirty cells within reach of where the builder stands, sent four to an input.
    const auto at = host->server.players[0].position;
    const std::int32_t bx = static_cast<std::int32_t>(std::floor(at[0])), by = static_cast<std::int32_t>(std::floor(at[1])),
                       bz = static_cast<std::int32_t>(std::floor(at[2]));
    std::vector<BlockChange> built;
    for (std::int32_t dx = -2; dx <= 2; ++dx)
        for (std::int32_t dy = -1; dy < 5; ++dy) built.push_back({bx + dx, by + dy, bz + 1, block::GLASS, 0});
    ASSERT_EQ(built.size(), 30u);
    // Cleared first, as a player digs before building: a block from the hand
    // never takes a filled cell's place. Water needs no digging (and no hand
    // but a bucket's takes it): a block goes into it.
    std::vector<BlockChange> cleared;
    for (BlockChange c : built)
        if (host->server.sim.world.get_block(c.x, c.y, c.z) != block::WATER) cleared.push_back({c.x, c.y, c.z, block::AIR, 0});
    for (const auto* edits : {&cleared, &built}) {
        for (std::size_t i = 0; i < edits->size(); i += 4) {
            InputPacket in;
            in.x = at[0];
            in.y = at[1];
            in.z = at[2];
            in.health = 20;
            in.held_kind = WIRE_ITEM_BLOCK;
            in.held_id = block::GLASS;
            in.block_edits.assign(edits->begin() + static_cast<std::ptrdiff_t>(i),
                                  edits->begin() + static_cast<std::ptrdiff_t>(std::min(i + 4, edits->size())));
            (*builder)->send_input(in);
        }
        if (edits == &cleared) {
            ASSERT_TRUE(frames_until([&] {
                (*builder)->poll();
                return std::ranges::all_of(cleared, [&](const BlockChange& c) {
                    return host->server.sim.world.get_block(c.x, c.y, c.z) == block::AIR;
                });
            }));
        }
    }
    auto all_glass = [&](const World& w) {
        return std::ranges::all_of(built, [&](const BlockChange& c) { return w.get_block(c.x, c.y, c.z) == block::GLASS; });
    };
    ASSERT_TRUE(frames_until([&] { (*builder)->poll(); return all_glass(host->server.sim.world); }));
    builder->reset();
    ASSERT_TRUE(frames_until([&] { return server_serves(0); }, 5s));

    // No key is pressed: the world holds the building because the server sent it.
    join_and_play();
    EXPECT_TRUE(frames_until([&] { return all_glass(gs->sim.world); })) << "the late joiner sees the building";
    gs->mode = PausedMode{};
    carry_out_pause_action(*gs, menu::pause_code::SaveAndQuit, pause_inputs(*gs));
    ASSERT_TRUE(frames_until([&] { return server_serves(0); }, 5s));

    ASSERT_TRUE(host->server.save());
    host.reset();
    port = test::free_loopback_port();
    auto again = HostedServer::start(0, "shared", 11, 4, true, port, 3);
    ASSERT_TRUE(again) << again.error();
    host = std::move(*again);
    host->endpoint.broadcaster.reset();
    ASSERT_TRUE(all_glass(host->server.sim.world));
    join_and_play();
    EXPECT_TRUE(frames_until([&] { return all_glass(gs->sim.world); })) << "a returning guest sees it after a restart";
    EXPECT_TRUE(worldgen::ground_from_seed(gs->sim.world)) << "a normal world's ground is still the seed's";
}

// A flat world's ground comes from the server, the air over and under it
// too, and this game's check for columns without a floor leaves it as sent
// rather than making it again from the seed.
TEST_F(JoinedGame, AFlatWorldShowsTheServersGround) {
    host.reset();
    WorldMeta meta = server_io::load_world_meta("flat");
    meta.seed = 11;
    meta.world_type = "flat";
    ASSERT_TRUE(server_io::write_world_meta("flat", meta));
    port = test::free_loopback_port();
    auto flat = HostedServer::start(0, "flat", 11, 4, true, port, 3);
    ASSERT_TRUE(flat) << flat.error();
    host = std::move(*flat);
    host->endpoint.broadcaster.reset();
    join_and_play();
    const World& w = gs->sim.world;
    auto servers_ground = [&] {
        for (std::int32_t x = -12; x <= 12; x += 6)
            for (std::int32_t z = -12; z <= 12; z += 6)
                if (w.get_block(x, 79, z) != block::GRASS || w.get_block(x, 78, z) != block::BEDROCK ||
                    w.get_block(x, 63, z) != block::AIR || w.get_block(x, 86, z) != block::AIR)
                    return false;
        return true;
    };
    // Nor is anything made of the seed while the server's columns are on the way.
    auto nothing_of_the_seed = [&] {
        for (ColumnKey c : w.loaded_columns) {
            if (w.is_column_edited(c)) continue;
            for (std::int32_t y = 0; y < WORLD_HEIGHT / 16; ++y)
                if (w.get_chunk({c.x, y, c.z})) return false;
        }
        return true;
    };
    EXPECT_FALSE(worldgen::ground_from_seed(w)) << "the game learnt that its server sends the ground";
    EXPECT_TRUE(nothing_of_the_seed());
    EXPECT_TRUE(frames_until(servers_ground));
    for (int i = 0; i < 100; ++i) {
        frame();
        ASSERT_TRUE(nothing_of_the_seed()) << "frame " << i;
    }
    EXPECT_TRUE(servers_ground()) << "kept as the server sent it";
}

// The game breaks dirt where the server keeps bedrock it was never shown: the
// cell shows the bedrock once the server answers, and the dirt leaves the bag.
TEST_F(JoinedGame, ABreakTheServerRefusesTakesItsDropBack) {
    join_and_play();
    PlayerSlot& s = gs->players.slots[0];
    ASSERT_TRUE(frames_until([&] { return s.on_ground; }));
    const BlockPos cell{static_cast<std::int32_t>(std::floor(s.position[0])) + 1,
                        static_cast<std::int32_t>(std::floor(s.position[1])),
                        static_cast<std::int32_t>(std::floor(s.position[2]))};
    gs->sim.world.set_block(cell.x, cell.y, cell.z, block::DIRT);
    host->server.sim.world.set_block(cell.x, cell.y, cell.z, block::BEDROCK);
    auto dirt = [&] {
        std::size_t n = 0;
        for (const Slot& slot : s.inventory.slots)
            if (slot && slot->item == Item::block(block::DIRT)) n += slot->count;
        return n;
    };
    const std::size_t before = dirt();
    s.mining_target = cell;
    s.mining_progress = 1000;
    PlayWorld pw = play_frame::world_of(*gs);
    interaction::complete_break(pw, 0, cell);
    ASSERT_EQ(dirt(), before + 1) << "the game gave the dirt at once";
    // The bedrock may come first with its column, the answer a tick after.
    EXPECT_TRUE(frames_until([&] {
        return gs->sim.world.get_block(cell.x, cell.y, cell.z) == block::BEDROCK && dirt() == before;
    }));
    EXPECT_TRUE(gs->net.remote_game->own_edits.empty());
}

// Each use of the hands, made by the game's own rules and sent as it sends
// it, refused by the server (which plays Adventure for it) or made: refused,
// the bag is as before the use and the cell as the server keeps it; made,
// the bag keeps what the use did. Nothing comes as a grant.
TEST_F(JoinedGame, EachUseIsUndoneWhenRefusedAndKeptWhenMade) {
    join_and_play();
    PlayerSlot& s = gs->players.slots[0];
    ASSERT_TRUE(frames_until([&] {
        return s.on_ground && !host->server.players.empty() && host->server.players[0].on_ground &&
               host->server.players[0].steps.empty();
    }));
    const BlockPos feet{static_cast<std::int32_t>(std::floor(s.position[0])),
                        static_cast<std::int32_t>(std::floor(s.position[1])),
                        static_cast<std::int32_t>(std::floor(s.position[2]))};
    const BlockPos base{feet.x + 1, feet.y - 1, feet.z}, cell{feet.x + 1, feet.y, feet.z},
        above{feet.x + 1, feet.y + 1, feet.z}, pool{feet.x + 2, feet.y - 1, feet.z};
    World* worlds[] = {&gs->sim.world, &host->server.sim.world};
    auto set = [&](BlockPos p, std::uint16_t b, std::uint8_t meta = 0) {
        for (World* w : worlds) {
            w->set_block(p.x, p.y, p.z, b);
            w->set_meta(p, meta);
            w->remove_block_entity(p);
        }
    };
    enum class How { Break, Use };
    struct Use {
        const char* what;
        std::uint16_t base, cell, above;
        std::uint8_t cell_meta;
        std::optional<ItemStack> held;
        How how;
        BlockPos target;
    };
    const auto m = [](MaterialId id) { return ItemStack{Item::material(id), 2}; };
    const Use uses[] = {
        {"break", block::STONE, block::DIRT, block::AIR, 0, {}, How::Break, cell},
        {"place", block::STONE, block::AIR, block::AIR, 0, ItemStack{Item::block(block::COBBLESTONE), 5}, How::Use, base},
        {"harvest a ripe crop", block::TILLED_SOIL, block::WHEAT_STAGE_3, block::AIR, 0, {}, How::Break, cell},
        {"plant papyrus", block::DIRT, block::AIR, block::AIR, 0, m(MaterialId::PapyrusReed), How::Use, base},
        {"pour a bucket", block::STONE, block::AIR, block::AIR, 0, ItemStack{Item::material(MaterialId::WaterBucket), 1},
         How::Use, base},
        {"scoop a bucket", block::STONE, block::WATER, block::AIR, 0, ItemStack{Item::material(MaterialId::Bucket), 1},
         How::Use, cell},
        {"sow a seed", block::TILLED_SOIL, block::AIR, block::AIR, 0, m(MaterialId::WheatSeeds), How::Use, base},
        {"plant a sapling", block::GRASS, block::AIR, block::AIR, 0, m(MaterialId::OakSapling), How::Use, base},
        {"till with a hoe", block::STONE, block::GRASS, block::AIR, 0,
         ItemStack{Item::tool(ToolType::Hoe, ToolMaterial::Iron, 40), 1}, How::Use, cell},
        {"bone meal on a crop", block::TILLED_SOIL, block::WHEAT_STAGE_0, block::AIR, 0, m(MaterialId::Bonemeal),
         How::Use, cell},
        {"swing a door", block::STONE, block::OAK_DOOR, block::OAK_DOOR, 0, {}, How::Use, cell},
        {"swing a gate", block::STONE, block::OAK_FENCE_GATE, block::AIR, 0, {}, How::Use, cell},
        {"flip a lever", block::STONE, block::LEVER, block::AIR, 1, {}, How::Use, cell},
    };
    for (const Use& u : uses) {
        for (const bool refused : {true, false}) {
            SCOPED_TRACE(fmt::format("{}, {}", u.what, refused ? "refused" : "made"));
            set(base, u.base);
            set(cell, u.cell, u.cell_meta);
            set(above, u.above, u.above == block::OAK_DOOR ? META_UPPER : 0);
            set(pool, u.what == std::string_view("plant papyrus") ? block::WATER : block::STONE);
            if (u.cell == block::WATER) {
                gs->sim.water.add_source(cell);
                host->server.sim.water.add_source(cell);
            }
            if (u.cell == block::LEVER)
                for (World* w : worlds) w->insert_power_device(cell, PowerDeviceData{.kind = PowerDeviceKind::Lever});
            s.inventory = Inventory{};
            s.hotbar_slot = 0;
            s.inventory.slots[0] = u.held;
            s.use_cooldown = 0;
            // A step ends before the press, with this hand.
            gs->net.remote_game->hands.after_step(s, gs->sim.changes.size());
            const Inventory before = s.inventory;
            const BlockPos changed = u.how == How::Use && u.target == base ? cell : u.target;
            const std::pair<std::uint16_t, std::uint8_t> was{gs->sim.world.get_block(changed.x, changed.y, changed.z),
                                                             gs->sim.world.meta_at(changed)};
            host->server.sim.play_mode = refused ? PlayMode::Adventure : PlayMode::Survival;
            PlayWorld pw = play_frame::world_of(*gs);
            if (u.how == How::Break) {
                s.mining_target = u.target;
                s.mining_progress = 1000;
                interaction::complete_break(pw, 0, u.target);
            } else {
                s.pick_target = u.target;
                s.pick_normal = {0, 1, 0};
                interaction::use_block(pw, 0);
            }
            const Inventory predicted = s.inventory;
            ASSERT_FALSE(gs->sim.changes.empty()) << "the game made the use";
            std::size_t grants = 0;
            ASSERT_TRUE(frames_until([&] {
                grants += gs->net.remote_game->client->grants.size();
                const RemoteGame& g = *gs->net.remote_game;
                return gs->sim.changes.empty() && g.own_edits.empty() && g.predictions.empty() &&
                       gs->sim.world.get_block(changed.x, changed.y, changed.z) ==
                           host->server.sim.world.get_block(changed.x, changed.y, changed.z) &&
                       gs->sim.world.meta_at(changed) == host->server.sim.world.meta_at(changed);
            }));
            EXPECT_EQ(grants, 0u);
            const World& served = host->server.sim.world;
            const bool as_before = served.get_block(changed.x, changed.y, changed.z) == was.first &&
                                   served.meta_at(changed) == was.second;
            EXPECT_EQ(as_before, refused);
            EXPECT_EQ(s.inventory.slots, refused ? before.slots : predicted.slots);
        }
    }
    host->server.sim.play_mode = PlayMode::Survival;
}

// The server lets the player go (here for silence, as a kick does) and
// closes; the game sends a placement before it reads the goodbye. The server
// never read it, and said which inputs it had: back in the lobby, the block
// is in the bag again.
TEST_F(JoinedGame, APlacementTheServerNeverReadIsUndoneAtTheGoodbye) {
    join_and_play();
    PlayerSlot& s = gs->players.slots[0];
    ASSERT_TRUE(frames_until([&] { return s.on_ground; }));
    const BlockPos base{static_cast<std::int32_t>(std::floor(s.position[0])) + 1,
                        static_cast<std::int32_t>(std::floor(s.position[1])) - 1,
                        static_cast<std::int32_t>(std::floor(s.position[2]))};
    for (World* w : {&gs->sim.world, &host->server.sim.world}) {
        w->set_block(base.x, base.y, base.z, block::STONE);
        w->set_block(base.x, base.y + 1, base.z, block::AIR);
    }
    s.inventory = Inventory{};
    s.hotbar_slot = 0;
    s.inventory.slots[0] = ItemStack{Item::block(block::COBBLESTONE), 5};
    // Told settled at least once, as every game that has played a tick is.
    ASSERT_TRUE(frames_until([&] { return gs->net.remote_game->tells_fates; }));
    s.use_cooldown = 0;
    s.pick_target = base;
    s.pick_normal = {0, 1, 0};
    PlayWorld pw = play_frame::world_of(*gs);
    interaction::use_block(pw, 0);
    ASSERT_EQ(s.inventory.slots[0]->count, 4);

    host->sessions.silence_timeout = std::chrono::seconds(0);
    host->tick();
    ASSERT_TRUE(server_serves(0));
    remote_play::send_step_input(*gs);
    ASSERT_TRUE(gs->sim.changes.empty()) << "sent";
    ASSERT_TRUE(frames_until([&] { return !remote_play::joined(gs->net); }));
    ASSERT_TRUE(s.inventory.slots[0]);
    EXPECT_EQ(s.inventory.slots[0]->count, 5);
    EXPECT_EQ(host->server.sim.world.get_block(base.x, base.y + 1, base.z), block::AIR);
}

// A server killed after the player dug, started again from its save and run
// longer than the old run before the player comes back: its ticks look like
// the same run, but the dug cell stands again, so the game comes back with
// the bag from before the dig and says so.
TEST_F(JoinedGame, AServerStartedAgainFromItsSaveIsToldByTheCellsDugThere) {
    gs->trial.profile_dir = dir / "profile";
    join_kept();
    PlayerSlot& s = gs->players.slots[0];
    ASSERT_TRUE(frames_until([&] { return s.on_ground; }));
    const BlockPos at = feet();
    const BlockPos saved{at.x + 1, at.y, at.z}, cell{at.x, at.y, at.z + 1};
    for (BlockPos c : {saved, cell}) {
        gs->sim.world.set_block(c.x, c.y, c.z, block::DIRT);
        host->server.sim.world.set_block(c.x, c.y, c.z, block::DIRT);
    }
    auto dig = [&](BlockPos c) {
        s.mining_target = c;
        s.mining_progress = 1000;
        PlayWorld pw = play_frame::world_of(*gs);
        interaction::complete_break(pw, 0, c);
        // As at the end of the step that made it.
        remote_play::send_step_input(*gs);
        ASSERT_TRUE(frames_until([&] {
            return host->server.sim.world.get_block(c.x, c.y, c.z) == block::AIR &&
                   gs->net.remote_game->own_edits.empty();
        }));
    };
    dig(saved);
    ASSERT_TRUE(host->server.save());
    const std::size_t before = held(block::DIRT);
    dig(cell);
    ASSERT_EQ(held(block::DIRT), before + 1);
    const std::uint64_t old_run = host->streaming.tick_count;

    kill_and_start_again();
    EXPECT_EQ(server_bags::find(gs->trial.profile_dir, "k").has_value(), true);
    while (host->streaming.tick_count <= old_run + 40) host->tick();
    ASSERT_EQ(host->server.sim.world.get_block(cell.x, cell.y, cell.z), block::DIRT);
    // Which takes a server that long: the player comes back after it.
    gs->net.calendar_ahead_ms += host->streaming.tick_count * 50;

    join_kept();
    EXPECT_EQ(held(block::DIRT), before) << "the dig's drop went back with the world";
    EXPECT_EQ(gs->sim.world.get_block(cell.x, cell.y, cell.z), block::DIRT);
    EXPECT_EQ(gs->sim.world.get_block(saved.x, saved.y, saved.z), block::AIR);
    EXPECT_TRUE(told(server_bags::Return::Earlier));
}

// A dig and a placement made standing still since the server's last save, the
// bag written in the very frame that follows each (a second since the last
// write), then the server killed: the kept bag never holds an edit's change
// without its cell, so the bag that comes back agrees with the world the
// server went back to, or the game says it may not match.
TEST_F(JoinedGame, AnEditKilledWithTheServerComesBackAsTheWorldHoldsIt) {
    gs->trial.profile_dir = dir / "profile";
    join_kept();
    PlayerSlot& s = gs->players.slots[0];
    ASSERT_TRUE(frames_until([&] { return s.on_ground; }));
    // Where the server starts the player again, as it keeps a signed-in one
    // where it saved them: standing on a stone at its spawn.
    const BlockPos at{0, 80, 0};
    const BlockPos dug{at.x + 1, at.y, at.z}, put{at.x, at.y, at.z + 2};
    for (World* w : {&gs->sim.world, &host->server.sim.world}) {
        w->set_block(at.x, at.y - 1, at.z, block::STONE);
        w->set_block(dug.x, dug.y, dug.z, block::DIRT);
        w->set_block(put.x, put.y, put.z, block::AIR);
        w->set_block(put.x, put.y - 1, put.z, block::DIRT);
    }
    const std::array<float, 3> spawn{0.5f, 80.0f, 0.5f};
    s.position = spawn;
    s.velocity = {};
    host->server.players.at(gs->net.remote_game->own_index).position = spawn;
    host->server.players.at(gs->net.remote_game->own_index).velocity = {};
    ASSERT_TRUE(frames_until([&] { return s.on_ground && feet() == at && !gs->net.remote_game->keeper.news; }));
    s.inventory.slots[s.hotbar_slot] = ItemStack{Item::block(block::COBBLESTONE), 5};
    // The bag in hand is kept, and the world saved with the player where they stand.
    ASSERT_TRUE(frames_until([&] { return !gs->net.remote_game->keeper.news; }));
    remote_play::keep_bag(*gs);
    ASSERT_TRUE(host->server.save());
    const std::size_t dirt = held(block::DIRT), stone = held(block::COBBLESTONE);

    RemoteGame& game = *gs->net.remote_game;
    PlayWorld pw = play_frame::world_of(*gs);
    auto answered = [&] { return game.own_edits.empty() && game.predictions.empty() && gs->sim.changes.empty(); };
    // The write due at the next frame's intake, before the step sends the edit.
    game.kept_at = {};
    s.mining_target = dug;
    s.mining_progress = 1000;
    interaction::complete_break(pw, 0, dug);
    ASSERT_EQ(held(block::DIRT), dirt + 1);
    ASSERT_TRUE(frames_until([&] { return answered() && host->server.sim.world.get_block(dug.x, dug.y, dug.z) == block::AIR; }));
    game.kept_at = {};
    {
        EditScope edit(pw);
        ASSERT_EQ(edits::place_block(edit.ctx, 0, {{put.x, put.y - 1, put.z}, {0, 1, 0}, block::COBBLESTONE}),
                  edits::PlaceOutcome::Placed);
    }
    ASSERT_EQ(held(block::COBBLESTONE), stone - 1);
    ASSERT_TRUE(frames_until([&] { return answered() && host->server.sim.world.get_block(put.x, put.y, put.z) == block::COBBLESTONE; }));
    // The first bag kept with each edit's change holds its cell.
    bool drop_kept = false, stone_kept = false;
    for (const server_bags::KeptBag& b : server_bags::bags_of(gs->trial.profile_dir, "k")) {
        PlayerRecord r;
        server_bags::take_bag(r, b.bag);
        std::map<std::uint16_t, std::size_t> count;
        for (const Slot& slot : r.inventory.slots)
            if (slot && slot->item.block_id()) count[*slot->item.block_id()] += slot->count;
        auto has = [&](const server_bags::Cell& c) { return std::ranges::find(b.cells, c) != b.cells.end(); };
        if (!drop_kept && count[block::DIRT] == dirt + 1) {
            drop_kept = true;
            EXPECT_TRUE(has({dug.x, dug.y, dug.z, block::AIR})) << "the dig's drop kept without its cell";
        }
        if (!stone_kept && count[block::COBBLESTONE] == stone - 1) {
            stone_kept = true;
            EXPECT_TRUE(has({put.x, put.y, put.z, block::COBBLESTONE})) << "the placement kept without its cell";
        }
    }
    EXPECT_TRUE(drop_kept && stone_kept);
    kill_and_start_again();
    ASSERT_EQ(host->server.sim.world.get_block(dug.x, dug.y, dug.z), block::DIRT);
    ASSERT_EQ(host->server.sim.world.get_block(put.x, put.y, put.z), block::AIR);
    join_kept();
    const bool as_the_world = held(block::DIRT) == dirt && held(block::COBBLESTONE) == stone;
    EXPECT_TRUE(as_the_world || told(server_bags::Return::StoodStill))
        << "dirt " << held(block::DIRT) << " of " << dirt << ", cobblestone " << held(block::COBBLESTONE) << " of "
        << stone;
    if (as_the_world) {
        EXPECT_FALSE(told(server_bags::Return::StoodStill)) << "it does match";
    }
}

// A change in a column this game has not loaded makes no chunk there; the
// column comes with the change in it once the player is near.
TEST_F(JoinedGame, AChangeInAColumnNotLoadedWaitsForTheColumn) {
    join_and_play();
    const ColumnKey far{12, 0};
    ASSERT_FALSE(gs->sim.world.is_column_loaded(far.x, far.z));
    sim::load_column(host->server.sim, far);
    const BlockChange edit{far.x * 16 + 5, 93, far.z * 16 + 5, block::GLASS, 0};
    host->server.sim.world.set_block(edit.x, edit.y, edit.z, edit.new_block);
    host->streaming.pending_changes.push_back(edit);
    const std::uint64_t sent_at = host->streaming.tick_count + 1;
    ASSERT_TRUE(frames_until([&] {
        const auto& st = gs->net.remote_game->client->latest_state;
        return host->streaming.tick_count > sent_at + 5 && (!st || st->tick > sent_at);
    }));
    EXPECT_FALSE(gs->sim.world.get_chunk(chunk_key_of(edit.x, edit.y, edit.z)));
    EXPECT_FALSE(gs->sim.world.is_column_edited(far));

    // The player goes there, on this side and on the server's.
    const std::array<float, 3> there{edit.x + 0.5f, 94.0f, edit.z + 3.5f};
    gs->players.slots[0].position = there;
    gs->players.slots[0].velocity = {};
    host->server.players.at(gs->net.remote_game->own_index).position = there;
    EXPECT_TRUE(frames_until([&] { return gs->sim.world.get_block(edit.x, edit.y, edit.z) == block::GLASS; }))
        << "the column came with the change";
    EXPECT_TRUE(gs->sim.world.is_column_loaded(far.x, far.z));
}

// A joined game is never saved, so what the server sent is let go once the
// player is far from it, and sent again when the player comes back.
TEST_F(JoinedGame, ASentColumnIsLetGoFarAwayAndSentAgainOnReturn) {
    join_and_play();
    const ColumnKey edited{12, 0};
    sim::load_column(host->server.sim, edited);
    const BlockPos glass{edited.x * 16 + 5, 93, edited.z * 16 + 5};
    host->server.sim.world.set_block(glass.x, glass.y, glass.z, block::GLASS);
    auto go = [&](float x) {
        const std::array<float, 3> at{x, 94.0f, glass.z + 3.5f};
        gs->players.slots[0].position = at;
        gs->players.slots[0].velocity = {};
        host->server.players.at(gs->net.remote_game->own_index).position = at;
    };
    auto holds_glass = [&] { return gs->sim.world.get_block(glass.x, glass.y, glass.z) == block::GLASS; };
    // Not before the game has put the player at the server's spawn.
    ASSERT_TRUE(frames_until([&] { return gs->net.remote_game->placed; }));
    go(glass.x + 0.5f);
    ASSERT_TRUE(frames_until(holds_glass)) << "sent when the player came near";

    go(glass.x + 0.5f + 16.0f * (edited_columns::GUEST_KEEPS_COLUMNS + 10));
    EXPECT_TRUE(frames_until([&] {
        return !gs->sim.world.parked_columns.contains(edited) && !gs->sim.world.is_column_edited(edited);
    })) << "a far column the server sent is not held for ever";

    go(glass.x + 0.5f);
    EXPECT_TRUE(frames_until(holds_glass)) << "sent again on the way back";
}

// A paused player keeps their place by pinging; a server that goes away
// sends the game back to the lobby with the reason.
// Challenges, races and replays belong to worlds of one's own: joined, each
// is refused by name and nothing of the server's changes or is written here.
TEST_F(JoinedGame, ChallengesRacesAndReplaysAreRefused) {
    gs->trial.profile_dir = dir / "profile";
    join_and_play();
    Inventory& inv = gs->players.slots[0].inventory;
    ASSERT_TRUE(frames_until([&] { return remote_play::joined(gs->net); }));
    const Inventory sent = inv;
    const auto at = gs->players.slots[0].position;
    const auto worlds_before = std::distance(fs::directory_iterator(dir), {});
    struct Case {
        const char* line;
        const char* refusal;
    };
    for (const Case& c : {Case{"/scenario eat", "/scenario is not available on a server you joined"},
                          Case{"/trial sprint", "/trial is not available on a server you joined"},
                          Case{"/trial eat", "/trial is not available on a server you joined"}}) {
        auto r = run_chat_command(*gs, c.line);
        ASSERT_TRUE(std::holds_alternative<commands::result::Error>(r)) << c.line;
        EXPECT_EQ(std::get<commands::result::Error>(r).text, c.refusal);
        EXPECT_FALSE(gs->scenario.state) << c.line;
        EXPECT_FALSE(gs->trial.active) << c.line;
        EXPECT_EQ(gs->players.slots[0].position, at) << c.line;
        EXPECT_TRUE(inv.slots == sent.slots) << c.line;
    }
    // The listing is only words: it still answers.
    EXPECT_TRUE(std::holds_alternative<commands::result::Unchanged>(run_chat_command(*gs, "/trial list")));
    EXPECT_EQ(scenario_play::board_start_refusal(*gs),
              "Challenges run in your own worlds, not on a server you joined.");

    replay::toggle(*gs);
    EXPECT_FALSE(gs->replay.recorder);
    ASSERT_TRUE(gs->hud.play.toast);
    EXPECT_EQ(gs->hud.play.toast->text,
              "Recording failed to start: replays record your own worlds, not a server you joined");
    EXPECT_FALSE(fs::exists(gs->trial.profile_dir / "replays"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), worlds_before) << "nothing written to the worlds folder";
}

// The dedicated server keeps a scenario world's marks through its load and
// save, so the game resumes the scenario when the world is opened there.
TEST_F(JoinedGame, AServedScenarioWorldResumesInTheGame) {
    host.reset();
    ScenarioDef rush = *named_builtin_def("zedaru-rush");
    WorldMeta meta = WorldMeta::create_at("Rush", 5, 4);
    meta.world_type = "flat";
    meta.scenario_def = *rush.to_json();
    meta.experience = rush.display_name;
    meta.total_ticks = 400;
    ASSERT_TRUE(save::save_world_meta("rush", meta));
    {
        auto served = HostedServer::start(0, "rush", 5, 4, true, port, 3);
        ASSERT_TRUE(served) << served.error();
        for (int i = 0; i < 20; ++i) (*served)->tick();
        ASSERT_TRUE((*served)->server.save());
    }
    const WorldMeta after = save::load_world_meta("rush");
    EXPECT_EQ(after.scenario_def, meta.scenario_def);
    EXPECT_EQ(after.experience, meta.experience);
    EXPECT_GE(after.total_ticks, 400u);

    gs->enter_world("rush");
    test::load_fully(*gs);
    ASSERT_TRUE(gs->scenario.state);
    EXPECT_EQ(gs->scenario.state->def.display_name, rush.display_name);
    EXPECT_GE(gs->scenario.state->elapsed_ticks, 400u) << "the clock goes on from the world's total";
}

// "Edit ✎" while joined leaves the server as quitting does: nothing of its
// world is saved here, and the Workshop opens with the skin on the stand.
TEST_F(JoinedGame, EditingASkinLeavesTheServerForTheWorkshop) {
    join_and_play();
    gs->players.skins.path = dir / "profile" / "skins.blob";
    gs->mode = PausedMode{};
    gs->players.skins.panel.open = true;
    skin_look::act_on(*gs, menu::skin_action::Paint{gs->players.skins.wardrobe.equipped});
    EXPECT_TRUE(std::holds_alternative<MenuMode>(gs->mode));
    EXPECT_FALSE(gs->net.remote_game);
    EXPECT_EQ(gs->hud.screens_ui.remote, nullptr);
    EXPECT_TRUE(frames_until([&] { return server_serves(0); }, 5s));
    ASSERT_TRUE(frames_until([&] { return gs->players.skins.paint.session.has_value(); }));
    EXPECT_TRUE(gs->sim.world.is_workshop);
    EXPECT_FALSE(remote_play::joined(gs->net));
    EXPECT_FALSE(fs::exists(dir / REMOTE_WORLD_FOLDER));
}

// The wardrobe is the run's: a run whose first world is a server's keeps
// every skin saved before through its first change of look.
TEST_F(JoinedGame, AFirstChangeOfLookOnAServerKeepsTheSavedSkins) {
    gs->players.skins.path = dir / "profile" / "skins.blob";
    SkinWardrobe saved = SkinWardrobe::starting();
    const std::uint32_t mine = saved.add_from_rgba("Mine", texture_gen::default_skin_rgba(), 5);
    saved.equipped = mine;
    ASSERT_TRUE(skin_wardrobe_store::save_to_path(gs->players.skins.path, saved));
    // As the windowed run does when it starts.
    skin_look::load_once(*gs);
    join_and_play();
    gs->mode = PausedMode{};
    carry_out_pause_action(*gs, menu::pause_code::OpenLook, pause_inputs(*gs));
    ASSERT_TRUE(gs->players.skins.panel.open);
    skin_look::act_on(*gs, menu::skin_action::NewFromColour{1});
    auto back = skin_wardrobe_store::load_from_path(gs->players.skins.path);
    ASSERT_TRUE(back && *back);
    std::vector<std::string> kept;
    for (const SkinEntry& e : (*back)->entries) kept.push_back(e.name);
    EXPECT_EQ(kept, (std::vector<std::string>{"Default", "Mine", "Red"}));
}

TEST_F(JoinedGame, PausedStaysJoinedAndALostServerReturnsToTheLobby) {
    host->sessions.silence_timeout = 1s;
    ping_interval = 300ms;
    join_and_play();
    gs->mode = PausedMode{};
    const auto paused_until = Clock::now() + 3s;
    frames_until([&] { return Clock::now() > paused_until; });
    EXPECT_TRUE(server_serves(1)) << "a paused player was dropped for silence";
    EXPECT_TRUE(remote_play::joined(gs->net));

    gs->mode = PlayingMode{};
    host.reset();
    ASSERT_TRUE(frames_until([&] { return std::holds_alternative<MenuMode>(gs->mode); }, 40s));
    ASSERT_TRUE(gs->hud.ui.lobby);
    EXPECT_EQ(gs->hud.ui.lobby->status.value_or(""), "Lost connection to the server");
    EXPECT_FALSE(gs->net.remote_game);
}

// A server stopped cleanly says so: the lobby shows its words, not a lost connection.
TEST_F(JoinedGame, AStoppedServerShowsWhyInTheLobby) {
    join_and_play();
    host->let_everyone_go();
    ASSERT_TRUE(frames_until([&] { return std::holds_alternative<MenuMode>(gs->mode); }, 40s));
    ASSERT_TRUE(gs->hud.ui.lobby);
    EXPECT_EQ(gs->hud.ui.lobby->status.value_or(""), STOPPED_TEXT);
}

// A game taken over by another on this computer while it slept may find only
// the end of its connection, the server's refusal lost with it: the claim on
// its player's things tells it why, and the lobby shows the server's words.
TEST_F(JoinedGame, AGameTakenOverWhileAsleepShowsWhyInTheLobby) {
    gs->trial.profile_dir = dir / "profile";
    join_kept();
    (void)server_bags::claim(gs->trial.profile_dir, "k");  // the other game
    host.reset();
    ASSERT_TRUE(frames_until([&] { return std::holds_alternative<MenuMode>(gs->mode); }, 40s));
    ASSERT_TRUE(gs->hud.ui.lobby);
    EXPECT_EQ(gs->hud.ui.lobby->status.value_or(""), TAKEN_OVER_TEXT);
}

}  // namespace
}  // namespace morvatel
