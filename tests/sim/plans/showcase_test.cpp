// The kiosk's picking ray and its basket.
#include <gtest/gtest.h>

#include "sim/plans/showcase.hpp"

namespace morvatel {
namespace {

// A 1 × 1 picture on the block at (x, 80, 0), facing −X toward an eye at x = 0.
Exhibit picture_at(std::int32_t x, std::string ref = "a.png") {
    Exhibit e;
    e.x = x;
    e.y = 80;
    e.image_ref = std::move(ref);
    e.width = 1;
    e.height = 1;
    e.yaw = -1.5707964f;
    return e;
}

// Distance runs to the middle of the picture's block, x 0.5: from -5.5 it is exactly 6.0 and still
// counts, while from -5.51 it is 6.01 and misses.
TEST(Showcase, PickingReachesSixBlocksAheadOnly) {
    const std::array<float, 3> east = {1, 0, 0};
    struct Case {
        const char* name;
        std::array<float, 3> eye;
        std::array<float, 3> dir;
        std::vector<Exhibit> list;
        // Index into list, not a distance. With the farther picture listed first, the nearer one
        // is expected as 1; on a tie the lower index wins.
        std::optional<std::size_t> want;
    } cases[] = {
        {"6.0 ahead", {-5.5f, 80.5f, 0.5f}, east, {picture_at(0)}, 0},
        {"6.01 ahead", {-5.51f, 80.5f, 0.5f}, east, {picture_at(0)}, std::nullopt},
        {"behind the eye", {1.5f, 80.5f, 0.5f}, east, {picture_at(0)}, std::nullopt},
        {"looking past its side", {-3, 80.5f, 1.2f}, east, {picture_at(0)}, std::nullopt},
        {"a zero view", {-3, 80.5f, 0.5f}, {0, 0, 0}, {picture_at(0)}, std::nullopt},
        {"a blank reference is no picture", {-3, 80.5f, 0.5f}, east, {picture_at(0, " ")}, std::nullopt},
        {"the nearer of two", {-3, 80.5f, 0.5f}, east, {picture_at(2), picture_at(0)}, 1},
        {"equal distance keeps the first", {-3, 80.5f, 0.5f}, east, {picture_at(0, "a.png"), picture_at(0, "b.png")}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(showcase::pick_exhibit(c.eye, c.dir, c.list, showcase::PICK_REACH), c.want) << c.name;
}

TEST(Showcase, BasketKeepsOnePiecePerPicture) {
    Basket b;
    Exhibit e = picture_at(0);
    e.label = "Dawn";
    e.price = 12;
    EXPECT_TRUE(b.add(BasketItem::from_exhibit(e)));
    EXPECT_FALSE(b.add(BasketItem::from_exhibit(picture_at(5))));  // another exhibit, the same picture
    EXPECT_TRUE(b.add(BasketItem::from_exhibit(picture_at(5, "b.png"))));
    ASSERT_EQ(b.items.size(), 2u);
    // The refused second add came from an exhibit with no label or price set, so these values show
    // that it did not overwrite the first entry.
    EXPECT_EQ(b.items[0].label, "Dawn");
    EXPECT_EQ(b.items[0].price, 12u);
}

// Case and surrounding white space are ignored, but the word must be one that is accepted: "2" and
// "enable" are off, so neither a number other than zero nor a similar word is enough.
TEST(Showcase, SwitchReadsLikeTheServersOption) {
    for (const char* on : {"1", " on ", "YES", "True\n"}) EXPECT_TRUE(showcase::switch_on(on)) << on;
    for (const char* off : {"", "0", "off", "enable", "2"}) EXPECT_FALSE(showcase::switch_on(off)) << off;
}

}  // namespace
}  // namespace morvatel
