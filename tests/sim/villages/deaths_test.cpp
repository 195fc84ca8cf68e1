/*
 * Kills mobs and players in small worlds and checks what the death code leaves behind: dropped
 * items, notices, reputation, graves and respawns. Mob tests set health to zero, let
 * run_mob_deaths process the bodies, then read the item entities and player records. Player tests
 * set or provoke the death flags, call handle_player_death, and then look at the grave, reclaim it
 * or respawn. The last two tests cover a creative player at zero health and a catch that finds no
 * room in the bag.
 */
#include "sim/villages/deaths.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/horse_ai.hpp"
#include "entities/virurare.hpp"
#include "sim/creatures/combat.hpp"
#include "sim/creatures/combat_items.hpp"
#include "sim/state/player_record.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

// A copy of one item entity's stack and velocity, so it stays valid whatever happens to the store
// later.
struct Dropped {
    ItemStack stack;
    Velocity v;
};

std::vector<Dropped> dropped(EntityStore& s) {
    std::vector<Dropped> out;
    // Only entities with both an ItemEntity and a Velocity are visited, so an item lacking a
    // velocity would be missed here.
    s.each<const ItemEntity, const Velocity>([&](Entity, const ItemEntity& i, const Velocity& v) { out.push_back({i.stack, v}); });
    return out;
}

// Adds up the stack sizes, not the number of stacks: two stacks of 5 give 10.
std::size_t count_of(const std::vector<Dropped>& d, const Item& item) {
    std::size_t n = 0;
    for (const Dropped& x : d)
        if (x.stack.item == item) n += x.stack.count;
    return n;
}

// Leaves the mob at zero health without going through the damage code. Nothing is dropped until
// run_mob_deaths is called, so a test can still change the returned entity, for instance by giving
// it a pack or an owner. The optional number is the killer's index in the player list; without it
// the mob has no LastAttacker.
Entity kill(SimState& sim, MobType kind, std::array<float, 3> at, std::optional<std::uint64_t> by = std::nullopt) {
    Entity e = spawn_mob(sim.entities, kind, at);
    sim.entities.get<Health>(e)->current = 0.0f;
    if (by) sim.entities.insert(e, LastAttacker{*by});
    return e;
}

TEST(MobDeaths, OneSeededBatchFromTheDeathSpot) {
    SimState sim;
    sim.clock.time_of_day = 6000;
    kill(sim, MobType::Cow, {10.7f, 64.0f, -3.2f});
    deaths::run_mob_deaths(sim, {}, false);
    // Coordinates are cut towards zero, so 10.7 becomes 10 and -3.2 becomes -3, where rounding
    // down would give -4. The products wrap in 32 bits and are then combined with exclusive or,
    // since multiplication binds tighter.
    const std::uint32_t s = 10u * 374761393u ^ static_cast<std::uint32_t>(-3) * 668265263u ^ 6000u * 2246822519u;
    EXPECT_EQ(deaths::drop_seed(10.7f, -3.2f, 6000), s);
    const auto items = dropped(sim.entities);
    ASSERT_EQ(items.size(), drops_for(MobType::Cow, s).size());
    for (const Dropped& d : items) {
        // The whole batch shares one velocity taken from the seed. A remainder of 0 gives -0.125
        // and 99 gives 0.1225, so items drift by at most an eighth either way; z uses the seed
        // shifted down by 8 bits.
        EXPECT_FLOAT_EQ(d.v.x, (static_cast<float>(s % 100) / 100.0f - 0.5f) * 0.25f);
        EXPECT_FLOAT_EQ(d.v.z, (static_cast<float>((s >> 8) % 100) / 100.0f - 0.5f) * 0.25f);
    }
}

TEST(MobDeaths, SaltLickBonusReachesEightBlocks) {
    // The sheep stands in the block at z 0, so a lick at z 8 is just within reach and one at z 9
    // is just outside.
    for (int distance : {8, 9}) {
        SimState sim;
        sim.world.salt_licks.insert({0, 64, distance});
        kill(sim, MobType::Sheep, {0.5f, 64.0f, 0.5f});
        deaths::run_mob_deaths(sim, {}, false);
        std::uint32_t s = deaths::drop_seed(0.5f, 0.5f, sim.clock.time_of_day);
        // The ordinary wool is worked out from the same seed the death uses, which leaves the lick
        // as the only source of an extra one.
        std::size_t base = 0;
        for (const ItemStack& st : drops_for(MobType::Sheep, s))
            if (st.item == Item::material(MaterialId::Wool)) base += st.count;
        EXPECT_EQ(count_of(dropped(sim.entities), Item::material(MaterialId::Wool)), base + (distance == 8 ? 1 : 0))
            << distance;
    }
}

