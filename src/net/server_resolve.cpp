/*
 * Turns an operator's key into a server's endpoints and details by following two linked events.
 * The key selects the operator's newest attestation, whose "d" tag gives a runtime key; that key
 * selects the newest card, whose "op" tag must name the operator again. resolve_by_npub works
 * relay by relay, querying attestations first because the card query needs the runtime key, then
 * passes both lists to resolve_from_raw for the full checks. A relay that yields no server is
 * passed over for the next.
 */
#include "net/server_resolve.hpp"

#include <charconv>
#include <set>

#include <nlohmann/json.hpp>

#include "common/encoding.hpp"
#include "common/json_depth.hpp"
#include "common/strict_json.hpp"
#include "identity/server_identity/admin_relay.hpp"
#include "nostr/bech32.hpp"
#include "nostr/relay_client.hpp"

namespace morvatel::server_resolve {

namespace {

using json = nlohmann::json;

// Only "pubkey" is required. The other fields may be missing and then keep their defaults, but one
// that is present with the wrong type rejects the whole event.
std::optional<RawEvent> read_event(std::string_view text) {
    // Any repeated key anywhere in the text makes it unreadable.
    auto parsed = strict_json::parse<nlohmann::json>(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json& j = *parsed;
    RawEvent e;
    auto pk = j.find("pubkey");
    if (pk == j.end() || !pk->is_string()) return std::nullopt;
    e.pubkey = pk->get<std::string>();
    if (auto it = j.find("created_at"); it != j.end()) {
        if (!it->is_number_unsigned()) return std::nullopt;
        e.created_at = it->get<std::uint64_t>();
    }
    if (auto it = j.find("kind"); it != j.end()) {
        // The range is checked before the cast, since narrowing would wrap: 95958 would turn into
        // 30422 and pass for a card.
        if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 65535) return std::nullopt;
        e.kind = static_cast<std::uint16_t>(it->get<std::uint64_t>());
    }
    if (auto it = j.find("tags"); it != j.end()) {
        if (!it->is_array()) return std::nullopt;
        for (const auto& tag : *it) {
            if (!tag.is_array()) return std::nullopt;
            std::vector<std::string> t;
            for (const auto& v : tag) {
                if (!v.is_string()) return std::nullopt;
                t.push_back(v.get<std::string>());
            }
            e.tags.push_back(std::move(t));
        }
    }
    if (auto it = j.find("content"); it != j.end()) {
        if (!it->is_string()) return std::nullopt;
        e.content = it->get<std::string>();
    }
    return e;
}

// Tags shorter than min_size are passed over and the search goes on, so callers may index up to
// min_size - 1 unchecked. The result points into e and is valid only as long as its tags are.
const std::vector<std::string>* first_tag(const RawEvent& e, std::string_view key, std::size_t min_size = 2) {
    for (const auto& t : e.tags)
        if (t.size() >= min_size && t[0] == key) return &t;
    return nullptr;
}

std::string tag_value(const RawEvent& e, std::string_view key) {
    const auto* t = first_tag(e, key);
    return t ? (*t)[1] : std::string();
}

// Reads a whole decimal count, giving 0 for anything else. "12a" fails because parsing stops
// before the end, and "70000" read as a 16-bit count fails as out of range.
template <class T>
T read_count(std::string_view text) {
    // from_chars takes no leading plus, so one is removed here.
    if (text.starts_with('+')) text.remove_prefix(1);
    T value = 0;
    if (text.empty()) return 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

}  // namespace

std::vector<RawEvent> parse_raw_events(const std::vector<std::string>& texts) {
    std::vector<RawEvent> out;
    for (const auto& t : texts)
        if (auto e = read_event(t)) out.push_back(std::move(*e));
    return out;
}

// The result points into events, so the vector must outlive it unchanged. With times 5, 9 and 9
// the third event wins.
const RawEvent* newest_by_author(const std::vector<RawEvent>& events, std::uint16_t kind, std::string_view author) {
    const RawEvent* best = nullptr;
    for (const auto& e : events)
        if (e.kind == kind && e.pubkey == author && (!best || e.created_at >= best->created_at)) best = &e;
    return best;
}

// Only the newest attestation counts: if it has no "d" tag with a value, older ones are not tried.
std::optional<std::string> delegate_runtime_hex(const std::vector<RawEvent>& events, std::uint16_t kind,
                                                std::string_view operator_hex) {
    const RawEvent* att = newest_by_author(events, kind, operator_hex);
    if (!att) return std::nullopt;
    const auto* d = first_tag(*att, "d");
    if (!d) return std::nullopt;
    return (*d)[1];
}

// The checks run in the order of the lookups, so the error names the first step that failed.
// Exactly one of server and error is set in the result.
Resolution resolve_from_raw(std::string_view operator_hex, std::string_view operator_npub,
                            const std::vector<RawEvent>& attestations, const std::vector<RawEvent>& cards) {
    auto runtime = delegate_runtime_hex(attestations, ATTESTATION_KIND, operator_hex);
    if (!runtime) return {std::nullopt, ResolveError::NoAttestation};
    const RawEvent* card = newest_by_author(cards, CARD_KIND, *runtime);
    if (!card) return {std::nullopt, ResolveError::NoCard};
    const auto* op = first_tag(*card, "op");
    // The card has to point back at the operator that pointed to it; the comparison is exact, so
    // both must be spelt alike.
    if (!op || (*op)[1] != operator_hex) return {std::nullopt, ResolveError::OperatorMismatch};
    ResolvedServer s;
    for (const auto& t : card->tags)
        if (t.size() >= 2 && t[0] == "endpoint") s.endpoints.push_back(t[1]);
    if (s.endpoints.empty()) return {std::nullopt, ResolveError::NoEndpoint};
    s.operator_npub = std::string(operator_npub);
    s.name = tag_value(*card, "name");
    s.about = tag_value(*card, "about");
    s.region = tag_value(*card, "region");
    s.privacy = tag_value(*card, "privacy");
    // Both counts come from one tag, current first and maximum second. Asking for three elements
    // makes index 2 valid; without such a tag both stay 0.
    if (const auto* players = first_tag(*card, "players", 3)) {
        s.players_cur = read_count<std::uint16_t>((*players)[1]);
        s.players_max = read_count<std::uint16_t>((*players)[2]);
    }
    if (const auto* protocol = first_tag(*card, "protocol")) s.protocol = read_count<std::uint32_t>((*protocol)[1]);
    return {std::move(s), std::nullopt};
}

std::vector<std::string> query_events(const std::string& relay_url, std::uint16_t kind, std::string_view author,
                                      std::chrono::milliseconds window) {
    std::vector<std::string> out;
    auto conn = nostr::RelayConnection::connect(relay_url, window);
    if (!conn) return out;
    const std::uint16_t kinds[] = {kind};
    if (!(*conn)->send_text(server_identity::admin_relay::query_req(SUBSCRIPTION_ID, kinds, author))) return out;
    // Set once for all reads, so a relay that keeps sending frames cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + window;
    for (;;) {
        auto m = (*conn)->read(deadline);
        // Stopping here still returns the events gathered so far. Text frames that are neither an
        // event nor EOSE are ignored and reading goes on.
        if (!m || !*m || (*m)->kind != nostr::WsMessageKind::Text) break;
        auto frame = server_identity::admin_relay::parse_relay_frame((*m)->data);
        if (frame.kind == server_identity::RelayFrame::Kind::Event) out.push_back(std::move(frame.event_json));
        if (frame.kind == server_identity::RelayFrame::Kind::Eose) break;
    }
    return out;
}

Result<ResolvedServer> resolve_by_npub(const std::string& key_text, const std::vector<std::string>& relays,
                                       std::chrono::milliseconds window) {
    std::optional<std::vector<std::uint8_t>> key;
    std::string_view text = key_text;
    if (text.starts_with("nostr:")) text.remove_prefix(6);
    // An npub has 63 characters, so 64 suggests plain hex. Text of that length that does not
    // decode as hex still goes to npub_decode, which supplies the error.
    if (text.size() == 64) {
        if (auto raw = hex_decode(text)) key = std::move(*raw);
    }
    if (!key) {
        auto decoded = nostr::npub_decode(text);
        if (!decoded) return fail("bad operator npub: " + decoded.error());
        key = std::vector<std::uint8_t>(decoded->begin(), decoded->end());
    }
    const std::string operator_hex = hex_encode(*key);
    for (const auto& relay : relays) {
        auto attestations = parse_raw_events(query_events(relay, ATTESTATION_KIND, operator_hex, window));
        // Looked up here only to address the card query; resolve_from_raw derives it again from
        // the same attestations.
        auto runtime = delegate_runtime_hex(attestations, ATTESTATION_KIND, operator_hex);
        if (!runtime) continue;
        auto cards = parse_raw_events(query_events(relay, CARD_KIND, *runtime, window));
        // Both lists come from the same relay and are never mixed across relays. The first relay
        // that resolves wins, and key_text is stored as the caller wrote it.
        if (auto r = resolve_from_raw(operator_hex, key_text, attestations, cards); r.server) return std::move(*r.server);
    }
    return fail("could not resolve " + key_text + " on any relay");
}

}  // namespace morvatel::server_resolve
