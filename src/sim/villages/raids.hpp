// Village raids: the scheduler that picks rich, busy villages every 6000
// ticks, the life cycle warned → active → repelled or fell, the waves, the
// credit for each raider that dies and the settlement of a finished raid.
// Raids live in the world record; raiders are ordinary mobs marked with the
// raid's id and are not saved.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entities/ecs.hpp"
#include "entities/mob.hpp"
#include "sim/state/sim_state.hpp"
#include "world/world_records.hpp"

namespace morvatel {

struct World;
struct BiomeGenerator;

namespace raid {

std::string_view wave_name(WaveKind kind);
// The raiders of a wave, in spawning order.
std::vector<std::pair<MobType, std::uint32_t>> wave_raiders(WaveKind kind);
std::uint32_t wave_size(WaveKind kind);
// Smallest tier first: below 500 sats Small, below 5000 Medium, else Large.
WaveKind wave_for_treasury(std::uint64_t sats);

// Runs once per period (period 0 always); the ids of the raids it scheduled.
std::vector<std::uint32_t> tick_scheduler_daily(World& world, EntityStore& entities, const BiomeGenerator& gen,
                                                std::uint64_t period, std::uint64_t tick);

struct RaidSpawn {
    std::uint32_t id = 0;
    std::vector<std::pair<MobType, std::array<float, 3>>> raiders;
};

struct RaidResolution {
    std::optional<std::uint64_t> killing_blow;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> contribution_table;
    GridCell village_id;
    BlockPos village_anchor;
    WaveKind wave_kind = WaveKind::Small;
    std::uint64_t treasury_drain = 0;
    std::uint32_t id = 0;
    RaidStatus outcome = RaidStatus::Fell;
};

struct RaidProgress {
    std::vector<RaidSpawn> spawns;
    std::vector<RaidResolution> resolutions;
};
RaidProgress tick_raids(std::vector<Raid>& raids, std::uint64_t tick);

// One raider of raid `id` died at `where`: the nearest living player within
// 24 blocks of the village centre is credited (players in slot order).
void credit_raid_kill(World& world, std::uint32_t id, const std::array<float, 3>& where, const PlayerList& players);

// Raiders brought to 0 health are credited once: their mark is taken off, so
// the death step that removes them does not count them again.
std::uint32_t credit_fallen_raiders(SimState& sim, const PlayerList& players);

Entity spawn_raider(EntityStore& entities, std::uint32_t id, MobType kind, const std::array<float, 3>& at);

// What a host redraws after the raid step; what it tells everyone goes to the outbox.
struct RaidStepOutcome {
    std::set<ChunkKey> remesh;
};

// The raid stretch of the desktop's tick: scheduling on multiples of 6000,
// waves, settlement and clean-up. The warning is told only when some player
// keeps a sats account; the richest reward follows the world's sats switch.
// Raids are scheduled once a day of this many ticks.
inline constexpr std::uint64_t RAID_DAY_TICKS = 6000;
RaidStepOutcome run_raid_step(SimState& sim, const PlayerList& players);

// A loaded world's tick counter starts again, and its raiders were not saved:
// a warned raid is warned anew from `tick`; an active one is called off, its
// stake returned, nobody's reputation touched. Returns the chunks whose
// campfires stopped warning.
std::set<ChunkKey> settle_after_load(World& world, std::uint64_t tick);

// Every 20 ticks each player notes the villages within 24 blocks; the first
// player's new finds are announced. Returns the toast, if any.
std::optional<std::string> discover_villages(const World& world, const PlayerList& players,
                                             std::vector<std::set<GridCell>*> visited);

// Every REPUTATION_DECAY_EVERY ticks (not at 0) each reputation moves one step toward 0.
inline constexpr std::uint64_t REPUTATION_DECAY_EVERY = 6000;
void decay_reputation(const PlayerList& players);

}  // namespace raid
}  // namespace morvatel
