// Pack animations: the frame timing read from a ".png.anim" file and the
// schedule a renderer plays back one game tick at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace morvatel::texture_anim {

struct AnimFrameEntry {
    std::uint32_t index = 0;
    std::optional<std::uint32_t> time;  // ticks; none or 0 means the default
};

struct AnimMeta {
    std::uint32_t frame_time = 2;
    std::vector<AnimFrameEntry> frames;
    bool interpolate = false;  // read for the pack author; playback always switches whole frames

    // Any text that is not a valid animation object gives the defaults.
    static AnimMeta parse(std::string_view text);
};

// (frame, ticks) pairs in play order.
using Schedule = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Schedule build_schedule(const AnimMeta& meta, std::uint32_t frame_count);

// The frame due at a game tick; frame 0 for an empty or zero-length schedule.
std::uint32_t due_frame(const Schedule& schedule, std::uint64_t tick);

}  // namespace morvatel::texture_anim
