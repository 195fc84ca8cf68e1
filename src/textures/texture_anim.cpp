/*
 * Reads animation timing from JSON and works out which frame to show. Data flows from
 * AnimMeta::parse through build_schedule to due_frame, which depends on nothing but the schedule
 * and the tick, so playback can start or jump anywhere.
 */
#include "textures/texture_anim.hpp"

#include <limits>

#include <nlohmann/json.hpp>

namespace morvatel::texture_anim {
namespace {

using nlohmann::json;

// Negative numbers, fractions and values above 4294967295 are refused; out is then left unchanged.
bool read_u32(const json& value, std::uint32_t& out) {
    if (!value.is_number_unsigned()) return false;
    auto v = value.get<std::uint64_t>();
    if (v > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

// One bad field rejects the whole text, so parse does not mix read values with defaults. Unknown
// keys are ignored.
std::optional<AnimMeta> parse_strict(std::string_view text) {
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    AnimMeta meta;
    if (auto it = doc.find("frame_time"); it != doc.end() && !read_u32(*it, meta.frame_time)) return std::nullopt;
    if (auto it = doc.find("interpolate"); it != doc.end()) {
        if (!it->is_boolean()) return std::nullopt;
        meta.interpolate = it->get<bool>();
    }
    if (auto it = doc.find("frames"); it != doc.end()) {
        if (!it->is_array()) return std::nullopt;
        for (const json& entry : *it) {
            if (!entry.is_object()) return std::nullopt;
            AnimFrameEntry frame;
            auto index = entry.find("index");
            if (index == entry.end() || !read_u32(*index, frame.index)) return std::nullopt;
            if (auto time = entry.find("time"); time != entry.end() && !time->is_null()) {
                std::uint32_t t = 0;
                if (!read_u32(*time, t)) return std::nullopt;
                frame.time = t;
            }
            meta.frames.push_back(frame);
        }
    }
    return meta;
}

}  // namespace

AnimMeta AnimMeta::parse(std::string_view text) { return parse_strict(text).value_or(AnimMeta{}); }

// Entries past frame_count are skipped; if none remain, all frames play once in order. A
// frame_time of 0 counts as 1 tick.
Schedule build_schedule(const AnimMeta& meta, std::uint32_t frame_count) {
    const std::uint32_t fallback = meta.frame_time == 0 ? 1 : meta.frame_time;
    Schedule schedule;
    for (const AnimFrameEntry& frame : meta.frames) {
        if (frame.index >= frame_count) continue;
        schedule.emplace_back(frame.index, frame.time.value_or(0) != 0 ? *frame.time : fallback);
    }
    if (schedule.empty())
        for (std::uint32_t f = 0; f < frame_count; ++f) schedule.emplace_back(f, fallback);
    return schedule;
}

std::uint32_t due_frame(const Schedule& schedule, std::uint64_t tick) {
    std::uint64_t total = 0;
    for (const auto& [frame, ticks] : schedule) total += ticks;
    if (total == 0) return 0;
    // With (0, 2) and (1, 3) the total is 5: tick 9 leaves 4, frame 0 uses up 2, and the remaining
    // 2 falls in frame 1.
    std::uint64_t t = tick % total;
    for (const auto& [frame, ticks] : schedule) {
        if (ticks > t) return frame;
        t -= ticks;
    }
    return 0;
}

}  // namespace morvatel::texture_anim
