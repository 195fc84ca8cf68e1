/*
 * Checks that villages and hideouts depend only on seed and cell, keep their spacing rules, and
 * reach the world as blocks, anchors, chests and plaques. The block tests share one path: build a
 * BiomeGenerator from a seed, scan cells for a layout, generate the columns around its centre,
 * then compare the world with that layout. The layout is the expected answer, so scan and
 * generation must use the same generator seed. Plans have to be in the registry before the columns
 * are generated, since buildings are chosen from it at that point.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>

#include "world/block_ids.hpp"
#include "world/plan_registry.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/column_gen.hpp"
#include "worldgen/hideouts.hpp"
#include "worldgen/trig_f32.hpp"
#include "worldgen/villages.hpp"
#include "worldgen/worldtool.hpp"

using namespace morvatel;
namespace vg = village_gen;
namespace hg = brigand_hideout_gen;

namespace {

constexpr std::uint32_t SEED = 1;

// gx and gz name the 512-block cell the layout came from; the same pair is the key into
// World::village_anchors.
struct FoundVillage {
    std::int32_t gx = 0, gz = 0;
    vg::VillageLayout layout;
};

// The first villages of the seed, scanning cells outward from the origin.
std::vector<FoundVillage> villages_of(std::uint32_t seed, const BiomeGenerator& gen, std::size_t want) {
    std::vector<FoundVillage> out;
    // The count is tested between rings only, so a started ring is finished and the result can
    // hold more than want entries. It holds fewer when rings 0 to 11 do not contain enough
    // villages.
    for (std::int32_t r = 0; r < 12 && out.size() < want; ++r)
        for (std::int32_t gz = -r; gz <= r; ++gz)
            for (std::int32_t gx = -r; gx <= r; ++gx) {
                // Keeps just the border of the square, because smaller r already visited the
                // inside. For r = 1 the loops pass nine cells, skip (0, 0) and test the other
                // eight, so no village is listed twice.
                if (std::max(std::abs(gx), std::abs(gz)) != r) continue;
                if (auto l = vg::layout_for_cell(seed, gx, gz, gen)) out.push_back({gx, gz, *l});
            }
    return out;
}

// Generates every column within a village's reach with the village step only.
void generate_village_columns(World& w, const BiomeGenerator& gen, const BlockPos& c) {
    worldgen::ColumnSteps steps;
    steps.villages = vg::village_column_step;
    // The shift turns a block coordinate into a column index and rounds down for negatives too: -1
    // >> 4 is -1, where -1 / 16 would give 0 and miss the column. Both ends are included, so a
    // building that reaches the edge is generated whole.
    for (std::int32_t cz = (c.z - vg::REACH) >> 4; cz <= (c.z + vg::REACH) >> 4; ++cz)
        for (std::int32_t cx = (c.x - vg::REACH) >> 4; cx <= (c.x + vg::REACH) >> 4; ++cx)
            worldgen::generate_column(w, cx, cz, gen, steps);
}

}  // namespace

TEST(Trig, SineAndCosineMatchTheLibraryClosely) {
    // The range goes a little past a full turn on either side of zero, so range reduction is
    // exercised for both signs.
    for (float a = -7.0f; a <= 7.0f; a += 0.013f) {
        EXPECT_NEAR(worldgen::sin_f32(a), std::sin(static_cast<double>(a)), 3e-7) << a;
        EXPECT_NEAR(worldgen::cos_f32(a), std::cos(static_cast<double>(a)), 3e-7) << a;
    }
    // Halves round away from zero. NaN and values outside the int32 range need defined results of
    // their own, because a plain cast of them is undefined behaviour.
    EXPECT_EQ(worldgen::round_to_i32(2.5f), 3);
    EXPECT_EQ(worldgen::round_to_i32(-2.5f), -3);
    EXPECT_EQ(worldgen::round_to_i32(NAN), 0);
    EXPECT_EQ(worldgen::round_to_i32(1e20f), INT32_MAX);
}

TEST(Villages, CellsWhoseHashIsAMultipleOfFiveHoldNone) {
    BiomeGenerator gen(SEED);
    int seen = 0;
    for (std::int32_t gx = -40; gx < 40 && seen < 5; ++gx)
        if (vg::village_hash(SEED, gx, 3).h % 5 == 0) {
            EXPECT_FALSE(vg::layout_for_cell(SEED, gx, 3, gen)) << gx;
            ++seen;
        }
    // Without this count the test would pass even if the scan met no multiple of five.
    EXPECT_EQ(seen, 5);
}

TEST(Villages, LayoutRules) {
    BiomeGenerator gen(SEED);
    auto found = villages_of(SEED, gen, 12);
    // villages_of may return fewer than asked for, so a minimum is required before the loop below
    // can be said to check anything.
    ASSERT_GE(found.size(), 6u);
    for (const auto& [gx, gz, l] : found) {
        EXPECT_GE(l.centre.y, 64);
        EXPECT_GE(l.houses.size(), 3u);
        EXPECT_LE(l.houses.size(), 6u);
        EXPECT_EQ(l.workshops.size(), l.houses.size());
        // Position inside the cell, 0 to 511. Subtracting the cell origin also works for negative
        // cells: gx = -1 with a centre at x = -100 gives 412. The bounds 40 and 471 leave the same
        // 40-block margin at both edges.
        std::int32_t ix = l.centre.x - gx * 512, iz = l.centre.z - gz * 512;
        EXPECT_TRUE(ix >= 40 && ix <= 471 && iz >= 40 && iz <= 471);
        EXPECT_EQ(l.well, (BlockPos{l.centre.x - 3, l.centre.y, l.centre.z}));
        for (const auto& w : l.workshops) EXPECT_TRUE(w.profession != 0 && w.profession != 6);
        EXPECT_EQ(vg::layout_for_cell(SEED, gx, gz, gen), l);  // pure
    }
}

TEST(Villages, EmptyRegistryBuildsHutsWhoseDoorsFaceTheCentre) {
    BiomeGenerator gen(SEED);
    auto v = villages_of(SEED, gen, 1).at(0);
    World w;
    generate_village_columns(w, gen, v.layout.centre);
    EXPECT_EQ(w.village_anchors.at({v.gx, v.gz}), v.layout.centre);
    // Door column within the 3 by 3 hut, indexed by facing: 0 is the -z side, 1 is +x, 2 is +z and
    // 3 is -x.
    static constexpr std::int32_t DOOR[4][2] = {{1, 0}, {2, 1}, {1, 2}, {0, 1}};
    for (const auto& h : v.layout.houses) {
        EXPECT_EQ(w.get_block(h.x + 1, h.y + 1, h.z + 1), block::BED);
        EXPECT_EQ(w.get_block(h.x + 1, h.y + 2, h.z + 1), block::TORCH);
        EXPECT_EQ(w.get_block(h.x + 2, h.y + 3, h.z + 2), block::OAK_PLANKS);  // roof
        const auto* d = DOOR[h.facing];
        EXPECT_EQ(w.get_block(h.x + d[0], h.y + 1, h.z + d[1]), block::AIR);
        // The door sits on the side of the hut that looks toward the centre.
        float to_x = static_cast<float>(v.layout.centre.x - (h.x + 1)), to_z = static_cast<float>(v.layout.centre.z - (h.z + 1));
        // Subtracting 1 turns the door column into an outward direction from the hut's middle, and
        // the dot product with the way to the centre must be positive. For facing 1 the door (2,
        // 1) gives (1, 0), so the sum is to_x and the centre has to lie at greater x.
        EXPECT_GT((d[0] - 1) * to_x + (d[1] - 1) * to_z, 0.0f) << h.x << ' ' << h.z;
    }
    for (const auto& s : v.layout.workshops)
        EXPECT_EQ(w.get_block(s.x + 1, s.y + 1, s.z + 1), vg::workstation_block(s.profession));
    EXPECT_EQ(w.get_block(v.layout.campfire.x, v.layout.campfire.y + 1, v.layout.campfire.z), block::CAMPFIRE);
    EXPECT_EQ(w.get_block(v.layout.well.x, v.layout.well.y, v.layout.well.z), block::WATER);
    EXPECT_TRUE(w.architect_plaques.empty());
}

TEST(Villages, AnchorReportedUpToFortyEightBlocksAway) {
    // A centre whose x + 48 starts a column, so the boundary falls between columns.
    std::optional<FoundVillage> v;
    std::uint32_t seed = 1;
    for (; seed < 40 && !v; ++seed) {
        BiomeGenerator g(seed);
        // As 48 is a multiple of 16, this holds exactly when centre.x is itself on a column
        // boundary. The column starting at x + 48 then has its nearest cell exactly 48 away, the
        // last distance that still counts.
        for (auto& f : villages_of(seed, g, 8))
            if ((f.layout.centre.x + 48) % 16 == 0) {
                v = f;
                break;
            }
    }
    ASSERT_TRUE(v);
    // The break leaves only the inner loop, so the outer increment still runs before the condition
    // sees v. A find at seed 5 ends the loop with seed at 6.
    --seed;  // the seed that found it
    BiomeGenerator g(seed);
    const BlockPos c = v->layout.centre;
    World w;
    // The centre's own row of columns, so the distance in z is zero and x alone decides.
    std::int32_t cz = c.z >> 4;
    vg::Anchors at48, at49;
    vg::place_villages_for_column(w, (c.x + 48) >> 4, cz, g, seed, at48);
    vg::place_villages_for_column(w, (c.x + 64) >> 4, cz, g, seed, at49);  // nearest cell 64 away
    vg::Anchors before;
    vg::place_villages_for_column(w, (c.x + 47) >> 4, cz, g, seed, before);  // 33 away
    // Searches by position, so anchors of other villages in the same list neither help nor disturb
    // the result.
    auto holds = [&](const vg::Anchors& a) {
        for (const auto& [cell, p] : a)
            if (p == c) return true;
        return false;
    };
    EXPECT_TRUE(holds(at48));
    EXPECT_TRUE(holds(before));
    EXPECT_FALSE(holds(at49));
}

TEST(Villages, ARegistryPlanIsBuiltWithItsPlaque) {
    BiomeGenerator gen(SEED);
    auto v = villages_of(SEED, gen, 1).at(0);
    World w;
    std::vector<CapturedCell> cells;
    for (std::uint8_t x = 0; x < 4; ++x)
        for (std::uint8_t z = 0; z < 4; ++z) cells.push_back({x, 0, z, block::COBBLESTONE});
    // The bed sits in the second layer, above the cobblestone floor, so both layers of the plan
    // are checked in the world.
    cells.push_back({1, 1, 1, block::BED});
    auto plan = PlanData::from_imported("Test Cottage", 4, 4, 2, cells);
    plan.license = PlanLicense::CCBYSA;  // villages take only freely licensed plans
    w.plans.add(plan, {PlanCategory::Kind::SmallHouse});
    generate_village_columns(w, gen, v.layout.centre);
    for (const auto& h : v.layout.houses) {
        EXPECT_EQ(w.get_block(h.x + 3, h.y, h.z + 3), block::COBBLESTONE);
        EXPECT_EQ(w.get_block(h.x + 1, h.y + 1, h.z + 1), block::BED);
        // The plaque hangs outside the footprint: one block before its low z edge and one above
        // floor level.
        BlockPos p{h.x, h.y + 1, h.z - 1};
        ASSERT_TRUE(w.architect_plaques.contains(p));
        EXPECT_EQ(w.architect_plaques.at(p).derivation_chain, plan.derivation_chain);
        EXPECT_EQ(w.architect_plaques.at(p).authored_in, "creative");
        EXPECT_FALSE(w.architect_plaques.at(p).builder);
        EXPECT_TRUE(w.procgen_plaques.contains(p));
        EXPECT_EQ(w.get_block(p.x, p.y, p.z), block::ARCHITECT_PLAQUE);
    }
    // The registry holds no workshop plan, so workshops add no plaques and the count equals the
    // number of houses.
    EXPECT_EQ(w.architect_plaques.size(), v.layout.houses.size());
}

TEST(Villages, TheBuiltInPlansBuildEveryHouseAndWorkshopAndImportsChangeNothing) {
    BiomeGenerator gen(SEED);
    auto v = villages_of(SEED, gen, 1).at(0);
    World w;
    w.load_bundled_plans();
    generate_village_columns(w, gen, v.layout.centre);
    std::size_t with_plan = 0;
    for (const auto& h : v.layout.houses) {
        BlockPos p{h.x, h.y + 1, h.z - 1};
        ASSERT_TRUE(w.architect_plaques.contains(p));
        EXPECT_EQ(w.get_block(p.x, p.y, p.z), block::ARCHITECT_PLAQUE);
        const auto& chain = w.architect_plaques.at(p).derivation_chain;
        ASSERT_EQ(chain.size(), 1u);
        // The layout does not say which plan a house received, so the plan is traced back through
        // the name on its plaque and then compared cell by cell.
        const RegistryEntry* e = w.plans.find_by_plan_name(chain[0].plan_name);
        ASSERT_TRUE(e && e->category == PlanCategory{});
        // No neighbour, well or campfire cuts into a house.
        for (const CapturedCell& c : e->plan.cells)
            EXPECT_EQ(w.get_block(h.x + c.rx, h.y + c.ry, h.z + c.rz), c.block_id) << e->plan.name;
        ++with_plan;
    }
    for (const auto& s : v.layout.workshops) {
        const RegistryEntry* e = w.plans.sample_plan_for_slot(PlanCategory::workshop(s.profession), 10, 10, 0);
        if (!e) continue;  // no built-in workshop of that trade: the fallback stands
        EXPECT_TRUE(w.architect_plaques.contains({s.x, s.y + 1, s.z - 1})) << e->plan.name;
        for (const CapturedCell& c : e->plan.cells)
            EXPECT_EQ(w.get_block(s.x + c.rx, s.y + c.ry, s.z + c.rz), c.block_id) << e->plan.name;
    }
    EXPECT_GT(with_plan, 0u);

    // An imported plan of a house's category never reaches generation.
    World after;
    after.load_bundled_plans();
    // The licence is left as from_imported sets it, unlike the cottage test, which has to change
    // it before villages take the plan. Equal digests of the centre column show that the extra
    // entry did not shift the choice of plans there.
    after.plans.add(PlanData::from_imported("my house", 5, 5, 1, {{0, 0, 0, block::BED}}), {});
    generate_village_columns(after, gen, v.layout.centre);
    const std::int32_t cx = v.layout.centre.x >> 4, cz = v.layout.centre.z >> 4;
    EXPECT_EQ(worldgen::column_digest_hex(after, cx, cz), worldgen::column_digest_hex(w, cx, cz));
}

TEST(Villages, EveryBuildingKeepsAPathClearOfItsNeighbours) {
    // Each slot's footprint is the largest plan it may get; gaps are counted
    // between footprints, so a path of PATH_MARGIN columns runs between any two.
    auto gap = [](const vg::Footprint& a, const vg::Footprint& b) {
        std::int32_t gx = std::max(b.x - (a.x + a.w), a.x - (b.x + b.w));
        std::int32_t gz = std::max(b.z - (a.z + a.d), a.z - (b.z + b.d));
        return std::max(gx, gz);
    };
    std::size_t villages = 0, six = 0;
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        BiomeGenerator gen(seed);
        for (const auto& [gx, gz, l] : villages_of(seed, gen, 6)) {
            const BlockPos c = l.centre;
            // Well and campfire each count as a 3 by 3 square around their cell. They are
            // footprints 0 and 1 in a failure message, followed by the houses and then the
            // workshops.
            std::vector<vg::Footprint> f{{l.well.x - 1, l.well.z - 1, 3, 3}, {l.campfire.x - 1, l.campfire.z - 1, 3, 3}};
            for (const auto& h : l.houses) f.push_back({h.x, h.z, vg::HOUSE_SLOT, vg::HOUSE_SLOT});
            for (const auto& s : l.workshops) f.push_back({s.x, s.z, vg::WORKSHOP_SLOT, vg::WORKSHOP_SLOT});
            for (std::size_t i = 0; i < f.size(); ++i) {
                // Generation in these tests visits only the columns within REACH of the centre, so
                // a building beyond it would be cut off. x + w is one past the last column, hence
                // the - 1 at the far edges.
                EXPECT_GE(f[i].x, c.x - vg::REACH);
                EXPECT_GE(f[i].z - 1, c.z - vg::REACH);  // the plaque too
                EXPECT_LE(f[i].x + f[i].w - 1, c.x + vg::REACH);
                EXPECT_LE(f[i].z + f[i].d - 1, c.z + vg::REACH);
                for (std::size_t j = i + 1; j < f.size(); ++j)
                    EXPECT_GE(gap(f[i], f[j]), vg::PATH_MARGIN) << "seed " << seed << " cell " << gx << ',' << gz
                                                                << " footprints " << i << ' ' << j;
            }
            for (const auto& h : l.houses) EXPECT_EQ(h.y, gen.terrain_height(h.x, h.z));
            ++villages;
            // The comparison adds 1 for a village with six houses, the largest number a layout may
            // have.
            six += l.houses.size() == 6;
        }
    }
    EXPECT_GT(villages, 100u);
    EXPECT_GT(six, 10u);  // the crowded rings are among them
}

TEST(Villages, TheLargestPlansStandWholeWithTheirPlaques) {
    BiomeGenerator gen(SEED);
    // The village of the first cells with the most houses.
    std::optional<FoundVillage> v;
    // The strict comparison keeps the earliest village among those with equal house counts, so the
    // choice is repeatable.
    for (auto& f : villages_of(SEED, gen, 40))
        if (!v || f.layout.houses.size() > v->layout.houses.size()) v = f;
    ASSERT_TRUE(v);
    ASSERT_EQ(v->layout.houses.size(), 6u);
    // Full boxes: any overlap leaves a wrong block in one of them.
    auto box = [](std::string name, std::int32_t side, std::uint16_t id) {
        std::vector<CapturedCell> cells;
        for (std::uint8_t y = 0; y < 3; ++y)
            for (std::uint8_t x = 0; x < side; ++x)
                for (std::uint8_t z = 0; z < side; ++z) cells.push_back({x, y, z, id});
        auto p = PlanData::from_imported(std::move(name), static_cast<std::uint8_t>(side),
                                         static_cast<std::uint8_t>(side), 3, cells);
        p.license = PlanLicense::CC0;
        return p;
    };
    World w;
    w.plans.add(box("house", vg::HOUSE_SLOT, block::STONE), {});
    // The professions a layout may use, without 0 and 6. Each needs a plan, or its workshop would
    // fall back to the small built-in form and the size check would fail.
    for (std::uint8_t prof : {1, 2, 3, 4, 5, 7, 8, 9})
        w.plans.add(box("shop" + std::to_string(prof), vg::WORKSHOP_SLOT, block::OAK_PLANKS), PlanCategory::workshop(prof));
    generate_village_columns(w, gen, v->layout.centre);
    // True when the whole box has the given id and its plaque is in place. Houses and workshops
    // use different ids, so one cutting into the other shows up as wrong cells.
    auto stands = [&](std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t side, std::uint16_t id) {
        std::size_t wrong = 0;
        for (std::int32_t dy = 0; dy < 3; ++dy)
            for (std::int32_t dx = 0; dx < side; ++dx)
                for (std::int32_t dz = 0; dz < side; ++dz) wrong += w.get_block(x + dx, y + dy, z + dz) != id;
        return wrong == 0 && w.get_block(x, y + 1, z - 1) == block::ARCHITECT_PLAQUE;
    };
    for (const auto& h : v->layout.houses) EXPECT_TRUE(stands(h.x, h.y, h.z, vg::HOUSE_SLOT, block::STONE)) << h.x << ' ' << h.z;
    for (const auto& s : v->layout.workshops)
        EXPECT_TRUE(stands(s.x, s.y, s.z, vg::WORKSHOP_SLOT, block::OAK_PLANKS)) << s.x << ' ' << s.z;
    // Six houses and, as each layout has as many workshops as houses, six workshops.
    EXPECT_EQ(w.architect_plaques.size(), 12u);
    EXPECT_EQ(w.get_block(v->layout.well.x, v->layout.well.y, v->layout.well.z), block::WATER);
    EXPECT_EQ(w.get_block(v->layout.campfire.x, v->layout.campfire.y + 1, v->layout.campfire.z), block::CAMPFIRE);
}

TEST(Hideouts, LootAndBandAreFixedBySeedAndCell) {
    auto loot = hg::seed_hideout_loot(7, 2, -3);
    ASSERT_EQ(loot.size(), 4u);
    EXPECT_EQ(loot, hg::seed_hideout_loot(7, 2, -3));
    const MaterialId kinds[] = {MaterialId::Wheat, MaterialId::Bread, MaterialId::IronIngot, MaterialId::Wool};
    for (std::uint32_t s = 0; s < 50; ++s) {
        auto l = hg::seed_hideout_loot(s, 1, 1);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(l[i].item.material_id(), kinds[i]);
            EXPECT_GE(l[i].count, 1);
            // Wheat, at index 0, comes in 2 to 4 and the other three kinds in 1 to 2; the lower
            // bound for wheat is checked after the loop.
            EXPECT_LE(l[i].count, i == 0 ? 4 : 2);
        }
        EXPECT_GE(l[0].count, 2);
    }
}

// A seed with a hideout within 200 blocks of a village, found by scanning.
struct Pair {
    // Zero means no pair was found. The scan starts at seed 1, so a real result cannot be mistaken
    // for it, and callers assert on this before using the positions.
    std::uint32_t seed = 0;
    BlockPos village, hideout;
};

Pair village_near_hideout() {
    for (std::uint32_t seed = 1; seed < 400; ++seed) {
        BiomeGenerator gen(seed);
        for (std::int32_t gz = -2; gz <= 1; ++gz)
            for (std::int32_t gx = -2; gx <= 1; ++gx) {
                auto h = hg::hideout_for_cell(seed, gx, gz, gen);
                if (!h) continue;
                // Village cells are 512 wide, so >> 9 gives the cell that contains the hideout,
                // rounded down for negatives: x = -100 lies in cell -1. A village within 200
                // blocks can be at most one cell away, so the 3 by 3 block of cells is enough.
                for (std::int32_t vz = (h->centre.z >> 9) - 1; vz <= (h->centre.z >> 9) + 1; ++vz)
                    for (std::int32_t vx = (h->centre.x >> 9) - 1; vx <= (h->centre.x >> 9) + 1; ++vx)
                        if (auto v = vg::layout_for_cell(seed, vx, vz, gen))
                            if (std::hypot(v->centre.x - h->centre.x, v->centre.z - h->centre.z) <= 200)
                                return {seed, v->centre, h->centre};
            }
    }
    return {};
}

TEST(Order, RowAndReverseOrderGiveTheSameVillageAndHideout) {
    Pair p = village_near_hideout();
    ASSERT_NE(p.seed, 0u);
    // The hideout keeps clear of the village by its own layout.
    EXPECT_GE(std::max(std::abs(p.village.x - p.hideout.x), std::abs(p.village.z - p.hideout.z)), 128);
    // Column of the midpoint. The sites are at most 200 blocks apart, so each lies about 100 from
    // it and one area can take in both.
    std::int32_t cx = ((p.village.x + p.hideout.x) / 2) >> 4, cz = ((p.village.z + p.hideout.z) / 2) >> 4;
    World row, reverse;
    worldgen::generate_area(row, p.seed, cx, cz, 10, false);
    worldgen::generate_area(reverse, p.seed, cx, cz, 10, true);
    EXPECT_EQ(worldgen::world_digest_hex(row), worldgen::world_digest_hex(reverse));
    EXPECT_EQ(row.village_anchors, reverse.village_anchors);
    EXPECT_EQ(row.hideouts, reverse.hideouts);
    // Equal digests would also result if both worlds lacked the two sites, so their presence is
    // checked separately.
    bool village_there = false, hideout_there = false;
    for (const auto& [cell, a] : row.village_anchors) village_there |= a == p.village;
    for (const auto& [cell, h] : row.hideouts) hideout_there |= h.centre == p.hideout;
    EXPECT_TRUE(village_there);
    EXPECT_TRUE(hideout_there);
    EXPECT_EQ(row.get_block(p.hideout.x, p.hideout.y + 1, p.hideout.z), block::CHEST);
    EXPECT_TRUE(row.chest_at({p.hideout.x, p.hideout.y + 1, p.hideout.z}));
}

TEST(Hideouts, RegeneratingKeepsTheRecordAndTheChest) {
    Pair p = village_near_hideout();
    ASSERT_NE(p.seed, 0u);
    BiomeGenerator gen(p.seed);
    World w;
    std::int32_t cx = p.hideout.x >> 4, cz = p.hideout.z >> 4;
    hg::place_hideouts_for_column(w, cx, cz, gen, p.seed);
    ASSERT_EQ(w.hideouts.size(), 1u);
    // A reference into the world's own map, so changing alive edits the stored record that the
    // second run meets.
    auto& rec = w.hideouts.begin()->second;
    rec.alive = 2;
    BlockPos chest{p.hideout.x, p.hideout.y + 1, p.hideout.z};
    ChestData looted = ChestData::for_tier(ChestTier::Basic);
    // Replaces the chest contents with a plain Basic chest, as if a player had emptied it. The
    // second placement must not refill it.
    w.insert_chest(chest, looted);
    hg::place_hideouts_for_column(w, cx, cz, gen, p.seed);
    EXPECT_EQ(w.hideouts.begin()->second.alive, 2u);
    EXPECT_EQ(*w.chest_at(chest), looted);
}

TEST(Worldtool, FindPrintsTheNearestVillageOrHideout) {
    struct Case {
        std::vector<std::string_view> args;
        int rc;
        std::string out;
    };
    const Case cases[] = {
        {{"4739", "2", "3", "--find", "village"}, 0, "village 0 0 41 65 58\n"},
        {{"1593", "0", "0", "--find", "hideout"}, 0, "hideout 0 0 28 64 21\n"},
        {{"1593", "0", "0", "--find", "castle"}, 2, ""},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        // args[4] is the kind searched for and labels a failure. An unknown kind must return 2
        // with nothing on out; err is captured but not compared.
        EXPECT_EQ(worldgen::run_worldtool(c.args, out, err), c.rc) << c.args[4];
        EXPECT_EQ(out.str(), c.out);
    }
}
