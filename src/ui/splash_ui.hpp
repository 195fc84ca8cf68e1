// The two-second title splash the game opens on.
#pragma once

#include <chrono>
#include <cstdint>

namespace morvatel {

class GuiIntegration;

struct SplashFrame {
    float u = 0;          // progress 0..1 over two seconds
    std::uint8_t title_alpha = 0;
    std::uint8_t line_alpha = 0;
    std::uint8_t bar_alpha = 0;
    float fill = 0;       // share of the bar that is filled
};

SplashFrame splash_frame(std::chrono::steady_clock::duration since_start);
bool splash_done(std::chrono::steady_clock::duration since_start);

// Draws one frame; true once two whole seconds have passed since started.
bool draw_splash(GuiIntegration& gui, std::chrono::steady_clock::time_point started,
                 std::chrono::steady_clock::time_point now);

}  // namespace morvatel
