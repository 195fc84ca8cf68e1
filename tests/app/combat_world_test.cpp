// Combat in the desktop's world: a left click hits the creature in front
// instead of mining, and a survival player who dies in lava puts every panel
// down, leaves a grave, is told where it is and comes back at the spawn point.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "entities/cart.hpp"
#include "entities/health.hpp"
#include "entities/companion.hpp"
#include "entities/entity.hpp"
#include "entities/pet_care.hpp"
#include "entities/projectile.hpp"
#include "entities/wolf.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

// A stone floor at y 79 with the player standing at y 80. The spawn point lies 8 blocks away on
// both axes, still above the floor, so a respawn shows as a clear move and ends on solid ground.
std::unique_ptr<GameState> combat_platform() {
    auto gs = GameState::create(nullptr);
    for (std::int32_t cx = -1; cx <= 1; ++cx)
        for (std::int32_t cz = -1; cz <= 1; ++cz) gs->sim.world.mark_column_loaded(cx, cz);
    for (int x = -8; x < 24; ++x)
        for (int z = -8; z < 24; ++z) gs->sim.world.set_block(x, 79, z, block::STONE);
    gs->players.slots[0].position = {4.5f, 80.0f, 4.5f};
    gs->players.slots[0].spawn_point = {12.5f, 80.0f, 12.5f};
    gs->players.slots[0].on_ground = true;
    return gs;
}

TEST(CombatWorld, ALeftClickHitsTheCowInFrontInsteadOfMining) {
    auto gs = combat_platform();
    PlayerSlot& s = gs->players.slots[0];
    s.yaw = 0.0f;
    s.pitch = -0.3f;  // the ground ahead is in reach as well
    Entity cow = spawn_mob(gs->sim.entities, MobType::Cow, {4.5f, 80.0f, 2.8f});
    const float full = gs->sim.entities.get<Health>(cow)->current;
    PlayWorld pw{gs->sim, gs->players.slots, gs->hud.play, gs->sim.changes};
    // The frame covers one step, so the press can land one swing at most.
    pw.steps_this_frame = 1;
    PlayerIntent hit;
    hit.primary_held = hit.cursor_captured = true;
    interaction::run_slot(pw, 0, hit, 0.0f);
    // With nothing in the hand a hit takes exactly one point.
    EXPECT_FLOAT_EQ(gs->sim.entities.get<Health>(cow)->current, full - 1.0f);
    EXPECT_FALSE(s.mining_target) << "the press went to the cow";
    EXPECT_EQ(s.attack_cooldown, 10u);
}

