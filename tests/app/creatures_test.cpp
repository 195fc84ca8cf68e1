// Creatures in the desktop's world: columns bring their animals, thrown items
// wait for their thrower only, entities of columns out of play wait for them,
// and a goat's ram can kill a player, who comes back at the spawn point.
#include <gtest/gtest.h>

#include "entered_world.hpp"
#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/goat_ai.hpp"
#include "sim/blocks/spawn_overlay.hpp"
#include "sim/step/streaming.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

std::unique_ptr<GameState> loaded_world(int render_distance) { return test::entered_world("", render_distance); }

// A stone platform at y 79 over the columns around the origin, two players on it.
std::unique_ptr<GameState> platform() {
    // The world is not entered, only marked and filled by hand, so the tests know every block the
    // players can stand on.
    auto gs = GameState::create(nullptr);
    for (std::int32_t cx = -1; cx <= 1; ++cx)
        for (std::int32_t cz = -1; cz <= 1; ++cz) gs->sim.world.mark_column_loaded(cx, cz);
    for (int x = -8; x < 24; ++x)
        for (int z = -8; z < 24; ++z) gs->sim.world.set_block(x, 79, z, block::STONE);
    // The tops of blocks at y 79 are at y 80. The two players stand half a block apart, so an item
    // dropped by one is within reach of the other.
    gs->players.slots[0].position = {4.5f, 80.0f, 4.5f};
    gs->players.slots.push_back(PlayerSlot::create(1, {4.5f, 80.0f, 5.0f}, 16.0f / 9.0f));
    return gs;
}

TEST(Creatures, ALoadedWorldHasItsAnimals) {
    auto gs = loaded_world(4);
    EXPECT_GT(gs->sim.entities.count<Scattered>(), 0u);
    // Equal counts mean that a fresh world has no mob besides the scattered ones.
    EXPECT_EQ(gs->sim.entities.count<Scattered>(), gs->sim.entities.count<MobKind>());
    // The fresh world's first columns are loaded twice; their groups are not doubled.
    const std::size_t before = gs->sim.entities.size();
    for (std::int32_t cx = -1; cx <= 1; ++cx)
        for (std::int32_t cz = -1; cz <= 1; ++cz) sim::load_column(gs->sim, {cx, cz});
    // Comparing the size of the whole store, not just the scattered animals, also catches any
    // other entity a second load would add.
    EXPECT_EQ(gs->sim.entities.size(), before);
}

TEST(Creatures, AThrownItemWaitsOnlyForItsThrower) {
    for (bool other_near : {true, false}) {
        auto gs = platform();
        // 14 blocks off on both axes, out of reach of the item but still on the platform, which
        // ends at 23.
        if (!other_near) gs->players.slots[1].position = {18.5f, 80.0f, 18.5f};
        PlayerSlot& thrower = gs->players.slots[0];
        thrower.inventory.slots[0] = ItemStack{Item::block(block::STONE), 1};
        thrower.hotbar_slot = 0;
        // Straight down is about -1.571, so the item lands where the thrower can pick it up again
        // without moving.
        thrower.pitch = -1.55f;  // at the feet
        PlayWorld pw{gs->sim, gs->players.slots, gs->hud.play, gs->sim.changes};
        PlayerIntent throw_one;
        throw_one.drop_item = true;
        throw_one.cursor_captured = true;
        interaction::run_slot(pw, 0, throw_one, 1.0f);
        ASSERT_FALSE(gs->players.slots[0].inventory.slots[0]);
        // Looking at slot 0 is enough: the bags are otherwise empty, so a caught stone goes into
        // the first slot.
        auto holds = [&](std::size_t slot) { return gs->players.slots[slot].inventory.slots[0].has_value(); };
        if (other_near) {
            gs->tick();
            EXPECT_TRUE(holds(1)) << "another player catches it at once";
            EXPECT_FALSE(holds(0));
        } else {
            // Ticks 1 to 29 must leave the item on the ground; the call after the loop is the
            // 30th.
            for (int t = 1; t < 30; ++t) {
                gs->tick();
                ASSERT_FALSE(holds(0)) << "tick " << t;
            }
            gs->tick();
            EXPECT_TRUE(holds(0)) << "the thrower takes it back after 30 ticks";
        }
    }
}

