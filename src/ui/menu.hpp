// The lobby: what it draws each frame and what it hands back to the frame.
#pragma once

#include <string>

namespace morvatel {

class GuiIntegration;

enum class MenuActionKind { None, LoadWorld, Quit };

struct MenuAction {
    MenuActionKind kind = MenuActionKind::None;
    std::string world_name;
};

MenuAction draw_menu(GuiIntegration& gui);

}  // namespace morvatel
