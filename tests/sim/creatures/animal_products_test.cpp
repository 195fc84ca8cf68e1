// Eggs and feathers on their own clocks, and how much wool a sheep gives.
#include <gtest/gtest.h>

#include <map>

#include "entities/animal_product_state.hpp"
#include "entities/entity.hpp"
#include "entities/genetics.hpp"
#include "entities/virurare.hpp"
#include "sim/creatures/animal_products.hpp"

using namespace morvatel;
namespace products = morvatel::sim::animal_products;

namespace {

// Tick at which each dropped item appeared, by material.
struct Drops {
    std::map<MaterialId, std::vector<std::uint64_t>> at;
    
    // Notes the drops first and removes them after the walk, so the store isn't changed while it
    // is being iterated. Removal also keeps a drop from being counted again on the next tick.
    void collect(EntityStore& store, std::uint64_t tick) {
        std::vector<Entity> taken;
        store.each<const ItemEntity>([&](Entity e, const ItemEntity& item) {
            // Expects items that have a material id, which eggs and feathers do.
            at[*item.stack.item.material_id()].push_back(tick);
            taken.push_back(e);
        });
        for (Entity e : taken) store.despawn(e);
    }
};

}  // namespace

TEST(AnimalProducts, AWildVirurareLaysEvery24000TicksAndNeverDropsAFeather) {
    EntityStore store;
    spawn_mob(store, MobType::Virurare, {3.5f, 64, -7.5f});
    Drops drops;
    // Counting starts at tick 1, so a full interval of 24000 ends exactly at tick 24000 and the
    // next one at 48000, the last tick of the loop.
    for (std::uint64_t t = 1; t <= 48000; ++t) {
        products::lay_virurare_products(store, t);
        drops.collect(store, t);
    }
    EXPECT_EQ(drops.at[MaterialId::VirurareEgg], (std::vector<std::uint64_t>{24000, 48000}));
    // Looking up a missing key in the map creates an empty list, so this also works when no
    // feather was ever noted.
    EXPECT_TRUE(drops.at[MaterialId::VirurareFeather].empty());
}

TEST(AnimalProducts, FeathersCountDownOnlyWhileOwned) {
    EntityStore store;
    Entity v = spawn_mob(store, MobType::Virurare, {0.5f, 64, 0.5f});
    Drops drops;
    // Without an owner the feather count stays at its starting 3000, however many ticks go by.
    for (std::uint64_t t = 1; t <= 5000; ++t) products::lay_virurare_products(store, t);
    EXPECT_EQ(store.get<VirurareData>(v)->feather_ticks_remaining, 3000u);

    store.get<VirurareData>(v)->ownership.owner_pubkey = "local-player-0";
    // The count resumes from 3000 at tick 5001, so the first feather falls at 8000. The next takes
    // 48000 ticks more and lands on 56000, the loop's last tick.
    for (std::uint64_t t = 5001; t <= 5000 + 3000 + 48000; ++t) {
        products::lay_virurare_products(store, t);
        drops.collect(store, t);
    }
    EXPECT_EQ(drops.at[MaterialId::VirurareFeather], (std::vector<std::uint64_t>{8000, 56000}));
}

TEST(AnimalProducts, AStoredSpentCountLaysOnTheNextTick) {
    EntityStore store;
    Entity v = spawn_mob(store, MobType::Virurare, {0.5f, 64, 0.5f});
    // A count of 0 must be treated as due now. Lowering it first would wrap an unsigned number and
    // put the next egg off almost for ever.
    store.get<VirurareData>(v)->lay_ticks_remaining = 0;
    products::lay_virurare_products(store, 77);
    EXPECT_EQ(store.count<ItemEntity>(), 1u);
    EXPECT_EQ(store.get<VirurareData>(v)->lay_ticks_remaining, 24000u);
}

TEST(AnimalProducts, ANewChickenLaysAtOnceThenEvery12000Ticks) {
    EntityStore store;
    Entity hen = spawn_mob(store, MobType::Chicken, {-2.5f, 64, 5.5f});
    spawn_mob(store, MobType::Cow, {0.5f, 64, 0.5f});
    Drops drops;
    // Starting at 500 shows that the first egg comes with the first call, whatever the tick. The
    // next follow at 500 + 12000 = 12500 and at 24500.
    for (std::uint64_t t = 500; t <= 24600; ++t) {
        products::lay_chicken_eggs(store, t);
        drops.collect(store, t);
    }
    EXPECT_EQ(drops.at[MaterialId::Egg], (std::vector<std::uint64_t>{500, 12500, 24500})) << "the cow lays nothing";
    // This is the tick of the last egg, not of the last call, which was 24600.
    EXPECT_EQ(store.get<AnimalProductState>(hen)->last_tick, 24500u);
}

TEST(AnimalProducts, EggsDropAboveTheLayerAndLast6000Ticks) {
    EntityStore store;
    spawn_mob(store, MobType::Chicken, {-2.5f, 64, 5.5f});
    products::lay_chicken_eggs(store, 1);
    int found = 0;
    // Visits items that have all three parts. An egg without a Position or Lifetime would be
    // skipped, and the count of found items below then fails instead of passing unnoticed.
    store.each<const ItemEntity, const Position, const Lifetime>(
        [&](Entity, const ItemEntity& item, const Position& p, const Lifetime& life) {
            ++found;
            EXPECT_EQ(item.stack, (ItemStack{Item::material(MaterialId::Egg), 1}));
            EXPECT_EQ(item.pickup_delay, 10u);
            EXPECT_FLOAT_EQ(p.y, 64.4f);
            EXPECT_EQ(life.ticks, 6000u);
        });
    EXPECT_EQ(found, 1);
}

TEST(AnimalProducts, WoolYieldFollowsTheYieldGene) {
    Genetics g;
    // The rows all fit 1 + gene / 80 + t % 3 in whole numbers: gene 200 at tick 1000 gives 1 + 2 +
    // 1 = 4. Genes 79 and 80 sit on either side of a step. A sheep without genetics fits a gene
    // part of 1.
    const struct {
        std::optional<std::uint8_t> gene;
        std::uint32_t t;
        std::uint32_t wool;
    } cases[] = {{200, 1000, 4}, {79, 2, 3}, {80, 0, 2}, {255, 5, 6}, {std::nullopt, 0, 2}, {std::nullopt, 4, 3}};
    for (const auto& c : cases) {
        if (c.gene) g.yield_trait = *c.gene;
        EXPECT_EQ(products::wool_yield(c.gene ? &g : nullptr, c.t), c.wool) << int(c.gene.value_or(0)) << " " << c.t;
    }
}
