/*
 * Checks when breaking pure deepslate yields a gem and what the world records about its first one.
 * The helpers recompute the vein hash from a fixed seed to find vein cells, and Deep puts one of
 * them into a fresh SimState as stone. The tests then roll the drop directly, break the block
 * through edits::survival_break, or call the first-gem claim against a temporary worlds folder. A
 * drop needs an entry in exposed_deepstone, so the tests record an exposure before a roll or break
 * that should give a gem.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "entities/entity.hpp"
#include "save/world_meta.hpp"
#include "temp_worlds.hpp"
#include "sim/edits/edits.hpp"
#include "sim/state/proof_of_play.hpp"
#include "sim/edits/rare_gem.hpp"
#include "world/block_ids.hpp"

namespace morvatel::rare_gem_cases {

namespace {

// The search helpers, the BiomeGenerator and the saved WorldMeta share this value, so that a cell
// found by hashing here is also a vein cell to the simulation. Changing it in one place alone
// would break that match.
constexpr std::uint32_t SEED = 99;
constexpr std::uint8_t DIAMOND = 3;

// The bytes hashed for a vein origin: the tag, then 24 bytes holding the seed, a zero and the
// three coordinates, low byte first. SEED 99 becomes 63 00 00 00 00 00 00 00 in hex and x = -1
// becomes ff ff ff ff. Order and widths must match what the simulation hashes, or the search finds
// cells that are no origins to it.
std::vector<std::uint8_t> origin_message(std::int32_t x, std::int32_t y, std::int32_t z) {
    std::vector<std::uint8_t> m(proof_of_play::VEIN_ORIGIN_TAG.begin(), proof_of_play::VEIN_ORIGIN_TAG.end());
    auto le = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) m.push_back(std::uint8_t(v >> (8 * i)));
    };
    le(SEED, 8), le(0, 4), le(std::uint32_t(x), 4), le(std::uint32_t(y), 4), le(std::uint32_t(z), 4);
    return m;
}

// Vein origins at height y (always vein members), found by their own hash,
// until `take` accepts one.
template <class Take>
void each_origin(std::int32_t y, Take take) {
    const Mac32 k = proof_of_play::derive_alpha_pop_secret(SEED);
    // Tries up to 512 × 512 columns and stops at the first one accepted. Running out of columns
    // gives no signal, so the caller has to start from a value that means not found.
    for (std::int32_t x = -256; x < 256; ++x)
        for (std::int32_t z = -256; z < 256; ++z)
            if (proof_of_play::hash_value(hmac_sha256(k, origin_message(x, y, z))) <
                    proof_of_play::origin_threshold(y) &&
                take(BlockPos{x, y, z}))
                return;
}

BlockPos find_origin() {
    // The y of -1 stands for a failed search, since a find at height 0 overwrites it; the first
    // test asserts y 0 before it relies on the cell.
    BlockPos found{0, -1, 0};
    each_origin(0, [&](BlockPos o) { return found = o, true; });
    return found;
}

// A vein cell at y 10, one above the highest origins: deep stone a gem could
// come from but for its height.
std::optional<BlockPos> vein_cell_at_10() {
    const Mac32 k = proof_of_play::derive_alpha_pop_secret(SEED);
    std::optional<BlockPos> found;
    each_origin(9, [&](BlockPos o) {
        for (std::int32_t dx = -1; dx <= 1 && !found; ++dx)
            for (std::int32_t dz = -1; dz <= 1 && !found; ++dz)
                if (proof_of_play::block_is_vein_member(k, SEED, 0, o.x + dx, 10, o.z + dz))
                    found = BlockPos{o.x + dx, 10, o.z + dz};
        // False sends the search on to the next origin at y 9 when none of the nine cells above
        // this one belongs to a vein.
        return found.has_value();
    });
    return found;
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
    // A start other than 0 shows that ages count from the exposure: ticks 11000 and 21000 below
    // are ages of 10000 and 20000.
    d.sim->clock.tick_count = 1000;
    // Breaking the block above lays the vein cell bare.
    d.sim->world.set_block(d.cell.x, 1, d.cell.z, block::STONE);
    sim::mark_pure_deepslate_neighbours_exposed(*d.sim, d.cell.x, 1, d.cell.z);
    ASSERT_EQ(d.sim->exposed_deepstone.at(d.cell), 1000u);
    EXPECT_FALSE(d.roll(2)) << "an iron pickaxe is too weak";
    EXPECT_FALSE(sim::maybe_gem_drop(*d.sim, block::STONE, d.cell.x, 0, d.cell.z, DIAMOND));
    // The deciding byte is at most 255, so a threshold of 256 lets every hash through and the drop
    // is certain.
    EXPECT_EQ(d.roll(), (ItemStack{Item::material(MaterialId::Zedaru), 1})) << "at exposure the threshold is 256";

    // The hash depends on the cell the search found, so the expected result is worked out here
    // rather than fixed: byte 127 gives a gem at a threshold of 128, byte 128 does not.
    const auto byte12 =
        proof_of_play::proof_hash(sim::world_pop_key(*d.sim), SEED, 0, d.cell.x, d.cell.y, d.cell.z)[12];
    d.sim->clock.tick_count = 11000;
    EXPECT_EQ(d.roll().has_value(), byte12 < 128) << "after 10000 ticks the threshold is 128";
    d.sim->clock.tick_count = 21000;
    EXPECT_FALSE(d.roll()) << "from 20000 ticks on nothing";

    sim::mark_pure_deepslate_neighbours_exposed(*d.sim, d.cell.x, 1, d.cell.z);
    EXPECT_EQ(d.sim->exposed_deepstone.at(d.cell), 1000u) << "a later break keeps the first exposure";

    const auto high = vein_cell_at_10();
    ASSERT_TRUE(high);
    d.sim->world.mark_column_loaded(high->x >> 4, high->z >> 4);
    d.sim->world.set_block(high->x, high->y, high->z, block::PURE_DEEPSLATE);
    // An age of 0 puts the threshold at 256, so height is what is left to refuse the drop.
    d.sim->exposed_deepstone[*high] = d.sim->clock.tick_count;
    EXPECT_FALSE(sim::maybe_gem_drop(*d.sim, block::PURE_DEEPSLATE, high->x, high->y, high->z, DIAMOND))
        << "vein stone at y 10 is too high";
}

TEST(RareGem, AGemThatDoesNotFitLiesAtTheBlock) {
    Deep d;
    d.sim->exposed_deepstone[d.cell] = 0;
    PlayerRecord p;
    p.position = {d.cell.x + 0.5f, 1.0f, d.cell.z + 2.5f};
    // Full stacks of another item leave the gem no slot to enter or merge with; slot 0 then swaps
    // its dirt for the pickaxe.
    for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i) p.inventory.set_slot(i, ItemStack{Item::block(block::DIRT), 64});
    p.inventory.set_slot(0, ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Diamond), 1});
    std::vector<BlockChange> changes;
    std::vector<std::string> notices;
    EditEvents events;
    EditContext ctx{*d.sim, {&p}, changes, &events};
    edits::survival_break(ctx, 0, d.cell, true);
    for (const auto& n : d.sim->notices) notices.push_back(n.text);
    unsigned gems = 0;
    d.sim->entities.each<ItemEntity>([&](Entity, ItemEntity& i) {
        if (i.stack.item == Item::material(MaterialId::Zedaru)) gems += i.stack.count;
    });
    EXPECT_EQ(gems, 1u);
    EXPECT_NE(std::find(notices.begin(), notices.end(), "+1 Zedaru"), notices.end());
}

}  // namespace morvatel::rare_gem_cases

namespace morvatel::rare_gem_cases {

namespace {

// Two gems mined one after the other in a world with a folder on disk.
std::vector<std::string> break_gem(Deep& d, PlayerRecord& p) {
    d.sim->world.set_block(d.cell.x, d.cell.y, d.cell.z, block::PURE_DEEPSLATE);
    // Stamping the present tick makes the age 0 and the drop certain, so the same cell can give a
    // gem on each call.
    d.sim->exposed_deepstone[d.cell] = d.sim->clock.tick_count;
    std::vector<BlockChange> changes;
    EditEvents events;
    EditContext ctx{*d.sim, {&p}, changes, &events};
    edits::survival_break(ctx, 0, d.cell, true);
    std::vector<std::string> notices;
    // Taking the list out empties it, so the second call does not return the first gem's notice
    // again. std::to_string prints six decimals, hence the 8.000000 and 3.000000 expected below.
    for (const auto& n : std::exchange(d.sim->notices, {})) notices.push_back(n.text + " @" + std::to_string(n.seconds));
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

// Metadata the world does not have in a readable form is never replaced by
// made-up values: the find is still the first, once, and nothing is written.
TEST(RareGem, AFirstGemNeverWritesOverMetadataThatDoesNotRead) {
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no world_meta.json at all
    } cases[] = {
        {"missing", std::nullopt},
        {"not JSON", "{\"display_name\": \"Mine\", \"seed\": "},
        {"a required key missing", "{\"display_name\": \"Mine\"}"},
    };
    for (const Case& c : cases) {
        test::TempWorlds worlds;
        const auto dir = worlds.dir() / "w";
        std::filesystem::create_directories(dir);
        const auto meta = dir / "world_meta.json";
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the claim is made.
        if (c.text) std::ofstream(meta) << *c.text;
        Deep d;
        d.sim->save_folder = "w";
        d.sim->world.age_ticks = 5000;
        EXPECT_TRUE(sim::maybe_claim_rivoder_block(*d.sim)) << c.name;
        // The folder is unchanged between the two calls, so this answer has to come from what the
        // SimState remembers.
        EXPECT_FALSE(sim::maybe_claim_rivoder_block(*d.sim)) << c.name << ": only one is ever the first";
        if (!c.text) {
            EXPECT_FALSE(std::filesystem::exists(meta)) << c.name;
        } else {
            std::ifstream in(meta);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), *c.text) << c.name;
        }
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path().filename().string());
        EXPECT_EQ(files.size(), c.text ? 1u : 0u) << c.name << ": nothing set aside or added";
    }
}

}  // namespace morvatel::rare_gem_cases
