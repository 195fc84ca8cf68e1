// A moving, loaded cart saved to a real world folder and loaded again runs on
// exactly as the one that stayed.
#include <gtest/gtest.h>

#include "entities/cart.hpp"
#include "save/save_fixture.hpp"
#include "sim/blocks/carts.hpp"
#include "sim/step/saving.hpp"
#include "world/block_ids.hpp"

using namespace morvatel;

// Builds a track world for the live state only; the loaded state must get its blocks, powered cell
// and cart from the save folder.
class CartSave : public WorldsDirTest {
protected:
    void build(SimState& sim) {
        sim.world.mark_column_loaded(0, 0);
        sim.world.mark_column_loaded(1, 0);
        for (std::int32_t x = 0; x <= 24; ++x) {
            sim.world.set_block(x, 63, 2, block::STONE);
            sim.world.set_block(x, 64, 2, block::TRACK);
        }
        sim.world.set_meta({10, 64, 2}, 0x08);  // one powered cell on the way
    }
    std::vector<CartData> carts(SimState& sim) { return save::carts_to_saved(sim.entities); }
};

TEST_F(CartSave, LoadedMovingCartContinuesExactlyAfterSaveAndLoad) {
    SimState live;
    build(live);
    ChestData depot = ChestData::for_tier(ChestTier::Basic);
    depot.slots[0] = ItemStack{Item::block(block::STONE), 40};
    depot.slots[7] = ItemStack{Item::material(MaterialId::Coal), 9};
    live.world.set_block(2, 64, 3, block::CHEST);
    live.world.insert_chest({2, 64, 3}, depot);
    Entity e = cart::spawn_cart_with_hull(live.entities, {2, 64, 2}, Hull::Iron);
    ASSERT_TRUE(cart::dispatch_cart(live.entities, live.world, {2, 64, 2}, {1, 0, 0}));
    // 30 ticks at 0.08 are 2.4 cells, so the save catches the cart between cells with the powered
    // cell still ahead.
    for (int t = 0; t < 30; ++t) sim::run_carts(live);
    // One short of the iron hull's 60, so the live cart carries a nearly full breach total into
    // the save.
    ASSERT_TRUE(cart::apply_breach(live.entities, e, 59.0f) == false);

    PlayerRecord player;
    player.position = {1.5f, 64.0f, 4.5f};
    ASSERT_TRUE(sim::save_world(live, {&player}, "carts", std::nullopt));

    SimState back;
    auto loaded = sim::load_world(back, "carts", false);
    ASSERT_TRUE(loaded) << loaded.error();
    // This holds despite the live cart's 59 damage, so the breach total is not part of what is
    // compared.
    ASSERT_EQ(carts(back), carts(live));
    // Loading packed the chest's slots 0 and 7 into the hold's slots 0 and 1.
    EXPECT_EQ(carts(back)[0].cargo.slots[1], depot.slots[7]);
    for (int t = 0; t < 300; ++t) {
        sim::run_carts(live);
        sim::run_carts(back);
        ASSERT_EQ(carts(back), carts(live)) << "tick " << t;
    }
    EXPECT_EQ(carts(back)[0].cell, (CartCell{24, 64, 2}));
    // The handle e belongs to the live store, so the restored cart is looked up afresh.
    Entity restored = back.entities.collect<CartData>().at(0);
    EXPECT_FALSE(cart::apply_breach(back.entities, restored, 59.0f)) << "the breach total starts over";
    EXPECT_TRUE(cart::apply_breach(live.entities, e, 1.0f));
}
