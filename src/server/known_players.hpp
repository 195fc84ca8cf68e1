// The signed-in players a dedicated server keeps beside its world, by
// verified key (lowercase hex). Past the operator's limit the server forgets
// first the records that hold nothing a player would miss and of a player
// who did little there, then those that hold things or of one who played,
// then those with sats; within each, the one who did least first (by the
// doubling of time played, edits made and ground covered), then the one not
// seen for the longest. A stranger who comes with many fresh keys only ever
// pushes out records like their own. The file keeps the order in which they
// were last seen, so a restart knows it too.
#pragma once

#include <array>
#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "save/kept_players.hpp"

namespace morvatel {

// How many a server keeps unless the operator says otherwise, and the most the
// operator may set: that many records of a kilobyte each still make a file
// the server reads back. Records that together pass the file's bytes are
// forgotten as those past the count are, so every file written reads back.
inline constexpr std::size_t KNOWN_PLAYERS_DEFAULT = 10'000;
inline constexpr std::size_t KNOWN_PLAYERS_MOST = 262'144;
static_assert(KNOWN_PLAYERS_MOST * 1000 + KEPT_PLAYERS_HEAD_BYTES <= KEPT_PLAYERS_MAX_BYTES);

// How much a player would miss their record: the lower goes first.
enum class KeptWeight { Nothing, Things, Sats };
KeptWeight kept_weight(const KeptPlayer& player);
// What a player did, in points: a second played counts one, and edits made
// and blocks gone from the spawn one each, but together never more than one
// for every DEED_SECONDS_PER_EXTRA seconds played. What a script packs into
// seconds (four edits a tick, a sprint away) so earns at most half again its
// time, and minutes of play always weigh more than seconds of anything.
std::uint64_t deed_points(const KeptDeeds& deeds);
inline constexpr std::uint64_t DEED_SECONDS_PER_EXTRA = 2;
// Past this many, a record holding nothing weighs as one holding things, and
// its player is one the operator would miss in the log: minutes of play.
inline constexpr std::uint64_t DEED_POINTS_THAT_COUNT = 180;
bool played_here(const KeptDeeds& deeds);
// Within a weight, the doublings of a record's deed points: the lower goes first.
inline constexpr std::size_t DEED_TIERS = 65;
std::size_t deed_tier(const KeptDeeds& deeds);

class KnownPlayers {
public:
    KnownPlayers() = default;
    // A copy would tell the same book of changes it never made.
    KnownPlayers(const KnownPlayers&) = delete;
    KnownPlayers& operator=(const KnownPlayers&) = delete;
    KnownPlayers(KnownPlayers&&) = default;
    KnownPlayers& operator=(KnownPlayers&&) = default;

    std::size_t size() const { return by_key_.size(); }
    bool empty() const { return by_key_.empty(); }
    // The bytes the records take in the file, with its head.
    std::uint64_t file_bytes() const { return KEPT_PLAYERS_HEAD_BYTES + record_bytes_; }
    const KeptPlayer* find(std::string_view key) const;

    // The record of its key, now the last seen; one already kept is replaced.
    void keep(KeptPlayer player);
    // A key whose player is on is never forgotten: their game holds what
    // they have on the record the server keeps. Counted, as a key may come
    // on again before its earlier connection is let go.
    void came_on(const std::string& key) { ++on_[key]; }
    void went_off(const std::string& key);
    // Forgets past `limit` records, or past the bytes one file holds, the
    // least missed first, none of a player who is on; past the count, none
    // that weighs more than one of a player on (so the records may stay past
    // the limit while they are); the keys forgotten, in the order they went.
    std::vector<std::string> forget_past(std::size_t limit, std::uint64_t max_bytes = KEPT_PLAYERS_MAX_BYTES);
    // All records, the longest unseen first: the order the file keeps.
    std::vector<KeptPlayer> in_order() const;
    // What a save writes of them: the file as it stands now.
    KeptPlayersAt file_now() const { return {book_, book_->mark()}; }

private:
    struct Entry {
        KeptPlayersBook::Record player;
        std::uint64_t seen;  // the order they were last seen in
        std::size_t bytes;
    };
    using Order = std::list<Entry>;
    struct Place {
        std::size_t rank;  // into by_rank_
        Order::iterator at;
    };
    void drop(std::unordered_map<std::string, Place>::iterator it);

    // By weight, then deed tier; each the longest unseen first.
    std::array<Order, 3 * DEED_TIERS> by_rank_;
    std::unordered_map<std::string, Place> by_key_;
    std::unordered_map<std::string, std::size_t> on_;
    std::uint64_t seen_ = 0;
    std::uint64_t record_bytes_ = 0;
    std::shared_ptr<KeptPlayersBook> book_ = std::make_shared<KeptPlayersBook>();
};

// Whether a text is a player's key as the server writes it: 64 lowercase hex
// digits naming a point on the curve.
bool is_player_key(std::string_view key);

}  // namespace morvatel
