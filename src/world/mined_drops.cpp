/*
 * Maps a broken block's id to the stack it leaves, through one switch for the main drop and a
 * separate test for the extra one. Both functions depend on nothing but their two arguments, so
 * the same id and seed give the same stacks again. Most cases ignore the seed; a few take a chance
 * or a count from it.
 */
#include "world/mined_drops.hpp"

#include "world/block_ids.hpp"

namespace morvatel {

namespace {

ItemStack material(MaterialId m, std::uint8_t count = 1) { return {Item::material(m), count}; }
ItemStack block_of(std::uint16_t id) { return {Item::block(id), 1}; }
ItemStack nothing() { return {Item::block(block::AIR), 0}; }

// One or two, on the lowest bit of the seed.
std::uint8_t doubled(std::uint64_t seed) { return static_cast<std::uint8_t>(1 + (seed & 1)); }

}  // namespace

// Ids may share a result, which folds several forms of a block into one item: 43 and 44 both give
// 44, and 61 to 63 all give 25.
ItemStack mine_drop_with_seed(std::uint16_t id, std::uint64_t seed) {
    switch (id) {
    case 1: return block_of(10);
    case 7: case 74: case 77: case 80: case 83: case 86: case 120: case 123:
        return material(MaterialId::GreenLog);
    case 11: {
        // Unsigned arithmetic wraps here by design. Remainders 0 to 14 give flint and 15 to 99
        // give the block back, so about 15 breaks in 100 yield flint.
        std::uint64_t r = seed * 0x5851f42d4c957f2dull + 0x14057b7ef767814full;
        return r % 100 < 15 ? material(MaterialId::Flint) : block_of(11);
    }
    // Soil a hoe turned, and devices lit by their power, are what the world
    // made of a block a player holds: that block comes back.
    case 30: return block_of(2);
    case 269: return block_of(268);
    case 271: return block_of(270);
    case 278: return block_of(277);
    case 16: case 26: return material(MaterialId::Coal);
    case 17: case 27: return material(MaterialId::RawIron);
    case 18: case 28: return material(MaterialId::Diamond);
    case 43: case 44: return block_of(44);
    // These ids have to be listed, since the default below would hand back the block itself.
    case 45: case 99: case 100: case 101: case 102: case 104: case 105: case 106: case 113: case 304:
        return nothing();
    case 59: case 60: return block_of(59);
    case 61: case 62: case 63: return block_of(25);
    case 70: return material(MaterialId::Copper);
    case 90: case 91: case 92: return material(MaterialId::SugarBeetSeeds);
    case 93: return material(MaterialId::SugarBeet);
    case 94: case 95: case 96: return material(MaterialId::BeetrootSeeds);
    case 97: return material(MaterialId::Beetroot);
    case 98: case 103: return material(MaterialId::PumpkinFood);
    case 107: return material(MaterialId::Berries);
    case 115: return material(MaterialId::Salt, doubled(seed));
    case 119: return block_of(2);
    case 124: return material(MaterialId::BountyBoardItem);
    case 125: return material(MaterialId::TipJarItem);
    case 126: return material(MaterialId::RepairBenchItem);
    case 127: return material(MaterialId::PlotMarkerItem);
    case 128: return material(MaterialId::MarketBellItem);
    case 129: return material(MaterialId::AuctionBlockItem);
    case 130: return material(MaterialId::BazaarBlockItem);
    case 134: return material(MaterialId::CottonSeeds);
    case 135: return material(MaterialId::HempSeeds);
    case 136: return material(MaterialId::Magnesium);
    case 293: return material(MaterialId::Sulphur, doubled(seed));
    case 294: return material(MaterialId::Saltpetre, doubled(seed));
    case 301: return block_of(300);
    case 307: return material(MaterialId::OakSapling);
    case 308: return material(MaterialId::BirchSapling);
    case 309: return material(MaterialId::SpruceSapling);
    case 310: return material(MaterialId::JungleSapling);
    case 311: return material(MaterialId::AcaciaSapling);
    case 312: return material(MaterialId::DarkOakSapling);
    case 313: return material(MaterialId::RubberSapling);
    // A new block needs a case just when it should drop something other than itself.
    default: return block_of(id);
    }
}

std::optional<ItemStack> mine_bonus_drop(std::uint16_t id, std::uint64_t seed) {
    // This comes on top of the main drop: the switch already gives block 2 for id 119.
    if (id != 119) return std::nullopt;
    // Other constants than in the flint roll, so the two do not repeat the same number for one
    // seed. Remainders 0 to 29 pass, about 30 in 100.
    std::uint64_t s = seed * 0x9e3779b97f4a7c15ull + 0xbf58476d1ce4e5b9ull;
    if (s % 100 < 30) return material(MaterialId::Salt);
    return std::nullopt;
}

}  // namespace morvatel
