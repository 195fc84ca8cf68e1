// Interface state of the lobby, HUD and pause menu that the game state holds.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "ui/menu.hpp"

namespace morvatel {

struct UiState {
    // The lobby's state; built on entering the lobby, dropped on leaving it.
    std::unique_ptr<MenuState> lobby;
    // Where the player of the world being entered is placed.
    SpawnPref pending_spawn = SpawnPref::Default;
    // The pause menu's error line: the last save that failed.
    std::string pause_error;
    std::string difficulty = "normal";
    // The pause menu shows the graphics settings panel instead while set.
    bool settings_open = false;
    // Said once, on the first lobby: a file of the player's that did not read at start.
    std::string start_notice;
    // A one-line notice and the instant it goes away.
    std::string notice;
    std::chrono::steady_clock::time_point notice_until{};
    std::chrono::steady_clock::time_point notice_raised{};

    void show_notice(std::string text, double seconds) {
        notice = std::move(text);
        notice_raised = std::chrono::steady_clock::now();
        notice_until = notice_raised +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }
};

}  // namespace morvatel
