/*
 * Checks what a broken block yields as a function of its id and a seed, with no other source of
 * chance, so every case can be repeated. The table compares id and count together, the second test
 * covers the extra drop of the salt path, and the third fixes how a position and a fourth number
 * are mixed into a seed.
 */
#include <gtest/gtest.h>

#include <limits>

#include "world/block_ids.hpp"
#include "world/mined_drops.hpp"

namespace morvatel {
namespace {

struct DropCase {
    const char* name;
    std::uint16_t id;
    std::uint64_t seed;
    ItemStack expected;
};

ItemStack mat(MaterialId m, std::uint8_t n = 1) { return {Item::material(m), n}; }
ItemStack blk(std::uint16_t id, std::uint8_t n = 1) { return {Item::block(id), n}; }
// A count of zero means no drop. It differs from the drop of air itself, which is block 0 with a
// count of one.
const ItemStack NOTHING = blk(0, 0);
constexpr std::uint64_t MAX_SEED = std::numeric_limits<std::uint64_t>::max();

TEST(MinedDrops, Table) {
    const DropCase cases[] = {
        {"stone gives cobblestone", block::STONE, 0, blk(block::COBBLESTONE)},
        {"oak log", 7, 0, mat(MaterialId::GreenLog)},
        {"tapped rubber log", 123, 0, mat(MaterialId::GreenLog)},
        {"gravel seed 0", block::GRAVEL, 0, mat(MaterialId::Flint)},
        {"gravel seed 1", block::GRAVEL, 1, mat(MaterialId::Flint)},
        {"gravel seed 3", block::GRAVEL, 3, mat(MaterialId::Flint)},
        {"gravel seed 2", block::GRAVEL, 2, blk(block::GRAVEL)},
        {"gravel seed 12345", block::GRAVEL, 12345, blk(block::GRAVEL)},
        {"deepslate diamond ore", 28, 0, mat(MaterialId::Diamond)},
        {"rock salt even seed", 115, 0, mat(MaterialId::Salt, 1)},
        {"rock salt odd seed", 115, 1, mat(MaterialId::Salt, 2)},
        {"rock salt largest seed", 115, MAX_SEED, mat(MaterialId::Salt, 2)},
        {"brimstone odd seed", 293, 7, mat(MaterialId::Sulphur, 2)},
        {"nitre ore even seed", 294, 4, mat(MaterialId::Saltpetre, 1)},
        {"fire", 304, 1, NOTHING},
        {"campfire smoke", block::CAMPFIRE_SMOKE, 1, NOTHING},
        {"unripe pumpkin stem", 101, 1, NOTHING},
        {"unripe berry bush", 106, 1, NOTHING},
        {"hideout banner", 113, 1, NOTHING},
        {"lit furnace", 60, 0, blk(59)},
        {"lit campfire", 43, 0, blk(44)},
        {"piston head", block::PISTON_HEAD, 0, blk(block::PISTON)},
        {"pure deepslate fat", 63, 0, blk(25)},
        {"ripe pumpkin stem", 103, 0, mat(MaterialId::PumpkinFood)},
        {"salt path", block::SALT_PATH, 0, blk(2)},
        {"auction block", 129, 0, mat(MaterialId::AuctionBlockItem)},
        {"dark oak sapling", 312, 0, mat(MaterialId::DarkOakSapling)},
        {"rubber sapling", 313, 0, mat(MaterialId::RubberSapling)},
        {"snow layer drops itself", 314, 0, blk(314)},
        {"pet bed drops itself", 315, 0, blk(315)},
        {"air drops itself", 0, 0, blk(0)},
        {"id past the table", 4000, 0, blk(4000)},
    };
    // The ores with a varying count give one item for an even seed and two for an odd one, up to
    // the largest 64-bit seed. Gravel turns to flint for seeds 0, 1 and 3 but not for 2 or 12345.
    for (const auto& c : cases) EXPECT_EQ(mine_drop_with_seed(c.id, c.seed), c.expected) << c.name;
}

TEST(MinedDrops, SaltPathBonus) {
    EXPECT_EQ(mine_bonus_drop(block::SALT_PATH, 0), mat(MaterialId::Salt));  // 29 of 100
    EXPECT_FALSE(mine_bonus_drop(block::SALT_PATH, 1));                       // 98 of 100
    EXPECT_FALSE(mine_bonus_drop(block::GRAVEL, 0));
}

TEST(MinedDrops, BreakSeed) {
    // At the origin the coordinate products are zero, so the fourth argument comes through
    // unchanged.
    EXPECT_EQ(break_seed(0, 0, 0, 42), 42u);
    // Each coordinate has its own factor and the products are joined by exclusive or. The largest,
    // 3 times 83492791, is 250478373, so the 32-bit arithmetic used here does not wrap.
    EXPECT_EQ(break_seed(1, 2, 3, 0), 73856093u ^ (2u * 19349663u) ^ (3u * 83492791u));
    // Negative coordinates enter sign-extended.
    EXPECT_EQ(break_seed(-1, 0, 0, 0), static_cast<std::uint64_t>(-73856093ll));
}

}  // namespace
}  // namespace morvatel
