// Milk and wool by the use input of a desktop player, and the tick's eggs
// and pets on a real game state.
#include <gtest/gtest.h>

#include <numbers>

#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "entities/animal_product_state.hpp"
#include "entities/companion.hpp"
#include "entities/entity.hpp"
#include "entities/genetics.hpp"
#include "entities/virurare.hpp"
#include "sim/creatures/animal_products.hpp"
#include "pasture.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using test::pasture;
using test::toast;
constexpr auto frame = [](GameState& gs, bool use) { test::hands_frame(gs, use); };

// Adds up stack counts of matching item entities in the world, not the number of entities, so four
// wool give 4 whether they lie in one stack or in several.
std::size_t dropped(EntityStore& store, const Item& item) {
    std::size_t n = 0;
    store.each<const ItemEntity>([&](Entity, const ItemEntity& i) {
        if (i.stack.item == item) n += i.stack.count;
    });
    return n;
}

// Empty slots are skipped. An item lying on the ground does not count here; dropped finds those.
std::size_t carried(const PlayerSlot& s, const Item& item) {
    std::size_t n = 0;
    for (const Slot& slot : s.inventory.slots)
        if (slot && slot->item == item) n += slot->count;
    return n;
}

const Item BUCKET = Item::material(MaterialId::Bucket);
const Item MILK = Item::material(MaterialId::MilkBucket);
const Item WOOL = Item::material(MaterialId::Wool);
const Item SHEARS = Item::tool_new(ToolType::Shears, ToolMaterial::Iron);

TEST(AnimalCare, ACowGivesMilkOncePer6000TicksAndOnlyOnAPress) {
    auto gs = pasture();
    PlayerSlot& s = gs->players.slots[0];
    // Three buckets are enough for two milkings with one to spare: the count goes 3, 2, stays 2 on
    // the early try, then 1, and the direct call at the end leaves that 1 untouched.
    s.inventory.slots[0] = ItemStack{BUCKET, 3};
    spawn_mob(gs->sim.entities, MobType::Cow, {4.5f, 80.0f, 2.8f});
    gs->sim.clock.tick_count = 1000;

    frame(*gs, false);
    EXPECT_EQ(carried(s, MILK), 0u) << "looking at the cow milks nothing";
    EXPECT_EQ(s.inventory.slots[0]->count, 3u);

    frame(*gs, true);
    EXPECT_EQ(carried(s, MILK), 1u);
    EXPECT_EQ(s.inventory.slots[0]->count, 2u);
    EXPECT_EQ(toast(*gs), "Milked the cow.");
    EXPECT_EQ(s.use_cooldown, 8u);

    // The first milking set the player's own use cooldown to 8. Clearing it makes sure that the
    // refusal below comes from the cow.
    s.use_cooldown = 0;
    // Milked at tick 1000, the cow is ready again at 1000 + 6000 = 7000, so 6999 is the last tick
    // that refuses and 7000 the first that gives milk.
    gs->sim.clock.tick_count = 6999;
    frame(*gs, true);
    EXPECT_EQ(carried(s, MILK), 1u);
    EXPECT_EQ(s.inventory.slots[0]->count, 2u) << "the bucket stays in hand";
    EXPECT_EQ(toast(*gs), "This cow needs time before it can be milked again.");

    s.use_cooldown = 0;
    gs->sim.clock.tick_count = 7000;
    frame(*gs, true);
    EXPECT_EQ(carried(s, MILK), 2u);

    // Every player hears that the cow is not ready, and the use ends there.
    auto second = sim::animal_products::milk_or_shear(gs->sim, s, 1);
    EXPECT_TRUE(second.taken);
    ASSERT_TRUE(second.notice);
    EXPECT_EQ(second.notice->first, "This cow needs time before it can be milked again.");
    EXPECT_EQ(s.inventory.slots[0]->count, 1u);
}

TEST(AnimalCare, MilkThatDoesNotFitDropsAtTheFeet) {
    auto gs = pasture();
    PlayerSlot& s = gs->players.slots[0];
    // Sticks fill the whole inventory before slot 0 is swapped for two buckets. Filling one bucket
    // leaves the other in its slot, so no slot comes free for the milk and it has to go to the
    // ground.
    for (Slot& slot : s.inventory.slots) slot = ItemStack{Item::material(MaterialId::Stick), 64};
    s.inventory.slots[0] = ItemStack{BUCKET, 2};
    spawn_mob(gs->sim.entities, MobType::Cow, {4.5f, 80.0f, 2.8f});
    frame(*gs, true);
    EXPECT_EQ(s.inventory.slots[0]->count, 1u);
    EXPECT_EQ(dropped(gs->sim.entities, MILK), 1u);
}

