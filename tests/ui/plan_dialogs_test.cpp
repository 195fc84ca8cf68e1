#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/plan_dialogs.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

TEST(CaptureDialog, NameStopsAtSixtyFourCharactersCountingWholeLetters) {
    const std::string long_ascii(70, 'a');
    EXPECT_EQ(plan_ui::clamp_plan_name(long_ascii), std::string(64, 'a'));
    // Two-byte letters: the cut never splits one.
    std::string accents;
    for (int i = 0; i < 65; ++i) accents += "é";
    EXPECT_EQ(plan_ui::clamp_plan_name(accents).size(), 128u);
    EXPECT_EQ(plan_ui::clamp_plan_name("Hut"), "Hut");
}

TEST(CaptureDialog, MaterialLineListsTheFourMostUsedAndCountsTheRest) {
    BlockRegistry names;
    std::vector<CapturedCell> cells;
    auto add = [&](std::uint16_t id, int n) {
        for (int i = 0; i < n; ++i) cells.push_back({0, 0, 0, id});
    };
    add(block::STONE, 2);
    add(block::OAK_PLANKS, 5);
    add(block::DIRT, 2);
    add(block::GLASS, 1);
    add(block::COBBLESTONE, 1);
    add(block::SAND, 3);
    const auto summary = plan_ui::material_summary(cells);
    ASSERT_EQ(summary.size(), 6u);
    EXPECT_EQ(summary[0], (std::pair<std::uint16_t, std::uint32_t>{block::OAK_PLANKS, 5}));
    // Equal counts: the smaller id first.
    EXPECT_LT(summary[2].first, summary[3].first);
    const std::string line = plan_ui::material_line(cells, names);
    EXPECT_TRUE(line.starts_with("5× ")) << line;
    EXPECT_TRUE(line.ends_with(" + 2 more")) << line;
    EXPECT_EQ(plan_ui::material_line({}, names), "");
}

}  // namespace
}  // namespace morvatel
