#include <gtest/gtest.h>

#include <memory>

#include "entities/entity.hpp"
#include "sim/edits.hpp"
#include "sim/proof_of_play.hpp"
#include "sim/rare_gem.hpp"
#include "world/block_ids.hpp"

namespace morvatel::rare_gem_cases {

namespace {

constexpr std::uint32_t SEED = 99;
constexpr std::uint8_t DIAMOND = 3;

// A vein origin at y 0 (always a vein member), found by its own hash.
BlockPos find_origin() {
    const Mac32 k = proof_of_play::derive_alpha_pop_secret(SEED);
    for (std::int32_t x = -256; x < 256; ++x)
        for (std::int32_t z = -256; z < 256; ++z) {
            std::vector<std::uint8_t> m(proof_of_play::VEIN_ORIGIN_TAG.begin(), proof_of_play::VEIN_ORIGIN_TAG.end());
            auto le = [&](std::uint64_t v, int n) {
                for (int i = 0; i < n; ++i) m.push_back(std::uint8_t(v >> (8 * i)));
            };
            le(SEED, 8), le(0, 4), le(std::uint32_t(x), 4), le(0, 4), le(std::uint32_t(z), 4);
            if (proof_of_play::hash_value(hmac_sha256(k, m)) < proof_of_play::origin_threshold(0)) return {x, 0, z};
        }
    return {0, -1, 0};
}

struct Deep {
    std::unique_ptr<SimState> sim = std::make_unique<SimState>();
    BlockPos cell = find_origin();
    Deep() {
        sim->biomes = BiomeGenerator{SEED};
        sim->world.mark_column_loaded(cell.x >> 4, cell.z >> 4);
        sim->world.set_block(cell.x, cell.y, cell.z, block::PURE_DEEPSLATE);
    }
    std::optional<ItemStack> roll(std::uint8_t tier = DIAMOND) {
        return sim::maybe_gem_drop(*sim, block::PURE_DEEPSLATE, cell.x, cell.y, cell.z, tier);
    }
};

}  // namespace

TEST(RareGem, OnlyExposedVeinStoneWithAStrongPickaxe) {
    Deep d;
    ASSERT_EQ(d.cell.y, 0);
    EXPECT_FALSE(d.roll()) << "never exposed";
    d.sim->clock.tick_count = 1000;
    // Breaking the block above lays the vein cell bare.
    d.sim->world.set_block(d.cell.x, 1, d.cell.z, block::STONE);
    sim::mark_pure_deepslate_neighbours_exposed(*d.sim, d.cell.x, 1, d.cell.z);
    ASSERT_EQ(d.sim->exposed_deepstone.at(d.cell), 1000u);
    EXPECT_FALSE(d.roll(2)) << "an iron pickaxe is too weak";
    EXPECT_FALSE(sim::maybe_gem_drop(*d.sim, block::STONE, d.cell.x, 0, d.cell.z, DIAMOND));
    EXPECT_EQ(d.roll(), (ItemStack{Item::material(MaterialId::Zedaru), 1})) << "at exposure the threshold is 256";

    const auto byte12 =
        proof_of_play::proof_hash(sim::world_pop_key(*d.sim), SEED, 0, d.cell.x, d.cell.y, d.cell.z)[12];
    d.sim->clock.tick_count = 11000;
    EXPECT_EQ(d.roll().has_value(), byte12 < 128) << "after 10000 ticks the threshold is 128";
    d.sim->clock.tick_count = 21000;
    EXPECT_FALSE(d.roll()) << "from 20000 ticks on nothing";

    sim::mark_pure_deepslate_neighbours_exposed(*d.sim, d.cell.x, 1, d.cell.z);
    EXPECT_EQ(d.sim->exposed_deepstone.at(d.cell), 1000u) << "a later break keeps the first exposure";
}

TEST(RareGem, AGemThatDoesNotFitLiesAtTheBlock) {
    Deep d;
    d.sim->exposed_deepstone[d.cell] = 0;
    PlayerRecord p;
    p.position = {d.cell.x + 0.5f, 1.0f, d.cell.z + 2.5f};
    for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i) p.inventory.set_slot(i, ItemStack{Item::block(block::DIRT), 64});
    p.inventory.set_slot(0, ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Diamond), 1});
    std::vector<BlockChange> changes;
    std::vector<std::string> notices;
    EditEvents events;
    EditContext ctx{*d.sim, {&p}, changes, &events};
    edits::survival_break(ctx, 0, d.cell, true);
    for (const auto& n : events.notices) notices.push_back(n.text);
    unsigned gems = 0;
    d.sim->entities.each<ItemEntity>([&](Entity, ItemEntity& i) {
        if (i.stack.item == Item::material(MaterialId::Zedaru)) gems += i.stack.count;
    });
    EXPECT_EQ(gems, 1u);
    EXPECT_NE(std::find(notices.begin(), notices.end(), "+1 Zedaru"), notices.end());
}

}  // namespace morvatel::rare_gem_cases
