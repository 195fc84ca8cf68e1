/*
 * Checks rail routing, slope direction and depot lookup on tiny hand-laid worlds. A test places
 * track, cable or chests in the World that a Layout owns, hands that world to a rail function and
 * compares the answer with a fixed cell or direction, where nullopt means there is no single
 * answer. The cells go in first because the functions read them from the world.
 */
#include <gtest/gtest.h>

#include "worldgen/track.hpp"

using namespace morvatel;

namespace {

constexpr std::int32_t TY = 20;

struct Layout {
    World w;
    void track(std::initializer_list<BlockPos> cells) {
        for (BlockPos p : cells) w.set_block(p.x, p.y, p.z, rail::TRACK);
    }
};

}  // namespace

TEST(Track, NextStepFollowsTheOneWayOn) {
    struct Case {
        const char* name;
        std::vector<BlockPos> cells;  // besides the cart's cell (0, TY, 0)
        std::optional<BlockPos> from;
        std::optional<BlockPos> want;
    };
    const Case cases[] = {
        {"straight line", {{-1, TY, 0}, {1, TY, 0}}, BlockPos{-1, TY, 0}, BlockPos{1, TY, 0}},
        {"rising by one", {{-1, TY, 0}, {1, TY + 1, 0}}, BlockPos{-1, TY, 0}, BlockPos{1, TY + 1, 0}},
        {"falling by one", {{0, TY, 1}, {0, TY - 1, -1}}, BlockPos{0, TY, 1}, BlockPos{0, TY - 1, -1}},
        {"T junction", {{-1, TY, 0}, {1, TY, 0}, {0, TY, 1}}, BlockPos{-1, TY, 0}, std::nullopt},
        {"end of the line", {{-1, TY, 0}}, BlockPos{-1, TY, 0}, std::nullopt},
        {"two candidates, came from neither", {{1, TY + 1, 0}, {0, TY, 1}}, std::nullopt, std::nullopt},
        {"lone neighbour, no origin", {{0, TY, -1}}, std::nullopt, BlockPos{0, TY, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world per case, since track left over from an earlier row would add neighbours
        // and could turn a straight line into a junction.
        Layout l;
        l.track({{0, TY, 0}});
        for (BlockPos p : c.cells) l.track({p});
        EXPECT_EQ(rail::next_track_step({0, TY, 0}, c.from, l.w), c.want);
    }
}

TEST(Track, AscendAndDepot) {
    Layout l;
    l.track({{0, TY, 0}, {1, TY + 1, 0}});
    EXPECT_EQ(rail::rail_ascend_dir(l.w, {0, TY, 0}, true), (std::array<std::int32_t, 2>{1, 0}));
    EXPECT_EQ(rail::rail_ascend_dir(l.w, {0, TY, 0}, false), std::nullopt) << "track does not connect cable";
    // These two cables are the raised +x and +z neighbours of (4, TY, 0), so neither direction can
    // win.
    l.w.set_block(5, TY + 1, 0, rail::CABLE);
    l.w.set_block(4, TY + 1, 1, rail::CABLE_LIT);
    EXPECT_EQ(rail::rail_ascend_dir(l.w, {4, TY, 0}, false), std::nullopt) << "cable up on two sides is flat";

    EXPECT_EQ(rail::depot_chest_for({0, TY, 0}, l.w), std::nullopt);
    l.w.insert_chest({0, TY, -1}, ChestData::for_tier(ChestTier::Basic));
    // The chest at -z went in first, yet the +x one must be the answer.
    l.w.insert_chest({1, TY, 0}, ChestData::for_tier(ChestTier::Basic));
    EXPECT_EQ(rail::depot_chest_for({0, TY, 0}, l.w), (BlockPos{1, TY, 0}));
}
