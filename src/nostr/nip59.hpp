// NIP-59 sealing and gift wrapping: an unsigned rumor, sealed (kind 13) by its
// author for one receiver, inside a gift wrap (kind 1059) signed by a one-time key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "nostr/event.hpp"

namespace morvatel::nostr::nip59 {

inline constexpr std::uint32_t SEAL_KIND = 13;
inline constexpr std::uint32_t GIFT_WRAP_KIND = 1059;
// Seal and wrap times are pushed back by up to this much so that they do not
// give away when the rumor was written.
inline constexpr std::uint64_t TWEAK_WINDOW = 172800;

// An event that is never signed; its id still fixes its content.
struct Rumor {
    Bytes32 id{};
    Bytes32 pubkey{};
    std::uint64_t created_at = 0;
    std::uint32_t kind = 0;
    Tags tags;
    std::string content;

    bool operator==(const Rumor&) const = default;
};

// Fills in the id.
Rumor make_rumor(const Bytes32& author, const UnsignedEvent& draft);
// Compact, members "id", "pubkey", "created_at", "kind", "tags", "content".
std::string rumor_to_json(const Rumor& rumor);
// The id may be missing (it is then computed); a "sig" member is ignored.
Result<Rumor> rumor_from_json(std::string_view text);

// `now` less a uniform draw from [0, TWEAK_WINDOW), never below 0.
std::uint64_t tweaked_time(std::uint64_t now);
std::uint64_t unix_now();

Result<Event> seal(const Rumor& rumor, const Keys& author, const Bytes32& receiver);
// Wraps any signed event for `receiver` with a fresh one-time key.
Result<Event> gift_wrap(const Event& inner, const Bytes32& receiver);
Result<Event> seal_and_wrap(const Rumor& rumor, const Keys& author, const Bytes32& receiver);

struct Opened {
    Event seal;
    Rumor rumor;  // its pubkey equals the seal's: the sender
};

// Opens a gift wrap addressed to `receiver`: kind 1059, a seal whose id and
// signature verify, and a rumor whose author is the seal's signer.
Result<Opened> unwrap(const Event& wrap, const Keys& receiver);

}  // namespace morvatel::nostr::nip59
