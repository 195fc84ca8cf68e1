// Ravines: long narrow gorges, at most one per region cell of 40 x 40 chunks,
// drawn from the seed and the cell alone. Each column carves its own share of
// every ravine that reaches it, so the cut does not depend on the order in
// which columns are generated.
#pragma once

#include <cstdint>
#include <optional>

namespace morvatel {

struct World;
struct BiomeGenerator;

namespace ravine_gen {

inline constexpr std::int32_t CELL_CHUNKS = 40;

struct Ravine {
    std::int32_t sx = 0, sz = 0, h0 = 0;
    float angle = 0, half_length = 0, half_width = 0;
    std::int32_t depth = 0, bottom = 0, span = 1, reach = 0;
    bool lava = false;
};

// The region cell of a chunk column coordinate, rounding towards minus infinity.
std::int32_t cell_of(std::int32_t chunk);
// The ravine of region cell (gx, gz), if it has one.
std::optional<Ravine> ravine_of_cell(std::int32_t gx, std::int32_t gz, const BiomeGenerator& gen, std::uint32_t seed);

void place_ravines_for_column(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen,
                              std::uint32_t seed);

}  // namespace ravine_gen
}  // namespace morvatel
