/*
 * Thins out log lines in two stages. RepeatedLines holds back repeats of a key and later turns
 * their count into a summary; what it does let out must still find room in a LineBudget, which
 * counts whatever it refuses. Held counts leave only through due(), so a caller has to keep
 * calling it.
 */
#include "common/repeated_lines.hpp"

#include <fmt/format.h>

namespace morvatel {

// The caller holds mutex_. Times are pushed in order, so the expired ones sit at the front.
void LineBudget::forget_before(Clock::time_point now) {
    while (!out_.empty() && now - out_.front() >= span_) out_.pop_front();
}

bool LineBudget::take(Clock::time_point now, std::size_t count) {
    std::lock_guard lock(mutex_);
    forget_before(now);
    // One place of every span stays free for the count of what was left out.
    if (out_.size() + 1 < lines_) {
        // With lines_ at 32, 31 ordinary lines fit in a span and the 32nd place is left for
        // left_out().
        out_.push_back(now);
        return true;
    }
    if (left_out_ == 0) left_out_since_ = now;
    left_out_ += count;
    return false;
}

std::optional<std::string> LineBudget::left_out(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (left_out_ == 0 || now - left_out_since_ < span_) return std::nullopt;
    forget_before(now);
    if (out_.size() >= lines_) return std::nullopt;
    out_.push_back(now);
    const double secs = std::chrono::duration<double>(now - left_out_since_).count();
    std::string text = fmt::format("{} more lines from outside left out of the log in the last {:.0f} s", left_out_, secs);
    left_out_ = 0;
    return text;
}

ChurnBound& churn_bound() {
    static ChurnBound bound;
    return bound;
}

std::shared_ptr<LineBudget> churn_budget() {
    return std::make_shared<LineBudget>(churn_bound().lines, churn_bound().span);
}

std::optional<std::string> RepeatedLines::line(const std::string& key, std::string text, Clock::time_point now) {
    auto it = lines_.find(key);
    if (it == lines_.end()) {
        // A refused line is not remembered, so its next appearance is tried as new; the budget has
        // already counted this one.
        if (!budget_takes(now, 1)) return std::nullopt;
        // Past the bound every line goes out: forgetting lines would lose counts.
        if (lines_.size() < max_lines_) lines_.emplace(key, Seen{now, 0, text});
        return text;
    }
    // While repeats are held, even a line past its window joins them, so that due() reports them
    // all together.
    if (now - it->second.last_out >= window_ && it->second.held == 0) {
        if (!budget_takes(now, 1)) return std::nullopt;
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
        // A window without repeats ends the entry, which frees its place under max_lines_.
        if (seen.held == 0) {
            it = lines_.erase(it);
            continue;
        }
        const double secs = std::chrono::duration<double>(now - seen.last_out).count();
        // On refusal the budget adds the held repeats to its own count, so clearing held below
        // loses none.
        if (budget_takes(now, seen.held))
            out.push_back(fmt::format("{} ({} more like it in the last {:.0f} s)", seen.text, seen.held, secs));
        seen.held = 0;
        seen.last_out = now;
        ++it;
    }
    if (budget_)
        if (auto count = budget_->left_out(now)) out.push_back(std::move(*count));
    return out;
}

std::vector<std::string> outside_lines(const std::string& kind, std::string text) {
    static SharedRepeatedLines lines(std::chrono::seconds(5));
    static const bool budgeted = (lines.share_budget(churn_budget()), true);
    (void)budgeted;
    const auto now = RepeatedLines::Clock::now();
    // Summaries go first. With one kind at 0 s, 1 s and 6 s, the call at 6 s reports 1 more and
    // restarts the window, so the third line is held.
    std::vector<std::string> out = lines.due(now);
    if (auto line = lines.line(kind, std::move(text), now)) out.push_back(std::move(*line));
    return out;
}

}  // namespace morvatel
