/*
 * Drives chunk remeshing, relighting, falling sand, leaf decay, crops and right-click uses through
 * a whole GameState. Most tests build a flat stone world, change a few cells, light it if light
 * matters, and then act through an edit scope, the interaction calls or plain ticks. Results are
 * read back from the blocks, the inventory, the dropped item entities, the list of block changes
 * and the remesh queue. Those lists keep growing across steps, so tests clear them before the
 * action they want to measure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "app/play_frame.hpp"
#include "entities/entity.hpp"
#include "sim/edits/edits.hpp"
#include "sim/blocks/living.hpp"
#include "sim/step/streaming.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "worldgen/growth.hpp"
#include "worldgen/leaf_decay.hpp"
#include "worldgen/trees.hpp"

namespace morvatel {
namespace {

using KeySet = std::set<ChunkKey>;

// Copying into an ordered set lets the queue be compared with a literal whatever order it iterates
// in.
KeySet pending(const GameState& gs) { return {gs.streaming.remesh_chunks.begin(), gs.streaming.remesh_chunks.end()}; }

TEST(ChunkRebuild, TheEditedChunkNowItsFaceNeighboursLater) {
    auto gs = GameState::create(nullptr);
    std::vector<ChunkKey> meshed;
    gs->streaming.on_chunk_meshed = [&](ChunkKey k) { meshed.push_back(k); };
    struct Case {
        BlockPos cell;
        ChunkKey meshed;
        KeySet queued;
    };
    // Chunks are 16 blocks on a side, rounded down for negatives. Cell (16, 40, 5) lies in chunk
    // (1, 2, 0) at local x 0, so only the neighbour at chunk x 0 is queued. Cell (-1, 47, -16)
    // touches three faces of its chunk and queues three neighbours, and (5, 40, 5) touches none.
    const Case cases[] = {
        {{16, 40, 5}, {1, 2, 0}, {{0, 2, 0}}},
        {{-1, 47, -16}, {-1, 2, -1}, {{0, 2, -1}, {-1, 3, -1}, {-1, 2, -2}}},
        {{5, 40, 5}, {0, 2, 0}, {}},
    };
    for (const Case& c : cases) {
        meshed.clear();
        // The edited chunk starts out queued, so the test also proves that meshing it takes it off
        // the queue.
        gs->streaming.remesh_chunks = {c.meshed};
        gs->rebuild_chunk_at(c.cell);
        EXPECT_EQ(meshed, std::vector<ChunkKey>{c.meshed});
        EXPECT_EQ(pending(*gs), c.queued) << "the chunk meshed now is no longer pending";
    }
    // A lighting change queues the surrounding 3 x 3 x 3 block of chunks, clipped to the world's
    // height. At y 40 that is 27; y 3 has no layer below and y 95 none above, which leaves 3 x 3 x
    // 2 = 18.
    for (auto [y, keys] : {std::pair{3, 18u}, {40, 27u}, {95, 18u}}) {
        gs->streaming.remesh_chunks.clear();
        gs->rebuild_chunks_for_lighting({7, y, 7});
        EXPECT_EQ(gs->streaming.remesh_chunks.size(), keys) << y;
    }
}

// A stone world of 3 x 3 columns around the origin, lit, with the player on top.
struct StoneWorld {
    // Must be declared before w, because members are initialised in declaration order and w refers
    // into this object.
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    World& w = gs->sim.world;
    explicit StoneWorld(std::int32_t top = 62) {
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) {
                w.mark_column_loaded(cx, cz);
                // Six chunks cover y 0 to 95, so the air above the ground has chunks too.
                for (std::int32_t cy = 0; cy < 6; ++cy) w.chunk_or_create({cx, cy, cz});
            }
        for (std::int32_t x = -16; x < 32; ++x)
            for (std::int32_t z = -16; z < 32; ++z)
                for (std::int32_t y = 0; y <= top; ++y) w.set_block(x, y, z, block::STONE);
        gs->players.slots[0].position = {20.5f, static_cast<float>(top + 1), 20.5f};
    }
    // Kept apart from the constructor so that a test can carve or build first and have the first
    // light pass see the final terrain.
    void light() {
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) lighting::run_initial_pass_for_column(w, cx, cz, gs->sim.registry);
    }
    std::uint16_t block(BlockPos p) const { return w.get_block(p.x, p.y, p.z); }
    PlayWorld play() { return play_frame::world_of(*gs); }
};

TEST(ChunkRebuild, ATorchRelightsAndQueuesTheNeighbourItLit) {
    StoneWorld s;
    s.light();
    s.gs->players.slots[0].position = {10.5f, 63.0f, 12.5f};
    PlayWorld pw = s.play();
    s.gs->streaming.remesh_chunks.clear();
    edits::PlaceOutcome placed;
    {
        EditScope edit(pw);
        // The torch goes on top of the clicked block, at (10, 63, 8). Chunk x 1 starts at x 16,
        // six blocks away, so light there has crossed the border, and the neighbour needs a new
        // mesh although none of its blocks changed.
        placed = edits::place_block(edit.ctx, 0, {{10, 62, 8}, {0, 1, 0}, block::TORCH, false, {}});
    }
    ASSERT_EQ(placed, edits::PlaceOutcome::Placed);
    EXPECT_GT(s.w.block_light_at(16, 63, 8), 0) << "the light crossed the border";
    EXPECT_TRUE(s.gs->streaming.remesh_chunks.contains({1, 3, 0}));
}

TEST(FallingSand, ACaveUnderFallenSandGoesDark) {
    // A shaft from the surface down to y 56 with a pocket beside its foot.
    StoneWorld s;
    for (std::int32_t y = 56; y <= 62; ++y) s.w.set_block(8, y, 8, block::AIR);
    for (std::int32_t x = 9; x <= 11; ++x) s.w.set_block(x, 56, 8, block::AIR);
    s.light();
    ASSERT_GT(s.w.sky_light_at(11, 56, 8), 0);
    // Seven sand blocks match the seven shaft cells from y 56 to 62, so once fallen they fill the
    // shaft up to the surface and cut the pocket off from the sky.
    for (std::int32_t y = 63; y <= 69; ++y) s.w.set_block(8, y, 8, block::SAND);
    const std::array<float, 3> near{8.5f, 63.0f, 12.5f};
    // Falling is stepped directly, with one position beside the shaft passed in, and without
    // running the rest of the game tick.
    for (int step = 0; step < 40; ++step) (void)sim::run_falling_blocks(s.gs->sim, std::span(&near, 1));
    for (std::int32_t y = 56; y <= 62; ++y) ASSERT_EQ(s.block({8, y, 8}), block::SAND) << y;
    EXPECT_EQ(s.w.sky_light_at(11, 56, 8), 0);
}

// Walks every stored chunk and adds one for each block id the predicate accepts.
std::size_t count_blocks(const World& w, bool (*pred)(std::uint16_t)) {
    std::size_t n = 0;
    for (const auto& [key, chunk] : w.chunks)
        for (std::uint16_t id : chunk.blocks) n += pred(id);
    return n;
}

TEST(LivingGameState, ACutTreesLeavesVanishAndDropSaplings) {
    StoneWorld s;
    s.w.set_block(4, 62, 4, block::GRASS);
    auto tree = tree_shapes::grow_tree(s.w, tree_shapes::TreeSpecies::Oak, {4, 63, 4}, 11);
    s.light();
    const std::size_t leaves = count_blocks(s.w, leaf_decay::is_leaf);
    ASSERT_GT(leaves, 20u);
    PlayWorld pw = s.play();
    // Only cells that hold a log are cut, each in an edit scope of its own, so the leaves are left
    // for decay to remove.
    for (BlockPos p : tree)
        if (is_any_log_block(s.block(p))) {
            EditScope edit(pw);
            EditContext& ctx = edit.ctx;
            (void)edits::survival_break(ctx, 0, p, true);
        }
    ASSERT_EQ(count_blocks(s.w, is_any_log_block), 0u);
    std::size_t left = leaves;
    for (int t = 0; t < 700; ++t) {
        s.gs->tick();
        std::size_t now = count_blocks(s.w, leaf_decay::is_leaf);
        // The counts are unsigned, so if leaves ever increased the subtraction would wrap to a
        // huge number and fail this check as well.
        ASSERT_LE(left - now, 8u) << "at most eight a step";
        left = now;
    }
    EXPECT_EQ(left, 0u);
    std::size_t saplings = 0;
    s.gs->sim.entities.each<ItemEntity>([&](Entity, ItemEntity& item) {
        // Adds one for each dropped sapling entity, whatever its stack size.
        saplings += item.stack.item.material_id() == MaterialId::OakSapling;
    });
    EXPECT_GT(saplings, 0u);
}

TEST(LivingGameState, AGeneratedTreeLosesTheLeavesItsTrunkHeld) {
    auto gs = GameState::create(nullptr);
    World& w = gs->sim.world;
    // The first seed with a tree trunk near spawn.
    std::vector<BlockPos> trunk;
    // Tries seeds until a trunk turns up, resetting the simulation and loading the columns around
    // the origin each time. Once trunk is filled, the loop conditions end the whole search.
    for (std::uint32_t seed = 1; seed < 40 && trunk.empty(); ++seed) {
        sim::reset(gs->sim, seed, DESKTOP_START_TIME);
        for (ColumnKey c : sim::columns_around({0, 0}, 2)) sim::load_column(gs->sim, c);
        for (std::int32_t x = -12; x <= 12 && trunk.empty(); ++x)
            for (std::int32_t z = -12; z <= 12 && trunk.empty(); ++z)
                for (std::int32_t y = 1; y < 90; ++y) {
                    std::uint16_t below = w.get_block(x, y - 1, z);
                    // A log standing on grass or dirt is the foot of a trunk; this passes over
                    // logs higher up in a tree. The scan starts at y 1 so that the block below
                    // exists.
                    if (!is_any_log_block(w.get_block(x, y, z)) || (below != block::GRASS && below != block::DIRT))
                        continue;
                    for (std::int32_t t = y; is_any_log_block(w.get_block(x, t, z)); ++t) trunk.push_back({x, t, z});
                    break;
                }
    }
    ASSERT_GE(trunk.size(), 3u);
    PlayWorld pw = play_frame::world_of(*gs);
    gs->players.slots[0].position = {static_cast<float>(trunk[0].x) + 0.5f, static_cast<float>(trunk[0].y),
                             static_cast<float>(trunk[0].z) + 2.5f};
    for (BlockPos p : trunk) {
        EditScope edit(pw);
        EditContext& ctx = edit.ctx;
        (void)edits::survival_break(ctx, 0, p, true);
    }
    // Collects the leaves within five blocks of each trunk cell. These boxes overlap heavily, so
    // the list is sorted and duplicates dropped before it is counted.
    auto leaves_near = [&] {
        std::vector<BlockPos> out;
        for (BlockPos t : trunk)
            for (std::int32_t dx = -5; dx <= 5; ++dx)
                for (std::int32_t dy = -5; dy <= 5; ++dy)
                    for (std::int32_t dz = -5; dz <= 5; ++dz) {
                        BlockPos c{t.x + dx, t.y + dy, t.z + dz};
                        if (leaf_decay::is_leaf(w.get_block(c.x, c.y, c.z))) out.push_back(c);
                    }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };
    const std::size_t before = leaves_near().size();
    for (int t = 0; t < 700; ++t) gs->tick();
    const auto after = leaves_near();
    EXPECT_LT(after.size(), before);
    // Leaves of other trees may lie in the same boxes, so the test cannot demand zero. It asks
    // that some are gone and that each one left still has support.
    for (BlockPos leaf : after) EXPECT_TRUE(leaf_decay::is_supported(w, leaf)) << "an orphaned leaf stayed";
}

TEST(LivingGameState, WheatSownByHandRipensInDaylightNotInTheDark) {
    StoneWorld s;
    // A lit field and one under a stone cap, each with water beside it.
    const BlockPos lit{10, 62, 10}, dark{-10, 62, -10};
    for (BlockPos soil : {lit, dark}) {
        s.w.set_block(soil.x, soil.y, soil.z, block::TILLED_SOIL);
        s.w.set_block(soil.x + 2, soil.y, soil.z, block::WATER);
    }
    // A roof at y 65 and walls at y 63 and 64 close off the dark field. The room inside spans -12
    // to -8 on both axes, which leaves space for the player to stand and sow.
    for (std::int32_t x = -13; x <= -7; ++x)
        for (std::int32_t z = -13; z <= -7; ++z) s.w.set_block(x, 65, z, block::STONE);
    for (std::int32_t y = 63; y <= 64; ++y)
        for (std::int32_t i = -13; i <= -7; ++i)
            for (BlockPos wall : {BlockPos{i, y, -13}, BlockPos{i, y, -7}, BlockPos{-13, y, i}, BlockPos{-7, y, i}})
                s.w.set_block(wall.x, wall.y, wall.z, block::STONE);
    // Runs after the roof and walls are up, so the dark field starts without daylight.
    s.light();

    PlayerSlot& player = s.gs->players.slots[0];
    player.inventory.slots[0] = ItemStack{Item::material(MaterialId::WheatSeeds), 2};
    player.hotbar_slot = 0;
    PlayWorld pw = s.play();
    for (BlockPos soil : {lit, dark}) {
        player.position = {static_cast<float>(soil.x) + 0.5f, 63.0f, static_cast<float>(soil.z) + 2.5f};
        // The aim is set by hand instead of being picked from a view, and the cooldown is cleared
        // so the second sowing is not held back by the first.
        player.pick_target = soil;
        player.pick_normal = {0, 1, 0};
        player.use_cooldown = 0;
        interaction::use_block(pw, 0);
        EXPECT_EQ(s.block({soil.x, soil.y + 1, soil.z}), block::WHEAT_STAGE_0);
    }
    EXPECT_FALSE(player.inventory.slots[0]) << "two seeds sown";
    ASSERT_EQ(s.gs->sim.changes.size(), 2u);
    EXPECT_EQ(s.gs->sim.changes[0], (BlockChange{lit.x, lit.y + 1, lit.z, block::WHEAT_STAGE_0, 0}));
    // Drops the two sowing edits so that the later count covers growth alone.
    s.gs->sim.changes.clear();

    player.position = {20.5f, 63.0f, 20.5f};
    for (int t = 0; t < 300; ++t) s.gs->tick();
    EXPECT_EQ(s.block({lit.x, lit.y + 1, lit.z}), block::WHEAT_STAGE_3);
    EXPECT_EQ(s.block({dark.x, dark.y + 1, dark.z}), block::WHEAT_STAGE_0);
    // Three edits are the lit crop's steps from stage 0 to 3. The dark crop and the rest of the
    // world added none.
    EXPECT_EQ(s.gs->sim.changes.size(), 3u) << "each stage goes out as an edit";

    // Ripe wheat yields its harvest and leaves the soil; what does not fit
    // lies at the block.
    for (auto& slot : player.inventory.slots) slot = ItemStack{Item::material(MaterialId::Stick), 64};
    player.position = {10.5f, 63.0f, 12.5f};
    // Mining state is filled in directly, in place of holding the button over many frames.
    player.mining_target = BlockPos{lit.x, lit.y + 1, lit.z};
    player.mining_progress = 1000;
    interaction::complete_break(pw, 0, {lit.x, lit.y + 1, lit.z});
    EXPECT_EQ(s.block({lit.x, lit.y + 1, lit.z}), block::TILLED_SOIL);
    std::size_t wheat = 0;
    s.gs->sim.entities.each<ItemEntity>([&](Entity, ItemEntity& item) {
        if (item.stack.item.material_id() == MaterialId::Wheat) wheat += item.stack.count;
        // The harvest must drop wheat and not the crop block itself as an item.
        EXPECT_NE(item.stack.item.block_id(), std::optional<std::uint16_t>(block::WHEAT_STAGE_3));
    });
    EXPECT_EQ(wheat, 1u);
    EXPECT_FALSE(s.gs->hud.play.toast && s.gs->hud.play.toast->text.starts_with("Inventory full"));
}

// One right-click on a cell with the given stack in hand.
struct Hand {
    StoneWorld s;
    PlayWorld pw = s.play();
    PlayerSlot& player = s.gs->players.slots[0];
    Hand() { player.position = {3.5f, 63.0f, 3.5f}; }
    // Overwrites slot 0 and clears the cooldown and the notice, so nothing from the previous click
    // hides this one's outcome. The other slots are left alone, which is why gained items can be
    // checked in slot 1 across clicks.
    void click(BlockPos cell, std::array<std::int32_t, 3> normal, std::optional<ItemStack> held) {
        player.inventory.slots[0] = held;
        player.hotbar_slot = 0;
        player.pick_target = cell;
        player.pick_normal = normal;
        player.use_cooldown = 0;
        s.gs->hud.play.toast.reset();
        interaction::use_block(pw, 0);
    }
    // An empty string means the click showed no notice.
    std::string notice() const { return s.gs->hud.play.toast ? s.gs->hud.play.toast->text : ""; }
    ItemStack mat(MaterialId m, std::uint8_t n = 1) { return {Item::material(m), n}; }
};

TEST(RightClick, TillingSowingAndGrowing) {
    Hand h;
    const BlockPos ground{3, 62, 1};
    h.s.w.set_block(ground.x, ground.y, ground.z, block::GRASS);
    const ItemStack hoe{Item::tool_new(ToolType::Hoe, ToolMaterial::Wood), 1};
    h.click(ground, {1, 0, 0}, hoe);
    EXPECT_EQ(h.s.block(ground), block::GRASS) << "a hoe works only on the top";
    // A use that does nothing leaves the cooldown at 0, while the successful tilling below sets it
    // to 8.
    EXPECT_EQ(h.player.use_cooldown, 0u);
    h.click(ground, {0, 1, 0}, hoe);
    EXPECT_EQ(h.s.block(ground), block::TILLED_SOIL);
    // The click worked on a copy, so the local hoe still has its starting durability to compare
    // with.
    EXPECT_LT(h.player.held_tool()->durability, hoe.item.as_tool()->durability);
    EXPECT_EQ(h.player.use_cooldown, 8u);

    h.click(ground, {1, 0, 0}, h.mat(MaterialId::WheatSeeds));
    // A block placed against the side face would land in (4, 62, 1), so that cell must still be
    // stone.
    EXPECT_EQ(h.s.block({4, 62, 1}), block::STONE) << "seeds on the side plant nothing";
    h.click(ground, {0, 1, 0}, ItemStack{Item::block(block::STONE), 1});
    EXPECT_EQ(h.s.block({3, 63, 1}), block::AIR) << "nothing is placed on tilled soil from above";

    const BlockPos crop{3, 63, 1};
    h.click(ground, {0, 1, 0}, h.mat(MaterialId::CornSeeds, 3));
    EXPECT_EQ(h.s.block(crop), block::CORN_STAGE_0);
    EXPECT_EQ(h.player.inventory.slots[0]->count, 2);
    h.click(crop, {0, 1, 0}, h.mat(MaterialId::Fertiliser, 2));
    EXPECT_EQ(h.s.block(crop), block::CORN_STAGE_1);
    // Jumps straight to the ripe stage; the refused feeding must then leave both items in the
    // stack.
    h.s.w.set_block(crop.x, crop.y, crop.z, block::CORN_STAGE_3);
    h.click(crop, {0, 1, 0}, h.mat(MaterialId::Bonemeal, 2));
    EXPECT_EQ(h.player.inventory.slots[0]->count, 2) << "bone meal on a ripe crop is kept";
}

TEST(RightClick, PapyrusTappingAndSalt) {
    Hand h;
    h.s.w.set_block(1, 62, 1, block::SAND);
    h.click({1, 62, 1}, {0, 1, 0}, h.mat(MaterialId::PapyrusReed));
    EXPECT_EQ(h.s.block({1, 63, 1}), block::AIR) << "no water beside";
    // Water now touches the sand on its -x side, and the same click that failed before plants the
    // reed.
    h.s.w.set_block(0, 62, 1, block::WATER);
    h.click({1, 62, 1}, {0, 1, 0}, h.mat(MaterialId::PapyrusReed));
    EXPECT_EQ(h.s.block({1, 63, 1}), block::PAPYRUS_STAGE_0);

    h.s.w.set_block(5, 63, 3, block::RUBBER_LOG);
    h.click({5, 63, 3}, {-1, 0, 0}, h.mat(MaterialId::Bucket));
    EXPECT_EQ(h.s.block({5, 63, 3}), block::RUBBER_LOG_TAPPED);
    EXPECT_EQ(h.player.inventory.slots[0], h.mat(MaterialId::Bucket)) << "the bucket is kept";
    // The bucket keeps slot 0, so the rubber lands in slot 1. The second tap finds the tapped log
    // and must leave that count at one.
    EXPECT_EQ(h.player.inventory.slots[1], h.mat(MaterialId::Rubber));
    EXPECT_EQ(h.notice(), "Tapped — rubber will be ready again at dawn.");
    h.click({5, 63, 3}, {-1, 0, 0}, h.mat(MaterialId::Bucket));
    EXPECT_EQ(h.player.inventory.slots[1], h.mat(MaterialId::Rubber)) << "a second tap gives nothing";

    h.s.w.set_block(2, 62, 3, block::DIRT);
    // Salt changes the clicked block itself and not the cell next to it, so a side face works. The
    // single salt is used up.
    h.click({2, 62, 3}, {1, 0, 0}, h.mat(MaterialId::Salt));
    EXPECT_EQ(h.s.block({2, 62, 3}), block::SALT_PATH);
    EXPECT_FALSE(h.player.inventory.slots[0]);
}

TEST(RightClick, HivesAndComposters) {
    Hand h;
    const BlockPos hive{3, 63, 1};
    h.s.w.set_block(hive.x, hive.y, hive.z, block::BEE_HIVE);
    h.click(hive, {0, 0, 1}, std::nullopt);
    EXPECT_EQ(h.notice(), "The hive has no honey yet — bees fill it over time.");
    // One unit of honey is enough for one harvest. The stick only brings up the hint and leaves
    // the honey, the shears then take it, and the next try finds the hive empty.
    h.s.w.block_entity_mut<HiveData>(hive)->honey = 1;
    h.click(hive, {0, 0, 1}, h.mat(MaterialId::Stick));
    EXPECT_EQ(h.notice(), "Use a Bucket (honey) or Shears (honeycomb) on the hive.");
    h.click(hive, {0, 0, 1}, ItemStack{Item::tool_new(ToolType::Shears, ToolMaterial::Iron), 1});
    EXPECT_EQ(h.notice(), "Sheared 3 Honeycomb from the hive.");
    EXPECT_EQ(h.player.inventory.slots[1], h.mat(MaterialId::Honeycomb, 3));
    h.click(hive, {0, 0, 1}, ItemStack{Item::tool_new(ToolType::Shears, ToolMaterial::Iron), 1});
    EXPECT_EQ(h.notice(), "The hive has no honey yet — bees fill it over time.");

    const BlockPos bin{5, 63, 3};
    h.s.w.set_block(bin.x, bin.y, bin.z, block::COMPOSTER);
    h.click(bin, {-1, 0, 0}, h.mat(MaterialId::WheatSeeds, 2));
    // One click moves a single item into the composter, so one of the two seeds stays in hand.
    EXPECT_EQ(h.s.w.composter_at(bin)->input, h.mat(MaterialId::WheatSeeds));
    EXPECT_EQ(h.player.inventory.slots[0]->count, 1);
    // Compost that does not fit lies at the composter.
    h.s.w.block_entity_mut<WorkstationState>(bin)->output = h.mat(MaterialId::Compost, 2);
    // With every slot full, the finished compost must leave the output and drop as an entity,
    // without losing either of the two pieces.
    for (auto& slot : h.player.inventory.slots) slot = h.mat(MaterialId::Stick, 64);
    h.click(bin, {-1, 0, 0}, h.mat(MaterialId::Stick, 64));
    EXPECT_FALSE(h.s.w.composter_at(bin)->output);
    std::size_t compost = 0;
    h.s.gs->sim.entities.each<ItemEntity>([&](Entity, ItemEntity& item) {
        if (item.stack.item.material_id() == MaterialId::Compost) compost += item.stack.count;
    });
    EXPECT_EQ(compost, 2u);
}

// A remote game's edit is the use of what its hand held, by the rules a
// local press runs: the hoe tills, the seed is planted, fertiliser grows one
// stage, and no hand makes a block of nothing.
TEST(RightClick, ARemoteGamesUsesFollowTheSameRules) {
    Hand h;
    PlayWorld pw = h.s.play();
    // All the edits share this one scope, and the block checks made while it is open already see
    // their effect. The order matters, as each accepted edit sets up the cell for the next: tilled
    // soil, then stage 0, then stage 1, then air.
    EditScope edit(pw);
    EditContext& ctx = edit.ctx;
    const auto hoe = Item::tool_new(ToolType::Hoe, ToolMaterial::Iron);
    const auto seeds = Item::material(MaterialId::WheatSeeds), feed = Item::material(MaterialId::Fertiliser);
    const ItemStack own{Item::block(block::DIRT), 7};
    h.player.inventory.slots[4] = own;
    h.s.w.set_block(3, 62, 1, block::GRASS);
    // The last argument is the item the remote hand held, and the edit names the block it wants.
    // Each refused try comes before the accepted one on the same cell, so it also must not have
    // changed that cell.
    EXPECT_FALSE(edits::apply_remote_edit(ctx, 0, {3, 62, 1, block::TILLED_SOIL, 0}, LOCAL_REACH_SQ, std::nullopt))
        << "an empty hand tills nothing";
    EXPECT_FALSE(edits::apply_remote_edit(ctx, 0, {3, 62, 1, block::TILLED_SOIL, 0}, LOCAL_REACH_SQ, seeds));
    EXPECT_TRUE(edits::apply_remote_edit(ctx, 0, {3, 62, 1, block::TILLED_SOIL, 0}, LOCAL_REACH_SQ, hoe));
    EXPECT_FALSE(edits::apply_remote_edit(ctx, 0, {3, 63, 1, block::WHEAT_STAGE_0, 0}, LOCAL_REACH_SQ, std::nullopt));
    EXPECT_TRUE(edits::apply_remote_edit(ctx, 0, {3, 63, 1, block::WHEAT_STAGE_0, 0}, LOCAL_REACH_SQ, seeds));
    EXPECT_FALSE(edits::apply_remote_edit(ctx, 0, {3, 63, 1, block::WHEAT_STAGE_1, 0}, LOCAL_REACH_SQ, seeds))
        << "a seed grows nothing";
    EXPECT_TRUE(edits::apply_remote_edit(ctx, 0, {3, 63, 1, block::WHEAT_STAGE_1, 0}, LOCAL_REACH_SQ, feed));
    EXPECT_EQ(h.s.block({3, 63, 1}), block::WHEAT_STAGE_1);
    EXPECT_FALSE(edits::apply_remote_edit(ctx, 0, {3, 63, 1, block::COBBLESTONE, 0}, LOCAL_REACH_SQ,
                                          Item::block(block::COBBLESTONE)))
        << "a crop becomes only what its harvest leaves";
    // Clearing an unripe crop is a plain break, so an empty hand is enough.
    EXPECT_TRUE(edits::apply_remote_edit(ctx, 0, {3, 63, 1, block::AIR, 0}, LOCAL_REACH_SQ, std::nullopt));
    EXPECT_EQ(h.s.block({3, 63, 1}), block::AIR);
    EXPECT_EQ(h.player.inventory.slots[4], own) << "the uses took nothing from the bag set aside";
}

}  // namespace
}  // namespace morvatel
