// Pack animals through a desktop player's use input and the pack window:
// only a kept donkey or mule takes a chest, a rider does nothing, and the
// chest of a removed pack is never lost.
#include <gtest/gtest.h>

#include "app/block_panels.hpp"
#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "app/pack_panel.hpp"
#include "entities/entity.hpp"
#include "entities/horse_ai.hpp"
#include "sim/blocks/mounts.hpp"
#include "sim/creatures/packs.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using K = chest_ui::Action::Kind;
const Item CHEST_ITEM = Item::block(block::CHEST);
const Item COAL = Item::material(MaterialId::Coal);

// One player in the air looking at an animal just in front; no block in
// reach, so a chest the animal refuses is never placed instead.
struct Paddock {
    // Declared before s because members are initialised in declaration order, and the constructor
    // binds s to a slot inside this game state.
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    PlayerSlot& s;
    Entity animal;

    explicit Paddock(MobType kind = MobType::Donkey, bool kept = true) : s(gs->players.slots[0]) {
        // Nine columns are marked loaded but no block is set in them, so the player's gaze can
        // only meet the animal.
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) gs->sim.world.mark_column_loaded(cx, cz);
        s.position = {4.5f, 80.0f, 4.5f};
        s.on_ground = true;
        s.yaw = 0.0f;
        s.pitch = -0.3f;
        // The animal stands 1.7 blocks in front of the player (z 4.5 against 2.8), on the -z side
        // that yaw 0 faces.
        animal = spawn_mob(gs->sim.entities, kind, {4.5f, 80.0f, 2.8f});
        // Owner 0 matches the slot index that use() and act() pass, so the acting player is the
        // keeper.
        if (kept) horse().kept_by = 0;
        // Two chests make the outcomes distinct: one strapped leaves 1, a refusal leaves 2, and
        // one coming back from a pack makes 3.
        s.inventory.slots[0] = ItemStack{CHEST_ITEM, 2};
    }
    // Looks the component up afresh on each call and dereferences it unchecked, so the animal must
    // still be alive. Do not call it after a despawn.
    HorseData& horse() { return *gs->sim.entities.get<HorseData>(animal); }
    PlayWorld world() { return PlayWorld{gs->sim, gs->players.slots, gs->hud.play, gs->sim.changes}; }
    // One frame with the use input held; the cooldown of earlier uses is over.
    void use(bool sneak = false) {
        s.use_cooldown = 0;
        gs->hud.play.sneaking[0] = sneak;
        // Built anew for each call from references into the game state, so a test can change slots
        // or entities between calls and the next call sees it.
        PlayWorld pw = world();
        pw.steps_this_frame = 1;
        PlayerIntent in;
        in.cursor_captured = true;
        in.secondary_held = true;
        interaction::run_slot(pw, 0, in, 0.0f);
    }
    bool act(chest_ui::Action a) {
        PlayWorld pw = world();
        return pack_panel::apply_action(pw, 0, a);
    }
    // An empty slot counts as 0, so tests can compare numbers without checking the slot first.
    unsigned chests_in_hand() const { return s.inventory.slots[0] ? s.inventory.slots[0]->count : 0; }
    std::string toast() const { return gs->hud.play.toast ? gs->hud.play.toast->text : ""; }
    // Puts an empty basic pack straight onto the animal, past the use input. No chest leaves the
    // hand, so the player still holds 2 afterwards.
    void strap() {
        horse().pack = ChestData::for_tier(ChestTier::Basic);
    }
};

