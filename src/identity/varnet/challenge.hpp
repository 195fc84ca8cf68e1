// One-shot join challenges, one per connection, usable once and only while young.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace morvatel::varnet {

class ChallengeTable {
public:
    using Clock = std::chrono::steady_clock;
    using Challenge = std::array<std::uint8_t, 32>;

    ChallengeTable(Clock::duration ttl, std::size_t capacity);

    // A fresh random challenge for `key`, replacing any earlier one; none when
    // the table is full even after sweeping expired entries.
    std::optional<Challenge> issue(std::string key) { return issue_at(std::move(key), Clock::now()); }
    // Removes the key's entry; its challenge when it is at most `ttl` old.
    std::optional<Challenge> consume(const std::string& key) { return consume_at(key, Clock::now()); }
    void gc() { gc_at(Clock::now()); }

    // The same with the current instant given, for callers that hold one.
    std::optional<Challenge> issue_at(std::string key, Clock::time_point now);
    std::optional<Challenge> consume_at(const std::string& key, Clock::time_point now);
    void gc_at(Clock::time_point now);

    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }
    bool holds(const std::string& key) const { return entries_.contains(key); }

private:
    struct Entry {
        Clock::time_point issued;
        Challenge challenge;
    };
    bool young(const Entry& e, Clock::time_point now) const { return now <= e.issued || now - e.issued <= ttl_; }

    std::unordered_map<std::string, Entry> entries_;
    Clock::duration ttl_;
    std::size_t capacity_;
};

}  // namespace morvatel::varnet
