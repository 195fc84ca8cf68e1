/*
 * Draws the furnace, sign and repair dialogs and the campfire label anew each frame from state the
 * caller passes in. The furnace and repair windows return the player's choice and leave the game
 * data alone, whereas the sign dialog edits its SignData directly. Both of those windows dim the
 * player's view first and then place themselves within it; the campfire label takes no input at
 * all. The player index is part of each window's name, so several players can have the same kind
 * of window open at once.
 */
#include "ui/workstation_panels.hpp"

#include <SDL_scancode.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "items/item_info.hpp"
#include "items/sign_edit.hpp"
#include "ui/economy_panels.hpp"
#include "ui/gui_integration.hpp"
#include "ui/item_slot.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::workstation_panels {

namespace {

constexpr ui::Rgb BODY{220, 220, 220};
constexpr ui::Rgb HEAD{180, 200, 230};
constexpr ui::Rgb FIRE{255, 195, 100};

// Divides the viewport by the framebuffer scale to get ImGui points: a 1920-wide viewport at x 0
// and scale 2 has its centre at 480. The floor of 1 also prevents division by a zero scale. Call
// it right before Begin, since the position applies to the next window opened.
void centre_next(const hud_ui::Viewport& vp) {
    const float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    ImGui::SetNextWindowPos(ImVec2((static_cast<float>(vp.x) + static_cast<float>(vp.width) / 2) / p,
                                   (static_cast<float>(vp.y) + static_cast<float>(vp.height) / 2) / p),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

constexpr ImGuiWindowFlags PANEL =
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;

// With repeat off, a held key answers once, on the frame it goes down. GetKeyIndex looks up the
// backend's index for Escape, while draw_furnace passes an SDL scancode directly for E, so that
// test relies on the backend indexing keys by scancode.
bool escape() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

constexpr ImGuiWindowFlags SHELL = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove;

using Area = hud_ui::ViewArea;

Area area_of(const hud_ui::Viewport& vp) { return hud_ui::view_area(vp); }

void dim(const Area& a, const std::string& layer) { hud_ui::dim_view(a, layer); }

// A furnace slot: the slot's words on a 110 by 56 button, the item's picture beside it.
bool slot_button(const GuiIntegration& gui, std::string_view id, const std::string& text, const Slot& slot,
                 const BlockRegistry& names) {
    // ImGui hides what follows ## but still counts it in the widget's identity, so slots with
    // equal words would stay apart.
    const bool clicked = ImGui::Button(fmt::format("{}##{}", text, id).c_str(), ImVec2(110, 56));
    // IsItemHovered speaks of the last item submitted, so it is read once here and again after the
    // picture's Dummy. The tooltip thus covers both areas, but a click counts on the button alone.
    bool hovered = ImGui::IsItemHovered();
    ImGui::SameLine(0, 4);
    const ImVec2 lo = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(44, 56));
    hovered = hovered || ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // A 44-point square centred in the 56-point row, which leaves 6 points above and below.
    const ImVec2 plo(lo.x, lo.y + 6), phi(lo.x + 44, lo.y + 50);
    dl->AddRectFilled(plo, phi, IM_COL32(24, 24, 32, 255), 3);
    dl->AddRect(plo, phi, IM_COL32(58, 58, 74, 255), 3, 0, 1);
    if (slot) {
        item_slot::paint_icon(dl, ImVec2(plo.x + 4, plo.y + 4), ImVec2(phi.x - 4, phi.y - 4), *slot, names, &gui);
        item_slot::paint_wear(dl, plo, phi, slot->item);
        // The name goes through "%s" so that a percent sign in it is not taken as a format.
        if (hovered) ImGui::SetTooltip("%s", item_slot::hover_name(*slot, names).c_str());
    }
    return clicked;
}

// The four places on a fire, each with the food's picture (cooked once done)
// and a bar that fills while it cooks.
void cook_places(const GuiIntegration& gui, const CampfireData& fire, const BlockRegistry& names) {
    constexpr float SIDE = 44, GAP = 8, BAR = 4;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < fire.slots.size(); ++i) {
        if (i > 0) ImGui::SameLine(0, GAP);
        const ImVec2 lo = ImGui::GetCursorScreenPos();
        // Reserves the picture, a 2-point gap and the 4-point bar, 50 in height, because draw list
        // shapes take up no layout space themselves.
        ImGui::Dummy(ImVec2(SIDE, SIDE + BAR + 2));
        const ImVec2 hi(lo.x + SIDE, lo.y + SIDE);
        dl->AddRectFilled(lo, hi, IM_COL32(24, 24, 32, 255), 3);
        dl->AddRect(lo, hi, IM_COL32(58, 58, 74, 255), 3, 0, 1);
        const CookSlot& place = fire.slots[i];
        const auto shown = campfire::yield_of(place);
        // A place that yields nothing keeps its empty frame, so the row holds its shape and the
        // other places do not shift.
        if (!shown) continue;
        item_slot::paint_icon(dl, ImVec2(lo.x + 4, lo.y + 4), ImVec2(hi.x - 4, hi.y - 4),
                              ItemStack{Item::material(*shown), 1}, names, &gui);
        // Capped at 1 so the bar cannot run past the frame. A quarter of COOK_STEPS fills 11 of
        // the 44 points in orange; a full bar turns green.
        const float done = std::min(1.0f, static_cast<float>(place.progress) / static_cast<float>(campfire::COOK_STEPS));
        const ImVec2 bar_lo(lo.x, hi.y + 2), bar_hi(hi.x, hi.y + 2 + BAR);
        dl->AddRectFilled(bar_lo, bar_hi, IM_COL32(40, 40, 40, 255));
        dl->AddRectFilled(bar_lo, ImVec2(lo.x + SIDE * done, bar_hi.y),
                          done >= 1.0f ? IM_COL32(100, 220, 100, 255) : IM_COL32(255, 160, 60, 255));
    }
}

// Caps typed text at the sign's limit, counted in characters.
int limit_chars(ImGuiInputTextCallbackData* data) {
    // Returning 1 from a character filter makes ImGui discard that character, and 0 lets it
    // through.
    if (data->EventFlag != ImGuiInputTextFlags_CallbackCharFilter) return 0;
    // The count is taken from the sign's stored text, not the field being typed in; draw_sign
    // updates that text after the field returns.
    const auto* buf = static_cast<const std::string*>(data->UserData);
    return sign_ui::char_count(*buf) >= SIGN_TEXT_MAX_CHARS ? 1 : 0;
}

}  // namespace

