#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "save/save.hpp"
#include "save/worlds_folder.hpp"

using namespace morvatel;
namespace fs = std::filesystem;

namespace {

// 2,000 chunks of varied blocks around the origin.
World big_world() {
    World w;
    for (int i = 0; i < 2000; ++i) {
        ChunkKey key{i % 40 - 20, i / 40 % 5, i / 200 - 5};
        Chunk& c = w.chunk_or_create(key);
        for (std::size_t j = 0; j < CHUNK_CELLS; ++j) c.blocks[j] = static_cast<std::uint16_t>((j * 7 + static_cast<std::size_t>(i)) % 300);
    }
    return w;
}

save::SaveInputs inputs() {
    save::SaveInputs in;
    in.players.emplace_back();
    in.players[0].inventory.assign(36, SavedSlot::block(1, 64));
    return in;
}

struct TempRoot {
    fs::path path = fs::temp_directory_path() / ("morvatel-save-bench-" + std::to_string(::getpid()));
    TempRoot() {
        fs::remove_all(path);
        fs::create_directories(path);
        ::setenv("MORVATEL_WORLDS_DIR", path.c_str(), 1);
    }
    ~TempRoot() { fs::remove_all(path); }
};

// Every chunk file new: the first save of a world.
void BM_SaveNew2000Chunks(benchmark::State& state) {
    TempRoot root;
    World w = big_world();
    auto in = inputs();
    int n = 0;
    for (auto _ : state) {
        auto r = save::save_world(fmt::format("bench{}", n++), w, in);
        if (!r) state.SkipWithError(r.error().c_str());
    }
}
BENCHMARK(BM_SaveNew2000Chunks)->Unit(benchmark::kMillisecond);

// A later save after play changed 20 of the 2,000 chunks.
void BM_Resave2000Chunks20Changed(benchmark::State& state) {
    TempRoot root;
    World w = big_world();
    auto in = inputs();
    if (!save::save_world("bench", w, in)) state.SkipWithError("save failed");
    std::uint16_t id = 1;
    for (auto _ : state) {
        state.PauseTiming();
        ++id;
        for (int i = 0; i < 20; ++i) w.set_block(i * 16 - 320, 5, -80, id);
        state.ResumeTiming();
        auto r = save::save_world("bench", w, in);
        if (!r) state.SkipWithError(r.error().c_str());
    }
}
BENCHMARK(BM_Resave2000Chunks20Changed)->Unit(benchmark::kMillisecond);

void BM_Load2000Chunks(benchmark::State& state) {
    TempRoot root;
    World w = big_world();
    if (!save::save_world("bench", w, inputs())) state.SkipWithError("save failed");
    for (auto _ : state) {
        World fresh;
        auto r = save::load_world("bench", fresh);
        if (!r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(fresh.chunks.size());
    }
}
BENCHMARK(BM_Load2000Chunks)->Unit(benchmark::kMillisecond);

WorldSave record_with_block_entities(int n) {
    WorldSave s;
    s.players.emplace_back();
    for (int i = 0; i < n; ++i) s.signs.push_back({i, 64, -i, "A sign of some length"});
    for (int i = 0; i < n; ++i) s.block_meta.push_back({i, 65, -i, 3});
    return s;
}

void BM_EncodeRecord10000BlockEntities(benchmark::State& state) {
    WorldSave s = record_with_block_entities(10000);
    for (auto _ : state) benchmark::DoNotOptimize(encode_world_save(s));
}
BENCHMARK(BM_EncodeRecord10000BlockEntities)->Unit(benchmark::kMillisecond);

void BM_DecodeRecord10000BlockEntities(benchmark::State& state) {
    auto bytes = *encode_world_save(record_with_block_entities(10000));
    for (auto _ : state) benchmark::DoNotOptimize(read_world_save(bytes));
}
BENCHMARK(BM_DecodeRecord10000BlockEntities)->Unit(benchmark::kMillisecond);

}  // namespace
