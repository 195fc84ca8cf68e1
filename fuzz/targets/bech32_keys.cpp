// Keys a player pastes or a peer names: npub, nsec, bare bech32, "nostr:" links.
#include "fixed_keys.hpp"
#include "fuzz_target.hpp"
#include "identity/server_identity/admin.hpp"
#include "nostr/bech32.hpp"

MORVATEL_FUZZ_TARGET(bech32_keys) {
    using namespace morvatel::nostr;
    auto text = morvatel::fuzz::as_text(data, size);
    auto stripped = strip_nostr_uri(text);
    // Whatever decodes is encoded again, to run the writers on values taken from outside text; the
    // results are dropped, so only a crash or a sanitizer report counts as a finding.
    if (auto d = bech32_decode(stripped)) (void)bech32_encode(d->hrp, d->data);
    if (auto k = npub_decode(stripped)) (void)npub_encode(*k);
    (void)nsec_decode(stripped);
    (void)morvatel::server_identity::admin::parse_key_argument(text);
    return 0;
}

MORVATEL_FUZZ_SEEDS(bech32_keys) {
    using namespace morvatel::nostr;
    // A fixed key pair makes the three seeds come out the same on every run.
    const auto& keys = morvatel::fuzz::fixed_keys(0);
    return {{"npub", morvatel::fuzz::bytes_of(npub_encode(keys.pubkey))},
            {"nostr_npub", morvatel::fuzz::bytes_of("nostr:" + npub_encode(keys.pubkey))},
            {"nsec", morvatel::fuzz::bytes_of(nsec_encode(keys.secret))}};
}
