#include "ui/workstation_panels.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "items/item_info.hpp"
#include "items/sign_edit.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::workstation_panels {

namespace {

constexpr ui::Rgb BODY{220, 220, 220};
constexpr ui::Rgb HEAD{180, 200, 230};
constexpr ui::Rgb FIRE{255, 195, 100};

void centre_next(const hud_ui::Viewport& vp) {
    const float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    ImGui::SetNextWindowPos(ImVec2((static_cast<float>(vp.x) + static_cast<float>(vp.width) / 2) / p,
                                   (static_cast<float>(vp.y) + static_cast<float>(vp.height) / 2) / p),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

constexpr ImGuiWindowFlags PANEL =
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;

bool escape() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

std::string stack_text(const Slot& s, const BlockRegistry& names) {
    return s ? fmt::format("{} x{}", item_name(s->item, names), s->count) : std::string("empty");
}

// Caps typed text at the sign's limit, counted in characters.
int limit_chars(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag != ImGuiInputTextFlags_CallbackCharFilter) return 0;
    const auto* buf = static_cast<const std::string*>(data->UserData);
    return sign_ui::char_count(*buf) >= SIGN_TEXT_MAX_CHARS ? 1 : 0;
}

}  // namespace

FurnaceClick draw_furnace(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player, const FurnaceData& f,
                          const BlockRegistry& names, BlockPos pos) {
    ui::set_gui(&gui);
    FurnaceClick out;
    const bool shift = ImGui::GetIO().KeyShift;
    centre_next(vp);
    bool open = true;
    ImGui::Begin(fmt::format("Furnace ({}, {}, {})##furnace_{}", pos.x, pos.y, pos.z, player).c_str(), &open, PANEL);
    ui::text("Furnace", 24, FIRE, true);
    if (ImGui::Button(fmt::format("Input\n{}##in", stack_text(f.input, names)).c_str(), ImVec2(150, 44)))
        out.slot = 0;
    ImGui::SameLine();
    if (ImGui::Button(fmt::format("Fuel\n{}##fuel", stack_text(f.fuel, names)).c_str(), ImVec2(150, 44)))
        out.slot = 1;
    const float frac = f.cook_time == 0 ? 0.0f : static_cast<float>(f.cook_progress) / static_cast<float>(f.cook_time);
    ImGui::ProgressBar(frac, ImVec2(304, 0), f.lit ? "smelting…" : "idle");
    ui::text(fmt::format("fuel: {} ticks", f.burn_ticks), 13, BODY);
    if (ImGui::Button(fmt::format("Output\n{}##out", stack_text(f.output, names)).c_str(), ImVec2(304, 44)))
        out.slot = 2;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 304);
    ui::text("Click Input to load ore (raw iron / copper / tin). Click Fuel to load coal / planks / logs. Click "
             "Output to take ingots. Shift-click moves a whole stack. Press E or Esc to close.",
             13, BODY);
    ImGui::PopTextWrapPos();
    out.whole = shift;
    out.close = !open || escape();
    ImGui::End();
    return out;
}

bool draw_sign(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player, SignData& sign, BlockPos pos) {
    ui::set_gui(&gui);
    centre_next(vp);
    bool open = true;
    ImGui::Begin(fmt::format("Sign ({}, {}, {})##sign_{}", pos.x, pos.y, pos.z, player).c_str(), &open, PANEL);
    ui::text("Edit sign text", 16, BODY, true);
    ui::text("Type your message. Enter for a new line.", 13, BODY);
    // Room for 120 characters of up to four bytes each.
    std::array<char, SIGN_TEXT_MAX_CHARS * 4 + 1> field{};
    std::copy_n(sign.text.data(), std::min(sign.text.size(), field.size() - 1), field.data());
    const float line = ImGui::GetTextLineHeight();
    if (ImGui::InputTextMultiline("##sign_text", field.data(), field.size(), ImVec2(220, line * 4 + 8),
                                  ImGuiInputTextFlags_CallbackCharFilter, limit_chars, &sign.text))
        (void)sign_ui::apply_edit(sign, std::string_view(field.data()));
    ui::text(fmt::format("{}/{}", sign_ui::char_count(sign.text), SIGN_TEXT_MAX_CHARS), 11, BODY);
    const bool done = ImGui::Button("Done");
    ImGui::End();
    return done || !open;
}

std::uint8_t draw_repair(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                         const repair::RepairView& v) {
    ui::set_gui(&gui);
    std::uint8_t answer = 0;
    centre_next(vp);
    ImGui::Begin(fmt::format("Repair Bench##repair_window_{}", player).c_str(), nullptr, PANEL);
    ui::text("Repair Bench", 20, HEAD, true);
    if (v.tool_name) {
        ui::text(fmt::format("{}  \u00b7  {} / {} durability", *v.tool_name, v.durability, v.max_durability), 15, HEAD);
        if (!v.material_name.empty()) ui::text(fmt::format("{}: {} available", v.material_name, v.available), 12, BODY);
        if (!v.blocked_reason) {
            ui::text(repair::restore_line(v), 13, HEAD);
            if (ImGui::Button("Repair")) answer = 2;
        } else {
            ui::text(*v.blocked_reason, 13, BODY);
        }
    } else {
        ui::text("Hold a damaged tool (iron, diamond, or zedaru) to repair it.", 13, BODY);
    }
    if (ImGui::Button("Close") || escape()) answer = 1;
    ImGui::End();
    return answer;
}

void draw_campfire_label(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                         const campfire::HoverLabel& label) {
    ui::set_gui(&gui);
    const float x = static_cast<float>(vp.x) + static_cast<float>(vp.width) * 0.5f - 150.0f;
    const float y = static_cast<float>(vp.y) + static_cast<float>(vp.height / 3);
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(300, 0), ImGuiCond_Always);
    ImGui::Begin(fmt::format("##campfire_hover_{}", player).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 280);
    ui::text(label.title, 18, FIRE, true);
    for (const std::string& l : label.lines) ui::text(l, 13, BODY);
    ImGui::PopTextWrapPos();
    ImGui::End();
}

}  // namespace morvatel::workstation_panels
