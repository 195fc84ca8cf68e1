// Remote-signer sessions: URI texts, the stored record, and whole
// conversations with a test signer on a loopback relay.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/encoding.hpp"
#include "nostr/bech32.hpp"
#include "nostr/nip46.hpp"
#include "nostr/support/loopback_relay.hpp"
#include "nostr/support/test_signer.hpp"

using namespace morvatel;
using namespace morvatel::nostr;
using morvatel::testing::LoopbackRelay;
using morvatel::testing::SignerMode;
using morvatel::testing::TestSigner;
using namespace std::chrono_literals;

namespace {

// The parentheses matter: with braces this would be the two characters "@" and "a" instead of 64
// letters. The length is that of a 32-byte key in hex.
const std::string KEY_A(64, 'a');

std::string err_text(const Nip46Error& e) { return e.display(); }

// Pairs by QR with the test signer scanning the code.
BunkerSession qr_pair(const LoopbackRelay& relay, TestSigner& signer, std::chrono::milliseconds timeout = 5s) {
    auto p = BunkerSession::pair_nostrconnect({relay.url()}, "Morvatel", timeout);
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // a session cannot do.
    EXPECT_TRUE(p);
    // The link has to exist before the signer can scan it, so the session is made first and its
    // handshake is still open at this point.
    EXPECT_TRUE(signer.accept_uri(p->second));
    return std::move(p->first);
}

}  // namespace

TEST(Nip46Uri, NostrconnectTextIsExact) {
    auto p = BunkerSession::pair_nostrconnect({"wss://relay.example.com"}, "Morvatel", 1s);
    ASSERT_TRUE(p) << err_text(p.error());
    const std::string& text = p->second;
    const std::string app = hex_encode(p->first.app_pubkey());
    // The metadata stands in the link as plain JSON without percent-encoding, and the secret comes
    // last so that the rest of the text can be compared as a fixed prefix.
    const std::string prefix = "nostrconnect://" + app + "?metadata={\"name\":\"Morvatel\"}&relay=wss://relay.example.com&secret=";
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    const std::string secret = text.substr(prefix.size());
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_TRUE(hex_decode(secret));
    EXPECT_EQ(p->first.source_uri(), text);

    // The same arguments again must give a new app key and a new secret, so no two links can be
    // confused.
    auto second = BunkerSession::pair_nostrconnect({"wss://relay.example.com"}, "Morvatel", 1s);
    ASSERT_TRUE(second);
    EXPECT_NE(second->first.app_pubkey(), p->first.app_pubkey());
    // The secret is the last 64 characters, as the prefix check above established for this form of
    // link.
    EXPECT_NE(second->second.substr(second->second.size() - 64), secret);
}

TEST(Nip46Uri, RefusedRelayLists) {
    struct Case { std::vector<std::string> relays; std::string text; };
    // The last row shows that one bad relay refuses the whole list, even after a good one.
    const Case cases[] = {
        {{}, "invalid NIP-46 URI: at least one relay is required"},
        {{"https://relay.example.com"}, "invalid NIP-46 URI: Unsupported scheme"},
        {{"wss://a://b"}, "invalid NIP-46 URI: Multiple scheme separators"},
        {{"wss://good.example.com", "http://bad.example.com"}, "invalid NIP-46 URI: Unsupported scheme"},
    };
    for (const auto& c : cases) {
        auto p = BunkerSession::pair_nostrconnect(c.relays, "Morvatel", 1s);
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().kind, Nip46ErrorKind::InvalidUri);
        EXPECT_EQ(err_text(p.error()), c.text);
    }
}

TEST(Nip46Uri, PastedLinks) {
    auto bad = BunkerSession::pair("https://example.com", 1s);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(err_text(bad.error()).starts_with("invalid NIP-46 URI: ")) << err_text(bad.error());

    // The link is well formed, but its key is not one this side holds, so pasting a QR link is
    // refused as a connection error and not as a bad URI.
    auto qr = BunkerSession::pair("nostrconnect://" + KEY_A + "?relay=wss://r.example.com", 1s);
    ASSERT_FALSE(qr);
    EXPECT_EQ(err_text(qr.error()), "NIP-46 connect/transport error: public key not match app keys");

    struct Case { std::string link; std::string secretless; };
    // source_uri() keeps the pasted text as it was, while the secretless form also loses the slash
    // after the first relay. When the secret is the sole parameter, the question mark goes with
    // it.
    const Case cases[] = {
        {"bunker://" + KEY_A + "?relay=wss://r1.example.com/&relay=wss://r2.example.com&secret=s3cret",
         "bunker://" + KEY_A + "?relay=wss://r1.example.com&relay=wss://r2.example.com"},
        {"bunker://" + KEY_A + "?secret=s3cret", "bunker://" + KEY_A},
    };
    for (const auto& c : cases) {
        auto s = BunkerSession::pair(c.link, 1s);
        ASSERT_TRUE(s) << err_text(s.error());
        EXPECT_EQ(s->source_uri(), c.link);
        auto plain = s->secretless_original();
        ASSERT_TRUE(plain);
        EXPECT_EQ(*plain, c.secretless);
    }
    auto nc = BunkerSession::pair_nostrconnect({"ws://127.0.0.1:1"}, "Morvatel", 1s);
    ASSERT_TRUE(nc);
    auto none = nc->first.secretless_original();
    ASSERT_FALSE(none);
    EXPECT_TRUE(err_text(none.error()).starts_with(
        "NIP-46 connect/transport error: cannot persist a nostrconnect:// session before its handshake completes"));
}