TEST(Creatures, EntitiesOfAColumnOutOfPlayWaitForIt) {
    auto gs = loaded_world(3);
    Entity item = spawn_item(gs->sim.entities, {8.5f, 90.0f, 8.5f}, {Item::block(block::STONE), 1}, 7);
    Entity horse = spawn_mob(gs->sim.entities, MobType::Horse, {9.5f, 90.0f, 9.5f});
    // Gives both time to fall and settle, so that the later comparison is not upset by a drop
    // still going on.
    for (int t = 0; t < 120; ++t) gs->tick();

    // Walk away until the column leaves play; that is where they must stay.
    auto& pos = gs->players.slots[0].position;
    const auto home = pos;
    // Streams after every 8 blocks, so the loop stops at the first step that takes column 0,0 out
    // of play.
    while (gs->sim.world.is_column_loaded(0, 0)) {
        pos[0] += 8.0f;
        gs->stream_chunks();
    }
    // Copied after the column has gone, because the horse could move for as long as it was loaded.
    const Position rested = *gs->sim.entities.get<Position>(item);
    const Position horse_at = *gs->sim.entities.get<Position>(horse);
    // With no ground loaded under them, anything still simulated would move during these ticks.
    for (int t = 0; t < 200; ++t) gs->tick();
    pos = home;
    // Streaming is repeated because one call need not bring every column back.
    for (int i = 0; i < 40; ++i) gs->stream_chunks();
    ASSERT_TRUE(gs->sim.world.is_column_loaded(0, 0));
    ASSERT_TRUE(gs->sim.entities.contains(item));
    EXPECT_EQ(*gs->sim.entities.get<Position>(item), rested);
    ASSERT_TRUE(gs->sim.entities.contains(horse)) << "a mob not scattered stays with its column";
    EXPECT_EQ(*gs->sim.entities.get<Position>(horse), horse_at);
}

TEST(Creatures, AGoatsRamCanKillAndThePlayerComesBackAtSpawn) {
    auto gs = platform();
    gs->players.slots.pop_back();
    PlayerSlot& p = gs->players.slots[0];
    p.health = 1.0f;
    // Kept away from the place of death, so that standing here afterwards can only come from the
    // respawn.
    p.spawn_point = {12.5f, 80.0f, 12.5f};
    Entity goat = spawn_mob(gs->sim.entities, MobType::Goat, {4.5f, 80.0f, 3.0f});
    // Sets the charge directly instead of waiting for the goat to begin one, with the tick field
    // one past the clock. The goat is 1.5 blocks from the player, so the next tick lands the ram.
    gs->sim.entities.get<GoatData>(goat)->state = GoatState{GoatStateKind::Charge, 0, gs->sim.clock.tick_count + 1};
    gs->tick();
    ASSERT_TRUE(p.dead) << "1.0 through no armour";
    EXPECT_GT(p.velocity[1], 0.0f) << "knocked up";
    EXPECT_EQ(p.death_cause, "Killed by a Goat");
    for (int t = 0; t < 40; ++t) gs->tick();
    EXPECT_TRUE(p.dead) << "on the death screen until Respawn";
    // Time alone does not bring the player back, as the 40 ticks showed; this flag does, at the
    // next tick.
    p.respawn_asked = true;
    gs->tick();
    EXPECT_FALSE(p.dead);
    EXPECT_EQ(p.health, p.max_health);
    EXPECT_EQ(p.position, p.spawn_point);
}

TEST(SpawnOverlay, MarksDarkTopsThatAreNotWater) {
    World w;
    for (int x = -3; x <= 3; ++x)
        for (int z = -3; z <= 3; ++z) w.set_block(x, 64, z, block::GRASS);
    w.set_block(1, 64, 0, block::WATER);
    w.set_block(-1, 65, 0, block::OAK_LEAVES);
    w.set_block_light_at(2, 65, 0, 4);  // a torch nearby
    for (int x = -3; x <= 3; ++x) w.set_sky_light_at(x, 65, 1, 15);  // daylight does not matter
    // Keeps only the row at z 0, in the order the scan returns it, so the expected lists below run
    // by rising x.
    auto row = [&](std::int32_t r) {
        std::vector<BlockPos> out;
        for (const BlockPos& p : spawn_overlay::scan_spawnable(w, {0, 70, 0}, r))
            if (p.z == 0) out.push_back(p);
        return out;
    };
    EXPECT_EQ(row(0), (std::vector<BlockPos>{{0, 64, 0}}));
    // x 1 is missing because its top is water and x 2 because of block light 4. At x -1 the leaves
    // are the top, so y is 65 and not 64.
    EXPECT_EQ(row(3), (std::vector<BlockPos>{{-3, 64, 0}, {-2, 64, 0}, {-1, 65, 0}, {0, 64, 0}, {3, 64, 0}}));
    // Radius 3 around z 1 covers z -2 to 4, seven columns wide. Six of the rows hold blocks, which
    // makes 42, less the water and the lit cell: 40. The sky-lit row at z 1 counts in full.
    EXPECT_EQ(spawn_overlay::scan_spawnable(w, {0, 0, 1}, 3).size(), 7u * 6u - 2u) << "the row at z 4 holds no block";
    EXPECT_EQ(spawn_overlay::scan_spawnable(w, {100, 0, 100}, 3).size(), 0u) << "nothing loaded there";
    EXPECT_TRUE(spawn_overlay::scan_spawnable(w, {0, 0, 0}, -1).empty());
}

}  // namespace
}  // namespace morvatel
