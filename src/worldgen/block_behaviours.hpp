// Four small block behaviours without state of their own: snow settling on
// cold columns, tapped rubber logs recovering, honey taken from hives and
// composters turning scraps into compost and compost into saltpetre.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/geom.hpp"
#include "world/block_entity_records.hpp"
#include "world/item.hpp"

namespace morvatel {

struct World;
class BiomeGenerator;

// One cell a behaviour changed, with what was there.
struct CellEdit {
    BlockPos pos;
    std::uint16_t old_block = 0;
    std::uint16_t new_block = 0;
    std::uint8_t meta = 0;
};

namespace snowfall {
inline constexpr std::uint64_t INTERVAL = 6000;
inline constexpr std::uint8_t LAYER_STEP = 32;
inline constexpr std::uint8_t THICKEST_LAYER = 224;
// Every 6000 ticks, one chance in two per cold column to lay or thicken snow
// on its generated ground; a thick layer becomes a snow block.
std::vector<CellEdit> tick_snowfall(World& world, const BiomeGenerator& biomes, std::uint32_t seed,
                                    std::uint64_t tick);
}  // namespace snowfall

namespace rubber {
// A tapped log is ready again this many ticks later.
inline constexpr std::uint64_t RECOVERY_TICKS = 24000;
bool apply_tap(World& world, BlockPos p, std::uint64_t tick);
// Logs whose day is over become rubber logs again; entries whose block
// changed meanwhile leave quietly.
std::vector<CellEdit> tick_rubber_cooldowns(World& world, std::uint64_t tick);
}  // namespace rubber

namespace bee_hive {
inline constexpr std::uint8_t MAX_HONEY = 5;
inline constexpr std::uint64_t HONEY_INTERVAL = 1200;
enum class Harvest { None, Honey, Comb };
struct HarvestResult {
    Harvest kind = Harvest::None;
    std::optional<ItemStack> stack;
};
HarvestResult resolve_right_click(HiveData& hive, const std::optional<Item>& held);
// Every 1200 ticks each hive with a bee within 8 blocks of its centre gains
// a unit of honey, up to 5.
void fill_hives(World& world, const std::vector<std::array<float, 3>>& bees, std::uint64_t tick);
}  // namespace bee_hive

namespace composter {
bool is_compostable(const Item& item);
bool try_load_input(WorkstationState& state, const Item& item);
// 0 idle or blocked, 1 working, 2 a product made in this step.
int tick_one(WorkstationState& state);
}  // namespace composter

}  // namespace morvatel
