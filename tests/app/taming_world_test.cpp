// Taming and pet orders through the use input of a desktop player: the held
// food is spent only on a real attempt, and the texts tell owner from stranger.
#include <gtest/gtest.h>

#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "entities/entity.hpp"
#include "entities/pet_care.hpp"
#include "sim/blocks/mounts.hpp"
#include "sim/creatures/taming.hpp"
#include "pasture.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

namespace taming = sim::taming;
constexpr auto meadow = [] { return test::pasture(); };

// A tick at which the taming roll for this entity falls on the wanted side.
std::uint64_t tick_rolling(Entity e, bool below, float chance) {
    // The roll depends only on the seed, so a tick found here gives the same result when the game
    // later rolls for that entity at that tick. With below true this is the first tick whose roll
    // is under chance, with false the first whose roll is at or above it. The loop has no upper
    // bound, so a chance that no roll can meet would hang the test.
    for (std::uint64_t t = 1;; ++t)
        if ((taming::roll(taming::seed_for(t, e.index)) < chance) == below) return t;
}

// Keeps only a reference, so the game must outlive it. All state between frames sits in the
// GameState, which is why a temporary Frame{*gs} works as well as one kept in a variable.
struct Frame {
    GameState& gs;
    // A frame with held false stands for a released use button; running one between two held
    // frames makes the second a new press.
    void use(bool held = true) { test::hands_frame(gs, held); }
    std::string toast() const { return test::toast(gs); }
    // The planned showing time, until minus raised, so nothing has to wait for the text to vanish.
    // It reads the toast without a check and may be called only after one was raised.
    double toast_seconds() const {
        return std::chrono::duration<double>(gs.hud.play.toast->until - gs.hud.play.toast->raised).count();
    }
};

// One wolf goes through a look, a refusal, a blocked use and a success; a second wolf then gets
// the short text, as the player has tamed before.
TEST(TamingWorld, ABoneTamesAWolfWithTheLongHintOnlyTheFirstTime) {
    auto gs = meadow();
    PlayerSlot& s = gs->players.slots[0];
    s.inventory.slots[0] = ItemStack{Item::material(MaterialId::Bone), 5};
    Frame f{*gs};

    Entity first = spawn_mob(gs->sim.entities, MobType::Wolf, {4.5f, 80.0f, 2.8f});
    // Put on by hand so that the check after taming has something to see removed.
    gs->sim.entities.insert(first, Scattered{});
    f.use(false);
    EXPECT_EQ(s.inventory.slots[0]->count, 5u) << "looking at the wolf spends nothing";

    // Setting the clock before the frame fixes the outcome of the roll. This holds only while the
    // use seeds its roll from tick_count and the entity index, as tick_rolling does.
    gs->sim.clock.tick_count = tick_rolling(first, false, taming::WOLF_TAME_CHANCE);
    f.use();
    EXPECT_EQ(f.toast(), "The wolf takes the bone, eyes wary…");
    EXPECT_EQ(s.inventory.slots[0]->count, 4u);
    EXPECT_EQ(s.use_cooldown, 8u);
    // Same tick and same bone: only the cooldown of 8 left by the refusal keeps the count at 4.
    f.use();
    EXPECT_EQ(s.inventory.slots[0]->count, 4u) << "nothing while the cooldown runs";

    // Clearing the cooldown replaces waiting it out; without this the next use would be ignored
    // like the one above.
    s.use_cooldown = 0;
    gs->sim.clock.tick_count = tick_rolling(first, true, taming::WOLF_TAME_CHANCE);
    f.use();
    EXPECT_EQ(f.toast(), taming::FIRST_TAME_TEXT);
    EXPECT_NEAR(f.toast_seconds(), 5.0, 0.01);
    const WolfData& w = *gs->sim.entities.get<WolfData>(first);
    EXPECT_EQ(w.ownership.owner_pubkey, s.owner_key());
    EXPECT_EQ(w.state.kind, WolfAiKind::Follow);
    EXPECT_FALSE(gs->sim.entities.has<Scattered>(first)) << "a pet does not leave with its column";
    ASSERT_TRUE(gs->sim.entities.has<Tethered>(first)) << "a tamed wolf starts on a lead to its tamer";
    // Only the anchors are compared, so other fields of the lead may change without breaking this.
    EXPECT_EQ(gs->sim.entities.get<Tethered>(first)->anchor, (Tethered{tethered::Player{0}}.anchor));

    // The second wolf stands on the same spot, so the first has to go for the aim to have one
    // target. The references into its components are not used after this.
    gs->sim.entities.despawn(first);
    Entity second = spawn_mob(gs->sim.entities, MobType::Wolf, {4.5f, 80.0f, 2.8f});
    s.use_cooldown = 0;
    // The seed includes the entity index, so the tick found for the first wolf cannot be relied on
    // for this one.
    gs->sim.clock.tick_count = tick_rolling(second, true, taming::WOLF_TAME_CHANCE);
    f.use();
    EXPECT_EQ(f.toast(), "Tamed! The wolf is yours.");
    EXPECT_NEAR(f.toast_seconds(), 4.0, 0.01);
}

