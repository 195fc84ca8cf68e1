// The signed join records carried inside the join request and the server's
// identity proof carried inside the join accept, in the wire encoding.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/binary.hpp"
#include "common/text.hpp"

namespace morvatel {

using Tags = std::vector<std::vector<std::string>>;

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

    void encode(Writer& w) const;
    static VarnetAuthEventWire decode(Reader& r);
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

    void encode(Writer& w) const;
    static VarnetCredentialWire decode(Reader& r);
    bool operator==(const VarnetCredentialWire&) const = default;
};

// The server's proof in the join accept: the operator's attestation event as
// compact JSON, and the runtime key's signature over the client's nonce.
struct ServerIdentityProof {
    std::string attestation;
    std::vector<std::uint8_t> signature;

    void encode(Writer& w) const;
    static ServerIdentityProof decode(Reader& r);
    bool operator==(const ServerIdentityProof&) const = default;
};

// Reads a text and marks the reader failed when it is not UTF-8: a join
// request with a broken text is refused whole.
std::string read_utf8(Reader& r);

}  // namespace morvatel
