/*
 * Advances the clock, weather, drops, fluids, entities and pickups, each step working on the
 * SimState it is handed. Weather rolls and drop seeds are computed from tick counts and cell
 * coordinates, not drawn from a random generator, so the same tick or cell gives the same value
 * again. world_digest changes nothing and folds blocks and meta into one hash.
 */
#include "sim/phases.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "entities/entity.hpp"
#include "sim/player_record.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "worldgen/fluids.hpp"

namespace morvatel::sim {

namespace {

// FNV-1a continued from h, so several buffers chain into one hash and their order matters.
std::uint64_t fnv(std::uint64_t h, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

}  // namespace

void advance_world_age(SimState& sim) {
    if (sim.world.age_ticks != UINT64_MAX) ++sim.world.age_ticks;
}

void spawn_pending_drops(SimState& sim) {
    // The list is taken out and cleared before the loop, so a drop queued while items spawn would
    // wait for the next call instead of disturbing the iteration.
    auto drops = std::move(sim.world.pending_drops);
    sim.world.pending_drops.clear();
    for (auto& [p, stack] : drops) {
        // The seed is the XOR of the absolute coordinates, so cell (3, -5, 7) gives 3 ^ 5 ^ 7 = 1.
        // They are widened first because the lowest 32-bit value has no 32-bit absolute.
        auto seed = static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(p.x)) ^
                                               std::abs(static_cast<std::int64_t>(p.y)) ^
                                               std::abs(static_cast<std::int64_t>(p.z)));
        spawn_item(sim.entities,
                   {static_cast<float>(p.x) + 0.5f, static_cast<float>(p.y) + 1.0f, static_cast<float>(p.z) + 0.5f},
                   stack, seed);
    }
}

void advance_time_of_day(SimState& sim) {
    sim.clock.time_of_day = (sim.clock.time_of_day + sim.clock.time_step) % 24000;
}

std::optional<Strike> roll_weather(SimState& sim, std::optional<std::array<float, 3>> player1) {
    const std::uint64_t t = sim.clock.tick_count;
    Weather& w = sim.weather;
    if (t != 0 && t >= w.rain_until && t % 1200 == 0) {
        std::uint64_t h = (t * 0x9E3779B97F4A7C15ull) >> 33;
        if (h % 100 < 22) {
            // Rain lasts 1200 ticks plus 0 to 3 steps of 600, so 1200 to 3000 in all. When the
            // hash divides by 3, thunder lasts as long as the rain.
            std::uint64_t end = t + 1200 + (h % 4) * 600;
            w.rain_until = end;
            if (h % 3 == 0) w.thunder_until = end;
        }
    }
    if (!(t < w.thunder_until && t != 0 && t % 160 == 0 && player1)) return std::nullopt;
    std::uint64_t g = t * 0xC4CEB9FE1A85EC53ull;
    std::uint64_t r = g >> 31;
    if (r % 100 >= 55) return std::nullopt;
    Strike s;
    s.seed = r;
    // A remainder of 0 to 48 less 24 keeps the offset from player 1 within 24 blocks on each axis.
    s.x = floor_to_i32(static_cast<double>((*player1)[0]) + static_cast<double>((g >> 39) % 49) - 24.0);
    s.z = floor_to_i32(static_cast<double>((*player1)[2]) + static_cast<double>((g >> 47) % 49) - 24.0);
    // The first cell from above that is not air is the top; a column with none keeps top at 0.
    for (std::int32_t y = 95; y >= 0; --y)
        if (sim.world.get_block(s.x, y, s.z) != block::AIR) {
            s.top = y;
            break;
        }
    w.lightning_flash = 1.0f;
    return s;
}

// Every tick of a window gets the same answer. Ticks 0 to 1199 are window 0, whose product is 0,
// so they count as rainy.
bool server_is_raining(std::uint64_t tick_count) {
    std::uint64_t r = (tick_count / 1200) * 0x9E3779B97F4A7C15ull;
    return (r >> 33) % 100 < 22;
}

std::vector<BlockPos> run_fluids(SimState& sim, std::vector<BlockPos>* lava_spread) {
    NaturalChanges natural(sim.world);
    auto step = fluids::tick(sim.water, sim.lava, sim.world);
    // The systems report cells, not what was there: each list knows its old
    // block. Only a change of glow is relit (lava coming, going or frozen);
    // water moving is re-meshed as it is, which keeps the step cheap.
    auto relight = [&](const std::vector<BlockPos>& cells, std::uint16_t old_guess) {
        for (const BlockPos& p : cells) {
            std::uint16_t now = sim.world.get_block(p.x, p.y, p.z);
            // Obsidian in any of the lists is taken for frozen lava, so the old glow is removed
            // even where the list's own guess is air or water.
            std::uint16_t old = now == block::OBSIDIAN ? block::LAVA : old_guess;
            if (old != now && lighting::emission(old) != lighting::emission(now))
                lighting::update_for_block_change(sim.world, p, old, now, sim.registry);
        }
    };
    relight(step.water_spread, block::AIR);
    relight(step.water_retract, block::WATER);
    relight(step.lava_spread, block::AIR);
    relight(step.lava_retract, block::LAVA);
    if (lava_spread) *lava_spread = step.lava_spread;
    return step.all();
}

void run_entities(SimState& sim) {
    tick_entities(sim.entities, sim.world, sim.registry);
    tick_item_lifetimes(sim.entities, sim.world);
}

std::vector<std::pair<std::size_t, ItemStack>> run_pickups(SimState& sim, std::vector<PickupCandidate> players) {
    if (players.empty()) return {};
    std::vector<PickupPlayer> candidates;
    candidates.reserve(players.size());
    for (const auto& p : players) candidates.push_back(PickupPlayer{p.slot, p.position, p.inventory});
    return tick_item_pickups(sim.entities, candidates);
}

void push_players(SimState& sim, const PlayerList& players) {
    for (PlayerRecord* p : players)
        if (!p->riding) push_player_from_entities(sim.entities, p->position, p->velocity);
}

std::uint64_t world_digest(const SimState& sim, std::span<const ColumnKey> columns) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (ColumnKey c : columns) {
        for (std::int32_t y = 0; y < 6; ++y) {
            ChunkKey k{c.x, y, c.z};
            // The key is hashed even where no chunk is loaded, so equal blocks in different layers
            // or columns do not pass for each other.
            h = fnv(h, &k, sizeof k);
            if (const Chunk* chunk = sim.world.get_chunk(k))
                h = fnv(h, chunk->blocks.data(), chunk->blocks.size() * sizeof(chunk->blocks[0]));
        }
    }
    std::vector<std::pair<BlockPos, std::uint8_t>> meta;
    for (const auto& [p, m] : sim.world.meta_bytes)
        if (std::any_of(columns.begin(), columns.end(), [&](ColumnKey c) { return (p.x >> 4) == c.x && (p.z >> 4) == c.z; }))
            meta.emplace_back(p, m);
    // Sorted by x, y and z so the digest does not depend on the order in which meta_bytes is
    // walked.
    std::sort(meta.begin(), meta.end(), [](const auto& a, const auto& b) {
        return std::tuple(a.first.x, a.first.y, a.first.z) < std::tuple(b.first.x, b.first.y, b.first.z);
    });
    for (const auto& [p, m] : meta) {
        h = fnv(h, &p, sizeof p);
        h = fnv(h, &m, 1);
    }
    return h;
}

}  // namespace morvatel::sim
