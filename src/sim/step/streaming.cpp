#include "sim/step/streaming.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/worker_pool.hpp"
#include "save/save.hpp"
#include "entities/spawning.hpp"
#include "world/block_ids.hpp"
#include "world/block.hpp"
#include "worldgen/leaf_decay.hpp"
#include "world/lighting.hpp"
#include "worldgen/column_gen.hpp"
#include "worldgen/fluids.hpp"
#include "worldgen/growth.hpp"
#include "worldgen/machine_cells.hpp"

namespace morvatel::sim {

namespace {

auto stream_log() { return log::get("morvatel_engine::chunk_stream"); }

std::int64_t sq_distance(ColumnKey a, ColumnKey b) {
    std::int64_t dx = static_cast<std::int64_t>(a.x) - b.x;
    std::int64_t dz = static_cast<std::int64_t>(a.z) - b.z;
    return dx * dx + dz * dz;
}

bool is_tree_block(std::uint16_t id) { return is_any_log_block(id) || leaf_decay::is_leaf(id); }

WorkerPool& pool_of(SimState& sim) { return sim.builds.pool ? *sim.builds.pool : program_worker_pool(); }

// What generation reads besides the seed and the plans: the world's options.
void copy_generation_options(const World& from, World& to) {
    to.world_type = from.world_type;
    to.ground = from.ground;
    to.water_depth = from.water_depth;
    to.time_lock = from.time_lock;
    to.is_workshop = from.is_workshop;
    to.mobs_enabled = from.mobs_enabled;
    to.keep_inventory = from.keep_inventory;
}

void build_column(World& made, ColumnKey c, const BiomeGenerator& biomes, const BlockRegistry& registry) {
    worldgen::generate_column(made, c.x, c.z, biomes, worldgen::loader_steps());
    lighting::run_initial_pass_for_column(made, c.x, c.z, registry);
    // Found here, on the worker, the machine and plant cells spare the first
    // tick that sees the column a read of every cell of it.
    for (const auto& [key, chunk] : made.chunks) {
        (void)machine_cells(chunk);
        (void)growth::plant_cells(chunk);
    }
}

// Everything after the blocks, on the owner's thread: the column counts as
// loaded, light crosses its borders, its fluids, fires and animals start.
// `found` are its fluid sources found apart, if they were.
void bring_into_play(SimState& sim, ColumnKey c, const fluids::ColumnSources* found = nullptr) {
    World& w = sim.world;
    // Settling fluids and fires of a column as it comes is not an edit.
    NaturalChanges natural(w);
    w.mark_column_loaded(c.x, c.z);
    if (found) fluids::register_column(sim.water, sim.lava, *found);
    else fluids::register_column(sim.water, sim.lava, c.x, c.z, w);
    sim.fire.register_column_fires(c.x, c.z, w, sim.clock.tick_count);
    // Loading a column twice (a fresh world's first columns, a save's columns
    // at start-up) must not double its group.
    despawn_mobs_in_column(sim.entities, c.x, c.z);
    scatter_mobs_in_column(sim.entities, c.x, c.z, w, sim.biomes);
}

// Moves a column made apart into the live world. Records that play may have
// changed since (a looted chest, a hideout's state) are kept over fresh ones.
void merge_made(SimState& sim, ColumnKey c, World& made, const fluids::ColumnSources* found = nullptr) {
    World& w = sim.world;
    for (auto& [key, chunk] : made.chunks) {
        chunk.dirty = true;
        w.chunks.insert_or_assign(key, std::move(chunk));
    }
    for (const auto& [p, m] : made.meta_bytes) w.meta_bytes.insert_or_assign(p, m);
    for (auto& [p, e] : made.block_entities) w.block_entities.try_emplace(p, std::move(e));
    for (auto& [p, f] : made.face_attachments) w.face_attachments.try_emplace(p, std::move(f));
    w.latent_sites.insert(made.latent_sites.begin(), made.latent_sites.end());
    for (auto& [p, d] : made.architect_plaques) w.architect_plaques.insert_or_assign(p, std::move(d));
    w.procgen_plaques.insert(made.procgen_plaques.begin(), made.procgen_plaques.end());
    for (const auto& [cell, anchor] : made.village_anchors) w.village_anchors[cell] = anchor;
    for (auto& [cell, h] : made.hideouts) w.hideouts.try_emplace(cell, std::move(h));
    w.mark_column_loaded(c.x, c.z);
    lighting::light_column_borders(w, c.x, c.z, sim.registry);
    bring_into_play(sim, c, found);
}

void put_chunks(World& w, std::vector<std::pair<ChunkKey, Chunk>>& chunks) {
    for (auto& [key, chunk] : chunks) {
        chunk.dirty = true;
        w.chunks.insert_or_assign(key, std::move(chunk));
    }
}

bool restore_parked(SimState& sim, ColumnKey c) {
    World& w = sim.world;
    auto it = w.parked_columns.find(c);
    if (it == w.parked_columns.end()) return false;
    put_chunks(w, it->second);
    w.parked_columns.erase(it);
    sim.parked_since.erase(c);
    return true;
}

// A column the save could not give back loses its mark and is made anew.
void give_up_reading(SimState& sim, ColumnKey c, const std::string& why) {
    stream_log()->error("Column ({}, {}) could not be read back from the save ({}); generating it again", c.x, c.z,
                        why);
    sim.released_columns.erase(c);
    sim.world.edited_columns.erase(c);
}

// An edited column coming back: from memory when it left since the last
// save, else from the save. A column the save cannot give back is made anew.
bool restore_kept_column(SimState& sim, ColumnKey c) {
    if (restore_parked(sim, c)) return true;
    auto released = sim.released_columns.find(c);
    if (released == sim.released_columns.end()) return false;
    auto chunks = save::read_column_chunks(sim.save_folder, c, released->second);
    if (!chunks) {
        give_up_reading(sim, c, chunks.error());
        return false;
    }
    sim.released_columns.erase(released);
    put_chunks(sim.world, *chunks);
    return true;
}

// A kept column is in the world again: it counts as loaded and is lit and
// brought into play like one just made.
void bring_back(SimState& sim, ColumnKey c) {
    sim.world.mark_column_loaded(c.x, c.z);
    lighting::run_initial_pass_for_column(sim.world, c.x, c.z, sim.registry);
    bring_into_play(sim, c);
}

void make_here(SimState& sim, ColumnKey c) {
    World made;
    copy_generation_options(sim.world, made);
    made.plans = sim.world.plans;
    build_column(made, c, sim.biomes, sim.registry);
    merge_made(sim, c, made);
}

std::shared_ptr<ColumnBuild> find_build(SimState& sim, ColumnKey c) {
    for (const auto& b : sim.builds.in_flight)
        if (b->column == c) return b;
    return nullptr;
}

void wait_for(ColumnBuild& b) {
    std::unique_lock lock(b.mutex);
    b.finished.wait(lock, [&] { return b.done; });
}

bool build_order(const ColumnBuild& a, const ColumnBuild& b) {
    std::int64_t da = sq_distance(a.column, a.near), db = sq_distance(b.column, b.near);
    if (da != db) return da < db;
    if (a.column.x != b.column.x) return a.column.x < b.column.x;
    return a.column.z < b.column.z;
}

}  // namespace

ColumnKey column_of(float x, float z) { return {floor_to_i32(x) >> 4, floor_to_i32(z) >> 4}; }

std::vector<ColumnKey> columns_around(ColumnKey c0, std::int32_t r) {
    std::vector<ColumnKey> cols;
    for (std::int32_t dx = -r; dx <= r; ++dx)
        for (std::int32_t dz = -r; dz <= r; ++dz) cols.push_back({c0.x + dx, c0.z + dz});
    std::stable_sort(cols.begin(), cols.end(),
                     [&](ColumnKey a, ColumnKey b) { return sq_distance(a, c0) < sq_distance(b, c0); });
    return cols;
}

namespace {

void finish(ColumnBuild& b) {
    std::lock_guard lock(b.mutex);
    b.done = true;
    b.finished.notify_all();
}

std::shared_ptr<ColumnBuild> start_build(SimState& sim, ColumnBuild::Kind kind, ColumnKey c, ColumnKey near) {
    auto b = std::make_shared<ColumnBuild>();
    b->kind = kind;
    b->column = c;
    b->near = near;
    sim.builds.in_flight.push_back(b);
    ++sim.builds.started;
    return b;
}

// The columns asked for while one lives share one copy of the generation inputs.
class OnePass {
public:
    explicit OnePass(SimState& sim) : builds_(sim.builds), outer_(builds_.pass_inputs.has_value()) {
        if (!outer_) builds_.pass_inputs.emplace();
    }
    ~OnePass() {
        if (!outer_) builds_.pass_inputs.reset();
    }
    OnePass(const OnePass&) = delete;
    OnePass& operator=(const OnePass&) = delete;

private:
    ColumnBuilds& builds_;
    bool outer_;
};

GenerationInputs generation_inputs(SimState& sim) {
    if (sim.builds.pass_inputs && sim.builds.pass_inputs->plans) return *sim.builds.pass_inputs;
    GenerationInputs in{std::make_shared<const PlanRegistry>(sim.world.plans),
                        std::make_shared<const BiomeGenerator>(sim.biomes),
                        std::make_shared<const BlockRegistry>(sim.registry)};
    if (sim.builds.pass_inputs) *sim.builds.pass_inputs = in;
    return in;
}

void submit_generation(SimState& sim, const std::shared_ptr<ColumnBuild>& b) {
    auto [plans, biomes, registry] = generation_inputs(sim);
    copy_generation_options(sim.world, b->made);
    b->made.plans_from = std::move(plans);
    pool_of(sim).submit([b, biomes, registry] {
        build_column(b->made, b->column, *biomes, *registry);
        // A column that was not in play has no cells of its own in the live
        // world yet, so what the made one holds is all there is to find.
        if (b->kind == ColumnBuild::Kind::Generate)
            b->sources = fluids::find_column_sources(b->column.x, b->column.z, b->made);
        finish(*b);
    });
}

// Reading an edited column back from the save, off the owner's thread.
bool request_read_back(SimState& sim, ColumnKey c, ColumnKey near) {
    auto released = sim.released_columns.find(c);
    if (released == sim.released_columns.end() || find_build(sim, c)) return false;
    auto b = start_build(sim, ColumnBuild::Kind::ReadBack, c, near);
    b->folder = sim.save_folder;
    b->autosave_first = released->second;
    pool_of(sim).submit([b] {
        auto chunks = save::read_column_chunks(b->folder, b->column, b->autosave_first);
        if (chunks) b->read = std::move(*chunks);
        else b->read_error = chunks.error();
        finish(*b);
    });
    return true;
}

bool request_repair(SimState& sim, ColumnKey c, ColumnKey near) {
    if (find_build(sim, c)) return false;
    sim.repaired_columns.insert(c);
    submit_generation(sim, start_build(sim, ColumnBuild::Kind::Repair, c, near));
    return true;
}

// Takes a finished build into the world; false when it no longer fits (the
// column came into play meanwhile, or left the save's keeping).
bool merge_build(SimState& sim, ColumnBuild& b) {
    World& w = sim.world;
    const ColumnKey c = b.column;
    switch (b.kind) {
    case ColumnBuild::Kind::Generate:
        if (w.is_column_loaded(c.x, c.z)) return false;
        merge_made(sim, c, b.made, &b.sources);
        return true;
    case ColumnBuild::Kind::Repair:
        // Made again over what stands: the fresh chunks replace the broken ones.
        merge_made(sim, c, b.made);
        return true;
    case ColumnBuild::Kind::ReadBack: {
        if (w.is_column_loaded(c.x, c.z)) return false;
        // Parked again since (a save read it back into memory): memory holds the latest.
        if (restore_parked(sim, c)) {
            bring_back(sim, c);
            return true;
        }
        if (!sim.released_columns.contains(c)) return false;
        if (!b.read_error.empty()) {
            give_up_reading(sim, c, b.read_error);
            make_here(sim, c);
            return true;
        }
        sim.released_columns.erase(c);
        put_chunks(w, b.read);
        bring_back(sim, c);
        return true;
    }
    }
    return false;
}

}  // namespace

bool request_column(SimState& sim, ColumnKey c, ColumnKey near) {
    World& w = sim.world;
    if (w.is_column_loaded(c.x, c.z) || w.is_column_edited(c) || find_build(sim, c)) return false;
    submit_generation(sim, start_build(sim, ColumnBuild::Kind::Generate, c, near));
    return true;
}

std::vector<ColumnKey> merge_requested(SimState& sim, std::size_t max) {
    auto builds = std::move(sim.builds.in_flight);
    sim.builds.in_flight.clear();
    std::sort(builds.begin(), builds.end(), [](const auto& a, const auto& b) { return build_order(*a, *b); });
    if (builds.size() > max) {
        sim.builds.in_flight.assign(builds.begin() + static_cast<std::ptrdiff_t>(max), builds.end());
        builds.resize(max);
    }
    std::vector<ColumnKey> merged;
    for (const auto& b : builds) {
        wait_for(*b);
        if (merge_build(sim, *b)) merged.push_back(b->column);
    }
    return merged;
}

std::vector<ColumnKey> merge_finished(SimState& sim, std::size_t max) {
    std::vector<std::shared_ptr<ColumnBuild>> ready;
    for (const auto& b : sim.builds.in_flight) {
        std::lock_guard lock(b->mutex);
        if (b->done) ready.push_back(b);
    }
    std::sort(ready.begin(), ready.end(), [](const auto& a, const auto& b) { return build_order(*a, *b); });
    if (ready.size() > max) ready.resize(max);
    std::vector<ColumnKey> merged;
    for (const auto& b : ready) {
        std::erase(sim.builds.in_flight, b);
        if (merge_build(sim, *b)) merged.push_back(b->column);
    }
    return merged;
}

void load_column(SimState& sim, ColumnKey c) {
    World& w = sim.world;
    if (auto b = find_build(sim, c)) {
        // Asked for already: the column is made once and taken now.
        std::erase(sim.builds.in_flight, b);
        wait_for(*b);
        if (merge_build(sim, *b)) return;
    }
    if (!w.is_column_loaded(c.x, c.z)) {
        // An edited column the save cannot give back loses its mark.
        if (w.is_column_edited(c)) (void)restore_kept_column(sim, c);
        if (!w.is_column_edited(c)) {
            make_here(sim, c);
            return;
        }
    }
    bring_back(sim, c);
}

void load_columns(SimState& sim, std::span<const ColumnKey> columns) {
    OnePass pass(sim);
    ColumnKey near = columns.empty() ? ColumnKey{} : columns.front();
    for (ColumnKey c : columns) (void)request_column(sim, c, near);
    for (ColumnKey c : columns) load_column(sim, c);
}

void drop_column(SimState& sim, ColumnKey c) {
    World& w = sim.world;
    // A build still running is let go: it never enters the world.
    std::erase_if(sim.builds.in_flight, [&](const auto& b) { return b->column == c; });
    w.loaded_columns.erase(c);
    despawn_mobs_in_column(sim.entities, c.x, c.z);
    const bool kept = w.is_column_edited(c);
    std::vector<std::pair<ChunkKey, Chunk>> parked;
    for (std::int32_t y = 0; y < 6; ++y) {
        auto it = w.chunks.find({c.x, y, c.z});
        if (it == w.chunks.end()) continue;
        if (kept) parked.emplace_back(it->first, std::move(it->second));
        w.chunks.erase(it);
    }
    // An edited column waits for the next save; its meta bytes stay with the
    // world record.
    if (kept) {
        if (!parked.empty()) {
            w.parked_columns[c] = std::move(parked);
            sim.parked_since[c] = sim.saves_gathered;
        }
        return;
    }
    std::erase_if(w.meta_bytes, [&](const auto& kv) { return (kv.first.x >> 4) == c.x && (kv.first.z >> 4) == c.z; });
}

std::vector<ColumnKey> take_ground_from_server(SimState& sim) {
    World& w = sim.world;
    w.world_type = std::string(worldgen::SENT_WORLD_TYPE);
    // Builds on the way were made from the seed.
    sim.builds.in_flight.clear();
    std::vector<ColumnKey> made;
    for (ColumnKey c : w.loaded_columns)
        if (!w.is_column_edited(c)) made.push_back(c);
    for (ColumnKey c : made) drop_column(sim, c);
    return made;
}

std::size_t let_go_of_parked(SimState& sim, std::span<const ColumnKey> centres, std::int32_t keep) {
    World& w = sim.world;
    std::vector<ColumnKey> far;
    for (const auto& [c, chunks] : w.parked_columns) {
        (void)chunks;
        const bool near = std::any_of(centres.begin(), centres.end(), [&](ColumnKey at) {
            return std::max(std::abs(std::int64_t{c.x} - at.x), std::abs(std::int64_t{c.z} - at.z)) <= keep;
        });
        if (!near) far.push_back(c);
    }
    for (ColumnKey c : far) {
        w.parked_columns.erase(c);
        sim.parked_since.erase(c);
        w.edited_columns.erase(c);
        std::erase_if(w.meta_bytes,
                      [&](const auto& kv) { return (kv.first.x >> 4) == c.x && (kv.first.z >> 4) == c.z; });
    }
    return far.size();
}

std::size_t let_go_beyond(SimState& sim, std::span<const StreamCentre> keep) {
    auto kept = [&](ColumnKey c) {
        return std::any_of(keep.begin(), keep.end(), [&](const StreamCentre& sc) {
            return std::max(std::abs(std::int64_t{c.x} - sc.column.x), std::abs(std::int64_t{c.z} - sc.column.z)) <=
                   sc.radius;
        });
    };
    std::erase_if(sim.builds.in_flight, [&](const auto& b) { return !kept(b->column); });
    std::vector<ColumnKey> gone;
    for (ColumnKey c : sim.world.loaded_columns)
        if (!kept(c)) gone.push_back(c);
    for (ColumnKey c : gone) drop_column(sim, c);
    return gone.size();
}

bool footing_in_play(const World& w, float x, float z) {
    for (float dx : {-0.3f, 0.3f})
        for (float dz : {-0.3f, 0.3f})
            if (!w.is_loaded_at(floor_to_i32(x + dx), floor_to_i32(z + dz))) return false;
    return true;
}

bool floor_check_on(const World& w) { return worldgen::ground_from_seed(w); }

bool has_floor(const World& w, ColumnKey c) { return w.get_block(c.x * 16 + 8, 0, c.z * 16 + 8) == block::BEDROCK; }

namespace {

// A column made anew where generation left it without a floor; never one
// whose ground is somebody's edits or a server's, which generation would bury.
bool needs_repair(const SimState& sim, ColumnKey c) {
    const World& w = sim.world;
    return !has_floor(w, c) && !sim.repaired_columns.contains(c) && !w.is_column_edited(c);
}

}  // namespace

StreamStep stream(SimState& sim, std::span<const ColumnKey> centres, std::int32_t r, std::size_t budget) {
    std::vector<StreamCentre> around;
    around.reserve(centres.size());
    for (ColumnKey c : centres) around.push_back({c, r});
    return stream(sim, around, budget);
}

namespace {

StreamStep stream_step(SimState& sim, std::span<const StreamCentre> centres, std::size_t budget, bool wait) {
    StreamStep out;
    if (centres.empty()) return out;
    OnePass pass(sim);
    World& w = sim.world;
    auto near_any = [&](ColumnKey c, std::int32_t margin) {
        return std::any_of(centres.begin(), centres.end(), [&](const StreamCentre& sc) {
            return std::max(std::abs(static_cast<std::int64_t>(c.x) - sc.column.x),
                            std::abs(static_cast<std::int64_t>(c.z) - sc.column.z)) <= sc.radius + margin;
        });
    };
    // What the last call asked for comes into play first, in a fixed order;
    // what nobody is near any more is let go unmerged.
    std::erase_if(sim.builds.in_flight, [&](const auto& b) { return !near_any(b->column, 2); });
    out.loaded = wait ? merge_requested(sim) : merge_finished(sim, budget);

    const bool floor_check = floor_check_on(w);
    struct Candidate {
        ColumnKey column;
        ColumnKey near;  // the nearest centre that wants it
    };
    std::vector<Candidate> candidates;
    // Every column seen, with its candidate's place or none.
    constexpr std::size_t NONE = SIZE_MAX;
    std::unordered_map<ColumnKey, std::size_t, ColumnKeyHash> seen;
    for (const auto& [sc, r] : centres)
        for (std::int32_t dx = -r; dx <= r; ++dx)
            for (std::int32_t dz = -r; dz <= r; ++dz) {
                ColumnKey c{sc.x + dx, sc.z + dz};
                auto [at, fresh] = seen.try_emplace(c, NONE);
                if (!fresh) {
                    if (at->second != NONE && sq_distance(c, sc) < sq_distance(c, candidates[at->second].near))
                        candidates[at->second].near = sc;
                    continue;
                }
                if (!w.is_column_loaded(c.x, c.z)) {
                    at->second = candidates.size();
                    candidates.push_back({c, sc});
                } else if (floor_check && needs_repair(sim, c)) {
                    at->second = candidates.size();
                    candidates.push_back({c, sc});
                    ++out.unfloored;
                }
            }
    if (out.unfloored > 0)
        stream_log()->warn(
            "stream_chunks self-heal: re-generating {} void column(s) (marked loaded but unfloored) near player 0",
            out.unfloored);
    // Nearest its own centre first: every centre gets the ground under it
    // before anyone gets far-off view, however far apart the centres are.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        return sq_distance(a.column, a.near) < sq_distance(b.column, b.near);
    });
    std::size_t used = 0;
    for (const Candidate& cand : candidates) {
        if (used == budget) break;
        ColumnKey c = cand.column;
        if (w.is_column_loaded(c.x, c.z)) {
            if (!request_repair(sim, c, cand.near)) continue;
        } else if (w.is_column_edited(c)) {
            // Kept columns come back from memory now, or from the save on a worker.
            if (find_build(sim, c)) continue;
            if (!request_read_back(sim, c, cand.near)) {
                load_column(sim, c);
                out.loaded.push_back(c);
            }
        } else if (!request_column(sim, c, cand.near)) {
            continue;  // in flight already
        }
        ++used;
    }

