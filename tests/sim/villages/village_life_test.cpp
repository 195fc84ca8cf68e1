/*
 * Drives the village systems one call at a time against a bare World and EntityStore: first
 * villagers, knights, wandering peddlers and brigand hideouts. Each test writes the state a system
 * looks for, such as an anchor, a loaded chunk, a bell or a hideout record, then calls it with a
 * chosen tick and reads back the returned count, the mobs and the world's records. No clock runs
 * between calls, so the boundaries are tested by passing the tick just before and the tick itself.
 * Village layouts come from the real generator, with a fixed seed.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "common/log.hpp"
#include "entities/brigand_home.hpp"
#include "entities/entity.hpp"
#include "entities/mob_ai.hpp"
#include "entities/villager.hpp"
#include "sim/villages/village_life.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/villages.hpp"

using namespace morvatel;
namespace vl = village_life;

namespace {

constexpr std::uint32_t SEED = 1;

// A village of the seed with the wanted number of houses (any when 0).
std::pair<GridCell, village_gen::VillageLayout> village_with(const BiomeGenerator& gen, std::size_t houses) {
    // Cells are tried in a fixed order, so a seed gives the same village on each run. With no
    // match the layout comes back empty, which is why the knight test asserts six houses before it
    // goes on.
    for (std::int32_t gz = -12; gz <= 12; ++gz)
        for (std::int32_t gx = -12; gx <= 12; ++gx)
            if (auto l = village_gen::layout_for_cell(SEED, gx, gz, gen))
                if (houses == 0 || l->houses.size() == houses) return {{gx, gz}, *l};
    return {};
}

// Copies kinds and positions out, so that callers can sort and count them without touching the
// store.
std::vector<std::pair<MobType, Position>> mobs(EntityStore& s) {
    std::vector<std::pair<MobType, Position>> out;
    s.each<const Position, const MobKind>([&](Entity, const Position& p, const MobKind& k) { out.push_back({k.kind, p}); });
    return out;
}

std::size_t count_of(EntityStore& s, MobType kind) {
    std::size_t n = 0;
    for (const auto& [k, p] : mobs(s)) n += k == kind;
    return n;
}

// Writing one block is enough to create the chunk, and the spawn code then takes that place as
// loaded.
void load_chunk_at(World& w, const BlockPos& p) { w.set_block(p.x, p.y, p.z, block::STONE); }

}  // namespace

TEST(VillagePopulation, OneVillagerPerHouseOnceTheCentreIsLoaded) {
    BiomeGenerator gen(SEED);
    auto [cell, layout] = village_with(gen, 0);
    World w;
    EntityStore e;
    w.village_anchors[cell] = layout.centre;
    EXPECT_EQ(vl::spawn_initial_villagers(w, gen, e), 0u);  // centre chunk not loaded
    // A village skipped for want of its chunk must not be marked as populated, or it would stay
    // empty once the chunk arrives.
    EXPECT_FALSE(w.populated_villages.contains(cell));
    load_chunk_at(w, layout.centre);
    EXPECT_EQ(vl::spawn_initial_villagers(w, gen, e), layout.houses.size());
    EXPECT_EQ(count_of(e, MobType::Villager), layout.houses.size());
    EXPECT_TRUE(w.populated_villages.contains(cell));
    EXPECT_EQ(vl::spawn_initial_villagers(w, gen, e), 0u);  // once only
    const auto& h = layout.houses[0];
    bool on_first_house = false;
    // Villagers stand one block above the house's origin and 1.5 in from its corner. These values
    // are exact in a float at such coordinates, so plain equality works.
    for (const auto& [k, p] : mobs(e)) on_first_house |= p == Position{h.x + 1.5f, h.y + 1.0f, h.z + 1.5f};
    EXPECT_TRUE(on_first_house);
}

TEST(VillagePopulation, KnightsComeToBusyLargeVillagesUpToTheCap) {
    BiomeGenerator gen(SEED);
    auto [cell, layout] = village_with(gen, 6);
    ASSERT_EQ(layout.houses.size(), 6u);
    World w;
    EntityStore e;
    const BlockPos a = layout.centre;
    w.village_anchors[cell] = a;
    for (int i = 0; i < 20; ++i) {
        // The villagers stand in a row 0.3 apart, so the last is 5.7 blocks from the first and the
        // whole crowd stays close to the centre.
        Entity v = spawn_mob(e, MobType::Villager, {a.x + 0.5f + i * 0.3f, a.y + 1.0f, a.z + 0.5f});
        e.get<VillagerComponent>(v)->profession = Profession::Farmer;
    }
    // One knight comes per call, so reaching the cap of two takes two calls and the third adds
    // nothing.
    EXPECT_EQ(vl::tick_knight_spawn(w, gen, e), 1u);
    EXPECT_EQ(vl::tick_knight_spawn(w, gen, e), 1u);
    EXPECT_EQ(vl::tick_knight_spawn(w, gen, e), 0u);  // 20 working villagers: cap 2
    EXPECT_EQ(count_of(e, MobType::Knight), 2u);
    e.each<const MobKind, const MobAi>([&](Entity, const MobKind& k, const MobAi& ai) {
        if (k.kind == MobType::Knight) {
            // The guard post is the village centre, not the spot where the knight appeared.
            EXPECT_EQ(ai.state, (AiState{ai_state::Guard{a.x, a.z}}));
        }
    });

    // Villagers without work do not count.
    EntityStore idle;
    for (int i = 0; i < 5; ++i) spawn_mob(idle, MobType::Villager, {a.x + 0.5f, a.y + 1.0f, a.z + 0.5f});
    EXPECT_EQ(vl::tick_knight_spawn(w, gen, idle), 0u);
}

TEST(VillagePopulation, PeddlersSettleAtBellsAndBellsAttractThem) {
    World w;
    EntityStore e;
    const BlockPos bell{100, 70, 100};
    w.set_block(bell.x, bell.y, bell.z, block::VILLAGE_BELL);
    w.village_bells.push_back(bell);
    // 2.5 from the bell's centre: it only turns toward the bell.
    Entity far = spawn_mob(e, MobType::Peddler, {bell.x + 0.5f + 2.5f, bell.y + 0.5f, bell.z + 0.5f});
    EXPECT_EQ(vl::tick_wanderer_migration(w, e, 1), 0u);
    // The peddler stands on the +x side of the bell, so facing it means looking along -x, a yaw of
    // pi.
    EXPECT_NEAR(e.get<MobAi>(far)->yaw, 3.14159265f, 1e-5);
    // The settling distance is exclusive: 2.5 was too far a moment ago, and 2.49 is near enough.
    e.get<Position>(far)->x = bell.x + 0.5f + 2.49f;
    EXPECT_EQ(vl::tick_wanderer_migration(w, e, 2), 1u);
    // Settling replaces the peddler with a villager, so the old entity is gone and must not be
    // used again.
    EXPECT_FALSE(e.contains(far));
    EXPECT_EQ(count_of(e, MobType::Villager), 1u);
    // Village cells are 512 blocks wide, so 100 >> 9 gives cell 0 on both axes. The shift rounds
    // down, which also puts negative coordinates in the right cell.
    GridCell cell{bell.x >> 9, bell.z >> 9};
    EXPECT_EQ(w.village_anchors.at(cell), bell);
    // Being marked as populated keeps spawn_initial_villagers from filling this cell later.
    EXPECT_TRUE(w.populated_villages.contains(cell));

    // No peddler within 32: one arrives at tick 600, not at tick 0.
    EXPECT_EQ(count_of(e, MobType::Peddler), 0u);
    vl::tick_wanderer_migration(w, e, 0);
    EXPECT_EQ(count_of(e, MobType::Peddler), 0u);
    vl::tick_wanderer_migration(w, e, 600);
    EXPECT_EQ(count_of(e, MobType::Peddler), 1u);
    vl::tick_wanderer_migration(w, e, 1200);
    EXPECT_EQ(count_of(e, MobType::Peddler), 1u);  // the first one is near enough
}

namespace {

// A hideout in cell {0, 0} that has never spawned its band of five, with its chunk loaded and a
// chest one block above its centre. The wheat in slot 0 is what makes the chest count as not
// looted; tests loot it by putting an empty chest in its place.
struct HideoutFixture : ::testing::Test {
    World w;
    EntityStore e;
    HideoutData rec{{64, 70, 64}, 0, 0, 0, 5, true, 0, std::nullopt, 3};
    BlockPos chest{64, 71, 64};
    void SetUp() override {
        w.hideouts[{0, 0}] = rec;
        load_chunk_at(w, {64, 70, 64});
        ChestData c = ChestData::for_tier(ChestTier::Basic);
        c.slots[0] = ItemStack{Item::material(MaterialId::Wheat), 1};
        w.insert_chest(chest, c);
    }
    // Returns the record in the world itself, so each use sees what the last tick wrote. The
    // reference is const; tests change the record through w.hideouts.
    const HideoutData& now() { return w.hideouts.at({0, 0}); }
};

TEST_F(HideoutFixture, BandSpawnsAtADayAndRespawnsADayLater) {
    EXPECT_EQ(vl::tick_hideout_spawning(w, e, 23999), 0u);
    // A day is 24000 ticks, counted from last_spawn_tick, which starts at 0.
    EXPECT_EQ(vl::tick_hideout_spawning(w, e, 24000), 5u);
    auto band = mobs(e);
    const MobType want[] = {MobType::Marauder, MobType::Brigand, MobType::Brigand, MobType::Brigand, MobType::Berserker};
    std::vector<std::pair<MobType, float>> got;
    for (const auto& [k, p] : band) got.push_back({k, p.x});
    // The store promises no order of iteration, so the band is sorted by x. Its members stand half
    // a block apart, from 64.5 to 66.5, which makes that order unique.
    std::sort(got.begin(), got.end(), [](auto& a, auto& b) { return a.second < b.second; });
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i].first, want[i]) << i;
        EXPECT_FLOAT_EQ(got[i].second, 64.5f + 0.5f * static_cast<float>(i));
    }
    e.each<const MobKind, const BrigandTier, const HomeHideout>(
        [&](Entity, const MobKind& k, const BrigandTier& t, const HomeHideout& h) {
            // The tier is the kind's distance from Brigand in the MobType enum, so the brigand
            // kinds have to keep their places there.
            EXPECT_EQ(t.tier, static_cast<int>(k.kind) - static_cast<int>(MobType::Brigand));
            EXPECT_EQ(h.centre, rec.centre);
        });
    EXPECT_EQ(now().alive, 5u);
    EXPECT_EQ(now().last_spawn_tick, 24000u);

    // The next spawn tops the band up instead of adding a new one: 5 less 3 alive is 2, due at
    // 24000 + 24000.
    w.hideouts[{0, 0}].alive = 3;  // two fell
    EXPECT_EQ(vl::tick_hideout_spawning(w, e, 47999), 0u);
    EXPECT_EQ(vl::tick_hideout_spawning(w, e, 48000), 2u);
    EXPECT_EQ(now().alive, 5u);
}

TEST_F(HideoutFixture, LootedAndEmptyForTwoDaysItRestocksAndBleedsTheVillage) {
    std::ostringstream lines;
    // The sink writes into the local stream by reference, so it must not stay on the logger once
    // this test is over.
    auto capture = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
    auto logger = log::get("morvatel_engine::brigand_hideout_gen");
    logger->sinks().push_back(capture);
    logger->set_level(spdlog::level::debug);

    w.hideouts[{0, 0}].last_spawn_tick = 100;  // spawned, then all died
    w.insert_chest(chest, ChestData::for_tier(ChestTier::Basic));  // looted
    w.village_anchors[{0, 0}] = {200, 70, 64};
    w.village_anchors[{1, 0}] = {600, 70, 64};  // 536 away: never bled
    w.village_treasuries[{0, 0}] = 30;
    // The band's last spawn was only 900 ticks ago, so none comes now; an empty chest and nobody
    // alive start the timer instead.
    vl::tick_hideout_spawning(w, e, 1000);
    EXPECT_EQ(now().emptied_at, 1000u);
    // The restock is due two days after emptied_at, at 1000 + 48000 = 49000, so this call is one
    // tick early.
    vl::tick_hideout_spawning(w, e, 48999);
    EXPECT_EQ(w.village_treasuries.at({0, 0}), 30u);
    vl::tick_hideout_spawning(w, e, 49000);
    EXPECT_EQ(w.village_treasuries.at({0, 0}), 0u);
    // A village out of reach doesn't even get an empty treasury entry.
    EXPECT_FALSE(w.village_treasuries.contains({1, 0}));
    EXPECT_NE(lines.str().find("hideout at [64, 70, 64] bled 30 sats from a neighbouring village"), std::string::npos)
        << lines.str();
    const ChestData* c = w.chest_at(chest);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->slots[0]);
    // The restock makes the band due again at once.
    EXPECT_EQ(now().alive, 5u);
    EXPECT_FALSE(now().emptied_at);

    // An empty treasury loses nothing and says nothing.
    lines.str("");
    // Emptied at 1000 and now at 50000, the hideout is past its two days again, but the last bleed
    // left the treasury at 0.
    w.hideouts[{0, 0}] = {rec.centre, 0, 0, 0, 5, true, 49000, 1000, 3};
    vl::tick_hideout_spawning(w, e, 50000);
    EXPECT_EQ(lines.str().find("bled"), std::string::npos);
    logger->sinks().pop_back();
}

TEST_F(HideoutFixture, ALootedChestWithBrigandsHomeStartsNoTimer) {
    // Both conditions are needed: the chest is empty here, but two brigands are still alive.
    w.hideouts[{0, 0}].alive = 2;
    w.hideouts[{0, 0}].last_spawn_tick = 100;
    w.insert_chest(chest, ChestData::for_tier(ChestTier::Basic));
    vl::tick_hideout_spawning(w, e, 200);
    EXPECT_FALSE(now().emptied_at);
}

}  // namespace
