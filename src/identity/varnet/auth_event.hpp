// The join auth event and the credential in memory, their conversion from the
// wire records, and the NIP-01 id over their fields.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "nostr/event.hpp"
#include "nostr/varnet_wire.hpp"

namespace morvatel::varnet {

inline constexpr std::uint32_t AUTH_EVENT_KIND = 21236;
inline constexpr std::uint32_t CREDENTIAL_KIND = 31000;

using Bytes32 = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

struct VarnetAuthEvent {
    Bytes32 pubkey{};
    std::uint32_t created_at = 0;
    std::uint32_t kind = 0;
    Tags tags;
    std::string content;
    Bytes32 id{};
    Signature sig{};
    bool natural_person = false;

    // Fails with the signature's length unless it is 64 bytes.
    static std::expected<VarnetAuthEvent, std::size_t> try_from(VarnetAuthEventWire wire);
};

struct VarnetCredential {
    Bytes32 pubkey{};
    std::uint32_t created_at = 0;
    std::uint32_t kind = 0;
    Tags tags;
    std::string content;
    Bytes32 id{};
    Signature sig{};

    static std::expected<VarnetCredential, std::size_t> try_from(VarnetCredentialWire wire);
};

Bytes32 canonical_id(const Bytes32& pubkey, std::uint32_t created_at, std::uint32_t kind, const Tags& tags,
                     std::string_view content);

// The unsigned join event a signer is asked to sign: kind 21236, empty
// content, the challenge and the origin the client dialled.
nostr::UnsignedEvent auth_event_draft(std::string_view challenge_hex, std::string_view origin, std::uint64_t now);
// The same draft from texts the server sent: a tag that could not travel as
// event text is refused, naming the tag.
Result<nostr::UnsignedEvent> join_event_draft(std::string_view challenge_hex, std::string_view origin, std::uint64_t now);

// A signed event in the wire form; created_at keeps its low 32 bits.
VarnetAuthEventWire auth_wire_from_event(const nostr::Event& event);
VarnetCredentialWire credential_wire_from_event(const nostr::Event& event);

}  // namespace morvatel::varnet
