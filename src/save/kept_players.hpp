// Player records kept by key outside world.dat: a dedicated server's
// signed-in players beside its world, and a joined game's own bag per server
// and key in the player's profile. One record form serves both: a key text,
// the player record world.dat holds, and the player's sats.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "save/world_save.hpp"

namespace morvatel {

// Records in one file, and bytes in one key; past either the file is not ours.
inline constexpr std::size_t KEPT_PLAYERS_LIMIT = 1 << 20;
inline constexpr std::size_t KEPT_KEY_BYTES = 256;
inline constexpr std::uint64_t KEPT_PLAYERS_MAX_BYTES = 256ull << 20;

struct KeptPlayer {
    std::string key;  // whose it is; each file says what its keys name
    PlayerSaveData record;
    std::uint64_t sats_tally = 0;

    bool operator==(const KeptPlayer&) const = default;
    static constexpr auto FIELDS = std::tuple{&KeptPlayer::key, &KeptPlayer::record, &KeptPlayer::sats_tally};
};

struct KeptPlayersRead {
    std::vector<KeptPlayer> players;  // those before any damage, in file order
    std::string damage;               // why the rest was not read; empty when all was
};

Result<std::vector<std::uint8_t>> encode_kept_players(std::span<const KeptPlayer> players);
// A file with a head not ours or a count past the limit fails whole; a
// damaged record ends the list there, the records before it kept.
Result<KeptPlayersRead> decode_kept_players(std::span<const std::uint8_t> bytes);

// The records of `path`; none when there is no file. A file that does not
// read whole is copied beside itself as "<name>.damaged-<unix time>" first,
// so the next write over it loses nothing. Fails only when the file is there
// and cannot be read at all.
Result<std::vector<KeptPlayer>> read_kept_players_file(const std::filesystem::path& path);

}  // namespace morvatel
