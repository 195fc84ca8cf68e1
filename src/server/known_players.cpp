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
    // A record from before deeds were kept tells play only by the body: a
    // visit too short to be hungry or hurt left it as a newcomer has it. One
    // that keeps deeds says how long its player played, and a scratch or a
    // hunger point, had in seconds, says nothing more.
    const bool lived = !player.deeds.any() && (r.health < 20.0f || r.hunger < 20);
    return holds || lived || played_here(player.deeds) ? KeptWeight::Things : KeptWeight::Nothing;
}

std::uint64_t deed_points(const KeptDeeds& deeds) {
    // A tick is a twentieth of a second and the rest two 32-bit counts: the sum does not wrap.
    const std::uint64_t seconds = deeds.ticks_played / TICKS_PER_SECOND;
    const std::uint64_t extra = std::uint64_t{deeds.edits_made} + deeds.farthest;
    return seconds + std::min(extra, seconds / DEED_SECONDS_PER_EXTRA);
}

bool played_here(const KeptDeeds& deeds) { return deed_points(deeds) >= DEED_POINTS_THAT_COUNT; }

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
    // The least missed record of a player who is not on: those on are few,
    // so the walk past them is short. Past the count, none goes for one who
    // is on and did less: the count passes the limit until they leave. Past
    // the bytes one goes whatever it weighs, as a file must read back.
    auto least = [&](bool past_bytes) -> const Entry* {
        for (const Order& o : by_rank_) {
            bool someone_on = false;
            for (const Entry& e : o) {
                if (!on_.contains(e.player->key)) return &e;
                someone_on = true;
            }
            if (someone_on && !past_bytes) return nullptr;
        }
        return nullptr;
    };
    while (!empty() && (size() > limit || file_bytes() > max_bytes)) {
        const Entry* going = least(file_bytes() > max_bytes);
        if (!going) break;
        std::string key = going->player->key;
        drop(by_key_.find(key));
        book_->forgotten(key);
        forgotten.push_back(std::move(key));
    }
    return forgotten;
}

void KnownPlayers::went_off(const std::string& key) {
    if (auto it = on_.find(key); it != on_.end() && --it->second == 0) on_.erase(it);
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
