/*
 * Turns the start preference chosen for a world into a position by querying the biome, height and
 * village functions of a SpawnTerrain. apply_pending_spawn takes the choice out of the menu state
 * and has resolve_spawn search from player 1's position. Preferences that look for a place go
 * through ring_search, which walks square rings outward, so a match on a nearer ring wins. A miss
 * returns the start position unchanged, and apply_pending_spawn reads that as nothing to do.
 */
#include "app/spawn_choice.hpp"

#include <cmath>
#include <limits>

#include "app/game_state.hpp"
#include "common/log.hpp"
#include "sim/step/streaming.hpp"
#include "worldgen/villages.hpp"

namespace morvatel {

namespace {

constexpr std::int64_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t I32_MAX = std::numeric_limits<std::int32_t>::max();

// The limits are tested while the value is still a float, because converting a NaN, an infinity or
// a value too large for the integer type is undefined behaviour.
std::int64_t start_coord(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return I32_MAX;
    if (v <= -2147483648.0f) return I32_MIN;
    return static_cast<std::int64_t>(v);  // toward zero
}

bool in_i32(std::int64_t v) { return v >= I32_MIN && v <= I32_MAX; }

// The first column (or cell) of the rings around (x0, z0) that passes; the
// bounds are 64-bit so a start at the edge of the world never wraps.
template <typename Test>
std::optional<std::pair<std::int32_t, std::int32_t>> ring_search(std::int64_t x0, std::int64_t z0, std::int64_t step,
                                                                 std::int64_t rings, Test&& test) {
    auto try_at = [&](std::int64_t x, std::int64_t z) -> std::optional<std::pair<std::int32_t, std::int32_t>> {
        // A candidate past the 32-bit range is skipped without ending the search, so the rest of a
        // ring at the world's edge is still tried.
        if (!in_i32(x) || !in_i32(z)) return std::nullopt;
        auto xi = static_cast<std::int32_t>(x), zi = static_cast<std::int32_t>(z);
        if (test(xi, zi)) return std::pair{xi, zi};
        return std::nullopt;
    };
    if (auto hit = try_at(x0, z0)) return hit;
    for (std::int64_t k = 1; k <= rings; ++k) {
        std::int64_t r = k * step;
        for (std::int64_t x = x0 - r; x <= x0 + r; x += step) {
            if (auto hit = try_at(x, z0 - r)) return hit;
            if (auto hit = try_at(x, z0 + r)) return hit;
        }
        // Starts and stops one step short because the rows above already covered the corners. Ring
        // k therefore tests 8k places, none of them twice: ring 1 has 6 from the rows and 2 from
        // the sides.
        for (std::int64_t z = z0 - r + step; z <= z0 + r - step; z += step) {
            if (auto hit = try_at(x0 - r, z)) return hit;
            if (auto hit = try_at(x0 + r, z)) return hit;
        }
    }
    return std::nullopt;
}

// Centres the player in the column, two above the height the terrain reports.
std::array<float, 3> column_position(const SpawnTerrain& t, std::int32_t x, std::int32_t z) {
    return {static_cast<float>(x) + 0.5f, static_cast<float>(t.height(x, z) + 2), static_cast<float>(z) + 0.5f};
}

std::string_view spawn_pref_name(SpawnPref p) {
    // Indexed by the enum's value, so the names must stay in the order of SpawnPref.
    static constexpr std::string_view NAMES[] = {"Default", "NearVillage", "FarFromVillages", "InPlains", "InForest",
                                                 "InMountains", "InDesert", "OnBeach", "AtOrigin"};
    return NAMES[static_cast<std::size_t>(p) % SPAWN_PREF_COUNT];
}

std::string position_text(std::array<float, 3> p) { return fmt::format("[{}, {}, {}]", p[0], p[1], p[2]); }

}  // namespace

// The three functions keep a reference to `biomes`, so the generator must outlive the returned
// SpawnTerrain.
SpawnTerrain generator_terrain(std::uint32_t seed, const BiomeGenerator& biomes) {
    return {
        [&biomes](std::int32_t x, std::int32_t z) { return biomes.biome_at(x, z); },
        [&biomes](std::int32_t x, std::int32_t z) { return biomes.terrain_height(x, z); },
        [seed, &biomes](std::int32_t cx, std::int32_t cz) -> std::optional<BlockPos> {
            if (auto v = village_gen::layout_for_cell(seed, cx, cz, biomes)) return v->centre;
            return std::nullopt;
        },
    };
}

// A beach column is plains or desert, has a height from 58 to 66, and has ocean exactly 8 blocks
// away along one of the four axes. The neighbours are computed in 64 bits so that x + 8 cannot
// overflow at the world's edge.
bool is_beach(const SpawnTerrain& t, std::int32_t x, std::int32_t z) {
    Biome b = t.biome(x, z);
    if (b != Biome::Plains && b != Biome::Desert) return false;
    if (std::abs(t.height(x, z) - 62) > 4) return false;
    const std::int64_t around[4][2] = {{x + 8ll, z}, {x - 8ll, z}, {x, z + 8ll}, {x, z - 8ll}};
    for (const auto& c : around)
        if (in_i32(c[0]) && in_i32(c[1]) &&
            t.biome(static_cast<std::int32_t>(c[0]), static_cast<std::int32_t>(c[1])) == Biome::Ocean)
            return true;
    return false;
}

std::array<float, 3> resolve_spawn(SpawnPref pref, const SpawnTerrain& t, std::array<float, 3> current) {
    const std::int64_t x0 = start_coord(current[0]), z0 = start_coord(current[2]);
    // With 128 rings, a step of 16 reaches 2048 blocks out along each axis and a step of 32
    // reaches 4096. The wider step can pass over smaller patches of the biome.
    auto in_biome = [&](Biome want, std::int64_t step) {
        auto hit = ring_search(x0, z0, step, 128, [&](std::int32_t x, std::int32_t z) { return t.biome(x, z) == want; });
        return hit ? column_position(t, hit->first, hit->second) : current;
    };
    switch (pref) {
    case SpawnPref::Default: return current;
    case SpawnPref::InPlains: return in_biome(Biome::Plains, 16);
    case SpawnPref::InForest: return in_biome(Biome::Forest, 16);
    case SpawnPref::InMountains: return in_biome(Biome::Mountains, 32);
    case SpawnPref::InDesert: return in_biome(Biome::Desert, 32);
    case SpawnPref::OnBeach: {
        auto hit = ring_search(x0, z0, 8, 256, [&](std::int32_t x, std::int32_t z) { return is_beach(t, x, z); });
        return hit ? column_position(t, hit->first, hit->second) : current;
    }
    case SpawnPref::FarFromVillages: {
        // The shift by 9 divides by 512 and rounds down, so block -1 falls in cell -1 rather than
        // cell 0. The test asks only about the cell the column itself lies in.
        auto hit = ring_search(x0, z0, 32, 64, [&](std::int32_t x, std::int32_t z) { return !t.village(x >> 9, z >> 9); });
        return hit ? column_position(t, hit->first, hit->second) : current;
    }
    case SpawnPref::NearVillage: {
        std::optional<BlockPos> centre;
        // Here the search walks village cells, not blocks: 32 rings of 512-block cells. Its return
        // value is not needed, because the test stores the centre it finds; each failed test
        // stores an empty one, so `centre` is set only after a hit.
        ring_search(x0 >> 9, z0 >> 9, 1, 32, [&](std::int32_t cx, std::int32_t cz) {
            centre = t.village(cx, cz);
            return centre.has_value();
        });
        if (!centre) return current;
        return {static_cast<float>(centre->x) + 0.5f, static_cast<float>(centre->y + 2), static_cast<float>(centre->z) + 0.5f};
    }
    case SpawnPref::AtOrigin: return column_position(t, 0, 0);
    }
    return current;
}

std::array<float, 3> resolve_spawn(SpawnPref pref, std::uint32_t seed, const BiomeGenerator& biomes,
                                   std::array<float, 3> current) {
    return resolve_spawn(pref, generator_terrain(seed, biomes), current);
}

void apply_pending_spawn(GameState& gs) {
    SpawnPref pref = gs.hud.ui.pending_spawn;
    // Reset before the early return, so the choice is used up even when there is no player to
    // move.
    gs.hud.ui.pending_spawn = SpawnPref::Default;
    if (pref == SpawnPref::Default || gs.players.slots.empty()) return;
    PlayerSlot& p0 = gs.players.slots[0];
    auto target = resolve_spawn(pref, gs.sim.biomes.seed, gs.sim.biomes, p0.position);
    if (target == p0.position) return;
    log::get("morvatel_engine::chunk_stream")
        ->info("Spawn override ({}): teleporting from {} to {}", spawn_pref_name(pref), position_text(p0.position),
               position_text(target));
    p0.position = target;
    p0.velocity = {};
    ColumnKey c = sim::column_of(target[0], target[2]);
    // Loads the 5 by 5 square of columns around the target, 25 in all, so there is ground around
    // the player at the new place.
    for (std::int32_t dx = -2; dx <= 2; ++dx)
        for (std::int32_t dz = -2; dz <= 2; ++dz) sim::load_column(gs.sim, {c.x + dx, c.z + dz});
}

}  // namespace morvatel
