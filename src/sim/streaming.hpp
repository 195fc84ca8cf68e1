// Columns coming into play and leaving it, for every host: generation, light
// and fluid registration on the way in; on the way out a column that was never
// edited is forgotten (generation makes it again), an edited one keeps its
// chunks in the world so it is saved and comes back as it was left.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/sim_state.hpp"

namespace morvatel::sim {

ColumnKey column_of(float x, float z);

// Nearest first to c0, ties in scan order.
std::vector<ColumnKey> columns_around(ColumnKey c0, std::int32_t radius);

// Generates the column unless it is loaded or was edited and kept, marks it
// loaded, lights it, registers its fluids and scatters its animals.
void load_column(SimState& sim, ColumnKey c);
// Takes a column out of play (see above); its scattered animals go with it.
void drop_column(SimState& sim, ColumnKey c);

// Whether generated worlds of this kind have a bedrock floor to check.
bool floor_check_on(const World& world);
bool has_floor(const World& world, ColumnKey c);

struct StreamStep {
    std::vector<ColumnKey> loaded;   // in load order
    std::vector<ColumnKey> dropped;
    std::size_t unfloored = 0;       // loaded columns found without a floor and made again
};
// Loads at most `budget` missing columns within `radius` of any centre (the
// first centre's nearest first) and drops columns farther than radius + 2
// from every centre. Loaded columns without their floor are made again, once.
StreamStep stream(SimState& sim, std::span<const ColumnKey> centres, std::int32_t radius, std::size_t budget);
// The same with a radius of its own for each centre (a hosted world keeps
// its guests' columns at the server's view distance).
struct StreamCentre {
    ColumnKey column;
    std::int32_t radius = 0;
};
StreamStep stream(SimState& sim, std::span<const StreamCentre> centres, std::size_t budget);

// The end-of-load repair: columns near c0 that lack their floor are made
// again (once each). Returns them.
std::vector<ColumnKey> repair_void_columns(SimState& sim, ColumnKey c0, std::int32_t radius);

// A place to stand near (x0, z0): the first open surface in rings around it.
std::array<std::int32_t, 3> find_surface_spawn(const World& world, const BiomeGenerator& biomes, std::int32_t x0,
                                               std::int32_t z0);

}  // namespace morvatel::sim
