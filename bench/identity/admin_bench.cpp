// Checking one signed admin command: a burst replayed after a reconnect must
// be judged at once (goal: under 100 µs each).
#include <benchmark/benchmark.h>

#include "identity/server_identity/admin.hpp"
#include "nostr/bech32.hpp"

using namespace morvatel;

static void BM_VerifyAdminCommand(benchmark::State& state) {
    const auto op = nostr::generate_keys();
    const auto player = nostr::generate_keys();
    constexpr std::uint64_t now = 1'800'000'000;
    const auto event = nostr::sign_event(
        server_identity::admin::command_draft("whitelist-add", nostr::npub_encode(player.pubkey), now), op);
    for (auto _ : state) {
        auto r = server_identity::admin::verify_admin_command(event, op.pubkey, now, server_identity::ADMIN_SKEW_SECS);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_VerifyAdminCommand)->Unit(benchmark::kMicrosecond);
