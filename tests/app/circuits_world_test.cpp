/*
 * Drives levers, buckets, a bed, fire, a keg and a lamp in a headless game and checks the blocks,
 * light and recorded changes that follow. Each test builds its own Workbench, a stone platform
 * whose helpers place devices, click a cell and run ticks. A click calls the use code directly
 * with a chosen target, after emptying the change list and the notice, so what is read afterwards
 * belongs to that click or to later ticks. The first three tests look at the result of the click
 * itself, while the others let the game's ticks carry fire, fuses and power onward.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "app/play_frame.hpp"
#include "sim/blocks/circuits.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "worldgen/power.hpp"

namespace morvatel {
namespace {

// 3 x 3 lit columns of stone up to y 62 around the origin, a player on top.
struct Workbench {
    // Has to stay the first member: w, pw and player are initialised from it in declaration order,
    // and w and player are references into the state it owns.
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    World& w = gs->sim.world;
    PlayWorld pw = play_frame::world_of(*gs);
    PlayerSlot& player = gs->players.slots[0];
    Workbench() {
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) {
                w.mark_column_loaded(cx, cz);
                // Six chunks of 16 make the column 96 blocks tall, y 0 to 95. The bucket test
                // relies on 95 being the topmost layer.
                for (std::int32_t cy = 0; cy < 6; ++cy) w.chunk_or_create({cx, cy, cz});
            }
        for (std::int32_t x = -16; x < 32; ++x)
            for (std::int32_t z = -16; z < 32; ++z)
                for (std::int32_t y = 0; y <= 62; ++y) w.set_block(x, y, z, block::STONE);
        // Runs as a second loop over the columns, after all the stone is down, so that no column
        // is lit while a neighbour is still unfinished.
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) lighting::run_initial_pass_for_column(w, cx, cz, gs->sim.registry);
        player.position = {3.5f, 63.0f, 3.5f};
        gs->sim.play_mode = PlayMode::Survival;
    }
    std::uint16_t block(BlockPos p) const { return w.get_block(p.x, p.y, p.z); }
    // Setting the block alone would leave a lever or keg without its PowerDeviceData, which the
    // tests read and write. The neighbours are queued as well, so that the update scheduler hears
    // of the new block.
    void put(BlockPos p, std::uint16_t id) {
        w.set_block(p.x, p.y, p.z, id);
        if (power::makes_device(id))
            w.insert_power_device(p, PowerDeviceData{.kind = power::device_kind_for(id), .facing = Facing::North});
        w.mark_dirty(p);
        w.update_scheduler.enqueue_neighbours(p);
    }
    // Skips the ray cast by writing the picked cell and face straight into the slot. Zeroing the
    // cooldown lets two clicks follow each other without a tick between them.
    void click(BlockPos cell, std::array<std::int32_t, 3> normal, std::optional<ItemStack> held) {
        player.inventory.slots[0] = held;
        player.hotbar_slot = 0;
        player.pick_target = cell;
        player.pick_normal = normal;
        player.use_cooldown = 0;
        gs->hud.play.toast.reset();
        gs->sim.changes.clear();
        interaction::use_block(pw, 0);
    }
    std::string notice() const { return gs->hud.play.toast ? gs->hud.play.toast->text : ""; }
    const std::vector<BlockChange>& edits() const { return gs->sim.changes; }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) gs->tick();
    }
};

TEST(CircuitsByHand, LeverTwiceRestoresItsStateWithOneEditEach) {
    Workbench b;
    const BlockPos lever{3, 63, 1};
    b.put(lever, power::LEVER);
    b.w.set_meta(lever, 0x13);  // facing bits and a stale bit 4
    // The meta goes from 0x13 to 0x0B: the low bits 0x03 are kept, bit 4 (0x10) is dropped and bit
    // 3 (0x08) is set for on. The second click clears bit 3 and leaves 0x03.
    b.click(lever, {0, 1, 0}, std::nullopt);
    EXPECT_TRUE(b.w.power_device_at(lever)->active);
    EXPECT_EQ(b.w.meta_at(lever), 0x0B);
    // Comparing the whole list also proves that the click recorded nothing besides this one
    // change.
    EXPECT_EQ(b.edits(), (std::vector<BlockChange>{{3, 63, 1, power::LEVER, 0x0B}}));
    b.click(lever, {0, 1, 0}, std::nullopt);
    EXPECT_FALSE(b.w.power_device_at(lever)->active);
    EXPECT_EQ(b.w.meta_at(lever), 0x03);
    EXPECT_EQ(b.edits(), (std::vector<BlockChange>{{3, 63, 1, power::LEVER, 0x03}}));
}

TEST(CircuitsByHand, BucketsScoopSourcesOnlyAndPourInsideTheWorld) {
    Workbench b;
    const BlockPos source{5, 63, 5}, flow{6, 63, 5};
    b.w.set_block(source.x, source.y, source.z, block::WATER);
    b.gs->sim.water.add_source(source);
    // Water is stepped directly here rather than through the game's ticks, so nothing else in the
    // world moves while the flow reaches the next cell.
    for (int i = 0; i < 8; ++i) b.gs->sim.water.tick_spread(b.w);
    ASSERT_EQ(b.block(flow), block::WATER);

    // Source and flow hold the same WATER block, so the block id cannot tell them apart; only the
    // water simulation's list of sources can.
    b.click(flow, {0, 1, 0}, ItemStack{Item::material(MaterialId::Bucket), 1});
    EXPECT_EQ(b.block(flow), block::WATER);
    EXPECT_EQ(b.player.inventory.slots[0]->item, Item::material(MaterialId::Bucket)) << "a flowing cell gives nothing";
    EXPECT_TRUE(b.edits().empty());

    b.click(source, {0, 1, 0}, ItemStack{Item::material(MaterialId::Bucket), 1});
    EXPECT_EQ(b.block(source), block::AIR);
    EXPECT_EQ(b.player.inventory.slots[0]->item, Item::material(MaterialId::WaterBucket));
    EXPECT_EQ(b.edits(), (std::vector<BlockChange>{{5, 63, 5, block::AIR, 0}}));
    // With its source scooped up the flow has nothing to feed it, and these rounds give it time to
    // dry out.
    for (int i = 0; i < 40; ++i) b.gs->sim.water.tick_retract(b.w);
    EXPECT_EQ(b.block(flow), block::AIR) << "the flow retracts";

    // Pouring against the top of the world is refused; the bucket stays.
    b.w.set_block(1, 95, 1, block::STONE);
    // The click on the upper face of y 95 aims at y 96, one above the last layer of the six
    // chunks. A refusal must leave the bucket full, add no source and record no change.
    b.click({1, 95, 1}, {0, 1, 0}, ItemStack{Item::material(MaterialId::WaterBucket), 1});
    EXPECT_EQ(b.player.inventory.slots[0]->item, Item::material(MaterialId::WaterBucket));
    EXPECT_FALSE(b.gs->sim.water.sources.contains({1, 96, 1}));
    EXPECT_TRUE(b.edits().empty());
}

TEST(CircuitsByHand, BedSleepsOnlyAtNight) {
    Workbench b;
    const BlockPos bed{2, 63, 2};
    b.w.set_block(bed.x, bed.y, bed.z, block::BED);
    b.player.health = 5.0f;
    b.gs->sim.clock.time_of_day = 18000;
    b.click(bed, {0, 1, 0}, std::nullopt);
    EXPECT_EQ(b.gs->sim.clock.time_of_day, 7000u);
    // The spawn point is the middle of the bed's cell and one block up: (2, 63, 2) gives (2.5, 64,
    // 2.5).
    EXPECT_EQ(b.player.spawn_point, (std::array<float, 3>{2.5f, 64.0f, 2.5f}));
    EXPECT_EQ(b.player.health, b.player.max_health);
    EXPECT_EQ(b.notice(), "Good morning! Your spawn point is set to this bed.");
    EXPECT_EQ(b.edits().size(), 1u);

    b.gs->sim.clock.time_of_day = 17200;  // dusk, the sky still at 0.3 or more
    // Guards the premise of the second half. Should the sky curve change so that 17200 counts as
    // night, this fails first and says why.
    ASSERT_GE(edits::sky_brightness(17200), 0.3f);
    b.click(bed, {0, 1, 0}, std::nullopt);
    EXPECT_EQ(b.gs->sim.clock.time_of_day, 17200u);
    EXPECT_EQ(b.notice(), "You can only sleep at night.");
}

TEST(CircuitsInTheGame, LavaFireSpreadsLightsAndBurnsOutDark) {
    Workbench b;
    b.gs->sim.weather.rain_until = 0;
    // A plank hut beside a lava pool, open to the sky above the fire cell.
    for (int x = 8; x <= 12; ++x)
        for (int z = 8; z <= 10; ++z) b.w.set_block(x, 63, z, block::OAK_PLANKS);
    // The one free cell between the lava cell at x 6 and the first planks at x 8, so a fire lit
    // here touches the hut.
    const BlockPos air{7, 63, 9};
    bool lit = false;
    int light_seen = 0;
    // Ends once the fire was lit and has burnt out again, or gives up after 4000 ticks. The two
    // assertions below tell which of these happened.
    for (int tick = 0; tick < 4000 && !(lit && b.gs->sim.fire.burning.empty()); ++tick) {
        // Lava flowing in beside the air cell offers a chance each block step.
        if (!lit && b.gs->sim.clock.block_step % 4 == 3) {
            // Lava stands here only for the length of the call. Stone replaces it at once, so that
            // no lava is left beside the cell when every cell is expected to end up dark.
            b.w.set_block(6, 63, 9, block::LAVA);
            std::vector<BlockPos> spread{{6, 63, 9}};
            auto started = b.gs->sim.fire.ignite_from_lava(b.w, spread, b.gs->sim.clock.tick_count);
            b.w.set_block(6, 63, 9, block::STONE);
            if (!started.empty()) {
                // The fire was started outside the game's tick, so the test has to update the
                // light for this first flame itself.
                lighting::update_for_block_change(b.w, started[0], block::AIR, block::FIRE, b.gs->sim.registry);
                lit = true;
            }
        }
        b.gs->tick();
        for (const auto& [p, cell] : b.gs->sim.fire.burning)
            if (p != air) light_seen = std::max<int>(light_seen, b.w.block_light_at(p.x, p.y, p.z));
    }
    ASSERT_TRUE(lit);
    ASSERT_TRUE(b.gs->sim.fire.burning.empty());
    EXPECT_EQ(b.block(air), block::AIR);
    EXPECT_GT(std::ranges::count_if(b.edits(), [](const BlockChange& c) { return c.new_block == block::FIRE; }), 0)
        << "the fire spread into the planks";
    EXPECT_GT(light_seen, 0) << "the spread fire lit its cells";
    for (int x = 7; x <= 12; ++x)
        for (int z = 8; z <= 10; ++z) EXPECT_EQ(b.w.block_light_at(x, 63, z), 0) << "burnt out dark";
}

TEST(CircuitsInTheGame, LeverPrimesKegThatBlastsAfterEightySteps) {
    Workbench b;
    const BlockPos keg{10, 63, 10}, lever{10, 63, 11};
    b.put(keg, power::KEG);
    b.put(lever, power::LEVER);
    // On a slab, 3 blocks from the keg's centre and level with it.
    b.w.set_block(13, 63, 10, block::STONE_SLAB);
    // The keg's centre is (10.5, 63.5, 10.5), so the distance is exactly 3 along x. The expected
    // damage is (1 - 3/4) * 12 = 3.
    b.player.position = {13.5f, 63.5f, 10.5f};
    const float before = b.player.health;
    b.click(lever, {0, 1, 0}, std::nullopt);
    // Starts the count of four ticks to a block step from a known place; the tick counts below
    // depend on it.
    b.gs->sim.clock.block_step = 0;
    b.ticks(1);
    EXPECT_EQ(b.w.power_device_at(keg)->timer, power::KEG_FUSE);
    // With the priming tick this makes 319 ticks, which hold 79 whole steps of four, one short of
    // eighty. Two more ticks make 321 and pass the 320 that eighty steps take.
    b.ticks(4 * 79 + 2);
    ASSERT_EQ(b.block(keg), power::KEG);
    b.ticks(2);
    EXPECT_EQ(b.block(keg), block::AIR);
    EXPECT_NEAR(before - b.player.health, (1.0f - 3.0f / 4.0f) * 12.0f, 1e-3f);

    // A water source in the blast is no source any more.
    Workbench wet;
    const BlockPos source{12, 63, 10};
    wet.w.set_block(source.x, source.y, source.z, block::WATER);
    wet.gs->sim.water.add_source(source);
    wet.put(keg, power::KEG);
    // Sets the fuse by hand to its last step, so four ticks are enough and no lever is needed.
    wet.w.block_entity_mut<PowerDeviceData>(keg)->timer = 1;
    wet.gs->sim.clock.block_step = 0;
    wet.ticks(4);
    EXPECT_EQ(wet.block(keg), block::AIR);
    EXPECT_FALSE(wet.gs->sim.water.sources.contains(source));

    Workbench a;
    a.gs->sim.play_mode = PlayMode::Adventure;
    a.put(keg, power::KEG);
    a.w.block_entity_mut<PowerDeviceData>(keg)->timer = 1;
    // Four ticks in a row take in one block step wherever the count stands, so the fuse had its
    // chance to run out.
    a.ticks(4);
    EXPECT_EQ(a.block(keg), power::KEG) << "no blast in Adventure";
}

TEST(CircuitsInTheGame, LeverLightsLampInTheNextTickAndRemeshesIt) {
    Workbench b;
    b.put({0, 63, 0}, power::LEVER);
    for (int x = 1; x <= 3; ++x) b.put({x, 63, 0}, power::CABLE);
    b.put({4, 63, 0}, power::LAMP);
    // Lets the freshly placed line settle before the callback is set, so that the meshes recorded
    // later come from the lever.
    b.ticks(2);
    std::vector<ChunkKey> meshed;
    b.gs->streaming.on_chunk_meshed = [&](ChunkKey k) { meshed.push_back(k); };
    b.click({0, 63, 0}, {0, 1, 0}, std::nullopt);
    // Drops the lever's own change, leaving only what the tick records.
    b.gs->sim.changes.clear();
    b.ticks(1);
    EXPECT_EQ(b.block({4, 63, 0}), power::LAMP_LIT);
    // Read in the cell above the lamp, which shows that light spread outward and not merely that
    // the block id changed.
    EXPECT_GT(b.w.block_light_at(4, 64, 0), 0);
    EXPECT_FALSE(meshed.empty());
    EXPECT_NE(std::ranges::find(b.edits(), BlockChange{4, 63, 0, power::LAMP_LIT, 0}), b.edits().end());
}

}  // namespace
}  // namespace morvatel
