#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "save/save.hpp"
#include "save/save_writer.hpp"
#include "save/worlds_folder.hpp"
#include "common/process_settings.hpp"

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
        set_process_settings(settings_from_environment());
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

// The tick's autosave of a 2,000-chunk world through the writer after play
// changed 20 chunks. Held: what the tick thread pays (gather and submit); the
// write runs on the worker while timing is paused.
void BM_Autosave2000ChunksHeld(benchmark::State& state) {
    TempRoot root;
    World w = big_world();
    auto in = inputs();
    if (!save::save_world("bench", w, in) || !save::autosave_world("bench", w, in)) state.SkipWithError("save failed");
    save::SaveWriter writer;
    std::uint16_t id = 1;
    for (auto _ : state) {
        state.PauseTiming();
        ++id;
        for (int i = 0; i < 20; ++i) w.set_block(i * 16 - 320, 5, -80, id);
        state.ResumeTiming();
        auto snap = save::gather_save_snapshot(save::SaveKind::Autosave, "bench", w, in);
        if (!snap) state.SkipWithError(snap.error().c_str());
        writer.submit(std::move(*snap));
        state.PauseTiming();
        if (auto r = writer.wait(); !r) state.SkipWithError(r.error().c_str());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Autosave2000ChunksHeld)->Unit(benchmark::kMillisecond);

// The same autosave from gather to the last file on disk.
void BM_Autosave2000ChunksTotal(benchmark::State& state) {
    TempRoot root;
    World w = big_world();
    auto in = inputs();
    if (!save::save_world("bench", w, in) || !save::autosave_world("bench", w, in)) state.SkipWithError("save failed");
    save::SaveWriter writer;
    std::uint16_t id = 1;
    for (auto _ : state) {
        state.PauseTiming();
        ++id;
        for (int i = 0; i < 20; ++i) w.set_block(i * 16 - 320, 5, -80, id);
        state.ResumeTiming();
        auto snap = save::gather_save_snapshot(save::SaveKind::Autosave, "bench", w, in);
        if (!snap) state.SkipWithError(snap.error().c_str());
        writer.submit(std::move(*snap));
        if (auto r = writer.wait(); !r) state.SkipWithError(r.error().c_str());
    }
}
BENCHMARK(BM_Autosave2000ChunksTotal)->Unit(benchmark::kMillisecond);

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

// A world with n block entities of four kinds, some holding items.
World world_with_block_entities(int n) {
    World w;
    for (int i = 0; i < n; ++i) {
        BlockPos p{i % 100, 64, i / 100};
        switch (i % 4) {
            case 0: {
                ChestData chest = ChestData::for_tier(ChestTier::Basic);
                chest.slots[static_cast<std::size_t>(i) % 27] = ItemStack{Item::block(3), 64};
                w.insert_chest(p, chest);
                break;
            }
            case 1: w.insert_sign(p, SignData{"A sign of some length"}); break;
            case 2: w.insert_furnace(p, FurnaceData{}); break;
            default: w.insert_campfire(p, CampfireData{}); break;
        }
    }
    return w;
}

WorldSave record_with_block_entities(int n) { return save::gather_world_save(world_with_block_entities(n), inputs()); }

// Gathering from the live world and encoding, as a save does.
void BM_EncodeRecord10000BlockEntities(benchmark::State& state) {
    World w = world_with_block_entities(10000);
    auto in = inputs();
    for (auto _ : state) benchmark::DoNotOptimize(encode_world_save(save::gather_world_save(w, in)));
}
BENCHMARK(BM_EncodeRecord10000BlockEntities)->Unit(benchmark::kMillisecond);

void BM_DecodeRecord10000BlockEntities(benchmark::State& state) {
    auto bytes = *encode_world_save(record_with_block_entities(10000));
    for (auto _ : state) benchmark::DoNotOptimize(read_world_save(bytes));
}
BENCHMARK(BM_DecodeRecord10000BlockEntities)->Unit(benchmark::kMillisecond);

}  // namespace
