// Chat commands inside one frame: a give, and a full-size box edit with its relight.
#include <benchmark/benchmark.h>

#include "app/command_handback.hpp"
#include "app/game_state.hpp"
#include "commands/builtins.hpp"
#include "commands/dispatch.hpp"
#include "sim/state/player_record.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

// The command is parsed and run against a bare world and one player, with no game state around it.
// The context refers to these locals, and the slot holds pointers to the player and the edit, so
// they must outlive the loop.
void BM_DispatchGive(benchmark::State& state) {
    World world;
    std::uint32_t t = 0, s = 1;
    bool creative = false, cheats = false, ever = false, lost = false;
    PlayMode mode = PlayMode::Survival;
    PlayerRecord player;
    commands::WorldEditSlot edit;
    std::vector<commands::CommandSlot> slots{{&player, &edit}};
    std::vector<commands::ChatLine> lines;
    commands::CommandRegistry registry;
    commands::builtins::register_all(registry);
    commands::give::resolve_item("stone", 1);  // builds the name tables once
    for (auto _ : state) {
        // Emptied each time so replies don't pile up and slow later iterations.
        lines.clear();
        commands::CommandContext ctx{world, t, s, creative, mode, slots, lines, registry, cheats, ever, lost, 0, 0, 0, 1};
        benchmark::DoNotOptimize(commands::dispatch::dispatch("/give stone 64", ctx, registry));
        // The given stack is taken back, so each give meets the same empty inventory.
        player.inventory.slots[0].reset();
    }
}
BENCHMARK(BM_DispatchGive);

// 200 x 100 x 100 cells, every column loaded; the frame's relight and re-mesh queue included.
void BM_WorldEditSetTwoMillion(benchmark::State& state) {
    auto gs = GameState::create(nullptr);
    // Columns are 16 wide, so this covers x -16 to 223 and z -16 to 127: the box plus a margin of
    // at least one column on each side.
    for (std::int32_t cx = -1; cx <= 13; ++cx)
        for (std::int32_t cz = -1; cz <= 7; ++cz) gs->sim.world.mark_column_loaded(cx, cz);
    // Both corners are inside the box: 200 x 100 x 100 is 2,000,000 cells.
    gs->players.slots[0].world_edit.pos1 = BlockPos{0, 0, 0};
    gs->players.slots[0].world_edit.pos2 = BlockPos{199, 99, 99};
    bool stone = false;
    for (auto _ : state) {
        // Alternating the block makes each command change the whole box; setting the same one
        // twice would leave nothing to change.
        stone = !stone;
        run_chat_command(*gs, stone ? "/we set stone" : "/we set dirt");
        state.PauseTiming();
        gs->streaming.remesh_chunks.clear();
        gs->hud.screens_ui.chat.log.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WorldEditSetTwoMillion)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvatel
