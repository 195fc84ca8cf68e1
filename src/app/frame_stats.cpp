/*
 * Keeps two sliding windows of durations in seconds and works out their figures in milliseconds
 * only when asked.
 */
#include "app/frame_stats.hpp"

#include <cmath>

namespace morvatel {

namespace {
void push_bounded(std::deque<float>& q, float v, std::size_t max) {
    // Pushing comes before trimming, so the 301st frame drops the oldest and 300 remain.
    q.push_back(v);
    while (q.size() > max) q.pop_front();
}

std::optional<float> mean_ms(const std::deque<float>& q) {
    // No samples gives no value, which also keeps the division below from being by zero.
    if (q.empty()) return std::nullopt;
    float sum = -0.0f;
    for (float v : q) sum += v;
    // 0.016 s and 0.018 s give 17 ms.
    return sum / static_cast<float>(q.size()) * 1000.0f;
}
}  // namespace

void FrameHistory::push_frame(float seconds) { push_bounded(frames, seconds, FRAME_HISTORY); }
void FrameHistory::push_step(float seconds) { push_bounded(steps, seconds, STEP_HISTORY); }

void FrameHistory::clear() {
    frames.clear();
    steps.clear();
}

hud_ui::FrameStats FrameHistory::stats(std::uint32_t draws, std::uint32_t culled) const {
    hud_ui::FrameStats s;
    s.frame_ms = mean_ms(frames);
    s.tick_ms = mean_ms(steps);
    if (s.frame_ms) {
        float worst = 0.0f;
        for (float v : frames)
            if (!std::isnan(v) && v > worst) worst = v;
        s.worst_frame_ms = worst * 1000.0f;
    }
    s.draws = draws;
    s.culled = culled;
    return s;
}

}  // namespace morvatel
