#include "app/menu_flow.hpp"

#include "app/game_state.hpp"
#include "ui/menu.hpp"

namespace morvatel {

void run_menu_frame(GameState& gs) {
    MenuAction action = draw_menu(*gs.gui);
    switch (action.kind) {
    case MenuActionKind::Quit: gs.quit_requested = true; break;
    case MenuActionKind::LoadWorld: gs.enter_world(action.world_name); break;
    case MenuActionKind::None: break;
    }
}

void run_pause_frame(GameState&) {}

void draw_hud(GameState&) {}

}  // namespace morvatel
