/*
 * Checks how a saved player is turned back into a live record, and that bad values in the save are
 * repaired without losing the rest. Each case builds a PlayerSaveData, passes it to restore with a
 * fallback spawn, and reads both the record and the returned text, which is empty when there is
 * nothing to report. Two cases also go through to_saved, showing that what the game writes comes
 * back unchanged or already repaired.
 */
#include "sim/state/player_record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "save/save.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

// Differs from every place in the cases below, so a player found here can only have been moved.
constexpr std::array<float, 3> SPAWN{4.5f, 70.0f, -3.5f};

// Leaves everything but the position at its default. In particular no spawn point is set, so
// restore has to choose one.
PlayerSaveData at(float x, float y, float z) {
    PlayerSaveData p;
    p.x = x, p.y = y, p.z = z;
    return p;
}

// A record from a file or an imported world puts the player inside the world's
// reach, or at the spawn with a line saying why.
TEST(PlayerRecordRestore, APlaceOutsideTheWorldsReachBecomesTheSpawn) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::array<float, 3> place;
        bool kept;
        bool under_the_floor = false;  // comes back where the void puts a falling body
    };
    // Sideways, 1000000 is still kept and 1000001 is not. Downwards, -64 is kept but -100 is
    // refused; upwards, 320 is kept and 1000000 refused. NaN and infinity are refused too, and
    // they need care because comparisons with NaN are false.
    const Case cases[] = {
        {{23.7f, 59.0f, -14.9f}, true},        {{-1e6f, -64.0f, 1e6f}, true, true},  {{0.5f, 320.0f, 0.5f}, true},
        {{0.5f, -63.0f, 0.5f}, true, true},    {{0.5f, 0.0f, 0.5f}, true},
        {{3e9f, 80.0f, 0.5f}, false},          {{1e30f, 80.0f, 0.5f}, false},  {{0.5f, 3.4e38f, 0.5f}, false},
        {{16777216.0f, 80.0f, 0.5f}, false},   {{0.5f, 80.0f, -1000001.0f}, false},
        {{0.5f, -1e6f, 0.5f}, false},          {{0.5f, -100.0f, 0.5f}, false}, {{0.5f, 1e6f, 0.5f}, false},
        {{nan, 80.0f, 0.5f}, false},           {{0.5f, -inf, 0.5f}, false},
    };
    for (const Case& c : cases) {
        PlayerRecord p;
        PlayerSaveData saved = at(c.place[0], c.place[1], c.place[2]);
        saved.health = 7.0f;
        const std::string changed = player_record::restore(p, saved, SPAWN);
        const std::string what = ::testing::PrintToString(c.place);
        // Lifting a player from below the floor counts as kept, so it has to happen without any
        // message.
        EXPECT_EQ(changed.empty(), c.kept) << what << ": " << changed;
        if (c.under_the_floor) {
            EXPECT_EQ(p.position, (std::array{c.place[0], VOID_RESPAWN_Y, c.place[2]})) << what;
            EXPECT_EQ(p.spawn_point, p.position) << what << ": the game is told where the player will be";
        } else if (c.kept) {
            EXPECT_EQ(p.position, c.place) << what;
        } else {
            EXPECT_EQ(p.position, SPAWN) << what;
            EXPECT_EQ(p.spawn_point, SPAWN) << what << ": no spawn point of its own, so where it is put";
            EXPECT_NE(changed.find("outside the world's reach"), std::string::npos) << changed;
        }
        EXPECT_FLOAT_EQ(p.health, 7.0f) << what << ": the rest of the record is kept";
    }

    // A dead player's record comes back to its spawn point: one far out is the world spawn.
    PlayerRecord dead;
    PlayerSaveData saved = at(10.5f, 60.0f, 10.5f);
    // The position is fine and only the spawn point is out of reach, so the two are judged
    // separately: the place is kept, the spawn point replaced, and the change reported.
    saved.spawn_pos = std::array<float, 3>{1e30f, 80.0f, 0.5f};
    EXPECT_NE(player_record::restore(dead, saved, SPAWN), "");
    EXPECT_EQ(dead.position, (std::array<float, 3>{10.5f, 60.0f, 10.5f}));
    EXPECT_EQ(dead.spawn_point, SPAWN);
}

