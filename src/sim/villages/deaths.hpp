// Deaths: mobs at 0 health are removed and drop their loot, the player who
// killed them is credited; dead players leave a grave (or a marker) and come
// back at their spawn point.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/ecs.hpp"
#include "entities/mob.hpp"
#include "items/inventory.hpp"
#include "sim/state/sim_state.hpp"
#include "world/block_change.hpp"
#include "world/item.hpp"

namespace morvatel {

struct World;
struct PlayerRecord;
struct WolfData;

namespace deaths {

struct DeathEvent {
    Entity entity;
    std::array<float, 3> position{};
    MobType kind = MobType::Cow;
    std::optional<std::uint64_t> last_attacker;
};

// What dying animals carried, keyed by the dying entity itself so two deaths
// at one spot never share a snapshot.
struct Snapshots {
    std::vector<std::pair<Entity, std::string>> wolves;  // the wolf's owner key
    std::vector<std::pair<Entity, ChestData>> packs;
};

Snapshots snapshot_before_despawn(EntityStore& store);
// Removes everything at or below 0 health; the mobs among them, in order.
std::vector<DeathEvent> despawn_dead(EntityStore& store);

std::uint32_t drop_seed(float x, float z, std::uint32_t time_of_day);
void spawn_drops_for_death(EntityStore& store, const World& world, const Snapshots& snaps, const DeathEvent& death,
                           std::uint32_t time_of_day);

inline constexpr std::uint64_t VILLAGER_PENALTY_TICKS = 600;

// The death phase: removal, loot and, when `credit` is set, the kill credit
// of each death, which goes only to the player whose hit last hurt the mob.
// What a credited kill costs its player is told on the shared notice line.
// The graves a fallen builder's refund laid, for the caller to send.
std::vector<BlockChange> run_mob_deaths(SimState& sim, const PlayerList& players, bool credit);

// Lays `stacks` in a new grave at grave_cell(`at`), so a save keeps them, each
// split to what one slot holds. With no open cell near, the grave takes the
// place of the nearest fluid of the column, else of its nearest plain block,
// which goes into the grave as what breaking it gives; never of a record,
// a door or bedrock. Only a column of nothing else leaves the things dropped
// there as items. The grave's change, if one was laid.
std::optional<BlockChange> lay_grave(SimState& sim, std::array<float, 3> at, std::vector<ItemStack> stacks,
                                     std::uint32_t salt);

// ---- Players ----

struct PlayerDeathOutcome {
    std::optional<std::string> notice;  // for 6 s
    std::vector<BlockChange> changes;   // the grave, if one was made
    std::string loss;                   // what became of the player's things, for the death screen
};

// The first free cell for a grave near a death: the cell itself, straight up,
// then square rings; none when all are taken.
std::optional<BlockPos> find_safe_grave_pos(const World& world, std::int32_t x, std::int32_t y, std::int32_t z);
// Where things nobody may lose lie: beside the feet first, as a death's grave;
// someone deep under water, in lava, inside a block or past the world's top
// or bottom has no such cell, so then the first open cell of their column
// above them, or failing that below; a column with none has the nearest
// loaded column beside it within 8 that has one, nearest the height of `at`.
// Only open cells: a caller may turn the cell back into air.
std::optional<BlockPos> grave_cell(const World& world, std::array<float, 3> at);
// Handles a fresh death once: the marker, then the grave laid as lay_grave
// lays one (nothing when the world keeps inventories). `also_carried` is
// what the player held outside the inventory (a crafting grid that did not
// fit back): it goes with the inventory into the grave, and where the world
// keeps inventories, which have no room for it, into a grave of its own.
PlayerDeathOutcome handle_player_death(SimState& sim, PlayerRecord& p, std::size_t slot,
                                       std::vector<ItemStack> also_carried = {});
// Back at the spawn point with full health and food.
void respawn(PlayerRecord& p);

// A player's use of a grave: takes back what fits. Empty graves go away.
struct ReclaimOutcome {
    std::string notice;
    std::optional<BlockChange> change;
};
std::optional<ReclaimOutcome> reclaim_grave(World& world, BlockPos at, Inventory& inv);
// Slots past the inventory's are added where they fit. True when every
// grave slot is empty afterwards.
bool restore_to_inventory(GraveData& grave, Inventory& inv);

}  // namespace deaths

}  // namespace morvatel
