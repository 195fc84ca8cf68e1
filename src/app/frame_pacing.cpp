/*
 * Skips menu frames that come too soon and gives the spacing the others must keep. The caller
 * tests the gate first and sleeps only for a frame that passes.
 */
#include "app/frame_pacing.hpp"

#include <algorithm>

namespace morvatel {

bool menu_gate_passes(GameModeKind mode, std::chrono::steady_clock::time_point now,
                      std::optional<std::chrono::steady_clock::time_point>& last_menu_frame) {
    if (mode != GameModeKind::Menu && mode != GameModeKind::Paused) return true;
    if (last_menu_frame) {
        auto since = now - *last_menu_frame;
        // A clock reading before the last frame counts as no time passed, so the frame is skipped.
        if (since < decltype(since)::zero()) since = decltype(since)::zero();
        if (since < MENU_GATE) return false;
    }
    last_menu_frame = now;
    return true;
}

std::optional<std::chrono::nanoseconds> frame_interval(GameModeKind mode, const FrameLimit& limit) {
    auto cap = limit.software_cap_interval();
    bool screen = mode == GameModeKind::Splash || mode == GameModeKind::Menu || mode == GameModeKind::Paused;
    if (!screen) return cap;
    if (!cap) return SCREEN_FRAME_FLOOR;
    // A 10 ms cap becomes 33 ms here; a 50 ms cap stays.
    return std::max(*cap, SCREEN_FRAME_FLOOR);
}

}  // namespace morvatel
