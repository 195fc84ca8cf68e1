// What a joined game holds of its player and the server never hears of: the
// bag, the armour worn, the hotbar selection, hunger and the spawn point its
// deaths go back to. For a server joined signed in it is kept in the profile
// per server, world and key, written within a second of each change and at
// every way out, and given back on the next signed join there; the server
// gives back the place and health itself. A guest has no key to be known by,
// so nothing is kept for one.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "save/kept_players.hpp"
#include "sim/state/player_record.hpp"

namespace morvatel {

class RemoteClient;

namespace server_bags {

inline constexpr std::string_view FILE_NAME = "server_bags.dat";
// A changed bag is written at most this long after the change, and no more
// often: a kill loses at most this much of it.
inline constexpr auto KEEP_WITHIN = std::chrono::seconds(1);

// The server an address reaches, whatever it was called: no scheme, path or
// pin, the host in lower case, every loopback name as one and the port always
// given ("ws://LocalHost:7/ws" and "127.0.0.1:7" are both "loopback:7").
std::string server_of(std::string_view address);
// "<server> world <seed> <player key>": the server by the operator it proved
// to be, else by `server_of` the address; the world by the seed it serves.
// None for a guest or before the server accepted the join.
std::optional<std::string> key_of(const RemoteClient& client, std::string_view address);

// The bag kept under `key`, if any; a damaged file is kept aside and counts as none.
std::optional<PlayerSaveData> find(const std::filesystem::path& profile, std::string_view key);
// Replaces the bag kept under `key`. The file is written whole beside the old
// one and then put in its place, so a kill leaves one or the other.
Status keep(const std::filesystem::path& profile, std::string_view key, const PlayerSaveData& bag);

// The player's part of a record that its own game holds, and giving it back.
PlayerSaveData bag_of(const PlayerRecord& player);
void take_bag(PlayerRecord& player, const PlayerSaveData& bag);

}  // namespace server_bags
}  // namespace morvatel
