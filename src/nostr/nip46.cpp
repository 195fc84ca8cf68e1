/*
 * Runs the app's half of a remote-signing conversation: it builds and parses pairing URIs, keeps a
 * relay connection for the session, and trades encrypted request and reply events with the signer.
 * pair, pair_nostrconnect and restore only prepare a Client; the network is first used when a
 * public key, a signature or a record to persist is asked for. Those calls lock the Client's
 * mutex, set one deadline for all their steps, and rely on handshake, call and next, with
 * read_signer_frame dropping frames that do not belong to the conversation. Copies of a
 * BunkerSession share one Client.
 */
#include "nostr/nip46.hpp"
#include "nostr/nip46_frames.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "common/encoding.hpp"
#include "common/strict_json.hpp"
#include "nostr/bech32.hpp"
#include "nostr/nip44.hpp"
#include "nostr/relay_client.hpp"

namespace morvatel::nostr {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

Nip46Error err(Nip46ErrorKind kind, std::string text) { return Nip46Error{kind, std::move(text)}; }

Result<Bytes32> hex32(std::string_view text) {
    // Insisting on 64 digits first means the copy below writes exactly the 32 bytes that out
    // holds.
    if (text.size() != 64) return fail("expected 64 hexadecimal digits, got " + std::to_string(text.size()));
    auto bytes = hex_decode(text);
    if (!bytes) return fail(bytes.error());
    Bytes32 out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes form encoding, where + stands for a space: "a%2Fb+c" becomes "a/b c". A % without two
// hex digits after it fails the whole string instead of being kept as text.
Result<std::string> form_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%') {
            // Both digits must lie inside s. For "%4" at i = 0, i + 2 equals the size of 2, so the
            // escape is refused before s[i + 2] is read.
            if (i + 2 >= s.size()) return fail("bad percent escape");
            const int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
            if (hi < 0 || lo < 0) return fail("bad percent escape");
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

Keys fresh_app_keys() {
    // Not every 32-byte value is a valid secret key, so this draws again until one is accepted.
    for (;;)
        if (auto k = keys_from_secret(random32())) return *k;
}

}  // namespace

std::string Nip46Error::display() const {
    switch (kind) {
        case Nip46ErrorKind::InvalidUri: return "invalid NIP-46 URI: " + text;
        case Nip46ErrorKind::InvalidPersistedKey: return "invalid persisted app secret key: " + text;
        case Nip46ErrorKind::Connect: return "NIP-46 connect/transport error: " + text;
        case Nip46ErrorKind::RemoteSigner: return "remote signer error: " + text;
    }
    return text;
}

Result<std::string> validate_relay(std::string_view text) {
    const auto sep = text.find("://");
    if (sep == std::string_view::npos) return fail("relative URL without a base");
    const auto scheme = text.substr(0, sep);
    if (scheme != "ws" && scheme != "wss") return fail("Unsupported scheme");
    // Refuses two URLs that were run together without a separator.
    if (text.find("://", sep + 3) != std::string_view::npos) return fail("Multiple scheme separators");
    if (auto parsed = parse_relay_url(text); !parsed) return fail(parsed.error());
    // The loop below stops at sep + 3, so trimming trailing slashes can never eat into the "://"
    // itself.
    std::string out(text);
    while (out.size() > sep + 3 && out.back() == '/') out.pop_back();
    return out;
}

Result<Nip46Uri> parse_nip46_uri(std::string_view text) {
    Nip46Uri uri;
    std::string_view rest;
    if (text.starts_with("bunker://")) {
        rest = text.substr(9);
    } else if (text.starts_with("nostrconnect://")) {
        uri.nostrconnect = true;
        rest = text.substr(15);
    } else {
        return fail("unsupported scheme (expected bunker:// or nostrconnect://)");
    }
    const auto q = rest.find('?');
    // With no '?' in the text, q is npos and substr takes all of rest, so a bare key parses too.
    auto key = hex32(rest.substr(0, q));
    if (!key) return fail("bad public key: " + key.error());
    uri.key = *key;
    if (q == std::string_view::npos) return uri;
    std::string_view query = rest.substr(q + 1);
    while (!query.empty()) {
        // Pairs are split before they are decoded, so an escaped %26 or %3D stays inside its
        // value. A pair without '=' has an empty value. Relays accumulate in order, a repeated
        // secret keeps the last one, and other names are skipped.
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const auto eq = pair.find('=');
        auto name = form_decode(pair.substr(0, eq));
        auto value = form_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (!name || !value) return fail("bad query: " + (name ? value.error() : name.error()));
        if (*name == "relay") {
            auto relay = validate_relay(*value);
            if (!relay) return fail("bad relay: " + relay.error());
            uri.relays.push_back(*relay);
        } else if (*name == "secret") {
            uri.secret = *value;
        }
    }
    return uri;
}

std::string format_bunker_uri(const Bytes32& signer, const std::vector<std::string>& relays,
                              const std::optional<std::string>& secret) {
    std::string out = "bunker://" + hex_encode(signer);
    std::string query;
    for (const auto& r : relays) query += (query.empty() ? "relay=" : "&relay=") + r;
    if (secret) query += (query.empty() ? "secret=" : "&secret=") + *secret;
    if (!query.empty()) out += "?" + query;
    return out;
}

std::string format_nostrconnect_uri(const Bytes32& app_pubkey, std::string_view app_name,
                                    const std::vector<std::string>& relays, std::string_view secret) {
    std::string out = "nostrconnect://" + hex_encode(app_pubkey) + "?metadata={\"name\":";
    append_json_string(out, app_name);
    out += "}";
    for (const auto& r : relays) out += "&relay=" + r;
    out += "&secret=";
    out += secret;
    return out;
}

std::string persisted_to_json(const PersistedSession& s) {
    std::string out = "{\"app_secret_key\":";
    append_json_string(out, s.app_secret_key);
    out += ",\"bunker_uri\":";
    append_json_string(out, s.bunker_uri);
    out += "}";
    return out;
}

// Counts open brackets in a single pass, ignoring those inside strings; the escaped flag keeps \"
// from ending a string early. For [[1]] the depth reaches 2, so a limit of 1 refuses it and a
// limit of 2 lets it through. It does not judge whether the text is valid JSON, which is left to
// the parser that runs afterwards.
bool json_depth_within(std::string_view text, int max_depth) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > max_depth) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

