// The in-memory voxel world: loaded chunks by key, meta bytes, the block-update
// scheduler, the options and the world-wide lists. One owner thread, no locks.
//
// Members owned in meaning by other subsystems (block entities, face attachments,
// plans, raids, plots...) live here so that they are saved and reset with the
// world; each is added next to the records of its own module.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/geom.hpp"
#include "world/block_change.hpp"
#include "world/block_entity.hpp"
#include "world/block_update.hpp"
#include "world/chunk.hpp"
#include "world/designs.hpp"
#include "world/world_lists.hpp"

namespace morvatel {

// A column: the six chunks sharing (x >> 4, z >> 4).
struct ColumnKey {
    std::int32_t x = 0, z = 0;
    friend constexpr bool operator==(const ColumnKey&, const ColumnKey&) = default;
};
struct ColumnKeyHash {
    std::size_t operator()(const ColumnKey& k) const { return hash3(k.x, 0, k.z); }
};

struct World : WorldBlockEntities, WorldLists {
    std::unordered_map<ChunkKey, Chunk, ChunkKeyHash> chunks;
    // Columns that were generated, loaded or received. Simulation and light
    // never write outside them: a stray chunk there would stop the column from
    // ever being generated and would be saved as a hole.
    std::unordered_set<ColumnKey, ColumnKeyHash> loaded_columns;
    std::unordered_map<BlockPos, std::uint8_t, BlockPosHash> meta_bytes;  // non-zero values only
    // Columns whose blocks differ from what generation makes of them: every
    // block or meta write marks its column (unless marks_edits is off), so a
    // column leaving play is kept, and saved, only when it has to be.
    std::unordered_set<ColumnKey, ColumnKeyHash> edited_columns;
    // Off while the world's own processes write (snow, fluids, fire, growth,
    // decay): stepping and generation remake their work, so it never makes a
    // column worth keeping on its own.
    bool marks_edits = true;
    // Edited columns that left play since the last save: their chunks wait
    // here to be written, then are let go and read back from the save.
    std::unordered_map<ColumnKey, std::vector<std::pair<ChunkKey, Chunk>>, ColumnKeyHash> parked_columns;
    UpdateScheduler update_scheduler;
    // Cable cells of lit networks (only true is stored); rebuilt by the power
    // network after a load, never saved.
    std::unordered_map<BlockPos, bool, BlockPosHash> powered_cables;

    // Options chosen at creation; clear() keeps them.
    std::string world_type = "normal";
    std::string ground = "grass";
    std::uint8_t water_depth = 3;
    std::string time_lock = "cycle";
    bool is_workshop = false;
    bool mobs_enabled = true;
    bool keep_inventory = false;

    // --- blocks -------------------------------------------------------------
    std::uint16_t get_block(std::int32_t x, std::int32_t y, std::int32_t z) const;
    // Ignores y outside 0..95; creates an all-zero chunk when absent.
    void set_block(std::int32_t x, std::int32_t y, std::int32_t z, std::uint16_t id);
    void place_player_block(std::int32_t x, std::int32_t y, std::int32_t z, std::uint16_t id);
    void set_placed(std::int32_t x, std::int32_t y, std::int32_t z, bool placed);
    bool is_placed(std::int32_t x, std::int32_t y, std::int32_t z) const;

    // --- meta bytes ---------------------------------------------------------
    std::uint8_t meta_at(BlockPos p) const;
    void set_meta(BlockPos p, std::uint8_t value);  // 0 removes the entry

    // --- light --------------------------------------------------------------
    std::uint8_t sky_light_at(std::int32_t x, std::int32_t y, std::int32_t z) const;
    std::uint8_t block_light_at(std::int32_t x, std::int32_t y, std::int32_t z) const;
    void set_sky_light_at(std::int32_t x, std::int32_t y, std::int32_t z, std::uint8_t level);
    void set_block_light_at(std::int32_t x, std::int32_t y, std::int32_t z, std::uint8_t level);
    // max(sky - 4, block): the level other systems compare against.
    std::uint8_t effective_light_at(std::int32_t x, std::int32_t y, std::int32_t z) const;

    // --- chunks -------------------------------------------------------------
    const Chunk* get_chunk(ChunkKey key) const;
    Chunk* get_chunk_mut(ChunkKey key);
    Chunk& chunk_or_create(ChunkKey key);

    void mark_column_loaded(std::int32_t cx, std::int32_t cz) { loaded_columns.insert({cx, cz}); }
    bool is_column_loaded(std::int32_t cx, std::int32_t cz) const { return loaded_columns.contains({cx, cz}); }
    // Whether block (x, z) lies in a loaded column.
    bool is_loaded_at(std::int32_t x, std::int32_t z) const { return is_column_loaded(x >> 4, z >> 4); }
    void mark_edited(std::int32_t x, std::int32_t z) {
        if (marks_edits) edited_columns.insert({x >> 4, z >> 4});
    }
    bool is_column_edited(ColumnKey c) const { return edited_columns.contains(c); }

    // --- block updates ------------------------------------------------------
    void mark_dirty(BlockPos p) { update_scheduler.queue(p); }
    void schedule_update(BlockPos p, std::uint64_t delay, UpdateKind kind, std::uint64_t now) {
        update_scheduler.schedule(p, delay, kind, now);
    }

    // Applies an edit from the server. False when nothing changed, including any
    // y outside the world, which must not grow the meta map, and any column not
    // loaded, which must not be started by a stray chunk.
    bool apply_remote_block_change(const BlockChange& change);

    // Designs drawn: every block of a designed type wears its look.
    OverrideRegistry overrides;
    // The player's own designs, kept from world to world.
    OverrideRegistry adopted_overrides;
    // Blocks drawn as a Workshop blow-up instead of as a cube.
    std::unordered_set<BlockPos, BlockPosHash> workshop_hidden;

    // Empties the world for another one; options are kept, and the update
    // scheduler starts empty since its positions belonged to the old world.
    void clear();
};

// Holds the edit mark off for the world's own processes; the previous
// setting comes back when the scope ends.
class NaturalChanges {
public:
    explicit NaturalChanges(World& w) : world_(w), was_(w.marks_edits) { w.marks_edits = false; }
    ~NaturalChanges() { world_.marks_edits = was_; }
    NaturalChanges(const NaturalChanges&) = delete;
    NaturalChanges& operator=(const NaturalChanges&) = delete;

private:
    World& world_;
    bool was_;
};

// The time of day the world is drawn with under a time lock.
std::uint32_t effective_world_time(std::string_view time_lock, std::uint32_t time_of_day);

}  // namespace morvatel
