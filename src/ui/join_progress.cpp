/*
 * Draws the centred window shown while joining and returns true in the frame the player dismisses
 * it. A set `failure` replaces the stage line and turns Cancel into Close; both give the same
 * result, so the caller tells them apart by the view it passed.
 */
#include "ui/join_progress.hpp"

#include <imgui.h>

#include "ui/ui_kit.hpp"

namespace morvatel::join_progress {

bool draw_join_progress(GuiIntegration& gui, const JoinProgressView& view) {
    ui::set_gui(&gui);
    ImGuiViewport* vp = ImGui::GetMainViewport();
    // The half pivot keeps the window centred as its automatic size changes.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(26 / 255.f, 29 / 255.f, 37 / 255.f, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(28, 24));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
    ImGui::Begin("##join_progress", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetWindowFocus();
    // Holds the content at least 360 wide, so short stage texts don't shrink the window.
    ImGui::Dummy(ImVec2(360, 0));
    ui::text(view.title, 18, {184, 212, 255}, true);
    ui::space(12);
    bool done = false;
    if (view.failure) {
        // Wraps a long failure at that same width instead of letting it widen the window.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
        ui::text(*view.failure, 14, {230, 120, 110});
        ImGui::PopTextWrapPos();
        ui::space(16);
        ui::ButtonLook close;
        close.min_w = 100;
        done = ui::button("Close", close);
    } else {
        ui::text(view.stage, 14, {170, 170, 170});
        ui::space(16);
        ui::ButtonLook cancel;
        cancel.min_w = 100;
        done = ui::button("Cancel", cancel);
    }
    // Works in both states; `false` ignores key repeat, so holding Escape counts once.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) done = true;
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    return done;
}

}  // namespace morvatel::join_progress
