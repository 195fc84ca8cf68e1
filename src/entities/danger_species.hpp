// The species that fight back: bees sting whoever hit them, bears forage for
// crops and chests and turn on attackers, hyenas hunt by night, squids and
// fish swim (and choke on land), sharks hunt swimmers. Run by the desktop
// tick after the generic behaviour; effects come back as records.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "entities/bear_ai.hpp"
#include "entities/bee_ai.hpp"
#include "entities/species_ai.hpp"

namespace morvatel {

struct World;

namespace bee_ai {

enum class BeeOrderKind : std::uint8_t { FlyTo, Pursue, Sting, Hold };
struct BeeOrder {
    BeeOrderKind kind = BeeOrderKind::Hold;
    std::array<float, 3> point{};
    std::uint64_t target = 0;
};
struct BeeThreat {
    std::uint64_t slot = 0;
    std::array<float, 3> position{};
};
// Pure: the bee's next record and what it should do.
std::pair<BeeData, BeeOrder> tick_bee(BeeData bee, std::array<float, 3> pos, std::optional<BeeThreat> threat,
                                      std::uint64_t tick);

}  // namespace bee_ai

namespace bear_ai {

enum class BearEffectKind : std::uint8_t { None, EatCrop, TakeFood };
struct BearEffect {
    BearEffectKind kind = BearEffectKind::None;
    BlockPos at;
};
bool is_ripe_crop(std::uint16_t id);
BearEffect tick(BearData& bear, const World& world, BlockPos at, std::uint64_t tick);

}  // namespace bear_ai

namespace species_ai {

std::vector<BeeSting> dispatch_bees(EntityStore& store, Players players, std::uint64_t tick);
std::vector<BearWorldEffect> dispatch_bears(EntityStore& store, const World& world, Players players, std::uint64_t tick);
void dispatch_hyenas(EntityStore& store, Players players, std::uint32_t time_of_day);
void dispatch_squids(EntityStore& store, const World& world, std::uint64_t tick);
std::vector<SharkBite> dispatch_sharks(EntityStore& store, const World& world, Players players, std::uint64_t tick);

}  // namespace species_ai

}  // namespace morvatel
