/*
 * Plays the hand actions of a player slot in a small headless world and checks what they leave
 * behind: blocks and meta, inventory, queued block changes, toasts and effects. Tests build a
 * Fixture, arrange cells and items, and then either run whole frames through
 * interaction::run_slot, which finds the aimed block itself, or set pick_target and pick_normal by
 * hand and call interaction::use_block. The PlayWorld in the fixture works on the same simulation,
 * slots and PlayState that the tests read, so results show up there directly. A few tests call
 * single functions such as crack_stage or handle_tool_use with no world at all.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/block_panels.hpp"
#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "app/remote_play.hpp"
#include "entities/entity.hpp"
#include "items/mining.hpp"
#include "sim/state/effects.hpp"
#include "sim/plans/latent_print.hpp"
#include "sim/plans/plan_capture.hpp"
#include "world/block_ids.hpp"
#include "world/mined_drops.hpp"

namespace morvatel {
namespace {

// The block fills z -2 to -1, so its near face at z -1 is 2.5 blocks from the fixture's player at
// z 1.5, well within reach.
constexpr BlockPos TARGET{3, 64, -2};

// A headless game state over a small hand-built world: a stone floor at
// y 62 and the player at (3.5, 63, 1.5) looking along -z at TARGET.
struct Fixture {
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    PlayState play;
    std::vector<ChunkKey> meshed;
    // Declared after gs and play because its initialiser uses both, and members are built in the
    // order they are declared.
    PlayWorld pw;

    Fixture()
        : pw{gs->sim, gs->players.slots, play, gs->sim.changes} {
        // The callbacks capture this, so a Fixture has to stay where it was built; moving it would
        // leave them pointing at the old object.
        gs->streaming.on_chunk_meshed = [this](ChunkKey k) { meshed.push_back(k); };
        pw.rebuild_chunk_at = [this](BlockPos p) { gs->rebuild_chunk_at(p); };
        pw.queue_light_remesh = [this](BlockPos p) { gs->streaming.remesh_chunks.insert(chunk_key_of(p)); };
        // The drop of a mined block is seeded with the tick, so a fixed clock lets a test work out
        // the same drop for itself.
        pw.sim.clock.tick_count = 1234;
        for (std::int32_t cx = -1; cx <= 0; ++cx)
            for (std::int32_t cz = -1; cz <= 0; ++cz) gs->sim.world.mark_column_loaded(cx, cz);
        // The floor covers x -4 to 11 and z -8 to 7, and its top face is at y 63, level with the
        // player's feet.
        for (int x = -4; x < 12; ++x)
            for (int z = -8; z < 8; ++z) gs->sim.world.set_block(x, 62, z, block::STONE);
        gs->sim.world.set_block(TARGET.x, TARGET.y, TARGET.z, block::STONE);
        slot().position = {3.5f, 63.0f, 1.5f};
    }
    PlayerSlot& slot() { return gs->players.slots[0]; }
    std::uint16_t at(BlockPos p) const { return gs->sim.world.get_block(p.x, p.y, p.z); }
    // One frame holding the given buttons, with `ticks` world ticks run.
    void frame(bool attack, bool use, std::uint32_t ticks = 1) {
        // Mining advances by this number and not by the count of calls. Passing 0 still lets the
        // aim and the use button act, which the placing tests rely on.
        pw.steps_this_frame = ticks;
        PlayerIntent i;
        i.cursor_captured = true;
        i.primary_held = attack;
        i.secondary_held = use;
        interaction::run_slot(pw, 0, i, 0.002f);
    }
    // Counts entities and not items: a stack of 30 lying on the ground adds one.
    std::size_t items_on_ground() {
        std::size_t n = 0;
        gs->sim.entities.each<ItemEntity>([&](Entity, ItemEntity&) { ++n; });
        return n;
    }
};

TEST(Mining, StoneWithAWoodenPickaxeBreaksAfterItsBreakTime) {
    Fixture f;
    f.slot().inventory.slots[0] = ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Wood), 1};
    auto tool = f.slot().held_tool();
    const std::uint32_t t = crafting::break_time_ticks(block::STONE, tool);
    // With t at 1 the loop below would not run, and t - 2 further down would wrap round, being
    // unsigned.
    ASSERT_GT(t, 1u);
    // Copied before the break, which takes one point off the tool.
    const std::uint16_t durability = tool->durability;

    for (std::uint32_t n = 1; n < t; ++n) {
        f.frame(true, false);
        ASSERT_EQ(f.at(TARGET), block::STONE) << "broke early at tick " << n;
    }
    // The crack shown lags one tick behind: t - 1 ticks have run, but the stage is that of t - 2.
    // If t were 10, this would be 8 * 10 / 10 = 8. The cap of 9 is the last stage.
    EXPECT_EQ(f.slot().crack->second, static_cast<std::uint8_t>(std::min<std::uint32_t>((t - 2) * 10 / t, 9)));
    // Forgets earlier meshing, so the check below sees only what the breaking frame itself
    // rebuilt.
    f.meshed.clear();
    f.frame(true, false);
    EXPECT_EQ(f.at(TARGET), 0);
    EXPECT_EQ(f.meshed, std::vector<ChunkKey>{chunk_key_of(TARGET)}) << "re-meshed in the frame of the break";
    // Works out the expected drop from the same position and tick as the break. This holds because
    // frame() sets the step count but leaves the clock at 1234.
    ItemStack drop = mine_drop_with_seed(block::STONE, break_seed(TARGET.x, TARGET.y, TARGET.z, 1234));
    ASSERT_GT(drop.count, 0);
    // The pickaxe fills slot 0, so the drop goes to the next free one.
    EXPECT_EQ(f.slot().inventory.slots[1], std::optional<ItemStack>(drop));
    EXPECT_EQ(f.slot().held_tool()->durability, durability - 1);
    EXPECT_FALSE(f.slot().mining_target);
    ASSERT_EQ(f.gs->sim.changes.size(), 1u);
    EXPECT_EQ(f.gs->sim.changes[0], (BlockChange{3, 64, -2, 0, 0}));
    EXPECT_EQ(f.items_on_ground(), 0u);
}

TEST(Mining, ProgressCountsTicksAndRestartsOnRelease) {
    Fixture f;
    f.frame(true, false, 0);
    EXPECT_FALSE(f.slot().mining_target) << "a frame without ticks starts nothing";
    // Three ticks in one frame add three to the progress at once, so a slow frame loses no mining
    // time.
    f.frame(true, false, 3);
    EXPECT_EQ(f.slot().mining_progress, 3u);
    f.frame(false, false);
    EXPECT_EQ(f.slot().mining_progress, 0u);
    f.gs->sim.world.set_block(TARGET.x, TARGET.y, TARGET.z, block::BEDROCK);
    f.frame(true, false, 10);
    EXPECT_FALSE(f.slot().mining_target) << "bedrock is never mined";
}

TEST(Mining, ADropThatDoesNotFitLiesAtTheBlock) {
    Fixture f;
    // Full stacks of another item leave neither a free slot nor a stack that the stone's drop
    // could join. Slot 0 is then swapped for the pickaxe, which cannot take it either.
    for (auto& s : f.slot().inventory.slots) s = ItemStack{Item::block(block::OAK_DOOR), 64};
    f.slot().inventory.slots[0] = ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Wood), 1};
    // Target and progress are set as if mining were long under way, so the next tick finishes the
    // break. The target must match the aimed block, or the progress would not belong to it.
    f.slot().mining_target = TARGET;
    f.slot().mining_progress = 1000;
    f.frame(true, false);
    EXPECT_EQ(f.at(TARGET), 0);
    EXPECT_EQ(f.items_on_ground(), 1u);
}

TEST(Breaking, EitherHalfOfADoorTakesBoth) {
    for (int y : {64, 65}) {
        Fixture f;
        BlockPos lower{3, 64, -2}, upper{3, 65, -2};
        f.gs->sim.world.place_player_block(lower.x, lower.y, lower.z, block::OAK_DOOR);
        f.gs->sim.world.place_player_block(upper.x, upper.y, upper.z, block::OAK_DOOR);
        f.gs->sim.world.set_meta(lower, 2);
        // In a door's meta 0x10 marks the upper half, and the 2 is the facing that both halves
        // share.
        f.gs->sim.world.set_meta(upper, 2 | 0x10);
        // Only the struck half is named in the call, so remove_block has to find its partner above
        // or below. The edit scope ends with its braces, before the checks read the world.
        BlockPos hit{3, y, -2};
        { EditScope edit(f.pw); EditContext& ctx = edit.ctx; edits::remove_block(ctx, 0, hit, block::OAK_DOOR, 0); }
        EXPECT_EQ(f.at(lower), 0) << "broke y " << y;
        EXPECT_EQ(f.at(upper), 0) << "broke y " << y;
        // The two metas are joined with OR, so the result is 0 only when both halves were cleared.
        EXPECT_EQ(f.gs->sim.world.meta_at(lower) | f.gs->sim.world.meta_at(upper), 0);
        auto& edits = f.gs->sim.changes;
        ASSERT_EQ(edits.size(), 2u);
        EXPECT_NE(edits[0].y, edits[1].y) << "both halves reach the server";
    }
}

TEST(Breaking, AChestSpillsEveryStackAndLeavesNoRecord) {
    Fixture f;
    f.gs->sim.world.set_block(TARGET.x, TARGET.y, TARGET.z, block::COPPER_CHEST);
    ChestData chest = ChestData::for_tier(ChestTier::Copper);
    // Stacks of 1 to 30 all hold the same stone, so merging any of them while spilling would give
    // fewer than 30 entities. The + 1 avoids a stack of zero.
    for (int k = 0; k < 30; ++k) chest.slots[k] = ItemStack{Item::block(block::STONE), static_cast<std::uint8_t>(k + 1)};
    f.gs->sim.world.insert_chest(TARGET, chest);
    { EditScope edit(f.pw); EditContext& ctx = edit.ctx; edits::remove_block(ctx, 0, TARGET, block::COPPER_CHEST, 0); }
    EXPECT_EQ(f.items_on_ground(), 30u);
    EXPECT_FALSE(f.gs->sim.world.block_entities.contains(TARGET));
}

TEST(Breaking, CreativeRemovesABlockEveryFiveFramesWithoutDrops) {
    Fixture f;
    f.gs->sim.play_mode = PlayMode::Creative;
    // Once a block goes, the ray meets the one behind it. From z 1.5 the near faces lie 2.5, 3.5
    // and 4.5 blocks away for the three breaks; the fourth, at 5.5, would be past the normal reach
    // of five.
    for (int z = -2; z >= -6; --z) f.gs->sim.world.set_block(3, 64, z, block::STONE);
    std::vector<int> broke_at;
    for (int frame = 1; frame <= 11; ++frame) {
        std::size_t before = f.gs->sim.changes.size();
        f.frame(true, false);
        if (f.gs->sim.changes.size() != before) broke_at.push_back(frame);
    }
    // The first break comes at once and each later one five frames on, although the button stays
    // down throughout.
    EXPECT_EQ(broke_at, (std::vector<int>{1, 6, 11}));
    EXPECT_EQ(f.slot().inventory.free_slot_count(), INVENTORY_SLOTS);
    EXPECT_EQ(f.items_on_ground(), 0u);
}

TEST(Breaking, HubsAndAuctionsGoOnlyWithTheBlock) {
    for (std::uint16_t id : {block::MARKET_BELL, block::AUCTION_BLOCK}) {
        Fixture f;
        World& w = f.gs->sim.world;
        w.set_block(TARGET.x, TARGET.y, TARGET.z, id);
        if (id == block::MARKET_BELL) w.market_hubs.push_back(MarketHubData{TradeOwner::local(0), TARGET, 32});
        AuctionData lot;
        lot.owner = TradeOwner::local(0);
        lot.offering = ItemStack{Item::block(block::STONE), 3};
        if (id == block::AUCTION_BLOCK) w.insert_auction(TARGET, lot);
        // Tells whether the record beside the block is still there: the hub list for a bell, the
        // auction at TARGET for the other. The record can outlive or precede its block, so both
        // are checked apart.
        auto kept = [&] { return id == block::MARKET_BELL ? !w.market_hubs.empty() : w.auction_at(TARGET) != nullptr; };

        // One tick starts the mining and the next frame lets go. The record must go with the
        // finished break and not with its start, or giving up would leave a block without its
        // data.
        f.frame(true, false);
        f.frame(false, false);  // the player gives up before the break
        EXPECT_TRUE(kept()) << id;
        EXPECT_EQ(f.items_on_ground(), 0u) << id;

        // Adds up stone over the whole bag, since the returned lot may land in any slot or join
        // another stack.
        auto stone = [&] {
            unsigned n = 0;
            for (const Slot& s : f.slot().inventory.slots)
                if (s && s->item == Item::block(block::STONE)) n += s->count;
            return n;
        };
        const unsigned stone_before = stone();
        // Letting go above reset the progress, so it is set again, high enough for one tick to
        // finish the break.
        f.slot().mining_target = TARGET;
        f.slot().mining_progress = 10000;
        f.frame(true, false);
        EXPECT_EQ(f.at(TARGET), 0) << id;
        EXPECT_FALSE(kept()) << id;
        EXPECT_EQ(f.items_on_ground(), 0u) << id << ": the lot goes back to its owner's bag";
        EXPECT_EQ(stone(), stone_before + (id == block::AUCTION_BLOCK ? 3u : 0u)) << id;
    }
}

TEST(Breaking, SomebodyElsesTipJarIsRefused) {
    Fixture f;
    f.gs->sim.world.set_block(TARGET.x, TARGET.y, TARGET.z, block::TIP_JAR);
    // The jar belongs to local player 1 while frame() plays slot 0, so the owner check fails. The
    // refusal comes in the first frame, before any break time has passed.
    f.gs->sim.world.insert_tip_jar(TARGET, TipJarData{TradeOwner::local(1), 50, 0, 0});
    f.frame(true, false);
    EXPECT_EQ(f.at(TARGET), block::TIP_JAR) << "creative play does not bypass it";
    ASSERT_TRUE(f.play.toast);
    EXPECT_EQ(f.play.toast->text, "Only the owner can mine this tip jar.");
}

TEST(Placing, StairsFaceTheLookAndRecordTheirMeta) {
    struct Case {
        const char* name;
        float pitch;
        BlockPos support;     // the clicked block
        BlockPos placed;      // where the stairs go
        std::uint8_t meta;
    };
    const Case cases[] = {
        {"on a side face, looking north", 0.0f, TARGET, {3, 64, -1}, 2},
        {"under a block: upside down", 1.0472f, {3, 66, 0}, {3, 65, 0}, 2 + 8},
    };
    for (const Case& c : cases) {
        Fixture f;
        // Clears the fixture's own block out of the line of sight; the first case puts it back as
        // its support.
        f.gs->sim.world.set_block(TARGET.x, TARGET.y, TARGET.z, 0);
        f.gs->sim.world.set_block(c.support.x, c.support.y, c.support.z, block::STONE);
        // Pitch is in radians and positive looks up: 1.0472 is 60 degrees, which brings the ray to
        // the under side of the block at y 66.
        f.slot().pitch = c.pitch;
        f.slot().inventory.slots[0] = ItemStack{Item::block(block::STONE_STAIRS), 5};
        f.frame(false, true, 0);
        EXPECT_EQ(f.at(c.placed), block::STONE_STAIRS) << c.name;
        EXPECT_EQ(f.gs->sim.world.meta_at(c.placed), c.meta) << c.name;
        EXPECT_TRUE(f.gs->sim.world.is_placed(c.placed.x, c.placed.y, c.placed.z)) << c.name;
        EXPECT_EQ(f.slot().inventory.slots[0]->count, 4) << c.name;
        ASSERT_EQ(f.gs->sim.changes.size(), 1u) << c.name;
        EXPECT_EQ(f.gs->sim.changes[0],
                  (BlockChange{c.placed.x, c.placed.y, c.placed.z, block::STONE_STAIRS, c.meta}))
            << c.name;
        EXPECT_EQ(f.slot().use_cooldown, 10u) << c.name;
    }
}

TEST(Placing, ADoorTakesTwoCellsAndOpensAsOne) {
    Fixture f;
    f.slot().inventory.slots[0] = ItemStack{Item::block(block::OAK_DOOR), 1};
    f.frame(false, true, 0);
    BlockPos lower{3, 64, -1}, upper{3, 65, -1};
    ASSERT_EQ(f.at(lower), block::OAK_DOOR);
    ASSERT_EQ(f.at(upper), block::OAK_DOOR);
    EXPECT_EQ(f.gs->sim.world.meta_at(upper), 2 | 0x10);
    EXPECT_EQ(f.gs->sim.changes.size(), 2u);

    // Clears the wait that placing leaves, since frames with 0 ticks are all this test runs. The
    // ray now meets the new door instead of the stone, so the same button opens it.
    f.slot().use_cooldown = 0;
    f.gs->sim.changes.clear();
    f.frame(false, true, 0);
    EXPECT_EQ(f.gs->sim.world.meta_at(lower), 2 | 0x08);
    // 0x08 is the open bit and must be set on both halves while facing and half stay as they were:
    // 2 | 0x08 is 10 below, and 2 | 0x10 | 0x08 is 26 above.
    EXPECT_EQ(f.gs->sim.world.meta_at(upper), 2 | 0x10 | 0x08);
    ASSERT_EQ(f.gs->sim.changes.size(), 2u);
    EXPECT_EQ(f.gs->sim.changes[1].meta, 2 | 0x10 | 0x08) << "the toggle reaches the server with its meta";
}

TEST(Placing, RefusedWhereThePlayerStands) {
    Fixture f;
    f.gs->sim.world.set_block(TARGET.x, TARGET.y, TARGET.z, 0);
    f.slot().pitch = -1.2f;  // down at the floor in front of the feet
    f.slot().inventory.slots[0] = ItemStack{Item::block(block::STONE), 5};
    // z 0.9 lies in cell z 0, and the steep look down meets the floor in that same column. The new
    // block would go to y 63, where the player's feet are.
    f.slot().position = {3.5f, 63.0f, 0.9f};
    f.frame(false, true, 0);
    EXPECT_EQ(f.slot().inventory.slots[0]->count, 5);
    ASSERT_TRUE(f.play.toast);
    EXPECT_EQ(f.play.toast->text, "Step back a little — you're standing where the block would go.");
    EXPECT_EQ(f.slot().use_cooldown, 0u);

    // Held down, the refusal stays up as one notice (the chat log keeps one line per raise).
    const auto raised = f.play.toast->raised;
    for (int i = 0; i < 5; ++i) f.frame(false, true, 0);
    ASSERT_TRUE(f.play.toast);
    EXPECT_EQ(f.play.toast->raised, raised);
    // A different text must get a new raised value; this shows that the equality above came from
    // repeating the same notice.
    f.play.show("Something else", 1.0);
    EXPECT_NE(f.play.toast->raised, raised);
}

// Each hand action leaves its own sound in the effects the frame plays.
TEST(HandSounds, EachActionItsOwnSound) {
    using K = SimEffect::Kind;
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing and get
        // the fixture as an argument.
        void (*setup)(Fixture&);
        bool attack;
        std::vector<K> sounds;
    };
    const Case cases[] = {
        {"placing", [](Fixture& f) { f.slot().inventory.slots[0] = ItemStack{Item::block(block::STONE), 5}; }, false,
         {K::UseTone}},
        {"a refused place",
         [](Fixture& f) {
             f.gs->sim.world.set_block(TARGET.x, TARGET.y, TARGET.z, 0);
             f.slot().pitch = -1.2f;
             f.slot().inventory.slots[0] = ItemStack{Item::block(block::STONE), 5};
             f.slot().position = {3.5f, 63.0f, 0.9f};
         },
         false, {}},
        {"breaking", [](Fixture&) {}, true, {K::BreakNoise}},
        {"a creative break", [](Fixture& f) { f.gs->sim.play_mode = PlayMode::Creative; }, true, {K::BreakNoise}},
        {"taking a sheet off a face", [](Fixture& f) {
             // Face 3 is the +z side, the one turned to the player. The sheet is what gets taken,
             // and its sound is the same as for a block.
             f.gs->sim.world.set_face_attachment(TARGET, 3, FaceAttachment::overlay(block::WALLPAPER_RED)); },
         true, {K::BreakNoise}},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.setup(f);
        // Drops whatever building the world and the setup left, so only the sounds of the one
        // frame are compared.
        f.gs->sim.effects.clear();
        // 10000 ticks let a bare-handed break finish within a single frame. Each case holds
        // exactly one button, use whenever it is not attack.
        f.frame(c.attack, !c.attack, 10000);
        std::vector<K> got;
        for (const auto& e : f.gs->sim.effects) got.push_back(e.kind);
        EXPECT_EQ(got, c.sounds) << c.name;
    }
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

// The warning belongs to the crossing: wear from 0.15 to 0.1 raises it, with 0.1 itself included,
// while 0.1 to 0.05 stays quiet because the tool was already there. A broken tool gets its own
// text instead.
TEST(ToolUse, NoticeWhenBrokenOrJustBelowATenth) {
    struct Case {
        float before, after;
        bool broke;
        std::optional<std::string> notice;
    };
    const Case cases[] = {
        {0.15f, 0.1f, false, "Your Iron Pickaxe is almost broken — repair or replace soon."},
        {0.1f, 0.05f, false, std::nullopt},
        {0.5f, 0.12f, false, std::nullopt},
        {0.01f, 0.0f, true, "Your Iron Pickaxe broke!"},
    };
    // Player 1 reads the shared notice line; a split-screen player their own.
    for (std::size_t slot : {0u, 2u}) {
        for (const Case& c : cases) {
            // A fresh state for each case, so a notice from the case before cannot be taken for
            // this one's.
            PlayState play;
            interaction::handle_tool_use(play, slot, ToolWear{"Iron Pickaxe", c.before, c.after, c.broke});
            const Toast* mine = slot == 0 ? (play.toast ? &*play.toast : nullptr)
                                          : (play.slot_toasts.contains(slot) ? &play.slot_toasts.at(slot) : nullptr);
            EXPECT_EQ(mine ? std::optional(mine->text) : std::nullopt, c.notice) << slot << " " << c.before;
            if (slot != 0) {
                EXPECT_FALSE(play.toast) << "player 1 is not told of another player's tool";
            }
        }
    }
    PlayState play;
    interaction::handle_tool_use(play, 0, std::nullopt);
    EXPECT_FALSE(play.toast);
}

TEST(Interaction, DropKeyThrowsOneHeldItem) {
    Fixture f;
    f.slot().inventory.slots[0] = ItemStack{Item::block(block::STONE), 2};
    PlayerIntent i;
    i.cursor_captured = true;
    i.drop_item = true;
    interaction::run_slot(f.pw, 0, i, 0.002f);
    EXPECT_EQ(f.slot().inventory.slots[0]->count, 1);
    std::vector<std::uint32_t> delays;
    f.gs->sim.entities.each<ItemEntity>([&](Entity, ItemEntity& e) { delays.push_back(e.pickup_delay); });
    // Comparing the whole list checks two things at once: one entity was thrown, and it cannot be
    // picked up again straight away.
    EXPECT_EQ(delays, std::vector<std::uint32_t>{30});

    // The same intent is used again with drop_item still set, so only the open crafting screen can
    // stop the second throw.
    f.slot().crafting.open = true;
    interaction::run_slot(f.pw, 0, i, 0.002f);
    EXPECT_EQ(f.slot().inventory.slots[0]->count, 1) << "not while crafting";
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

TEST(Interaction, CrackStages) {
    struct Case {
        std::uint32_t progress, t;
        std::optional<std::uint8_t> stage;
    };
    // The stage is progress * 10 / t in whole numbers: 3 * 10 / 40 gives 0, 4 * 10 / 40 gives 1,
    // and 400 of 40 is held at 9. No progress means no crack, and a break time of 0 gives none
    // instead of dividing by it.
    const Case cases[] = {{3, 40, 0}, {4, 40, 1}, {39, 40, 9}, {400, 40, 9}, {0, 40, std::nullopt}, {5, 0, std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(interaction::crack_stage(c.progress, c.t), c.stage) << c.progress << "/" << c.t;
}

TEST(Interaction, ReachIsFiveBlocksOrSevenWithAReachClaw) {
    struct Case {
        float feet_z;  // the target's near face is at z -1
        bool claw;
        bool picked;
    };
    // The eye at x 3.5 looks along -z; a feet z of 4.0 puts the face exactly 5.0 away.
    const Case cases[] = {{4.0f, false, true}, {4.1f, false, false}, {6.0f, true, true}, {6.1f, true, false}};
    for (const Case& c : cases) {
        Fixture f;
        f.slot().position = {3.5f, 63.0f, c.feet_z};
        if (c.claw) f.slot().inventory.slots[0] = ItemStack{Item::material(MaterialId::ReachClaw), 1};
        // With no button and no ticks the frame still refreshes the aim, which is all this test
        // needs.
        f.frame(false, false, 0);
        EXPECT_EQ(f.slot().pick_target.has_value(), c.picked) << c.feet_z;
        EXPECT_EQ(f.slot().highlight, f.slot().pick_target);
    }
}

TEST(Interaction, HotbarByDigitForPlayerOneAndByScrollForAll) {
    Fixture f;
    f.gs->players.slots.push_back(PlayerSlot::create(1, {20.5f, 63, 20.5f}, 1.0f));
    PlayerIntent digit;
    digit.hotbar_slot = 4;
    interaction::run_slot(f.pw, 0, digit, 0.002f);
    interaction::run_slot(f.pw, 1, digit, 0.002f);
    EXPECT_EQ(f.gs->players.slots[0].hotbar_slot, 4u);
    EXPECT_EQ(f.gs->players.slots[1].hotbar_slot, 0u) << "the keyboard drives only player 1";

    PlayerIntent wheel;
    wheel.scroll = 2.5f;
    // Scrolling is paid out one slot at a time. At tick 10 one step moves slot 0 back to 8,
    // wrapping round, and 2.5 - 1 = 1.5 stays in the accumulator; tick 11 is too early, and tick
    // 12 takes the next step to 7 without new scroll input.
    f.pw.sim.clock.tick_count = 10;
    interaction::run_slot(f.pw, 1, wheel, 0.002f);
    EXPECT_EQ(f.gs->players.slots[1].hotbar_slot, 8u);
    EXPECT_FLOAT_EQ(f.gs->players.slots[1].scroll_accumulator, 1.5f);
    f.pw.sim.clock.tick_count = 11;
    interaction::run_slot(f.pw, 1, PlayerIntent{}, 0.002f);
    EXPECT_EQ(f.gs->players.slots[1].hotbar_slot, 8u) << "one step per two ticks";
    f.pw.sim.clock.tick_count = 12;
    interaction::run_slot(f.pw, 1, PlayerIntent{}, 0.002f);
    EXPECT_EQ(f.gs->players.slots[1].hotbar_slot, 7u);
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

TEST(Placing, WhatTheTargetCellHolds) {
    struct Case {
        const char* name;
        std::uint16_t held;
        std::uint16_t in_target;   // at (3, 64, -1), in front of the clicked face
        std::uint16_t above;       // at (3, 65, -1)
        std::uint16_t want;
        std::uint8_t count_after;  // of 2 held
    };
    const Case cases[] = {
        {"into water", block::STONE, block::WATER, 0, block::STONE, 1},
        {"a door without headroom is given back", block::OAK_DOOR, 0, block::STONE, 0, 2},
    };
    for (const Case& c : cases) {
        Fixture f;
        BlockPos t{3, 64, -1};
        f.gs->sim.world.set_block(t.x, t.y, t.z, c.in_target);
        f.gs->sim.world.set_block(3, 65, -1, c.above);
        f.slot().inventory.slots[0] = ItemStack{Item::block(c.held), 2};
        f.frame(false, true, 0);
        EXPECT_EQ(f.at(t), c.want) << c.name;
        EXPECT_EQ(f.slot().inventory.slots[0]->count, c.count_after) << c.name;
        if (c.held == block::OAK_DOOR) {
            // Undoing the half-placed door must also clear the mark of a player-placed block, or
            // the empty cell would still count as built on.
            EXPECT_FALSE(f.gs->sim.world.is_placed(t.x, t.y, t.z)) << c.name;
            ASSERT_TRUE(f.play.toast);
            EXPECT_EQ(f.play.toast->text, "No room for the door — needs 2 blocks of height.");
        }
    }
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

// What the connection to a joined server cannot carry is refused there by
// name and changes nothing; the same use in a world of one's own goes ahead.
TEST(JoinedServer, UsesTheWireCannotCarryAreRefusedByName) {
    struct Case {
        const char* name;
        bool joined;
        std::optional<std::string> notice;
    };
    const Case wallpaper_cases[] = {
        {"own world", false, std::nullopt},
        {"joined", true, "Laying wallpaper is not available on a server you joined"},
    };
    constexpr std::uint16_t WALLPAPER = 145;
    for (const Case& c : wallpaper_cases) {
        Fixture f;
        RemoteGame game;
        // A null joined stands for a world of one's own. The pointer refers to the local game,
        // which therefore has to live until the last call through pw.
        if (c.joined) f.pw.joined = &game;
        f.slot().inventory.slots[0] = ItemStack{Item::block(WALLPAPER), 3};
        f.frame(false, true, 0);
        // The look along -z clicks the near side, so the sheet belongs on face 3. It must be there
        // in one's own world and missing when joined.
        EXPECT_EQ(f.gs->sim.world.face_attachment_at(TARGET, 3) != nullptr, !c.joined) << c.name;
        EXPECT_EQ(f.slot().inventory.slots[0]->count, c.joined ? 3 : 2) << c.name;
        EXPECT_EQ(f.play.toast ? std::optional(f.play.toast->text) : std::nullopt, c.notice) << c.name;
    }

    // A joined game holds no trade records: the village bell's tips are trades too.
    for (bool joined : {false, true}) {
        Fixture f;
        RemoteGame game;
        if (joined) f.pw.joined = &game;
        f.gs->sim.world.set_block(TARGET.x, TARGET.y, TARGET.z, block::VILLAGE_BELL);
        // The aim is set by hand because use_block is called directly, without the frame that
        // would normally find it.
        f.slot().pick_target = TARGET;
        f.slot().pick_normal = {0, 1, 0};
        interaction::use_block(f.pw, 0);
        EXPECT_EQ(f.slot().bell_panel.has_value(), !joined) << joined;
        EXPECT_EQ(f.play.toast ? std::optional(f.play.toast->text) : std::nullopt,
                  joined ? std::optional<std::string>("Trading works only in worlds played on this computer.")
                         : std::nullopt);
    }

    // What a chest would hold, or a thrown item, would lie in this game alone.
    for (bool joined : {false, true}) {
        Fixture f;
        RemoteGame game;
        if (joined) f.pw.joined = &game;
        f.gs->sim.world.set_block(TARGET.x, TARGET.y, TARGET.z, block::CHEST);
        f.slot().pick_target = TARGET;
        f.slot().pick_normal = {0, 1, 0};
        interaction::use_block(f.pw, 0);
        EXPECT_EQ(f.slot().chest_panel.has_value(), !joined) << joined;
        EXPECT_EQ(f.play.toast ? std::optional(f.play.toast->text) : std::nullopt,
                  joined ? std::optional<std::string>("Opening a chest is not available on a server you joined")
                         : std::nullopt);

        // A second fixture keeps the thrown item apart from the chest and its toast, though both
        // share the same joined game.
        Fixture g;
        if (joined) g.pw.joined = &game;
        g.slot().inventory.slots[0] = ItemStack{Item::block(block::DIRT), 3};
        PlayerIntent drop;
        drop.cursor_captured = true;
        drop.drop_item = true;
        interaction::run_slot(g.pw, 0, drop, 0.002f);
        EXPECT_EQ(g.slot().inventory.slots[0]->count, joined ? 3 : 2) << joined;
        EXPECT_EQ(g.items_on_ground(), joined ? 0u : 1u) << joined;
    }

    // A server's cart resting on a track: an empty hand would board it, anything else dispatch it.
    for (bool empty_hand : {true, false}) {
        Fixture f;
        RemoteGame game;
        f.pw.joined = &game;
        f.gs->sim.world.set_block(TARGET.x, TARGET.y, TARGET.z, block::TRACK);
        // The cart stands in the middle of the track's cell, hence the added 0.5 on x and z. It
        // exists only in the joined game's data and not in the local world.
        game.carts.carts[7] = RemoteCart{TARGET.x + 0.5f, static_cast<float>(TARGET.y), TARGET.z + 0.5f, 0};
        if (!empty_hand) f.slot().inventory.slots[0] = ItemStack{Item::block(block::STONE), 3};
        f.slot().pick_target = TARGET;
        f.slot().pick_normal = {0, 1, 0};
        interaction::use_block(f.pw, 0);
        ASSERT_TRUE(f.play.toast) << empty_hand;
        EXPECT_EQ(f.play.toast->text, std::string(empty_hand ? "Boarding" : "Dispatching") +
                                          " a cart is not available on a server you joined");
        // A refusal must leave nothing queued, or the server would be told of a change that never
        // took place.
        EXPECT_TRUE(f.gs->sim.changes.empty());
    }
}

// The stamp on a paper floor opens the capture dialog; confirming it hands
// over the plan and spends the paper, unless there is no room for the plan.
TEST(PlanCaptureInPlay, StampOpensTheDialogAndConfirmGivesThePlan) {
    Fixture f;
    for (std::int32_t x = 2; x <= 4; ++x)
        for (std::int32_t z = -3; z <= -1; ++z) f.gs->sim.world.set_face_attachment({x, 62, z}, 0, FaceAttachment::blank_paper());
    // The paper covers 3 by 3 cells of the floor. Over its middle cell stand these planks at y 63
    // and TARGET's stone at y 64, which are the two cells the captured plan holds.
    f.gs->sim.world.set_block(3, 63, -2, block::OAK_PLANKS);
    f.slot().inventory.slots[0] = ItemStack{Item{Tool{ToolType::DraftingStamp, ToolMaterial::Wood, 32}}, 1};
    f.slot().pick_target = TARGET;
    f.slot().pick_normal = {0, 0, 1};
    interaction::use_block(f.pw, 0);
    ASSERT_TRUE(f.slot().pending_capture);
    EXPECT_TRUE(f.slot().modal_panel_open()) << "the dialog takes the cursor";
    EXPECT_EQ(f.slot().pending_capture->candidate.plan.cells.size(), 2u);
    EXPECT_EQ(f.at({3, 64, -1}), block::AIR) << "nothing placed in front of the stamped face";

    // No room: the dialog stays and the paper lies where it was.
    for (std::size_t i = 1; i < f.slot().inventory.slots.size(); ++i)
        f.slot().inventory.slots[i] = ItemStack{Item::block(block::DIRT), 1};
    // The stamp sits in slot 0 and dirt in all the others, so the plan has nowhere to go. The call
    // must fail before it spends any paper.
    EXPECT_FALSE(block_panels::confirm_capture(*f.gs, 0));
    EXPECT_TRUE(f.slot().pending_capture);
    // confirm_capture gets the GameState and not pw, so its notices land in gs->hud.play and not
    // in the fixture's own play.
    ASSERT_TRUE(f.gs->hud.play.toast);
    EXPECT_EQ(f.gs->hud.play.toast->text, "Inventory full — make room for the plan, then Confirm");
    EXPECT_TRUE(blueprint_attach::is_paper(f.gs->sim.world, {3, 62, -2}));

    // Slot 5 is now the only free one, so the plan has to appear there.
    f.slot().inventory.slots[5].reset();
    // The name is changed on the pending candidate, and confirming must take it from there into
    // both the item and the toast.
    f.slot().pending_capture->candidate.plan.name = "Gate";
    ASSERT_TRUE(block_panels::confirm_capture(*f.gs, 0));
    EXPECT_FALSE(f.slot().pending_capture);
    ASSERT_TRUE(f.slot().inventory.slots[5] && f.slot().inventory.slots[5]->item.is_plan());
    EXPECT_EQ(f.slot().inventory.slots[5]->item.as_plan()->name, "Gate");
    EXPECT_EQ(f.gs->hud.play.toast->text, "Captured «Gate» — saved");
    EXPECT_FALSE(blueprint_attach::is_paper(f.gs->sim.world, {3, 62, -2}));
    EXPECT_EQ(f.gs->world_session.autosave_counter, 6000u);
    const auto poofs = std::ranges::count_if(f.gs->sim.effects, [&](const SimEffect& e) {
        return e.kind == SimEffect::Kind::PoofGreen && e.count == 8 && e.at == f.slot().position;
    });
    EXPECT_EQ(poofs, 1) << "eight green puffs where the player stands";
}

// The Eraser rubs out blank paper and leaves a papyrus sheet; it does
// nothing where there is no paper or in a mode that may not build.
TEST(PlanPaperInPlay, TheEraserRubsOutPaper) {
    struct Case {
        const char* what;
        PlayMode mode;
        bool paper_sheet, paper_block, erased;
    };
    const Case cases[] = {
        {"paper laid on a block", PlayMode::Survival, true, false, true},
        {"a paper block", PlayMode::Survival, false, true, true},
        {"in Adventure", PlayMode::Adventure, true, false, false},
        {"a bare block", PlayMode::Survival, false, false, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.gs->sim.play_mode = c.mode;
        // Face 0 is the top of the block, matching the upward normal the eraser is aimed with.
        if (c.paper_sheet) f.gs->sim.world.set_face_attachment(TARGET, 0, FaceAttachment::blank_paper());
        if (c.paper_block) f.gs->sim.world.set_block(TARGET.x, TARGET.y, TARGET.z, block::BLUEPRINT_PAPER);
        f.slot().inventory.slots[0] = ItemStack{Item{Tool{ToolType::Eraser, ToolMaterial::Wood, 32}}, 1};
        f.slot().pick_target = TARGET;
        f.slot().pick_normal = {0, 1, 0};
        interaction::use_block(f.pw, 0);
        // Looks for slots holding exactly one sheet, so a result of 1 means one sheet came back,
        // with no doubled stack and no second slot.
        const auto sheets = std::ranges::count_if(f.slot().inventory.slots, [](const Slot& s) {
            return s && s->item == Item::material(MaterialId::PapyrusSheet) && s->count == 1;
        });
        EXPECT_EQ(sheets, c.erased ? 1 : 0) << c.what;
        EXPECT_EQ(f.slot().held_tool()->durability, c.erased ? 31u : 32u) << c.what;
        if (!c.erased) {
            // A refused use changes nothing: in Adventure the paper is still there, and the bare
            // block still has none.
            EXPECT_EQ(blueprint_attach::is_paper(f.gs->sim.world, TARGET), c.paper_sheet) << c.what;
            continue;
        }
        EXPECT_EQ(f.slot().use_cooldown, 8u) << c.what;
        EXPECT_FALSE(blueprint_attach::is_paper(f.gs->sim.world, TARGET)) << c.what;
        // Rubbing out a laid sheet leaves the stone under it, while a paper block is itself the
        // paper and leaves air.
        EXPECT_EQ(f.at(TARGET), c.paper_block ? block::AIR : block::STONE) << c.what;
        EXPECT_EQ(f.at({TARGET.x, TARGET.y + 1, TARGET.z}), block::AIR) << c.what << ": nothing placed on top";
        EXPECT_TRUE(std::ranges::any_of(f.gs->sim.effects, [](const SimEffect& e) {
            return e.kind == SimEffect::Kind::BreakNoise;
        })) << c.what;
    }
}

// Paper held against a wall takes its picture as a print that develops in
// the sun on a floor and then hangs on a wall.
TEST(PlanPaperInPlay, PaperAgainstAPaintedWallMakesAPictureThatDevelopsAndHangs) {
    Fixture f;
    World& w = f.gs->sim.world;
    // Two rows of three blocks at x 2 to 4 and y 66 to 67, which the print later reports as 3×2
    // with six cells.
    const std::uint16_t paint[2][3] = {{block::OAK_PLANKS, block::STONE, block::DIRT},
                                       {block::STONE, block::OAK_PLANKS, block::STONE}};
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col) w.set_block(2 + col, 66 + row, -5, paint[row][col]);
    const BlockPos wall{3, 66, -5};
    // Sets the aim by hand and clears the wait left by the previous use. The wall's face at z -4
    // is 5.5 blocks from the player, farther than a normal look would pick.
    auto aim = [&](BlockPos at, std::array<std::int32_t, 3> normal) {
        f.slot().use_cooldown = 0;
        f.slot().pick_target = at;
        f.slot().pick_normal = normal;
        interaction::use_block(f.pw, 0);
    };

    // No room for the print: nothing is taken and the paper stays in hand.
    for (std::size_t i = 0; i < f.slot().inventory.slots.size(); ++i)
        f.slot().inventory.slots[i] = ItemStack{Item::block(i == 0 ? block::BLUEPRINT_PAPER : block::DIRT), 2};
    // Slot 0 holds two papers and the rest hold dirt. Spending one paper would still leave its
    // slot taken, so there is no room for the print.
    aim(wall, {0, 0, 1});
    EXPECT_EQ(f.slot().inventory.slots[0]->count, 2);
    EXPECT_EQ(f.at({3, 66, -4}), block::AIR);

    for (std::size_t i = 1; i < f.slot().inventory.slots.size(); ++i) f.slot().inventory.slots[i].reset();
    aim(wall, {0, 0, 1});
    EXPECT_EQ(f.slot().inventory.slots[0]->count, 1) << "one paper spent";
    EXPECT_EQ(f.slot().use_cooldown, 8u);
    ASSERT_TRUE(f.slot().inventory.slots[1] && f.slot().inventory.slots[1]->item.is_plan());
    // A copy, since the slot it comes from is emptied when the print is laid on the floor.
    PlanData picture = *f.slot().inventory.slots[1]->item.as_plan();
    EXPECT_EQ(picture.name, "Cyanotype: 3×2");
    EXPECT_EQ(picture.kind, PlanKind::Art);
    EXPECT_TRUE(picture.develop_state.latent);
    EXPECT_EQ(picture.cells.size(), 6u);
    EXPECT_EQ(f.at({3, 66, -4}), block::AIR) << "the paper is not placed as well";

    // Laid on a sunny floor it develops.
    const BlockPos floor{5, 62, 3};
    // The light is set in the cell above the floor block, the one its top face looks into.
    w.set_sky_light_at(floor.x, floor.y + 1, floor.z, 15);
    // Selects the print in slot 1, so the next use lays it down instead of taking another picture
    // with the paper.
    f.slot().hotbar_slot = 1;
    aim(floor, {0, 1, 0});
    EXPECT_FALSE(f.slot().inventory.slots[1]) << "the print lies on the floor";
    for (int t = 0; t < latent_print::DEVELOP_TICKS; ++t) (void)latent_print::tick_develop(w, 12000);
    // Lifts the sheet off the top face and turns it back into an item, which carries its developed
    // state along.
    auto taken = w.remove_face_attachment(floor, 0);
    ASSERT_TRUE(taken);
    ItemStack developed = blueprint_attach::recovered_item_for(*taken);
    ASSERT_TRUE(developed.item.is_plan());
    EXPECT_FALSE(developed.item.as_plan()->develop_state.latent);

    // Held against the wall it hangs there as a print.
    f.slot().inventory.slots[1] = developed;
    // The same aim as before now hangs the print, because the selected slot holds a developed plan
    // and not paper. On the wall it is a block of its own in front of the face, where on the floor
    // it was an attachment, and it leaves the hand.
    aim(wall, {0, 0, 1});
    EXPECT_EQ(f.at({3, 66, -4}), block::CYANOTYPE_PRINT);
    EXPECT_FALSE(f.slot().inventory.slots[1]);
}

}  // namespace
}  // namespace morvatel