TEST(AnimalCare, ShearsGiveWoolAtTheSheepThenItGrowsBack) {
    auto gs = pasture();
    PlayerSlot& s = gs->players.slots[0];
    s.inventory.slots[0] = ItemStack{SHEARS, 1};
    Entity sheep = spawn_mob(gs->sim.entities, MobType::Sheep, {4.5f, 80.0f, 2.8f});
    // Set by hand so that the four wool expected below rest on a known trait and not on whatever
    // the spawn gave this sheep.
    gs->sim.entities.get<Genetics>(sheep)->yield_trait = 200;
    gs->sim.clock.tick_count = 1000;
    frame(*gs, true);
    EXPECT_EQ(dropped(gs->sim.entities, WOOL), 4u);
    EXPECT_EQ(toast(*gs), "Sheared the sheep.");
    EXPECT_EQ(gs->sim.entities.get<AnimalProductState>(sheep)->last_tick, 1000u);

    // The clock still stands at 1000, the tick stored by the first shearing, so with the cooldown
    // cleared the sheep's own wait is what refuses.
    s.use_cooldown = 0;
    frame(*gs, true);
    EXPECT_EQ(dropped(gs->sim.entities, WOOL), 4u);
    EXPECT_EQ(toast(*gs), "This sheep's wool is still growing back.");
}

TEST(AnimalCare, TheWrongToolForTheAnimalDoesNothing) {
    // The tools are crossed over: a bucket for the sheep and shears for the cow. A fresh game
    // state in each pass keeps the first animal and its results out of the second.
    for (auto [kind, held] : {std::pair{MobType::Sheep, BUCKET}, {MobType::Cow, SHEARS}}) {
        auto gs = pasture();
        PlayerSlot& s = gs->players.slots[0];
        s.inventory.slots[0] = ItemStack{held, 1};
        Entity e = spawn_mob(gs->sim.entities, kind, {4.5f, 80.0f, 2.8f});
        frame(*gs, true);
        // last_tick stays empty until a product is taken, so an empty value shows that the failed
        // try did not start the animal's wait.
        EXPECT_FALSE(gs->sim.entities.get<AnimalProductState>(e)->last_tick);
        EXPECT_EQ(carried(s, MILK) + dropped(gs->sim.entities, WOOL), 0u);
        EXPECT_EQ(toast(*gs), "");
    }
}

TEST(AnimalCare, TheTickLaysEggsAndStepsPets) {
    auto gs = pasture();
    PlayerSlot& s = gs->players.slots[0];
    // The perch offsets checked below, -0.4 in x and -0.2 in z from the owner's feet, are those
    // expected with this heading.
    s.yaw = std::numbers::pi_v<float>;
    spawn_mob(gs->sim.entities, MobType::Chicken, {8.5f, 80.0f, 8.5f});
    Entity parrot = spawn_mob(gs->sim.entities, MobType::Parrot, {12.5f, 80.0f, 12.5f});
    *gs->sim.entities.get<CompanionData>(parrot) = CompanionData{{s.owner_key()}, CompanionState::Perch};
    const auto feet = s.position;  // the parrot's push moves its owner later in the tick
    gs->tick();
    EXPECT_EQ(dropped(gs->sim.entities, Item::material(MaterialId::Egg)), 1u);
    const Position& p = *gs->sim.entities.get<Position>(parrot);
    EXPECT_NEAR(p.x, feet[0] - 0.4f, 0.01f);
    EXPECT_NEAR(p.z, feet[2] - 0.2f, 0.01f);

    Entity v = spawn_mob(gs->sim.entities, MobType::Virurare, {8.5f, 80.0f, 4.5f});
    VirurareData& data = *gs->sim.entities.get<VirurareData>(v);
    data.ownership.owner_pubkey = s.owner_key();
    data.state = VirurareAiState{VirurareAiKind::Flee, 0, gs->sim.clock.tick_count + 100};
    // The flight ends 100 ticks from now. After 99 ticks the mob must still flee, and the next
    // tick reaches the deadline and turns it to Follow.
    for (int t = 0; t < 99; ++t) gs->tick();
    // Fetched again instead of read through data, a reference taken before 99 ticks of changes to
    // the entity store.
    EXPECT_EQ(gs->sim.entities.get<VirurareData>(v)->state.kind, VirurareAiKind::Flee);
    gs->tick();
    EXPECT_EQ(gs->sim.entities.get<VirurareData>(v)->state.kind, VirurareAiKind::Follow);
}

}  // namespace
}  // namespace morvatel
