// Leads, parrots and the sneaking strike in a running desktop world: the use
// input, then the tick's own steps.
#include <gtest/gtest.h>

#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "entities/health.hpp"
#include "entities/companion.hpp"
#include "entities/entity.hpp"
#include "entities/pet_care.hpp"
#include "entities/wolf.hpp"
#include "pasture.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

std::unique_ptr<GameState> meadow() { return test::pasture(2); }
constexpr auto frame = [](GameState& gs, bool use, bool attack = false) { test::hands_frame(gs, use, attack); };

// Adds up stack counts, not item entities, so a single dropped stack of two leads counts as two.
std::size_t leads_on_ground(EntityStore& store) {
    std::size_t n = 0;
    store.each<const ItemEntity>([&](Entity, const ItemEntity& i) {
        if (i.stack.item == Item::material(MaterialId::Lead)) n += i.stack.count;
    });
    return n;
}

// Follows one lead through its life: from the hand to the cow, a pull while the player is near,
// then a snap that leaves the lead on the ground.
TEST(PetsWorld, ALedCowIsPulledAlongAndItsLeadSnapsWhenThePlayerRunsOff) {
    auto gs = meadow();
    PlayerSlot& s = gs->players.slots[0];
    s.inventory.slots[0] = ItemStack{Item::material(MaterialId::Lead), 1};
    Entity cow = spawn_mob(gs->sim.entities, MobType::Cow, {4.5f, 80.0f, 2.8f});
    // The use input ties the cow and takes the lead from the hand in the same frame, so the slot
    // is empty straight after.
    frame(*gs, true);
    ASSERT_TRUE(gs->sim.entities.has<Tethered>(cow));
    EXPECT_FALSE(s.inventory.slots[0]) << "the one lead is on the cow";

    // The cow stands at z 2.8, so this is 6.2 blocks away: far enough to pull, near enough for the
    // lead to hold.
    s.position = {4.5f, 80.0f, 9.0f};
    gs->tick();
    EXPECT_GT(gs->sim.entities.get<Position>(cow)->z, 2.9f) << "pulled toward the player";
    EXPECT_TRUE(gs->sim.entities.has<Tethered>(cow));

    // More than ten blocks from the cow even after one tick's pull, and the lead gives way within
    // the next tick.
    s.position = {4.5f, 80.0f, 20.0f};
    gs->tick();
    EXPECT_FALSE(gs->sim.entities.has<Tethered>(cow));
    EXPECT_EQ(leads_on_ground(gs->sim.entities), 1u);
}

TEST(PetsWorld, AnEmptyHandUntiesBeforeAnyOrderToAnOwnedWolf) {
    auto gs = meadow();
    PlayerSlot& s = gs->players.slots[0];
    Entity wolf = spawn_mob(gs->sim.entities, MobType::Wolf, {4.5f, 80.0f, 2.8f});
    gs->sim.entities.get<WolfData>(wolf)->ownership.owner_pubkey = s.owner_key();
    // The tether is put on directly, so the test does not depend on the tying click. Slot 0 is the
    // player who will untie it.
    gs->sim.entities.insert(wolf, Tethered{tethered::Player{0}});
    frame(*gs, true);
    EXPECT_FALSE(gs->sim.entities.has<Tethered>(wolf));
    EXPECT_EQ(gs->sim.entities.get<WolfData>(wolf)->state.kind, WolfAiKind::Idle) << "untying is all the click did";
    EXPECT_EQ(s.inventory.slots[0], (ItemStack{Item::material(MaterialId::Lead), 1}));
}

// The same strike runs twice in fresh worlds, standing and sneaking. The standing run shows that
// an ordinary hit on one's own pet leaves no mark.
TEST(PetsWorld, ASneakingStrikeOnOnesOwnPetMarksItForNoRescue) {
    for (bool sneaking : {false, true}) {
        auto gs = meadow();
        Entity wolf = spawn_mob(gs->sim.entities, MobType::Wolf, {4.5f, 80.0f, 2.8f});
        gs->sim.entities.get<WolfData>(wolf)->ownership.owner_pubkey = gs->players.slots[0].owner_key();
        // An unusual count, so that a tick of 777 in the mark can be traced to this clock.
        gs->sim.clock.tick_count = 777;
        gs->hud.play.sneaking[0] = sneaking;
        frame(*gs, false, true);
        // The result is null when the wolf has no such component, so the pointer itself tells
        // whether the strike left a mark.
        const DeliberateCull* cull = gs->sim.entities.get<DeliberateCull>(wolf);
        EXPECT_EQ(cull != nullptr, sneaking);
        if (cull) {
            EXPECT_EQ(cull->tick, 777u);
        }
    }
}

