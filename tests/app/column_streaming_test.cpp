// Columns stream in from the workers and out to the save: the same script
// gives the same world with any number of workers, a column let go while it
// is being made never enters the world, and a long walk keeps memory to the
// loaded area while every player edit comes back.
#include <gtest/gtest.h>

#include "temp_worlds.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>

#include "app/game_state.hpp"
#include "common/worker_pool.hpp"
#include "save/save.hpp"
#include "save/world_meta.hpp"
#include "server/server.hpp"
#include "sim/edits/edits.hpp"
#include "sim/step/phases.hpp"
#include "sim/step/streaming.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;

// FNV-style hash: each byte is xored in and then multiplied. Passing the last result back in as h
// chains several buffers into one digest, so the order in which they are fed matters.
std::uint64_t fnv(std::uint64_t h, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// Blocks, meta, light, records and animals of every loaded column, and which
// columns those are.
std::uint64_t region_digest(const SimState& sim) {
    // The order of the loaded columns may depend on how they arrived. Sorting by x and then z
    // makes the digest depend on the content alone.
    std::vector<ColumnKey> cols(sim.world.loaded_columns.begin(), sim.world.loaded_columns.end());
    std::sort(cols.begin(), cols.end(), [](ColumnKey a, ColumnKey b) { return std::tie(a.x, a.z) < std::tie(b.x, b.z); });
    std::uint64_t h = sim::world_digest(sim, cols);
    // Adds the light of each chunk to what world_digest gives. A chunk that was never created is
    // skipped rather than hashed as empty.
    for (ColumnKey c : cols)
        for (std::int32_t y = 0; y < 6; ++y)
            if (const Chunk* chunk = sim.world.get_chunk({c.x, y, c.z})) h = fnv(h, chunk->light.data(), chunk->light.size());
    // The set puts the record positions in a fixed order before they are hashed. Only where a
    // record stands goes in at this point, not what it holds.
    std::set<std::tuple<int, int, int>> records;
    for (const auto& [p, e] : sim.world.block_entities) records.insert({p.x, p.y, p.z});
    for (const auto& r : records) h = fnv(h, &r, sizeof r);
    std::size_t entities = sim.entities.size();
    return fnv(h, &entities, sizeof entities);
}

struct Pour {
    // Height of the two cobblestones. The digest runs later look at (5, y, 4), beside the first of
    // them, to see whether fluid came down.
    int y = 0;
    std::vector<BlockChange> script;
};

// Water and lava poured side by side above the ground near (4, 4).
// What the hand held for each edit of the script: the block, or the bucket of the fluid.
std::optional<Item> hand_for(const BlockChange& e) {
    // A fluid is not held as a block, so the edit has to be backed by the matching bucket. Every
    // other block is held as itself.
    if (e.new_block == block::WATER) return Item::material(MaterialId::WaterBucket);
    if (e.new_block == block::LAVA) return Item::material(MaterialId::LavaBucket);
    return Item::block(e.new_block);
}

Pour pour_over(const SimState& s) {
    // Height of the highest block that is not air, searched down from y 95, or 0 if the column is
    // empty.
    auto top = [&](int x, int z) {
        for (int y = 95; y > 0; --y)
            if (s.world.get_block(x, y, z) != block::AIR) return y;
        return 0;
    };
    Pour p;
    // Three above the higher of the two grounds, so tops of 70 and 72 give 75. The cap at 90 keeps
    // the fluids at y + 1 and the player at y + 3 below the world's top layer, 95.
    p.y = std::min(std::max(top(4, 4), top(7, 4)) + 3, 90);
    // The order counts: each cobblestone must be there before the fluid that is poured on top of
    // it. The gap at x 5 and 6 is where water and lava can run down and meet.
    p.script = {{4, p.y, 4, block::COBBLESTONE, 0},
                {7, p.y, 4, block::COBBLESTONE, 0},
                {4, p.y + 1, 4, block::WATER, 0},
                {7, p.y + 1, 4, block::LAVA, 0}};
    return p;
}

constexpr std::uint32_t SEED = 9191;
constexpr int TICKS = 400;
// Over 400 ticks this comes to 60 blocks, from x 5.5 to 65.5, which crosses four column borders.
constexpr float WALK = 0.15f;  // blocks a tick along +x: the walk leaves and meets columns

std::uint64_t desktop_digest(unsigned workers) {
    // Declared before the game so that it is destroyed after it; the game holds a plain pointer to
    // this pool.
    WorkerPool pool(workers);
    test::TempWorlds worlds;
    auto gs = GameState::create(nullptr);
    gs->sim.builds.pool = &pool;
    gs->sim.biomes = BiomeGenerator{SEED};
    gs->display.settings.render_distance = 3;
    gs->begin_load();
    while (gs->step_load(7) > 0) {
    }
    Pour pour = pour_over(gs->sim);
    std::array<float, 3> at{5.5f, static_cast<float>(pour.y + 3), 4.5f};
    // Stands three blocks above the cobblestones and between them, so that each edit of the script
    // is within reach.
    gs->players.slots[0].position = at;
    PlayWorld pw{gs->sim, gs->players.slots, gs->hud.play, gs->sim.changes};
    EditScope edit(pw);
    EditContext& ctx = edit.ctx;
    for (const BlockChange& e : pour.script) EXPECT_TRUE(edits::apply_remote_edit(ctx, 0, e, LOCAL_REACH_SQ, hand_for(e)));
    for (int t = 0; t < TICKS; ++t) {
        at[0] += WALK;
        // The position is written anew and the velocity cleared every tick. The walk is then the
        // same in every run, whatever the physics did with the player in between.
        gs->players.slots[0].position = at;
        gs->players.slots[0].velocity = {};
        // A frame: streaming, then its step.
        gs->stream_chunks();
        gs->tick();
    }
    // Makes sure the digest covers a world in which something happened. Two runs where no fluid
    // moved would agree just as well and prove little.
    EXPECT_NE(gs->sim.world.get_block(5, pour.y, 4), block::AIR) << "the fluids ran";
    return region_digest(gs->sim);
}

std::uint64_t server_digest(unsigned workers) {
    WorkerPool pool(workers);
    test::TempWorlds worlds;
    GameServer server(0, "stream", SEED);
    server.sim.builds.pool = &pool;
    server.render_distance = 3;
    EXPECT_TRUE(server.initial_load());
    Pour pour = pour_over(server.sim);
    std::array<float, 3> at{5.5f, static_cast<float>(pour.y + 3), 4.5f};
    auto& remote = server.players.emplace_back(ServerPlayer::make(at));
    remote.server_driven = true;
    EditContext ctx = server.edit_context();
    for (const BlockChange& e : pour.script) EXPECT_TRUE(edits::apply_remote_edit(ctx, 0, e, REMOTE_REACH_SQ, hand_for(e)));
    for (int t = 0; t < TICKS; ++t) {
        at[0] += WALK;
        // Same walk as on the desktop, but there is no separate streaming call here: the server's
        // tick is the only thing run.
        server.players.back().position = at;
        server.players.back().velocity = {};
        server.tick();
    }
    EXPECT_NE(server.sim.world.get_block(5, pour.y, 4), block::AIR) << "the fluids ran";
    return region_digest(server.sim);
}

TEST(ColumnStreaming, TheSameScriptGivesTheSameWorldWithAnyNumberOfWorkers) {
    struct Host {
        const char* name;
        std::uint64_t (*run)(unsigned);
    };
    for (Host host : {Host{"desktop", desktop_digest}, Host{"server", server_digest}}) {
        // A pool without workers finishes each build as it is asked for, which gives the
        // reference. Each host is compared only with its own reference, never with the other host.
        const std::uint64_t synchronous = host.run(0);
        for (unsigned workers : {1u, 7u}) EXPECT_EQ(host.run(workers), synchronous) << host.name << ", " << workers << " workers";
    }
}

// Being marked loaded and having chunks are two separate things in World, so a column that slipped
// in halfway would show here even if the loaded mark is missing.
bool has_chunks(const World& w, ColumnKey c) {
    for (std::int32_t y = 0; y < 6; ++y)
        if (w.get_chunk({c.x, y, c.z})) return true;
    return false;
}

TEST(ColumnStreaming, AColumnLetGoWhileItIsMadeNeverEntersTheWorld) {
    for (unsigned workers : {0u, 1u, 7u}) {
        SCOPED_TRACE(workers);
        WorkerPool pool(workers);
        SimState sim;
        sim.builds.pool = &pool;
        const ColumnKey c{3, -2};

        ASSERT_TRUE(sim::request_column(sim, c, c));
        EXPECT_FALSE(sim::request_column(sim, c, c)) << "asked twice while in flight";
        EXPECT_EQ(sim.builds.started, 1u);
        // Let go between the request and the merge. With no workers the build is already finished
        // at this point, and it must still be thrown away.
        sim::drop_column(sim, c);
        EXPECT_TRUE(sim::merge_requested(sim).empty());
        EXPECT_FALSE(sim.world.is_column_loaded(c.x, c.z));
        EXPECT_FALSE(has_chunks(sim.world, c));

        // Asking again after the drop has to start a new build, which takes the counter from 1 to
        // 2. The dropped one must be neither reused nor left blocking the column.
        ASSERT_TRUE(sim::request_column(sim, c, c));
        EXPECT_EQ(sim::merge_requested(sim), std::vector<ColumnKey>{c});
        EXPECT_EQ(sim.builds.started, 2u) << "made once more, once";
        EXPECT_TRUE(sim.world.is_column_loaded(c.x, c.z));
        EXPECT_TRUE(has_chunks(sim.world, c));

        // Streaming: what the last step asked for is let go when the player is
        // far away by the next one.
        std::vector<ColumnKey> here{{0, 0}}, far{{400, 0}};
        // Radius 1 means 3 x 3 columns, so the limit of 9 lets all of them be asked for in one
        // step.
        auto first = sim::stream(sim, here, 1, 9);
        EXPECT_TRUE(first.loaded.empty()) << "nothing is in play before the next step";
        EXPECT_EQ(sim.builds.in_flight.size(), 9u);
        auto second = sim::stream(sim, far, 1, 9);
        // The far area spans x 399 to 401, so any x of 300 or less could only be left over from
        // the first request.
        for (ColumnKey k : second.loaded) EXPECT_GT(k.x, 300) << "a column let go came into play";
        for (std::int32_t x = -1; x <= 1; ++x)
            for (std::int32_t z = -1; z <= 1; ++z) EXPECT_FALSE(has_chunks(sim.world, {x, z}));
        auto third = sim::stream(sim, far, 1, 9);
        EXPECT_EQ(third.loaded.size(), 9u);
        EXPECT_TRUE(sim.world.is_column_loaded(400, 0));
    }
}

// The step of a game on screen never waits: a build still being made stays
// asked for, finished ones come in at most a budget at a time, nearest first.
TEST(ColumnStreaming, AStepThatDoesNotWaitTakesOnlyFinishedColumns) {
    WorkerPool pool(0);  // builds finish as they are asked for
    SimState sim;
    sim.builds.pool = &pool;
    // Put into the list by hand and never given to the pool, so it never finishes. It takes the
    // centre column, which is the nearest and so the first a waiting step would want.
    auto unfinished = std::make_shared<ColumnBuild>();
    unfinished->column = {0, 0};
    sim.builds.in_flight.push_back(unfinished);
    const std::vector<sim::StreamCentre> here{{{0, 0}, 1}};

    auto first = sim::stream_unwaiting(sim, here, 3);
    EXPECT_TRUE(first.loaded.empty());
    EXPECT_EQ(sim.builds.in_flight.size(), 4u) << "the unfinished build and three new ones";
    // Three builds are ready but the budget is two, so one of them has to stay for a later step.
    auto second = sim::stream_unwaiting(sim, here, 2);
    ASSERT_EQ(second.loaded.size(), 2u);
    // The sum is 1 for the four columns sharing a side with the centre and 2 for the corners, so a
    // corner here would mean a wrong order.
    for (ColumnKey c : second.loaded) EXPECT_EQ(std::abs(c.x) + std::abs(c.z), 1) << "the nearest first";
    EXPECT_FALSE(sim.world.is_column_loaded(0, 0)) << "a build still being made was waited for";
    // Six of the eight columns around the centre are still to come. At two a step these rounds are
    // more than enough, and the unfinished build is still in the list at the end.
    for (int step = 0; step < 8; ++step) (void)sim::stream_unwaiting(sim, here, 2);
    EXPECT_EQ(sim.world.loaded_columns.size(), 8u);
    EXPECT_EQ(sim.builds.in_flight, std::vector<std::shared_ptr<ColumnBuild>>{unfinished});
}

bool snowy(const BiomeGenerator& b, ColumnKey c) {
    // Judges the whole column by the block at its middle: column 2 is asked at 2 * 16 + 8 = 40.
    Biome biome = b.biome_at(c.x * 16 + 8, c.z * 16 + 8);
    return biome == Biome::SnowyTundra || biome == Biome::Mountains;
}

TEST(ColumnStreaming, ALongWalkThroughSnowKeepsMemoryToTheLoadedAreaAndEveryEdit) {
    test::TempWorlds worlds;
    constexpr std::uint32_t seed = 77;
    constexpr std::int32_t WALK_BLOCKS = 3000, STEP = 4, RD = 3;
    BiomeGenerator biomes{seed};
    // A row of columns with plenty of snow along the walk.
    std::int32_t row = 0, snowy_columns = 0;
    // Tries rows eight columns apart and counts the snowy ones among the 188 columns of the walk.
    // The loop stops as soon as a row has 40, so row still names the one just counted.
    for (std::int32_t z = 0; z < 200 && snowy_columns < 40; ++z) {
        row = z * 8;
        snowy_columns = 0;
        for (std::int32_t x = 0; x <= WALK_BLOCKS / 16; ++x) snowy_columns += snowy(biomes, {x, row}) ? 1 : 0;
    }
    ASSERT_GE(snowy_columns, 40);

    ASSERT_TRUE(save::save_world_meta("walk", WorldMeta::create_at("Walk", 0, seed)));
    auto gs = GameState::create(nullptr);
    gs->display.settings.render_distance = RD;
    gs->enter_world("walk");
    gs->begin_load();
    while (gs->step_load(64) > 0) {
    }
    World& w = gs->sim.world;
    // Two columns of margin beyond the render distance: 2 * (3 + 2) + 1 = 11 to a side, so at most
    // 121 columns and 726 chunks.
    const std::size_t side = 2 * (RD + 2) + 1, bound = side * side;
    // A copy taken before the walk, so that columns already marked by then can be told from those
    // the walk adds.
    const auto start_edited = w.edited_columns;

    std::vector<BlockPos> edits;
    std::size_t snow_changes = 0;
    auto walk = [&](std::int32_t from, std::int32_t to, bool build) {
        const std::int32_t dir = to > from ? STEP : -STEP;
        // The loop ends on x != to, so STEP must divide the distance evenly: 3000 / 4 = 750 steps.
        // A step of 7 would jump past the end and never stop.
        for (std::int32_t x = from; x != to; x += dir) {
            // Above the tallest mountain, where nothing can hurt the player.
            gs->players.slots[0].position = {static_cast<float>(x) + 0.5f, 100.0f, static_cast<float>(row * 16 + 8)};
            gs->players.slots[0].velocity = {};
            // Snow falls at every step rather than every five minutes.
            gs->sim.clock.tick_count = (gs->sim.clock.tick_count / 6000 + 1) * 6000 - 1;
            // Cleared on each step, so that the count below takes in only chunks touched by this
            // step.
            gs->streaming.remesh_chunks.clear();
            gs->stream_chunks();
            gs->tick();
            for (ChunkKey k : gs->streaming.remesh_chunks) snow_changes += snowy(biomes, {k.x, k.z}) ? 1 : 0;
            // Building happens at x 0, 400 and so on up to 2800, eight places at most, and only
            // where the column is already in. The check after the walk asks for at least five.
            if (build && x % 400 == 0 && w.is_loaded_at(x, row * 16 + 8)) {
                BlockPos p{x, 95, row * 16 + 8};
                w.place_player_block(p.x, p.y, p.z, block::GLASS);
                edits.push_back(p);
            }
            ASSERT_LE(w.loaded_columns.size(), bound);
            ASSERT_LE(w.chunks.size(), 6 * bound);
            if (x % 1000 == 0) {
                ASSERT_TRUE(gs->save_current_world());
            }
        }
    };
    walk(0, WALK_BLOCKS, true);
    ASSERT_GE(edits.size(), 5u);
    ASSERT_GE(snow_changes, 10u) << "snow fell along the walk";
    std::set<std::pair<int, int>> edited_cols;
    // Shifting right by 4 turns a block position into its column and also rounds down for negative
    // values: -1 becomes -1, where dividing by 16 would give 0.
    for (BlockPos p : edits) edited_cols.insert({p.x >> 4, p.z >> 4});
    for (const auto& c : start_edited) edited_cols.insert({c.x, c.z});
    EXPECT_EQ(w.edited_columns.size(), edited_cols.size()) << "only the player's edits mark columns";
    EXPECT_LE(w.parked_columns.size(), edited_cols.size());
    ASSERT_TRUE(gs->save_current_world());
    EXPECT_TRUE(w.parked_columns.empty()) << "the save lets parked columns go";

    std::set<std::pair<int, int>> saved;
    // Reads the columns back from the chunk file names on disk. Each must be an edited one, so
    // terrain and snow alone never cost a file.
    for (const auto& f : fs::directory_iterator(worlds.dir() / "walk" / "chunks"))
        if (auto k = save::parse_chunk_file_name(f.path().filename().string())) saved.insert({k->x, k->z});
    for (const auto& c : saved) EXPECT_TRUE(edited_cols.contains(c)) << c.first << ", " << c.second;

    walk(WALK_BLOCKS, 0, false);
    for (BlockPos p : edits) {
        gs->players.slots[0].position = {static_cast<float>(p.x) + 0.5f, 100.0f, static_cast<float>(p.z) + 0.5f};
        // A column is asked for in one call and comes in with a later one, so up to three calls
        // are allowed before it counts as missing.
        for (int t = 0; t < 3 && !w.is_loaded_at(p.x, p.z); ++t) gs->stream_chunks();
        ASSERT_TRUE(w.is_loaded_at(p.x, p.z));
        EXPECT_EQ(w.get_block(p.x, p.y, p.z), block::GLASS) << p.x;
        ASSERT_LE(w.loaded_columns.size(), bound);
    }
}

}  // namespace
}  // namespace morvatel
