// Costs on the join path and of mailbox encryption.
#include <benchmark/benchmark.h>

#include "identity/varnet/verify.hpp"
#include "nostr/nip44.hpp"

using namespace morvatel;

static void BM_VerifyJoinEvent(benchmark::State& state) {
    const std::string challenge(64, 'a');
    const std::string origin = "wss://play.example.com";
    auto keys = nostr::generate_keys();
    auto signed_event = nostr::sign_event(varnet::auth_event_draft(challenge, origin, 1'700'000'000), keys);
    auto event = varnet::VarnetAuthEvent::try_from(varnet::auth_wire_from_event(signed_event)).value();
    for (auto _ : state) {
        auto r = varnet::verify::verify_auth_event(event, challenge, origin, 1'700'000'000);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_VerifyJoinEvent);

static void nip44_setup(nostr::Bytes32& conv, std::string& plain) {
    auto a = nostr::generate_keys();
    auto b = nostr::generate_keys();
    conv = nostr::nip44::conversation_key(a.secret, b.pubkey).value();
    plain.assign(1024, 'm');
}

static void BM_Nip44Encrypt1KiB(benchmark::State& state) {
    nostr::Bytes32 conv;
    std::string plain;
    nip44_setup(conv, plain);
    for (auto _ : state) benchmark::DoNotOptimize(nostr::nip44::encrypt(plain, conv));
}
BENCHMARK(BM_Nip44Encrypt1KiB);

static void BM_Nip44Decrypt1KiB(benchmark::State& state) {
    nostr::Bytes32 conv;
    std::string plain;
    nip44_setup(conv, plain);
    const std::string payload = nostr::nip44::encrypt(plain, conv).value();
    for (auto _ : state) benchmark::DoNotOptimize(nostr::nip44::decrypt(payload, conv));
}
BENCHMARK(BM_Nip44Decrypt1KiB);
