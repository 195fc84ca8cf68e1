// The body of the "Sign in with Varnet" window: follows the sign-in attempt
// and offers the paste section. Never waits for the network.
#pragma once

#include <string>

namespace morvatel::ui {

// Draws inside an open window; true when the player closed the dialog.
bool draw_signin_body(std::string& paste_link, bool& show_paste);

}  // namespace morvatel::ui
