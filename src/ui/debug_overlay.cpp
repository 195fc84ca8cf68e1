/*
 * Turns plain readings about a player and the recent frames into text for the debug overlay and
 * the window title. debug_lines adds its lines in display order with the help of the clock and
 * compass functions, while window_title repeats the clock arithmetic inline. A reading that is
 * absent drops its line or its part of one.
 */
#include "ui/debug_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

namespace morvatel::hud_ui {

// 14500 gives hour 14 and 870 % 60 = 30 minutes. Taking the remainder first keeps t * 1440 well
// inside 32 bits.
std::string clock_text(std::uint32_t time_of_day) {
    std::uint32_t t = time_of_day % 24000;
    return fmt::format("{:02}:{:02}", t / 1000, (t * 1440 / 24000) % 60);
}

std::string compass_label(float yaw) {
    // The labels run anticlockwise because a growing yaw turns from north towards west.
    static constexpr const char* LABELS[] = {"N", "NW", "W", "SW", "S", "SE", "E", "NE"};
    double eighths = std::isfinite(yaw) ? static_cast<double>(yaw) / (std::numbers::pi / 4) : 0.0;
    // Any turn count lands on the same label; the clamp only keeps the rounding defined.
    auto index = static_cast<std::int64_t>(std::llround(std::clamp(eighths, -1e15, 1e15)));
    // The unsigned cast and mask wrap negative turns as well: -1 becomes 7, which is NE.
    return LABELS[static_cast<std::uint64_t>(index) & 7u];
}

std::uint32_t compass_degrees(float yaw) {
    double y = std::isfinite(yaw) ? static_cast<double>(yaw) : 0.0;
    // Compass degrees run clockwise, against the yaw, hence the minus sign: a yaw of half pi gives
    // 270, west.
    double d = std::fmod(-y * 180.0 / std::numbers::pi + 360.0, 360.0);
    if (d < 0) d += 360.0;
    // 359.6 rounds to 360, which the remainder brings back to 0.
    return static_cast<std::uint32_t>(std::llround(d)) % 360u;
}

std::vector<std::string> debug_lines(const DebugInputs& in) {
    std::vector<std::string> out = {
        fmt::format("Mode: {}", in.flying ? "FLY" : in.creative ? "CREATIVE" : "SURV"),
        fmt::format("XYZ: {:.1f} / {:.1f} / {:.1f}", in.position[0], in.position[1], in.position[2]),
        fmt::format("Time: {}", clock_text(in.time_of_day)),
        fmt::format("Facing: {} ({}°)", compass_label(in.probe.yaw), compass_degrees(in.probe.yaw)),
        fmt::format("Biome: {}", in.probe.biome),
    };
    if (in.target) {
        out.push_back(fmt::format("Target: {}, {}, {}", in.target->x, in.target->y, in.target->z));
        if (in.probe.light) out.push_back(fmt::format("Light: {}", *in.probe.light));
    }
    const FrameStats& s = in.stats;
    if (s.frame_ms) {
        // A frame time of zero shows 0 instead of dividing by it.
        long fps = *s.frame_ms > 0 ? std::lround(1000.0f / *s.frame_ms) : 0;
        out.push_back(fmt::format("FPS: {}", fps));
    }
    std::string frame, tick;
    if (s.frame_ms)
        frame = s.worst_frame_ms ? fmt::format("Frame: {:.1f} ms (worst {:.1f})", *s.frame_ms, *s.worst_frame_ms)
                                 : fmt::format("Frame: {:.1f} ms", *s.frame_ms);
    if (s.tick_ms) tick = fmt::format("Tick: {:.1f} ms", *s.tick_ms);
    if (!frame.empty() && !tick.empty()) out.push_back(frame + " | " + tick);
    else if (!frame.empty() || !tick.empty()) out.push_back(frame + tick);
    if (s.draws) {
        std::uint32_t culled = s.culled.value_or(0);
        // The second figure is the total, drawn plus culled, added in 64 bits so that it cannot
        // wrap.
        out.push_back(fmt::format("Draws: {} (culled {} / {})", *s.draws, culled,
                                  static_cast<std::uint64_t>(*s.draws) + culled));
    }
    return out;
}

std::string window_title(const TitleInputs& in) {
    if (!in.debug) return fmt::format("Morvatel | [{}]", in.held);
    std::string target =
        in.target ? fmt::format(" | Target: {},{},{}", in.target->x, in.target->y, in.target->z) : std::string();
    std::uint32_t t = in.time_of_day % 24000;
    std::string players = in.players >= 2 ? fmt::format(" | {}P", in.players) : std::string();
    return fmt::format("Morvatel | {} | [{}] | XYZ: {:.1f} / {:.1f} / {:.1f}{} | {:02}:{:02}{}", in.may_fly ? "FLY" : "SURV",
                       in.held, in.position[0], in.position[1], in.position[2], target, t / 1000,
                       (t * 1440 / 24000) % 60, players);
}

}  // namespace morvatel::hud_ui