// A refusal because of ownership costs no food, unlike a failed roll, and is told once per press.
TEST(TamingWorld, AnOwnedWolfKeepsTheBoneAndNamesWhoseItIs) {
    struct Case {
        bool mine;
        const char* text;
    };
    // Each case builds its own game, so no cooldown, toast or held button carries over from the
    // one before.
    for (const Case& c : {Case{true, "This wolf is already yours."}, Case{false, "This wolf already has an owner."}}) {
        auto gs = meadow();
        PlayerSlot& s = gs->players.slots[0];
        s.inventory.slots[0] = ItemStack{Item::material(MaterialId::Bone), 2};
        Entity wolf = spawn_mob(gs->sim.entities, MobType::Wolf, {4.5f, 80.0f, 2.8f});
        gs->sim.entities.get<WolfData>(wolf)->ownership.owner_pubkey = c.mine ? s.owner_key() : "local-player-77";
        Frame{*gs}.use();
        EXPECT_EQ(Frame{*gs}.toast(), c.text);
        EXPECT_EQ(s.inventory.slots[0]->count, 2u);

        // Held on, the use does not say it again; a new press does.
        gs->hud.play.toast.reset();
        // With the cooldown gone, the missing toast can come only from the button still being
        // held.
        s.use_cooldown = 0;
        Frame{*gs}.use();
        EXPECT_FALSE(gs->hud.play.toast);
        // The released frame ends the hold; clearing the cooldown alone would not bring the text
        // back.
        Frame{*gs}.use(false);
        s.use_cooldown = 0;
        Frame{*gs}.use();
        EXPECT_EQ(Frame{*gs}.toast(), c.text);
    }
}

TEST(TamingWorld, AnEmptyHandSitsTheOwnersWolfAndLeavesAStrangersAlone) {
    auto gs = meadow();
    PlayerSlot& s = gs->players.slots[0];
    Entity wolf = spawn_mob(gs->sim.entities, MobType::Wolf, {4.5f, 80.0f, 2.8f});
    WolfData& w = *gs->sim.entities.get<WolfData>(wolf);
    w.ownership.owner_pubkey = s.owner_key();
    // Starting from an attack shows that the order to sit also takes a wolf out of a fight.
    w.state = {WolfAiKind::AttackHostile, 1, 2};
    Frame f{*gs};
    f.use();
    EXPECT_EQ(f.toast(), "Sit. The wolf settles.");
    EXPECT_EQ(gs->sim.entities.get<WolfData>(wolf)->state.kind, WolfAiKind::Sit);
    s.use_cooldown = 0;
    f.use();
    EXPECT_EQ(f.toast(), "Follow. The wolf rises.");

    // The wolf now follows, so an order wrongly obeyed would show as Sit. The cooldown staying at
    // 0 shows that the use was not taken as an order at all.
    gs->sim.entities.get<WolfData>(wolf)->ownership.owner_pubkey = "local-player-9";
    s.use_cooldown = 0;
    gs->hud.play.toast.reset();
    f.use();
    EXPECT_EQ(gs->sim.entities.get<WolfData>(wolf)->state.kind, WolfAiKind::Follow);
    EXPECT_EQ(s.use_cooldown, 0u);
}

// Three owned creatures stand out of reach, but only the wolf is free to come: the parrot is
// perched and the horse is ridden.
TEST(TamingWorld, TheWhistleRecallsPetsNotRiddenOrPerched) {
    auto gs = meadow();
    PlayerSlot& s = gs->players.slots[0];
    s.inventory.slots[0] = ItemStack{Item::material(MaterialId::RecallWhistle), 1};
    s.pitch = 1.2f;  // up at the sky: no creature in the aim
    Frame f{*gs};
    f.use();
    EXPECT_EQ(f.toast(), "No pets to recall");

    Entity wolf = spawn_mob(gs->sim.entities, MobType::Wolf, {14.5f, 80.0f, 14.5f});
    gs->sim.entities.get<WolfData>(wolf)->ownership.owner_pubkey = s.owner_key();
    Entity parrot = spawn_mob(gs->sim.entities, MobType::Parrot, {15.5f, 80.0f, 14.5f});
    *gs->sim.entities.get<CompanionData>(parrot) = {{s.owner_key(), 0, 0}, CompanionState::Perch};
    Entity horse = spawn_mob(gs->sim.entities, MobType::Horse, {16.5f, 80.0f, 14.5f});
    // A horse records its keeper as a player number, here 0, while the wolf and the parrot hold
    // the owner's key.
    gs->sim.entities.get<HorseData>(horse)->kept_by = 0;
    gs->sim.entities.insert(horse, Ridden{});
    s.use_cooldown = 0;
    f.use();
    EXPECT_EQ(f.toast(), "Recalled 1 pet");
    const Position& p = *gs->sim.entities.get<Position>(wolf);
    // A recalled pet is set down 1.5 blocks from the player along x; the other two must keep the x
    // they were spawned at.
    EXPECT_NEAR(p.x, s.position[0] + 1.5f, 1e-4f);
    EXPECT_FLOAT_EQ(gs->sim.entities.get<Position>(parrot)->x, 15.5f);
    EXPECT_FLOAT_EQ(gs->sim.entities.get<Position>(horse)->x, 16.5f);

    // Being ridden was all that held the horse back. The count becomes 2 because the wolf is
    // counted again although it already stands by the player, while the parrot still perches.
    gs->sim.entities.remove<Ridden>(horse);
    s.use_cooldown = 0;
    f.use();
    EXPECT_EQ(f.toast(), "Recalled 2 pets");
}

