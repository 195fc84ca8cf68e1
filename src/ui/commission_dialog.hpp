// The dialog where a player hires a Builder: pick a held plan, see its blocks
// and the fee, pick a site, confirm.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/geom.hpp"
#include "ui/hud_ui.hpp"
#include "world/item.hpp"

namespace morvatel {
class GuiIntegration;
class BlockRegistry;
}  // namespace morvatel

namespace morvatel::commission_ui {

struct CommissionForm {
    std::optional<std::size_t> plan_slot;
    std::optional<BlockPos> site;
    BlockPos table;
    std::uint8_t rotation = 0;
};

struct MaterialRow {
    std::uint32_t need = 0;
    std::uint32_t have = 0;
    std::uint16_t block = 0;
    bool operator==(const MaterialRow&) const = default;
};

std::vector<std::size_t> held_plan_slots(std::span<const Slot> inventory);
std::vector<MaterialRow> build_material_rows(std::span<const std::pair<std::uint16_t, std::uint32_t>> counts,
                                             std::span<const Slot> inventory);

struct DialogInputs {
    std::string builder_label;
    std::optional<PlanData> plan;
    std::vector<std::size_t> plan_slots;
    std::vector<MaterialRow> rows;
    std::uint8_t tier = 2;
    std::uint32_t fee = 0;
    std::uint64_t available_sats = 0;  // the player's tally
    bool player_bitcoin = true;
    bool server_bitcoin = true;
    bool creative = false;
    bool builder_busy = false;
};

// Why Confirm is disabled (shown under it and on hover), none when it is enabled.
std::optional<std::string_view> confirm_refusal(const DialogInputs& in, const CommissionForm& form);

// The plan line, a material line and the site line as the dialog prints them.
std::string plan_line(const PlanData& plan);
std::string material_row_text(const MaterialRow& row, const BlockRegistry& names, bool creative = false);
std::string site_text(BlockPos site, std::uint8_t rotation);
// The patron's tally, under the fee.
std::string tally_line(std::uint64_t tally);

enum class Action : std::uint8_t { None, PickSite, SelectPlan, Confirm, Close };
struct Result {
    Action action = Action::None;
    std::size_t slot = 0;  // SelectPlan
};
Result show_commission_dialog(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player_slot,
                              const CommissionForm& form, const DialogInputs& in, const BlockRegistry& names);

}  // namespace morvatel::commission_ui
