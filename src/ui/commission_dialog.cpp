/*
 * Draws one frame of the dialog for hiring a Builder and reports what the player chose as a
 * Result. The form and the inputs are read and never changed here, so a new plan slot or site
 * shows up once the caller passes it back in. held_plan_slots and build_material_rows work out the
 * slot list and material rows from an inventory in the shape DialogInputs carries. confirm_refusal
 * is the single gate for Confirm, and its text doubles as the explanation on screen.
 */
#include "ui/commission_dialog.hpp"

#include "ui/dialog_frame.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "items/item_info.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"
#include "world/block.hpp"

namespace morvatel::commission_ui {

namespace {

// Creative builds take no blocks, so nothing is short there.
bool row_short(const MaterialRow& row, bool creative) { return !creative && row.have < row.need; }

constexpr ui::Rgb TITLE{230, 200, 120};
constexpr ui::Rgb SUB{170, 170, 200};
constexpr ui::Rgb LABEL{200, 200, 220};
constexpr ui::Rgb QUIET{170, 170, 180};
constexpr ui::Rgb GOOD{120, 200, 120};
constexpr ui::Rgb SHORT{220, 110, 110};
constexpr float WIDTH = 540, HEIGHT = 420;

// Sets an absolute x within the window and does not add to the current one. ImGui returns to the
// left edge after each item, so it is called again for each line.
void indent(float points) { ImGui::SetCursorPosX(points); }

}  // namespace

std::vector<std::size_t> held_plan_slots(std::span<const Slot> inventory) {
    std::vector<std::size_t> out;
    // Looks at no more than the first 36 slots and returns zero-based indices in ascending order.
    for (std::size_t i = 0; i < inventory.size() && i < 36; ++i)
        if (inventory[i] && inventory[i]->item.is_plan()) out.push_back(i);
    return out;
}

// Gives one row per entry of `counts`, in the same order, adding up all matching stacks in the
// first 36 slots. Stacks of 64 and 20 against a need of 100 make need 100, have 84.
std::vector<MaterialRow> build_material_rows(std::span<const std::pair<std::uint16_t, std::uint32_t>> counts,
                                             std::span<const Slot> inventory) {
    std::vector<MaterialRow> rows;
    for (auto [id, need] : counts) {
        // Summed in 64 bits and capped when the row is built, so a huge total cannot wrap round to
        // a small one.
        std::uint64_t have = 0;
        for (std::size_t i = 0; i < inventory.size() && i < 36; ++i)
            if (inventory[i] && inventory[i]->item.is_block() && inventory[i]->item.block_id() == id)
                have += inventory[i]->count;
        rows.push_back({need, static_cast<std::uint32_t>(std::min<std::uint64_t>(have, UINT32_MAX)), id});
    }
    return rows;
}

// The first failing check wins, so the order decides which reason the player reads. The views
// point at string literals and stay valid after the call.
std::optional<std::string_view> confirm_refusal(const DialogInputs& in, const CommissionForm& form) {
    if (!in.player_bitcoin) return "Bitcoin disabled by your Charter.";
    if (!in.server_bitcoin) return "Bitcoin disabled on this server.";
    if (!in.plan) return "Slot a Plan to commission.";
    if (!form.site) return "Pick a build site first.";
    // Creative skips this check alone; the fee, the site and the busy Builder still count. A plan
    // without material rows passes.
    if (std::ranges::any_of(in.rows, [&](const MaterialRow& r) { return row_short(r, in.creative); }))
        return "You don't have enough materials.";
    // An exact match is enough: a fee of 500 passes with 500 sats and is refused with 499.
    if (in.fee > in.available_sats) return "You don't have enough sats for the fee.";
    // One job at a time: a second would leave the first one's blocks and fee nowhere.
    if (in.builder_busy) return "This Builder is busy with another commission.";
    return std::nullopt;
}

std::string plan_line(const PlanData& plan) {
    // The height comes last, after width and depth.
    return fmt::format("“{}” • {}x{}x{} • {} cells", plan.name, plan.width, plan.depth, plan.height, plan.cells.size());
}

std::string material_row_text(const MaterialRow& row, const BlockRegistry& names, bool creative) {
    if (creative) return fmt::format("✓  {} × {} (Creative: none taken)", item_name(Item::block(row.block), names), row.need);
    return fmt::format("{}  {} × {} (have {})", row.have < row.need ? "✗" : "✓", item_name(Item::block(row.block), names),
                       row.need, row.have);
}

std::string tally_line(std::uint64_t tally) { return fmt::format("Your sats (in-game tally): {}", tally); }

std::string site_text(BlockPos site, std::uint8_t rotation) {
    static constexpr const char* FACING[] = {"North", "East", "South", "West"};
    // The modulo keeps the index inside the table: rotation 5 reads as 1, East.
    return fmt::format("({}, {}, {}) facing {}", site.x, site.y, site.z, FACING[rotation % 4]);
}

// Carries a single action per frame: each later assignment replaces an earlier one. `slot` has
// meaning for SelectPlan alone.
Result show_commission_dialog(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player_slot,
                              const CommissionForm& form, const DialogInputs& in, const BlockRegistry& names) {
    ui::set_gui(&gui);
    ui::begin_viewport_dialog(vp, player_slot, "commission_dialog", WIDTH, HEIGHT);
    Result result;

    ImGui::Dummy(ImVec2(0, 12));
    indent(20);
    ui::text("🏗 Commission a build", 20, TITLE, true);
    indent(20);
    ui::text(in.builder_label, 13, SUB);
    ImGui::Dummy(ImVec2(0, 10));

    indent(20);
    ui::text("Plan:", 13, LABEL);
    if (in.plan_slots.empty()) {
        ImGui::SameLine();
        ui::text("(no Plans in your inventory)", 12, SHORT);
    }
    for (std::size_t s : in.plan_slots) {
        ImGui::SameLine();
        ui::ButtonLook look{.text_size = 12};
        // An empty plan_slot equals no index, so nothing is highlighted until a slot is chosen.
        if (form.plan_slot == s) look.fill = {80, 100, 160}, look.text = {240, 240, 250};
        // The label counts from one, while the hidden ID after ## and the result use the
        // zero-based index: slot 0 reads "Slot 1".
        if (ui::button(fmt::format("Slot {}##plan{}", s + 1, s), look)) result = {Action::SelectPlan, s};
    }
    if (in.plan) {
        indent(36);
        ui::text(plan_line(*in.plan), 12, LABEL);
    }

    ImGui::Dummy(ImVec2(0, 10));
    indent(20);
    ui::text("Materials required:", 13, LABEL);
    if (in.plan) {
        if (in.rows.empty()) {
            indent(36);
            ui::text("(none)", 12, QUIET);
        }
        for (const MaterialRow& row : in.rows) {
            indent(36);
            ui::text(material_row_text(row, names, in.creative), 12, row_short(row, in.creative) ? SHORT : GOOD);
        }
    }

    ImGui::Dummy(ImVec2(0, 10));
    indent(20);
    ui::text("Build site:", 13, LABEL);
    indent(36);
    if (form.site)
        ui::text(site_text(*form.site, form.rotation), 12, LABEL);
    else
        ui::text("(not picked)", 12, QUIET);
    indent(36);
    // Enabled by a slotted plan alone; a short material row or fee does not block picking a site.
    if (ui::button("Pick build site", ui::ButtonLook{.text_size = 12, .text = {230, 230, 240}, .fill = {80, 100, 160}},
                   in.plan.has_value()))
        result = {Action::PickSite, 0};

    ImGui::Dummy(ImVec2(0, 12));
    indent(20);
    ui::text("Fee:", 13, LABEL);
    ImGui::SameLine();
    if (in.plan) {
        ui::text(fmt::format("{} sats", in.fee), 14, TITLE);
        // This only labels the discount. The fee is printed as handed in, so it must already
        // include the reduction.
        if (in.tier == 3 || in.tier == 4) {
            ImGui::SameLine();
            ui::text(in.tier == 3 ? "Friendly: 10% off" : "Beloved: 25% off", 11, GOOD);
        }
    } else {
        ui::text("(slot a Plan)", 12, QUIET);
    }
    indent(20);
    ui::text(tally_line(in.available_sats), 12, in.plan && in.fee > in.available_sats ? SHORT : QUIET);

    ImGui::Dummy(ImVec2(0, 12));
    const float avail = ImGui::GetContentRegionAvail().x;
    // Centres the two buttons: 120 + 12 + 120 = 252. With 500 available the shift is 248 / 2 =
    // 124; a narrower window gives 0. The result is rounded to 1/32, and a change to the button
    // widths or gap must be carried into the 252.
    indent(ImGui::GetCursorPosX() + std::round(std::max(avail - 252.0f, 0.0f) / 2.0f * 32.0f) / 32.0f);
    const auto refusal = confirm_refusal(in, form);
    if (ui::button("Confirm", ui::ButtonLook{.text_size = 14, .text = {240, 240, 240}, .fill = {70, 150, 90},
                                             .min_w = 120, .min_h = 34},
                   !refusal))
        result = {Action::Confirm, 0};
    // Refers to the last item, so it has to follow Confirm directly. A disabled item reports no
    // hover without the flag.
    if (refusal && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::hover_text(*refusal);
    ImGui::SameLine(0, 12);
    if (ui::button("Close", ui::ButtonLook{.text_size = 14, .text = {240, 240, 240}, .fill = {80, 80, 100},
                                           .min_w = 120, .min_h = 34}))
        result = {Action::Close, 0};
    if (ImGui::IsKeyPressed(ImGuiKey_Escape)) result = {Action::Close, 0};
    // Why Confirm is off, where the player looks for it: not only on hover.
    if (refusal) {
        ImGui::Dummy(ImVec2(0, 4));
        ui::text_centred(*refusal, 12, SHORT);
    }

    // Closes what begin_viewport_dialog opened; an early return above would leave the pair
    // unbalanced.
    ui::end_viewport_dialog();
    return result;
}

}  // namespace morvatel::commission_ui
