// Entering a world: the state of the previous world goes, the new world's
// metadata sets the seed, options and play mode, and loading begins.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/play_state.hpp"
#include "common/error.hpp"
#include "save/world_meta.hpp"

namespace morvatel {
struct GameState;
struct WorldMeta;
}

namespace morvatel::world_entry {

// What the playing layer resets and reads on entering folder `folder`.
// chosen_with_pad: the world was picked with the gamepad's confirm button.
void enter(GameState& gs, PlayState& play, const std::string& folder, bool chosen_with_pad);
// The same with the metadata given, for a world that has no folder of its own.
void enter_with_meta(GameState& gs, PlayState& play, const WorldMeta& meta, bool chosen_with_pad);

// The world's own rules from its metadata, on entry and again when its save
// is restored: the shared simulation's options and the difficulty.
void apply_world_switches(GameState& gs, const WorldMeta& meta);

// Which owner number each local player of a saved world had, in slot order,
// and the next number to hand out; kept beside the world's save so that no
// restored or new player inherits a departed player's things.
inline constexpr const char* LOCAL_OWNERS_FILE = "local_players.json";
struct LocalOwners {
    std::vector<std::uint64_t> owners;
    std::uint64_t next = 1;
};
Status write_local_owners(const std::string& folder, const std::vector<PlayerSlot>& slots, std::uint64_t next);
// None when the world has no such record (an older save); an error for a bad one.
Result<std::optional<LocalOwners>> read_local_owners(const std::string& folder);
// The file's text, as written and as read.
std::string local_owners_text(const LocalOwners& kept);
Result<LocalOwners> parse_local_owners(std::span<const std::uint8_t> bytes);
// Gives the restored players their saved owner numbers, or their positions
// for a world saved before owners were kept.
void restore_local_owners(GameState& gs);

}  // namespace morvatel::world_entry
