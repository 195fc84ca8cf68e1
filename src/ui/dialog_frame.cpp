/*
 * Frames a dialog with two ImGui windows: one that only dims the viewport, and a fixed panel
 * centred over it. begin_viewport_dialog returns with the panel open and its styles pushed, so the
 * caller adds its widgets next and then calls end_viewport_dialog.
 */
#include "ui/dialog_frame.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

namespace morvatel::ui {

void begin_viewport_dialog(const hud_ui::Viewport& vp, std::size_t slot, std::string_view id, float width,
                           float height, float dim_alpha) {
    // The viewport comes in framebuffer pixels and ImGui lays out in logical units; the floor of 1
    // avoids dividing by zero.
    const float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    const float x = static_cast<float>(vp.x) / p, y = static_cast<float>(vp.y) / p;
    const float w = static_cast<float>(vp.width) / p, h = static_cast<float>(vp.height) / p;
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
    // dim_alpha runs from 0 to 255, so the default 180 gives about 0.71.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, dim_alpha / 255.0f));
    // Taking no input and never coming to the front keeps this layer from swallowing clicks or
    // covering the panel.
    ImGui::Begin(fmt::format("##{}_overlay{}", id, slot).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::End();
    ImGui::PopStyleColor();

    ImGui::SetNextWindowPos(ImVec2(x + w / 2 - width / 2, y + h / 2 - height / 2), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(28 / 255.0f, 30 / 255.0f, 40 / 255.0f, 1));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(180 / 255.0f, 150 / 255.0f, 80 / 255.0f, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 2);
    ImGui::Begin(fmt::format("##{}{}", id, slot).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
}

void end_viewport_dialog() {
    ImGui::End();
    // These counts must match the pushes made for the panel in begin_viewport_dialog.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
}

}  // namespace morvatel::ui
