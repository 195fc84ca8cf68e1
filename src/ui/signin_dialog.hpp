// The body of the "Sign in with Varnet" window: follows the sign-in attempt
// and offers the paste section. Never waits for the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/qr.hpp"

namespace morvatel::ui {

inline constexpr std::string_view RELAY_UNREACHED_TEXT =
    "The sign-in relay could not be reached (no network?). You can play on as a guest and sign in later.";

// What a failed sign-in means for the player, when the failure's text says
// more than it can tell them: the relay could not be reached. None otherwise.
std::optional<std::string_view> signin_failure_meaning(std::string_view message);

// Draws inside an open window; true when the player closed the dialog.
bool draw_signin_body(std::string& paste_link, bool& show_paste);

}  // namespace morvatel::ui

namespace morvatel::menu {

struct QrSquare {
    float x = 0, y = 0, side = 0;
    bool operator==(const QrSquare&) const = default;
};

// The dark modules of `m` in a side × side square whose top-left is (left, top):
// two light modules of quiet zone on every side, and each square rounded up to
// whole points so neighbours leave no hairline gaps.
std::vector<QrSquare> qr_squares(const QrMatrix& m, float left, float top, float side);

// Paints `text` as a QR code, side × side points, at the current place in the layout.
void draw_qr(std::string_view text, float side);

}  // namespace morvatel::menu
