// Log lines that one address or player can make the server repeat, such as a
// connection that never joins or a guest over its budget: the first goes out
// at once, repeats within the window are counted and go out as one summary,
// so a flood costs a line a window, not a line each.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace morvatel {

class RepeatedLines {
public:
    using Clock = std::chrono::steady_clock;

    explicit RepeatedLines(Clock::duration window = std::chrono::seconds(1), std::size_t max_lines = 4096)
        : window_(window), max_lines_(max_lines) {}

    // The line to log now, or none when the same line went out less than a
    // window ago (it is counted for the summary instead).
    std::optional<std::string> line(const std::string& text, Clock::time_point now) { return line(text, text, now); }
    // The same, with lines told apart by `key` (a kind of warning and a slot,
    // say) rather than by their text: a summary repeats the first text held.
    std::optional<std::string> line(const std::string& key, std::string text, Clock::time_point now);
    // The summaries whose window has passed: "<line> (N more like it in the last S s)".
    std::vector<std::string> due(Clock::time_point now);

private:
    struct Seen {
        Clock::time_point last_out;
        std::size_t held = 0;
        std::string text;  // the line a summary repeats
    };
    Clock::duration window_;
    std::size_t max_lines_;
    std::unordered_map<std::string, Seen> lines_;
};

// The same for lines written from several threads, such as a transport's.
class SharedRepeatedLines {
public:
    using Clock = RepeatedLines::Clock;

    explicit SharedRepeatedLines(Clock::duration window = std::chrono::seconds(1)) : lines_(window) {}

    std::optional<std::string> line(const std::string& key, std::string text, Clock::time_point now) {
        std::lock_guard lock(mutex_);
        return lines_.line(key, std::move(text), now);
    }
    std::vector<std::string> due(Clock::time_point now) {
        std::lock_guard lock(mutex_);
        return lines_.due(now);
    }
    void reset(RepeatedLines lines) {
        std::lock_guard lock(mutex_);
        lines_ = std::move(lines);
    }

private:
    std::mutex mutex_;
    RepeatedLines lines_;
};

}  // namespace morvatel
