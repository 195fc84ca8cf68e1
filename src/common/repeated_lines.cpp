#include "common/repeated_lines.hpp"

#include <fmt/format.h>

namespace morvatel {

std::optional<std::string> RepeatedLines::line(const std::string& key, std::string text, Clock::time_point now) {
    auto it = lines_.find(key);
    if (it == lines_.end()) {
        // Past the bound every line goes out: forgetting lines would lose counts.
        if (lines_.size() < max_lines_) lines_.emplace(key, Seen{now, 0, text});
        return text;
    }
    if (now - it->second.last_out >= window_ && it->second.held == 0) {
        it->second.last_out = now;
        it->second.text = text;
        return text;
    }
    ++it->second.held;
    return std::nullopt;
}

std::vector<std::string> RepeatedLines::due(Clock::time_point now) {
    std::vector<std::string> out;
    for (auto it = lines_.begin(); it != lines_.end();) {
        Seen& seen = it->second;
        if (now - seen.last_out < window_) {
            ++it;
            continue;
        }
        if (seen.held == 0) {
            it = lines_.erase(it);
            continue;
        }
        const double secs = std::chrono::duration<double>(now - seen.last_out).count();
        out.push_back(fmt::format("{} ({} more like it in the last {:.0f} s)", seen.text, seen.held, secs));
        seen.held = 0;
        seen.last_out = now;
        ++it;
    }
    return out;
}

}  // namespace morvatel
