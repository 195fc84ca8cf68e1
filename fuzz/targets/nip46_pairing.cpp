// A pairing link a player pastes or scans, and the stored session it becomes.
#include "fixed_keys.hpp"
#include "fuzz_target.hpp"
#include "nostr/nip46.hpp"

// Tries the same text as a pairing link, a bare relay address and a stored session, one after the
// other. Results are dropped.
MORVATEL_FUZZ_TARGET(nip46_pairing) {
    using namespace morvatel::nostr;
    auto text = morvatel::fuzz::as_text(data, size);
    // A link that parses is written out again from its parts, and each relay in it is validated on
    // its own.
    if (auto uri = parse_nip46_uri(text)) {
        (void)format_bunker_uri(uri->key, uri->relays, uri->secret);
        for (const auto& relay : uri->relays) (void)validate_relay(relay);
    }
    (void)validate_relay(text);
    // The stored session holds its link as text, so that link goes through the same parser as a
    // pasted one.
    if (auto session = persisted_from_json(text)) (void)parse_nip46_uri(session->bunker_uri);
    return 0;
}

MORVATEL_FUZZ_SEEDS(nip46_pairing) {
    using namespace morvatel::nostr;
    const auto& keys = morvatel::fuzz::fixed_keys(0);
    const std::vector<std::string> relays{"wss://relay.example.com", "ws://127.0.0.1:7777/path"};
    auto bunker = format_bunker_uri(keys.pubkey, relays, std::string("s3cret"));
    return {{"bunker", morvatel::fuzz::bytes_of(bunker)},
            {"nostrconnect", morvatel::fuzz::bytes_of(format_nostrconnect_uri(keys.pubkey, "Morvatel", relays, "abc"))},
            {"session", morvatel::fuzz::bytes_of(persisted_to_json({std::string(64, 'a'), format_bunker_uri(keys.pubkey, relays)}))}};
}
