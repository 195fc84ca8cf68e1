// When a frame may be drawn and how long it sleeps first.
#pragma once

#include <chrono>
#include <optional>

#include "ui/graphics_settings.hpp"

namespace morvatel {

enum class GameModeKind : std::uint8_t { Splash, Menu, Loading, Playing, Paused };

inline constexpr std::chrono::milliseconds MENU_GATE{50};
inline constexpr std::chrono::nanoseconds SCREEN_FRAME_FLOOR{33'000'000};

// The menu gate: in Menu and Paused a frame within 50 ms of the last drawn menu
// frame is skipped. Updates last_menu_frame when the frame is drawn.
bool menu_gate_passes(GameModeKind mode, std::chrono::steady_clock::time_point now,
                      std::optional<std::chrono::steady_clock::time_point>& last_menu_frame);

// The minimum time between frames for a mode and frame limit; none means no sleep.
std::optional<std::chrono::nanoseconds> frame_interval(GameModeKind mode, const FrameLimit& limit);

}  // namespace morvatel
