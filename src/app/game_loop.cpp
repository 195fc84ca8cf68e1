// GameState::tick: the fixed 50 ms world step and the order of its phases.
#include <cmath>

#include "app/game_state.hpp"
#include "common/log.hpp"
#include "app/player_steps.hpp"
#include "world/block_ids.hpp"
#include "worldgen/fluids.hpp"

namespace morvatel {

void GameState::tick() {
    auto phase = [&](int n) {
        if (phase_trace) phase_trace->push_back(n);
    };

    phase(1);  // one-shot requests left by the frame
    phase(2);
    ++tick_count;
    phase(3);  // a running race
    phase(4);
    if (world.age_ticks != UINT64_MAX) ++world.age_ticks;
    phase(5);  // vow countdown
    phase(6);  // animal products
    phase(7);
    time_of_day = (time_of_day + time_step) % 24000;

    phase(8);
    if (tick_count != 0 && tick_count >= rain_until && tick_count % 1200 == 0) {
        std::uint64_t h = (tick_count * 0x9E3779B97F4A7C15ull) >> 33;
        if (h % 100 < 22) {
            std::uint64_t end = tick_count + 1200 + (h % 4) * 600;
            rain_until = end;
            if (h % 3 == 0) thunder_until = end;
        }
    }
    if (tick_count < thunder_until && tick_count != 0 && tick_count % 160 == 0 && !slots.empty()) {
        std::uint64_t g = tick_count * 0xC4CEB9FE1A85EC53ull;
        std::uint64_t r = g >> 31;
        if (r % 100 < 55) lightning_flash = 1.0f;
    }

    phase(9);
    if (++autosave_counter > 5999) {
        autosave_counter = 0;
        if (auto saved = autosave_current_world(); !saved)
            log::get("morvatel_engine::game_loop")->error("Autosave failed: {}", saved.error());
    }
    phase(10);  // design wardrobe save
    phase(11);  // natural mob spawning
    phase(12);  // villages and hideouts every 20 ticks
    phase(13);  // brigands, snowfall, rubber, salt licks, bounties, auctions
    phase(14);  // latent prints
    phase(15);  // knights
    phase(16);  // villages, reputation and raids
    phase(17);  // player steps
    player_steps::run(*this, play);

    ++block_sim_counter;
    if (block_sim_counter % 4 == 0) {
        phase(18);
        auto changed = fluids::tick(water, lava, world).all();
        for (const BlockPos& p : changed) remesh_chunks.insert(chunk_key_of(p));
        phase(19);  // villagers, campfires, composters, kegs, drying racks, plan building
    }
    phase(20);  // creatures, power, carts, combat, items, markers
}

}  // namespace morvatel