std::string furnace_slot_text(std::string_view label, const Slot& slot, const BlockRegistry& names) {
    if (!slot) return fmt::format("{}\nempty", label);
    std::string name;
    const Item& item = slot->item;
    // The kinds are tried in turn and whatever matches none of them is called armour, so a new
    // kind of item needs its own branch before the last one.
    if (auto id = item.block_id()) name = std::string(names.get(*id).name);
    else if (auto m = item.material_id()) name = std::string(material_name(*m));
    else if (item.as_tool()) name = "tool";
    else if (item.is_plan()) name = "plan";
    else name = "armour";
    // A count of 1 is left out: five of an item under "Input" read "Input", then the name and ×5
    // on the second line.
    return slot->count > 1 ? fmt::format("{}\n{} ×{}", label, name, slot->count) : fmt::format("{}\n{}", label, name);
}

FurnaceClick draw_furnace(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player, const FurnaceData& f,
                          const BlockRegistry& names, BlockPos pos) {
    ui::set_gui(&gui);
    FurnaceClick out;
    const bool shift = ImGui::GetIO().KeyShift;
    const Area area = area_of(vp);
    dim(area, fmt::format("furnace_overlay{}", player));
    // 180 is half the content width set below, which puts the panel in the middle of the view;
    // change the two together.
    ImGui::SetNextWindowPos(ImVec2(area.x + area.w / 2 - 180, area.y + 80), ImGuiCond_Always);
    ImGui::SetNextWindowContentSize(ImVec2(360, 0));
    // The block position is in the title and so in the window's identity, which makes ImGui treat
    // another furnace as another window.
    ImGui::Begin(fmt::format("Furnace ({}, {}, {})##furnace_panel{}", pos.x, pos.y, pos.z, player).c_str(), nullptr,
                 SHELL);
    ui::text("Furnace", 24, FIRE, true);
    ui::text(f.lit ? "Smelting" : "Idle", 14, BODY);
    ui::text(fmt::format("Fuel left: {} ticks", f.burn_ticks), 13, BODY);
    if (slot_button(gui, "in", furnace_slot_text("Input", f.input, names), f.input, names)) out.slot = 0;
    ImGui::SameLine(0, 8);
    if (slot_button(gui, "fuel", furnace_slot_text("Fuel", f.fuel, names), f.fuel, names)) out.slot = 1;
    // A cook time of 0 shows an empty bar instead of dividing by zero; 50 of 200 gives 0.25.
    const float frac = f.cook_time == 0 ? 0.0f : static_cast<float>(f.cook_progress) / static_cast<float>(f.cook_time);
    ImGui::ProgressBar(frac, ImVec2(228, 0), f.lit ? "smelting…" : "idle");
    if (slot_button(gui, "out", furnace_slot_text("Output", f.output, names), f.output, names)) out.slot = 2;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
    ui::text("Click Input to load ore (raw iron / copper / tin). Click Fuel to load coal / planks / logs. Click "
             "Output to take ingots. Shift-click moves a whole stack. Press E or Esc to close.",
             13, BODY);
    ImGui::PopTextWrapPos();
    // Set from Shift on each frame, click or not, so it means something to the caller just when
    // slot holds a value.
    out.whole = shift;
    // The help line promises E as well as Escape; a close replaces the frame's click.
    out.close = escape() || ImGui::IsKeyPressed(SDL_SCANCODE_E, false);
    if (out.close) out.slot.reset();
    ImGui::End();
    return out;
}