TEST(TamingWorld, WheatPutsACowInLoveOnlyWhileUseIsHeld) {
    auto gs = meadow();
    PlayerSlot& s = gs->players.slots[0];
    s.inventory.slots[0] = ItemStack{Item::material(MaterialId::Wheat), 3};
    Entity cow = spawn_mob(gs->sim.entities, MobType::Cow, {4.5f, 80.0f, 2.8f});
    Frame f{*gs};
    f.use(false);
    EXPECT_FALSE(gs->sim.entities.has<InLove>(cow));
    EXPECT_EQ(s.inventory.slots[0]->count, 3u);
    f.use();
    EXPECT_TRUE(gs->sim.entities.has<InLove>(cow));
    EXPECT_EQ(f.toast(), "Fed! Bring another to breed.");
    EXPECT_EQ(s.inventory.slots[0]->count, 2u);
    // Without this the unchanged count below could be due to the cooldown instead of the cow being
    // in love.
    s.use_cooldown = 0;
    f.use();
    EXPECT_EQ(s.inventory.slots[0]->count, 2u) << "a cow in love eats no more";

    Entity horse = spawn_mob(gs->sim.entities, MobType::Horse, {4.5f, 80.0f, 2.8f});
    // The horse stands where the cow stood, so the cow must be gone before the next use.
    gs->sim.entities.despawn(cow);
    s.use_cooldown = 0;
    f.use();
    EXPECT_FALSE(gs->sim.entities.has<InLove>(horse)) << "a horse is fed only while sneaking";
    ASSERT_EQ(s.mount, horse) << "without sneak the use gets on it";
    // The use above put the player in the saddle; feeding is tried from the ground, now with sneak
    // on.
    sim::mounts::dismount(gs->sim, s);
    gs->hud.play.sneaking[0] = true;
    s.use_cooldown = 0;
    f.use();
    EXPECT_TRUE(gs->sim.entities.has<InLove>(horse));
}

TEST(Taming, RollThresholdsPerSpecies) {
    // A roll between 0.33 and the f32 third tames a virurare or a companion but no wolf.
    std::uint64_t seed = 0;
    // Takes the first seed whose roll lies in a band about 0.0033 wide, so it may pass over
    // hundreds of seeds before it stops.
    for (std::uint64_t s = 1;; ++s) {
        float r = taming::roll(s);
        if (r >= 0.33f && r < 1.0f / 3.0f) {
            seed = s;
            break;
        }
    }
    WolfData wolf;
    EXPECT_EQ(taming::attempt_tame(wolf, "k", seed), taming::TameOutcome::Refused);
    VirurareData v;
    EXPECT_EQ(taming::attempt_tame_with_berry(v, "k", seed), taming::TameOutcome::Tamed);
    EXPECT_EQ(v.state.kind, VirurareAiKind::Follow);
    CompanionData cat;
    EXPECT_EQ(taming::attempt_tame_with_food(cat, "k", seed, false), taming::TameOutcome::Tamed);
    // The seed is one that tames, so the answer shows that ownership is looked at before the roll.
    EXPECT_EQ(taming::attempt_tame_with_food(cat, "other", seed, false), taming::TameOutcome::AlreadyOwned);

    // A roll of 0.5 or more is above one third and would fail with ordinary food; the last
    // argument, true, marks a treat that skips the roll.
    std::uint64_t high = 1;
    while (taming::roll(high) < 0.5f) ++high;
    CompanionData treat;
    EXPECT_EQ(taming::attempt_tame_with_food(treat, "k", high, true), taming::TameOutcome::Tamed) << "no roll";
    std::uint64_t low = 1;
    while (taming::roll(low) >= 0.1f) ++low;
    // The roll is under 0.1, so the refusal comes from the empty key and not from bad luck.
    WolfData keyless;
    EXPECT_EQ(taming::attempt_tame(keyless, "", low), taming::TameOutcome::Refused) << "nobody to own it";
}

}  // namespace
}  // namespace morvatel
