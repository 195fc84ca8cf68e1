// The HUD pieces that lead from a held plan to a building: the hint while a
// plan is held, the question of how to build it, and the build guide panel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/hud_ui.hpp"

namespace morvatel {
class BlockRegistry;
class GuiIntegration;
}  // namespace morvatel

namespace morvatel::hud_ui {

void draw_plan_hint(GuiIntegration& gui, const Viewport& vp, std::uint64_t salt, bool aims_at_wall);

enum class BuildChoice : std::uint8_t { Automatic, Guided, Cancel };
std::optional<BuildChoice> draw_build_choice(GuiIntegration& gui, const Viewport& vp, std::uint64_t salt,
                                             std::string_view plan_name);

// What the guide panel shows, counted from the world by the caller.
struct GuidePanel {
    std::string plan_name;
    std::size_t done = 0, missing = 0, wrong = 0, total = 0;
    std::size_t layer = 0, layers = 0;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> remaining;  // already sorted
};

struct GuideLine {
    enum class Look : std::uint8_t { Title, Plain, Layer, Separator, Weak, Complete };
    Look look = Look::Plain;
    std::string text;
};
std::vector<GuideLine> build_guide_panel_lines(const GuidePanel& panel, const BlockRegistry& blocks);
void draw_build_guide_panel(GuiIntegration& gui, const Viewport& vp, const GuidePanel& panel,
                            const BlockRegistry& blocks);

}  // namespace morvatel::hud_ui
