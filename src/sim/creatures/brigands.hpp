// The hostile side of the world's people: brigands that run home hurt and
// charge players after dark (berserkers at any hour), knights that strike
// hostile mobs beside them, and the ledger of players' crimes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/geom.hpp"
#include "entities/ecs.hpp"
#include "world/world_records.hpp"

namespace morvatel {

struct World;

namespace brigand {

// Daylight 0.05..1.0 of an effective time of day; below 0.3 it is night.
float light_level(std::uint32_t time_of_day);

// Steers brigands, marauders and berserkers ahead of the generic mob
// behaviour; players are positions in slot order.
void tick_brigand_overrides(EntityStore& store, std::span<const std::array<float, 3>> players, std::uint32_t time_of_day);

// The knights' strikes of one tick; returns how many landed a blow (counting
// blows on invulnerable mobs, which still start the rest).
std::uint32_t tick_knight_strikes(EntityStore& store);

}  // namespace brigand

namespace hostile_acts {

void record(std::vector<HostileAct>& ledger, BlockPos where, std::uint64_t tick);

}  // namespace hostile_acts

}  // namespace morvatel
