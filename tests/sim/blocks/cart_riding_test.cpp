/*
 * These tests play carts the way a player meets them, with one player beside a track calling into
 * placing, boarding, riding and breaking. What a use does depends on the hand and the cell: a cart
 * item is placed on empty track or sends the cart resting there, and an empty hand boards that
 * cart. Time stands still between calls, so motion comes only from run_carts. carry_riders must
 * follow it in the same tick, because it puts the rider at the cart's new position or sets them
 * down once the cart has stopped or gone.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "entities/cart.hpp"
#include "entities/entity.hpp"
#include "sim/blocks/carts.hpp"
#include "sim/state/player_record.hpp"
#include "world/block_ids.hpp"
#include "world/physics.hpp"

using namespace morvatel;

// Track along x at y 64 from x 0 to 20 on a stone floor; one player beside it
// looking towards +x.
struct CartFixture : ::testing::Test {
    SimState sim;
    PlayerRecord player;
    std::vector<BlockChange> changes;

    void SetUp() override {
        for (std::int32_t x = -2; x <= 22; ++x) sim.world.set_block(x, 63, 0, block::STONE);
        for (std::int32_t x = 0; x <= 20; ++x) sim.world.set_block(x, 64, 0, block::TRACK);
        player.position = {5.5f, 64.0f, 1.5f};
        player.yaw = -std::numbers::pi_v<float> / 2;  // looking along +x
    }
    // The context lists this one player, so use() passes 0 as the player's index.
    EditContext ctx() { return EditContext{sim, {&player}, changes, {}}; }
    edits::UseResult use(BlockPos cell) {
        auto c = ctx();
        return sim::use_track(c, 0, cell);
    }
    // Passing nullopt empties the hand, which turns a use of a resting cart from sending into
    // boarding.
    void hold(std::optional<ItemStack> stack) { player.inventory.slots[player.hotbar_slot] = std::move(stack); }
    std::size_t cart_count() { return sim.entities.collect<CartData>().size(); }
};

namespace {

ItemStack carts(MaterialId m, std::uint8_t n) { return ItemStack{Item::material(m), n}; }

}  // namespace

TEST_F(CartFixture, CartItemPlacesItsHullOnEmptyTrackOnly) {
    struct Case {
        MaterialId item;
        Hull hull;
    };
    for (const Case& c : {Case{MaterialId::WoodCart, Hull::Wood}, Case{MaterialId::DiamondCart, Hull::Diamond}}) {
        // Both hulls go on the same cell, so the first cart has to go: a use on an occupied cell
        // would send that cart and place nothing.
        sim.entities.clear();
        hold(carts(c.item, 16));
        EXPECT_TRUE(use({3, 64, 0}).taken);
        ASSERT_EQ(cart_count(), 1u);
        EXPECT_EQ(sim.entities.get<CartData>(*cart::cart_at_cell(sim.entities, {3, 64, 0}))->hull, c.hull);
        EXPECT_EQ(player.inventory.slots[0], carts(c.item, 15));
    }
    sim.world.set_block(8, 65, 0, block::STONE);
    EXPECT_FALSE(use({8, 65, 0}).taken) << "not track";
    sim.play_mode = PlayMode::Spectator;
    EXPECT_FALSE(use({9, 64, 0}).taken);
    sim.play_mode = PlayMode::Adventure;
    EXPECT_FALSE(use({9, 64, 0}).taken);
    // The one cart left is the diamond one from the loop; none of the three refused uses added to
    // it.
    EXPECT_EQ(cart_count(), 1u);
}

TEST_F(CartFixture, CartItemOnACartsCellSendsItInsteadOfPlacingAnother) {
    Entity e = cart::spawn_cart_with_hull(sim.entities, {5, 64, 0}, Hull::Wood);
    hold(carts(MaterialId::WoodCart, 4));
    EXPECT_EQ(use({5, 64, 0}).cooldown, 8u);
    EXPECT_EQ(cart_count(), 1u);
    EXPECT_GT(sim.entities.get<CartData>(e)->speed, 0.0f);
    EXPECT_FALSE(player.mount) << "a full hand does not board";
    // No tick has run since the first use, so the cart is still on this cell but already has
    // speed, and it can be neither sent again nor doubled.
    EXPECT_FALSE(use({5, 64, 0}).taken) << "a moving cart's cell gets no second cart";
    EXPECT_EQ(cart_count(), 1u);
    EXPECT_EQ(player.inventory.slots[0], carts(MaterialId::WoodCart, 4));
}

TEST_F(CartFixture, EmptyHandBoardsAndRidesUntilTheCartStops) {
    Entity e = cart::spawn_cart_with_hull(sim.entities, {5, 64, 0}, Hull::Wood);
    ASSERT_TRUE(use({5, 64, 0}).taken);
    ASSERT_EQ(player.mount, e);
    EXPECT_TRUE(player.riding);
    EXPECT_EQ(sim.entities.get<CartData>(e)->came_from, (CartCell{4, 64, 0})) << "leaves away from the look's back";
    // At 0.08 cells a tick, 40 ticks cover 3.2 cells, taking the cart from x 5.5 to about 8.7,
    // well past the 7.5 checked below.
    for (int t = 0; t < 40; ++t) {
        sim::run_carts(sim);
        sim::carry_riders(sim, {&player});
    }
    const Position& at = *sim.entities.get<Position>(e);
    EXPECT_GT(at.x, 7.5f);
    EXPECT_FLOAT_EQ(player.position[0], at.x);
    EXPECT_FLOAT_EQ(player.position[1], at.y + 0.2f);
    // The last track cell is 15 cells from the start, about 188 ticks in all. The bound of 400
    // only keeps the loop finite if the rider is never set down.
    for (int t = 0; t < 400 && player.mount; ++t) {
        sim::run_carts(sim);
        sim::carry_riders(sim, {&player});
    }
    EXPECT_FALSE(player.mount) << "the stopped cart set its rider down";
    EXPECT_FALSE(player.riding);
    EXPECT_EQ(sim.entities.get<CartData>(e)->cell, (CartCell{20, 64, 0}));
    EXPECT_FLOAT_EQ(player.position[1], 64.0f) << "on the floor under the thin track";
    EXPECT_TRUE(player.on_ground);
}

// The edge of the world's reach ends the track: a cart runs up to it and no
// further, its rider stays inside with it, and no cart is set down past it.
TEST_F(CartFixture, TheEdgeOfTheWorldsReachEndsTheTrack) {
    constexpr auto edge = static_cast<std::int32_t>(PLAYABLE_DISTANCE);
    // The track goes on past the edge, so a cart that stops at edge - 1 was stopped by the edge
    // and not by a lack of track.
    for (std::int32_t x = edge - 8; x <= edge + 6; ++x) {
        sim.world.set_block(x, 63, 0, block::STONE);
        sim.world.set_block(x, 64, 0, block::TRACK);
    }
    player.position = {static_cast<float>(edge - 5) + 0.5f, 64.0f, 1.5f};
    hold(carts(MaterialId::WoodCart, 2));
    EXPECT_FALSE(use({edge, 64, 0}).taken) << "its body would stand outside";
    EXPECT_EQ(cart_count(), 0u);
    // With a cart item still in hand the next use would send the cart without boarding it.
    hold(std::nullopt);
    Entity e = cart::spawn_cart_with_hull(sim.entities, {edge - 5, 64, 0}, Hull::Wood);
    ASSERT_TRUE(use({edge - 5, 64, 0}).taken);
    ASSERT_EQ(player.mount, e);
    for (int t = 0; t < 400 && player.mount; ++t) {
        sim::run_carts(sim);
        sim::carry_riders(sim, {&player});
        // Checked on every tick, including the one that sets the rider down, since that step moves
        // the player too.
        ASSERT_TRUE(within_world_reach(player.position)) << t << ": " << player.position[0];
    }
    EXPECT_FALSE(player.mount) << "the cart stopped at the edge";
    EXPECT_EQ(sim.entities.get<CartData>(e)->cell, (CartCell{edge - 1, 64, 0}));
    EXPECT_TRUE(within_world_reach(player.position));
}

TEST_F(CartFixture, JumpOrALostCartSetsTheRiderDown) {
    for (bool vanish : {false, true}) {
        SCOPED_TRACE(vanish ? "vanished" : "jump");
        sim.entities.clear();
        // The first pass carried the player along the track, so the second needs the starting
        // place back.
        player.position = {5.5f, 64.0f, 1.5f};
        Entity e = cart::spawn_cart_with_hull(sim.entities, {5, 64, 0}, Hull::Wood);
        ASSERT_TRUE(use({5, 64, 0}).taken);
        sim::run_carts(sim);
        sim::carry_riders(sim, {&player});
        EXPECT_TRUE(sim::ride_turn(sim, player, false)) << "riding takes the turn";
        if (vanish) {
            sim.entities.despawn(e);
            // Despawning alone leaves player.mount pointing at a cart that is gone; carry_riders
            // is what notices and clears it.
            sim::carry_riders(sim, {&player});
        } else {
            // A jump ends the ride within the call, and the false result leaves the turn to the
            // player.
            EXPECT_FALSE(sim::ride_turn(sim, player, true));
        }
        EXPECT_FALSE(player.mount);
        EXPECT_FLOAT_EQ(player.position[1], 64.0f);
        if (!vanish) {
            EXPECT_GT(sim.entities.get<CartData>(e)->speed, 0.0f) << "the cart runs on without its rider";
        }
    }
}

TEST_F(CartFixture, HitsBreakACartByTheirDamageOnlyWhenUninterrupted) {
    player.on_ground = true;
    player.inventory.slots[player.hotbar_slot] = ItemStack{Item::tool_new(ToolType::Axe, ToolMaterial::Wood), 1};
    cart::spawn_cart_with_hull(sim.entities, {5, 64, 0}, Hull::Wood);
    // Holds the cell the current series of hits is aimed at; the breach calls update it, so it
    // must outlive each swing.
    std::optional<BlockPos> target;
    // A held button between swings adds nothing: only each swing's damage counts.
    const auto swing = [&](BlockPos cell) {
        // Only this first call lands a hit. The nine calls after it come while the player is still
        // between swings, and the tenth tick makes the next swing ready.
        auto hit = sim::breach_track_cart(sim, player, cell, target);
        for (int t = 0; t < 9; ++t) {
            player.tick();
            EXPECT_FALSE(sim::breach_track_cart(sim, player, cell, target).broke);
        }
        player.tick();
        return hit;
    };
    EXPECT_TRUE(swing({5, 64, 0}).cart_here);
    EXPECT_EQ(target, (BlockPos{5, 64, 0}));
    // Drops the 7 already dealt. Without it the next two swings would reach 14 and 21, and the
    // second would break the cart.
    sim::reset_breach(sim, target);
    target.reset();
    EXPECT_FALSE(swing({5, 64, 0}).broke) << "the series started over: 7";
    EXPECT_FALSE(swing({5, 64, 0}).broke) << "14";
    auto hit = swing({5, 64, 0});
    EXPECT_TRUE(hit.broke) << "21 of 20";
    EXPECT_FALSE(hit.robbed) << "a resting cart";
    EXPECT_EQ(cart_count(), 0u);
    EXPECT_FALSE(swing({5, 64, 0}).cart_here) << "the track is mined now";

    Entity moving = cart::spawn_cart_with_hull(sim.entities, {9, 64, 0}, Hull::Wood);
    // The speed is set by hand and run_carts is never called, so the cart counts as moving yet
    // stays on the cell being hit.
    sim.entities.get<CartData>(moving)->speed = 0.08f;
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(swing({9, 64, 0}).robbed);
    EXPECT_TRUE(swing({9, 64, 0}).robbed);
    // Exactly one act is recorded: breaking the resting cart earlier left no entry.
    EXPECT_EQ(sim.world.hostile_acts,
              (std::vector<HostileAct>{{HostileActKind::CartRobbery, 9, 64, 0, sim.clock.tick_count}}));
}