TEST(PersistedSessionJson, ReadsAndRefusals) {
    const std::string uri = "bunker://" + KEY_A;
    const std::string hexkey = "0000000000000000000000000000000000000000000000000000000000000003";
    PersistedSession rec{hexkey, uri};
    const std::string written = persisted_to_json(rec);
    EXPECT_EQ(written, "{\"app_secret_key\":\"" + hexkey + "\",\"bunker_uri\":\"" + uri + "\"}");

    // Reading is more lenient than writing: order and white space are free, unknown fields are
    // skipped even when nested, and an array of key and URI in that order is accepted.
    const std::string good[] = {
        written,
        " {\"bunker_uri\":\"" + uri + "\",\n\"app_secret_key\":\"" + hexkey + "\"} \n",
        "{\"app_secret_key\":\"" + hexkey + "\",\"extra\":[1,{\"x\":2}],\"bunker_uri\":\"" + uri + "\"}",
        "[\"" + hexkey + "\",\"" + uri + "\"]",
    };
    for (const auto& text : good) {
        auto r = persisted_from_json(text);
        ASSERT_TRUE(r) << text << ": " << r.error();
        EXPECT_EQ(r->app_secret_key, hexkey);
        EXPECT_EQ(r->bunker_uri, uri);
    }
    // A repeated field, text after the record, a missing part, a third array element and a key
    // that is a number are all refused. The last entry nests 10,000 arrays and must come back as
    // an error too, not exhaust the stack.
    const std::string bad[] = {
        "{\"app_secret_key\":\"" + hexkey + "\",\"app_secret_key\":\"" + hexkey + "\",\"bunker_uri\":\"" + uri + "\"}",
        written + " x",
        "{\"app_secret_key\":\"" + hexkey + "\"}",
        "[\"" + hexkey + "\"]",
        "[\"" + hexkey + "\",\"" + uri + "\",\"z\"]",
        "{\"app_secret_key\":3,\"bunker_uri\":\"" + uri + "\"}",
        std::string(10000, '[') + std::string(10000, ']'),
    };
    // The message is cut to 80 characters because the nested text is 20,000 long.
    for (const auto& text : bad) EXPECT_FALSE(persisted_from_json(text)) << text.substr(0, 80);

    // Key forms restore accepts, and the one it refuses.
    Bytes32 three{};
    three[31] = 3;
    // Hex is accepted in either case, and the bech32 form of a secret key as well.
    const std::string key_forms[] = {hexkey, "00000000000000000000000000000000000000000000000000000000000000AB",
                                     nsec_encode(SecretKey(three))};
    for (const auto& k : key_forms) EXPECT_TRUE(BunkerSession::restore({k, uri}, 1s)) << k;
    // Dropping one digit leaves 63, which cannot be 32 bytes.
    auto short_key = BunkerSession::restore({hexkey.substr(1), uri}, 1s);
    ASSERT_FALSE(short_key);
    EXPECT_TRUE(err_text(short_key.error()).starts_with("invalid persisted app secret key: "));
    // The URI is checked before the key.
    auto both_bad = BunkerSession::restore({"zz", "bunker://nothex"}, 1s);
    ASSERT_FALSE(both_bad);
    EXPECT_EQ(both_bad.error().kind, Nip46ErrorKind::InvalidUri);
}

