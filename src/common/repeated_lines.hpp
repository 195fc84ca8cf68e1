// Log lines that one address or player can make the server repeat, such as a
// connection that never joins or a guest over its budget: the first goes out
// at once, repeats within the window are counted and go out as one summary,
// so a flood costs a line a window, not a line each. Lines that differ (joins
// and leaves of ever new slots, say) share a budget of lines over a longer
// span; past it they are only counted, and the count goes out as one line.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace morvatel {

// At most `lines` lines in any `span`, this budget's own count of what it
// left out included. Shared by every source of lines one stranger can cause,
// on any thread.
class LineBudget {
public:
    using Clock = std::chrono::steady_clock;

    LineBudget(std::size_t lines, Clock::duration span) : lines_(lines < 2 ? 2 : lines), span_(span) {}

    // Whether a line may go out now; when not, its `count` lines are counted.
    bool take(Clock::time_point now, std::size_t count = 1);
    // "N more lines left out …" once a span has passed since the first left
    // out, or none.
    std::optional<std::string> left_out(Clock::time_point now);

private:
    void forget_before(Clock::time_point now);

    std::mutex mutex_;
    std::size_t lines_;
    Clock::duration span_;
    std::deque<Clock::time_point> out_;  // when each line of the last span went out
    std::size_t left_out_ = 0;
    Clock::time_point left_out_since_{};
};

// What a server lets outside churn write: 32 lines in 20 s leaves room
// within 40 for lines of its own. Tests that count lines of a churn widen it.
struct ChurnBound {
    std::size_t lines = 32;
    LineBudget::Clock::duration span = std::chrono::seconds(20);
};
ChurnBound& churn_bound();
// A budget of churn_bound() as it is now.
std::shared_ptr<LineBudget> churn_budget();

class RepeatedLines {
public:
    using Clock = std::chrono::steady_clock;

    explicit RepeatedLines(Clock::duration window = std::chrono::seconds(1), std::size_t max_lines = 4096,
                           std::shared_ptr<LineBudget> budget = nullptr)
        : window_(window), max_lines_(max_lines), budget_(std::move(budget)) {}

    // The line to log now, or none when the same line went out less than a
    // window ago (it is counted for the summary instead) or the budget is spent.
    std::optional<std::string> line(const std::string& text, Clock::time_point now) { return line(text, text, now); }
    // The same, with lines told apart by `key` (a kind of warning and a slot,
    // say) rather than by their text: a summary repeats the first text held.
    std::optional<std::string> line(const std::string& key, std::string text, Clock::time_point now);
    // The summaries whose window has passed: "<line> (N more like it in the last S s)",
    // then the budget's count of lines it left out, when due.
    std::vector<std::string> due(Clock::time_point now);

    void share_budget(std::shared_ptr<LineBudget> budget) { budget_ = std::move(budget); }

private:
    struct Seen {
        Clock::time_point last_out;
        std::size_t held = 0;
        std::string text;  // the line a summary repeats
    };
    bool budget_takes(Clock::time_point now, std::size_t count) { return !budget_ || budget_->take(now, count); }

    Clock::duration window_;
    std::size_t max_lines_;
    std::unordered_map<std::string, Seen> lines_;
    std::shared_ptr<LineBudget> budget_;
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
    void share_budget(std::shared_ptr<LineBudget> budget) {
        std::lock_guard lock(mutex_);
        lines_.share_budget(std::move(budget));
    }

private:
    std::mutex mutex_;
    RepeatedLines lines_;
};

// Lines a peer can make this process write again and again where no loop of
// the caller's summarises them (a hostile server's bad chunks in a joined
// game, say): one process-wide churn budget, repeats of a kind within a few
// seconds summarised. The lines to write now: the summaries due, then this
// one when it may go out.
std::vector<std::string> outside_lines(const std::string& kind, std::string text);

}  // namespace morvatel
