/*
 * Chooses where mobs appear and removes the scattered ones again. Scattering hashes the column's
 * coordinates, while night spawning hashes the time and the player's index, so neither keeps any
 * random state and equal inputs give equal rolls. Both paths look for ground from above and share
 * the hyena pack helper, but only scattering goes through spawn_scattered_mob, whose mark
 * despawn_mobs_in_column later searches for. The night tick expects a time that has already passed
 * through spawning_time.
 */
#include "entities/spawning.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include "common/geom.hpp"
#include "common/hash.hpp"
#include "entities/entity.hpp"
#include "entities/hyena_ai.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"

namespace morvatel {

namespace {

constexpr std::size_t SCATTER_CAP = 512;
constexpr std::size_t HOSTILE_CAP = 80;

bool natural_spawns_allowed(const World& world) { return world.mobs_enabled && !world.is_workshop; }

// Highest non-air y from `top` down to 1, or 0.
std::int32_t ground_below(const World& world, std::int32_t x, std::int32_t z, std::int32_t top) {
    for (std::int32_t y = top; y >= 1; --y)
        if (world.get_block(x, y, z) != block::AIR) return y;
    // Callers read the block at the returned height again, which tells an empty column from ground
    // at 0.
    return 0;
}

// The list must not be empty. With weights 3 and 1 the sum is 4, so u of 0 to 2 picks the first
// kind and 3 the second; if the weights sum to 0, the first kind is taken.
MobType weighted_pick(const std::vector<std::pair<MobType, std::uint8_t>>& list, std::uint32_t e) {
    std::uint32_t sum = 0;
    for (const auto& [kind, w] : list) sum += w;
    if (sum == 0) return list.front().first;
    const std::uint32_t u = (e >> 20) % sum;
    std::uint32_t running = 0;
    for (const auto& [kind, w] : list) {
        running += w;
        if (running > u) return kind;
    }
    return list.back().first;
}

// The offsets shift x and z only, so the whole pack gets the height found for its centre.
void spawn_hyena_pack(EntityStore& store, float x, float y, float z, std::uint32_t n, bool scattered) {
    for (auto [dx, dz] : hyena_ai::pack_offsets(n)) {
        std::array<float, 3> p{x + static_cast<float>(dx), y, z + static_cast<float>(dz)};
        if (scattered) spawn_scattered_mob(store, MobType::Hyena, p);
        else spawn_mob(store, MobType::Hyena, p);
    }
}

}  // namespace

void scatter_mobs_in_column(EntityStore& store, std::int32_t cx, std::int32_t cz, const World& world,
                            const BiomeGenerator& biomes) {
    if (!natural_spawns_allowed(world)) return;
    // The unsigned casts make negative column coordinates wrap in a defined way before the
    // multiplication.
    const std::uint32_t a = ((static_cast<std::uint32_t>(cx) * 374761393u) ^ (static_cast<std::uint32_t>(cz) * 668265263u)) +
                            2654435769u;
    const std::uint32_t e = (a ^ (a >> 13)) * 1274126177u;
    const std::uint32_t f = e ^ (e >> 16);
    if (f % 4 != 0) return;
    // The cap is tested once per group, so a group begun just below it is still placed whole.
    if (store.count<Scattered>() >= SCATTER_CAP) return;

    // The position bits lie above the two that passed the one-in-four test, which are zero here.
    // For cx = -2, gx falls between -32 and -17.
    const std::int32_t gx = cx * 16 + static_cast<std::int32_t>((f >> 4) % 16);
    const std::int32_t gz = cz * 16 + static_cast<std::int32_t>((f >> 12) % 16);
    const Biome biome = biomes.biome_at(gx, gz);
    const auto list = biome_passive_spawn_weights(biome);
    if (list.empty()) return;

    const bool ocean = biome == Biome::Ocean;
    // In the ocean a scan from above would stop at the water's surface, so the generator's terrain
    // height is used instead.
    const std::int32_t height = ocean ? biomes.terrain_height(gx, gz) : ground_below(world, gx, gz, 95);
    const std::uint16_t top = world.get_block(gx, height, gz);
    if (top == block::AIR) return;
    if (!ocean && (top == block::WATER || height < 62 || world.get_block(gx, height + 1, gz) == block::WATER)) return;

    const MobType kind = weighted_pick(list, e);
    const float sx = static_cast<float>(gx) + 0.5f, sy = static_cast<float>(height + 1), sz = static_cast<float>(gz) + 0.5f;
    switch (kind) {
        case MobType::Crab:
            // A crab drawn for unsuitable ground spawns nothing; no other kind is picked in its
            // place.
            if (top == block::SAND && height >= 59 && height <= 65) spawn_scattered_mob(store, kind, {sx, sy, sz});
            break;
        case MobType::Virurare: {
            const int birds = (e >> 24) & 1 ? 3 : 2;
            constexpr float OFFSETS[] = {-0.6f, 0.0f, 0.6f};
            for (int i = 0; i < birds; ++i) spawn_scattered_mob(store, kind, {sx + OFFSETS[i], sy, sz});
            break;
        }
        case MobType::Hyena: spawn_hyena_pack(store, sx, sy, sz, f % 3 + 2, true); break;
        default: spawn_scattered_mob(store, kind, {sx, sy, sz}); break;
    }
}

std::size_t despawn_mobs_in_column(EntityStore& store, std::int32_t cx, std::int32_t cz) {
    std::vector<Entity> gone;
    store.each<const Position, const Scattered>([&](Entity e, const Position& p, const Scattered&) {
        // The shift rounds down, so block -1 belongs to column -1, where dividing by 16 would give
        // 0. The current position counts, not the column the mob was scattered in.
        if ((floor_to_i32(p.x) >> 4) == cx && (floor_to_i32(p.z) >> 4) == cz) gone.push_back(e);
    });
    for (Entity e : gone) store.despawn(e);
    return gone.size();
}

float sky_light_level(std::uint32_t time) {
    // The quarter-turn shift puts the low point at time 0 and the peak at 12000. At 6000 the sine
    // is 0 and the light 0.15; at midnight the formula gives 0 and the clamp raises it to 0.05.
    const double s = std::sin(static_cast<double>(time) / 24000.0 * 2.0 * std::numbers::pi - std::numbers::pi / 2);
    const double light = s > 0 ? 0.85 * s + 0.15 : 0.15 * std::max(s, -1.0) + 0.15;
    return static_cast<float>(std::clamp(light, 0.05, 1.0));
}

std::uint32_t spawning_time(const World& world, std::uint32_t time_of_day) {
    if (world.time_lock == "day") return 12000;
    if (world.time_lock == "night") return 0;
    return time_of_day;
}

void tick_mob_spawning(EntityStore& store, const World& world, std::uint32_t time,
                       std::span<const std::array<float, 3>> players) {
    if (!natural_spawns_allowed(world) || players.empty()) return;
    // The light reaches 0.3 at a sine of about 0.18, so spawning pauses from roughly 6680 to
    // 17320.
    if (sky_light_level(time) >= 0.3f) return;
    std::size_t hostile = 0;
    store.each<const MobKind>([&](Entity, const MobKind& k) { hostile += mob_def(k.kind).hostile ? 1 : 0; });
    // Tested once per call, before the attempts of all players.
    if (hostile >= HOSTILE_CAP) return;

    for (std::size_t i = 0; i < players.size(); ++i) {
        const std::int32_t bx0 = floor_to_i32(players[i][0]), bz0 = floor_to_i32(players[i][2]);
        const std::uint32_t seed = time * 374761393u + static_cast<std::uint32_t>(i) * 2246822519u;
        for (std::uint32_t j = 0; j < 3; ++j) {
            std::uint32_t h = j * 668265263u + seed;
            h = (h ^ (h >> 13)) * 1274126177u;
            const std::uint32_t f = h ^ (h >> 16);
            const float angle = static_cast<float>(f % 360) * std::numbers::pi_v<float> / 180.0f;
            // The shifted value stays below 2^22, which a float holds exactly, so the distance is
            // a whole number from 24 to 63.
            const float distance = std::fmod(static_cast<float>(f >> 10), 40.0f) + 24.0f;
            const std::int32_t bx = bx0 + static_cast<std::int32_t>(std::cos(angle) * distance);
            const std::int32_t bz = bz0 + static_cast<std::int32_t>(std::sin(angle) * distance);
            const std::int32_t y = ground_below(world, bx, bz, 90);
            const std::uint16_t ground = world.get_block(bx, y, bz);
            // Any block light above the ground rules the spot out, so lit areas stay free of these
            // spawns.
            if (ground == block::AIR || ground == block::WATER || world.block_light_at(bx, y + 1, bz) != 0) continue;

            // A roll of 4 is a marauder on any ground. Rolls 6 and 7 need their own ground and
            // otherwise fall back to a brigand, so a 7 on grass gives a brigand.
            const std::uint32_t k = (h >> 24) % 8;
            const float sx = static_cast<float>(bx) + 0.5f, sy = static_cast<float>(y + 1), sz = static_cast<float>(bz) + 0.5f;
            MobType kind = MobType::Brigand;
            if (k == 4) {
                kind = MobType::Marauder;
            } else if (ground == block::SAND && k == 7 && world.get_block(bx, y + 1, bz) == block::AIR) {
                spawn_hyena_pack(store, sx, sy, sz, f % 3 + 2, false);
                continue;
            } else if ((ground == block::GRASS || ground == block::SNOW) && k == 6) {
                kind = MobType::Bear;
            }
            spawn_mob(store, kind, {sx, sy, sz});
        }
    }
}

}  // namespace morvatel
