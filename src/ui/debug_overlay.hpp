// The debug overlay's figures and lines, and the window title built from the
// same readings. Plain functions over plain records, so they test without a GUI.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/geom.hpp"

namespace morvatel::hud_ui {

// Timing and draw counts of the recent frames.
struct FrameStats {
    std::optional<float> frame_ms;
    std::optional<float> tick_ms;
    std::optional<float> worst_frame_ms;  // present exactly when frame_ms is
    std::optional<std::uint32_t> draws;
    std::optional<std::uint32_t> culled;
};

// What the overlay looks up in the world for one player; empty while it is off.
struct DebugProbe {
    std::string biome;
    float yaw = 0;
    std::optional<std::uint8_t> light;
};

struct DebugInputs {
    bool flying = false;
    bool creative = false;
    std::array<float, 3> position{};
    std::uint32_t time_of_day = 0;
    std::optional<BlockPos> target;
    FrameStats stats;
    DebugProbe probe;
};

// "hh:mm" of a time of day: 1000 ticks an hour, tick 0 at midnight.
std::string clock_text(std::uint32_t time_of_day);
// The compass label and whole degrees of a yaw (a NaN yaw faces north).
std::string compass_label(float yaw);
std::uint32_t compass_degrees(float yaw);
// The overlay's lines, top to bottom.
std::vector<std::string> debug_lines(const DebugInputs& in);

struct TitleInputs {
    bool debug = false;
    bool may_fly = false;
    std::string held;
    std::array<float, 3> position{};
    std::optional<BlockPos> target;
    std::uint32_t time_of_day = 0;
    std::size_t players = 1;
};
std::string window_title(const TitleInputs& in);

}  // namespace morvatel::hud_ui
