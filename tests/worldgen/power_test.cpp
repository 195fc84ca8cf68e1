#include <gtest/gtest.h>

#include <algorithm>

#include "worldgen/power.hpp"

using namespace morvatel;
using namespace morvatel::power;

namespace {

constexpr std::int32_t Y = 10;

struct Circuit {
    World w;
    std::uint64_t now = 0;
    Circuit() {
        for (std::int32_t cx = -2; cx <= 2; ++cx)
            for (std::int32_t cz = -2; cz <= 2; ++cz) w.mark_column_loaded(cx, cz);
    }
    // As a placement does: block, record, queued with its neighbours.
    void put(BlockPos p, std::uint16_t id, Facing facing = Facing::North) {
        w.set_block(p.x, p.y, p.z, id);
        if (makes_device(id)) w.insert_power_device(p, PowerDeviceData{.kind = device_kind_for(id), .facing = facing});
        w.mark_dirty(p);
        w.update_scheduler.enqueue_neighbours(p);
    }
    // A device placed, with its record to set up.
    PowerDeviceData& put_device(BlockPos p, std::uint16_t id, Facing facing = Facing::North) {
        put(p, id, facing);
        PowerDeviceData* record = w.block_entity_mut<PowerDeviceData>(p);
        EXPECT_TRUE(record) << "block " << id << " keeps no device record";
        static PowerDeviceData none;
        return record ? *record : none;
    }
    void cable(BlockPos p) { put(p, CABLE); }
    std::vector<BlockChange> tick(std::vector<std::array<float, 3>> bodies = {}) {
        return power_tick(w, ++now, bodies);
    }
    void settle(int ticks = 3) {
        for (int i = 0; i < ticks; ++i) tick();
    }
    std::uint16_t at(BlockPos p) const { return w.get_block(p.x, p.y, p.z); }
    const PowerDeviceData& dev(BlockPos p) const { return *w.power_device_at(p); }
};

std::size_t count(const std::vector<BlockChange>& changes, std::uint16_t id) {
    return static_cast<std::size_t>(std::ranges::count_if(changes, [&](const BlockChange& c) { return c.new_block == id; }));
}

}  // namespace

TEST(PowerNetwork, LeverLightsLampThroughCablesInTheNextTick) {
    Circuit c;
    c.put({0, Y, 0}, LEVER);
    for (int x = 1; x <= 3; ++x) c.cable({x, Y, 0});
    c.put({4, Y, 0}, LAMP);
    c.settle();
    ASSERT_EQ(c.at({4, Y, 0}), LAMP);

    ASSERT_TRUE(use_device(c.w, {0, Y, 0}, c.now));
    EXPECT_EQ(c.w.meta_at({0, Y, 0}), 8);
    auto changes = c.tick();
    EXPECT_EQ(count(changes, CABLE_LIT), 3u);
    EXPECT_EQ(count(changes, LAMP_LIT), 1u);
    EXPECT_EQ(c.at({4, Y, 0}), LAMP_LIT);
    EXPECT_TRUE(c.dev({4, Y, 0}).active);

    // Off again: the lever's state and meta come back.
    use_device(c.w, {0, Y, 0}, c.now);
    EXPECT_EQ(c.w.meta_at({0, Y, 0}), 0);
    changes = c.tick();
    EXPECT_EQ(count(changes, CABLE), 3u);
    EXPECT_EQ(c.at({4, Y, 0}), LAMP);
    EXPECT_TRUE(c.w.powered_cables.empty());
}

TEST(PowerNetwork, NotGateAddsOneTick) {
    Circuit c;
    // lever, cable, gate (facing +x), cable, lamp
    c.put({0, Y, 0}, LEVER);
    c.cable({1, Y, 0});
    c.put_device({2, Y, 0}, LOGIC_GATE, Facing::East).gate_op = GateOp::Not;
    c.cable({3, Y, 0});
    c.put({4, Y, 0}, LAMP);
    c.settle(4);
    ASSERT_EQ(c.at({4, Y, 0}), LAMP_LIT) << "an unpowered Not gate emits";

    use_device(c.w, {0, Y, 0}, c.now);
    c.tick();
    EXPECT_EQ(c.at({1, Y, 0}), CABLE_LIT);
    EXPECT_EQ(c.at({4, Y, 0}), LAMP_LIT) << "the gate has not switched yet";
    c.tick();
    EXPECT_EQ(c.at({4, Y, 0}), LAMP);
}

