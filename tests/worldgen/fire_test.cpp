/*
 * Tests how fires start, age, spread and go out in a FireSystem working on a World. Chance is
 * drawn from a hash of cell and tick, so the cases compute the expected outcome from fire_hash or
 * search for a tick that gives it. A burning cell carries the tick of its next look, and the tests
 * step time straight to that tick.
 */
#include <gtest/gtest.h>

#include "world/block_ids.hpp"
#include "worldgen/fire.hpp"

using namespace morvatel;

namespace {

constexpr std::int32_t FY = 20;

// One loaded column, x and z from 0 to 15; fires outside it must be refused.
struct Hearth {
    World w;
    FireSystem fire;
    Hearth() { w.mark_column_loaded(0, 0); }
    void set(BlockPos p, std::uint16_t id) { w.set_block(p.x, p.y, p.z, id); }
    std::uint16_t at(BlockPos p) const { return w.get_block(p.x, p.y, p.z); }
    // Runs whole steps until the cell's next look, returning what changed then.
    std::vector<BlockPos> look_at(BlockPos p, bool rain = false, bool spread = true) {
        // Takes the due tick from the burning map; at() throws if the cell is not burning.
        std::uint64_t t = fire.burning.at(p).burn_out_tick;
        return fire.tick(w, t, rain, spread);
    }
};

}  // namespace

TEST(Fire, HashMatchesKnownValues) {
    EXPECT_EQ(fire_hash({1, 2, 3}, 100), 0x42AE5045C4A7F114ull);
    EXPECT_EQ(fire_hash({-1, 64, -1}, 4000), 0xEB0212704E40AA52ull);
    EXPECT_EQ(fire_hash({0, 0, 0}, 0), 0u);
}

TEST(Fire, LoneFireBurnsOutAtItsSecondLook) {
    Hearth h;
    BlockPos p{1, FY, 3};
    h.set({1, FY - 1, 3}, block::STONE);
    ASSERT_TRUE(h.fire.ignite(h.w, p, 100));
    // The first look comes 30 to 39 ticks after lighting, here between 130 and 139. Stone below is
    // no fuel, so that look just raises the age and the next one removes the fire.
    EXPECT_EQ(h.fire.burning.at(p).burn_out_tick, 100 + 30 + fire_hash(p, 100) % 10);
    EXPECT_TRUE(h.look_at(p).empty());
    EXPECT_EQ(h.fire.burning.at(p).age, 1);
    EXPECT_EQ(h.look_at(p), std::vector<BlockPos>{p});
    EXPECT_EQ(h.at(p), block::AIR);
    EXPECT_TRUE(h.fire.burning.empty());
}

TEST(Fire, RefusesAtTheCapAndOutsideTheWorld) {
    Hearth h;
    // Fills a sheet 16 wide and 16 high, reaching the cap of 256 fires.
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(h.fire.ignite(h.w, {i % 16, 40 + i / 16, 0}, 1));
    EXPECT_FALSE(h.fire.ignite(h.w, {0, FY, 5}, 1));
    EXPECT_EQ(h.at({0, FY, 5}), block::AIR);

    Hearth e;
    EXPECT_FALSE(e.fire.ignite(e.w, {0, 96, 0}, 1));
    // Block x = 40 belongs to column 2, and refusing it must not create a chunk there.
    EXPECT_FALSE(e.fire.ignite(e.w, {40, FY, 0}, 1)) << "a column never generated";
    EXPECT_EQ(e.w.get_chunk({2, FY >> 4, 0}), nullptr);
    e.set({0, FY, 0}, block::STONE);
    EXPECT_FALSE(e.fire.ignite(e.w, {0, FY, 0}, 1));
}

TEST(Fire, KegFuseAndSpreadAndRain) {
    Hearth h;
    BlockPos p{4, FY, 4};
    h.set({5, FY, 4}, block::BLASTING_KEG);
    h.w.insert_power_device({5, FY, 4}, PowerDeviceData{.kind = PowerDeviceKind::BlastingKeg});
    h.set({3, FY, 4}, block::OAK_PLANKS);
    ASSERT_TRUE(h.fire.ignite(h.w, p, 10));
    // Switching spread off protects the planks but still lights the keg's fuse.
    auto changed = h.look_at(p, false, false);
    EXPECT_EQ(h.w.power_device_at({5, FY, 4})->timer, 80);
    EXPECT_TRUE(changed.empty()) << "spread switched off";
    h.w.block_entity_mut<PowerDeviceData>({5, FY, 4})->timer = 7;
    changed = h.look_at(p);
    EXPECT_EQ(h.w.power_device_at({5, FY, 4})->timer, 7) << "a running fuse is left alone";
    // The burning cell is not in the list: with planks beside it, it outlives the second look that
    // ends a lone fire.
    EXPECT_EQ(changed, (std::vector<BlockPos>{BlockPos{3, FY, 4}}));
    EXPECT_EQ(h.at({3, FY, 4}), block::FIRE);

    // Rain puts a cell out exactly when the hash says so.
    Hearth r;
    ASSERT_TRUE(r.fire.ignite(r.w, p, 10));
    std::uint64_t t = r.fire.burning.at(p).burn_out_tick;
    bool out = fire_hash(p, t) % 100 < 40;
    r.fire.tick(r.w, t, true, true);
    EXPECT_EQ(r.at(p), out ? block::AIR : block::FIRE);
}

TEST(Fire, LavaLightsOnlyBesideFuelAndOnItsHash) {
    BlockPos lava{8, FY, 8};
    std::uint64_t lucky = 0, unlucky = 0;
    // Starts at tick 1 so that 0 can mean not found yet. One hash in twelve lights.
    for (std::uint64_t t = 1; !lucky || !unlucky; ++t) (fire_hash(lava, t) % 12 == 0 ? lucky : unlucky) = t;
    for (auto [tick, lit] : {std::pair{lucky, true}, std::pair{unlucky, false}}) {
        Hearth h;
        h.set(lava, block::LAVA);
        h.set({10, FY, 8}, block::OAK_PLANKS);  // beside (9, FY, 8)
        std::vector<BlockPos> cells{lava};
        auto got = h.fire.ignite_from_lava(h.w, cells, tick);
        EXPECT_EQ(got.size(), lit ? 1u : 0u);
        EXPECT_EQ(h.at({9, FY, 8}), lit ? block::FIRE : block::AIR);
    }
}

TEST(Fire, ColumnRegistrationKeepsKnownCells) {
    Hearth h;
    h.set({2, FY, 2}, block::FIRE);
    h.fire.register_column_fires(0, 0, h.w, 50);
    // Registered fires wait a flat 30 ticks, 50 + 30 = 80; registering again at 500 would give 530
    // if known cells were overwritten.
    EXPECT_EQ(h.fire.burning.at({2, FY, 2}).burn_out_tick, 80u);
    h.fire.register_column_fires(0, 0, h.w, 500);
    EXPECT_EQ(h.fire.burning.at({2, FY, 2}).burn_out_tick, 80u);
}