Result<PersistedSession> persisted_from_json(std::string_view text) {
    if (!json_depth_within(text, SIGNER_JSON_DEPTH)) return fail("nesting too deep");
    auto parsed = strict_json::parse<json>(text);
    if (!parsed) {
        if (parsed.error().starts_with("duplicate field")) return fail(parsed.error());
        return fail("expected struct PersistedSession (malformed JSON or trailing characters)");
    }
    const json& doc = *parsed;
    // The record may also be a plain array, read by position: app key first, bunker URI second.
    if (doc.is_array()) {
        if (doc.size() < 2) return fail("invalid length " + std::to_string(doc.size()) +
                                        ", expected struct PersistedSession with 2 elements");
        if (doc.size() > 2) return fail("trailing characters: array longer than 2 elements");
        if (!doc[0].is_string() || !doc[1].is_string()) return fail("invalid type, expected a string");
        return PersistedSession{doc[0].get<std::string>(), doc[1].get<std::string>()};
    }
    if (!doc.is_object()) return fail("invalid type, expected struct PersistedSession");
    for (const char* k : {"app_secret_key", "bunker_uri"}) {
        auto it = doc.find(k);
        if (it == doc.end()) return fail(std::string("missing field `") + k + "`");
        if (!it->is_string()) return fail(std::string("invalid type for `") + k + "`, expected a string");
    }
    return PersistedSession{doc["app_secret_key"].get<std::string>(), doc["bunker_uri"].get<std::string>()};
}

// ---------------------------------------------------------------------------