TEST(PetsWorld, ParrotsSquawkAtDangerAndLeaveTheShoulderOfAHurtOwner) {
    auto gs = meadow();
    PlayerSlot& s = gs->players.slots[0];
    const std::string me = s.owner_key();
    Entity perched = spawn_mob(gs->sim.entities, MobType::Parrot, {4.5f, 81.5f, 4.5f});
    *gs->sim.entities.get<CompanionData>(perched) = {{me}, CompanionState::Perch};
    // Its owner key is not this player's, so the hurt further down must leave this parrot perched.
    Entity other = spawn_mob(gs->sim.entities, MobType::Parrot, {-10.5f, 80.0f, -10.5f});
    *gs->sim.entities.get<CompanionData>(other) = {{"local-player-5"}, CompanionState::Perch};
    // Ten blocks along z from the second parrot. The first is 15 blocks off in x and 25 in z,
    // about 29 in a straight line, and stays out of the alarm.
    spawn_mob(gs->sim.entities, MobType::Brigand, {-10.5f, 80.0f, -20.5f});

    gs->tick();
    EXPECT_EQ(gs->hud.play.toast ? gs->hud.play.toast->text : "", "Your parrot squawks - danger nearby!");
    ASSERT_TRUE(gs->sim.entities.has<AlarmCooldown>(other)) << "10 blocks from the brigand";
    // The clock is read after the tick, so the cooldown reaches 200 ticks beyond the count that
    // tick ended on.
    EXPECT_EQ(gs->sim.entities.get<AlarmCooldown>(other)->until, gs->sim.clock.tick_count + 200);
    EXPECT_FALSE(gs->sim.entities.has<AlarmCooldown>(perched)) << "over 16 blocks away";
    EXPECT_EQ(gs->sim.entities.get<CompanionData>(perched)->state, CompanionState::Perch);

    // Lava at the feet hurts on every 10th tick.
    gs->sim.world.set_block(4, 80, 4, block::LAVA);
    while (gs->sim.clock.tick_count % 10 != 9) gs->tick();
    // The loop above stops on a count ending in 9, so this tick reaches a multiple of ten, when
    // the lava hurts.
    gs->tick();
    // Without a real loss of health the next two checks would say nothing about a hurt owner, so
    // the test stops here if there is none.
    ASSERT_LT(s.health, s.max_health);
    EXPECT_EQ(gs->sim.entities.get<CompanionData>(perched)->state, CompanionState::Follow);
    EXPECT_EQ(gs->sim.entities.get<CompanionData>(other)->state, CompanionState::Perch) << "not this player's parrot";
}

// The wolf starts the tick with no health left. Were the dead removed before the rescue step,
// contains() would be false and there would be nothing to carry.
TEST(PetsWorld, TheTickCarriesADyingPetToItsBedBeforeTheDeadAreRemoved) {
    auto gs = meadow();
    gs->sim.world.set_block(-6, 80, -6, block::PET_BED);
    Entity wolf = spawn_mob(gs->sim.entities, MobType::Wolf, {10.5f, 80.0f, 10.5f});
    gs->sim.entities.get<WolfData>(wolf)->ownership.owner_pubkey = gs->players.slots[0].owner_key();
    gs->sim.entities.get<Health>(wolf)->current = 0.0f;
    gs->tick();
    ASSERT_TRUE(gs->sim.entities.contains(wolf));
    EXPECT_EQ(gs->hud.play.toast ? gs->hud.play.toast->text : "", "Your Wolf was rescued to its bed!");
    // The bed's block spans x -6 to -5, so its middle is -5.5. The wolf began at 10.5, and the
    // tolerance allows a small shift within the tick.
    EXPECT_NEAR(gs->sim.entities.get<Position>(wolf)->x, -5.5f, 0.3f);
    EXPECT_GT(gs->sim.entities.get<Health>(wolf)->current, 0.0f);
}

}  // namespace
}  // namespace morvatel
