// The Workshop's projects as the room draws them: cube sizes and where the
// cells being edited stand.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/workshop_displays.hpp"
#include "sim/plans/workshop.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

struct Extent {
    // The limits start the wrong way round, so the first vertex sets both. With no vertices lo
    // stays above hi and a size check fails.
    std::array<float, 3> lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
};

Extent extent(const std::vector<Vertex>& vs) {
    Extent e;
    for (const Vertex& v : vs)
        for (int a = 0; a < 3; ++a) {
            e.lo[a] = std::min(e.lo[a], v.position[a]);
            e.hi[a] = std::max(e.hi[a], v.position[a]);
        }
    return e;
}

// Covers both ways a cube gets its size: inflation for a display and grow_ticks for a blow-up. An
// empty grow_ticks selects the display.
TEST(WorkshopDisplays, CubesGrowToTheirSizes) {
    const BlockRegistry blocks;
    const OverrideRegistry designs;
    struct Case {
        const char* name;
        std::uint8_t inflation;
        std::optional<std::uint32_t> grow_ticks;
        float edge;
    } cases[] = {
        {"a display at inflation 2", 2, std::nullopt, 2.0f},
        {"inflation past 6 stays at size 4", 9, std::nullopt, 4.0f},
        {"a blow-up grown 18 ticks", 0, 18, 4.0f},
    };
    for (const Case& c : cases) {
        WorkshopProjects list;
        const Cell3 origin{2, 80, 2};
        workshop::add(list, WorkshopTarget{WorkshopTarget::Block{block::STONE}}, 0, origin);
        WorkshopProject& p = list.projects[0];
        p.inflation = c.inflation;
        if (c.grow_ticks) {
            p.blow_up = BlowUp{};
            p.blow_up->anchor = origin;
            p.blow_up->grow_ticks = *c.grow_ticks;
            // No tick runs here, so the phase is set by hand to fit the ticks, as a blow-up that
            // has reached GROW_TICKS is Locked.
            p.blow_up->phase = *c.grow_ticks >= workshop::GROW_TICKS ? BlowUpPhase::Locked : BlowUpPhase::Growing;
        }
        const auto vs = entity_model::build_workshop_inworld_vertices(list, designs, blocks, false, 0);
        // One cube: 6 faces of 2 triangles make 36 vertices.
        ASSERT_EQ(vs.size(), 36u) << c.name;
        const Extent e = extent(vs);
        EXPECT_NEAR(e.hi[0] - e.lo[0], c.edge, 1e-4f) << c.name;
        // Displays stand on their block; a blow-up grows from its block's corner.
        EXPECT_NEAR(e.lo[1], c.grow_ticks ? 80.0f : 81.0f, 1e-4f) << c.name;
    }
}

TEST(WorkshopDisplays, EditedCellsStandInTheCage) {
    const BlockRegistry blocks;
    const OverrideRegistry designs;
    WorkshopProjects list;
    // The block is at z 2 but the second position is at z -1, and the low z checked below shows
    // that the cells start from the second.
    workshop::note_blow_up_aim(list, {2, 80, 2}, {2, 80, -1}, block::STONE);
    // Gives the whole growing time in one call, so the blow-up is full size when the edit comes.
    workshop::tick_blow_ups(list, workshop::GROW_TICKS);
    // Takes one cell out of the top layer; the rest of that layer still reaches y 84, which is 80
    // plus the full edge of 4.
    ASSERT_TRUE(workshop::apply_edit(list, list.projects[0].id, {0, 15, 0}, EditOp::Remove, 0));
    const Extent e = extent(entity_model::build_workshop_inworld_vertices(list, designs, blocks, false, 0));
    EXPECT_NEAR(e.lo[0], 2.0f, 1e-4f);
    EXPECT_NEAR(e.lo[2], -1.0f, 1e-4f);
    EXPECT_NEAR(e.hi[1], 84.0f, 1e-4f);
}

}  // namespace
}  // namespace morvatel
