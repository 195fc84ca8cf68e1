// Villages: every village cell of 512 × 512 blocks may hold one, decided from
// the seed and the cell alone, so each column writes its own share of every
// village within reach and columns agree in any generation order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "common/geom.hpp"
#include "world/item.hpp"

namespace morvatel {

struct World;
struct BiomeGenerator;

namespace village_gen {

inline constexpr std::int32_t CELL_BLOCKS = 512;
// Every block a village writes lies within this many blocks of its centre.
inline constexpr std::int32_t REACH = 48;

// The ground each slot keeps for its building: the largest plan it may be
// given, so the fallback hut and any plan fit. Buildings, the well and the
// campfire stay at least PATH_MARGIN columns apart, room for a path and the
// plaque in front of a house.
inline constexpr std::int32_t HOUSE_SLOT = 8;
inline constexpr std::int32_t WORKSHOP_SLOT = 10;
inline constexpr std::int32_t PATH_MARGIN = 2;
inline constexpr std::int32_t MAX_SLOT_RADIUS = REACH - WORKSHOP_SLOT + 1;

// Columns x .. x + w − 1 by z .. z + d − 1.
struct Footprint {
    std::int32_t x = 0, z = 0, w = 0, d = 0;
};

struct HouseSpec {
    std::int32_t x = 0, y = 0, z = 0;  // corner column and its ground height
    std::uint8_t facing = 0;           // door wall: 0 −z, 1 +x, 2 +z, 3 −x
    bool operator==(const HouseSpec&) const = default;
};

struct WorkshopSpec {
    std::int32_t x = 0, y = 0, z = 0;
    std::uint8_t profession = 0;
    bool operator==(const WorkshopSpec&) const = default;
};

struct VillageLayout {
    std::vector<HouseSpec> houses;
    std::vector<WorkshopSpec> workshops;
    BlockPos centre, well, campfire;
    bool operator==(const VillageLayout&) const = default;
};

struct Hash {
    std::uint32_t h = 0, b = 0;
};
Hash village_hash(std::uint32_t seed, std::int32_t gx, std::int32_t gz);

// The cell's village, or nothing. Pure: reads only the generator.
std::optional<VillageLayout> layout_for_cell(std::uint32_t seed, std::int32_t gx, std::int32_t gz,
                                             const BiomeGenerator& gen);

// The fallback workshop's block for a profession index.
std::uint16_t workstation_block(std::uint8_t profession);

using Anchors = std::map<std::pair<std::int32_t, std::int32_t>, BlockPos>;

// Writes the share of every village within reach that lies inside column
// (cx, cz), records plaques of plan-built houses, and reports each village
// whose reach overlaps the column in `anchors`.
void place_villages_for_column(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen,
                               std::uint32_t seed, Anchors& anchors);

struct ColumnBounds {
    std::int32_t x0 = 0, z0 = 0, x1 = 0, z1 = 0;
};
// Builds a plan unrotated with its corner at (x, y, z), clipped to the
// column, and records its architect plaque at (x, y + 1, z − 1).
void place_plan_via_procgen(World& world, const PlanData& plan, std::int32_t x, std::int32_t y, std::int32_t z,
                            ColumnBounds bounds);

// The column step: places villages and copies the anchors into the world.
void village_column_step(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen);

}  // namespace village_gen
}  // namespace morvatel
