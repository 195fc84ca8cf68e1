// The signed-in players a dedicated server keeps beside its world, by
// verified key (lowercase hex), in the order they were last seen: the one
// not seen for the longest time first. The file keeps that order, so a
// restart knows it too, and past the operator's limit that one is forgotten
// first, which keeps every save's rewrite of the file bounded.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "save/kept_players.hpp"

namespace morvatel {

// How many a server keeps unless the operator says otherwise; the operator's
// setting goes up to KEPT_PLAYERS_LIMIT, the most one file holds.
inline constexpr std::size_t KNOWN_PLAYERS_DEFAULT = 10'000;

class KnownPlayers {
public:
    std::size_t size() const { return by_key_.size(); }
    bool empty() const { return by_key_.empty(); }
    const KeptPlayer* find(std::string_view key) const;

    // The record of its key, now the last seen; one already kept is replaced.
    void keep(KeptPlayer player);
    // Forgets the longest unseen past `limit`; the keys forgotten, oldest first.
    std::vector<std::string> forget_past(std::size_t limit);
    // All records, the longest unseen first: the order the file keeps.
    std::vector<KeptPlayer> in_order() const;

private:
    std::list<KeptPlayer> order_;  // longest unseen first
    std::unordered_map<std::string, std::list<KeptPlayer>::iterator> by_key_;
};

// Whether a text is a player's key as the server writes it: 64 lowercase hex
// digits naming a point on the curve.
bool is_player_key(std::string_view key);

}  // namespace morvatel
