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
#include "world/plan_registry.hpp"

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

// The footprint seen from above: one line per x, one character per z,
// "#" where some cell stands.
std::string ascii_footprint(const PlanData& plan);

struct MaterialDeltaRow {
    std::uint16_t block_id = 0;
    std::uint32_t needed = 0;
    std::uint32_t have = 0;
    bool enough = false;
};
// Each summary row against the blocks the inventory holds.
std::vector<MaterialDeltaRow> material_delta_summary(std::span<const std::pair<std::uint16_t, std::uint32_t>> summary,
                                                     std::span<const Slot> inventory);

enum class InspectDialogResult : std::uint8_t { Open, PlaceInWorld, Close };
InspectDialogResult show_inspect_dialog(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot,
                                        const PlanData& plan, std::span<const Slot> inventory, bool creative,
                                        const BlockRegistry& names);

// Explains plan licences before the first capture; true in the frame "Got it" is clicked.
bool show_license_onboarding_modal(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot);

// The architect plaque: the plan's lineage and a tip for each signed author.
struct PlaqueDialogResult {
    enum class Kind : std::uint8_t { Open, Close, Tip } kind = Kind::Open;
    std::size_t link = 0;  // Tip: the index in the chain
};
float plaque_dialog_height(std::size_t links);
// "Built by … of … for …"; the patron cut to 12 characters.
std::string plaque_builder_line(const BuilderCredit& builder);
// The first 12 characters of a key and "…", or "(unsigned)".
std::string short_author(std::string_view npub);
// Why a link's tip button is disabled; none while it can be clicked.
std::optional<std::string_view> plaque_tip_refusal(const DerivationLink& link, bool tipping_allowed);
PlaqueDialogResult show_plaque_dialog(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot,
                                      const ArchitectPlaqueData& plaque, bool tipping_allowed, bool sampled);

enum class CaptureDialogResult : std::uint8_t { Open, Confirm, Cancel };
// Edits the plan's name and licence and the derivative mark in place.
CaptureDialogResult show_capture_dialog(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot,
                                        PlanData& plan, bool has_parent, bool& mark_derivative,
                                        const std::optional<std::string>& parent_name, const BlockRegistry& names);

}  // namespace morvatel::plan_ui