// Walks one animal through the whole sequence: strap, refused second strap, refused opening with a
// chest in hand, mounting, and opening. Each step builds on the state the last one left, so the
// order matters.
TEST(Packs, AChestInHandStrapsAnEmptyPackOnceAndOpensWithASneakingEmptyHand) {
    Paddock p;
    p.use();
    ASSERT_TRUE(p.horse().pack);
    EXPECT_EQ(*p.horse().pack, ChestData::for_tier(ChestTier::Basic));
    EXPECT_EQ(p.horse().pack->slots.size(), 27u);
    EXPECT_EQ(p.chests_in_hand(), 1u);
    EXPECT_EQ(p.toast(), "Pack equipped.");
    EXPECT_EQ(p.s.use_cooldown, 8u);
    EXPECT_FALSE(p.s.open_pack) << "strapping opens nothing";

    // The coal marks this particular pack. If the next use replaced it with a fresh one, slot 4
    // would be empty.
    p.horse().pack->slots[4] = ItemStack{COAL, 3};
    p.use();
    EXPECT_EQ(p.chests_in_hand(), 1u) << "a second pack is not strapped over the first";
    EXPECT_EQ(p.horse().pack->slots[4], (ItemStack{COAL, 3}));

    p.use(true);
    EXPECT_FALSE(p.s.open_pack) << "a chest in hand does not open the pack";
    p.s.inventory.slots[0].reset();
    p.use(false);
    EXPECT_FALSE(p.s.open_pack) << "opening needs sneaking";
    EXPECT_EQ(p.s.mount, p.animal) << "an empty hand without sneaking gets on";
    // The use before this put the player on the animal, and a rider's use does nothing, so the
    // player has to get off before the pack can open.
    sim::mounts::dismount(p.gs->sim, p.s);
    p.use(true);
    ASSERT_TRUE(p.s.open_pack);
    EXPECT_EQ(p.s.open_pack->animal, p.animal);
    // The window remembers the block the animal stands in: (4.5, 80, 2.8) rounds down to (4, 80,
    // 2).
    EXPECT_EQ(p.s.open_pack->at, (BlockPos{4, 80, 2}));
    EXPECT_EQ(p.s.use_cooldown, 8u);
    EXPECT_TRUE(p.gs->p0_ui_modal_open()) << "the cursor is released for the window";
}

// Each case breaks one condition and keeps the others, so a failure names the rule that was lost.
// All of them must leave both chests in hand and the pack state as it was.
TEST(Packs, OnlyAKeptDonkeyOrMuleWithoutAPackTakesTheChestAndARiderNeverDoes) {
    struct Case {
        const char* name;
        MobType kind;
        bool kept, packed, riding;
    };
    for (const Case& c : {Case{"unkept donkey", MobType::Donkey, false, false, false},
                          Case{"kept horse", MobType::Horse, true, false, false},
                          Case{"kept mule with a pack", MobType::Mule, true, true, false},
                          Case{"rider", MobType::Mule, true, false, true}}) {
        Paddock p(c.kind, c.kept);
        if (c.packed) p.strap();
        // Only the flag is set, with no mount behind it, so the refusal has to come from the
        // riding state itself.
        p.s.riding = c.riding;
        p.use();
        EXPECT_EQ(p.chests_in_hand(), 2u) << c.name;
        EXPECT_EQ(p.horse().pack.has_value(), c.packed) << c.name;
        // Compared with the success text rather than with an empty one, so a refusal may show a
        // message of its own.
        EXPECT_NE(p.toast(), "Pack equipped.") << c.name;
    }
}

// The hand is emptied and the player sneaks in each case, which is what opens a pack otherwise;
// only the missing pack, the riding or the missing keeper can stop it.
TEST(Packs, SneakingWithAnEmptyHandOpensNothingWithoutAPackOrForARider) {
    struct Case {
        const char* name;
        bool kept, packed, riding;
    };
    for (const Case& c : {Case{"no pack", true, false, false}, Case{"rider", true, true, true},
                          Case{"unkept", false, true, false}}) {
        Paddock p(MobType::Donkey, c.kept);
        if (c.packed) p.strap();
        p.s.inventory.slots[0].reset();
        p.s.riding = c.riding;
        p.use(true);
        EXPECT_FALSE(p.s.open_pack) << c.name;
    }
}

