/*
 * Checks which vendors a hub lists and which hub lies nearest to a player. The directory cases
 * fill a plain World with vendors around one hub and read back the listings, while the nearest-hub
 * cases pass a hub list and a position straight in, with no World at all.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/economy/market_hubs.hpp"
#include "world/block_ids.hpp"

namespace morvatel::market_hub_cases {
using market_hub::CompassDir;

namespace {

// The goods count stays 3 whatever the stock, so a listed stock cannot be mistaken for the count
// in the slot.
VendorData with_goods(std::optional<VendorOwner> owner, std::uint32_t stock) {
    VendorData v;
    v.owner = std::move(owner);
    v.mode = VendorMode::Sell;
    v.goods = ItemStack{Item::block(block::STONE), 3};
    v.price = 7;
    v.stock = stock;
    return v;
}

}  // namespace

TEST(MarketHubDirectory, ListsVendorsWithGoodsInTheSquare) {
    World w;
    BlockRegistry names;
    // A reach of 32 around (100, -50) covers x 68 to 132 and z -82 to -18, edges included. Height
    // plays no part: the vendors at y 10 and y 90 are both listed.
    const MarketHubData hub{HubOwner::local(0), {100, 64, -50}, 32};
    w.insert_vendor({132, 10, -82}, with_goods(VendorOwner::local(1), 5));  // the far corner, far below
    w.insert_vendor({68, 90, -18}, with_goods(std::nullopt, 0));            // the other corner, stock 0
    w.insert_vendor({100, 64, -83}, with_goods(VendorOwner::npub("npub1qqqqqqqqqqqq"), 1));  // 33 north
    w.insert_vendor({133, 64, -50}, with_goods(VendorOwner::local(0), 1));                      // 33 east
    VendorData empty = with_goods(VendorOwner::local(0), 9);
    empty.goods.reset();
    w.insert_vendor({101, 64, -50}, empty);
    w.insert_vendor({99, 64, -50}, with_goods(VendorOwner::npub("npub1abc"), 2));

    auto listings = market_hub::vendors_in_hub(hub, w, names);
    // Sorting by x frees the checks from the order of the result; the three vendors left are at x
    // 68, 99 and 132.
    std::ranges::sort(listings, {}, [](const auto& l) { return l.x; });
    ASSERT_EQ(listings.size(), 3u);
    EXPECT_EQ(listings[0].owner_label, "\u2014");
    EXPECT_EQ(listings[0].stock, 0u) << "goods with no stock are still listed (x0)";
    EXPECT_EQ(listings[1].owner_label, "npub1abc") << "a short key is shown whole";
    EXPECT_EQ(listings[2].owner_label, "Player 2");
    EXPECT_EQ(listings[2].price, 7u);
    EXPECT_EQ(listings[2].item_name, listings[1].item_name);

    // A long key is cut to its first ten characters, while the eight of npub1abc above fit whole.
    w.insert_vendor({70, 64, -50}, with_goods(VendorOwner::npub("npub1qqqqqqqqqqqq"), 1));
    auto again = market_hub::vendors_in_hub(hub, w, names);
    EXPECT_TRUE(std::ranges::any_of(again, [](const auto& l) { return l.owner_label == "npub1qqqqq"; }));
}

TEST(MarketHubNearest, DistanceDirectionAndTies) {
    EXPECT_FALSE(market_hub::nearest_hub({}, 0, 0, 0));
    struct Case {
        BlockPos bell;
        float x, z;
        CompassDir dir;
    };
    // -100 * tan10 is about -17.6 and the cast truncates it to -17, so that bell lies just under
    // 10 degrees north of due east and still counts as East.
    const float tan10 = 0.17632698f;
    const Case cases[] = {
        {{10, 64, 0}, 0, 0, CompassDir::East},
        {{0, 64, -10}, 0, 0, CompassDir::North},
        {{0, 64, 10}, 0, 0, CompassDir::South},
        {{-10, 64, -10}, 0, 0, CompassDir::NorthWest},
        {{100, 64, static_cast<std::int32_t>(-100 * tan10)}, 0, 0, CompassDir::East},  // 350 degrees
        {{5, 64, 5}, 5, 5, CompassDir::North},                                        // standing on it
    };
    for (const Case& c : cases) {
        auto n = market_hub::nearest_hub({MarketHubData{HubOwner::local(0), c.bell, 32}}, c.x, 70, c.z);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->direction, c.dir) << c.bell.x << "," << c.bell.z;
    }
    // The bells at (3, 4) and (-4, 3) are both exactly 5 from the origin, measured from whole
    // coordinates with no half-block shift, and the earlier index wins.
    const std::vector<MarketHubData> tie = {{HubOwner::local(0), {3, 0, 4}, 32}, {HubOwner::local(0), {-4, 0, 3}, 32},
                                            {HubOwner::local(0), {40, 0, 0}, 32}};
    auto n = market_hub::nearest_hub(tie, 0, 0, 0);
    EXPECT_EQ(n->index, 0u);
    EXPECT_FLOAT_EQ(n->distance, 5.0f);
    EXPECT_EQ(market_hub::compass_word(CompassDir::SouthWest), "south-west");
}

}  // namespace morvatel::market_hub_cases
