// Carts by hand in a headless game: placing from the hand, boarding with an
// empty hand, riding through the game's ticks, jumping off and breaking open.
#include <gtest/gtest.h>

#include <cmath>

#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "entities/cart.hpp"
#include "entities/entity.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

constexpr BlockPos AIMED{3, 63, -1};

// Track along z at y 63 on a stone floor; the player at (3.5, 63, 1.5)
// looks along -z down at the track cell AIMED.
struct CartHand {
    // Members are initialised in declaration order and pw is built from gs and play, so both must
    // stay above it.
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    PlayState play;
    PlayWorld pw;

    CartHand() : pw{gs->sim, gs->players.slots, play, gs->sim.changes} {
        // Columns are 16 blocks wide, so -1 to 0 covers x and z from -16 to 15, which takes in the
        // whole floor laid below.
        for (std::int32_t cx = -1; cx <= 0; ++cx)
            for (std::int32_t cz = -1; cz <= 0; ++cz) gs->sim.world.mark_column_loaded(cx, cz);
        for (int x = -4; x < 12; ++x)
            for (int z = -12; z < 8; ++z) gs->sim.world.set_block(x, 62, z, block::STONE);
        for (int z = -10; z <= 0; ++z) gs->sim.world.set_block(3, 63, z, block::TRACK);
        slot().position = {3.5f, 63.0f, 1.5f};
        slot().yaw = 0;
        // The look falls from eye height to y 63.07 over 2 blocks, from z 1.5 to z -0.5. That is
        // the middle of AIMED, just above its floor, so moving the player or the cell means
        // working the pitch out again.
        slot().pitch = std::atan2(63.07f - (63.0f + EYE_HEIGHT), 2.0f);
        slot().hotbar_slot = 0;
    }
    PlayerSlot& slot() { return gs->players.slots[0]; }
    // Runs only the interaction code for slot 0. The value in ticks is just the number of steps
    // the frame claims to cover; the world itself moves only when a test calls gs->tick().
    void frame(bool attack, bool use, bool jump = false, std::uint32_t ticks = 1) {
        pw.steps_this_frame = ticks;
        PlayerIntent i;
        i.cursor_captured = true;
        i.primary_held = attack;
        i.secondary_held = use;
        i.jump = jump;
        interaction::run_slot(pw, 0, i, 0.002f);
    }
    void settle() {
        for (int n = 0; n < 10; ++n) frame(false, false);
    }
    // Looks in the cell AIMED alone, so a cart that has rolled away must be followed by an Entity
    // taken beforehand.
    std::optional<Entity> cart() { return cart::cart_at_cell(gs->sim.entities, {AIMED.x, AIMED.y, AIMED.z}); }
};

TEST(CartsByHand, PlaceBoardRideAndJumpOff) {
    CartHand f;
    f.slot().inventory.slots[0] = ItemStack{Item::material(MaterialId::DiamondCart), 16};
    f.frame(false, true);
    ASSERT_TRUE(f.cart());
    EXPECT_EQ(f.gs->sim.entities.get<CartData>(*f.cart())->hull, Hull::Diamond);
    EXPECT_EQ(f.slot().inventory.slots[0], (ItemStack{Item::material(MaterialId::DiamondCart), 15}));

    f.settle();
    // Fifteen carts are still in the hand after placing one. The slot is emptied so that the same
    // use button now boards.
    f.slot().inventory.slots[0].reset();
    const Entity e = *f.cart();
    f.frame(false, true);
    ASSERT_EQ(f.slot().mount, e) << "an empty hand boards the cart it sends off";
    for (int t = 0; t < 30; ++t) f.gs->tick();
    const Position& at = *f.gs->sim.entities.get<Position>(e);
    EXPECT_LT(at.z, -2.0f) << "sent away from the player, along -z";
    EXPECT_FLOAT_EQ(f.slot().position[2], at.z) << "the rider follows";
    EXPECT_NEAR(f.slot().camera.eye[1], at.y + 1.82f, 1e-4);

    f.frame(false, false, true);
    EXPECT_FALSE(f.slot().mount) << "jump leaves";
    EXPECT_FLOAT_EQ(f.slot().position[1], 63.0f);
    EXPECT_GT(f.gs->sim.entities.get<CartData>(e)->speed, 0.0f);
}

TEST(CartsByHand, HoldingTheAttackOnACartsTrackBreaksTheCartNotTheTrack) {
    CartHand f;
    f.slot().inventory.slots[0] = ItemStack{Item::material(MaterialId::WoodCart), 1};
    f.frame(false, true);
    ASSERT_TRUE(f.cart());
    EXPECT_FALSE(f.slot().inventory.slots[0]) << "the last cart item leaves the hand";
    // A wooden axe breaches by 7 a swing; a wooden hull gives at 20.
    f.slot().inventory.slots[1] = ItemStack{Item::tool_new(ToolType::Axe, ToolMaterial::Wood), 1};
    f.slot().hotbar_slot = 1;
    f.slot().on_ground = true;
    // One swing is a fresh frame with the button down, a held frame of 40 steps that must not
    // count again, and ten ticks of the slot alone to run the cooldown out.
    const auto swing = [&] {
        f.frame(true, false);
        f.frame(true, false, false, 40);  // held through the swing's cooldown: adds nothing
        for (int t = 0; t < 10; ++t) f.slot().tick();
    };
    swing();
    swing();
    // Two swings make 14. Without the reset the next one would reach 21 and break the cart too
    // early; with it, two more swings stand at 14 again and only the third passes 20.
    f.frame(false, false);  // released: the series starts over
    swing();
    swing();
    ASSERT_TRUE(f.cart()) << "14 of 20";
    swing();
    EXPECT_FALSE(f.cart());
    EXPECT_EQ(f.gs->sim.world.get_block(AIMED.x, AIMED.y, AIMED.z), block::TRACK);
    std::size_t hulls = 0;
    f.gs->sim.entities.each<const ItemEntity>([&](Entity, const ItemEntity& i) {
        hulls += i.stack == ItemStack{Item::material(MaterialId::WoodCart), 1} ? 1 : 0;
    });
    EXPECT_EQ(hulls, 1u);
}

}  // namespace
}  // namespace morvatel
