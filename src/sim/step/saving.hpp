// The simulation's side of saving and loading a world folder: the inputs a
// save takes (every player record whole, locks, armour and counters included)
// and a load applied to the simulation. Both hosts save through these.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "save/save.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel::sim {

// `carried[i]`, where given, is what player i holds outside their bag (a
// crafting grid, the stack on the cursor): the save keeps it in their bag, or
// in a grave at their feet where the bag has no room.
save::SaveInputs build_save_inputs(SimState& sim, const PlayerList& players, std::optional<std::string> owner,
                                   std::span<const std::vector<ItemStack>> carried = {});

struct LoadedSim {
    std::vector<PlayerSaveData> players;  // the legacy single-player record becomes one entry
    std::uint32_t chunks_read = 0;
    bool from_autosave = false;
    std::vector<std::uint32_t> locked_slots;  // of the first player's inventory
    std::vector<std::uint64_t> sats_tallies;  // in the order of `players`
};
// Reads the folder (its autosave first when asked and present) into the
// simulation: the world, the seed, the exhibits; every column read is marked
// loaded and edited. A failed load leaves the simulation's world as it was.
Result<LoadedSim> load_world(SimState& sim, std::string_view folder, bool prefer_autosave);

// Puts saved players into the host's records in slot order. A saved player
// with a position that is not finite is placed at spawn with a warning; saved
// players beyond the records are not restored.
void restore_players(const PlayerList& players, const LoadedSim& loaded, std::array<float, 3> spawn);

// What a save of either kind writes, taken on the thread that owns the
// world; parked columns go into it. Its number is sim.saves_gathered after
// the call. A main save first reads back the columns whose newest copy is in
// the autosave it ends.
Result<save::SaveSnapshot> gather_save(SimState& sim, save::SaveKind kind, std::string_view folder,
                                       const save::SaveInputs& in);
// Save number `gathered` (and so every one before it) is on disk: the columns
// parked before it was gathered are let go, to be read back when they return.
void save_written(SimState& sim, std::uint64_t gathered, save::SaveKind kind);

Status save_world(SimState& sim, const PlayerList& players, std::string_view folder,
                  std::optional<std::string> owner, std::span<const std::vector<ItemStack>> carried = {});
Status autosave_world(SimState& sim, const PlayerList& players, std::string_view folder,
                      std::optional<std::string> owner);

}  // namespace morvatel::sim
