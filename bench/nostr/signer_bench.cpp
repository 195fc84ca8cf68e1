// One join event signed through a restored remote-signer session, with an
// auto-approving signer on a loopback relay: the wait a signed join adds.
#include <benchmark/benchmark.h>

#include <ctime>

#include "identity/varnet/auth_event.hpp"
#include "nostr/nip46.hpp"
#include "nostr/support/loopback_relay.hpp"
#include "nostr/support/test_signer.hpp"

using namespace morvatel;
using namespace std::chrono_literals;

static void BM_SignJoinThroughRestoredSession(benchmark::State& state) {
    testing::LoopbackRelay relay;
    testing::TestSigner signer(relay.url());
    auto paired = nostr::BunkerSession::pair(signer.bunker_uri(), 5s);
    if (!paired || !paired->user_public_key()) return state.SkipWithError("pairing failed");
    auto record = paired->persist();
    paired->shutdown();
    if (!record) return state.SkipWithError("persist failed");
    auto session = nostr::BunkerSession::restore(*record, 5s);
    if (!session || !session->user_public_key()) return state.SkipWithError("restore failed");
    const std::string challenge(64, 'c');
    for (auto _ : state) {
        auto draft = varnet::auth_event_draft(challenge, "ws://127.0.0.1:6767", static_cast<std::uint64_t>(std::time(nullptr)));
        auto ev = session->sign(draft);
        if (!ev) return state.SkipWithError("sign failed");
        benchmark::DoNotOptimize(ev);
    }
    session->shutdown();
}
BENCHMARK(BM_SignJoinThroughRestoredSession)->Unit(benchmark::kMillisecond)->Iterations(50);
