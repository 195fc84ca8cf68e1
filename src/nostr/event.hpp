// NIP-01 events: the canonical serialisation that fixes an event's id, signing,
// verification, and the event's JSON form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "nostr/keys.hpp"

namespace morvatel::nostr {

using Tags = std::vector<std::vector<std::string>>;

struct UnsignedEvent {
    std::uint64_t created_at = 0;
    std::uint32_t kind = 0;
    Tags tags;
    std::string content;
};

struct Event {
    Bytes32 id{};
    Bytes32 pubkey{};
    std::uint64_t created_at = 0;
    std::uint32_t kind = 0;
    Tags tags;
    std::string content;
    Signature sig{};

    bool operator==(const Event&) const = default;
};

// A JSON string literal in the NIP-01 form: only ", \, and the control bytes
// are escaped; "/", DEL and non-ASCII bytes pass through unchanged.
void append_json_string(std::string& out, std::string_view s);

// [0,<pubkey hex>,<created_at>,<kind>,<tags>,<content>], compact.
std::string canonical_serialization(const Bytes32& pubkey, std::uint64_t created_at, std::uint32_t kind,
                                    const Tags& tags, std::string_view content);
Bytes32 event_id(const Bytes32& pubkey, std::uint64_t created_at, std::uint32_t kind, const Tags& tags,
                 std::string_view content);

// Signs with fresh auxiliary randomness from the OS.
Event sign_event(const UnsignedEvent& draft, const Keys& keys);

// The id matches the fields and the signature verifies under the author key.
bool verify_event(const Event& event);

// Compact JSON with the keys "id", "pubkey", "created_at", "kind", "tags",
// "content", "sig" in this order.
std::string event_to_json(const Event& event);

// Reads an event object; every field must be present with its NIP-01 type and
// the hex fields of exact length. The id and signature are not checked here.
Result<Event> event_from_json(std::string_view text);

// The value of the first tag named `name` that has at least two elements.
const std::string* first_tag_value(const Tags& tags, std::string_view name);

}  // namespace morvatel::nostr