std::optional<SignerMessage> read_signer_frame(std::string_view data, std::string_view sub_id, const Keys& app,
                                               const std::optional<Bytes32>& from) {
    // The cheap tests on size, depth and frame shape come first, then the signature, and only then
    // key agreement and decryption, so unrelated relay traffic costs little.
    if (data.size() > SIGNER_MESSAGE_LIMIT || !json_depth_within(data, SIGNER_JSON_DEPTH)) return std::nullopt;
    // The last argument turns exceptions off: malformed text yields a discarded value, which is
    // not an array and so fails the next test.
    json frame = json::parse(data, nullptr, false);
    if (!frame.is_array() || frame.size() < 3 || frame[0] != "EVENT" || frame[1] != sub_id) return std::nullopt;
    auto ev = event_from_json(frame[2].dump());
    if (!ev || ev->kind != NIP46_KIND || !verify_event(*ev)) return std::nullopt;
    // The sender is compared only after verify_event, when the signature has shown that the event
    // really comes from ev->pubkey.
    if (from && ev->pubkey != *from) return std::nullopt;
    auto ck = nip44::conversation_key(app.secret, ev->pubkey);
    if (!ck) return std::nullopt;
    auto plain = nip44::decrypt(ev->content, *ck);
    // The decrypted text is a second JSON document written by the sender, so the depth check on
    // the outer frame says nothing about it.
    if (!plain || !json_depth_within(*plain, SIGNER_JSON_DEPTH)) return std::nullopt;
    json msg = json::parse(*plain, nullptr, false);
    if (!msg.is_object() || !msg.contains("id") || !msg["id"].is_string()) return std::nullopt;
    SignerMessage out{ev->pubkey, msg["id"].get<std::string>(), std::nullopt, {}};
    // A result of another type leaves out.result unset, which call later reports as a reply
    // without a result.
    if (auto r = msg.find("result"); r != msg.end() && r->is_string()) out.result = r->get<std::string>();
    if (auto e = msg.find("error"); e != msg.end() && e->is_string()) out.error = e->get<std::string>();
    return out;
}

// State shared by all copies of a session. conn can come and go, while a confirmed signer and user
// key are kept for as long as the Client lives. The methods do not lock mu themselves; they call
// one another and std::mutex is not recursive, so the public BunkerSession methods take it once on
// the outside.
struct BunkerSession::Client {
    Keys app;
    Nip46Uri uri;
    std::chrono::milliseconds timeout{};
    std::string pairing_secret;  // nostrconnect only; lives in memory, never stored

    // One lock over the relay conversation: the handshake happens once and
    // racing requests wait for its outcome.
    std::mutex mu;
    std::unique_ptr<RelayConnection> conn;
    std::optional<Bytes32> signer;
    std::optional<Bytes32> user;
    std::string sub_id;

    Status open(Clock::time_point deadline) {
        if (conn) return {};
        if (uri.relays.empty()) return fail("no relay to reach the signer on");
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return fail("timeout");
        // Only the first relay of the list is contacted; the others still matter for the URI that
        // persist writes.
        auto c = RelayConnection::connect(uri.relays.front(), left);
        if (!c) return fail(c.error());
        // Each new connection gets its own subscription id, 16 hex digits long, and
        // read_signer_frame ignores frames with another id.
        sub_id = hex_encode(random32()).substr(0, 16);
        // In these nested braces a two-element list that starts with a string becomes an object
        // member, and a one-element list becomes an array. The filter therefore reads {"#p":["<app
        // key>"],"kinds":[24133]}.
        json filter = {{"kinds", {NIP46_KIND}}, {"#p", {hex_encode(app.pubkey)}}};
        if (auto s = (*c)->send_text(json::array({"REQ", sub_id, filter}).dump()); !s) return fail(s.error());
        // Stored only after the REQ has gone out, so a conn that is set always has a subscription;
        // if sending fails, the local connection is dropped and the next open starts over.
        conn = std::move(*c);
        return {};
    }