// Text is stored as it is typed, so Done and the window's close button both merely end the dialog
// and neither reverts it.
bool draw_sign(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player, SignData& sign, BlockPos pos) {
    ui::set_gui(&gui);
    centre_next(vp);
    bool open = true;
    ImGui::Begin(fmt::format("Sign ({}, {}, {})##sign_{}", pos.x, pos.y, pos.z, player).c_str(), &open, PANEL);
    ui::text("Edit sign text", 16, BODY, true);
    ui::text("Type your message. Enter for a new line.", 13, BODY);
    // Room for 120 characters of up to four bytes each.
    std::array<char, SIGN_TEXT_MAX_CHARS * 4 + 1> field{};
    // The field is zero-filled and the copy stops one byte short of its size, so the text stays
    // terminated whatever its length.
    std::copy_n(sign.text.data(), std::min(sign.text.size(), field.size() - 1), field.data());
    const float line = ImGui::GetTextLineHeight();
    // The callback receives the stored text as its user data. The field returns true when its
    // contents changed, and that is when the edit is applied.
    if (ImGui::InputTextMultiline("##sign_text", field.data(), field.size(), ImVec2(220, line * 4 + 8),
                                  ImGuiInputTextFlags_CallbackCharFilter, limit_chars, &sign.text))
        (void)sign_ui::apply_edit(sign, std::string_view(field.data()));
    // Counted after the edit, so the number is already right for this frame.
    ui::text(fmt::format("{}/{}", sign_ui::char_count(sign.text), SIGN_TEXT_MAX_CHARS), 11, BODY);
    const bool done = ImGui::Button("Done");
    ImGui::End();
    return done || !open;
}

std::uint8_t draw_repair(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                         const repair::RepairView& v, const Slot& held, const BlockRegistry& names) {
    ui::set_gui(&gui);
    std::uint8_t answer = 0;
    const Area area = area_of(vp);
    dim(area, fmt::format("repair_overlay{}", player));
    ImGui::SetNextWindowPos(ImVec2(area.x + area.w / 2 - 200, area.y + area.h / 3), ImGuiCond_Always);
    ImGui::SetNextWindowContentSize(ImVec2(400, 0));
    ImGui::Begin(fmt::format("Repair Bench##repair_window_{}", player).c_str(), nullptr, SHELL);
    ui::text("Repair Bench", 20, HEAD, true);
    // The group opens when there is both a tool name and a held item, and EndGroup below relies on
    // the same two conditions. Change one and the other must follow, or the group is left
    // unbalanced.
    if (v.tool_name && held) {
        (void)item_slot::draw(fmt::format("repair_held{}", player), held, names, &gui, 48);
        ImGui::SameLine(0, 8);
        ImGui::BeginGroup();
    }
    if (v.tool_name) {
        ui::text(fmt::format("{}  \u00b7  {} / {} durability", *v.tool_name, v.durability, v.max_durability), 15, HEAD);
        if (!v.material_name.empty()) ui::text(fmt::format("{}: {} available", v.material_name, v.available), 12, BODY);
        // The Repair button exists just when nothing blocks the repair, so an answer of 2 cannot
        // come from a blocked view.
        if (!v.blocked_reason) {
            ui::text(repair::restore_line(v), 13, HEAD);
            if (ImGui::Button("Repair")) answer = 2;
        } else {
            ui::text(*v.blocked_reason, 13, BODY);
        }
        if (held) ImGui::EndGroup();
    } else {
        ui::text("Hold a damaged tool (iron, diamond, or zedaru) to repair it.", 13, BODY);
    }
    // Comes after Repair and overwrites its answer, so Escape pressed in the same frame closes
    // without repairing.
    if (ImGui::Button("Close") || escape()) answer = 1;
    if (v.charged) {
        economy_panels::draw_tally_line(v.tally);
        economy_panels::draw_in_game_line();
    }
    ImGui::End();
    return answer;
}

void draw_campfire_label(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                         const campfire::HoverLabel& label, const CampfireData& fire, const BlockRegistry& names) {
    ui::set_gui(&gui);
    const float x = static_cast<float>(vp.x) + static_cast<float>(vp.width) * 0.5f - 150.0f;
    const float y = static_cast<float>(vp.y) + static_cast<float>(vp.height / 3);
    // The 150 taken off x is half the window's fixed width of 300. The zero height lets ImGui fit
    // the window to its lines.
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(300, 0), ImGuiCond_Always);
    ImGui::Begin(fmt::format("##campfire_hover_{}", player).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 280);
    ui::text(label.title, 18, FIRE, true);
    ui::space(4);
    for (const std::string& l : label.lines) ui::text(l, 13, BODY);
    ImGui::PopTextWrapPos();
    ui::space(4);
    cook_places(gui, fire, names);
    ImGui::End();
}

}  // namespace morvatel::workstation_panels
