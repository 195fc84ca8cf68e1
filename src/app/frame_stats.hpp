// The debug overlay's timing figures: the recent frame and step durations.
#pragma once

#include <cstdint>
#include <deque>

#include "ui/debug_overlay.hpp"

namespace morvatel {

inline constexpr std::size_t FRAME_HISTORY = 300;
inline constexpr std::size_t STEP_HISTORY = 100;

struct FrameHistory {
    std::deque<float> frames;  // seconds, oldest first
    std::deque<float> steps;

    void push_frame(float seconds);
    void push_step(float seconds);
    void clear();
    // Means in milliseconds over what is kept, the worst frame, and the renderer's counts.
    hud_ui::FrameStats stats(std::uint32_t draws, std::uint32_t culled) const;
};

}  // namespace morvatel
