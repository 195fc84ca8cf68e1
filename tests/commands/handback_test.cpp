// The chat hand-back in a headless game on a real world folder.
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_worlds.hpp"

#include "app/command_handback.hpp"
#include "app/game_state.hpp"
#include "app/play_screens.hpp"
#include "commands/parser.hpp"
#include "common/process_settings.hpp"
#include "entities/cart.hpp"
#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "save/world_meta.hpp"
#include "ui/hud_ui.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;

// Builds a game without a window and takes it through the usual steps: save the world's meta,
// enter the world, load until no step is left, then switch to playing. The meta must be on disk
// before enter_world. Callers declare their TempWorlds first, so that the game state is destroyed
// before the folder it uses.
std::unique_ptr<GameState> playing(const std::string& name) {
    auto gs = GameState::create(nullptr);
    gs->display.settings.render_distance = 2;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(save::save_world_meta(name, WorldMeta::create_at("Cmd", 0, 99)));
    gs->enter_world(name);
    gs->begin_load();
    while (gs->step_load(64) > 0) {
    }
    gs->mode = PlayingMode{};
    return gs;
}

// T opens the chat, the line is typed, Enter submits it.
void type_line(GameState& gs, const std::string& line) {
    // A failure here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(play_screens::open_chat_from_key(gs, SDL_SCANCODE_T));
    gs.hud.screens_ui.chat.input += line;
    play_screens::carry_out_chat(gs, chat_ui::apply_field_keys(gs.hud.screens_ui.chat, {.focused = true, .enter = true}));
}

// Covers the way from a typed line to the player, the chat log and the saved meta. Enter must also
// close the chat and keep the line in the history.
TEST(ChatHandback, GamemodeFliesAndIsRecordedInTheWorldMeta) {
    test::TempWorlds worlds;
    auto gs = playing("gm");
    type_line(*gs, "/gm c");
    EXPECT_FALSE(gs->hud.screens_ui.chat.open);
    EXPECT_EQ(gs->hud.screens_ui.chat.history.back(), "/gm c");
    EXPECT_TRUE(gs->players.slots[0].flying);
    EXPECT_EQ(gs->hud.screens_ui.chat.log.back().text, "Switched to creative");
    // Read back from disk while the game is still running, so the marks must be saved when the
    // command is carried out, not when the world is left.
    WorldMeta meta = save::load_world_meta("gm");
    EXPECT_TRUE(meta.cheats_used);
    EXPECT_TRUE(meta.ever_creative);
    EXPECT_FALSE(meta.pure_survival);
    EXPECT_EQ(meta.game_mode, "creative");
}

TEST(ChatHandback, KillallInSurvivalMarksButKeepsTheMode) {
    test::TempWorlds worlds;
    auto gs = playing("mobs");
    const auto& p = gs->players.slots[0].position;
    spawn_mob(gs->sim.entities, MobType::Cow, {p[0] + 3, p[1], p[2]});
    type_line(*gs, "/killall");
    // Counts mobs with health left rather than entities, so a killed mob that is still present
    // with zero health does not fail the test.
    std::size_t alive = 0;
    gs->sim.entities.each<const MobKind, const Health>([&](Entity, const MobKind&, const Health& h) {
        if (h.current > 0) ++alive;
    });
    EXPECT_EQ(alive, 0u);
    WorldMeta meta = save::load_world_meta("mobs");
    EXPECT_TRUE(meta.cheats_used);
    EXPECT_FALSE(meta.pure_survival);
    // The cheat is recorded, but the world stays a survival world: marking and switching mode are
    // separate.
    EXPECT_EQ(meta.game_mode, "survival");

    type_line(*gs, "/place donkey");
    // Only mobs that carry Authored are counted, so a donkey without that component would not
    // satisfy the check.
    std::size_t authored = 0;
    gs->sim.entities.each<const MobKind, const Authored>([&](Entity, const MobKind& k, const Authored&) {
        if (k.kind == MobType::Donkey) ++authored;
    });
    EXPECT_EQ(authored, 1u);
}

TEST(ChatHandback, WorldEditRemeshesItsChunksWithinTheNextFrames) {
    test::TempWorlds worlds;
    auto gs = playing("we");
    std::set<std::tuple<int, int, int>> meshed;
    // Records each chunk as it is meshed, as a tuple because that gives the set its ordering.
    gs->streaming.on_chunk_meshed = [&](ChunkKey k) { meshed.insert({k.x, k.y, k.z}); };
    // Drops remeshes left over from loading, which could otherwise satisfy the check below without
    // the edit.
    gs->streaming.remesh_chunks.clear();
    // The corners are inclusive: 7 by 3 by 7 gives the 147 blocks reported. The box straddles zero
    // on x and z, so negative coordinates are covered too.
    gs->players.slots[0].world_edit.pos1 = BlockPos{-3, 70, -3};
    gs->players.slots[0].world_edit.pos2 = BlockPos{3, 72, 3};
    type_line(*gs, "/we set stone");
    EXPECT_EQ(gs->hud.screens_ui.chat.log.back().text, "Set 147 blocks.");
    EXPECT_EQ(gs->sim.world.get_block(3, 72, 3), block::STONE);
    // Four passes are the longest the edit may take to reach the meshes; raising the number would
    // let slower updates through.
    for (int frame = 0; frame < 4; ++frame) gs->process_dirty_meshes();
    // The wanted chunks come from the world-edit code itself. Further meshed chunks do not fail
    // the test, only absent ones.
    for (ChunkKey k : worldedit::affected_chunks({-3, 70, -3}, {3, 72, 3}))
        EXPECT_TRUE(meshed.contains({k.x, k.y, k.z})) << k.x << "," << k.y << "," << k.z;
}

