// Columns being generated off the thread that owns the world. Each is made,
// with all its generation steps and its own light, into a world of its own;
// the owner merges finished ones in an order of its own, so what comes into
// play never depends on which worker ran or when it finished.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "world/block.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/fluids.hpp"

namespace morvatel {

class WorkerPool;

struct ColumnBuild {
    // Made from the seed; made again over a column in play that lost its
    // floor; or an edited column read back from the save.
    enum class Kind : std::uint8_t { Generate, Repair, ReadBack };
    Kind kind = Kind::Generate;
    ColumnKey column;
    ColumnKey near;  // the centre that asked for it: merges go nearest first
    World made;
    fluids::ColumnSources sources;  // found in `made` by the worker
    // A read-back: where from, and what came of it.
    std::string folder;
    bool autosave_first = false;
    std::vector<std::pair<ChunkKey, Chunk>> read;
    std::string read_error;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

// What generation reads besides the world's options, copied once for every
// column asked for in one pass rather than once a column.
struct GenerationInputs {
    std::shared_ptr<const PlanRegistry> plans;
    std::shared_ptr<const BiomeGenerator> biomes;
    std::shared_ptr<const BlockRegistry> registry;
};

struct ColumnBuilds {
    WorkerPool* pool = nullptr;  // none: the program's pool
    // Set for the length of one streaming pass, then let go.
    std::optional<GenerationInputs> pass_inputs;
    // Asked for and not merged yet, in asking order; at most one per column.
    std::vector<std::shared_ptr<ColumnBuild>> in_flight;
    std::uint64_t started = 0;  // columns handed to a worker, ever
};

}  // namespace morvatel