    // The next signer message addressed to us, decrypted, from `from` (any
    // key when unset). Nothing else counts.
    Result<SignerMessage> next(const std::optional<Bytes32>& from, Clock::time_point deadline) {
        for (;;) {
            auto m = conn->read(deadline);
            // Read errors and a closed relay drop the connection so that open can build a new one.
            // A timeout keeps it, so a late reply may still turn up during a later call, where its
            // id no longer matches.
            if (!m) { conn.reset(); return fail(m.error()); }
            if (!*m) return fail("timeout");
            if ((*m)->kind == WsMessageKind::Closed) { conn.reset(); return fail("relay closed the connection"); }
            if (auto message = read_signer_frame((*m)->data, sub_id, app, from)) return std::move(*message);
        }
    }

    // One request and its reply; the caller holds `mu` and the handshake is done.
    Result<std::string> call(const std::string& method, const json& params, Clock::time_point deadline) {
        // Half of the 64 hex digits are kept, which leaves 16 random bytes to tell this request's
        // reply from others.
        const std::string id = hex_encode(random32()).substr(0, 32);
        json body = {{"id", id}, {"method", method}, {"params", params}};
        auto ck = nip44::conversation_key(app.secret, *signer);
        if (!ck) return fail(ck.error());
        auto content = nip44::encrypt(body.dump(), *ck);
        if (!content) return fail(content.error());
        // The p tag carries the signer's key, just as open subscribes to events whose p tag
        // carries the app's.
        UnsignedEvent draft{static_cast<std::uint64_t>(std::time(nullptr)), NIP46_KIND,
                            {{"p", hex_encode(*signer)}}, *content};
        if (auto s = conn->send_text("[\"EVENT\"," + event_to_json(sign_event(draft, app)) + "]"); !s) {
            conn.reset();
            return fail(s.error());
        }
        for (;;) {
            auto reply = next(signer, deadline);
            if (!reply) return fail(reply.error());
            if (reply->id != id) continue;
            // This reply means the signer first wants the user's approval at a web page. The real
            // answer follows under the same id, so waiting goes on until the deadline. The test
            // must precede the error check, because such a reply carries the page's address in its
            // error field.
            if (reply->result == "auth_url") continue;
            if (!reply->error.empty()) return fail(reply->error);
            if (!reply->result) return fail("reply without a result");
            return std::move(*reply->result);
        }
    }

    Status handshake(Clock::time_point deadline) {
        // open comes before the signer test, so a lost connection is replaced even when the signer
        // is already known; the connect request is not repeated then.
        if (auto s = open(deadline); !s) return s;
        if (signer) return {};
        if (uri.nostrconnect) {
            // Whoever scans the QR answers with the secret; anyone else is ignored.
            for (;;) {
                auto reply = next(std::nullopt, deadline);
                if (!reply) return fail(reply.error());
                if (reply->result == pairing_secret) {
                    signer = reply->from;
                    return {};
                }
            }
        }
        // call encrypts to signer and accepts replies from it alone, so it must be set before the
        // signer has confirmed anything. Each failure below clears it again; otherwise the next
        // handshake would return early and treat an unconfirmed signer as connected.
        signer = uri.key;
        auto r = call("connect", json::array({hex_encode(uri.key), uri.secret.value_or("")}), deadline);
        if (!r) { signer.reset(); return fail(r.error()); }
        // A signer may confirm with "ack" or by echoing the secret from the URI; without a secret
        // in the URI, only "ack" will do.
        if (*r != "ack" && (!uri.secret || *r != *uri.secret)) {
            signer.reset();
            return fail("unexpected connect reply");
        }
        return {};
    }

    Result<Bytes32> user_key(Clock::time_point deadline) {
        if (user) return *user;
        if (auto s = handshake(deadline); !s) return fail(s.error());
        auto r = call("get_public_key", json::array(), deadline);
        if (!r) return fail(r.error());
        auto key = hex32(*r);
        // The key is cached only after it has decoded and passed as a valid x-only key, so a
        // malformed reply is asked for again next time.
        if (!key || !is_valid_xonly(*key)) return fail("signer sent a malformed public key");
        user = *key;
        return *key;
    }
};

