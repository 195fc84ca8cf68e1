#include "app/chunk_stream.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/game_state.hpp"
#include "common/log.hpp"
#include "save/save.hpp"
#include "save/worlds_folder.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "worldgen/column_gen.hpp"
#include "worldgen/fluids.hpp"

namespace morvatel {

namespace {

auto stream_log() { return log::get("morvatel_engine::chunk_stream"); }

std::int32_t saturating_floor(float v) {
    if (std::isnan(v)) return 0;
    double f = std::floor(static_cast<double>(v));
    if (f <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (f >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(f);
}

std::int64_t sq_distance(ColumnKey a, ColumnKey b) {
    std::int64_t dx = static_cast<std::int64_t>(a.x) - b.x;
    std::int64_t dz = static_cast<std::int64_t>(a.z) - b.z;
    return dx * dx + dz * dz;
}

bool is_tree_block(std::uint16_t id) {
    switch (id) {
    case block::OAK_LOG: case block::OAK_LEAVES: case block::BIRCH_LOG: case block::BIRCH_LEAVES:
    case block::SPRUCE_LOG: case block::SPRUCE_LEAVES: case block::JUNGLE_LOG: case block::JUNGLE_LEAVES:
    case block::ACACIA_LOG: case block::ACACIA_LEAVES: case block::DARK_OAK_LOG: case block::DARK_OAK_LEAVES:
    case block::RUBBER_LOG: case block::RUBBER_LEAVES: case block::RUBBER_LOG_TAPPED: return true;
    default: return false;
    }
}

bool floor_check_on(const World& w) {
    return !w.is_workshop && w.world_type != "flat" && w.world_type != "gallery";
}

bool has_floor(const World& w, ColumnKey c) {
    return w.get_block(c.x * 16 + 8, 0, c.z * 16 + 8) == block::BEDROCK;
}

bool column_has_chunk(const World& w, ColumnKey c) {
    for (std::int32_t y = 0; y < 6; ++y)
        if (w.get_chunk({c.x, y, c.z})) return true;
    return false;
}

}  // namespace

namespace chunk_stream {

ColumnKey column_of(float x, float z) { return {saturating_floor(x) >> 4, saturating_floor(z) >> 4}; }

std::array<std::int32_t, 3> find_surface_spawn(const World& world, const BiomeGenerator& biomes, std::int32_t x0,
                                               std::int32_t z0) {
    if (!world.chunks.empty()) {
        for (std::int32_t d = 0; d <= 6; ++d) {
            for (std::int32_t dz = -d; dz <= d; ++dz) {
                for (std::int32_t dx = -d; dx <= d; ++dx) {
                    if (std::max(std::abs(dx), std::abs(dz)) != d) continue;
                    std::int32_t x = x0 + dx, z = z0 + dz;
                    std::int32_t h = biomes.terrain_height(x, z);
                    for (std::int32_t y = std::max(h, 0) + 24; y > 1; --y) {
                        if (!world.get_chunk(chunk_key_of(x, y, z))) continue;
                        std::uint16_t b = world.get_block(x, y, z);
                        if (b == block::AIR || b == block::WATER || is_tree_block(b)) continue;
                        if (world.get_block(x, y + 1, z) == block::AIR && world.get_block(x, y + 2, z) == block::AIR)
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

bool column_differs_from_generated(const World& world, const BiomeGenerator& biomes, std::int32_t cx,
                                   std::int32_t cz) {
    World fresh;
    fresh.world_type = world.world_type;
    fresh.ground = world.ground;
    fresh.water_depth = world.water_depth;
    fresh.is_workshop = world.is_workshop;
    worldgen::generate_column(fresh, cx, cz, biomes);
    for (std::int32_t y = 0; y < 6; ++y) {
        const Chunk* a = world.get_chunk({cx, y, cz});
        const Chunk* b = fresh.get_chunk({cx, y, cz});
        bool a_empty = !a || std::all_of(a->blocks.begin(), a->blocks.end(), [](auto v) { return v == 0; });
        bool b_empty = !b;
        if (a_empty && b_empty) continue;
        if (a_empty != b_empty) return true;
        if (a->blocks != b->blocks || a->placed != b->placed) return true;
    }
    for (const auto& [pos, meta] : world.meta_bytes) {
        (void)meta;
        if ((pos.x >> 4) == cx && (pos.z >> 4) == cz) return true;
    }
    return false;
}

}  // namespace chunk_stream

bool GameState::unpark_column(ColumnKey c) {
    auto it = parked_columns.find(c);
    if (it == parked_columns.end()) return false;
    for (auto& [key, chunk] : it->second.chunks) world.chunks.insert_or_assign(key, std::move(chunk));
    for (auto& [pos, meta] : it->second.meta) world.set_meta(pos, meta);
    parked_columns.erase(it);
    world.mark_column_loaded(c.x, c.z);
    return true;
}

bool GameState::finish_column_loaded(std::int32_t x, std::int32_t z) const {
    return column_has_chunk(world, {x >> 4, z >> 4});
}

bool GameState::restore_saved_world() {
    bool autosave = save::has_autosave(world_name);
    if (!autosave && !save::world_exists(world_name)) return false;
    if (autosave) stream_log()->info("Autosave found for '{}' — recovering from crash...", world_name);
    else stream_log()->info("Loading saved world '{}'...", world_name);
    auto loaded = save::load_world_for_play(world_name, world);
    if (!loaded) {
        // The fresh world that follows must never be written over the stored one.
        save_blocked = true;
        stream_log()->warn("Failed to load world: {}. Generating new world.", loaded.error());
        return false;
    }
    const WorldSave& ws = loaded->save;
    biomes = BiomeGenerator{ws.seed};
    std::vector<PlayerSaveData> players = ws.players;
    if (players.empty()) {
        PlayerSaveData p;
        p.x = ws.player_x;
        p.y = ws.player_y;
        p.z = ws.player_z;
        p.health = ws.player_health;
        p.hotbar_slot = ws.hotbar_slot;
        p.inventory = ws.inventory;
        players.push_back(std::move(p));
    }
    for (std::size_t i = slots.size(); i < players.size(); ++i)
        slots.push_back(PlayerSlot::create(static_cast<std::uint32_t>(i), {players[i].x, players[i].y, players[i].z}, 0.5f));
    for (std::size_t i = 0; i < players.size() && i < slots.size(); ++i) {
        PlayerSlot& s = slots[i];
        const PlayerSaveData& p = players[i];
        s.position = {p.x, p.y, p.z};
        s.velocity = {};
        s.yaw = p.yaw;
        s.pitch = p.pitch;
        s.health = p.health;
        s.hunger = p.hunger;
        s.hotbar_slot = static_cast<std::size_t>(std::min<std::uint64_t>(p.hotbar_slot, 8));
        s.flying = false;
        save::restore_inventory(s.inventory.slots, p.inventory);
        s.spawn_point = p.spawn_pos.value_or(s.position);
    }
    if (!slots.empty()) {
        slots[0].inventory.locked.fill(false);
        for (std::uint32_t i : ws.locked_slots)
            if (i < slots[0].inventory.locked.size()) slots[0].inventory.locked[i] = true;
    }
    for (const auto& [key, chunk] : world.chunks) {
        (void)chunk;
        loaded_columns.insert({key.x, key.z});
        world.mark_column_loaded(key.x, key.z);
    }
    stream_log()->info("Restored saved world '{}' ({} entities). Queuing chunk build.", world_name, 0);
    return true;
}

void GameState::begin_load() {
    std::int32_t r = render_distance();
    if (slots.empty()) slots.push_back(PlayerSlot::create(0, {0.5f, 80.0f, 0.5f}, 16.0f / 9.0f));
    if (!world_in_play || !restore_saved_world()) start_fresh_world();

    ColumnKey c0 = chunk_stream::column_of(slots[0].position[0], slots[0].position[2]);
    std::vector<ColumnKey> cols(loaded_columns.begin(), loaded_columns.end());
    std::unordered_set<ColumnKey, ColumnKeyHash> seen(loaded_columns);
    for (std::int32_t dx = -r; dx <= r; ++dx)
        for (std::int32_t dz = -r; dz <= r; ++dz) {
            ColumnKey c{c0.x + dx, c0.z + dz};
            if (seen.insert(c).second) cols.push_back(c);
        }
    std::stable_sort(cols.begin(), cols.end(),
                     [&](ColumnKey a, ColumnKey b) { return sq_distance(a, c0) < sq_distance(b, c0); });
    load_queue.assign(cols.begin(), cols.end());
}

void GameState::start_fresh_world() {
    // Fresh world: the 3x3 columns around the origin, then a place to stand.
    for (std::int32_t cx = -1; cx <= 1; ++cx) {
        for (std::int32_t cz = -1; cz <= 1; ++cz) {
            if (!world.is_column_loaded(cx, cz)) worldgen::generate_column(world, cx, cz, biomes);
            lighting::run_initial_pass_for_column(world, cx, cz, block_registry);
            loaded_columns.insert({cx, cz});
            world.mark_column_loaded(cx, cz);
        }
    }
    std::array<std::int32_t, 3> spawn{8, 80, 8};
    if (!world.is_workshop && world.world_type != "flat") spawn = chunk_stream::find_surface_spawn(world, biomes, 0, 0);
    PlayerSlot& p0 = slots[0];
    p0.position = {static_cast<float>(spawn[0]) + 0.5f, static_cast<float>(spawn[1]), static_cast<float>(spawn[2]) + 0.5f};
    p0.velocity = {};
    stream_log()->info("Fresh world spawn at ({}, {}, {}).", spawn[0], spawn[1], spawn[2]);
    for (auto& s : slots) s.camera.mode = settings.default_camera_mode;
}

std::size_t GameState::step_load(std::size_t max) {
    for (std::size_t n = 0; n < max && !load_queue.empty(); ++n) {
        ColumnKey c = load_queue.front();
        load_queue.pop_front();
        // Whether to generate follows the loaded-column set, not chunk presence:
        // a stray chunk must never stop a column from being generated.
        if (!world.is_column_loaded(c.x, c.z) && !unpark_column(c)) worldgen::generate_column(world, c.x, c.z, biomes);
        world.mark_column_loaded(c.x, c.z);
        lighting::run_initial_pass_for_column(world, c.x, c.z, block_registry);
        fluids::register_column(water, lava, c.x, c.z, world);
        for (std::int32_t y = 0; y < 6; ++y)
            if (world.get_chunk({c.x, y, c.z})) mesh_and_upload({c.x, y, c.z});
        if (!loaded_columns.empty()) {
            const ColumnKey around[4] = {{c.x - 1, c.z}, {c.x + 1, c.z}, {c.x, c.z - 1}, {c.x, c.z + 1}};
            for (ColumnKey n : around) {
                if (!loaded_columns.contains(n)) continue;
                for (std::int32_t y = 0; y < 6; ++y)
                    if (world.get_chunk({n.x, y, n.z})) mesh_and_upload({n.x, y, n.z});
            }
        }
        loaded_columns.insert(c);
    }
    return load_queue.size();
}

void GameState::repair_void_columns() {
    if (!floor_check_on(world) || slots.empty()) return;
    std::int32_t r = render_distance();
    ColumnKey c0 = chunk_stream::column_of(slots[0].position[0], slots[0].position[2]);
    std::vector<ColumnKey> voids;
    std::size_t had_chunk = 0, marked = 0;
    for (std::int32_t dx = -r; dx <= r; ++dx)
        for (std::int32_t dz = -r; dz <= r; ++dz) {
            ColumnKey c{c0.x + dx, c0.z + dz};
            if (has_floor(world, c) || repaired_columns.contains(c)) continue;
            voids.push_back(c);
            if (column_has_chunk(world, c)) ++had_chunk;
            if (loaded_columns.contains(c)) ++marked;
        }
    if (voids.empty()) return;
    std::string first;
    for (std::size_t i = 0; i < voids.size() && i < 8; ++i)
        first += fmt::format("{}({}, {})", i ? ", " : "", voids[i].x, voids[i].z);
    stream_log()->warn(
        "World integrity: {} void column(s) within render distance of player 0 ({}/{} already had a chunk / were "
        "marked loaded) — repairing. First few: [{}]",
        voids.size(), had_chunk, marked, first);
    for (ColumnKey c : voids) {
        repaired_columns.insert(c);
        worldgen::generate_column(world, c.x, c.z, biomes);
        lighting::run_initial_pass_for_column(world, c.x, c.z, block_registry);
        fluids::register_column(water, lava, c.x, c.z, world);
        for (std::int32_t y = 0; y < 6; ++y)
            if (world.get_chunk({c.x, y, c.z})) mesh_and_upload({c.x, y, c.z});
        loaded_columns.insert(c);
    }
}

void GameState::stream_chunks() {
    if (slots.empty()) return;
    std::int32_t r = render_distance();
    if (loaded_columns.empty()) {
        begin_load();
        step_load(std::numeric_limits<std::size_t>::max());
        return;
    }
    ColumnKey c0 = chunk_stream::column_of(slots[0].position[0], slots[0].position[2]);
    std::vector<ColumnKey> slot_cols;
    for (const auto& s : slots) slot_cols.push_back(chunk_stream::column_of(s.position[0], s.position[2]));

    bool floor_check = floor_check_on(world);
    std::vector<ColumnKey> candidates;
    std::unordered_set<ColumnKey, ColumnKeyHash> seen;
    std::size_t unfloored = 0;
    for (ColumnKey sc : slot_cols)
        for (std::int32_t dx = -r; dx <= r; ++dx)
            for (std::int32_t dz = -r; dz <= r; ++dz) {
                ColumnKey c{sc.x + dx, sc.z + dz};
                if (!seen.insert(c).second) continue;
                if (!loaded_columns.contains(c)) {
                    candidates.push_back(c);
                } else if (floor_check && !has_floor(world, c) && !repaired_columns.contains(c)) {
                    candidates.push_back(c);
                    ++unfloored;
                }
            }
    if (unfloored > 0)
        stream_log()->warn(
            "stream_chunks self-heal: re-generating {} void column(s) (marked loaded but unfloored) near player 0",
            unfloored);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](ColumnKey a, ColumnKey b) { return sq_distance(a, c0) < sq_distance(b, c0); });
    std::size_t built = 0;
    for (ColumnKey c : candidates) {
        if (built == 4) break;
        ++built;
        if (loaded_columns.contains(c)) repaired_columns.insert(c);
        if (world.is_column_loaded(c.x, c.z) || !unpark_column(c)) worldgen::generate_column(world, c.x, c.z, biomes);
        lighting::run_initial_pass_for_column(world, c.x, c.z, block_registry);
        fluids::register_column(water, lava, c.x, c.z, world);
        loaded_columns.insert(c);
        for (std::int32_t y = 0; y < 6; ++y)
            if (world.get_chunk({c.x, y, c.z})) mesh_and_upload({c.x, y, c.z});
        const ColumnKey around[4] = {{c.x - 1, c.z}, {c.x + 1, c.z}, {c.x, c.z - 1}, {c.x, c.z + 1}};
        for (ColumnKey n : around) {
            if (!loaded_columns.contains(n)) continue;
            for (std::int32_t y = 0; y < 6; ++y)
                if (world.get_chunk({n.x, y, n.z})) mesh_and_upload({n.x, y, n.z});
        }
    }

    // Drop what no player is near, parking columns that are not plain terrain.
    std::vector<ColumnKey> drop;
    for (ColumnKey c : loaded_columns) {
        bool near = false;
        for (ColumnKey sc : slot_cols) {
            std::int64_t d = std::max(std::abs(static_cast<std::int64_t>(c.x) - sc.x),
                                      std::abs(static_cast<std::int64_t>(c.z) - sc.z));
            if (d <= r + 2) {
                near = true;
                break;
            }
        }
        if (!near) drop.push_back(c);
    }
    for (ColumnKey c : drop) {
        loaded_columns.erase(c);
        if (chunk_stream::column_differs_from_generated(world, biomes, c.x, c.z)) {
            auto& parked = parked_columns[c];
            parked = {};
            for (std::int32_t y = 0; y < 6; ++y)
                if (const Chunk* ch = world.get_chunk({c.x, y, c.z}))
                    parked.chunks.emplace_back(ChunkKey{c.x, y, c.z}, *ch);
            for (auto it = world.meta_bytes.begin(); it != world.meta_bytes.end();) {
                if ((it->first.x >> 4) == c.x && (it->first.z >> 4) == c.z) {
                    parked.meta.emplace_back(it->first, it->second);
                    it = world.meta_bytes.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (std::int32_t y = 0; y < 6; ++y) {
            if (world.chunks.erase({c.x, y, c.z})) remove_chunk_meshes({c.x, y, c.z});
        }
        world.loaded_columns.erase(c);
    }
}

void GameState::reset_for_new_world(const std::string& name) {
    world.clear();
    loaded_columns.clear();
    load_queue.clear();
    remesh_chunks.clear();
    parked_columns.clear();
    repaired_columns.clear();
    water = WaterSystem{};
    lava = LavaSystem{};
    world_name = name;
    time_of_day = 7500;
    time_step = 1;
    tick_count = 0;
    block_sim_counter = 0;
    autosave_counter = 0;
    outgoing_block_edits.clear();
    for (auto& s : slots) {
        s.position = {0.5f, 80.0f, 0.5f};
        s.velocity = {};
    }
}

}  // namespace morvatel