TEST(Packs, TheWindowMovesStacksIntoThePackAndRemovesOnlyAnEmptyOne) {
    Paddock p;
    p.strap();
    p.s.inventory.slots[3] = ItemStack{COAL, 5};
    p.s.open_pack = OpenPack{p.animal, {4, 80, 2}};
    // Inventory slot 3 goes to the first free pack slot, and the whole stack of 5 moves at once.
    EXPECT_TRUE(p.act({K::Deposit, 3, true}));
    EXPECT_EQ(p.horse().pack->slots[0], (ItemStack{COAL, 5}));
    EXPECT_FALSE(p.s.inventory.slots[3]);

    EXPECT_FALSE(p.act({K::RemovePack}));
    EXPECT_TRUE(p.horse().pack) << "a pack that holds anything stays on";
    EXPECT_FALSE(p.s.open_pack) << "the window closes anyway";
    EXPECT_EQ(p.toast(), "");
    // Asks the simulation directly as well, so the refusal is pinned to the contents and not only
    // to what the window did.
    EXPECT_EQ(sim::packs::try_unequip_pack(p.gs->sim.entities, p.animal), sim::packs::Unequip::NotEmpty);

    // The refused removal closed the window, so it has to be opened again before the coal can be
    // taken out.
    p.s.open_pack = OpenPack{p.animal, {4, 80, 2}};
    EXPECT_TRUE(p.act({K::Withdraw, 0, true}));
    (void)p.act({K::RemovePack});
    EXPECT_FALSE(p.horse().pack);
    EXPECT_FALSE(p.s.open_pack);
    // strap() took nothing from the hand, so the returned chest joins the 2 already there and
    // makes 3.
    EXPECT_EQ(p.chests_in_hand(), 3u) << "the chest comes back to the inventory";
    EXPECT_EQ(p.toast(), "Pack removed.");
}

TEST(Packs, AnEmptyPackRemovedWithAFullInventoryDropsItsChestAtTheAnimal) {
    Paddock p;
    p.strap();
    // Full stacks of coal overwrite the two chests in slot 0 too, so the returned chest finds
    // neither a free slot nor a stack to join.
    for (Slot& slot : p.s.inventory.slots) slot = ItemStack{COAL, 64};
    p.s.open_pack = OpenPack{p.animal, {4, 80, 2}};
    (void)p.act({K::RemovePack});
    EXPECT_FALSE(p.horse().pack);
    std::vector<std::pair<ItemStack, Position>> ground;
    // Gathers the item entities of the whole world, so the size check below catches a chest
    // dropped twice as well as one that was lost.
    p.gs->sim.entities.each<const ItemEntity, const Position>(
        [&](Entity, const ItemEntity& i, const Position& at) { ground.emplace_back(i.stack, at); });
    ASSERT_EQ(ground.size(), 1u);
    EXPECT_EQ(ground[0].first, (ItemStack{CHEST_ITEM, 1}));
    // The half block of tolerance lets the drop appear slightly off the animal's exact position,
    // while z 4.5, where the player stands, would still fail.
    EXPECT_NEAR(ground[0].second.z, 2.8f, 0.5f);
    EXPECT_EQ(p.toast(), "Pack removed.");
}

TEST(Packs, TheWindowClosesOnceTheAnimalOrItsPackIsGone) {
    Paddock p;
    p.strap();
    p.s.open_pack = OpenPack{p.animal, {4, 80, 2}};
    // Control step: with animal and pack both present, an action that does nothing leaves the
    // window open, so the closings below come from the loss.
    EXPECT_FALSE(p.act({K::Nothing}));
    EXPECT_TRUE(p.s.open_pack);
    p.horse().pack.reset();
    EXPECT_FALSE(p.act({K::Deposit, 0, true}));
    EXPECT_FALSE(p.s.open_pack);
    EXPECT_EQ(p.chests_in_hand(), 2u) << "nothing goes into a pack that is gone";

    p.strap();
    p.s.open_pack = OpenPack{p.animal, {4, 80, 2}};
    // open_pack now holds a handle to an entity that no longer exists. The action has to notice
    // that before it touches the pack.
    p.gs->sim.entities.despawn(p.animal);
    EXPECT_FALSE(p.act({K::Deposit, 0, true}));
    EXPECT_FALSE(p.s.open_pack);
    EXPECT_EQ(p.chests_in_hand(), 2u);

    // escape closes it like any block panel
    Paddock q;
    q.strap();
    q.s.open_pack = OpenPack{q.animal, {4, 80, 2}};
    EXPECT_TRUE(block_panels::escape(*q.gs));
    EXPECT_FALSE(q.s.open_pack);
}

}  // namespace
}  // namespace morvatel