namespace {

Nip46Result<std::shared_ptr<BunkerSession::Client>> make_client(Nip46Uri uri, Keys app, std::chrono::milliseconds timeout) {
    // A nostrconnect URI names the app's own key, so it fits only a client holding that key. pair
    // draws fresh keys, and a URI of this kind given to it is turned away here.
    if (uri.nostrconnect && uri.key != app.pubkey) return std::unexpected(err(Nip46ErrorKind::Connect, "public key not match app keys"));
    auto c = std::make_shared<BunkerSession::Client>();
    c->app = std::move(app);
    c->uri = std::move(uri);
    c->timeout = timeout;
    return c;
}

}  // namespace

Nip46Result<BunkerSession> BunkerSession::pair(std::string_view text, std::chrono::milliseconds timeout) {
    auto uri = parse_nip46_uri(text);
    if (!uri) return std::unexpected(err(Nip46ErrorKind::InvalidUri, uri.error()));
    auto c = make_client(std::move(*uri), fresh_app_keys(), timeout);
    if (!c) return std::unexpected(c.error());
    BunkerSession s;
    s.client_ = std::move(*c);
    s.source_uri_ = std::string(text);
    return s;
}

Nip46Result<std::pair<BunkerSession, std::string>> BunkerSession::pair_nostrconnect(
    const std::vector<std::string>& relays, std::string_view app_name, std::chrono::milliseconds timeout) {
    std::vector<std::string> checked;
    for (const auto& r : relays) {
        auto v = validate_relay(r);
        // One bad relay fails the whole pairing; it is not skipped.
        if (!v) return std::unexpected(err(Nip46ErrorKind::InvalidUri, v.error()));
        checked.push_back(*v);
    }
    if (checked.empty()) return std::unexpected(err(Nip46ErrorKind::InvalidUri, "at least one relay is required"));
    Keys app = fresh_app_keys();
    const std::string secret = hex_encode(random32());
    std::string text = format_nostrconnect_uri(app.pubkey, app_name, checked, secret);
    // The public key is copied into uri here, before app is moved into the client on the next
    // line.
    Nip46Uri uri{true, app.pubkey, checked, secret};
    auto c = make_client(std::move(uri), std::move(app), timeout);
    if (!c) return std::unexpected(c.error());
    (*c)->pairing_secret = secret;
    BunkerSession s;
    s.client_ = std::move(*c);
    s.source_uri_ = text;
    return std::pair{std::move(s), std::move(text)};
}

Nip46Result<BunkerSession> BunkerSession::restore(PersistedSession record, std::chrono::milliseconds timeout) {
    auto uri = parse_nip46_uri(record.bunker_uri);
    if (!uri) return std::unexpected(err(Nip46ErrorKind::InvalidUri, uri.error()));
    std::optional<SecretKey> secret;
    // The stored key may be hex or nsec text. Hex is tried first, and when both fail it is the hex
    // error that gets reported.
    if (auto hex = hex32(record.app_secret_key)) {
        secret = SecretKey(*hex);
    } else if (auto nsec = nsec_decode(record.app_secret_key)) {
        secret = *nsec;
    } else {
        std::fill(record.app_secret_key.begin(), record.app_secret_key.end(), '\0');
        return std::unexpected(err(Nip46ErrorKind::InvalidPersistedKey, hex.error()));
    }
    std::fill(record.app_secret_key.begin(), record.app_secret_key.end(), '\0');
    auto keys = keys_from_secret(secret->bytes);
    if (!keys) return std::unexpected(err(Nip46ErrorKind::InvalidPersistedKey, keys.error()));
    auto c = make_client(std::move(*uri), std::move(*keys), timeout);
    if (!c) return std::unexpected(c.error());
    BunkerSession s;
    s.client_ = std::move(*c);
    s.source_uri_ = std::move(record.bunker_uri);
    return s;
}

Bytes32 BunkerSession::app_pubkey() const { return client_ ? client_->app.pubkey : Bytes32{}; }

