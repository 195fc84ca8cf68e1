/*
 * Hides an event from everyone but its receiver by encrypting it twice, and undoes both layers on
 * arrival. Outgoing data runs from rumor to JSON, then into a seal encrypted and signed with the
 * author's key, then into a wrap encrypted and signed with a key made for that wrap alone. unwrap
 * walks the same path backwards and stops at the first layer that fails. The rumor carries no
 * signature, so its authorship rests wholly on matching its pubkey to the seal's signer. No state
 * is kept between calls.
 */
#include "nostr/nip59.hpp"

#include <chrono>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/encoding.hpp"
#include "common/json_depth.hpp"
#include "nostr/nip44.hpp"

namespace morvatel::nostr::nip59 {
namespace {

std::string hex32(const Bytes32& b) { return hex_encode(b); }

// The length test comes before the decode: 64 digits make exactly 32 bytes, so the copy can
// neither overrun `out` nor leave part of it unset. `out` is untouched when this returns false.
bool hex32_from(const nlohmann::json& v, Bytes32& out) {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    if (s.size() != 64) return false;
    auto bytes = hex_decode(s);
    if (!bytes) return false;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return true;
}

// NIP-44 derives one shared key from either side's secret and the other's public key. That is why
// decrypt_from can rebuild this key from the receiver's secret and the sender's pubkey.
Result<std::string> encrypt_for(const SecretKey& secret, const Bytes32& receiver, std::string_view plaintext) {
    auto ck = nip44::conversation_key(secret, receiver);
    if (!ck) return fail(ck.error());
    return nip44::encrypt(plaintext, *ck);
}

Result<std::string> decrypt_from(const SecretKey& secret, const Bytes32& sender, std::string_view payload) {
    auto ck = nip44::conversation_key(secret, sender);
    if (!ck) return fail(ck.error());
    return nip44::decrypt(payload, *ck);
}

}  // namespace

// The id is hashed from the rumor's own fields, so changing a field afterwards makes it stale, and
// rumor_from_json would then refuse the serialized rumor.
Rumor make_rumor(const Bytes32& author, const UnsignedEvent& draft) {
    Rumor r{.pubkey = author, .created_at = draft.created_at, .kind = draft.kind, .tags = draft.tags,
            .content = draft.content};
    r.id = event_id(r.pubkey, r.created_at, r.kind, r.tags, r.content);
    return r;
}

std::string rumor_to_json(const Rumor& rumor) {
    // The event form without its signature.
    std::string out = event_to_json(Event{.id = rumor.id, .pubkey = rumor.pubkey, .created_at = rumor.created_at,
                                          .kind = rumor.kind, .tags = rumor.tags, .content = rumor.content});
    // The cut relies on event_to_json writing "sig" as the last member. Quotes inside a JSON
    // string are escaped, so content that mentions sig cannot match this pattern. The closing
    // brace goes with the cut and is put back below.
    auto sig = out.rfind(",\"sig\":");
    out.resize(sig);
    out.push_back('}');
    return out;
}

Result<Rumor> rumor_from_json(std::string_view text) {
    if (auto depth = check_json_depth(text); !depth) return fail("rumor", depth.error());
    // With exceptions turned off, malformed text yields a discarded value, which the next line
    // turns into an ordinary error.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return fail("rumor", "not a JSON object");
    Rumor r;
    if (!j.contains("pubkey") || !hex32_from(j["pubkey"], r.pubkey)) return fail("rumor", "pubkey is not 64 hex digits");
    auto created = j.find("created_at");
    if (created == j.end() || !created->is_number_unsigned()) return fail("rumor", "created_at is not a whole number");
    r.created_at = created->get<std::uint64_t>();
    auto kind = j.find("kind");
    // The value is compared at 64 bits before it is narrowed. Otherwise a kind of 4294967297 would
    // wrap to 1 and pass for a different kind.
    if (kind == j.end() || !kind->is_number_unsigned() ||
        kind->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return fail("rumor", "kind is not a whole number");
    r.kind = kind->get<std::uint32_t>();
    auto content = j.find("content");
    if (content == j.end() || !content->is_string()) return fail("rumor", "content is not a string");
    r.content = content->get<std::string>();
    auto tags = j.find("tags");
    if (tags == j.end() || !tags->is_array()) return fail("rumor", "tags is not an array");
    for (const auto& tag : *tags) {
        if (!tag.is_array()) return fail("rumor", "a tag is not an array");
        std::vector<std::string> t;
        for (const auto& v : tag) {
            if (!v.is_string()) return fail("rumor", "a tag element is not a string");
            t.push_back(v.get<std::string>());
        }
        r.tags.push_back(std::move(t));
    }
    // The id is always recomputed from the parsed fields. A supplied id is only compared with it,
    // so a rumor returned from here never carries an id that disagrees with its content.
    Bytes32 computed = event_id(r.pubkey, r.created_at, r.kind, r.tags, r.content);
    if (auto id = j.find("id"); id != j.end()) {
        if (!hex32_from(*id, r.id)) return fail("rumor", "id is not 64 hex digits");
        if (r.id != computed) return fail("rumor", "id does not match its content");
    } else {
        r.id = computed;
    }
    return r;
}

std::uint64_t unix_now() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, which would become a huge number once cast
    // to unsigned.
    return now.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

std::uint64_t tweaked_time(std::uint64_t now) {
    // Rejection sampling keeps the draw uniform over the window.
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Draws above `limit` are thrown away so that the accepted range is a whole number of windows.
    // In miniature, with 8-bit draws and a window of 10, max is 255, 255 % 10 + 1 is 6 and limit
    // is 249, leaving 250 values, 25 for each remainder. The outer remainder covers a window that
    // divides the range exactly, where nothing needs rejecting.
    constexpr std::uint64_t limit = max - (max % TWEAK_WINDOW + 1) % TWEAK_WINDOW;
    std::uint64_t draw = 0;
    do {
        std::array<std::uint8_t, 8> bytes;
        os_random(bytes);
        draw = 0;
        for (auto b : bytes) draw = (draw << 8) | b;
    } while (draw > limit);
    std::uint64_t back = draw % TWEAK_WINDOW;
    // Unsigned subtraction would wrap for a small `now`: 1000 less 5000 gives 0 here, not a time
    // in the far future.
    return now > back ? now - back : 0;
}

Result<Event> seal(const Rumor& rumor, const Keys& author, const Bytes32& receiver) {
    auto payload = encrypt_for(author.secret, receiver, rumor_to_json(rumor));
    if (!payload) return fail("seal", payload.error());
    // The seal sets no tags, so it does not say whom it is for; only the wrap names the receiver.
    // The time is tweaked here and drawn again for the wrap, so the two do not line up.
    return sign_event(UnsignedEvent{.created_at = tweaked_time(unix_now()), .kind = SEAL_KIND, .content = *payload},
                      author);
}

Result<Event> gift_wrap(const Event& inner, const Bytes32& receiver) {
    // A new key for every wrap keeps the author's pubkey out of the outer event. The same key must
    // both encrypt and sign, because unwrap derives the decryption key from the wrap's pubkey.
    Keys once = generate_keys();
    auto payload = encrypt_for(once.secret, receiver, event_to_json(inner));
    if (!payload) return fail("wrap", payload.error());
    return sign_event(UnsignedEvent{.created_at = tweaked_time(unix_now()), .kind = GIFT_WRAP_KIND,
                                    .tags = {{"p", hex32(receiver)}}, .content = *payload},
                      once);
}

Result<Event> seal_and_wrap(const Rumor& rumor, const Keys& author, const Bytes32& receiver) {
    if (!is_valid_xonly(receiver)) return fail("receiver is not a public key");
    auto sealed = seal(rumor, author, receiver);
    if (!sealed) return fail(sealed.error());
    return gift_wrap(*sealed, receiver);
}

Result<Opened> unwrap(const Event& wrap, const Keys& receiver) {
    if (wrap.kind != GIFT_WRAP_KIND) return fail("unwrap", "not a gift wrap");
    auto seal_json = decrypt_from(receiver.secret, wrap.pubkey, wrap.content);
    if (!seal_json) return fail("unwrap", seal_json.error());
    auto sealed = event_from_json(*seal_json);
    if (!sealed) return fail("unwrap", sealed.error());
    // This must pass before sealed->pubkey is used as the sender, since the author check below
    // compares against it.
    if (!verify_event(*sealed)) return fail("unwrap", "seal signature does not verify");
    auto rumor_json = decrypt_from(receiver.secret, sealed->pubkey, sealed->content);
    if (!rumor_json) return fail("unwrap", rumor_json.error());
    auto rumor = rumor_from_json(*rumor_json);
    if (!rumor) return fail("unwrap", rumor.error());
    // Without this test a sender could seal a rumor that names somebody else as its author, as the
    // rumor has no signature of its own.
    if (rumor->pubkey != sealed->pubkey) return fail("unwrap", "rumor author is not the seal's signer");
    return Opened{std::move(*sealed), std::move(*rumor)};
}

}  // namespace morvatel::nostr::nip59
