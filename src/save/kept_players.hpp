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
    // Nobody gets farther from the spawn than the world's corner.
    void after_read(Reader&);
};
inline constexpr std::uint32_t KEPT_FARTHEST_MOST = 1'414'214;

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
    std::vector<KeptPlayer> players;  // those that read whole, in file order
    std::string damage;               // what was not read; empty when all was
};

// Written in the third form: each record with its length and checksum, so a
// damaged one is known and passed over, and the rest are read.
Result<std::vector<std::uint8_t>> encode_kept_players(std::span<const KeptPlayer> players);
// The bytes one record takes in a file of the third form.
std::size_t kept_player_bytes(const KeptPlayer& player);
// A file with a head not ours or a count past the limit fails whole. In the
// third form a damaged record is skipped and the reading goes on at the next
// one; in the first two, which carry no checksums, damage ends the list
// there, the records before it kept.
Result<KeptPlayersRead> decode_kept_players(std::span<const std::uint8_t> bytes);

// What changed in a file of kept players since it was written whole: for
// each key changed, in the order of its last change, its record now or none
// (forgotten). Read over the whole file it gives the file as it stands, so a
// save writes the few records that changed, not every one kept.
struct KeptChange {
    std::string key;
    std::optional<KeptPlayer> player;  // none: forgotten
    std::uint64_t save = 0;            // the number of the world's save it was written with

    bool operator==(const KeptChange&) const = default;
};
struct KeptChangesRead {
    std::vector<KeptChange> changes;  // those that read whole, in file order
    std::string damage;               // what was not read; empty when all was
    std::size_t unsaved = 0;          // written by a save that never counted
};
// Written in the second form: a head, then each change with its length and
// checksum, so the changes of later saves are added at the end of the file.
Result<std::vector<std::uint8_t>> encode_kept_changes(std::span<const KeptChange> changes);
// A head not ours fails whole. In the second form a damaged change is
// skipped and the reading goes on at the next, and one written by a save
// numbered past `saved_through` (the world's last save that counted) is left
// out: it was added before a save that never finished. In the first form a
// count past the limit fails whole and a damaged entry ends the list there.
Result<KeptChangesRead> decode_kept_changes(std::span<const std::uint8_t> bytes,
                                            std::optional<std::uint64_t> saved_through = std::nullopt);
// The records with the changes laid over them, in the order the file keeps.
std::vector<KeptPlayer> with_changes(std::vector<KeptPlayer> players, std::span<const KeptChange> changes);

// The records of `path`; none when there is no file. A file that does not
// read whole is copied beside itself as "<name>.damaged-<unix time>" first,
// so the next write over it loses nothing. Fails only when the file is there
// and cannot be read at all.
Result<std::vector<KeptPlayer>> read_kept_players_file(const std::filesystem::path& path);
// The changes of `path`, as read_kept_players_file reads records: none
// without a file, a damaged one copied aside and its entries before the damage used.
// Changes of saves past `saved_through` are left out, as decode_kept_changes does.
Result<std::vector<KeptChange>> read_kept_changes_file(const std::filesystem::path& path,
                                                       std::optional<std::uint64_t> saved_through = std::nullopt);
// The records of `path` with those of its changes file laid over them.
Result<std::vector<KeptPlayer>> read_kept_players_files(const std::filesystem::path& path,
                                                        const std::filesystem::path& changes,
                                                        std::optional<std::uint64_t> saved_through = std::nullopt);
// Adds `bytes` to the changes file at `at`, its length when the last save
// that counted wrote it (whatever a save that did not count added after it
// goes), and flushes them. Never through a link, nor to anything but a file.
Status append_kept_changes(const std::filesystem::path& path, std::uint64_t at, std::span<const std::uint8_t> bytes);

// What a main save writes of the kept players: the whole file when it is
// due; otherwise the changes it made, added at the end of the changes file
// (`appended`, at `append_at`), or a new changes file holding them
// (`changes`) when there is none. The whole file is due at the first write,
// after a write that failed, and once the changes file would pass
// 1/KEPT_CHANGES_SHARE of it: each save then writes what changed, and the
// whole file now and then.
struct KeptPlayersFiles {
    std::optional<std::vector<std::uint8_t>> whole;
    std::vector<std::uint8_t> changes;
    std::vector<std::uint8_t> appended;
    std::uint64_t append_at = 0;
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
    // The same for the main save numbered `save`: the changes since the
    // last main save, and the whole file when it is due. `written` tells
    // whether the save that took them reached the disk; one that did not
    // makes the next whole.
    Result<KeptPlayersFiles> files_at(std::uint64_t mark, std::uint64_t save);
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
    // Each key changed since the last main save, by its last change.
    using Changed = std::pair<std::string, Record>;  // none: forgotten
    std::list<Changed> since_save_;
    std::unordered_map<std::string, std::list<Changed>::iterator> changed_;
    bool whole_on_disk_ = false;
    std::size_t whole_bytes_ = 0;
    // The changes file's bytes as the last save that counted left it (none:
    // no file), and as the save being written leaves it.
    std::uint64_t changes_on_disk_ = 0;
    std::uint64_t changes_after_save_ = 0;
};

// What a save writes of a book: its file at the moment the save was gathered.
struct KeptPlayersAt {
    std::shared_ptr<KeptPlayersBook> book;
    std::uint64_t mark = 0;

    Result<std::vector<std::uint8_t>> encode() const { return book->encode_at(mark); }
    Result<KeptPlayersFiles> files(std::uint64_t save) const { return book->files_at(mark, save); }
};

}  // namespace morvatel