Nip46Result<Bytes32> BunkerSession::user_public_key() const {
    if (!client_) return std::unexpected(err(Nip46ErrorKind::RemoteSigner, "session shut down"));
    std::lock_guard lock(client_->mu);
    // The deadline is taken once the lock is held, so time spent waiting for another request does
    // not count against the timeout.
    auto k = client_->user_key(Clock::now() + client_->timeout);
    if (!k) return std::unexpected(err(Nip46ErrorKind::RemoteSigner, k.error()));
    return *k;
}

Nip46Result<std::string> BunkerSession::secretless_original() const {
    auto uri = parse_nip46_uri(source_uri_);
    if (!uri) return std::unexpected(err(Nip46ErrorKind::InvalidUri, uri.error()));
    if (uri->nostrconnect)
        return std::unexpected(err(Nip46ErrorKind::Connect,
                                   "cannot persist a nostrconnect:// session before its handshake completes (no stable "
                                   "reconnect URI yet \xE2\x80\x94 call user_public_key() first)"));
    return format_bunker_uri(uri->key, uri->relays);
}

Nip46Result<PersistedSession> BunkerSession::persist() const {
    if (!client_) return std::unexpected(err(Nip46ErrorKind::Connect, "session shut down"));
    std::string uri_text;
    {
        // The handshake is tried first because a nostrconnect pairing learns the signer's key only
        // there. On success the record becomes a bunker URI with that key and the session's
        // relays, which restore can use without the one-time secret.
        std::lock_guard lock(client_->mu);
        if (client_->handshake(Clock::now() + client_->timeout))
            uri_text = format_bunker_uri(*client_->signer, client_->uri.relays);
    }
    // A failed handshake need not stop a bunker session from being saved, since its URI already
    // names the signer. For a nostrconnect session the fallback returns an error instead.
    if (uri_text.empty()) {
        auto fallback = secretless_original();
        if (!fallback) return std::unexpected(fallback.error());
        uri_text = *fallback;
    }
    return PersistedSession{hex_encode(client_->app.secret.bytes), uri_text};
}

Nip46Result<Event> BunkerSession::sign(const UnsignedEvent& draft) const {
    auto fail_with = [](std::string t) { return std::unexpected(err(Nip46ErrorKind::RemoteSigner, std::move(t))); };
    if (!client_) return fail_with("session shut down");
    std::lock_guard lock(client_->mu);
    // One deadline spans both the key lookup and the signing request, so a slow lookup leaves less
    // time for the signature. user_key is called directly because user_public_key would try to
    // lock mu a second time.
    const auto deadline = Clock::now() + client_->timeout;
    auto user = client_->user_key(deadline);
    if (!user) return fail_with(user.error());
    json unsigned_ev = {{"kind", draft.kind}, {"content", draft.content}, {"tags", draft.tags},
                        {"created_at", draft.created_at}, {"pubkey", hex_encode(*user)}};
    // The event travels as JSON text inside the parameter array, so it is dumped here and then
    // escaped as a string when call dumps the whole request.
    auto r = client_->call("sign_event", json::array({unsigned_ev.dump()}), deadline);
    if (!r) return fail_with(r.error());
    if (!json_depth_within(*r, SIGNER_JSON_DEPTH)) return fail_with("signed event nested too deep");
    auto ev = event_from_json(*r);
    if (!ev) return fail_with("signer sent a malformed event: " + ev.error());
    if (!verify_event(*ev)) return fail_with("signer sent an event that does not verify");
    // A valid signature only shows that some key signed this event. Comparing the key and each
    // draft field rules out a correctly signed event with another author, kind or content.
    if (ev->pubkey != *user || ev->kind != draft.kind || ev->tags != draft.tags || ev->content != draft.content ||
        ev->created_at != draft.created_at)
        return fail_with("signer sent an event other than the one requested");
    return *ev;
}

void BunkerSession::shutdown() {
    if (client_) {
        // Locking waits for a running request to finish. The inner scope releases the mutex before
        // client_.reset(), which may destroy the Client that owns it. Other copies of the session
        // keep the Client, now without a connection.
        std::lock_guard lock(client_->mu);
        client_->conn.reset();
    }
    client_.reset();
    source_uri_.clear();
}

}  // namespace morvatel::nostr
