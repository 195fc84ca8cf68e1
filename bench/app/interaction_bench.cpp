// One slot's frame of interaction, and a break through to the new mesh.
#include <benchmark/benchmark.h>

#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "items/mining.hpp"
#include "render/mesh.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"

namespace morvatel {
namespace {

// Times interaction::run_slot for one player holding the attack button, first as an ordinary frame
// that makes little mining progress, then as the frame in which the block breaks. Scene owns the
// game and the PlayWorld that refers into it, and supplies the callbacks for meshing. Since
// run_slot changes the slot and the world, both benchmarks put back what matters to them before
// each call.
constexpr BlockPos TARGET{3, 64, -2};

// Four columns of stone up to y 62, the player on top looking at TARGET.
struct Scene {
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    PlayState play;
    // Holds references into gs and play, so it has to be declared after both: members are built in
    // the order of their declaration.
    PlayWorld pw{gs->sim, gs->players.slots, play, gs->sim.changes};
    std::size_t meshed_vertices = 0;

    Scene() {
        for (std::int32_t cx = -1; cx <= 0; ++cx)
            for (std::int32_t cz = -1; cz <= 0; ++cz) gs->sim.world.mark_column_loaded(cx, cz);
        for (int x = -16; x < 16; ++x)
            for (int z = -16; z < 16; ++z)
                for (int y = 0; y <= 62; ++y) gs->sim.world.set_block(x, y, z, block::STONE);
        // Light is worked out once the ground is complete; TARGET is added only afterwards.
        for (std::int32_t cx = -1; cx <= 0; ++cx)
            for (std::int32_t cz = -1; cz <= 0; ++cz)
                lighting::run_initial_pass_for_column(gs->sim.world, cx, cz, gs->sim.registry);
        gs->sim.world.set_block(TARGET.x, TARGET.y, TARGET.z, block::STONE);
        // Feet at 63 rest on the stone layer at 62. TARGET shares the player's x, lies one block
        // above foot level and its centre is 3 blocks away towards negative z.
        gs->players.slots[0].position = {3.5f, 63.0f, 1.5f};
        gs->players.slots[0].inventory.slots[0] = ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron), 1};
        pw.sim.clock.tick_count = 100;
        // Both callbacks capture this, so a Scene must stay where it was built. The mesh is made
        // inside the call, which puts its cost into the timed part of a break.
        pw.rebuild_chunk_at = [this](BlockPos p) {
            auto meshes = mesh::build_chunk_meshes(chunk_key_of(p), gs->sim.world, gs->sim.registry);
            meshed_vertices += meshes.opaque_mesh.vertices.size();
        };
        pw.queue_light_remesh = [this](BlockPos p) { gs->streaming.remesh_chunks.insert(chunk_key_of(p)); };
    }
    PlayerIntent attack() const {
        PlayerIntent i;
        i.cursor_captured = true;
        i.primary_held = true;
        return i;
    }
};

void BM_InteractionFrame(benchmark::State& state) {
    Scene s;
    s.pw.steps_this_frame = 1;
    PlayerIntent intent = s.attack();
    for (auto _ : state) {
        // Without the reset, progress would add up over the iterations until the block broke.
        s.gs->players.slots[0].mining_progress = 0;
        interaction::run_slot(s.pw, 0, intent, 0.002f);
        benchmark::DoNotOptimize(s.gs->players.slots[0].crack);
    }
}
BENCHMARK(BM_InteractionFrame)->Unit(benchmark::kMicrosecond);

void BM_BreakThroughRemesh(benchmark::State& state) {
    Scene s;
    s.pw.steps_this_frame = 1;
    PlayerIntent intent = s.attack();
    PlayerSlot& slot = s.gs->players.slots[0];
    for (auto _ : state) {
        state.PauseTiming();
        s.gs->sim.world.set_block(TARGET.x, TARGET.y, TARGET.z, block::STONE);
        // The target and a large progress value are set together, so that the single timed call
        // finishes the block instead of starting on it.
        slot.mining_target = TARGET;
        slot.mining_progress = 1000;
        // Gives every iteration the same tool and an empty second slot, whatever the last break
        // left there.
        slot.inventory.slots[0] = ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron), 1};
        slot.inventory.slots[1].reset();
        s.gs->sim.changes.clear();
        state.ResumeTiming();
        interaction::run_slot(s.pw, 0, intent, 0.002f);
    }
    // Looks only at the outcome of the last iteration, because each one puts the stone back first.
    if (s.gs->sim.world.get_block(TARGET.x, TARGET.y, TARGET.z) != 0) state.SkipWithError("the block did not break");
}
BENCHMARK(BM_BreakThroughRemesh)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvatel
