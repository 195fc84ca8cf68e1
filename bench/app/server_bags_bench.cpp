// Keeping a joined player's bag before an edit leaves, with the file near its
// limit: one record appended, against the file written whole (which the game
// does now and then, and did on every such frame before).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/server_bags.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;
namespace sb = server_bags;

struct FullProfile {
    fs::path dir = fs::temp_directory_path() / ("morvatel-bags-bench-" + std::to_string(::getpid()));
    PlayerSaveData bag;
    FullProfile() {
        fs::remove_all(dir);
        for (int i = 0; i < 36; ++i) bag.inventory.push_back(SavedSlot::block(static_cast<std::uint16_t>(1 + i), 64));
        sb::Journal journal;
        for (std::size_t i = 0; i < sb::BAGS_LIMIT - 64; ++i) {
            sb::KeptBag b{"key " + std::to_string(i / sb::BAGS_PER_KEY), bag, {}, {}};
            b.bag.hunger = static_cast<std::uint8_t>(i % 20);
            for (int p = 0; p < 8; ++p) b.places.push_back({float(p), 60, float(i), 0, 0, i});
            b.cells.push_back({int(i), 60, 0, 0});
            journal.bags.push_back(std::move(b));
        }
        fs::create_directories(dir);
        const auto bytes = sb::encode_journal(journal);
        FILE* f = std::fopen((dir / sb::FILE_NAME).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~FullProfile() { fs::remove_all(dir); }
};

void BM_KeepBeforeAnEdit(benchmark::State& state) {
    FullProfile profile;
    std::uint8_t n = 0;
    for (auto _ : state) {
        sb::KeptBag held{"key 0", profile.bag, {}, {{int(n), 61, 0, 3}}};
        held.bag.hunger = ++n % 20;
        benchmark::DoNotOptimize(sb::keep(profile.dir, "key 0", std::span(&held, 1), false));
    }
}
BENCHMARK(BM_KeepBeforeAnEdit)->Unit(benchmark::kMicrosecond);

void BM_WriteTheFileWhole(benchmark::State& state) {
    FullProfile profile;
    for (auto _ : state) benchmark::DoNotOptimize(sb::compact(profile.dir));
}
BENCHMARK(BM_WriteTheFileWhole)->Unit(benchmark::kMillisecond);

// A compaction as the game makes one (every 1 MB of journal, and at a join
// and a leave): other servers' bags written whole before, then one key's play
// since, a record an edit (the bag after it, its cell and where it went from).
// The argument is the journal's bytes since the file was last written whole.
struct PlayedProfile {
    fs::path dir = fs::temp_directory_path() / ("morvatel-bags-played-" + std::to_string(::getpid()));
    std::vector<std::uint8_t> bytes;
    std::size_t records = 0;
    explicit PlayedProfile(std::size_t history_bytes) {
        fs::remove_all(dir);
        PlayerSaveData bag;
        for (int i = 0; i < 36; ++i) bag.inventory.push_back(SavedSlot::block(static_cast<std::uint16_t>(1 + i), 64));
        sb::Journal base;
        for (std::size_t i = 0; i < 8 * sb::BAGS_PER_KEY; ++i) {
            sb::KeptBag b{"server " + std::to_string(i / sb::BAGS_PER_KEY), bag, {}, {}};
            b.bag.hunger = static_cast<std::uint8_t>(i % 20);
            b.places.push_back({float(i), 60, 0, 0, 0, i});
            b.cells.push_back({int(i), 60, 0, 0});
            base.bags.push_back(std::move(b));
        }
        bytes = sb::encode_journal(base);
        const std::size_t whole = bytes.size();
        fs::create_directories(dir);
        write();
        for (std::uint32_t n = 0; bytes.size() < whole + history_bytes; ++n, ++records) {
            sb::KeptBag held{"played", bag, {{float(n % 64), 60, float(n / 64), 0, 0, n}}, {{int(n % 64), 60, int(n / 64), 3}}};
            held.bag.inventory[n % 36] = SavedSlot::block(static_cast<std::uint16_t>(1 + n % 36), n % 64 + 1);
            held.bag.hunger = static_cast<std::uint8_t>(n % 20);
            (void)sb::keep(dir, "played", std::span(&held, 1), false);
            if (n % 256 == 0) bytes = read();
        }
        bytes = read();
    }
    std::vector<std::uint8_t> read() const {
        std::ifstream in(dir / sb::FILE_NAME, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void write() const {
        std::ofstream out(dir / sb::FILE_NAME, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~PlayedProfile() { fs::remove_all(dir); }
};

void BM_CompactAfterPlay(benchmark::State& state) {
    PlayedProfile profile(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        profile.write();
        state.ResumeTiming();
        benchmark::DoNotOptimize(sb::compact(profile.dir));
    }
    state.counters["records"] = static_cast<double>(profile.records);
    state.counters["file_kb"] = static_cast<double>(profile.bytes.size()) / 1024;
}
BENCHMARK(BM_CompactAfterPlay)->Arg(256 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// The frame's synced write at the one that crosses the journal's bound: it
// used to write the file whole then and there (BM_CompactAfterPlay at 1 MB is
// that frame's cost); now it asks the worker and goes on. The worker's own
// time, waited for outside the timing, is its figure.
void BM_FrameWriteAtACompaction(benchmark::State& state) {
    PlayedProfile profile(1 << 20);
    PlayerSaveData bag;
    bag.hunger = 3;
    double worker_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        profile.write();
        sb::Keeper keeper{.key = "played"};
        keeper.whole_bytes = 1;
        sb::note(keeper, bag, {});
        state.ResumeTiming();
        benchmark::DoNotOptimize(sb::write(keeper, profile.dir, true));
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        sb::wait_for_compactions();
        worker_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    state.counters["worker_ms"] = worker_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameWriteAtACompaction)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvatel
