// Brigand hideouts: hideout cells of 1024 × 1024 blocks may hold one, decided
// from the seed and the cell. Each column writes its share of a palisade with
// a gate, a cold campfire, a loot chest, corner torches, a banner and three or
// four huts, and records the hideout's running state in the world.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/geom.hpp"
#include "world/hideout_record.hpp"
#include "world/item.hpp"

namespace morvatel {

struct World;
struct BiomeGenerator;

namespace brigand_hideout_gen {

inline constexpr std::int32_t CELL_BLOCKS = 1024;
inline constexpr std::int32_t REACH = 32;
// A hideout keeps this far (Chebyshev) from every village centre.
inline constexpr std::int32_t VILLAGE_CLEARANCE = 128;

struct Hash {
    std::uint32_t t = 0, b = 0;
};
Hash hideout_hash(std::uint32_t seed, std::int32_t gx, std::int32_t gz);
std::uint32_t hideout_loot_hash(std::uint32_t seed, std::int32_t gx, std::int32_t gz);

struct HideoutLayout {
    BlockPos centre;
    std::vector<BlockPos> huts;
    std::uint32_t max_brigands = 4;
    bool has_berserker = false;
    bool operator==(const HideoutLayout&) const = default;
};

// The cell's hideout, or nothing. Pure: villages are judged by their own
// layouts, not by what the world has recorded, so every column agrees.
std::optional<HideoutLayout> hideout_for_cell(std::uint32_t seed, std::int32_t gx, std::int32_t gz,
                                              const BiomeGenerator& gen);

std::vector<ItemStack> seed_hideout_loot(std::uint32_t seed, std::int32_t gx, std::int32_t gz);

void place_hideouts_for_column(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen,
                               std::uint32_t seed);

void hideout_column_step(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen);

}  // namespace brigand_hideout_gen
}  // namespace morvatel
