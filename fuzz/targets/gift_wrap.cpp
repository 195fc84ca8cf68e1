// A gift wrap as the mailbox receives it, and a rumor: the wrap as it comes,
// and (a fuzzer cannot sign) the input as the rumor text inside a wrap sealed
// and signed as a real sender's would be.
#include "fixed_keys.hpp"
#include "fuzz_target.hpp"
#include "nostr/event.hpp"
#include "nostr/nip44.hpp"
#include "nostr/nip59.hpp"

namespace {

using namespace morvatel;
using namespace morvatel::nostr;

// Sender 1 to receiver 0, with the rumor text as given.
std::optional<Event> wrap_text(std::string_view rumor_text) {
    const auto& sender = fuzz::fixed_keys(1);
    const auto& receiver = fuzz::fixed_keys(0);
    auto ck = nip44::conversation_key(sender.secret, receiver.pubkey);
    auto content = nip44::encrypt(rumor_text, *ck);
    if (!content) return std::nullopt;
    Event seal = sign_event({1700000000, 13, {}, *content}, sender);
    auto wrap = nip59::gift_wrap(seal, receiver.pubkey);
    if (!wrap) return std::nullopt;
    return *wrap;
}

}  // namespace

MORVATEL_FUZZ_TARGET(gift_wrap) {
    const auto& receiver = fuzz::fixed_keys(0);
    auto text = fuzz::as_text(data, size);
    if (auto wrap = event_from_json(text)) (void)nip59::unwrap(*wrap, receiver);
    if (auto rumor = nip59::rumor_from_json(text)) (void)nip59::rumor_to_json(*rumor);
    if (auto wrap = wrap_text(text)) (void)nip59::unwrap(*wrap, receiver);
    return 0;
}

MORVATEL_FUZZ_SEEDS(gift_wrap) {
    auto rumor = nip59::make_rumor(fuzz::fixed_keys(1).pubkey, {1700000000, 14, {{"report-id", "r1"}}, "thanks"});
    auto wrap = nip59::seal_and_wrap(rumor, fuzz::fixed_keys(1), fuzz::fixed_keys(0).pubkey);
    return {{"rumor", fuzz::bytes_of(nip59::rumor_to_json(rumor))},
            {"wrap", fuzz::bytes_of(event_to_json(*wrap))}};
}
