// What a joined game holds of its player and the server never hears of: the
// bag, the armour worn, the hotbar selection, hunger and the spawn point its
// deaths go back to. For a server joined
// signed in it is kept in the profile per server and key, written when
// leaving and now and then while playing, and given back on the next signed
// join there; the server gives back the place and health itself. A guest has
// no key to be known by, so nothing is kept for one.
#pragma once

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
// A joined game keeps its bag this often while playing: once a minute.
inline constexpr std::uint32_t KEEP_EVERY_STEPS = 1200;

// "<server> <player key>": the server by the operator it proved to be, else
// by the address as typed. None for a guest.
std::optional<std::string> key_of(const RemoteClient& client, std::string_view address);

// The bag kept under `key`, if any; a damaged file is kept aside and counts as none.
std::optional<PlayerSaveData> find(const std::filesystem::path& profile, std::string_view key);
// Replaces the bag kept under `key`, the file written whole.
Status keep(const std::filesystem::path& profile, std::string_view key, const PlayerRecord& player);

// The player's part of a record that its own game holds, and giving it back.
PlayerSaveData bag_of(const PlayerRecord& player);
void take_bag(PlayerRecord& player, const PlayerSaveData& bag);

}  // namespace server_bags
}  // namespace morvatel
