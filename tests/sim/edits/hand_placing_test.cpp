/*
 * Checks what edits::place_block does with wallpaper, saplings and plot markers, comparing the
 * returned PlaceOutcome with the state the world is left in. Builder gives a fresh stone floor and
 * one player, and a test then alters the ground, the play mode or the existing plots to steer the
 * outcome. Refusals are checked for side effects too: the cell, face or plot list must be as it
 * was.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/edits/edits.hpp"
#include "sim/state/player_record.hpp"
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
        // At 8.5 the player is beyond the floor, which ends at 4, so their body cannot be in a
        // cell being filled.
        p.position = {8.5f, GY + 1.0f, 8.5f};
    }
    // The normal points out of the face that was clicked, so a block placed against {0, GY, 0}
    // with {0, 1, 0} lands at GY + 1.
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
    // Face 0 is the top and face 4, used further down, is the east side. The lookup gives null for
    // a bare face, hence the assert before reading it.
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

    // The top of the block at x = 1 is still bare and would take a sheet, so the play mode is the
    // sole reason for the refusal.
    b.sim->play_mode = PlayMode::Adventure;
    EXPECT_EQ(b.place({1, GY, 0}, {0, 1, 0}, RED), edits::PlaceOutcome::Refused);
    EXPECT_FALSE(b.sim->world.face_attachment_at({1, GY, 0}, 0));
}

TEST(Saplings, NeedOpenGrassOrDirt) {
    struct Case {
        const char* name;
        std::uint16_t ground;
        std::uint16_t in_cell;
        bool placed;
    };
    const Case cases[] = {
        {"on grass", block::GRASS, block::AIR, true},
        {"on dirt", block::DIRT, block::AIR, true},
        {"on stone", block::STONE, block::AIR, false},
        {"into water over dirt", block::DIRT, block::WATER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b;
        b.sim->world.set_block(0, GY, 0, c.ground);
        // The water case has good ground, so it fails on the cell's content alone, and the water
        // must still be there afterwards.
        b.sim->world.set_block(0, GY + 1, 0, c.in_cell);
        std::vector<std::string> notices;
        EditEvents events;
        EditContext ctx{*b.sim, {&b.p}, b.changes, &events};
        const auto got = edits::place_block(ctx, 0, {{0, GY, 0}, {0, 1, 0}, block::SAPLING_OAK, false, {}});
        for (const auto& n : b.sim->notices) notices.push_back(n.text);
        EXPECT_EQ(got == edits::PlaceOutcome::Placed, c.placed);
        EXPECT_EQ(b.sim->world.get_block(0, GY + 1, 0), c.placed ? block::SAPLING_OAK : c.in_cell);
        if (!c.placed) {
            // Comparing the whole list also proves that the refusal is announced once, not
            // repeated.
            EXPECT_EQ(notices, std::vector<std::string>{"Saplings need open grass or dirt."});
        }
    }
}

// Markers at the far edge of the coordinates: the claim square must not wrap round.
TEST(PlotMarker, ClaimsAtTheEdgeOfTheCoordinates) {
    // A claim reaches 16 blocks each way, and X + 16 would pass the largest int32 by 11.
    constexpr std::int32_t X = INT32_MAX - 5;
    for (bool neighbour : {true, false}) {
        Builder b;
        // Builder loads columns -1 to 1 only, so this far column and its one floor block are set
        // up separately.
        b.sim->world.mark_column_loaded(X >> 4, 0);
        b.sim->world.set_block(X, GY, 0, block::STONE);
        // The neighbour's plot ends at X - 10, short of the marker itself, but the new claim would
        // start at X - 16, so the two share X - 16 to X - 10. If the claim's upper edge wrapped to
        // a negative number, a range comparison could miss that overlap.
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
            // The lower edge keeps its full reach of 16 while the upper one is cut to 5, so
            // clipping one side does not shift the square.
            EXPECT_EQ(plot.min_x, X - 16);
            EXPECT_EQ(plot.max_x, INT32_MAX) << "the square stops at the last coordinate";
            EXPECT_EQ(plot.min_z, -16);
        }
    }
}
