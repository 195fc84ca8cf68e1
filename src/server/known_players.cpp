#include "server/known_players.hpp"

#include <algorithm>
#include <iterator>

#include "common/encoding.hpp"
#include "nostr/keys.hpp"

namespace morvatel {

KeptWeight kept_weight(const KeptPlayer& player) {
    if (player.sats_tally > 0) return KeptWeight::Sats;
    const PlayerSaveData& r = player.record;
    const bool holds = std::ranges::any_of(r.inventory, [](const SavedSlot& s) { return !s.is_empty(); }) ||
                       std::ranges::any_of(r.armour_slots, [](const auto& a) { return a.has_value(); }) ||
                       !r.tamed_pets.empty() || !r.reputation.empty() || !r.kill_counter.empty() ||
                       !r.bounties_claimed.empty();
    // A body as a newcomer has it: a visit too short to be hungry or hurt.
    const bool lived = r.health < 20.0f || r.hunger < 20;
    return holds || lived ? KeptWeight::Things : KeptWeight::Nothing;
}

const KeptPlayer* KnownPlayers::find(std::string_view key) const {
    auto it = by_key_.find(std::string(key));
    return it == by_key_.end() ? nullptr : it->second.at->player.get();
}

void KnownPlayers::drop(std::unordered_map<std::string, Place>::iterator it) {
    record_bytes_ -= it->second.at->bytes;
    by_weight_[static_cast<std::size_t>(it->second.weight)].erase(it->second.at);
    by_key_.erase(it);
}

void KnownPlayers::keep(KeptPlayer player) {
    if (auto it = by_key_.find(player.key); it != by_key_.end()) drop(it);
    const KeptWeight weight = kept_weight(player);
    const std::size_t bytes = kept_player_bytes(player);
    auto shared = std::make_shared<const KeptPlayer>(std::move(player));
    Order& order = by_weight_[static_cast<std::size_t>(weight)];
    order.push_back({shared, ++seen_, bytes});
    record_bytes_ += bytes;
    by_key_.emplace(shared->key, Place{weight, std::prev(order.end())});
    book_->kept(std::move(shared));
}

std::vector<std::string> KnownPlayers::forget_past(std::size_t limit, std::uint64_t max_bytes) {
    std::vector<std::string> forgotten;
    while (!empty() && (size() > limit || file_bytes() > max_bytes)) {
        auto least = std::ranges::find_if(by_weight_, [](const Order& o) { return !o.empty(); });
        std::string key = least->front().player->key;
        drop(by_key_.find(key));
        book_->forgotten(key);
        forgotten.push_back(std::move(key));
    }
    return forgotten;
}

std::vector<KeptPlayer> KnownPlayers::in_order() const {
    std::vector<const Entry*> all;
    all.reserve(size());
    for (const Order& o : by_weight_)
        for (const Entry& e : o) all.push_back(&e);
    std::ranges::sort(all, {}, &Entry::seen);
    std::vector<KeptPlayer> out;
    out.reserve(all.size());
    for (const Entry* e : all) out.push_back(*e->player);
    return out;
}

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
