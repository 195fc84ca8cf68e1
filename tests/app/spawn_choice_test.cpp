/*
 * Checks how a spawn preference turns a start position into a new one: the start's own column is
 * tried, then rings of columns 16 blocks apart. A column that fits puts the player at its centre,
 * two blocks above the ground height; if none fits, the position stays as it was. Some tests build
 * a SpawnTerrain from callbacks to place biomes exactly, and the last runs a whole begin_load with
 * the real generator.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>

#include "app/game_state.hpp"
#include "app/spawn_choice.hpp"
#include "common/log.hpp"
#include "sim/step/streaming.hpp"

namespace morvatel {
namespace {

// Flat land at height 62 of one biome, with Ocean and Plains where asked.
SpawnTerrain terrain(std::function<Biome(std::int32_t, std::int32_t)> biome) {
    return {std::move(biome), [](std::int32_t, std::int32_t) { return 62; },
            [](std::int32_t, std::int32_t) -> std::optional<BlockPos> { return std::nullopt; }};
}

// The bits are compared because NaN never equals itself and -0.0 equals 0.0, so a plain comparison
// would fail on the first and miss a lost sign on the second.
TEST(SpawnChoice, DefaultReturnsTheInputBitForBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::array<float, 3> current = {nan, -0.0f, 3.25f};
    auto got = resolve_spawn(SpawnPref::Default, terrain([](auto, auto) { return Biome::Plains; }), current);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(std::bit_cast<std::uint32_t>(got[a]), std::bit_cast<std::uint32_t>(current[a]));
}

TEST(SpawnChoice, StartColumnTruncatesTowardZero) {
    BiomeGenerator gen(42);
    // Find a Plains column near the origin of the real generator.
    std::optional<std::pair<int, int>> plains;
    // The probe is the very column truncation must reach, so no ring is searched. z stays
    // negative, where truncating and flooring differ: from z = -2000 the start is -2003.2, which
    // truncates to -2003 but floors to -2004.
    for (int x = 0; x < 2000 && !plains; x += 16)
        for (int z = -2000; z < 0 && !plains; z += 16)
            if (gen.biome_at(x + 10, z - 3) == Biome::Plains) plains = {x, z};
    ASSERT_TRUE(plains);
    auto [ox, oz] = *plains;
    std::array<float, 3> current = {static_cast<float>(ox) + 10.9f, 70, static_cast<float>(oz) - 3.2f};
    auto got = resolve_spawn(SpawnPref::InPlains, 42, gen, current);
    int h = gen.terrain_height(ox + 10, oz - 3);
    EXPECT_EQ(got, (std::array<float, 3>{ox + 10.5f, static_cast<float>(h + 2), oz - 2.5f}));
}

TEST(SpawnChoice, BeachNeedsOceanEightBlocksAlongAnAxis) {
    struct Case {
        std::int32_t ocean_x, ocean_z;
        bool beach;
    };
    // The distance is exact, so 7 and 9 both fail, and ocean on the diagonal does not count.
    for (auto [ox, oz, want] : {Case{8, 0, true}, Case{0, -8, true}, Case{7, 0, false}, Case{9, 0, false},
                                Case{8, 8, false}}) {
        auto t = terrain([ox, oz](std::int32_t x, std::int32_t z) {
            return x == ox && z == oz ? Biome::Ocean : Biome::Plains;
        });
        EXPECT_EQ(is_beach(t, 0, 0), want) << ox << "," << oz;
    }
    auto high = terrain([](std::int32_t x, std::int32_t) { return x == 8 ? Biome::Ocean : Biome::Desert; });
    high.height = [](std::int32_t, std::int32_t) { return 67; };
    EXPECT_FALSE(is_beach(high, 0, 0));
}

TEST(SpawnChoice, RingOrderPrefersTheTopEdge) {
    // Forest at two columns of ring 1 (step 16): the top edge's wins.
    auto t = terrain([](std::int32_t x, std::int32_t z) {
        // Both columns are one step of 16 from the origin, so only the visiting order can decide
        // between them.
        return (x == 16 && z == -16) || (x == -16 && z == 0) ? Biome::Forest : Biome::Plains;
    });
    auto got = resolve_spawn(SpawnPref::InForest, t, {0, 70, 0});
    EXPECT_EQ(got, (std::array<float, 3>{16.5f, 64, -15.5f}));
}

TEST(SpawnChoice, EdgeOfTheWorldDoesNotOverflow) {
    int calls = 0;
    auto t = terrain([&](std::int32_t x, std::int32_t z) {
        ++calls;
        return x == std::numeric_limits<std::int32_t>::max() - 32 && z == 0 ? Biome::Mountains : Biome::Plains;
    });
    // As a float this start rounds up to 2147483648, one past the largest int32, so it has to be
    // clamped. The mountains lie two steps of 16 back from the clamped column, while steps the
    // other way would overflow. Floats are 128 apart here, hence the tolerant comparison of x.
    auto got = resolve_spawn(SpawnPref::InMountains, t, {2147483647.0f, 70, 0});
    EXPECT_EQ(got[2], 0.5f);
    EXPECT_FLOAT_EQ(got[0], 2147483615.5f);
    // No column is desert, so the start comes back unclamped.
    auto none = resolve_spawn(SpawnPref::InDesert, t, {3.0e9f, 70, -3.0e9f});
    EXPECT_EQ(none, (std::array<float, 3>{3.0e9f, 70, -3.0e9f}));
}

TEST(SpawnChoice, NewWorldStartsWhereAsked) {
    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    auto logger = log::get("morvatel_engine::chunk_stream");
    logger->sinks().push_back(sink);
    auto gs = GameState::create(nullptr);
    gs->display.settings.render_distance = 4;
    gs->hud.ui.pending_spawn = SpawnPref::InPlains;
    gs->begin_load();
    // The sink refers to the local stream, so it must leave the shared logger before that stream
    // is destroyed.
    logger->sinks().pop_back();
    // The choice is used up by the load.
    EXPECT_EQ(gs->hud.ui.pending_spawn, SpawnPref::Default);
    const auto& p = gs->players.slots[0].position;
    EXPECT_EQ(gs->sim.biomes.biome_at(static_cast<std::int32_t>(std::floor(p[0])),
                                      static_cast<std::int32_t>(std::floor(p[2]))),
              Biome::Plains);
    ColumnKey c = sim::column_of(p[0], p[2]);
    EXPECT_TRUE(gs->sim.world.is_column_loaded(c.x + 2, c.z - 2));
    // The seed-42 origin is not plains, so the player was moved.
    EXPECT_NE(captured.str().find("Spawn override (InPlains): teleporting from ["), std::string::npos) << captured.str();
}

}  // namespace
}  // namespace morvatel
