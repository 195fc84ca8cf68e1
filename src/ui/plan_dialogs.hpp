// The dialog that names and licenses a freshly stamped plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ui/hud_ui.hpp"
#include "world/item.hpp"

namespace morvatel {
class GuiIntegration;
class BlockRegistry;
}  // namespace morvatel

namespace morvatel::plan_ui {

inline constexpr std::size_t PLAN_NAME_MAX_CHARS = 64;

// Block counts of a plan, most used first, ties by the smaller id.
std::vector<std::pair<std::uint16_t, std::uint32_t>> material_summary(std::span<const CapturedCell> cells);
// "9× Oak Planks, 3× Stone + 2 more": the first four materials and how many were left out.
std::string material_line(std::span<const CapturedCell> cells, const BlockRegistry& names);
// The name as typed, cut to the longest prefix of whole characters within the limit.
std::string clamp_plan_name(std::string_view typed);

enum class CaptureDialogResult : std::uint8_t { Open, Confirm, Cancel };
// Edits the plan's name and licence and the derivative mark in place.
CaptureDialogResult show_capture_dialog(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot,
                                        PlanData& plan, bool has_parent, bool& mark_derivative,
                                        const std::optional<std::string>& parent_name, const BlockRegistry& names);

}  // namespace morvatel::plan_ui
