/*
 * Places villages on a grid of large cells, at most one per cell, while columns are generated one
 * at a time. layout_for_cell derives the whole layout from the seed, the cell and the terrain
 * without reading the world, so each column can recompute it and agree with its neighbours.
 * place_villages_for_column does this for the nearby cells and writes only the blocks inside its
 * own column, from a registered plan where one is found and as a simple hut or platform otherwise.
 * village_column_step then records the centres in the world.
 */
#include "worldgen/villages.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/column_gen.hpp"
#include "worldgen/trig_f32.hpp"

namespace morvatel::village_gen {

namespace {

constexpr float TAU = 6.2831855f;
// Eight different entries, so `& 7` stays in range and the three to six workshops of a village
// never share a profession.
constexpr std::uint8_t PROFESSION_WHEEL[8] = {1, 3, 5, 2, 4, 7, 8, 9};

std::uint32_t bits(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// (dx, dz) of a point `radius` away at `angle`.
std::pair<std::int32_t, std::int32_t> ring_offset(float angle, float radius) {
    return {worldgen::round_to_i32(worldgen::cos_f32(angle) * radius),
            worldgen::round_to_i32(worldgen::sin_f32(angle) * radius)};
}

// Both boxes must overlap on both axes once widened by the margin. The comparisons are strict, so
// a gap of exactly PATH_MARGIN is allowed.
bool too_close(const Footprint& a, const Footprint& b) {
    return a.x - PATH_MARGIN < b.x + b.w && b.x - PATH_MARGIN < a.x + a.w && a.z - PATH_MARGIN < b.z + b.d &&
           b.z - PATH_MARGIN < a.z + a.d;
}

}  // namespace

// Returns the final mix and the value before its last step; layout_for_cell takes the centre from
// the first, and the slot count and first profession from the second.
Hash village_hash(std::uint32_t seed, std::int32_t gx, std::int32_t gz) {
    std::uint32_t a = std::rotl(seed * 0x9e3779b1u ^ bits(gx) * 0x85ebca77u, 13) * 0xc2b2ae3du;
    std::uint32_t b = std::rotl(a ^ bits(gz) * 0x27d4eb2fu, 7) * 0x165667b1u;
    return {b ^ (b >> 16), b};
}

std::optional<VillageLayout> layout_for_cell(std::uint32_t seed, std::int32_t gx, std::int32_t gz,
                                             const BiomeGenerator& gen) {
    auto [h, b] = village_hash(seed, gx, gz);
    // A fifth of the hash values leave their cell without a village.
    if (h % 5 == 0) return std::nullopt;
    // Cells are whole 512-block squares of i32 space, so these never overflow.
    std::int32_t x = gx * CELL_BLOCKS + static_cast<std::int32_t>(h % 432) + 40;
    std::int32_t z = gz * CELL_BLOCKS + static_cast<std::int32_t>((h >> 12) % 432) + 40;
    Biome biome = gen.biome_at(x, z);
    if (biome != Biome::Plains && biome != Biome::Forest) return std::nullopt;
    std::int32_t y = gen.terrain_height_in(biome, x, z);
    // The cheaper refusals come first: hash, then biome, then terrain height.
    if (y < 64) return std::nullopt;

    VillageLayout l;
    l.centre = {x, y, z};
    // Every slot reserves the largest plan it may be given, so a village looks
    // the same whatever the registry holds and no building cuts into another.
    std::vector<Footprint> taken{{x - 4, z - 1, 3, 3}, {x + 2, z - 1, 3, 3}};  // well, campfire
    // Walks outward along the slot's bearing until its footprint keeps a path
    // clear of everything laid out before it.
    auto settle = [&](float angle, std::int32_t radius, std::int32_t size) {
        // The bearing stays fixed while the radius grows by one, so the result depends on what was
        // settled earlier; changing the order of the slots changes the village. x + dx and z + dz
        // are the low corner of the footprint, not its middle. At the cap the slot is taken
        // without a check, which also ends the loop.
        for (;; ++radius) {
            auto [dx, dz] = ring_offset(angle, static_cast<float>(radius));
            Footprint f{x + dx, z + dz, size, size};
            // The radius cap keeps the village inside its reach; six slots a ring
            // never come near it.
            bool clear = radius >= MAX_SLOT_RADIUS ||
                    std::none_of(taken.begin(), taken.end(), [&](const Footprint& t) { return too_close(f, t); });
            if (clear) {
                taken.push_back(f);
                return std::pair{dx, dz};
            }
        }
    };
    // Three to six, used for the houses and again for the workshops.
    std::uint32_t n = ((b >> 29) & 3) + 3;
    const float nf = static_cast<float>(n);
    std::uint32_t r = h * 73856093u;
    for (std::uint32_t i = 0; i < n; ++i) {
        auto radius = static_cast<std::int32_t>(std::rotl(r, 5) % 7 + 8);
        // Slots share the circle evenly, each turned by up to 0.29 radians. With n = 4, slot 1
        // lies at 1.57 plus that turn. Houses start 8 to 14 blocks out, workshops 18 to 22.
        float angle = static_cast<float>(r % 30) / 100.0f + (static_cast<float>(i) / nf) * TAU;
        auto [dx, dz] = settle(angle, radius, HOUSE_SLOT);
        // Turns the door towards the centre, as an index into DOOR below. A house at dx = 10, dz =
        // 3 gets 3, which is the opening at (0, 1) on its low-x side.
        std::uint8_t facing = std::abs(dx) <= std::abs(dz) ? (dz <= 0 ? 2 : 0) : (dx > 0 ? 3 : 1);
        // Each building stands at the terrain height of its own low corner, not at the height of
        // the centre.
        l.houses.push_back({x + dx, gen.terrain_height(x + dx, z + dz), z + dz, facing});
        r += 83492791u;
    }
    std::uint32_t o = h * 40503u;
    std::uint32_t k = b >> 21;
    for (std::uint32_t j = 0; j < n; ++j) {
        std::uint8_t profession = PROFESSION_WHEEL[(k + j) & 7];
        auto radius = static_cast<std::int32_t>(std::rotl(o, 3) % 5 + 18);
        float angle = static_cast<float>(o % 30) / 100.0f + (static_cast<float>(j) / nf) * TAU;
        auto [dx, dz] = settle(angle, radius, WORKSHOP_SLOT);
        l.workshops.push_back({x + dx, gen.terrain_height(x + dx, z + dz), z + dz, profession});
        o += 6151u;
    }
    // These are the middles of the two 3 x 3 footprints reserved at the start: x - 3 lies within x
    // - 4 to x - 2, and x + 3 within x + 2 to x + 4. Move one only together with the other.
    l.well = {x - 3, y, z};
    l.campfire = {x + 3, y, z};
    return l;
}

// Profession 4 is on the wheel but has no case of its own, so its workshop gets the torch.
std::uint16_t workstation_block(std::uint8_t profession) {
    switch (profession) {
        case 1: return block::TILLED_SOIL;
        case 2: return block::FURNACE;
        case 3: return block::CAMPFIRE;
        case 5: return block::CRAFTING_TABLE;
        case 7: return block::MILL;
        case 8: return block::OVEN;
        case 9: return block::AGING_RACK;
        default: return block::TORCH;
    }
}

void place_plan_via_procgen(World& world, const PlanData& plan, std::int32_t x, std::int32_t y, std::int32_t z,
                            ColumnBounds bounds) {
    // Takes 64-bit coordinates so that a plan's offset added near the edge of int32 cannot wrap
    // into the column.
    auto inside = [&](std::int64_t px, std::int64_t pz) {
        return px >= bounds.x0 && px <= bounds.x1 && pz >= bounds.z0 && pz <= bounds.z1;
    };
    for (const CapturedCell& c : plan.cells) {
        std::int64_t px = std::int64_t{x} + c.rx, pz = std::int64_t{z} + c.rz;
        std::int64_t py = std::int64_t{y} + c.ry;
        if (!inside(px, pz) || py > std::numeric_limits<std::int32_t>::max()) continue;
        worldgen::put_generated(world, static_cast<std::int32_t>(px), static_cast<std::int32_t>(py),
                                static_cast<std::int32_t>(pz), c.block_id);
    }
    // The plaque goes one block outside the plan on the low-z side and one above its base; at the
    // limits of int32 the coordinate stays put instead of overflowing.
    std::int32_t pz = z == std::numeric_limits<std::int32_t>::min() ? z : z - 1;
    std::int32_t py = y == std::numeric_limits<std::int32_t>::max() ? y : y + 1;
    BlockPos p{x, py, pz};
    // Only the column that holds the plaque writes its block, but the two records below are stored
    // on every call. They are keyed by position, so repeats from other columns do not pile up.
    if (inside(x, pz)) worldgen::put_generated(world, p.x, p.y, p.z, block::ARCHITECT_PLAQUE);
    world.architect_plaques.insert_or_assign(p, ArchitectPlaqueData{plan.derivation_chain, plan.authored_in, std::nullopt});
    world.procgen_plaques.insert(p);
}

void place_villages_for_column(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen,
                               std::uint32_t seed, Anchors& anchors) {
    const ColumnBounds bounds{cx * 16, cz * 16, cx * 16 + 15, cz * 16 + 15};
    auto put = [&](std::int32_t x, std::int32_t y, std::int32_t z, std::uint16_t id) {
        if (x >= bounds.x0 && x <= bounds.x1 && z >= bounds.z0 && z <= bounds.z1)
            worldgen::put_generated(world, x, y, z, id);
    };
    // A cell is 32 columns wide, and the shift rounds down for negatives too: column -1 belongs to
    // cell -1. One cell more on each side catches villages that reach across a border.
    for (std::int32_t gz = (cz >> 5) - 1; gz <= (cz >> 5) + 1; ++gz) {
        for (std::int32_t gx = (cx >> 5) - 1; gx <= (cx >> 5) + 1; ++gx) {
            // Cheap reach test on the centre column first: it needs no noise.
            auto [h0, b0] = village_hash(seed, gx, gz);
            if (h0 % 5 == 0) continue;
            // Must stay the same formula as in layout_for_cell, or the reach test would judge a
            // different centre and cut villages off at column borders.
            std::int32_t vx = gx * CELL_BLOCKS + static_cast<std::int32_t>(h0 % 432) + 40;
            std::int32_t vz = gz * CELL_BLOCKS + static_cast<std::int32_t>((h0 >> 12) % 432) + 40;
            if (vz - REACH > bounds.z1 || vx + REACH < bounds.x0 || vx - REACH > bounds.x1 || vz + REACH < bounds.z0)
                continue;
            auto layout = layout_for_cell(seed, gx, gz, gen);
            if (!layout) continue;
            // Built from the village's hash and not from the column, so all columns crossing a
            // building draw with the same number. The multipliers and the 1000 give houses and
            // workshops separate draws.
            const std::uint64_t H = std::uint64_t{h0} * 0x9e3779b97f4a7c15ull;
            for (std::size_t i = 0; i < layout->houses.size(); ++i) {
                const HouseSpec& s = layout->houses[i];
                if (const RegistryEntry* e = world.generation_plans().sample_plan_for_slot({PlanCategory::Kind::SmallHouse}, 8, 8,
                                                                              H * 31 + i)) {
                    PlanData plan = e->plan;
                    place_plan_via_procgen(world, plan, s.x, s.y, s.z, bounds);
                    continue;
                }
                // The hut without a plan: floor at s.y, two rings of wall, roof at s.y + 3.
                for (std::int32_t dx = 0; dx < 3; ++dx)
                    for (std::int32_t dz = 0; dz < 3; ++dz) put(s.x + dx, s.y, s.z + dz, block::OAK_PLANKS);
                for (std::int32_t dx = 0; dx < 3; ++dx)
                    for (std::int32_t dz = 0; dz < 3; ++dz) {
                        if (dx == 1 && dz == 1) continue;
                        put(s.x + dx, s.y + 1, s.z + dz, block::COBBLESTONE);
                        put(s.x + dx, s.y + 2, s.z + dz, block::COBBLESTONE);
                    }
                for (std::int32_t dx = 0; dx < 3; ++dx)
                    for (std::int32_t dz = 0; dz < 3; ++dz) put(s.x + dx, s.y + 3, s.z + dz, block::OAK_PLANKS);
                static constexpr std::int32_t DOOR[4][2] = {{1, 0}, {2, 1}, {1, 2}, {0, 1}};
                const auto* d = DOOR[s.facing & 3];
                // The doorway is cut after the walls, which would otherwise fill it again.
                put(s.x + d[0], s.y + 1, s.z + d[1], block::AIR);
                put(s.x + d[0], s.y + 2, s.z + d[1], block::AIR);
                put(s.x + 1, s.y + 1, s.z + 1, block::BED);
                put(s.x + 1, s.y + 2, s.z + 1, block::TORCH);
            }
            for (std::size_t j = 0; j < layout->workshops.size(); ++j) {
                const WorkshopSpec& s = layout->workshops[j];
                if (const RegistryEntry* e = world.generation_plans().sample_plan_for_slot(PlanCategory::workshop(s.profession), 10,
                                                                              10, H * 37 + 1000 + j)) {
                    PlanData plan = e->plan;
                    place_plan_via_procgen(world, plan, s.x, s.y, s.z, bounds);
                    continue;
                }
                for (std::int32_t dx = 0; dx < 3; ++dx)
                    for (std::int32_t dz = 0; dz < 3; ++dz) put(s.x + dx, s.y, s.z + dz, block::OAK_PLANKS);
                put(s.x + 1, s.y + 1, s.z + 1, workstation_block(s.profession));
            }
            // Water in a ring of cobblestone at ground level, with four more stones above the
            // middles of the sides.
            const BlockPos w = layout->well;
            for (std::int32_t dx = -1; dx <= 1; ++dx)
                for (std::int32_t dz = -1; dz <= 1; ++dz)
                    put(w.x + dx, w.y, w.z + dz, dx == 0 && dz == 0 ? block::WATER : block::COBBLESTONE);
            for (auto [dx, dz] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) put(w.x + dx, w.y + 1, w.z + dz, block::COBBLESTONE);
            const BlockPos f = layout->campfire;
            put(f.x, f.y, f.z, block::COBBLESTONE);
            for (auto [dx, dz] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) put(f.x + dx, f.y, f.z + dz, block::COBBLESTONE);
            put(f.x, f.y + 1, f.z, block::CAMPFIRE);
            // Set for each village whose reach touches the column, even if none of its blocks fall
            // inside.
            anchors[{gx, gz}] = layout->centre;
        }
    }
}

void village_column_step(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen) {
    Anchors anchors;
    place_villages_for_column(world, cx, cz, gen, gen.seed, anchors);
    // Neighbouring columns store the same centre under the same cell, so the order in which they
    // are generated does not matter.
    for (const auto& [cell, anchor] : anchors) world.village_anchors[{cell.first, cell.second}] = anchor;
}

}  // namespace morvatel::village_gen
