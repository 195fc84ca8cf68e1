#include "server/known_players.hpp"

#include <algorithm>
#include <iterator>

#include "common/encoding.hpp"
#include "nostr/keys.hpp"

namespace morvatel {

const KeptPlayer* KnownPlayers::find(std::string_view key) const {
    auto it = by_key_.find(std::string(key));
    return it == by_key_.end() ? nullptr : &*it->second;
}

void KnownPlayers::keep(KeptPlayer player) {
    if (auto it = by_key_.find(player.key); it != by_key_.end()) {
        order_.erase(it->second);
        by_key_.erase(it);
    }
    std::string key = player.key;
    order_.push_back(std::move(player));
    by_key_.emplace(std::move(key), std::prev(order_.end()));
}

std::vector<std::string> KnownPlayers::forget_past(std::size_t limit) {
    std::vector<std::string> forgotten;
    while (order_.size() > limit) {
        by_key_.erase(order_.front().key);
        forgotten.push_back(std::move(order_.front().key));
        order_.pop_front();
    }
    return forgotten;
}

std::vector<KeptPlayer> KnownPlayers::in_order() const { return {order_.begin(), order_.end()}; }

bool is_player_key(std::string_view key) {
    if (key.size() != 64 || !std::ranges::all_of(key, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return false;
    auto bytes = hex_decode(key);
    if (!bytes || bytes->size() != 32) return false;
    nostr::Bytes32 x{};
    std::ranges::copy(*bytes, x.begin());
    return nostr::is_valid_xonly(x);
}

}  // namespace morvatel