// Both mules die at the same place and time and so share a drop seed. Each pack still has to come
// from its own mule: 5 feathers, 5 string and a chest apiece, with nothing doubled or lost.
TEST(MobDeaths, TwoPackedMulesAtOneSpotDropEachPackOnce) {
    SimState sim;
    for (MaterialId m : {MaterialId::Feather, MaterialId::String}) {
        Entity mule = kill(sim, MobType::Mule, {4.2f, 64.0f, 4.2f});
        ChestData pack;
        pack.slots = {ItemStack{Item::material(m), 5}, std::nullopt};
        // The pack is attached after the mob is marked dead but before its death is processed,
        // which is when it is read.
        sim.entities.get<HorseData>(mule)->pack = pack;
    }
    deaths::run_mob_deaths(sim, {}, false);
    const auto items = dropped(sim.entities);
    EXPECT_EQ(count_of(items, Item::material(MaterialId::Feather)), 5u);
    EXPECT_EQ(count_of(items, Item::material(MaterialId::String)), 5u);
    EXPECT_EQ(count_of(items, Item::block(block::CHEST)), 2u);
}

TEST(MobDeaths, CreditGoesOnlyToTheLastAttacker) {
    SimState sim;
    PlayerRecord near, far;
    // The near player stands by the mob but is index 0, while the hit is credited to index 1, who
    // is 200 blocks away. Crediting by distance would pick the wrong one.
    near.position = {0.5f, 64.0f, 0.5f};
    far.position = {200.0f, 64.0f, 0.0f};
    const PlayerList players{&near, &far};

    kill(sim, MobType::Virurare, {1.0f, 64.0f, 1.0f});  // lava: nobody's hit
    deaths::run_mob_deaths(sim, players, true);
    EXPECT_TRUE(sim.notices.empty());
    // A death without an attacker starts no vow for anyone, even with a player right beside it.
    EXPECT_FALSE(near.vow_since || far.vow_since);
    EXPECT_TRUE(near.kill_counter.empty());

    sim.clock.tick_count = 50;
    kill(sim, MobType::Virurare, {1.0f, 64.0f, 1.0f}, 1);
    deaths::run_mob_deaths(sim, players, true);
    const auto& notices = sim.notices;
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].slot, 1u);
    EXPECT_EQ(notices[0].to, SimNotice::To::Player) << "on the killer's own line";
    EXPECT_EQ(notices[0].text, "The Virurarees will remember this…");
    // The vow records the tick of the kill, 50, and not merely that one happened.
    EXPECT_EQ(far.vow_since, 50u);
    EXPECT_FALSE(near.vow_since);
    EXPECT_EQ(far.kill_counter[MobType::Virurare], 1u);
}

TEST(MobDeaths, ATamedVirurareIsMournedNotAvenged) {
    SimState sim;
    PlayerRecord killer;
    killer.position = {0.5f, 64.0f, 0.5f};
    Entity pet = kill(sim, MobType::Virurare, {1.0f, 64.0f, 1.0f}, 0);
    // Ownership is set after the kill helper returns and before deaths run. The killer at index 0
    // is also the owner here, and the first notice is worded for that.
    sim.entities.get<VirurareData>(pet)->ownership.owner_pubkey = "local-player-0";
    kill(sim, MobType::Virurare, {9.0f, 64.0f, 1.0f}, 0);
    sim.clock.tick_count = 9;
    deaths::run_mob_deaths(sim, {&killer}, true);
    const auto& notices = sim.notices;
    // Notices come in the order the mobs were killed, the pet first and the wild one second, so
    // the indexes below depend on that order.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].text, "Your tamed Virurare is gone. The wild ones say nothing.");
    EXPECT_EQ(notices[0].seconds, 4.0);
    EXPECT_EQ(notices[1].text, "The Virurarees will remember this…");
    EXPECT_EQ(notices[1].seconds, 5.0);
    EXPECT_EQ(killer.vow_since, 9u);
}

