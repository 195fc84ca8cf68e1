/*
 * Powers dispensers, droppers and pistons with a lever and checks the block changes their step
 * reports. The order matters: the machine and lever are placed, the lever is used and marked
 * dirty, power ticks run, and only then does the machine step find a signal to act on. For
 * dispensers the tests also look at the slot that held the bucket and at item entities, which
 * tells pouring, refusing and throwing apart.
 */
#include <gtest/gtest.h>

#include <memory>

#include "entities/entity.hpp"
#include "sim/blocks/machines.hpp"
#include "worldgen/dispensers.hpp"
#include "worldgen/pistons.hpp"
#include "worldgen/power.hpp"

using namespace morvatel;

namespace {

constexpr std::uint16_t WATER_BLOCK = 6;

// A fresh simulation with the 3 by 3 columns around the origin marked loaded, so the machines and
// their neighbours lie in loaded columns, also at negative x.
struct Yard {
    std::unique_ptr<SimState> sim = std::make_unique<SimState>();
    // Refers into the SimState that sim owns, so it has to stay declared after sim: members are
    // initialised in declaration order.
    World& w = sim->world;
    Yard() {
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) w.mark_column_loaded(cx, cz);
    }
    // A powered dispenser or dropper holding one stack.
    DispenserData& dispenser(BlockPos p, std::uint16_t block, std::uint8_t meta, ItemStack stack) {
        w.set_block(p.x, p.y, p.z, block);
        w.set_meta(p, meta);
        DispenserData d;
        d.contents.slots[0] = stack;
        w.insert_dispenser(p, std::move(d));
        // The lever stands directly west of the machine, touching it, so no wire is needed to
        // carry the signal.
        BlockPos lever{p.x - 1, p.y, p.z};
        w.set_block(lever.x, lever.y, lever.z, power::LEVER);
        w.insert_power_device(lever, PowerDeviceData{.kind = PowerDeviceKind::Lever, .facing = Facing::North});
        power::use_device(w, lever, 0);
        // Using the lever changes its state; the dirty mark and the queued neighbours then tell
        // the power ticks below what to look at again.
        w.mark_dirty(lever);
        w.update_scheduler.enqueue_neighbours(lever);
        for (std::uint64_t t = 1; t <= 3; ++t) power::power_tick(w, t, {});
        // This is a reference to the data held by the world, not to the local d, which was moved
        // from. The caller can therefore see what run_dispensers does to the slot.
        return *w.block_entity_mut<DispenserData>(p);
    }
    std::size_t items_lying() {
        std::size_t n = 0;
        sim->entities.each<const ItemEntity>([&](Entity, const ItemEntity&) { ++n; });
        return n;
    }
};

ItemStack water_bucket() { return {Item::material(MaterialId::WaterBucket), 1}; }

}  // namespace

TEST(DispenserOrders, BucketsPourOnlyIntoAirInsideTheWorld) {
    struct Case {
        const char* name;
        BlockPos at;
        std::uint8_t meta;
        std::uint16_t block;
        bool poured;
        bool thrown;  // the bucket left as a dropped item
    };
    // Meta 1 points the machine up and meta 0 down. At y 95 the upward target is y 96, which is
    // above the world, so the bucket must stay full there.
    const Case cases[] = {
        {"into air", {0, 40, 0}, 1, dispenser::DISPENSER, true, false},
        {"at the top of the world", {0, 95, 0}, 1, dispenser::DISPENSER, false, false},
        {"into stone", {2, 40, 0}, 0, dispenser::DISPENSER, false, false},
        {"from a dropper", {0, 40, 0}, 1, dispenser::DROPPER, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Yard y;
        // For the machine that points down this block is the target itself. For the ones that
        // point up it is merely the floor and doesn't interfere.
        y.w.set_block(c.at.x, c.at.y - 1, c.at.z, 1);
        DispenserData& d = y.dispenser(c.at, c.block, c.meta, water_bucket());
        auto done = sim::run_dispensers(*y.sim);
        // The cell the machine faces: one above for meta 1, one below for the other meta used
        // here.
        const BlockPos t{c.at.x, c.at.y + (c.meta == 1 ? 1 : -1), c.at.z};
        EXPECT_EQ(y.w.get_block(t.x, t.y, t.z) == WATER_BLOCK, c.poured);
        EXPECT_EQ(done.changes.size(), c.poured ? 1u : 0u);
        EXPECT_EQ(y.items_lying(), c.thrown ? 1u : 0u);
        // A dropper throws the bucket out as an item, so the slot checks below don't apply to it.
        if (c.thrown) continue;
        ASSERT_TRUE(d.contents.slots[0]);
        // A pour leaves an empty bucket in the same slot, while a refused pour keeps the water
        // bucket, so nothing is lost.
        EXPECT_EQ(d.contents.slots[0]->item,
                  Item::material(c.poured ? MaterialId::Bucket : MaterialId::WaterBucket));
    }
}

// A piston at x 0 with meta 5 pushes towards +x. Block 9 with meta 3 moves from x 1 to x 2, and
// the piston head takes its old place at x 1.
TEST(PistonMoves, EachChangeCarriesItsMetaAndIsRelit) {
    Yard y;
    const std::int32_t Y0 = 40;
    y.w.set_block(0, Y0, 0, piston::PISTON);
    y.w.set_meta({0, Y0, 0}, 5);
    y.w.set_block(1, Y0, 0, 9);
    y.w.set_meta({1, Y0, 0}, 3);
    y.w.set_block(-1, Y0, 0, power::LEVER);
    y.w.insert_power_device({-1, Y0, 0}, PowerDeviceData{.kind = PowerDeviceKind::Lever, .facing = Facing::North});
    power::use_device(y.w, {-1, Y0, 0}, 0);
    y.w.mark_dirty({-1, Y0, 0});
    for (std::uint64_t t = 1; t <= 3; ++t) power::power_tick(y.w, t, {});
    auto done = sim::run_pistons(*y.sim);
    // Stops the test here on a wrong count, since changes[0] and back() below would be invalid on
    // an empty list.
    ASSERT_EQ(done.changes.size(), 3u);
    // The pushed block comes first and brings its own meta 3 along. The head comes last and
    // carries the piston's meta 5, so its facing isn't lost.
    EXPECT_EQ(done.changes[0], (BlockChange{2, Y0, 0, 9, 3}));
    EXPECT_EQ(done.changes.back(), (BlockChange{1, Y0, 0, piston::PISTON_HEAD, 5}));
    EXPECT_EQ(done.relit.size(), 3u);
}
