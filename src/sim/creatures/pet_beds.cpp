/*
 * Saves dying owned mobs by moving them to the nearest pet bed. rescue_dying_pets gathers entities
 * whose health has reached zero, filters them with eligible_for_pet_bed_rescue and has
 * find_pet_bed_near scan the loaded chunks around each one. It has to run before dead mobs leave
 * the store, because it works on their health, kind and position components.
 */
#include "sim/creatures/pet_beds.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/pet_care.hpp"
#include "sim/creatures/taming.hpp"
#include "sim/creatures/pet_owners.hpp"
#include "world/block_ids.hpp"
#include "world/chunk.hpp"
#include "world/world.hpp"

namespace morvatel::sim::pet_bed {

namespace {

// Box edges are summed in 64 bits and then cut back, so a position near the end of the 32-bit
// range narrows the box instead of wrapping round.
std::int64_t clamp_i32(std::int64_t v) {
    return std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}

}  // namespace

std::optional<BlockPos> find_pet_bed_near(const World& world, std::array<float, 3> at) {
    const std::int64_t cx = floor_to_i32(at[0]), cy = floor_to_i32(at[1]), cz = floor_to_i32(at[2]);
    const std::int64_t x0 = clamp_i32(cx - REACH_XZ), x1 = clamp_i32(cx + REACH_XZ);
    const std::int64_t z0 = clamp_i32(cz - REACH_XZ), z1 = clamp_i32(cz + REACH_XZ);
    // At y = 5 the lower edge would be -11 and is raised to 0. From more than 16 below the floor
    // the range is empty and no bed is found.
    const std::int64_t y0 = std::max<std::int64_t>(clamp_i32(cy - REACH_Y), 0);
    const std::int64_t y1 = std::min<std::int64_t>(clamp_i32(cy + REACH_Y), WORLD_HEIGHT - 1);
    std::optional<BlockPos> best;
    float best_score = 0;
    // Chunk by chunk, so each chunk is looked up once; the order of the scan
    // is restored by breaking score ties on (x, z, y).
    for (std::int64_t kx = x0 >> 4; kx <= x1 >> 4; ++kx)
        for (std::int64_t kz = z0 >> 4; kz <= z1 >> 4; ++kz)
            for (std::int64_t ky = y0 >> 4; ky <= y1 >> 4; ++ky) {
                const Chunk* c = world.get_chunk(
                    {static_cast<std::int32_t>(kx), static_cast<std::int32_t>(ky), static_cast<std::int32_t>(kz)});
                if (!c) continue;
                // Clips the chunk's 16 cells to the search box: chunk 2 spans 32 to 47, and a box
                // ending at 40 stops there.
                const std::int64_t ya = std::max(y0, ky * 16), yb = std::min(y1, ky * 16 + 15);
                const std::int64_t za = std::max(z0, kz * 16), zb = std::min(z1, kz * 16 + 15);
                const std::int64_t xa = std::max(x0, kx * 16), xb = std::min(x1, kx * 16 + 15);
                for (std::int64_t y = ya; y <= yb; ++y)
                    for (std::int64_t z = za; z <= zb; ++z)
                        for (std::int64_t x = xa; x <= xb; ++x) {
                            const auto xi = static_cast<std::int32_t>(x), yi = static_cast<std::int32_t>(y),
                                       zi = static_cast<std::int32_t>(z);
                            if (c->blocks[cell_index(xi, yi, zi)] != block::PET_BED) continue;
                            const float dx = static_cast<float>(xi) - at[0], dy = static_cast<float>(yi) - at[1],
                                        dz = static_cast<float>(zi) - at[2];
                            // Squared distance is enough, as only the order matters; offsets of 1,
                            // 2 and 2 score 9.
                            const float score = dx * dx + dy * dy + dz * dz;
                            const bool better =
                                !best || score < best_score ||
                                (score == best_score && std::tie(xi, zi, yi) < std::tie(best->x, best->z, best->y));
                            if (better) {
                                best = BlockPos{xi, yi, zi};
                                best_score = score;
                            }
                        }
            }
    return best;
}

bool eligible_for_pet_bed_rescue(EntityStore& store, Entity e, std::uint64_t tick) {
    if (!pet_owners::pet_owner_of(store, e)) return false;
    const DeliberateCull* cull = store.get<DeliberateCull>(e);
    if (!cull) return true;
    // A cull tick later than the present counts as now, which keeps the unsigned subtraction from
    // wrapping. A pet struck at tick 500 is refused up to tick 600 and can be rescued from 601 on.
    return tick - std::min(cull->tick, tick) > CULL_TICKS;
}

std::vector<std::string> rescue_dying_pets(SimState& sim) {
    std::vector<std::string> notices;
    const std::uint64_t tick = sim.clock.tick_count;
    // Collected first, so that positions and health change only after the walk over the store has
    // ended.
    std::vector<Entity> dying;
    sim.entities.each<const Health, const MobKind, const Position>(
        [&](Entity e, const Health& h, const MobKind&, const Position&) {
            if (h.current <= 0.0f) dying.push_back(e);
        });
    for (Entity e : dying) {
        if (!eligible_for_pet_bed_rescue(sim.entities, e, tick)) continue;
        // Needs no null check: the walk above took only entities with health, kind and position,
        // and nothing in this loop removes them.
        Position* p = sim.entities.get<Position>(e);
        auto bed = find_pet_bed_near(sim.world, {p->x, p->y, p->z});
        // Without a bed the pet keeps its spent health and gets no notice. A bed at (10, 64, -3)
        // puts it at (10.5, 65, -2.5), centred on the bed and one block up.
        if (!bed) continue;
        *p = Position{static_cast<float>(bed->x) + 0.5f, static_cast<float>(bed->y) + 1.0f,
                      static_cast<float>(bed->z) + 0.5f};
        const MobDef& def = mob_def(sim.entities.get<MobKind>(e)->kind);
        sim.entities.get<Health>(e)->current = static_cast<float>(def.health);
        notices.push_back(fmt::format("Your {} was rescued to its bed!", def.name));
    }
    return notices;
}

}  // namespace morvatel::sim::pet_bed