// The kill at tick 1100 falls in the window opened at 1000, while the one at 1600 is past it. The
// total of -50 over three kills fits two charges of 25. The kill counter has no such window and
// reaches 3.
TEST(MobDeaths, VillagerKillsCostReputationOncePerWindow) {
    SimState sim;
    // The village is keyed by {3, 3}, the same key the reputation is looked up with below, and the
    // villagers die right at its anchor.
    sim.world.village_anchors[{3, 3}] = {10, 64, 10};
    PlayerRecord p;
    const PlayerList players{&p};
    for (std::uint64_t t : {1000u, 1100u, 1600u}) {
        sim.clock.tick_count = t;
        kill(sim, MobType::Villager, {10.0f, 64.0f, 10.0f}, 0);
        deaths::run_mob_deaths(sim, players, true);
    }
    EXPECT_EQ(p.reputation.score({3, 3}), -50);
    EXPECT_EQ(p.kill_counter[MobType::Villager], 3u);
}

// ---- Players ----

struct Graveyard {
    SimState sim;
    PlayerRecord p;
    Graveyard() {
        p.position = {5.5f, 64.0f, 5.5f};
        p.spawn_point = {0.5f, 70.0f, 0.5f};
        for (int x = -5; x <= 15; ++x)
            for (int z = -5; z <= 15; ++z) sim.world.set_block(x, 63, z, block::STONE);
        p.inventory.slots[0] = ItemStack{Item::material(MaterialId::Bone), 10};
        p.inventory.slots[20] = ItemStack{Item::material(MaterialId::Leather), 3};
    }
};

TEST(PlayerDeath, LavaDeathLeavesAGraveAndRespawnsAfterTheCountdown) {
    for (bool pressed_respawn : {false, true}) {
        Graveyard g;
        g.sim.world.set_block(5, 64, 5, block::LAVA);
        // The limit of 1000 ticks turns a player who never dies into a failed assertion instead of
        // an endless loop.
        for (std::uint64_t t = 1; !g.p.dead && t < 1000; ++t) {
            g.sim.clock.tick_count = t;
            combat::tick_players(g.sim, {&g.p});
        }
        ASSERT_TRUE(g.p.dead && g.p.death_pending);
        g.sim.world.set_block(5, 64, 5, 0);  // the lava is gone; the cell is free
        // The grave is placed from the player's position, so this has to run before respawn moves
        // the player to the spawn point.
        auto done = deaths::handle_player_death(g.sim, g.p, 0);
        ASSERT_TRUE(done.notice);
        EXPECT_EQ(*done.notice, "Your grave is at 5, 64, 5 — go and reclaim it");
        ASSERT_EQ(done.changes.size(), 1u);
        EXPECT_EQ(done.changes[0].new_block, block::GRAVE);
        EXPECT_EQ(g.sim.world.get_block(5, 64, 5), block::GRAVE);
        EXPECT_FALSE(g.p.inventory.slots[0]);
        EXPECT_EQ(g.sim.world.waypoints.size(), 1u) << "a death marker";

        // Pressing respawn is modelled by setting the countdown to zero, so the loop below
        // respawns on its first tick rather than its fortieth.
        if (pressed_respawn) g.p.death_ticks = 0;
        int ticks = 0;
        while (g.p.dead && ticks < 100) {
            ++ticks;
            g.p.tick();
            // The countdown only says when respawning is due; the caller has to do it, and the
            // dead flag is checked again after the tick.
            if (g.p.dead && g.p.death_ticks == 0) deaths::respawn(g.p);
        }
        EXPECT_EQ(ticks, pressed_respawn ? 1 : 40);
        EXPECT_EQ(g.p.health, 20.0f);
        EXPECT_EQ(g.p.hunger, 20);
        EXPECT_EQ(g.p.position, g.p.spawn_point);
    }
}

TEST(PlayerDeath, KeepInventoryPinsOnlyAMarker) {
    Graveyard g;
    g.sim.world.keep_inventory = true;
    // The flags are set by hand to skip the dying itself. With the inventory kept and no leftover
    // grid there is nothing to bury, so the cell at the feet stays empty and only the waypoint is
    // added.
    g.p.dead = g.p.death_pending = true;
    auto done = deaths::handle_player_death(g.sim, g.p, 0);
    EXPECT_FALSE(done.notice);
    EXPECT_TRUE(done.changes.empty());
    EXPECT_TRUE(g.p.inventory.slots[0]);
    EXPECT_EQ(g.sim.world.waypoints.size(), 1u);
    EXPECT_EQ(g.sim.world.get_block(5, 64, 5), 0);
}

