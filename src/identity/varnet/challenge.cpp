/*
 * Hands out random challenges and takes them back by key, sweeping expired entries when a new key
 * meets a full table or gc is called. It takes no lock, so threads sharing a table must serialise
 * their calls.
 */
#include "identity/varnet/challenge.hpp"

#include "nostr/keys.hpp"

namespace morvatel::varnet {

ChallengeTable::ChallengeTable(Clock::duration ttl, std::size_t capacity) : ttl_(ttl), capacity_(capacity) {
    entries_.reserve(capacity);
}

std::optional<ChallengeTable::Challenge> ChallengeTable::issue_at(std::string key, Clock::time_point now) {
    // Replacing a key's entry does not grow the table, so it works even when full.
    if (!entries_.contains(key) && entries_.size() >= capacity_) {
        gc_at(now);
        if (entries_.size() >= capacity_) return std::nullopt;
    }
    Challenge c;
    nostr::os_random(c);
    entries_.insert_or_assign(std::move(key), Entry{now, c});
    return c;
}

std::optional<ChallengeTable::Challenge> ChallengeTable::consume_at(const std::string& key, Clock::time_point now) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    Entry e = it->second;
    // Erased before the age check, so an expired challenge is used up too.
    entries_.erase(it);
    if (!young(e, now)) return std::nullopt;
    return e.challenge;
}

void ChallengeTable::gc_at(Clock::time_point now) {
    std::erase_if(entries_, [&](const auto& kv) { return !young(kv.second, now); });
}

}  // namespace morvatel::varnet
