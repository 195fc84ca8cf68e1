// The mailbox's costs on the main thread and in one flush cycle.
// Goals: queuing into an outbox of 10,000 reports under 20 ms; opening the
// 500 gift wraps of a full fetch under 250 ms; reading a 10 MB outbox from
// disk under 200 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "common/encoding.hpp"
#include "mailbox/flush.hpp"
#include "mailbox/service.hpp"
#include "mailbox/store.hpp"
#include "nostr/nip59.hpp"

using namespace morvatel;
using namespace morvatel::native_mailbox;

namespace {

std::filesystem::path bench_dir(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / (std::string("morvatel-bench-") + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    return dir;
}

}  // namespace

// As in the game: the worker runs (with no makers' key, so no relay) and has
// read the outbox at start; each report lands in an outbox of 10,000 or more.
static void BM_EnqueueInto10kOutbox(benchmark::State& state) {
    auto dir = bench_dir("outbox");
    auto paths = Paths::under(dir);
    std::vector<QueuedReport> reports;
    for (int i = 0; i < 10000; ++i)
        reports.push_back({random_report_id(), "bug", "the door sticks when it rains " + std::to_string(i), std::nullopt,
                           1'700'000'000u + i, "sent", std::string(64, 'e')});
    std::filesystem::create_directories(dir);
    { std::ofstream(paths.outbox, std::ios::binary) << outbox::encode(reports); }
    Service service(paths, {});
    service.wait_for_cycles(1, std::chrono::seconds(60));
    for (auto _ : state) {
        const auto cycles = service.cycles_finished();
        auto r = service.enqueue_and_flush("bug", "one more", std::nullopt);
        if (!r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
        // A player queues reports seconds apart: let the worker put each on
        // disk before the next, as it would in the game.
        state.PauseTiming();
        service.wait_for_cycles(cycles + 1, std::chrono::seconds(60));
        state.ResumeTiming();
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_EnqueueInto10kOutbox)->Unit(benchmark::kMillisecond);

static void BM_Open500Wraps(benchmark::State& state) {
    auto dir = bench_dir("wraps");
    auto paths = Paths::under(dir);
    auto me = key::load_or_mint(paths.key).value();
    auto makers = nostr::generate_keys();
    std::vector<nostr::Event> wraps;
    for (int i = 0; i < 500; ++i) {
        auto rumor = nostr::nip59::make_rumor(makers.pubkey, {.created_at = 1000, .kind = 14, .content = "thanks"});
        wraps.push_back(nostr::nip59::seal_and_wrap(rumor, makers, me.pubkey).value());
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(paths.inbox);
        state.ResumeTiming();
        auto notices = flush_once(
            paths, hex_encode(makers.pubkey), [](const nostr::Event&) -> Status { return {}; },
            [&](const std::string&, std::uint64_t) -> Result<std::vector<nostr::Event>> { return wraps; });
        benchmark::DoNotOptimize(notices);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Open500Wraps)->Unit(benchmark::kMillisecond);


// A long-kept outbox read afresh: two copies of the same 10 MB file, read in
// turn, so no read is answered from what the last one remembered.
static void BM_Read10MbOutbox(benchmark::State& state) {
    auto dir = bench_dir("read");
    std::filesystem::create_directories(dir);
    std::vector<QueuedReport> reports;
    std::string text = "[]";
    for (int i = 0; text.size() < (10u << 20); ++i) {
        reports.push_back({random_report_id(), i % 3 ? "bug" : "idea",
                           "when I walk into the river at dusk the water turns white for a moment " + std::to_string(i),
                           std::nullopt, 1'700'000'000u + i, "sent", std::string(64, 'e')});
        if (i % 1000 == 999) text = outbox::encode(reports);
    }
    text = outbox::encode(reports);
    const std::filesystem::path files[2] = {dir / "a.json", dir / "b.json"};
    for (const auto& f : files) std::ofstream(f, std::ios::binary) << text;
    std::size_t turn = 0;
    for (auto _ : state) {
        auto loaded = outbox::load_checked(files[turn++ % 2]);
        if (loaded.reports.size() != reports.size()) state.SkipWithError("the outbox did not read whole");
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Read10MbOutbox)->Unit(benchmark::kMillisecond);