    for (ColumnKey c : w.loaded_columns)
        if (!near_any(c, 2)) out.dropped.push_back(c);
    for (ColumnKey c : out.dropped) drop_column(sim, c);
    return out;
}

}  // namespace

StreamStep stream(SimState& sim, std::span<const StreamCentre> centres, std::size_t budget) {
    return stream_step(sim, centres, budget, true);
}

StreamStep stream_unwaiting(SimState& sim, std::span<const StreamCentre> centres, std::size_t budget) {
    return stream_step(sim, centres, budget, false);
}

std::vector<ColumnKey> repair_void_columns(SimState& sim, ColumnKey c0, std::int32_t r) {
    World& w = sim.world;
    if (!floor_check_on(w)) return {};
    std::vector<ColumnKey> voids;
    std::size_t had_chunk = 0, marked = 0;
    for (std::int32_t dx = -r; dx <= r; ++dx)
        for (std::int32_t dz = -r; dz <= r; ++dz) {
            ColumnKey c{c0.x + dx, c0.z + dz};
            if (!needs_repair(sim, c)) continue;
            voids.push_back(c);
            for (std::int32_t y = 0; y < 6; ++y)
                if (w.get_chunk({c.x, y, c.z})) {
                    ++had_chunk;
                    break;
                }
            if (w.is_column_loaded(c.x, c.z)) ++marked;
        }
    if (voids.empty()) return {};
    std::string first;
    for (std::size_t i = 0; i < voids.size() && i < 8; ++i)
        first += fmt::format("{}({}, {})", i ? ", " : "", voids[i].x, voids[i].z);
    stream_log()->warn(
        "World integrity: {} void column(s) within render distance of player 0 ({}/{} already had a chunk / were "
        "marked loaded) — repairing. First few: [{}]",
        voids.size(), had_chunk, marked, first);
    for (ColumnKey c : voids) (void)request_repair(sim, c, c0);
    return voids;
}

