// Goals: the guide's first hut build (125 cells cleared, 85 blocks set, the
// light moved and the chunks holding the hut meshed) under 5 ms, so entering a new
// world does not hitch; one frame of the villager dialogue for four
// split-screen players in a world of 20 villages under 0.3 ms.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <unordered_set>

#include "app/game_state.hpp"
#include "app/talk_frame.hpp"
#include "entities/entity.hpp"
#include "entities/villager.hpp"
#include "render/mesh.hpp"
#include "sim/state/quests.hpp"
#include "sim/villages/tavrik.hpp"
#include "sim/villages/villager_talk.hpp"
#include "ui/village_badge.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"

namespace morvatel {
namespace {

// Stone up to y 62 and grass at 63 over the 3 x 3 columns round the origin, lit.
World grass_plain(const BlockRegistry& registry) {
    World w;
    for (std::int32_t cx = -1; cx <= 1; ++cx)
        for (std::int32_t cz = -1; cz <= 1; ++cz) {
            w.mark_column_loaded(cx, cz);
            for (std::int32_t cy = 0; cy < 4; ++cy) w.chunk_or_create({cx, cy, cz}).blocks.fill(block::STONE);
        }
    for (int x = -16; x < 32; ++x)
        for (int z = -16; z < 32; ++z) w.set_block(x, 63, z, block::GRASS);
    for (std::int32_t cx = -1; cx <= 1; ++cx)
        for (std::int32_t cz = -1; cz <= 1; ++cz) lighting::run_initial_pass_for_column(w, cx, cz, registry);
    return w;
}

void BM_GuideFirstHutBuild(benchmark::State& state) {
    SimState base;
    base.world = grass_plain(base.registry);
    base.world.tavrik.enabled = true;
    std::size_t meshed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto sim = std::make_unique<SimState>();
        sim->world = base.world;
        state.ResumeTiming();
        auto built = tavrik::tick_spawn(*sim);
        // What the game does with the build at once: the chunks that hold a
        // change get new meshes; the neighbours whose light moved are queued
        // for the frames after, as the game queues them.
        std::unordered_set<ChunkKey, ChunkKeyHash> keys;
        for (const BlockChange& c : built.changes) keys.insert(chunk_key_of(c.x, c.y, c.z));
        for (ChunkKey k : keys)
            if (sim->world.get_chunk(k))
                meshed += mesh::build_chunk_meshes(k, sim->world, sim->registry).opaque_mesh.vertices.size();
        state.PauseTiming();
        sim.reset();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(meshed);
}
BENCHMARK(BM_GuideFirstHutBuild)->Unit(benchmark::kMillisecond);

// Four players each talking to a farmer of their own village, each with a
// quest under way against a full inventory; the villages are raided and have
// their defenders.
void BM_VillagerDialogueFourPlayers(benchmark::State& state) {
    auto gs = GameState::create(nullptr);
    while (gs->players.slots.size() < 4)
        gs->players.slots.push_back(PlayerSlot::create(static_cast<std::uint32_t>(gs->players.slots.size()), {0, 80, 0}, 1.0f));
    World& w = gs->sim.world;
    for (int v = 0; v < 20; ++v) {
        const GridCell cell{v % 5, v / 5};
        w.village_anchors[cell] = {cell.x * 96, 64, cell.z * 96};
        for (std::uint64_t p = 0; p < 6; ++p) w.raid_leaderboard[{cell, p}] = static_cast<std::uint32_t>(3 + p * v);
        Raid r;
        r.id = static_cast<std::uint32_t>(v + 1);
        r.village_id = cell;
        r.village_anchor = w.village_anchors[cell];
        r.treasury_drain = 120;
        r.status = v % 2 ? RaidStatus::Active : RaidStatus::Warned;
        w.raids.push_back(r);
    }
    const hud_ui::Viewport views[4] = {{0, 0, 640, 360}, {640, 0, 640, 360}, {0, 360, 640, 360}, {640, 360, 640, 360}};
    for (std::size_t i = 0; i < 4; ++i) {
        PlayerSlot& s = gs->players.slots[i];
        const BlockPos home = w.village_anchors[{static_cast<std::int32_t>(i), 0}];
        s.position = {home.x + 3.5f, 64.0f, home.z + 3.5f};
        const Entity farmer = spawn_mob(gs->sim.entities, MobType::Villager, {home.x + 5.5f, 64.0f, home.z + 3.5f});
        auto* vc = gs->sim.entities.get<VillagerComponent>(farmer);
        vc->profession = Profession::Farmer;
        vc->gossip = "The wheat came in early this year, and the miller is smug about it.";
        villager_talk::accept(s.quests, static_cast<std::uint32_t>(i), farmer, *quest::generate_quest(Profession::Farmer, 2));
        for (std::size_t k = 0; k < INVENTORY_SLOTS; ++k)
            s.inventory.slots[k] = ItemStack{Item::block(static_cast<std::uint16_t>(1 + k % 12)), 20};
        s.talking_to_villager = farmer;
        s.reputation.scores[{static_cast<std::int32_t>(i), 0}] = static_cast<std::int16_t>(10 * i);
    }
    for (auto _ : state) {
        gs->gui->begin_frame(1280, 720, 1.0 / 60);
        for (std::size_t i = 0; i < 4; ++i) {
            benchmark::DoNotOptimize(talk_frame::draw_villager(*gs, i, views[i]));
            hud_ui::draw_village_reputation(*gs->gui, views[i], i, gs->players.slots[i].position, w.village_anchors,
                                            gs->players.slots[i].reputation.scores);
        }
        ImGui::Render();
    }
}
BENCHMARK(BM_VillagerDialogueFourPlayers)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvatel
