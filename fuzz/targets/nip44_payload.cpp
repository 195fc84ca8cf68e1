// An encrypted payload from a signer or a gift wrap, opened with a known key.
#include "fixed_keys.hpp"
#include "fuzz_target.hpp"
#include "nostr/nip44.hpp"

namespace {

// Computed on the first call and then reused. The target and the seeds share it, so the seeds
// decrypt under the key they were encrypted with.
const morvatel::nostr::Bytes32& conversation() {
    static const auto key = *morvatel::nostr::nip44::conversation_key(morvatel::fuzz::fixed_keys(0).secret,
                                                                      morvatel::fuzz::fixed_keys(1).pubkey);
    return key;
}

}  // namespace

MORVATEL_FUZZ_TARGET(nip44_payload) {
    (void)morvatel::nostr::nip44::decrypt(morvatel::fuzz::as_text(data, size), conversation());
    return 0;
}

MORVATEL_FUZZ_SEEDS(nip44_payload) {
    using morvatel::nostr::nip44::encrypt;
    // An all-zero nonce, not a random one, keeps the seed bytes the same on each run.
    morvatel::nostr::Bytes32 nonce{};
    return {{"short", morvatel::fuzz::bytes_of(*encrypt("a", conversation(), nonce))},
            {"long", morvatel::fuzz::bytes_of(*encrypt(std::string(300, 'x'), conversation(), nonce))}};
}
