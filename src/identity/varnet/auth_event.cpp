/*
 * Converts auth events and credentials between the wire records, whose signature may have any
 * length, and the in-memory types, whose signature is a fixed array, and drafts the unsigned join
 * event. Incoming records go through try_from, which checks the signature's length and copies the
 * id as it came; canonical_id computes an id from the fields to compare it with.
 */
#include "identity/varnet/auth_event.hpp"

#include <optional>

#include <fmt/format.h>

#include "common/text.hpp"

namespace morvatel::varnet {
namespace {

template <class Out, class Wire>
std::expected<Out, std::size_t> convert(Wire& wire) {
    // The copy below fills a 64-byte array: a longer signature would run past its end and a
    // shorter one would leave zero bytes. A signature of 63 bytes fails with 63.
    if (wire.sig.size() != 64) return std::unexpected(wire.sig.size());
    Out out;
    out.pubkey = wire.pubkey;
    out.created_at = wire.created_at;
    out.kind = wire.kind;
    out.tags = std::move(wire.tags);
    out.content = std::move(wire.content);
    out.id = wire.id;
    std::copy(wire.sig.begin(), wire.sig.end(), out.sig.begin());
    return out;
}

template <class Wire>
Wire wire_from(const nostr::Event& e) {
    Wire w;
    w.pubkey = e.pubkey;
    // Wraps modulo 2^32, so 4294967301 is carried as 5.
    w.created_at = static_cast<std::uint32_t>(e.created_at);
    w.kind = e.kind;
    w.tags = e.tags;
    w.content = e.content;
    w.id = e.id;
    w.sig.assign(e.sig.begin(), e.sig.end());
    return w;
}

}  // namespace

std::expected<VarnetAuthEvent, std::size_t> VarnetAuthEvent::try_from(VarnetAuthEventWire wire) {
    auto out = convert<VarnetAuthEvent>(wire);
    // convert moves the tags and content out of wire but leaves this flag, which credentials lack,
    // so it is copied here.
    if (out) out->natural_person = wire.natural_person;
    return out;
}

std::expected<VarnetCredential, std::size_t> VarnetCredential::try_from(VarnetCredentialWire wire) {
    return convert<VarnetCredential>(wire);
}

Bytes32 canonical_id(const Bytes32& pubkey, std::uint32_t created_at, std::uint32_t kind, const Tags& tags,
                     std::string_view content) {
    return nostr::event_id(pubkey, created_at, kind, tags, content);
}

nostr::UnsignedEvent auth_event_draft(std::string_view challenge_hex, std::string_view origin, std::uint64_t now) {
    nostr::UnsignedEvent e;
    e.created_at = now;
    e.kind = AUTH_EVENT_KIND;
    e.tags = {{"challenge", std::string(challenge_hex)}, {"origin", std::string(origin)}};
    return e;
}

Result<nostr::UnsignedEvent> join_event_draft(std::string_view challenge_hex, std::string_view origin, std::uint64_t now) {
    auto tag_error = [](std::string_view value) -> std::optional<std::string> {
        if (!valid_utf8(value)) return std::string("not UTF-8 text");
        // NUL is valid UTF-8, so it passes the test above and needs its own.
        if (value.find('\0') != std::string_view::npos) return std::string("holds a NUL character");
        return std::nullopt;
    };
    // When both texts are bad, the error names the challenge.
    if (auto e = tag_error(challenge_hex)) return fail(fmt::format("challenge tag: {}", *e));
    if (auto e = tag_error(origin)) return fail(fmt::format("origin tag: {}", *e));
    return auth_event_draft(challenge_hex, origin, now);
}

VarnetAuthEventWire auth_wire_from_event(const nostr::Event& event) { return wire_from<VarnetAuthEventWire>(event); }

VarnetCredentialWire credential_wire_from_event(const nostr::Event& event) {
    return wire_from<VarnetCredentialWire>(event);
}

}  // namespace morvatel::varnet