TEST(PowerNetwork, GateEmitsOnlyForwardAndLeverIsNoGateInput) {
    Circuit c;
    c.put_device({0, Y, 0}, LOGIC_GATE, Facing::East).gate_op = GateOp::Not;
    c.put({0, Y, 1}, LAMP);   // beside the gate
    c.put({-1, Y, 0}, LAMP);  // behind
    c.put({1, Y, 0}, LAMP);   // in front
    c.settle(3);
    EXPECT_EQ(c.at({1, Y, 0}), LAMP_LIT);
    EXPECT_EQ(c.at({0, Y, 1}), LAMP);
    EXPECT_EQ(c.at({-1, Y, 0}), LAMP);

    // A switched-on lever in the input cell itself does not power the input.
    Circuit d;
    d.put({1, Y, 0}, LEVER);
    use_device(d.w, {1, Y, 0}, 0);
    EXPECT_TRUE(gate_output(d.w, {2, Y, 0}, Facing::East, GateOp::Not));
}

TEST(PowerNetwork, QueueIsTakenAtMost1024PerTick) {
    Circuit c;
    for (int i = 0; i < 1500; ++i) c.w.mark_dirty({i, 50, 1000});
    c.tick();
    EXPECT_EQ(c.w.update_scheduler.pending.size(), 476u);
    c.tick();
    EXPECT_TRUE(c.w.update_scheduler.pending.empty());
}

TEST(PowerDevices, ButtonReleaseAndCrankRun) {
    Circuit c;
    c.put({0, Y, 0}, BUTTON);
    c.put({1, Y, 0}, LAMP);
    c.settle();
    use_device(c.w, {0, Y, 0}, c.now);  // release due at now + 10
    std::uint64_t first = c.now;
    c.settle(4);
    use_device(c.w, {0, Y, 0}, c.now);  // a second press does not extend it
    while (c.now < first + 9) c.tick();
    EXPECT_EQ(c.at({1, Y, 0}), LAMP_LIT);
    c.tick();  // now = first + 10
    EXPECT_FALSE(c.dev({0, Y, 0}).active);
    EXPECT_EQ(c.at({1, Y, 0}), LAMP);

    Circuit k;
    k.put_device({0, Y, 0}, HAND_CRANK).timer = 12;
    use_device(k.w, {0, Y, 0}, 0);
    EXPECT_EQ(k.dev({0, Y, 0}).timer, CRANK_RUN);
}

TEST(PowerDevices, SensorsSeeBodies) {
    struct Case {
        std::array<float, 3> body;
        bool pressed;
    };
    // The plate at (0, Y, 0) is pressed from its own cell and the one above.
    for (auto [body, pressed] : {Case{{0.5f, Y + 0.0f, 0.5f}, true}, Case{{0.5f, Y + 1.2f, 0.5f}, true},
                                 Case{{0.5f, Y + 2.0f, 0.5f}, false}, Case{{1.5f, Y + 0.0f, 0.5f}, false}}) {
        Circuit c;
        c.put({0, Y, 0}, PRESSURE_PLATE);
        c.put({0, Y, 1}, LAMP);
        c.tick({body});
        EXPECT_EQ(c.dev({0, Y, 0}).active, pressed) << body[1];
        EXPECT_EQ(c.at({0, Y, 1}), pressed ? LAMP_LIT : LAMP);
    }
    for (auto [dist, seen] : {std::pair{3.0f, true}, std::pair{3.01f, false}}) {
        Circuit c;
        c.put({0, Y, 0}, MOTION_SENSOR);
        c.tick({{0.5f + dist, Y + 0.5f, 0.5f}});
        EXPECT_EQ(c.dev({0, Y, 0}).active, seen) << dist;
    }
}