// With no open cell beside the feet (walled in, under water) the grave goes
// up the column; a column with none from bottom to top puts it in the
// nearest column beside that has one, and where none has, in place of the
// nearest fluid, else plain block, of its own column (the block's drop goes
// in with the things), never of a chest. Nothing is left loose for a save to
// lose, and the player is told where the grave is.
TEST(PlayerDeath, TheGraveFindsACellTheWorldKeeps) {
    constexpr std::uint16_t NONE = block::AIR;
    struct Case {
        const char* what;
        std::uint16_t around;      // a box beside the feet, y 60..75
        std::uint16_t column;      // the death's column, bottom to top
        std::uint16_t everywhere;  // every column within reach, bottom to top
        bool chest_at_feet;
        bool keep_inventory;       // only a grid that did not fit goes in the grave
        BlockPos grave;
        std::uint32_t cobble;      // what the grave holds of a block it took
    };
    // The box fills y 60 to 75, so the first open cell above is y 76. When the player's own column
    // is blocked, a neighbour offers y 59, 5 below the feet, or y 76, 12 above, and the nearer
    // wins. Where everything is solid the grave takes the block at the feet, and stone adds one
    // cobblestone; with a chest there it goes to y 65.
    const Case cases[] = {
        {"walled in stone", block::STONE, NONE, NONE, false, false, {5, 76, 5}, 0},
        {"on the sea floor", block::WATER, NONE, NONE, false, false, {5, 76, 5}, 0},
        // Beside the column the nearest open cell is under the rock, not over it.
        {"walled in, a stone column to the top", block::STONE, block::STONE, NONE, false, false, {4, 59, 4}, 0},
        {"walled in, a flooded shaft to the top", block::STONE, block::WATER, NONE, false, false, {4, 59, 4}, 0},
        {"walled in, a molten shaft to the top", block::STONE, block::LAVA, NONE, false, false, {4, 59, 4}, 0},
        {"kept inventory, walled in a stone column", block::STONE, block::STONE, NONE, false, true, {4, 59, 4}, 0},
        {"solid stone all round", NONE, NONE, block::STONE, false, false, {5, 64, 5}, 1},
        {"a sea to the top", NONE, NONE, block::WATER, false, false, {5, 64, 5}, 0},
        {"lava to the top", NONE, NONE, block::LAVA, false, false, {5, 64, 5}, 0},
        {"solid stone, a chest at the feet", NONE, NONE, block::STONE, true, false, {5, 65, 5}, 1},
        {"kept inventory, solid stone all round", NONE, NONE, block::STONE, false, true, {5, 64, 5}, 1},
    };
    const Item coal = Item::material(MaterialId::Coal);
    const Item cobble = Item::block(block::COBBLESTONE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graveyard g;
        World& w = g.sim.world;
        for (int cx = -1; cx <= 1; ++cx)
            for (int cz = -1; cz <= 1; ++cz) w.mark_column_loaded(cx, cz);
        // The fills run in a fixed order, each overwriting the last: the box, then the player's
        // column, then everything, then the chest. Put earlier, the column or the chest would be
        // buried by a later fill.
        if (c.around != NONE)
            for (int x = -5; x <= 15; ++x)
                for (int y = 60; y <= 75; ++y)
                    for (int z = -5; z <= 15; ++z) w.set_block(x, y, z, c.around);
        if (c.column != NONE)
            for (int y = 0; y < WORLD_HEIGHT; ++y) w.set_block(5, y, 5, c.column);
        if (c.everywhere != NONE)
            for (int x = -12; x <= 22; ++x)
                for (int y = 0; y < WORLD_HEIGHT; ++y)
                    for (int z = -12; z <= 22; ++z) w.set_block(x, y, z, c.everywhere);
        if (c.chest_at_feet) {
            w.set_block(5, 64, 5, block::CHEST);
            ChestData chest;
            // The chest's 9 coal would show up if the grave took the chest's contents, because the
            // count below would be 16 instead of 7.
            chest.slots.emplace_back(ItemStack{coal, 9});
            w.insert_chest({5, 64, 5}, std::move(chest));
        }
        w.keep_inventory = c.keep_inventory;
        // The ordinary search beside the feet must fail first; otherwise the case would not reach
        // the fallback it is meant to test.
        EXPECT_FALSE(deaths::find_safe_grave_pos(w, 5, 64, 5));
        g.p.dead = g.p.death_pending = true;
        auto done = deaths::handle_player_death(g.sim, g.p, 0, {{coal, 7}});
        EXPECT_TRUE(dropped(g.sim.entities).empty()) << "items on the ground are not kept with the world";
        ASSERT_EQ(w.get_block(c.grave.x, c.grave.y, c.grave.z), block::GRAVE);
        const GraveData* grave = w.grave_at(c.grave);
        ASSERT_TRUE(grave);
        // Counts one item over all the grave's slots, skipping empty ones, because a stack may sit
        // in any slot.
        auto held = [&](const Item& item) {
            std::uint32_t n = 0;
            for (const Slot& s : grave->slots)
                if (s && s->item == item) n += s->count;
            return n;
        };
        std::uint32_t all = 0;
        for (const Slot& s : grave->slots)
            if (s) all += s->count;
        // The bag is 10 bones and 3 leather, or nothing when the inventory is kept.
        const std::uint32_t bag = c.keep_inventory ? 0 : 13;
        EXPECT_EQ(held(coal), 7u);
        EXPECT_EQ(held(Item::material(MaterialId::Bone)), c.keep_inventory ? 0u : 10u);
        EXPECT_EQ(held(cobble), c.cobble);
        // The full total rules out strangers in the grave. Solid stone gives 7 + 13 + 1 = 21, and
        // the same case with a kept inventory gives 7 + 0 + 1 = 8.
        EXPECT_EQ(all, 7 + bag + c.cobble);
        EXPECT_EQ(g.p.inventory.slots[0].has_value(), c.keep_inventory);
        // Exactly one block change is reported, at the grave's own cell, including when the grave
        // replaced a solid block.
        ASSERT_EQ(done.changes.size(), 1u);
        EXPECT_EQ((BlockPos{done.changes[0].x, done.changes[0].y, done.changes[0].z}), c.grave);
        const std::string where = fmt::format("{}, {}, {}", c.grave.x, c.grave.y, c.grave.z);
        ASSERT_TRUE(done.notice);
        EXPECT_NE(done.notice->find(where), std::string::npos) << *done.notice;
        EXPECT_NE(done.loss.find(where), std::string::npos) << done.loss;
        if (c.chest_at_feet) {
            ASSERT_TRUE(w.chest_at({5, 64, 5}));
            EXPECT_EQ(w.get_block(5, 64, 5), block::CHEST);
        }
    }
}

