// Player records kept by key outside world.dat: a dedicated server's
// signed-in players beside its world, and a joined game's own bag per server
// and key in the player's profile. One record form serves both: a key text,
// the player record world.dat holds, and the player's sats.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/error.hpp"
#include "save/world_save.hpp"

namespace morvatel {

// Records in one file, bytes in one key and in the whole file; past any of
// them the file is not ours. A writer keeps what it holds within all three.
inline constexpr std::size_t KEPT_PLAYERS_LIMIT = 1 << 20;
inline constexpr std::size_t KEPT_KEY_BYTES = 256;
inline constexpr std::uint64_t KEPT_PLAYERS_MAX_BYTES = 256ull << 20;
// The head and the count before the records.
inline constexpr std::uint64_t KEPT_PLAYERS_HEAD_BYTES = 16;

// What a player did where the record is kept: a server keeps first those
// who played there. Files of the first form carry none; a file carries them
// only once one record has any, so one that never does keeps the first form.
struct KeptDeeds {
    std::uint64_t ticks_played = 0;
    std::uint32_t edits_made = 0;
    std::uint32_t farthest = 0;  // blocks from the world's spawn, along the ground

    bool any() const { return ticks_played != 0 || edits_made != 0 || farthest != 0; }
    bool operator==(const KeptDeeds&) const = default;
    static constexpr auto FIELDS = std::tuple{&KeptDeeds::ticks_played, &KeptDeeds::edits_made, &KeptDeeds::farthest};
};

struct KeptPlayer {
    std::string key;  // whose it is; each file says what its keys name
    PlayerSaveData record;
    std::uint64_t sats_tally = 0;
    KeptDeeds deeds;  // written in the second form only

    bool operator==(const KeptPlayer&) const = default;
    static constexpr auto FIELDS =
        std::tuple{&KeptPlayer::key, &KeptPlayer::record, &KeptPlayer::sats_tally, &KeptPlayer::deeds};
};

struct KeptPlayersRead {
    std::vector<KeptPlayer> players;  // those before any damage, in file order
    std::string damage;               // why the rest was not read; empty when all was
};

Result<std::vector<std::uint8_t>> encode_kept_players(std::span<const KeptPlayer> players);
// The bytes one record takes in a file of the second form, the most it takes.
std::size_t kept_player_bytes(const KeptPlayer& player);
// A file with a head not ours or a count past the limit fails whole; a
// damaged record ends the list there, the records before it kept.
Result<KeptPlayersRead> decode_kept_players(std::span<const std::uint8_t> bytes);

// What changed in a file of kept players since it was written whole: for
// each key changed, in the order of its last change, its record now or none
// (forgotten). Read over the whole file it gives the file as it stands, so a
// save writes the few records that changed, not every one kept.
struct KeptChange {
    std::string key;
    std::optional<KeptPlayer> player;  // none: forgotten

    bool operator==(const KeptChange&) const = default;
};
struct KeptChangesRead {
    std::vector<KeptChange> changes;  // those before any damage, in file order
    std::string damage;               // why the rest was not read; empty when all was
};
Result<std::vector<std::uint8_t>> encode_kept_changes(std::span<const KeptChange> changes);
// As decode_kept_players: a head not ours or a count past the limit fails
// whole; a damaged entry ends the list there.
Result<KeptChangesRead> decode_kept_changes(std::span<const std::uint8_t> bytes);
// The records with the changes laid over them, in the order the file keeps.
std::vector<KeptPlayer> with_changes(std::vector<KeptPlayer> players, std::span<const KeptChange> changes);

// The records of `path`; none when there is no file. A file that does not
// read whole is copied beside itself as "<name>.damaged-<unix time>" first,
// so the next write over it loses nothing. Fails only when the file is there
// and cannot be read at all.
Result<std::vector<KeptPlayer>> read_kept_players_file(const std::filesystem::path& path);
// The changes of `path`, as read_kept_players_file reads records: none
// without a file, a damaged one copied aside and its entries before the damage used.
Result<std::vector<KeptChange>> read_kept_changes_file(const std::filesystem::path& path);
// The records of `path` with those of its changes file laid over them.
Result<std::vector<KeptPlayer>> read_kept_players_files(const std::filesystem::path& path,
                                                        const std::filesystem::path& changes);

// What a main save writes of the kept players: the whole file when it is
// due, and the changes since the whole file was last written (none: no
// changes file). The whole file is due at the first write, after a write
// that failed, and once the changes pass 1/KEPT_CHANGES_SHARE of it: each
// save then writes a small part of the file, and the whole now and then.
struct KeptPlayersFiles {
    std::optional<std::vector<std::uint8_t>> whole;
    std::vector<std::uint8_t> changes;
};
// Changes below this many bytes never make the whole file due.
inline constexpr std::size_t KEPT_CHANGES_FREE_BYTES = 64 << 10;
inline constexpr std::size_t KEPT_CHANGES_SHARE = 32;

// The file of kept players as the saves write it. The one thread that keeps
// records tells the book each change as it makes it; a save takes a mark,
// and its write, on any thread, brings the book's own copy up to that mark
// and encodes the file from it. So gathering a save costs nothing per record
// kept, and the file always agrees with the rest of the save it is written with.
class KeptPlayersBook {
public:
    using Record = std::shared_ptr<const KeptPlayer>;

    // The record of its key, now the last seen.
    void kept(Record player);
    void forgotten(std::string key);
    // Every change told so far.
    std::uint64_t mark() const;
    // The file as it stood at `mark`, the longest unseen first. Writes take
    // their marks in order; a mark older than one already written gives the
    // newer file.
    Result<std::vector<std::uint8_t>> encode_at(std::uint64_t mark);
    // The same for the main save: the changes since the whole file was last
    // written, and the whole file when it is due. `written` tells whether
    // the save that took them reached the disk; one that did not makes the
    // next whole.
    Result<KeptPlayersFiles> files_at(std::uint64_t mark);
    void written(bool ok);

private:
    void apply_until(std::uint64_t mark);

    struct Change {
        std::uint64_t number;
        std::string key;
        Record player;  // none: forgotten
    };
    mutable std::mutex changes_mutex_;
    std::deque<Change> changes_;
    std::uint64_t told_ = 0;

    std::mutex file_mutex_;  // one write at a time
    std::list<Record> order_;
    std::unordered_map<std::string, std::list<Record>::iterator> by_key_;
    // Each key changed since the whole file was written, by its last change.
    using Changed = std::pair<std::string, Record>;  // none: forgotten
    std::list<Changed> since_whole_;
    std::unordered_map<std::string, std::list<Changed>::iterator> changed_;
    bool whole_on_disk_ = false;
    std::size_t whole_bytes_ = 0;
};

// What a save writes of a book: its file at the moment the save was gathered.
struct KeptPlayersAt {
    std::shared_ptr<KeptPlayersBook> book;
    std::uint64_t mark = 0;

    Result<std::vector<std::uint8_t>> encode() const { return book->encode_at(mark); }
    Result<KeptPlayersFiles> files() const { return book->files_at(mark); }
};

}  // namespace morvatel