TEST(PowerDevices, BatteryRunsDownWithoutItsOwnCharge) {
    Circuit c;
    c.put({0, Y, 0}, LEVER);
    c.cable({1, Y, 0});
    c.put({2, Y, 0}, BATTERY);
    use_device(c.w, {0, Y, 0}, c.now);
    for (int i = 0; i < 100; ++i) c.tick();
    EXPECT_EQ(c.dev({2, Y, 0}).timer, BATTERY_CHARGE);
    use_device(c.w, {0, Y, 0}, c.now);
    for (int i = 0; i < 59; ++i) c.tick();
    EXPECT_GT(c.dev({2, Y, 0}).timer, 0);
    EXPECT_EQ(c.at({1, Y, 0}), CABLE_LIT) << "the battery keeps its cable lit";
    c.tick();
    EXPECT_EQ(c.dev({2, Y, 0}).timer, 0);
    c.tick();
    EXPECT_EQ(c.at({1, Y, 0}), CABLE);
}

TEST(PowerNetwork, TrackAndKegAndReseed) {
    Circuit c;
    c.put({0, Y, 0}, LEVER);
    c.cable({1, Y, 0});
    c.w.set_block(2, Y, 0, TRACK);
    c.w.set_meta({2, Y, 0}, 0x10 | 2);
    c.put({1, Y, 1}, KEG);
    use_device(c.w, {0, Y, 0}, c.now);
    auto changes = c.tick();
    EXPECT_EQ(c.w.meta_at({2, Y, 0}), 8 | 2);
    EXPECT_NE(std::ranges::find(changes, BlockChange{2, Y, 0, TRACK, 8 | 2}), changes.end());
    EXPECT_EQ(c.dev({1, Y, 1}).timer, KEG_FUSE);
    EXPECT_EQ(tick_keg_fuses(c.w), std::vector<BlockPos>{});
    EXPECT_EQ(c.dev({1, Y, 1}).timer, KEG_FUSE - 1);

    // A loaded world: lit cables forgotten, every device queued again.
    c.w.powered_cables.clear();
    c.w.set_block(1, Y, 0, CABLE);
    c.w.update_scheduler.clear();
    reseed_on_load(c.w);
    c.tick();
    EXPECT_EQ(c.at({1, Y, 0}), CABLE_LIT);
}

TEST(BeamTrace, EndsOnSensorsAndBlocks) {
    Circuit c;
    c.put({0, Y, 0}, BEAM_SENSOR, Facing::East);
    c.put({6, Y, 0}, BEAM_SENSOR, Facing::Up);
    auto t = trace_beam(c.w, {0, Y, 0}, 5);
    EXPECT_EQ(t.cells.size(), 6u);
    EXPECT_TRUE(t.complete);
    EXPECT_EQ(t.cells.back(), (BlockPos{6, Y, 0}));

    c.w.set_block(6, Y, 0, MIRROR);  // no record: un-aimed, sends the beam back
    t = trace_beam(c.w, {0, Y, 0}, 5);
    EXPECT_EQ(t.cells.size(), 12u);
    EXPECT_TRUE(t.complete);
    EXPECT_EQ(t.cells.back(), (BlockPos{0, Y, 0}));

    t = trace_beam(c.w, {0, Y, 0}, 4);
    EXPECT_EQ(t.cells.size(), 64u);
    EXPECT_FALSE(t.complete);

    c.w.set_block(0, Y, -1, 1);
    t = trace_beam(c.w, {0, Y, 0}, 2);
    EXPECT_TRUE(t.cells.empty());
    EXPECT_FALSE(t.complete);
}

TEST(PowerDevices, MirrorTurnsThroughFourAims) {
    Circuit c;
    c.put({0, Y, 0}, MIRROR);
    std::vector<std::pair<bool, Facing>> seen;
    for (int i = 0; i < 5; ++i) {
        turn_mirror(c.w, {0, Y, 0});
        seen.emplace_back(c.dev({0, Y, 0}).aimed, c.dev({0, Y, 0}).facing);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<bool, Facing>>{{true, Facing::North},
                                                          {true, Facing::East},
                                                          {true, Facing::South},
                                                          {true, Facing::West},
                                                          {false, Facing::North}}));
}
