/*
 * Tests the two ways mobs enter the world: groups scattered once per column from a hash of its
 * coordinates, and night spawns around players. The scatter tests recompute that hash to find
 * columns with a wanted draw, then search for a world seed that gives the wanted biome there. This
 * order works because the hash does not include the seed. The night tests use fixed aims for a
 * known player position and time. Both kinds of test read the resulting mobs back through the mobs
 * helper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "entities/entity.hpp"
#include "entities/spawning.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"

namespace morvatel {
namespace {

struct Spawned {
    MobType kind;
    Position pos;
    bool scattered;
};

std::vector<Spawned> mobs(EntityStore& store) {
    std::vector<Spawned> out;
    // Scattered is optional in this query, so night spawns are listed too, with a null pointer
    // that becomes false. The data is copied out, and the tests rely on the listing order when
    // they index it.
    store.each<const MobKind, const Position, Opt<const Scattered>>(
        [&](Entity, const MobKind& k, const Position& p, const Scattered* s) { out.push_back({k.kind, p, s != nullptr}); });
    return out;
}

// A flat column of grass at `ground` with nothing above.
void grass_column(World& w, std::int32_t cx, std::int32_t cz, std::int32_t ground, std::uint16_t top = block::GRASS) {
    // Multiplying by 16 gives the lowest block of a column for negative coordinates as well:
    // column -1 covers blocks -16 to -1.
    for (std::int32_t x = cx * 16; x < cx * 16 + 16; ++x)
        for (std::int32_t z = cz * 16; z < cz * 16 + 16; ++z) {
            for (std::int32_t y = 1; y < ground; ++y) w.set_block(x, y, z, block::STONE);
            w.set_block(x, ground, z, top);
        }
}

// A seed whose biome at (x, z) satisfies `want`.
template <class Pred>
std::optional<BiomeGenerator> seed_where(std::int32_t x, std::int32_t z, Pred want) {
    // The search is bounded and may find nothing, so callers assert on the result before they use
    // it.
    for (std::uint32_t seed = 1; seed < 4000; ++seed) {
        BiomeGenerator g(seed);
        if (want(g, g.biome_at(x, z))) return g;
    }
    return std::nullopt;
}

TEST(ColumnScatter, TheColumnHashPicksOneColumnInFourAndItsSpot) {
    auto plains = seed_where(29, 3, [](const BiomeGenerator&, Biome b) { return b == Biome::Plains; });
    ASSERT_TRUE(plains);
    World w;
    grass_column(w, 0, 0, 64);
    grass_column(w, 1, 0, 64);
    EntityStore store;
    // Repeating the call shows that the choice is fixed per column and not a fresh random draw
    // each time.
    for (int again = 0; again < 3; ++again) scatter_mobs_in_column(store, 0, 0, w, *plains);
    EXPECT_EQ(store.size(), 0u) << "column (0, 0) never gets a group";

    scatter_mobs_in_column(store, 1, 0, w, *plains);
    auto got = mobs(store);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, MobType::Horse);
    // The spot inside the column comes from the hash: 13 along x and 3 along z, so block x is 16 +
    // 13 = 29. The mob stands in the middle of that block, on top of the ground at 64.
    EXPECT_EQ(got[0].pos, (Position{29.5f, 65.0f, 3.5f}));
    EXPECT_TRUE(got[0].scattered);
}

TEST(ColumnScatter, GroundHeightWaterAndSwitches) {
    auto plains = seed_where(29, 3, [](const BiomeGenerator&, Biome b) { return b == Biome::Plains; });
    ASSERT_TRUE(plains);
    struct Case {
        const char* name;
        std::int32_t ground;
        bool water_above;
        bool mobs_on;
        bool workshop;
        std::size_t want;
    };
    const Case cases[] = {
        {"ground at 62", 62, false, true, false, 1},
        {"ground at 61 is too low", 61, false, true, false, 0},
        {"water over the ground", 64, true, true, false, 0},
        {"mobs switched off", 64, false, false, false, 0},
        {"the workshop", 64, false, true, true, 0},
    };
    for (const Case& c : cases) {
        World w;
        grass_column(w, 1, 0, c.ground);
        // One water block is enough, since (29, 3) is the spot this column's hash picks.
        if (c.water_above) w.set_block(29, c.ground + 1, 3, block::WATER);
        w.mobs_enabled = c.mobs_on;
        w.is_workshop = c.workshop;
        EntityStore store;
        scatter_mobs_in_column(store, 1, 0, w, *plains);
        EXPECT_EQ(store.size(), c.want) << c.name;
    }
}

// Columns that pass the hash test, with their spot and the kind roll.
struct Draw {
    // `gx` and `gz` are world block coordinates, not offsets in the column. `e` decides the kind
    // and group size, `f` whether the column passes and where its spot is.
    std::int32_t cx, cz, gx, gz;
    std::uint32_t e, f;
};
std::vector<Draw> passing_columns(std::int32_t n) {
    std::vector<Draw> out;
    for (std::int32_t cx = -n; cx <= n; ++cx)
        for (std::int32_t cz = -n; cz <= n; ++cz) {
            // Has to match the hash used by scatter_mobs_in_column bit for bit. The casts make
            // negative coordinates wrap as unsigned numbers. Multiplication binds before ^, and
            // the constant is added last. For column (1, 0) f is 0x7B353AD0: divisible by 4, with
            // 13 in bits 4 to 7 and 3 in bits 12 to 15, which is the spot (29, 3). Column (0, 0)
            // leaves remainder 3 and is skipped.
            std::uint32_t a = (std::uint32_t(cx) * 374761393u ^ std::uint32_t(cz) * 668265263u) + 2654435769u;
            std::uint32_t e = (a ^ (a >> 13)) * 1274126177u, f = e ^ (e >> 16);
            if (f % 4 == 0)
                out.push_back({cx, cz, cx * 16 + std::int32_t((f >> 4) % 16), cz * 16 + std::int32_t((f >> 12) % 16), e, f});
        }
    return out;
}

TEST(ColumnScatter, OceanGroupsStandOnTheGeneratorsSeaFloor) {
    // Ocean weights sum to 110: u < 50 is a Fish, u >= 100 a Crab.
    std::optional<Draw> fish, crab;
    for (const Draw& d : passing_columns(40)) {
        const std::uint32_t u = (d.e >> 20) % 110;
        // Later matches replace earlier ones, so the last fitting column is used; any would do.
        if (u < 50) fish = d;
        if (u >= 100) crab = d;
    }
    ASSERT_TRUE(fish && crab);
    struct Case {
        const char* name;
        Draw at;
        std::uint16_t floor;
        bool placed;
    };
    // Generated sea floors lie below 59, where crabs are never placed; any
    // floor block, water included, carries the other kinds.
    for (const Case& c : {Case{"fish over water", *fish, block::WATER, true}, Case{"crab on deep sand", *crab, block::SAND, false}}) {
        auto g = seed_where(c.at.gx, c.at.gz, [&](const BiomeGenerator& g, Biome b) {
            return b == Biome::Ocean && g.terrain_height(c.at.gx, c.at.gz) < 59;
        });
        ASSERT_TRUE(g) << c.name;
        const std::int32_t h = g->terrain_height(c.at.gx, c.at.gz);
        World w;
        // The floor block is the only one in this world, placed at the generator's own terrain
        // height, so a mob at h + 1 stands on exactly that height.
        w.set_block(c.at.gx, h, c.at.gz, c.floor);
        EntityStore store;
        scatter_mobs_in_column(store, c.at.cx, c.at.cz, w, *g);
        auto got = mobs(store);
        ASSERT_EQ(got.size(), c.placed ? 1u : 0u) << c.name << ", floor at " << h;
        if (c.placed) {
            EXPECT_EQ(got[0].pos.y, float(h + 1)) << c.name;
        }
    }
}

TEST(ColumnScatter, SavannaVirurareesStandInARowAlongX) {
    // Savanna weights sum to 95; Virurare covers draws 75 to 79.
    std::optional<Draw> bird;
    for (const Draw& d : passing_columns(40))
        if (auto u = (d.e >> 20) % 95; u >= 75 && u < 80) bird = d;
    ASSERT_TRUE(bird);
    auto g = seed_where(bird->gx, bird->gz, [](const BiomeGenerator&, Biome b) { return b == Biome::Savanna; });
    ASSERT_TRUE(g);
    World w;
    grass_column(w, bird->cx, bird->cz, 64);
    EntityStore store;
    scatter_mobs_in_column(store, bird->cx, bird->cz, w, *g);
    auto got = mobs(store);
    // Bit 24 of the draw sets the group size, two birds or three.
    ASSERT_EQ(got.size(), (bird->e >> 24) & 1 ? 3u : 2u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, MobType::Virurare);
        // The row starts 0.6 below the middle of the block, so the birds stand at gx - 0.1, gx +
        // 0.5 and, if there is a third, gx + 1.1.
        EXPECT_NEAR(got[i].pos.x, float(bird->gx) + 0.5f - 0.6f + 0.6f * float(i), 1e-5);
        EXPECT_EQ(got[i].pos.z, float(bird->gz) + 0.5f);
    }
}

TEST(ColumnScatter, CapAndDespawnFollowTheColumns) {
    auto plains = seed_where(29, 3, [](const BiomeGenerator&, Biome b) { return b == Biome::Plains; });
    ASSERT_TRUE(plains);
    World w;
    grass_column(w, 1, 0, 64);
    EntityStore store;
    // 500.5 lies in column 31, which covers 496 to 511. The later cow at 516.5 is in column 32 and
    // so must survive the despawn.
    for (int i = 0; i < 512; ++i) spawn_scattered_mob(store, MobType::Cow, {500.5f, 65, 500.5f});
    scatter_mobs_in_column(store, 1, 0, w, *plains);
    EXPECT_EQ(store.size(), 512u) << "at the cap a new column adds nothing";

    // Dropping a column takes exactly its scattered mobs: not its night
    // spawns, not the neighbours'.
    Entity night = spawn_mob(store, MobType::Brigand, {500.5f, 65, 500.5f});
    Entity next_door = spawn_scattered_mob(store, MobType::Cow, {516.5f, 65, 500.5f});
    EXPECT_EQ(despawn_mobs_in_column(store, 31, 31), 512u);
    EXPECT_TRUE(store.contains(night));
    EXPECT_TRUE(store.contains(next_door));
    scatter_mobs_in_column(store, 1, 0, w, *plains);
    // The three are the night brigand, the cow next door and the one horse this column yields.
    EXPECT_EQ(store.size(), 3u) << "below the cap columns fill again";
}

struct NightFixture : ::testing::Test {
    World world;
    EntityStore store;
    std::vector<std::array<float, 3>> player{{0.5f, 70.0f, 0.5f}};
    // The three aims of time 0 for that player.
    static constexpr std::array<std::array<std::int32_t, 2>, 3> AIMS{{{24, 0}, {-39, 10}, {26, 42}}};

    NightFixture() {
        // Only these three columns have ground, so an aim that moved would find nothing to stand
        // on and the count would drop.
        for (auto [x, z] : AIMS) world.set_block(x, 64, z, block::STONE);
    }
};

TEST_F(NightFixture, MidnightAimsAndKinds) {
    tick_mob_spawning(store, world, 0, player);
    auto got = mobs(store);
    ASSERT_EQ(got.size(), 3u);
    const MobType kinds[] = {MobType::Brigand, MobType::Marauder, MobType::Brigand};
    // The mobs are compared in the order of the aims, so the test also fixes the order in which
    // the aims are tried.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].kind, kinds[i]) << i;
        EXPECT_EQ(got[i].pos, (Position{float(AIMS[i][0]) + 0.5f, 65.0f, float(AIMS[i][1]) + 0.5f})) << i;
        EXPECT_FALSE(got[i].scattered);
    }
}

TEST_F(NightFixture, DarknessLightCapAndSwitches) {
    // The first aim of time 6000 lands elsewhere: give every column ground.
    for (std::int32_t x = -70; x <= 70; ++x)
        for (std::int32_t z = -70; z <= 70; ++z) world.set_block(x, 64, z, block::STONE);
    // Each call gets a fresh store and its own copy of the world, so one setup cannot affect the
    // next. The size is taken after the setup, so mobs added there are not counted as spawns.
    auto count_after = [&](std::uint32_t time, auto&& setup) {
        EntityStore s;
        World w = world;
        setup(s, w);
        const std::size_t before = s.size();
        tick_mob_spawning(s, w, time, player);
        return s.size() - before;
    };
    auto nothing = [](EntityStore&, World&) {};
    EXPECT_EQ(count_after(6000, nothing), 3u) << "dusk light 0.15 is dark enough";
    EXPECT_EQ(count_after(7200, nothing), 0u) << "light 0.41 is not";
    // The light is set in the cell where the first mob would stand, above the ground at 64. The
    // other two aims stay dark, hence 2.
    EXPECT_EQ(count_after(0, [](EntityStore&, World& w) { w.set_block_light_at(24, 65, 0, 3); }), 2u)
        << "a torch-lit spot places nothing";
    EXPECT_EQ(count_after(0, [](EntityStore& s, World&) {
                  for (int i = 0; i < 80; ++i) spawn_mob(s, MobType::Brigand, {500, 65, 500});
              }),
              0u);
    // With 79 brigands present, all three aims still succeed, which gives 82: the limit of 80 is
    // checked once before the round, not before each mob. Mobs 500 blocks away count towards it.
    EXPECT_EQ(count_after(0, [](EntityStore& s, World&) {
                  for (int i = 0; i < 79; ++i) spawn_mob(s, MobType::Brigand, {500, 65, 500});
                  for (int i = 0; i < 10; ++i) spawn_mob(s, MobType::Knight, {500, 65, 500});
              }),
              3u)
        << "knights are not counted";
    EXPECT_EQ(count_after(0, [](EntityStore&, World& w) { w.mobs_enabled = false; }), 0u);
    EXPECT_EQ(count_after(0, [](EntityStore&, World& w) { w.is_workshop = true; }), 0u);
    EXPECT_EQ(sky_light_level(0), 0.05f);
    EXPECT_EQ(sky_light_level(12000), 1.0f);
}

TEST(NightSpawnTime, TheTimeLockDecides) {
    World w;
    // Without "day" or "night" set, the world's own time passes through unchanged.
    EXPECT_EQ(spawning_time(w, 7000), 7000u);
    w.time_lock = "day";
    // A lock replaces the time outright. 12000 has full sky light, too bright for night spawns,
    // and 0 has 0.05, dark enough at any real hour.
    EXPECT_EQ(spawning_time(w, 100), 12000u);
    w.time_lock = "night";
    EXPECT_EQ(spawning_time(w, 12000), 0u);
}

}  // namespace
}  // namespace morvatel
