// The pause menu: what it shows for the current state, as a list of items, and
// the code a click hands back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ui_kit.hpp"

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::menu {

using PauseAction = std::int32_t;
namespace pause_code {
inline constexpr PauseAction None = -1, Resume = 0, Save = 1, SaveAndQuit = 2, QuitWithoutSaving = 3,
                             DifficultyChanged = 4, SwitchToCreative = 5, OpenLook = 6, StashToggled = 7,
                             OpenGraphics = 8, TryAgain = 9, Leave = 10, RemovePlayer = 100;
}

struct PauseInputs {
    std::string world_name;
    bool confirm_quit = false;
    bool confirm_creative = false;
    std::string difficulty = "normal";
    bool creative = false;
    bool creative_locked = false;
    std::uint32_t player_count = 1;
    bool stash = false;
    bool challenge = false;
    // Playing on someone else's server: the world, its difficulty and its
    // mode are the server's, and what the game keeps is the player's bag.
    bool joined = false;
    // Shown under the buttons: the last save's failure.
    std::string error;
};

enum class PauseEffect : std::uint8_t { Code, SetDifficulty, ToggleStash, AskQuit, AskCreative, BackFromQuit, BackFromCreative };

struct PauseItem {
    enum Kind : std::uint8_t { Gap, Label, Button } kind = Gap;
    std::string text;
    float size = 16;
    ui::Rgb colour{220, 220, 220};
    bool bold = false;
    ui::Rgb fill{26, 29, 35, 245};
    ui::Rgb outline{50, 50, 60};
    float min_w = 260, min_h = 42;
    PauseEffect effect = PauseEffect::Code;
    PauseAction code = pause_code::None;
    bool same_row = false;  // drawn beside the item before it
};

std::vector<PauseItem> pause_items(const PauseInputs& in);
// The least space kept above the title when a short window squeezes the list.
inline constexpr float PAUSE_MIN_TOP_GAP = 12.0f;
// Carries out a click on an item: changes the inputs it owns, returns the code.
PauseAction click_pause_item(const PauseItem& item, PauseInputs& in);

PauseAction draw_pause_menu(GuiIntegration& gui, PauseInputs& in);

}  // namespace morvatel::menu
