#include "ui/menu.hpp"

#include <imgui.h>

#include "ui/gui_integration.hpp"

namespace morvatel {

MenuAction draw_menu(GuiIntegration& gui) {
    MenuAction action;
    ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::GetBackgroundDrawList()->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y),
                                                  IM_COL32(10, 14, 22, 255));
    ImFont* title = gui.font(FontFace::Bold, 40);
    float tw = spaced_text_width(title, 40, "MORVATEL", 3);
    draw_spaced_text(ImGui::GetBackgroundDrawList(), title, 40,
                     ImVec2(vp->Pos.x + (vp->Size.x - tw) / 2, vp->Pos.y + vp->Size.y * 0.25f), "MORVATEL", 3,
                     IM_COL32(212, 160, 68, 255));
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y * 0.55f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::Begin("##lobby", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    if (ImGui::Button("Play", ImVec2(240, 36))) action = {MenuActionKind::LoadWorld, "default"};
    if (ImGui::Button("Quit", ImVec2(240, 36))) action = {MenuActionKind::Quit, {}};
    ImGui::End();
    return action;
}

}  // namespace morvatel