TEST(ChatHandback, GiveFillsTheFirstHotbarSlotAndTheHudNamesIt) {
    test::TempWorlds worlds;
    auto gs = playing("give");
    // An empty inventory with slot 0 selected makes the gift land in the held slot, which the HUD
    // check reads.
    gs->players.slots[0].inventory = Inventory{};
    gs->players.slots[0].hotbar_slot = 0;
    type_line(*gs, "/give stone 5");
    ASSERT_TRUE(gs->players.slots[0].inventory.slots[0]);
    EXPECT_EQ(*gs->players.slots[0].inventory.slots[0], (ItemStack{Item::block(block::STONE), 5}));
    // Display names come with the crafting panel; until then the HUD shows the registry name.
    EXPECT_NE(commands::to_lower(hud_ui::held_item_name(gs->players.slots[0].inventory, 0, gs->sim.registry)).find("stone"),
              std::string::npos);
    // Here the echo of the typed line comes before the answer; /spawncart below has them the other
    // way round.
    const auto& log = gs->hud.screens_ui.chat.log;
    // Guards the index below: with fewer than two entries, the unsigned size minus 2 would wrap to
    // a huge number.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].text, "/give stone 5");
    EXPECT_EQ(log[log.size() - 2].kind, ChatKind::Echo);
    EXPECT_EQ(log.back().text, "Gave 5 × stone");
}

TEST(ChatHandback, SpawncartNeedsATrackWithinReachAndSpeaksBeforeTheEcho) {
    test::TempWorlds worlds;
    auto gs = playing("cart");
    PlayerSlot& s = gs->players.slots[0];
    constexpr std::int32_t Y = 90;
    struct Case {
        const char* name;
        std::uint16_t block;
        std::int32_t dz;
        bool claw;
        const char* line;
        ChatKind kind;
    };
    // The eye is at z 0.5 looking towards -z. The grass cell at -3 begins 2.5 blocks away, near
    // enough but not a track. The track cell at -6 begins 5.5 blocks away, which is too far for a
    // bare hand and within reach with the claw.
    const Case cases[] = {
        {"grass", block::GRASS, -3, false, "Look at a rail track to spawn a cart", ChatKind::Error},
        {"track out of reach", block::TRACK, -6, false, "Look at a rail track to spawn a cart", ChatKind::Error},
        {"track with a claw", block::TRACK, -6, true, "Spawned cart on track at (0, 90, -6)", ChatKind::Success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a cart from an earlier case, so the count at the end belongs to this case alone.
        gs->sim.entities.clear();
        // Clears the line of sight from z -7 to 0; a block left by an earlier case would stop the
        // look ray.
        for (std::int32_t z = -7; z <= 0; ++z) gs->sim.world.set_block(0, Y, z, block::AIR);
        gs->sim.world.set_block(0, Y, c.dz, c.block);
        // The position plus EYE_HEIGHT puts the eye at y 90.1, just above the bottom of the cells
        // at 90.
        s.position = {0.5f, Y + 0.1f - EYE_HEIGHT, 0.5f};
        s.yaw = 0;  // looking along -z
        s.pitch = 0;
        s.hotbar_slot = 0;
        // The claw works from the selected slot. The other cases empty that slot, so the reach
        // stays the normal one.
        s.inventory.slots[0] = c.claw ? std::optional{ItemStack{Item::material(MaterialId::ReachClaw), 1}} : std::nullopt;
        type_line(*gs, "/spawncart");
        const auto& log = gs->hud.screens_ui.chat.log;
        ASSERT_GE(log.size(), 2u);
        // The command's own line is logged before the echo, so the answer is the last but one.
        EXPECT_EQ(log[log.size() - 2].text, c.line);
        EXPECT_EQ(log[log.size() - 2].kind, c.kind);
        EXPECT_EQ(log.back().text, "/spawncart");
        EXPECT_EQ(gs->sim.entities.collect<CartData>().size(), c.kind == ChatKind::Success ? 1u : 0u);
        // Expected after refusals too: the first case spawns nothing and the world is already
        // marked.
        EXPECT_TRUE(save::load_world_meta("cart").cheats_used);
    }
}

}  // namespace
}  // namespace morvatel
