/*
 * Checks how the window is shared among players and how armour, health and the hurt cooldown work
 * on one PlayerSlot. The layout cases compare whole lists of rectangles, order included. The
 * armour tests call take_damage_with_armour directly with no ticks in between, so the cooldown
 * from one hit stays until a test clears it.
 */
#include <gtest/gtest.h>

#include "app/player_slot.hpp"
#include "render/camera_uniform.hpp"

namespace morvatel {
namespace {

ArmourItem piece(ArmourSlot s, ArmourMaterial m, std::uint16_t durability = 50) { return {s, m, durability}; }

// Halves round down and the far side takes the odd pixel: 1281 gives 640 and 641, and 721 gives
// rows of 360 and 361. Three players leave the fourth quarter free, while 0 and 5 fall back to one
// full view.
TEST(SplitScreen, LayoutByPlayerCount) {
    struct Case {
        std::size_t count;
        std::uint32_t w, h;
        std::vector<Screen> want;
    };
    const Case cases[] = {
        {1, 1280, 720, {{0, 0, 1280, 720, 0}}},
        {2, 1281, 720, {{0, 0, 640, 720, 0}, {640, 0, 641, 720, 1}}},
        {3, 1280, 720, {{0, 0, 640, 360, 0}, {640, 0, 640, 360, 1}, {0, 360, 640, 360, 2}}},
        {4, 1280, 721,
         {{0, 0, 640, 360, 0}, {640, 0, 640, 360, 1}, {0, 360, 640, 361, 2}, {640, 360, 640, 361, 3}}},
        {0, 1280, 720, {{0, 0, 1280, 720, 0}}},
        {5, 1280, 720, {{0, 0, 1280, 720, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(compute_screen_layout(c.count, c.w, c.h), c.want) << c.count << " players";
}

TEST(Armour, DamageThroughArmour) {
    using S = ArmourSlot;
    using M = ArmourMaterial;
    struct Case {
        const char* name;
        std::array<std::optional<ArmourItem>, 4> armour;
        float damage;
        std::uint8_t points;
        float health_after;
    };
    // From 20 health, a point takes off 4%, up to 80%. Twenty-four points would be 96%, so the cap
    // lets 2 of 10 through and leaves 18; two points let 9.2 through and leave 10.8.
    const Case cases[] = {
        {"bare", {}, 5, 0, 15},
        {"full zedaru caps at 80%",
         {piece(S::Helmet, M::Zedaru), piece(S::Chestplate, M::Zedaru), piece(S::Leggings, M::Zedaru),
          piece(S::Boots, M::Zedaru)},
         10, 24, 18},
        {"rubber protects only as boots",
         {piece(S::Helmet, M::Rubber), piece(S::Chestplate, M::Rubber), piece(S::Leggings, M::Rubber),
          piece(S::Boots, M::Rubber)},
         10, 2, 10.8f},
        {"a worn-out piece protects nothing", {piece(S::Chestplate, M::Iron, 0), {}, {}, {}}, 10, 0, 10},
        {"health stops at zero", {}, 50, 0, 0},
    };
    for (const Case& c : cases) {
        PlayerSlot s = PlayerSlot::create(0, {0, 0, 0}, 1.0f);
        s.armour = c.armour;
        EXPECT_EQ(s.total_armour_points(), c.points) << c.name;
        EXPECT_TRUE(s.take_damage_with_armour(c.damage)) << c.name;
        EXPECT_FLOAT_EQ(s.health, c.health_after) << c.name;
        EXPECT_EQ(s.dead, c.health_after == 0) << c.name;
        EXPECT_EQ(s.invulnerable_ticks, 10u);
    }
}

TEST(Armour, PiecesWearAndTheHurtCooldownBlocksHits) {
    PlayerSlot s = PlayerSlot::create(0, {0, 0, 0}, 1.0f);
    s.armour = {piece(ArmourSlot::Helmet, ArmourMaterial::Iron, 1), piece(ArmourSlot::Chestplate, ArmourMaterial::Iron, 0),
                piece(ArmourSlot::Boots, ArmourMaterial::Iron, 7), {}};
    ASSERT_TRUE(s.take_damage_with_armour(10));
    // The helmet and boots give 4 points, hence 16%; the chestplate at 0 adds none.
    EXPECT_FLOAT_EQ(s.health, 20 - 10 * (1 - 0.16f)) << "durability 1 still protects the hit that wears it out";
    EXPECT_FALSE(s.armour[0]);
    EXPECT_FALSE(s.armour[1]) << "a piece at 0 goes at the next hit";
    EXPECT_EQ(s.armour[2]->durability, 6);

    float health = s.health;
    // The first hit started the cooldown, so this one is refused and wears nothing.
    EXPECT_FALSE(s.take_damage_with_armour(5));
    EXPECT_EQ(s.health, health);
    EXPECT_EQ(s.armour[2]->durability, 6);

    // No tick runs here to count the cooldown down, so it is cleared by hand.
    s.invulnerable_ticks = 0;
    s.health = 1;
    EXPECT_TRUE(s.take_damage_with_armour(4));
    EXPECT_TRUE(s.dead && s.death_pending);
    EXPECT_EQ(s.death_ticks, 40u);
}

}  // namespace
}  // namespace morvatel
