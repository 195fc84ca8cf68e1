/*
 * Checks the campfire's hover text and the smoke column above it. The smoke checks share one World
 * and run in sequence, so each place or clear call depends on the cells the earlier ones changed.
 */
#include <gtest/gtest.h>

#include "items/campfire.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace campfire_cases {

TEST(CampfireLabel, SecondsCountFourTicksPerStep) {
    BlockRegistry names;
    CampfireData c;
    // 600 ticks read as 120 s, so the label divides by 5.
    c.fuel_ticks = 600;
    auto lit = campfire::hover_label(c, true, names);
    EXPECT_EQ(lit.title, "Campfire — Lit");
    EXPECT_EQ(lit.lines[0], "Fuel: 120 s left");
    EXPECT_EQ(lit.lines.back(), "Right-click raw meat to cook");
    c.fuel_ticks = 0;
    c.ember_ticks = 600;
    EXPECT_EQ(campfire::hover_label(c, false, names).lines[0], "Still warm for 120 s");
    const std::pair<std::uint32_t, std::string> radii[] = {{100, "Heat: radius 2 blocks"}, {5000, "Heat: radius 6 blocks"}};
    for (const auto& [fuel, line] : radii) {
        c.fuel_ticks = fuel;
        EXPECT_EQ(campfire::hover_label(c, true, names).lines[1], line);
    }
}

TEST(CampfireSmoke, PillarStopsUnderTheFirstSolidCell) {
    World w;
    w.mark_column_loaded(0, 0);
    w.set_block(0, 10, 0, block::CAMPFIRE);
    w.set_block(0, 15, 0, block::STONE);
    // Smoke fills y 11 to 14, the four cells between the fire and the stone at 15.
    EXPECT_EQ(campfire::place_smoke_pillar(w, 0, 10, 0).size(), 4u);
    w.set_block(0, 15, 0, block::AIR);
    EXPECT_EQ(campfire::place_smoke_pillar(w, 0, 10, 0).size(), 0u);  // the first cell is smoke, not air
    EXPECT_EQ(campfire::clear_smoke_pillar(w, 0, 10, 0).size(), 4u);
    // With the stone gone and the old smoke cleared, the pillar stops at six cells.
    EXPECT_EQ(campfire::place_smoke_pillar(w, 0, 10, 0).size(), 6u);
}

}  // namespace campfire_cases
}  // namespace morvatel