// A returning player faces the way they faced; a look past straight up or
// down is held at the most the game turns to.
TEST(PlayerRecordRestore, TheFacingComesBack) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float yaw, pitch, want_yaw, want_pitch;
    };
    // Yaw is not wrapped, so -7 comes back as -7 although it is more than a full turn. Pitch is
    // limited, 3 becoming MAX_PITCH, and a NaN in either turns into 0.
    const Case cases[] = {
        {2.5f, -0.4f, 2.5f, -0.4f},
        {-7.0f, 3.0f, -7.0f, MAX_PITCH},
        {nan, nan, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        PlayerRecord left;
        left.position = {3.5f, 60.0f, 3.5f};
        left.yaw = c.yaw, left.pitch = c.pitch;
        PlayerRecord back;
        (void)player_record::restore(back, player_record::to_saved(left), SPAWN);
        EXPECT_EQ(back.yaw, c.want_yaw) << c.yaw;
        EXPECT_EQ(back.pitch, c.want_pitch) << c.pitch;
    }
}

TEST(PlayerRecordRestore, ItemsThatDoNotExistAreDroppedAndStacksCut) {
    PlayerSaveData saved = at(0.5f, 70.0f, 0.5f);
    // The first three entries are the items to drop: two ids that name no block, and air. Stone at
    // 255 and the cart at 255 are the two stacks to cut, while stone at exactly 64 passes
    // untouched.
    saved.inventory = {
        SavedSlot::block(65535, 3),
        SavedSlot::block(BLOCK_COUNT, 1),
        SavedSlot::block(block::AIR, 5),
        SavedSlot::block(block::STONE, 255),
        SavedSlot{SavedSlot::Material{MaterialId::WoodCart, 255}},
        SavedSlot::block(block::STONE, 64),
        SavedSlot{Tool{ToolType::Pickaxe, ToolMaterial::Iron, 100}},
        SavedSlot{SavedSlot::Material{MaterialId::Stick, 17}},
        SavedSlot{Tool{ToolType::Pickaxe, ToolMaterial::Wood, 65535}},
        SavedSlot{ArmourItem{ArmourSlot::Boots, ArmourMaterial::Leather, 65535}},
    };
    saved.armour_slots[0] = SavedArmourPiece{ArmourItem{ArmourSlot::Helmet, ArmourMaterial::Iron, 65535}};
    saved.armour_slots[1] = SavedArmourPiece{ArmourItem{ArmourSlot::Chestplate, ArmourMaterial::Iron, 3}};
    PlayerRecord p;
    const std::string changed = player_record::restore(p, saved, SPAWN);
    // The three worn items are the wooden pickaxe, the boots and the helmet, so the count covers
    // the inventory and the armour slots together.
    EXPECT_EQ(changed, "3 items that do not exist dropped, 2 stacks cut to their limit, 3 worn items with more uses "
                       "left than new cut back to new");
    const auto& s = p.inventory.slots;
    // Dropped items leave their slots empty and the rest do not move up, which is why the later
    // checks use the saved indices.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(s[i]) << i;
    EXPECT_EQ(s[3], (ItemStack{Item::block(block::STONE), 64}));
    EXPECT_EQ(s[4], (ItemStack{Item::material(MaterialId::WoodCart), 16}));
    EXPECT_EQ(s[5], (ItemStack{Item::block(block::STONE), 64}));
    EXPECT_EQ(s[6], (ItemStack{Item{Tool{ToolType::Pickaxe, ToolMaterial::Iron, 100}}, 1}));
    EXPECT_EQ(s[7], (ItemStack{Item::material(MaterialId::Stick), 17}));
    EXPECT_EQ(s[8], (ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Wood), 1}));
    EXPECT_EQ(s[9]->item.as_armour()->durability, armour_max_durability(ArmourSlot::Boots, ArmourMaterial::Leather));
    EXPECT_EQ(p.armour[0]->durability, armour_max_durability(ArmourSlot::Helmet, ArmourMaterial::Iron));
    EXPECT_EQ(p.armour[1]->durability, 3) << "a worn piece keeps its wear";

    // What is written back holds none of it.
    PlayerRecord again;
    // Restoring the repaired record a second time reports nothing, so a player is told about a
    // repair once and not on every load.
    EXPECT_EQ(player_record::restore(again, player_record::to_saved(p), SPAWN), "");
}

}  // namespace
}  // namespace morvatel