// What a crafting grid held that a full inventory could not take goes with
// the death: into the grave, reclaimed with the rest; where the world keeps
// inventories, into a grave of its own.
TEST(PlayerDeath, AGridThatDidNotFitBackGoesWithTheDeath) {
    const Item coal = Item::material(MaterialId::Coal);
    const std::vector<ItemStack> grid{{coal, 5}, {coal, 2}};
    {
        SCOPED_TRACE("a grave");
        Graveyard g;
        g.p.dead = g.p.death_pending = true;
        (void)deaths::handle_player_death(g.sim, g.p, 0, grid);
        const BlockPos at{5, 64, 5};
        ASSERT_TRUE(g.sim.world.grave_at(at));
        // The grave keeps the inventory's slots as they were and adds one for each of the two grid
        // stacks, so it is longer than the inventory it is later emptied into.
        EXPECT_EQ(g.sim.world.grave_at(at)->slots.size(), 38u);
        // The death emptied the inventory, so everything fits back and the returned change reports
        // the grave block being removed.
        auto back = deaths::reclaim_grave(g.sim.world, at, g.p.inventory);
        ASSERT_TRUE(back && back->change) << "slots past the inventory's are reclaimed too";
        std::size_t held = 0;
        for (const Slot& s : g.p.inventory.slots)
            if (s && s->item == coal) held += s->count;
        EXPECT_EQ(held, 7u);
    }
    {
        SCOPED_TRACE("kept inventory");
        Graveyard g;
        g.sim.world.keep_inventory = true;
        g.p.dead = g.p.death_pending = true;
        auto done = deaths::handle_player_death(g.sim, g.p, 0, grid);
        // The bones stay with the player, so this grave exists only for the 7 coal from the grid.
        EXPECT_TRUE(g.p.inventory.slots[0]);
        EXPECT_TRUE(dropped(g.sim.entities).empty()) << "items on the ground are not kept with the world";
        const BlockPos at{5, 64, 5};
        ASSERT_TRUE(g.sim.world.grave_at(at));
        EXPECT_EQ(done.changes.size(), 1u);
        std::size_t held = 0;
        for (const Slot& s : g.sim.world.grave_at(at)->slots)
            if (s && s->item == coal) held += s->count;
        EXPECT_EQ(held, 7u);
    }
    {
        SCOPED_TRACE("carrying nothing else");
        Graveyard g;
        // Emptying the bag leaves the grid as the only reason to dig a grave.
        g.p.inventory = Inventory{};
        g.p.dead = g.p.death_pending = true;
        auto done = deaths::handle_player_death(g.sim, g.p, 0, grid);
        EXPECT_TRUE(done.notice) << "a grave for the grid alone";
    }
}

