#include "server/known_players.hpp"

#include <algorithm>
#include <bit>
#include <iterator>

#include "common/encoding.hpp"
#include "common/geom.hpp"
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
    // On a dedicated server the game holds a guest's stackables and guests
    // are kept fed, so what the player did there weighs too.
    const bool lived = r.health < 20.0f || r.hunger < 20;
    const bool played = deed_points(player.deeds) >= DEED_POINTS_THAT_COUNT;
    return holds || lived || played ? KeptWeight::Things : KeptWeight::Nothing;
}

std::uint64_t deed_points(const KeptDeeds& deeds) {
    const std::uint64_t seconds = deeds.ticks_played / TICKS_PER_SECOND;
    // None of the three reaches 2^62, so the sum does not wrap.
    return std::min<std::uint64_t>(seconds, 1ull << 62) + deeds.edits_made + deeds.farthest;
}

std::size_t deed_tier(const KeptDeeds& deeds) {
    return static_cast<std::size_t>(std::bit_width(deed_points(deeds)));
}

const KeptPlayer* KnownPlayers::find(std::string_view key) const {
    auto it = by_key_.find(std::string(key));
    return it == by_key_.end() ? nullptr : it->second.at->player.get();
}

void KnownPlayers::drop(std::unordered_map<std::string, Place>::iterator it) {
    record_bytes_ -= it->second.at->bytes;
    by_rank_[it->second.rank].erase(it->second.at);
    by_key_.erase(it);
}

void KnownPlayers::keep(KeptPlayer player) {
    if (auto it = by_key_.find(player.key); it != by_key_.end()) drop(it);
    const std::size_t rank = static_cast<std::size_t>(kept_weight(player)) * DEED_TIERS + deed_tier(player.deeds);
    const std::size_t bytes = kept_player_bytes(player);
    auto shared = std::make_shared<const KeptPlayer>(std::move(player));
    Order& order = by_rank_[rank];
    order.push_back({shared, ++seen_, bytes});
    record_bytes_ += bytes;
    by_key_.emplace(shared->key, Place{rank, std::prev(order.end())});
    book_->kept(std::move(shared));
}

std::vector<std::string> KnownPlayers::forget_past(std::size_t limit, std::uint64_t max_bytes) {
    std::vector<std::string> forgotten;
    while (!empty() && (size() > limit || file_bytes() > max_bytes)) {
        auto least = std::ranges::find_if(by_rank_, [](const Order& o) { return !o.empty(); });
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
    for (const Order& o : by_rank_)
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
