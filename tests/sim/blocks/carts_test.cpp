/*
 * These tests drive the cart functions directly on a World and an EntityStore, with no player or
 * simulation around them. A cart is spawned at rest, dispatch_cart loads it from a chest beside it
 * and gives it speed, and tick_carts advances it until it stops, unloading if the track has ended.
 * Damage takes another path: apply_breach sums hits until the hull gives way and the cart turns
 * into item entities. The last tests cover the saved record, both its bytes and the repair of bad
 * numbers on restore.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "entities/cart.hpp"
#include "entities/entity.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

using namespace morvatel;

namespace {

constexpr std::uint16_t CHEST = block::CHEST;

ItemStack stone(std::uint8_t n) { return ItemStack{Item::block(1), n}; }

// Straight track along x from x0 to x1 at y 64, z 0.
World straight_track(std::int32_t x0, std::int32_t x1) {
    World w;
    for (std::int32_t x = x0; x <= x1; ++x) w.set_block(x, 64, 0, block::TRACK);
    return w;
}

// A chest needs both its block and its stored contents; chest_at returns the latter, which the
// tests read back.
void put_chest(World& w, BlockPos p, ChestData data = ChestData::for_tier(ChestTier::Basic)) {
    w.set_block(p.x, p.y, p.z, CHEST);
    w.insert_chest(p, std::move(data));
}

// Dereferences without a check, so the cart must still exist; tests on a broken cart ask the store
// instead.
CartData& data_of(EntityStore& s, Entity e) { return *s.get<CartData>(e); }

}  // namespace

TEST(Carts, DispatchedCartRunsAtItsSpeedAndLeavesThePlayer) {
    struct Case {
        const char* name;
        std::array<float, 3> look;
        bool powered;
        CartCell next;
        float speed_per_tick;
    };
    const Case cases[] = {
        {"looking +x", {1, 0, 0}, false, {6, 64, 0}, 0.08f},
        {"looking -x", {-1, 0, 0}, false, {4, 64, 0}, 0.08f},
        {"powered track", {1, 0, 0}, true, {6, 64, 0}, 0.16f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = straight_track(0, 10);
        // Every cell is powered, so the cart has the doubled speed from its first tick, the only
        // one checked for this case.
        if (c.powered)
            for (std::int32_t x = 0; x <= 10; ++x) w.set_meta({x, 64, 0}, 0x08);
        EntityStore s;
        Entity e = cart::spawn_cart_with_hull(s, {5, 64, 0}, Hull::Wood);
        ASSERT_EQ(cart::dispatch_cart(s, w, {5, 64, 0}, c.look), e);
        cart::tick_carts(s, w);
        EXPECT_NEAR(data_of(s, e).progress, c.speed_per_tick, 1e-6);
        if (c.powered) continue;
        // Twelve ticks make 0.96 of a cell and the thirteenth 1.04, so the cart crosses over and
        // keeps the remaining 0.04 as progress.
        for (int t = 2; t <= 12; ++t) cart::tick_carts(s, w);
        EXPECT_EQ(data_of(s, e).cell, (CartCell{5, 64, 0})) << "still on its cell after 12 ticks";
        cart::tick_carts(s, w);
        EXPECT_EQ(data_of(s, e).cell, c.next) << "enters the next cell on the 13th tick";
        EXPECT_NEAR(data_of(s, e).progress, 0.04f, 1e-4);
        // This is +1 or -1, giving a facing of -pi/2 towards +x and +pi/2 towards -x.
        const float dx = static_cast<float>(c.next[0] - 5);
        EXPECT_FLOAT_EQ(data_of(s, e).facing, std::atan2(-dx, -0.0f));
        const Position& p = *s.get<Position>(e);
        // Progress shifts the cart from its cell's centre in the direction of travel: 6.54 going
        // +x, 4.46 going -x.
        EXPECT_NEAR(p.x, static_cast<float>(c.next[0]) + 0.5f + 0.04f * dx, 1e-4) << "between its cell and the next";
        EXPECT_FLOAT_EQ(p.y, 64.1f);
    }
}

TEST(Carts, DispatchNeedsARestingCartAndLoadsFromTheChest) {
    World w = straight_track(0, 4);
    ChestData full = ChestData::for_tier(ChestTier::Diamond);
    // All 54 slots are filled with full stacks, so the cart's hold of 27 is what limits the
    // loading, and 27 stacks stay behind.
    for (auto& slot : full.slots) slot = stone(64);
    put_chest(w, {2, 64, 1}, full);
    EntityStore s;
    EXPECT_EQ(cart::dispatch_cart(s, w, {2, 64, 0}, {1, 0, 0}), std::nullopt);
    EXPECT_EQ(*w.chest_at({2, 64, 1}), full) << "no cart, the chest is left alone";

    Entity e = cart::spawn_cart_with_hull(s, {2, 64, 0}, Hull::Iron);
    ASSERT_TRUE(cart::dispatch_cart(s, w, {2, 64, 0}, {1, 0, 0}));
    std::size_t in_cart = 0, in_chest = 0;
    for (const auto& slot : data_of(s, e).cargo.slots) in_cart += slot ? 1 : 0;
    for (const auto& slot : w.chest_at({2, 64, 1})->slots) in_chest += slot ? 1 : 0;
    EXPECT_EQ(in_cart, 27u);
    EXPECT_EQ(in_chest, 54u - 27u);
    EXPECT_EQ(cart::dispatch_cart(s, w, {2, 64, 0}, {1, 0, 0}), std::nullopt) << "a moving cart is not sent again";
}

TEST(Carts, CartStopsAtAnEndAndUnloadsIntoTheFirstChest) {
    struct Case {
        const char* name;
        bool junction;
    };
    for (const Case& c : {Case{"dead end", false}, Case{"fork", true}}) {
        SCOPED_TRACE(c.name);
        World w = straight_track(0, 3);
        // With the two side tracks the cart has two ways on at x 3 instead of none; both count as
        // an end where it stops and unloads.
        if (c.junction) {
            w.set_block(3, 64, 1, block::TRACK);
            w.set_block(3, 64, -1, block::TRACK);
        }
        put_chest(w, {4, 64, 0});
        // In the fork this cell is track, so only the dead end can test which of two chests is
        // served first.
        if (!c.junction) put_chest(w, {3, 64, 1});
        EntityStore s;
        Entity e = cart::spawn_cart_with_hull(s, {1, 64, 0}, Hull::Wood);
        cart::dispatch_cart(s, w, {1, 64, 0}, {1, 0, 0});
        // Filled after the dispatch, with a gap between the slots, to show that unloading packs
        // the stacks into chest slots 0 and 1.
        data_of(s, e).cargo.slots[0] = stone(10);
        data_of(s, e).cargo.slots[4] = ItemStack{Item::material(MaterialId::IronIngot), 3};
        int ticks = 0;
        // Two cells take about 25 ticks. The loop ends on the tick the speed drops to 0, so the
        // checks below see the chest before another tick could fill it.
        while (data_of(s, e).speed > 0 && ticks < 200) {
            cart::tick_carts(s, w);
            ++ticks;
        }
        EXPECT_EQ(data_of(s, e).cell, (CartCell{3, 64, 0}));
        EXPECT_EQ(data_of(s, e).progress, 0.0f);
        const ChestData& east = *w.chest_at({4, 64, 0});
        EXPECT_EQ(east.slots[0], stone(10)) << "unloaded on the tick it stopped";
        EXPECT_EQ(east.slots[1], (ItemStack{Item::material(MaterialId::IronIngot), 3}));
        for (const auto& slot : data_of(s, e).cargo.slots) EXPECT_FALSE(slot);
        if (!c.junction) {
            for (const auto& slot : w.chest_at({3, 64, 1})->slots) EXPECT_FALSE(slot) << "x+1 comes before z+1";
        }
    }
}

TEST(Carts, CartOffTrackStopsWithoutUnloadingWhileTrackGoesOn) {
    World w = straight_track(0, 6);
    put_chest(w, {3, 65, 0});
    EntityStore s;
    Entity e = cart::spawn_cart_with_hull(s, {2, 64, 0}, Hull::Wood);
    cart::dispatch_cart(s, w, {2, 64, 0}, {1, 0, 0});
    // Thirteen ticks bring the cart just into cell 3, whose track is then taken from under it
    // while cells 2 and 4 keep theirs.
    for (int t = 0; t < 13; ++t) cart::tick_carts(s, w);
    ASSERT_EQ(data_of(s, e).cell, (CartCell{3, 64, 0}));
    data_of(s, e).cargo.slots[0] = stone(5);
    w.set_block(3, 64, 0, 0);
    cart::tick_carts(s, w);
    EXPECT_EQ(data_of(s, e).speed, 0.0f);
    EXPECT_EQ(data_of(s, e).cargo.slots[0], stone(5)) << "track on both sides: no single way on yet no end";
}

TEST(Carts, HullsBreakAtTheirThresholdAndSpillTheirHold) {
    struct Case {
        Hull hull;
        float threshold;
        MaterialId item;
    };
    for (const Case& c : {Case{Hull::Wood, 20, MaterialId::WoodCart}, Case{Hull::Iron, 60, MaterialId::IronCart},
                          Case{Hull::Diamond, 120, MaterialId::DiamondCart}}) {
        SCOPED_TRACE(static_cast<int>(c.hull));
        EntityStore s;
        Entity e = cart::spawn_cart_with_hull(s, {0, 64, 0}, c.hull);
        // Negative and NaN damage must leave the total alone. For wood the hits after them are 10,
        // 9 and 1, which break the hull at exactly 20; a counted -50 would leave it at -30, and a
        // NaN added to the total would keep it from ever reaching the threshold.
        EXPECT_FALSE(cart::apply_breach(s, e, -50.0f));
        EXPECT_FALSE(cart::apply_breach(s, e, std::nanf("")));
        EXPECT_FALSE(cart::apply_breach(s, e, c.threshold / 2));
        EXPECT_FALSE(cart::apply_breach(s, e, c.threshold / 2 - 1));
        EXPECT_TRUE(cart::apply_breach(s, e, 1));
        EXPECT_FALSE(s.contains(e));
        EXPECT_FALSE(cart::apply_breach(s, e, 1000.0f)) << "a gone cart breaks no more";
        std::vector<ItemStack> drops;
        s.each<const ItemEntity>([&](Entity, const ItemEntity& i) { drops.push_back(i.stack); });
        // The hold is empty, so the cart's own item is the only drop.
        ASSERT_EQ(drops.size(), 1u);
        EXPECT_EQ(drops[0], (ItemStack{Item::material(c.item), 1}));
    }
}

TEST(Carts, BrokenCartDropsEachStackWithItsOwnScatter) {
    EntityStore s;
    Entity e = cart::spawn_cart_with_hull(s, {0, 64, 0}, Hull::Wood);
    data_of(s, e).cargo.slots[0] = stone(3);
    data_of(s, e).cargo.slots[5] = ItemStack{Item::material(MaterialId::Coal), 7};
    ASSERT_TRUE(cart::apply_breach(s, e, 20.0f));
    std::vector<std::pair<ItemStack, Velocity>> drops;
    s.each<const ItemEntity, const Velocity, const Position>(
        [&](Entity, const ItemEntity& i, const Velocity& v, const Position& p) {
            drops.push_back({i.stack, v});
            EXPECT_FLOAT_EQ(p.y, 64.5f);
        });
    // The cart item and the two stacks from the hold.
    ASSERT_EQ(drops.size(), 3u);
    // The scatter comes from the number 3236 here: 3236 % 100 is 36, giving (0.36 - 0.5) * 0.25 =
    // -0.035, and 3236 >> 8 is 12, giving -0.095.
    EXPECT_EQ(drops[0].second, (Velocity{-0.035f, 0.22f, -0.095f}));
    // The XOR gives 38415, so x uses 15 and becomes -0.0875, while z uses 150 % 100 = 50 and
    // becomes 0. Both sideways speeds stay within 0.125 of zero.
    const std::uint32_t e5 = 39595u ^ 3236u;
    const Velocity want5{(static_cast<float>(e5 % 100) / 100.0f - 0.5f) * 0.25f, 0.22f,
                         (static_cast<float>((e5 >> 8) % 100) / 100.0f - 0.5f) * 0.25f};
    EXPECT_EQ(drops[2].first, (ItemStack{Item::material(MaterialId::Coal), 7}));
    EXPECT_EQ(drops[2].second, want5);
}

TEST(Carts, RecordRoundTripsAndRefusesABadHull) {
    CartData d;
    d.cell = {-3, 70, 12};
    d.came_from = CartCell{-4, 70, 12};
    d.progress = 0.36f;
    d.speed = 0.08f;
    d.facing = 1.5707964f;
    d.cargo.slots[5] = stone(9);
    d.hull = Hull::Diamond;
    Writer w;
    w.put(d);
    Reader r(w.bytes);
    EXPECT_EQ(r.get<CartData>(), d);
    EXPECT_TRUE(r.ok());
    // Nothing may be left over, or whatever follows a cart in a longer record would be read from
    // the wrong place.
    EXPECT_EQ(r.remaining(), 0u);

    auto bad = w.bytes;
    // The hull is stored in the last four bytes, and 3 is not a value the reader accepts for it.
    bad[bad.size() - 4] = 3;
    Reader rb(bad);
    rb.get<CartData>();
    EXPECT_FALSE(rb.ok());
    auto bad_option = w.bytes;
    // The cell's three 4-byte numbers fill bytes 0 to 11, so byte 12 tells whether came_from is
    // present; 2 is neither yes nor no.
    bad_option[12] = 2;
    Reader ro(bad_option);
    ro.get<CartData>();
    EXPECT_FALSE(ro.ok());
}

TEST(Carts, RestoredCartIsMadeSafeToRun) {
    struct Case {
        float progress, speed, want_progress, want_speed;
    };
    // Progress and speed are repaired separately: a NaN progress becomes 0 while its good speed
    // stays, and an infinite speed becomes 0 while 0.25 stays. Progress past a full cell is held
    // just below 1.
    const Case cases[] = {{std::nanf(""), 0.08f, 0, 0.08f},
                          {1.5f, -2.0f, 0.999999f, 0},
                          {0.25f, INFINITY, 0.25f, 0}};
    for (const Case& c : cases) {
        EntityStore s;
        CartData d;
        d.cell = {1, 2, 3};
        d.progress = c.progress;
        d.speed = c.speed;
        Entity e = cart::spawn_saved_cart(s, d);
        EXPECT_FLOAT_EQ(data_of(s, e).progress, c.want_progress);
        EXPECT_FLOAT_EQ(data_of(s, e).speed, c.want_speed);
        // The record gives no came_from, and the cart stands at its cell's centre whatever its
        // progress.
        EXPECT_EQ(*s.get<Position>(e), (Position{1.5f, 2.1f, 3.5f}));
    }
}
