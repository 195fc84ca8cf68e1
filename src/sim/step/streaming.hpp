// Columns coming into play and leaving it, for every host: generation (on the
// workers), light and fluid registration on the way in; on the way out a
// column that was never edited is forgotten (generation makes it again), an
// edited one is kept until the next save writes it, then read back from the
// save when it returns. Memory follows the loaded area, not the area visited.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/state/sim_state.hpp"

namespace morvatel::sim {

ColumnKey column_of(float x, float z);

// Nearest first to c0, ties in scan order.
std::vector<ColumnKey> columns_around(ColumnKey c0, std::int32_t radius);

// Brings a column into play now: a build already asked for is waited for and
// merged; an edited column comes back from memory or the save; any other is
// made on this thread. A loaded column is lit and populated again.
void load_column(SimState& sim, ColumnKey c);
// The same for many columns, made side by side on the workers and merged in
// the order given.
void load_columns(SimState& sim, std::span<const ColumnKey> columns);
// Takes a column out of play; its scattered animals go with it. A column never
// edited is forgotten (generation makes it again); an edited one waits for the
// next save, which lets it go. A build of it still running is discarded.
void drop_column(SimState& sim, ColumnKey c);

// A joined game learns that its server sends the world's ground whole (a
// flat or gallery world): it makes no column of its own from now on, and the
// columns it made from the seed go (streaming brings them back empty until
// the server's come). Those columns, for their meshes.
std::vector<ColumnKey> take_ground_from_server(SimState& sim);

// For a world that is never saved here (a joined game): parked columns further
// than `keep` columns from every centre are forgotten with their edit mark, so
// they come back from the seed, or from whoever sent them, when met again.
// Returns how many went.
std::size_t let_go_of_parked(SimState& sim, std::span<const ColumnKey> centres, std::int32_t keep);

// Hands the column to a worker unless it is loaded, edited (kept columns are
// not generated) or asked for already; `near` is the centre that wants it.
// True when a build started.
bool request_column(SimState& sim, ColumnKey c, ColumnKey near);
// Waits for every column asked for, or the first `max` of them, and merges
// them nearest their centre first, then by key; returns them in merge order.
// The rest stay asked for. Builds whose column came into play meanwhile are
// discarded.
std::vector<ColumnKey> merge_requested(SimState& sim, std::size_t max = SIZE_MAX);
// The same without waiting: only builds already finished are merged, at
// most `max` of them, in the same order; the rest stay asked for.
std::vector<ColumnKey> merge_finished(SimState& sim, std::size_t max);

// Whether generated worlds of this kind have a bedrock floor to check.
bool floor_check_on(const World& world);
bool has_floor(const World& world, ColumnKey c);

struct StreamStep {
    std::vector<ColumnKey> loaded;   // in play since the last call, in merge order
    std::vector<ColumnKey> dropped;
    std::size_t unfloored = 0;       // loaded columns found without a floor, to be made again
};
// One streaming step around the centres. First the columns the previous call
// asked for are merged (those no centre is near any more are let go), then at
// most `budget` missing columns within `radius` of any centre (those nearest
// their own centre first) are asked for from the workers (an edited one comes
// back from memory at once, or is read back from the save on a worker), and
// columns farther than radius + 2 from every centre are dropped. Loaded
// columns without their floor are made again on a worker, once.
// A column asked for is in play from the next call on, whatever the workers'
// timing: the same calls give the same world with any number of workers.
StreamStep stream(SimState& sim, std::span<const ColumnKey> centres, std::int32_t radius, std::size_t budget);
// The same with a radius of its own for each centre (a hosted world keeps
// its guests' columns at the server's view distance).
struct StreamCentre {
    ColumnKey column;
    std::int32_t radius = 0;
};
StreamStep stream(SimState& sim, std::span<const StreamCentre> centres, std::size_t budget);
// A step that never waits for the workers: what they have finished comes
// into play (at most `budget` columns), the rest a later step. When a column
// arrives then depends on the workers' timing, so only a host that draws
// frames as they come uses it; what each column holds does not change.
StreamStep stream_unwaiting(SimState& sim, std::span<const StreamCentre> centres, std::size_t budget);

// Takes out of play every column farther than its radius from each of the
// centres, and drops builds of such columns, asking for nothing. Returns how
// many columns went.
std::size_t let_go_beyond(SimState& sim, std::span<const StreamCentre> keep);

// Whether every column under a body standing at (x, z) is in play. Over a
// column that is not, a body would find nothing to stand on.
bool footing_in_play(const World& world, float x, float z);

// The end-of-load repair: columns near c0 that lack their floor are made
// again (once each) on the workers, and come into play with the next
// streaming step. Returns them.
std::vector<ColumnKey> repair_void_columns(SimState& sim, ColumnKey c0, std::int32_t radius);

// A place to stand near (x0, z0): the first open surface in rings around it.
std::array<std::int32_t, 3> find_surface_spawn(const World& world, const BiomeGenerator& biomes, std::int32_t x0,
                                               std::int32_t z0);

}  // namespace morvatel::sim