TEST(PlayerDeath, AFullInventoryReclaimLeavesTheRest) {
    Graveyard g;
    g.p.dead = g.p.death_pending = true;
    (void)deaths::handle_player_death(g.sim, g.p, 0);
    const BlockPos grave{5, 64, 5};
    // Filled only after the death has moved the bones and leather into the grave. Full stacks of
    // another item leave no room to merge into.
    for (Slot& s : g.p.inventory.slots) s = ItemStack{Item::block(block::STONE), 64};
    g.p.inventory.slots[0].reset();  // room for the bones, in their old slot

    auto first = deaths::reclaim_grave(g.sim.world, grave, g.p.inventory);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->notice, "Inventory full — make room and grab the rest");
    // The leather is still inside, so no block change is returned and the grave stays for another
    // visit.
    EXPECT_FALSE(first->change);
    EXPECT_EQ(g.p.inventory.slots[0]->item, Item::material(MaterialId::Bone));
    EXPECT_EQ(g.sim.world.get_block(5, 64, 5), block::GRAVE);

    // Opening one more slot is enough for the 3 leather, after which both the block and its grave
    // record are gone.
    g.p.inventory.slots[20].reset();
    auto second = deaths::reclaim_grave(g.sim.world, grave, g.p.inventory);
    ASSERT_TRUE(second && second->change);
    EXPECT_EQ(second->notice, "Recovered your things");
    EXPECT_EQ(second->change->new_block, 0);
    EXPECT_EQ(g.sim.world.get_block(5, 64, 5), 0);
    EXPECT_FALSE(g.sim.world.grave_at(grave));
}

TEST(PlayerDeath, CreativePlayerAtZeroIsHealedAtOnce) {
    SimState sim;
    sim.play_mode = PlayMode::Creative;
    PlayerRecord p;
    p.health = 1.0f;
    // 5 damage against 1 health brings the player to zero. No mob is present, so the healing comes
    // from the attack step itself and happens before a death is recorded.
    ASSERT_TRUE(p.take_damage_with_armour(5.0f));
    combat::run_mob_attacks(sim, {&p}, false);
    EXPECT_FALSE(p.dead || p.death_pending);
    EXPECT_EQ(p.health, 20.0f);
}

TEST(Fishing, ACatchThatDoesNotFitLiesAtThePlayer) {
    SimState sim;
    PlayerRecord p;
    p.position = {0.5f, 64.0f, 0.5f};
    for (Slot& s : p.inventory.slots) s = ItemStack{Item::block(block::STONE), 64};
    // The rod takes one of the slots and the rest are full stacks of stone, so the catch has
    // nowhere to go and must appear as an item entity.
    p.inventory.slots[0] = ItemStack{Item{Tool{ToolType::FishingRod, ToolMaterial::Wood, 50}}, 1};
    p.fishing_state = 0;
    p.bite_tick = 10;
    // The bite begins on tick 10 itself, not one later. Reeling in at tick 12 still counts as a
    // catch.
    EXPECT_FALSE(combat_items::fishing_bite(p, 9));
    EXPECT_TRUE(combat_items::fishing_bite(p, 10));
    sim.clock.tick_count = 12;
    auto used = combat_items::fish(sim, p, 0);
    ASSERT_TRUE(used.taken && used.notice);
    EXPECT_EQ(used.notice->first, "Caught something — but your bag is full!");
    const auto items = dropped(sim.entities);
    ASSERT_EQ(items.size(), 1u);
    // The rod wears by one, from 50 to 49, even though the catch did not fit.
    EXPECT_EQ(std::get<Tool>(p.inventory.slots[0]->item.value).durability, 49);
}

}  // namespace
}  // namespace morvatel