std::array<std::int32_t, 3> find_surface_spawn(const World& world, const BiomeGenerator& biomes, std::int32_t x0,
                                               std::int32_t z0) {
    // Wide enough to reach past a lake around the origin to its shore.
    constexpr std::int32_t RINGS = 24;
    if (!world.chunks.empty()) {
        for (std::int32_t d = 0; d <= RINGS; ++d) {
            for (std::int32_t dz = -d; dz <= d; ++dz) {
                for (std::int32_t dx = -d; dx <= d; ++dx) {
                    if (std::max(std::abs(dx), std::abs(dz)) != d) continue;
                    std::int32_t x = x0 + dx, z = z0 + dz;
                    std::int32_t h = biomes.terrain_height(x, z);
                    for (std::int32_t y = std::max(h, 0) + 24; y > 1; --y) {
                        if (!world.get_chunk(chunk_key_of(x, y, z))) continue;
                        std::uint16_t b = world.get_block(x, y, z);
                        if (b == block::AIR || b == block::WATER || is_tree_block(b)) continue;
                        if (b != block::LAVA && world.get_block(x, y + 1, z) == block::AIR &&
                            world.get_block(x, y + 2, z) == block::AIR)
                            return {x, y + 1, z};
                        break;
                    }
                }
            }
        }
    }
    std::int32_t h0 = biomes.terrain_height(x0, z0);
    return {x0, std::max(h0, 1) + 1, z0};
}

}  // namespace morvatel::sim