TEST(Nip46Loopback, QrPairingPersistsAndRestoredSessionSigns) {
    LoopbackRelay relay;
    TestSigner signer(relay.url());
    BunkerSession session = qr_pair(relay, signer);
    auto user = session.user_public_key();
    // The user's key is asked for over the relay, so success shows that the handshake went
    // through.
    ASSERT_TRUE(user) << err_text(user.error());
    EXPECT_EQ(*user, signer.user_pubkey());

    // Persisting needs the handshake: the record names the signer's public key, which the QR link
    // does not contain.
    auto rec = session.persist();
    ASSERT_TRUE(rec) << err_text(rec.error());
    // The relay's URL ends in a slash that the record leaves out, hence the length less one.
    EXPECT_EQ(rec->bunker_uri, "bunker://" + hex_encode(signer.signer_pubkey()) + "?relay=" +
                                   relay.url().substr(0, relay.url().size() - 1));
    EXPECT_EQ(rec->app_secret_key.size(), 64u);
    // The first session is closed before the second starts, so whatever follows rests on the
    // record alone.
    session.shutdown();

    auto restored = BunkerSession::restore(*rec, 5s);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->source_uri(), rec->bunker_uri);
    UnsignedEvent draft{1700000000, 21236, {{"challenge", "abc"}, {"origin", "quic://127.0.0.1:1"}}, "join"};
    auto ev = restored->sign(draft);
    ASSERT_TRUE(ev) << err_text(ev.error());
    EXPECT_TRUE(verify_event(*ev));
    // The draft names no author; the signer fills in the user's key, which is not the signer's own
    // key used in the record above.
    EXPECT_EQ(ev->pubkey, signer.user_pubkey());
    EXPECT_EQ(ev->tags, draft.tags);
    // Ephemeral signer traffic is never kept by the relay.
    EXPECT_TRUE(relay.events().empty());
}

TEST(Nip46Loopback, PastedBunkerLinkSigns) {
    LoopbackRelay relay;
    TestSigner signer(relay.url());
    auto session = BunkerSession::pair(signer.bunker_uri("s3cret"), 5s);
    ASSERT_TRUE(session);
    // Requests racing for the first handshake share it.
    std::thread other([&] { EXPECT_TRUE(session->user_public_key()); });
    auto ev = session->sign({1700000000, 1, {}, "hello"});
    // Joining comes before the assertion, since an early return with the thread still joinable
    // would end the whole program.
    other.join();
    ASSERT_TRUE(ev) << err_text(ev.error());
    EXPECT_EQ(ev->pubkey, signer.user_pubkey());
    auto rec = session->persist();
    ASSERT_TRUE(rec);
    // The secret served for pairing and is kept out of the stored record.
    EXPECT_EQ(rec->bunker_uri.find("secret"), std::string::npos);
}

TEST(Nip46Loopback, SignerFailures) {
    struct Case { SignerMode mode; bool qr; std::string text_has; };
    // The silent signer is tried over both ways of pairing. The one with the wrong key does
    // answer, so that refusal must come from comparing the returned event with the request.
    const Case cases[] = {
        {SignerMode::Silent, false, "remote signer error: timeout"},
        {SignerMode::Silent, true, "remote signer error: timeout"},
        {SignerMode::Decline, false, "remote signer error: user rejected"},
        {SignerMode::WrongKey, false, "remote signer error: signer sent an event other than the one requested"},
    };
    for (const auto& c : cases) {
        // A new relay and signer for each row keep one signer's behaviour from reaching the next.
        LoopbackRelay relay;
        TestSigner signer(relay.url(), c.mode);
        // The limit of 400 ms keeps the silent cases short, as they have to run into it.
        auto session = c.qr ? qr_pair(relay, signer, 400ms) : *BunkerSession::pair(signer.bunker_uri(), 400ms);
        auto ev = session.sign({1700000000, 1, {}, "x"});
        ASSERT_FALSE(ev);
        EXPECT_TRUE(err_text(ev.error()).starts_with(c.text_has)) << err_text(ev.error());
        // No signer ever completed the QR handshake, so there is still no key to store.
        if (c.qr) {
            auto rec = session.persist();
            ASSERT_FALSE(rec);
            EXPECT_TRUE(err_text(rec.error()).find("cannot persist a nostrconnect://") != std::string::npos);
        }
    }
}

TEST(Nip46Loopback, StrangerWithoutTheSecretIsIgnored) {
    LoopbackRelay relay;
    TestSigner signer(relay.url(), SignerMode::StrangerFirst);
    BunkerSession session = qr_pair(relay, signer);
    // This is the first call on the session, so persist() itself has to hold out until the
    // handshake is settled.
    auto rec = session.persist();
    ASSERT_TRUE(rec) << err_text(rec.error());
    // The key in the record must be that of the signer that knew the link's secret, not of whoever
    // answered first.
    EXPECT_TRUE(rec->bunker_uri.starts_with("bunker://" + hex_encode(signer.signer_pubkey())));
    auto user = session.user_public_key();
    ASSERT_TRUE(user);
    EXPECT_EQ(*user, signer.user_pubkey());
}
