/*
 * Drives gem drops from deep vein stone, first through the drop roll alone and then through whole
 * survival breaks. A shared fixture finds a vein cell for a fixed seed, places PURE_DEEPSLATE
 * there and rolls against it. The outcome depends on the pickaxe tier, the clock and the tick
 * stored for the cell in exposed_deepstone, so a cell needs an exposure tick before it can pay
 * out. The later cases use a temporary worlds directory to follow what the first gem writes to the
 * world's saved record, and what happens when there is no folder or the record cannot be written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "entities/entity.hpp"
#include "save/world_meta.hpp"
#include "temp_worlds.hpp"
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
            // The hashed message is the tag followed by 24 bytes: the seed in eight, then zero, x,
            // y and z in four each. Order and widths are part of the hash, so changing either one
            // finds different cells.
            std::vector<std::uint8_t> m(proof_of_play::VEIN_ORIGIN_TAG.begin(), proof_of_play::VEIN_ORIGIN_TAG.end());
            // Appends the low n bytes of v, lowest first: 99 in eight bytes is 0x63 and seven
            // zeros, and x = -1 in four is four 0xFF bytes.
            auto le = [&](std::uint64_t v, int n) {
                for (int i = 0; i < n; ++i) m.push_back(std::uint8_t(v >> (8 * i)));
            };
            le(SEED, 8), le(0, 4), le(std::uint32_t(x), 4), le(0, 4), le(std::uint32_t(z), 4);
            if (proof_of_play::hash_value(hmac_sha256(k, m)) < proof_of_play::origin_threshold(0)) return {x, 0, z};
        }
    // A y of -1 means the search found no origin; the first test asserts y is 0 so that this shows
    // up there and not as a puzzling missing drop.
    return {0, -1, 0};
}

struct Deep {
    std::unique_ptr<SimState> sim = std::make_unique<SimState>();
    BlockPos cell = find_origin();
    Deep() {
        sim->biomes = BiomeGenerator{SEED};
        // The arithmetic shift rounds down, so a negative cell lands in the right column: x = -20
        // gives -2, where dividing by 16 would give -1.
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
    // Exposure is stamped with the current clock, and the decay below counts from this 1000, not
    // from zero.
    ASSERT_EQ(d.sim->exposed_deepstone.at(d.cell), 1000u);
    EXPECT_FALSE(d.roll(2)) << "an iron pickaxe is too weak";
    EXPECT_FALSE(sim::maybe_gem_drop(*d.sim, block::STONE, d.cell.x, 0, d.cell.z, DIAMOND));
    EXPECT_EQ(d.roll(), (ItemStack{Item::material(MaterialId::Zedaru), 1})) << "at exposure the threshold is 256";

    // Byte 12 of the cell's proof hash is the fixed roll, from 0 to 255. Under a threshold of 256
    // it passes whatever its value; at 128 the outcome depends on the cell, so the expectation is
    // computed from the byte.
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
    // Every slot is filled with full stacks before slot 0 is given the pickaxe, which leaves no
    // room for the gem.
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
    // The notice is given even though the gem went to the ground and not into the inventory.
    EXPECT_NE(std::find(notices.begin(), notices.end(), "+1 Zedaru"), notices.end());
}

}  // namespace morvatel::rare_gem_cases

namespace morvatel::rare_gem_cases {

namespace {

// Two gems mined one after the other in a world with a folder on disk.
std::vector<std::string> break_gem(Deep& d, PlayerRecord& p) {
    d.sim->world.set_block(d.cell.x, d.cell.y, d.cell.z, block::PURE_DEEPSLATE);
    // Stamping the exposure with the current tick makes the age zero and the threshold 256, so the
    // break is certain to yield a gem.
    d.sim->exposed_deepstone[d.cell] = d.sim->clock.tick_count;
    std::vector<BlockChange> changes;
    EditEvents events;
    EditContext ctx{*d.sim, {&p}, changes, &events};
    edits::survival_break(ctx, 0, d.cell, true);
    std::vector<std::string> notices;
    for (const auto& n : events.notices) notices.push_back(n.text + " @" + std::to_string(n.seconds));
    return notices;
}

}  // namespace

TEST(RareGem, TheFirstGemFoundsTheWorldOnce) {
    test::TempWorlds worlds;
    Deep d;
    WorldMeta before = WorldMeta::create_at("Deep", 0, SEED);
    ASSERT_TRUE(save::save_world_meta("deep", before));
    d.sim->save_folder = "deep";
    d.sim->world.age_ticks = 5000;
    d.sim->world.mining_work = 321;
    PlayerRecord p;
    p.inventory.set_slot(0, ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Diamond), 1});

    const std::string first = std::string(sim::FIRST_GEM_NOTICE) + " @8.000000";
    EXPECT_EQ(break_gem(d, p), std::vector<std::string>{first});
    const WorldMeta meta = save::load_world_meta("deep");
    EXPECT_TRUE(meta.rivoder_block_found);
    EXPECT_EQ(meta.rivoder_found_at_tick, std::optional<std::uint64_t>{5000});
    EXPECT_EQ(meta.total_ticks, 5000u);
    EXPECT_GE(meta.total_work, 321u) << "the break's own award may be counted";
    EXPECT_EQ(meta.display_name, "Deep") << "the rest of the record stays";
    ASSERT_FALSE(d.sim->effects.empty());
    EXPECT_EQ(d.sim->effects.back().kind, SimEffect::Kind::FirstGemChime);

    // The later age would show up in the reloaded record if the second gem overwrote the first
    // find.
    d.sim->world.age_ticks = 9000;
    EXPECT_EQ(break_gem(d, p), std::vector<std::string>{"+1 Zedaru @3.000000"});
    EXPECT_EQ(save::load_world_meta("deep").rivoder_found_at_tick, std::optional<std::uint64_t>{5000})
        << "only the first find is recorded";
    unsigned gems = 0;
    for (const auto& slot : p.inventory.slots_iter())
        if (slot && slot->item == Item::material(MaterialId::Zedaru)) gems += slot->count;
    EXPECT_EQ(gems, 2u);
}

TEST(RareGem, AWorldWithoutAFolderRecordsNothing) {
    test::TempWorlds worlds;
    Deep d;
    // With save_folder unset the claim is refused, unlike the failed write in the next test, which
    // still counts as the first gem.
    EXPECT_FALSE(sim::maybe_claim_rivoder_block(*d.sim));
    EXPECT_TRUE(std::filesystem::is_empty(worlds.dir()));
}

TEST(RareGem, AFirstGemThatCannotBeRecordedIsStillTheFirst) {
    test::TempWorlds worlds;
    Deep d;
    // A file where the world's folder should be: the record cannot be written.
    std::ofstream(worlds.dir() / "blocked") << "x";
    d.sim->save_folder = "blocked";
    EXPECT_TRUE(sim::maybe_claim_rivoder_block(*d.sim));
}

}  // namespace morvatel::rare_gem_cases
