#include "items/survival_items.hpp"

#include <array>

#include "items/crafting.hpp"
#include "items/crafting_catalogue.hpp"
#include "items/mining.hpp"
#include "world/block_ids.hpp"
#include "world/mined_drops.hpp"
#include "worldgen/growth.hpp"

namespace morvatel::survival_items {

namespace {

// Enough break seeds to see every rolled drop (flint's is one in seven).
constexpr std::uint64_t BREAK_SEEDS = 64;

using Table = std::array<bool, BLOCK_COUNT>;

Table build() {
    Table held{};
    auto mark = [&](const Item& item) {
        if (auto b = item.block_id(); b && *b != block::AIR && *b < BLOCK_COUNT) held[*b] = true;
    };
    for (std::uint16_t id = 1; id < BLOCK_COUNT; ++id) {
        if (crafting::block_hardness(id) < 0.0f) continue;
        for (std::uint64_t seed = 0; seed < BREAK_SEEDS; ++seed) {
            if (auto crop = growth::crop_break(id, seed, seed & 1)) {
                for (const ItemStack& s : crop->drops) mark(s.item);
                continue;
            }
            const ItemStack drop = mine_drop_with_seed(id, seed);
            if (drop.count > 0) mark(drop.item);
        }
    }
    for (const crafting::Recipe& r : crafting::recipes()) mark(r.result.item);
    for (const crafting_catalogue::RecipeCard& c : crafting_catalogue::catalogue()) mark(c.output.item);
    // Fluids and bedrock are no one's; records the world lays itself (a
    // grave, a print, a plan's anchor and plaque) are taken apart, never
    // carried off as blocks.
    for (std::uint16_t id : {block::WATER, block::LAVA, block::BEDROCK, block::GRAVE, block::LATENT_PRINT, block::CYANOTYPE_PRINT, block::CONSTRUCTION_ANCHOR,
                             block::ARCHITECT_PLAQUE})
        held[id] = false;
    return held;
}

}  // namespace

bool holds_block(std::uint16_t id) {
    static const Table table = build();
    return id < BLOCK_COUNT && table[id];
}

bool holds(const Item& item) {
    if (auto b = item.block_id()) return holds_block(*b);
    return true;
}

}  // namespace morvatel::survival_items
