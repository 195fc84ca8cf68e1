// A gift wrap as the mailbox receives it, and a rumor: the wrap as it comes,
// and (a fuzzer cannot sign) the input as the rumor text inside a wrap sealed
// and signed as a real sender's would be.
#include "common/encoding.hpp"
#include "fixed_keys.hpp"
#include "fuzz_target.hpp"
#include "nostr/event.hpp"
#include "nostr/nip44.hpp"
#include "nostr/nip59.hpp"

namespace {

using namespace morvatel;
using namespace morvatel::nostr;

// `text` encrypted from `from` to receiver 0 and signed, as sealing and
// wrapping do but with the nonce, time and one-time key fixed, so the same
// input gives the same wrap.
std::optional<Event> sealed(std::string_view text, std::uint32_t kind, Tags tags, const Keys& from) {
    auto ck = nip44::conversation_key(from.secret, fuzz::fixed_keys(0).pubkey);
    auto content = nip44::encrypt(text, *ck, Bytes32{});
    if (!content) return std::nullopt;
    return fuzz::fixed_sign({1700000000, kind, std::move(tags), *content}, from);
}

// Sender 1 to receiver 0, with the rumor text as given.
std::optional<Event> wrap_text(std::string_view rumor_text) {
    auto seal = sealed(rumor_text, nip59::SEAL_KIND, {}, fuzz::fixed_keys(1));
    if (!seal) return std::nullopt;
    return sealed(event_to_json(*seal), nip59::GIFT_WRAP_KIND, {{"p", hex_encode(fuzz::fixed_keys(0).pubkey)}},
                  fuzz::fixed_keys(2));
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
    auto wrap = wrap_text(nip59::rumor_to_json(rumor));
    return {{"rumor", fuzz::bytes_of(nip59::rumor_to_json(rumor))},
            {"wrap", fuzz::bytes_of(event_to_json(*wrap))}};
}
