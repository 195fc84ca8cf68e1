// Keeping a joined player's bag before an edit leaves, with the file near its
// limit: one record appended, against the file written whole (which the game
// does now and then, and did on every such frame before).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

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

}  // namespace
}  // namespace morvatel
