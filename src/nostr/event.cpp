/*
 * Turns an event's fields into the canonical bytes whose SHA-256 is its id, signs and verifies
 * that id, and writes and reads the event as JSON. Signing and verifying both get the id from
 * event_id, so they agree on the bytes. The canonical form and the JSON form share the same string
 * and tag writers, so a change to escaping or spacing there also changes ids. Reading checks only
 * the shape of an event; whether it is authentic is left to verify_event.
 */
#include "nostr/event.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "common/encoding.hpp"
#include "common/json_depth.hpp"

namespace morvatel::nostr {

// Declared ahead because event_from_json calls it before its definition.
Result<Event> event_from_json_value(const nlohmann::json& j);
namespace {

const char HEX[] = "0123456789abcdef";

// Writes the high half of each byte first, in lower case. The case matters because the author
// key's digits are part of the hashed text.
void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        out.push_back(HEX[b >> 4]);
        out.push_back(HEX[b & 15]);
    }
}

// Returns false when the field is absent, not a string, of the wrong length or not hex, and writes
// `out` only on success. The length test ensures that the copy fits the N bytes of `out`.
template <std::size_t N>
bool hex_field(const nlohmann::json& j, const char* key, std::array<std::uint8_t, N>& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    const auto& s = it->get_ref<const std::string&>();
    if (s.size() != N * 2) return false;
    auto bytes = hex_decode(s);
    if (!bytes) return false;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return true;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    out.push_back('"');
    for (char ch : s) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the test for control
        // bytes below and break UTF-8 text; the cast prevents that.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(HEX[c >> 4]);
                    out.push_back(HEX[c & 15]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

// Writes nested arrays without spaces, with a comma before each entry but the first. No tags give
// [], and a tag without elements gives an inner [].
void append_tags_json(std::string& out, const Tags& tags) {
    out.push_back('[');
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i) out.push_back(',');
        out.push_back('[');
        for (std::size_t k = 0; k < tags[i].size(); ++k) {
            if (k) out.push_back(',');
            append_json_string(out, tags[i][k]);
        }
        out.push_back(']');
    }
    out.push_back(']');
}

std::string canonical_serialization(const Bytes32& pubkey, std::uint64_t created_at, std::uint32_t kind,
                                    const Tags& tags, std::string_view content) {
    std::string out;
    // Only a first guess at the size; long tags or many escapes make the string grow.
    out.reserve(128 + content.size());
    out += "[0,\"";
    append_hex(out, pubkey);
    out += "\",";
    out += std::to_string(created_at);
    out.push_back(',');
    out += std::to_string(kind);
    out.push_back(',');
    append_tags_json(out, tags);
    out.push_back(',');
    append_json_string(out, content);
    out.push_back(']');
    return out;
}

Bytes32 event_id(const Bytes32& pubkey, std::uint64_t created_at, std::uint32_t kind, const Tags& tags,
                 std::string_view content) {
    std::string s = canonical_serialization(pubkey, created_at, kind, tags, content);
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

Event sign_event(const UnsignedEvent& draft, const Keys& keys) {
    Event e;
    e.pubkey = keys.pubkey;
    e.created_at = draft.created_at;
    e.kind = draft.kind;
    e.tags = draft.tags;
    e.content = draft.content;
    // The id covers the five fields set above, so it must come after them. The signature below is
    // made over these 32 bytes, not over the JSON text.
    e.id = event_id(e.pubkey, e.created_at, e.kind, e.tags, e.content);
    // Keys made by keys_from_secret always sign; a failure here is a broken invariant.
    e.sig = schnorr_sign(keys.secret, e.id, random32()).value();
    return e;
}

// Recomputes the id before checking the signature. The signature covers only the id, so without
// the first step altered content could keep an old id and its valid signature. The hash is also
// cheaper than the curve check, so mismatches end early.
bool verify_event(const Event& event) {
    if (event_id(event.pubkey, event.created_at, event.kind, event.tags, event.content) != event.id) return false;
    return schnorr_verify(event.pubkey, event.id, event.sig);
}

std::string event_to_json(const Event& event) {
    std::string out;
    // The three hex fields take 256 characters; 400 leaves room for the key names and numbers, but
    // not for tags or escapes.
    out.reserve(400 + event.content.size());
    out += "{\"id\":\"";
    append_hex(out, event.id);
    out += "\",\"pubkey\":\"";
    append_hex(out, event.pubkey);
    out += "\",\"created_at\":";
    out += std::to_string(event.created_at);
    out += ",\"kind\":";
    out += std::to_string(event.kind);
    out += ",\"tags\":";
    append_tags_json(out, event.tags);
    out += ",\"content\":";
    append_json_string(out, event.content);
    out += ",\"sig\":\"";
    append_hex(out, event.sig);
    out += "\"}";
    return out;
}

Result<Event> event_from_json(std::string_view text) {
    // Events arrive from relays, peers and files; a deep one must not reach the parser.
    if (auto depth = check_json_depth(text); !depth) return fail("event", depth.error());
    // The last argument turns exceptions off, so bad text yields a discarded value instead of a
    // throw.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return fail("event", "not JSON");
    return event_from_json_value(j);
}

Result<Event> event_from_json_value(const nlohmann::json& j) {
    if (!j.is_object()) return fail("event", "not a JSON object");
    Event e;
    if (!hex_field(j, "id", e.id)) return fail("event", "id is not 64 hex digits");
    if (!hex_field(j, "pubkey", e.pubkey)) return fail("event", "pubkey is not 64 hex digits");
    if (!hex_field(j, "sig", e.sig)) return fail("event", "sig is not 128 hex digits");
    auto created = j.find("created_at");
    // Negative numbers, fractions and forms such as 1e3 are refused. So is a value built in code
    // from a signed int, even a positive one, because the library stores it as signed.
    if (created == j.end() || !created->is_number_unsigned()) return fail("event", "created_at is not a whole number");
    e.created_at = created->get<std::uint64_t>();
    auto kind = j.find("kind");
    // Compared as 64 bits before narrowing; otherwise 4294967296 would wrap to kind 0.
    if (kind == j.end() || !kind->is_number_unsigned() ||
        kind->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return fail("event", "kind is not a whole number");
    e.kind = kind->get<std::uint32_t>();
    auto content = j.find("content");
    if (content == j.end() || !content->is_string()) return fail("event", "content is not a string");
    e.content = content->get<std::string>();
    auto tags = j.find("tags");
    if (tags == j.end() || !tags->is_array()) return fail("event", "tags is not an array");
    // An empty tag is accepted, but one element that is not a string rejects the whole event.
    for (const auto& tag : *tags) {
        if (!tag.is_array()) return fail("event", "a tag is not an array");
        std::vector<std::string> t;
        t.reserve(tag.size());
        for (const auto& v : tag) {
            if (!v.is_string()) return fail("event", "a tag element is not a string");
            t.push_back(v.get<std::string>());
        }
        e.tags.push_back(std::move(t));
    }
    return e;
}

// A matching tag with no value is skipped and the search goes on: ["e"] followed by ["e","x"]
// finds "x". The pointer refers into `tags`, so it lasts only while they stay unchanged; null
// means none was found.
const std::string* first_tag_value(const Tags& tags, std::string_view name) {
    for (const auto& t : tags)
        if (t.size() >= 2 && t[0] == name) return &t[1];
    return nullptr;
}

}  // namespace morvatel::nostr
