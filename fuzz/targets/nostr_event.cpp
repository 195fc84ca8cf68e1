// A Nostr event as a relay hands it on: parsed, then its id and signature checked.
#include "fixed_keys.hpp"
#include "fuzz_target.hpp"
#include "nostr/event.hpp"

MORVATEL_FUZZ_TARGET(nostr_event) {
    auto event = morvatel::nostr::event_from_json(morvatel::fuzz::as_text(data, size));
    if (event) {
        (void)morvatel::nostr::verify_event(*event);
        (void)morvatel::nostr::event_to_json(*event);
    }
    return 0;
}

MORVATEL_FUZZ_SEEDS(nostr_event) {
    using namespace morvatel::nostr;
    const auto& keys = morvatel::fuzz::fixed_keys(0);
    Event note = morvatel::fuzz::fixed_sign({1700000000, 1, {{"p", "00"}, {"t", "x", "y"}}, "hello \"there\"\n"}, keys);
    Event empty = morvatel::fuzz::fixed_sign({0, 0, {}, ""}, keys);
    return {{"note", morvatel::fuzz::bytes_of(event_to_json(note))},
            {"empty", morvatel::fuzz::bytes_of(event_to_json(empty))}};
}
