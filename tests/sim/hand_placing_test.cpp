/*
 * Drives edits::place_block on a small stone floor and checks its outcome together with what it
 * leaves in the world, the inventory and the list of plots. Builder owns the world and the player
 * record, and its place method builds a new EditContext for each placement, so successive
 * placements act on the same state. One test lays sheets on block faces, the other claims a plot
 * next to the largest x coordinate.
 */
#include <gtest/gtest.h>

#include <memory>

#include "sim/edits.hpp"
#include "sim/player_record.hpp"
#include "world/block_ids.hpp"

using namespace morvatel;

namespace {

constexpr std::int32_t GY = 40;

// Stone floor with one player standing away from the cells the tests use.
struct Builder {
    std::unique_ptr<SimState> sim = std::make_unique<SimState>();
    PlayerRecord p;
    std::vector<BlockChange> changes;
    Builder() {
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) sim->world.mark_column_loaded(cx, cz);
        for (std::int32_t x = -4; x <= 4; ++x)
            for (std::int32_t z = -4; z <= 4; ++z) sim->world.set_block(x, GY, z, block::STONE);
        p.position = {8.5f, GY + 1.0f, 8.5f};
    }
    edits::PlaceOutcome place(BlockPos against, std::array<std::int32_t, 3> normal, std::uint16_t id) {
        EditContext ctx{*sim, {&p}, changes, {}};
        return edits::place_block(ctx, 0, {against, normal, id, true, {}});
    }
};

}  // namespace

TEST(Wallpaper, CoversABareFaceOfASolidBlock) {
    Builder b;
    constexpr std::uint16_t RED = 147;
    b.p.inventory.set_slot(0, ItemStack{Item::block(RED), 3});
    ASSERT_EQ(b.place({0, GY, 0}, {0, 1, 0}, RED), edits::PlaceOutcome::Attached);
    // Face 0 is the one reached with the normal {0, 1, 0}; the normal {1, 0, 0} below ends up at
    // face 4.
    const FaceAttachment* top = b.sim->world.face_attachment_at({0, GY, 0}, 0);
    ASSERT_TRUE(top);
    EXPECT_EQ(*top, FaceAttachment::overlay(RED));
    EXPECT_EQ(b.p.inventory.slots[0]->count, 2);
    EXPECT_EQ(b.sim->world.get_block(0, GY + 1, 0), 0) << "laid, not placed";

    // The covered face takes no second sheet: the roll is placed as a block.
    ASSERT_EQ(b.place({0, GY, 0}, {0, 1, 0}, RED), edits::PlaceOutcome::Placed);
    EXPECT_EQ(b.sim->world.get_block(0, GY + 1, 0), RED);
    // Its side is bare: a sheet goes on the east face.
    EXPECT_EQ(b.place({0, GY + 1, 0}, {1, 0, 0}, RED), edits::PlaceOutcome::Attached);
    EXPECT_TRUE(b.sim->world.face_attachment_at({0, GY + 1, 0}, 4));

    b.sim->play_mode = PlayMode::Adventure;
    EXPECT_EQ(b.place({1, GY, 0}, {0, 1, 0}, RED), edits::PlaceOutcome::Refused);
    EXPECT_FALSE(b.sim->world.face_attachment_at({1, GY, 0}, 0));
}

// Markers at the far edge of the coordinates: the claim square must not wrap round.
TEST(PlotMarker, ClaimsAtTheEdgeOfTheCoordinates) {
    // The claim reaches 16 cells each way, so X + 16 lies 11 past INT32_MAX and would wrap to a
    // negative number unless the sum is clamped.
    constexpr std::int32_t X = INT32_MAX - 5;
    for (bool neighbour : {true, false}) {
        Builder b;
        b.sim->world.mark_column_loaded(X >> 4, 0);
        b.sim->world.set_block(X, GY, 0, block::STONE);
        // The neighbour's plot ends at X - 10 and the new square starts at X - 16, so they share
        // seven columns of x. A wrapped upper edge would lie below both and hide the overlap.
        if (neighbour)
            b.sim->world.plots.push_back(PlotData{PlotOwner::local(1), {X - 25, GY, 0}, X - 40, X - 10, -16, 16});
        EditContext ctx{*b.sim, {&b.p}, b.changes, {}};
        const auto outcome = edits::place_block(ctx, 0, {{X, GY, 0}, {0, 1, 0}, block::PLOT_MARKER, false, {}});
        if (neighbour) {
            EXPECT_EQ(outcome, edits::PlaceOutcome::TakenBack) << "another player's plot reaches the marker";
            EXPECT_EQ(b.sim->world.plots.size(), 1u);
        } else {
            EXPECT_EQ(outcome, edits::PlaceOutcome::Placed);
            ASSERT_EQ(b.sim->world.plots.size(), 1u);
            const PlotData& plot = b.sim->world.plots[0];
            EXPECT_EQ(plot.min_x, X - 16);
            EXPECT_EQ(plot.max_x, INT32_MAX) << "the square stops at the last coordinate";
            EXPECT_EQ(plot.min_z, -16);
        }
    }
}