// Whatever lies between the player and the stone they mine, only a creature
// meant as a target takes the swing: the swing is what resets the mining and
// wears the held sword.
TEST(CombatWorld, AimCasesWhatTheSwingHits) {
    enum class Thing { Item, Arrow, Cart, Cow, OwnWolf, PerchedParrot };
    struct Case {
        const char* name;
        Thing thing;
        bool sneaking;
        // True when the swing should land on the thing; false when it should pass it by and the
        // mining behind it should go on.
        bool hit;
    };
    const Case cases[] = {
        {"a dropped item", Thing::Item, false, false},
        {"an arrow", Thing::Arrow, false, false},
        {"a cart", Thing::Cart, false, false},
        {"a cow", Thing::Cow, false, true},
        {"the player's own wolf", Thing::OwnWolf, false, false},
        {"the player's own wolf, sneaking", Thing::OwnWolf, true, true},
        {"a parrot perched on the player, sneaking", Thing::PerchedParrot, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto gs = combat_platform();
        PlayerSlot& s = gs->players.slots[0];
        s.yaw = s.pitch = 0.0f;  // looking down -z at eye height
        // Looking level, the player has this block straight ahead, its near face at z 3. It is the
        // one to be mined when nothing takes the swing.
        gs->sim.world.set_block(4, 81, 2, block::STONE);
        const std::uint16_t sword = Tool::max_durability(ToolType::Sword, ToolMaterial::Wood);
        // Starts at full durability, so even a single point of wear can be seen afterwards.
        s.inventory.slots[0] = ItemStack{Item::tool(ToolType::Sword, ToolMaterial::Wood, sword), 1};
        gs->hud.play.sneaking[0] = c.sneaking;
        EntityStore& store = gs->sim.entities;
        // Between the player at z 4.5 and the stone's face at z 3, so the look towards the stone
        // has to pass whatever is put here.
        const std::array<float, 3> ahead{4.5f, 81.3f, 3.5f};
        Entity e{};
        switch (c.thing) {
            case Thing::Item: e = spawn_item(store, ahead, ItemStack{Item::material(MaterialId::Bone), 3}, 0); break;
            case Thing::Arrow: e = projectile::spawn_unowned(store, ahead, {0, 0, 0}, 4.0f); break;
            case Thing::Cart:
                gs->sim.world.set_block(4, 80, 3, block::TRACK);
                e = cart::spawn_cart_with_hull(store, {4, 80, 3}, Hull::Wood);
                break;
            case Thing::Cow: e = spawn_mob(store, MobType::Cow, {4.5f, 80.6f, 3.5f}); break;
            case Thing::OwnWolf:
                e = spawn_mob(store, MobType::Wolf, {4.5f, 81.0f, 3.5f});
                // A spawned wolf belongs to nobody until the owner's key is written in. Only then
                // do the rules for an own pet apply, which spare it unless the player sneaks.
                store.get<WolfData>(e)->ownership.owner_pubkey = s.owner_key();
                break;
            case Thing::PerchedParrot:
                e = spawn_mob(store, MobType::Parrot, {4.5f, 81.3f, 3.5f});
                store.get<CompanionData>(e)->ownership.owner_pubkey = s.owner_key();
                store.get<CompanionData>(e)->state = CompanionState::Perch;
                break;
        }
        // Takes away any speed the spawning gave. The loop below does not tick the world either,
        // so the thing stays in the line of sight throughout.
        if (Velocity* v = store.get<Velocity>(e)) *v = {};
        const Health* h = store.get<Health>(e);
        // Items, arrows and carts may have no Health. They then start from 0 here, and the check
        // below counts a missing Health as not hit.
        const float before = h ? h->current : 0.0f;

        PlayWorld pw{gs->sim, gs->players.slots, gs->hud.play, gs->sim.changes};
        pw.steps_this_frame = 1;
        PlayerIntent press;
        press.primary_held = press.cursor_captured = true;
        // Twelve frames of one step each. Mining gains one point a step, so a progress of exactly
        // 12 means that no swing ever reset it.
        for (int frame = 0; frame < 12; ++frame) {
            interaction::run_slot(pw, 0, press, 0.0f);
            // Done by hand because gs->tick() is never called here; the cooldown would otherwise
            // stay where the first swing put it.
            if (s.attack_cooldown) --s.attack_cooldown;  // the tick's countdown
        }

        ASSERT_TRUE(store.contains(e)) << "nothing in front was broken or taken";
        const Health* after = store.get<Health>(e);
        EXPECT_EQ(after && after->current < before, c.hit) << "what the swing hit";
        // Both halves are needed: the target must still be the stone, and the progress must be
        // unbroken. A hit has to spoil at least one of them.
        EXPECT_EQ(s.mining_target == (BlockPos{4, 81, 2}) && s.mining_progress == 12, !c.hit)
            << "mining progress survives: " << s.mining_progress;
        const Tool* held = s.inventory.slots[0]->item.as_tool();
        EXPECT_EQ(held->durability < sword, c.hit) << "the sword wears only on a hit";
        // The mark is expected in just one case, the own wolf struck while sneaking. A cow is hit
        // as well but must not carry it.
        EXPECT_EQ(store.has<DeliberateCull>(e), c.hit && c.thing == Thing::OwnWolf) << "a meant strike on an own pet";
    }
}

TEST(CombatWorld, ASurvivalPlayerDiesInLavaAndRespawns) {
    struct Case {
        bool pressed_respawn, full_inventory;
    };
    // In the first case nobody presses Respawn and the player stays dead. The other two respawn,
    // once with room in the inventory and once without.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(c.full_inventory ? "a full inventory" : "room in the inventory");
        const bool pressed_respawn = c.pressed_respawn;
        auto gs = combat_platform();
        PlayerSlot& p = gs->players.slots[0];
        // Fills every slot first; slot 3 is then overwritten with the bones. The sticks left in
        // the grid have no free slot to return to and must still reach the grave.
        if (c.full_inventory)
            for (Slot& s : p.inventory.slots) s = ItemStack{Item::block(block::STONE), 64};
        p.inventory.slots[3] = ItemStack{Item::material(MaterialId::Bone), 7};
        // A workbench open at the moment of death, a stack left in its grid.
        p.crafting.open_table_crafting();
        p.crafting.grid[4] = ItemStack{Item::material(MaterialId::Stick), 2};
        p.chest_panel = BlockPos{0, 80, 0};
        // A Builder being hired, and a plan being aimed.
        p.commission_villager = spawn_mob(gs->sim.entities, MobType::Villager, {20.5f, 80.0f, 20.5f});
        p.commission_form = commission_ui::CommissionForm{};
        p.plan_placement = plan::Placement{};
        gs->sim.world.set_block(4, 80, 4, block::LAVA);
        for (int t = 0; t < 400 && !p.dead; ++t) {
            // Written back before every tick, so that no push or fall can carry the player out of
            // the lava cell before they die.
            p.position = {4.5f, 80.0f, 4.5f};  // held in the lava
            gs->tick();
        }
        ASSERT_TRUE(p.dead);
        EXPECT_FALSE(p.death_pending) << "the death was handled in its own tick";
        ASSERT_TRUE(gs->hud.play.toast);
        EXPECT_EQ(gs->hud.play.toast->text, "Your grave is at 4, 81, 4 — go and reclaim it");
        // The lava fills y 80, the cell the player died in, so the grave stands one higher, at y
        // 81.
        EXPECT_EQ(gs->sim.world.get_block(4, 81, 4), block::GRAVE);
        const auto& sent = gs->sim.changes;
        // The grave must also be in the list of changes, not just in the world, so that whatever
        // reads that list learns of it.
        EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const BlockChange& c) {
            return c.x == 4 && c.y == 81 && c.z == 4 && c.new_block == block::GRAVE;
        }));
        EXPECT_FALSE(p.inventory.slots[3]);
        EXPECT_FALSE(p.crafting.open) << "no workbench waits behind the death screen";
        EXPECT_FALSE(p.chest_panel);
        EXPECT_FALSE(p.commission_villager || p.commission_form || p.plan_placement);
        EXPECT_FALSE(p.crafting.grid[4]);
        const GraveData* grave = gs->sim.world.grave_at({4, 81, 4});
        ASSERT_TRUE(grave);
        // Searched by item over all the slots, since the place in the grave where the grid's stack
        // lands is not fixed by this test.
        EXPECT_TRUE(std::any_of(grave->slots.begin(), grave->slots.end(), [](const Slot& s) {
            return s && s->item == Item::material(MaterialId::Stick);
        })) << "the grid's stack went into the grave with the rest";

        EXPECT_EQ(p.death_cause, "Burned in lava");
        EXPECT_EQ(p.death_loss, "Your things lie in a grave at 4, 81, 4.");

        if (pressed_respawn) p.respawn_asked = true;  // what the death screen's Respawn does
        int ticks = 0;
        // Without the press this runs through all 400 ticks and the player must still be dead.
        // With it, the first tick has to end the loop.
        while (p.dead && ticks < 400) {
            gs->tick();
            ++ticks;
        }
        if (!pressed_respawn) {
            EXPECT_TRUE(p.dead) << "the death screen waits for the player";
            continue;
        }
        EXPECT_EQ(ticks, 1);
        EXPECT_EQ(p.position, p.spawn_point);
        EXPECT_EQ(p.health, 20.0f);
        EXPECT_EQ(p.hunger, 20);
    }
}

// Food is counted once a tick whatever else the tick does: one point every
// 600 ticks, and while food is 18 or more one point for each healed point.
TEST(CombatWorld, FoodFallsAtTheTickRateOfTheGame) {
    struct Case {
        const char* what;
        float health;
        int ticks;
        std::uint8_t food;
        float health_after;
    };
    // At full health only time counts: 6000 / 600 = 10 points, from 20 down to 10. In the second
    // case three points are healed while food stands at 20, 19 and 18, which leaves 17 and stops
    // the healing at 13 health. The 1200 ticks cost two more points, so 15 remain.
    const Case cases[] = {
        {"at full health", 20.0f, 6000, 10, 20.0f},
        {"healing until food is below 18", 10.0f, 1200, 15, 13.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto gs = combat_platform();
        PlayerSlot& p = gs->players.slots[0];
        p.health = c.health;
        // Nothing but the game's own tick is run, so hunger counted a second time elsewhere in
        // that tick would show up as a lower number.
        for (int t = 0; t < c.ticks; ++t) gs->tick();
        EXPECT_EQ(p.hunger, c.food);
        EXPECT_FLOAT_EQ(p.health, c.health_after);
    }
}

}  // namespace
}  // namespace morvatel
