// Finding a server by its operator's key: the relay's frames in the order they
// came, each holding perhaps an attestation or a server card.
#include "common/encoding.hpp"
#include "fixed_keys.hpp"
#include "fuzz_target.hpp"
#include "identity/server_identity/admin_relay.hpp"
#include "identity/server_identity/server_card.hpp"
#include "net/server_resolve.hpp"
#include "nostr/bech32.hpp"
#include "nostr/event.hpp"

namespace {

using namespace morvatel;

// The hex is worked out on the first call and kept for the whole process, so each run hands back
// the same string by reference. It comes from fixed key 0, the key that signs the seed
// attestation, so the seeds are looked up under the operator that vouches in them.
const std::string& operator_hex() {
    static const std::string hex = hex_encode(fuzz::fixed_keys(0).pubkey);
    return hex;
}

}  // namespace

MORVATEL_FUZZ_TARGET(server_lookup) {
    std::vector<std::string> texts;
    for (auto message : fuzz::split_messages(data, size)) {
        auto frame = server_identity::admin_relay::parse_relay_frame(
            std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
        // Only event frames carry JSON worth keeping; other kinds, such as the EOSE that closes
        // the seed, are dropped here. Arrival order is kept.
        if (frame.kind == server_identity::RelayFrame::Kind::Event) texts.push_back(std::move(frame.event_json));
    }
    // The one list is passed for both event arguments below, so an input need not say which frames
    // are attestations and which are cards.
    auto events = server_resolve::parse_raw_events(texts);
    (void)server_resolve::resolve_from_raw(operator_hex(), nostr::npub_encode(fuzz::fixed_keys(0).pubkey), events,
                                           events);
    return 0;
}

MORVATEL_FUZZ_SEEDS(server_lookup) {
    const auto& op = fuzz::fixed_keys(0);
    const auto& runtime = fuzz::fixed_keys(1);
    // Key 0 signs and the "d" tag names key 1: the operator vouches for the runtime key that then
    // signs the card.
    auto attestation = fuzz::fixed_sign(
        {1700000000, server_resolve::ATTESTATION_KIND, {{"d", hex_encode(runtime.pubkey)}, {"v", "1"}}, ""}, op);
    server_identity::ServerIdentity identity{runtime, server_identity::Attestation{.event = attestation,
                                                                                   .operator_pubkey = op.pubkey}};
    auto card = server_identity::build_card_from_config("play.example.com", 6767, true, "Fuzz", "about", "eu", 3, 20,
                                                        58, "none");
    auto card_event = server_identity::build_card_event(identity, card, 1700000001);
    // The card as built, signed again without the signer's randomness.
    card_event = fuzz::fixed_sign({card_event->created_at, card_event->kind, card_event->tags, card_event->content},
                                  runtime);
    // Wraps an event as a relay would, under the same subscription id that the closing EOSE names.
    auto frame = [](const nostr::Event& e) { return fuzz::bytes_of("[\"EVENT\",\"mor-resolve\"," + nostr::event_to_json(e) + "]"); };
    return {{"attestation_then_card", fuzz::join_messages({frame(attestation), frame(*card_event),
                                                           fuzz::bytes_of(R"(["EOSE","mor-resolve"])")})}};
}
