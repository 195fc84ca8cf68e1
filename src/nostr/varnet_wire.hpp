// The signed join records carried inside the join request and the server's
// identity proof carried inside the join accept, in the wire encoding.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/binary.hpp"
#include "common/read_text.hpp"
#include "common/text.hpp"

namespace morvatel {

using Tags = std::vector<std::vector<std::string>>;
// Every text of every tag is UTF-8, or the read fails.
using TagsRule = ListOf<ListOf<Utf8Text>>;

// The player's signed join event (kind 21236).
struct VarnetAuthEventWire {
    std::array<std::uint8_t, 32> pubkey{};
    std::uint32_t created_at = 0;
    std::uint32_t kind = 0;
    Tags tags;
    std::string content;
    std::array<std::uint8_t, 32> id{};
    std::vector<std::uint8_t> sig;  // 64 bytes once converted
    bool natural_person = false;

    static constexpr auto FIELDS = std::tuple{
        &VarnetAuthEventWire::pubkey, &VarnetAuthEventWire::created_at, &VarnetAuthEventWire::kind,
        Via<&VarnetAuthEventWire::tags, TagsRule>{}, Via<&VarnetAuthEventWire::content, Utf8Text>{},
        &VarnetAuthEventWire::id, &VarnetAuthEventWire::sig, &VarnetAuthEventWire::natural_person};
    bool operator==(const VarnetAuthEventWire&) const = default;
};

// The optional credential (kind 31000) naming the player.
struct VarnetCredentialWire {
    std::array<std::uint8_t, 32> pubkey{};
    std::uint32_t created_at = 0;
    std::uint32_t kind = 0;
    Tags tags;
    std::string content;
    std::array<std::uint8_t, 32> id{};
    std::vector<std::uint8_t> sig;

    static constexpr auto FIELDS = std::tuple{
        &VarnetCredentialWire::pubkey, &VarnetCredentialWire::created_at, &VarnetCredentialWire::kind,
        Via<&VarnetCredentialWire::tags, TagsRule>{}, Via<&VarnetCredentialWire::content, Utf8Text>{},
        &VarnetCredentialWire::id, &VarnetCredentialWire::sig};
    bool operator==(const VarnetCredentialWire&) const = default;
};

// The server's proof in the join accept: the operator's attestation event as
// compact JSON, and the runtime key's signature over the client's nonce.
struct ServerIdentityProof {
    std::string attestation;
    std::vector<std::uint8_t> signature;

    static constexpr auto FIELDS = std::tuple{
        Via<&ServerIdentityProof::attestation, Utf8Text>{}, &ServerIdentityProof::signature};
    bool operator==(const ServerIdentityProof&) const = default;
};

}  // namespace morvatel
