// A frame of rain at the full particle budget, and the audio mix of many voices.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/audio.hpp"
#include "app/frame_effects.hpp"
#include "app/game_state.hpp"

namespace morvatel {
namespace {

// Runs two separate benchmarks: one passes a game with an already full particle list through
// frame_effects::run, the other mixes 32 voices into a short buffer. The rain setup is made once
// and keeps evolving from frame to frame, while the mixer is refilled with the timer paused before
// each mix.
void BM_RainFrameAtFullBudget(benchmark::State& state) {
    auto gs = GameState::create(nullptr);
    gs->sim.world.clear();
    for (std::int32_t x = -16; x < 32; ++x)
        for (std::int32_t z = -16; z < 32; ++z) gs->sim.world.set_block(x, 60, z, 1);
    gs->players.slots[0].position = {8.5f, 61, 8.5f};
    gs->sim.weather.rain_until = ~0ull;
    auto now = std::chrono::steady_clock::now();
    gs->display.frame_effects.last_update = now;
    // A list at its budget, as a long shower with snow and smoke leaves it.
    auto& list = gs->display.frame_effects.particles.particle_list;
    for (std::size_t i = 0; list.size() < 2048; ++i) {
        particles::Particle p;
        // Scatters the particles over a 24 by 24 area above the floor, at heights 70 to 82. For i
        // = 100 the position is (0, 79, 0).
        p.position = {static_cast<float>(i % 24) - 4, 70.0f + static_cast<float>(i % 13), static_cast<float>(i / 24 % 24) - 4};
        // A lifetime far longer than the run, so the prefilled particles do not simply age out of
        // the list.
        p.life = p.max_life = 1e9f;
        p.size = 0.1f;
        list.push_back(p);
    }
    for (auto _ : state) {
        // The clock is advanced by hand, so the time step given to the effects does not depend on
        // how fast the machine is.
        now += std::chrono::milliseconds(16);
        frame_effects::run(*gs, now);
        benchmark::DoNotOptimize(gs->display.frame_effects.instances.data());
    }
    state.counters["particles"] = static_cast<double>(gs->display.frame_effects.particles.particle_list.size());
}
BENCHMARK(BM_RainFrameAtFullBudget)->Unit(benchmark::kMicrosecond);

void BM_Mix32VoicesFor10ms(benchmark::State& state) {
    // 441 samples last 10 ms at 44,100 samples a second.
    std::vector<float> out(441);
    auto voice = tone_samples(2.0f, 440, 0.1f);
    Mixer m;
    for (auto _ : state) {
        state.PauseTiming();
        // Voices left over from the last mix would otherwise add to the 32 put in below.
        m.voices.clear();
        for (int i = 0; i < 32; ++i) m.add(voice);
        state.ResumeTiming();
        m.mix(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Mix32VoicesFor10ms)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvatel

