// Signed join events and credentials: every outcome of the server's checks.
#include <functional>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "identity/varnet/origin.hpp"
#include "identity/varnet/verify.hpp"

using namespace morvatel;
using namespace morvatel::varnet;
using V = VerifyOutcome;

namespace {

// Compared as text, so the same digits in upper case are a mismatch.
const std::string CHALLENGE = "0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9";
const std::string ORIGIN = "wss://play.example.com";
constexpr std::uint32_t NOW = 1'700'000'000;

// One key for the whole run, because credentials are checked against the same player that signed
// them.
const nostr::Keys& player() {
    static const nostr::Keys k = nostr::generate_keys();
    return k;
}

// The natural-person mark is not part of what the id covers, so setting it after signing leaves
// the id and signature valid.
VarnetAuthEvent to_auth(const nostr::Event& e, bool natural_person = false) {
    auto wire = auth_wire_from_event(e);
    wire.natural_person = natural_person;
    return VarnetAuthEvent::try_from(wire).value();
}

// Passes every check as it stands; the cases below each spoil some part of it.
nostr::UnsignedEvent draft(std::uint32_t created_at = NOW) { return auth_event_draft(CHALLENGE, ORIGIN, created_at); }

VarnetAuthEvent signed_auth(const nostr::UnsignedEvent& d) { return to_auth(fixtures::sign(d, player())); }

}  // namespace

// Each case builds its event, runs it against the same challenge, origin and time, and names the
// one outcome expected. Events with two faults pin down the order of the checks.
TEST(JoinAuthEvent, OutcomeTable) {
    const nostr::Keys other = nostr::generate_keys();
    struct Case {
        const char* name;
        std::function<VarnetAuthEvent()> make;
        V expect;
    };
    // The order that follows from the doubly wrong cases is kind and content, then the
    // natural-person mark, then the challenge, then the origin. Times up to 300 s off pass in both
    // directions.
    const std::vector<Case> cases = {
        {"valid", [] { return signed_auth(draft()); }, V::Valid},
        {"300 s early", [] { return signed_auth(draft(NOW - 300)); }, V::Valid},
        {"300 s late", [] { return signed_auth(draft(NOW + 300)); }, V::Valid},
        {"301 s early", [] { return signed_auth(draft(NOW - 301)); }, V::ClockSkew},
        {"301 s late", [] { return signed_auth(draft(NOW + 301)); }, V::ClockSkew},
        {"wrong challenge", [] { return signed_auth(auth_event_draft(std::string(64, 'f'), ORIGIN, NOW)); },
         V::ChallengeMismatch},
        {"upper-case challenge",
         [] {
             std::string up = CHALLENGE;
             for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return signed_auth(auth_event_draft(up, ORIGIN, NOW));
         },
         V::ChallengeMismatch},
        {"signed for another server", [] { return signed_auth(auth_event_draft(CHALLENGE, "wss://other.example", NOW)); },
         V::OriginMismatch},
        {"wrong challenge and origin", [] { return signed_auth(auth_event_draft("00", "wss://other.example", NOW)); },
         V::ChallengeMismatch},
        {"a second challenge tag",
         [] {
             auto d = draft();
             // The extra tag does no harm, because the matching one is still there.
             d.tags.push_back({"challenge", "beef"});
             return signed_auth(d);
         },
         V::Valid},
        {"three-element challenge only",
         [] {
             auto d = draft();
             // A challenge tag must have exactly two elements. With a third it no longer counts,
             // as if the tag were missing.
             d.tags[0].push_back("extra");
             return signed_auth(d);
         },
         V::ChallengeMismatch},
        {"no tags",
         [] {
             auto d = draft();
             d.tags.clear();
             return signed_auth(d);
         },
         V::ChallengeMismatch},
        {"tag changed after signing",
         [] {
             auto e = signed_auth(draft());
             // The id was computed over the old tags, so it no longer fits.
             e.tags.push_back({"relay", "x"});
             return e;
         },
         V::IdMismatch},
        {"wrong signature",
         [] {
             auto e = signed_auth(draft());
             // The id stays right here, so only the signature check can refuse this event.
             e.sig[10] ^= 1;
             return e;
         },
         V::BadSignature},
        {"foreign key",
         [&] {
             // Someone else's key with a matching id, signed by the player.
             auto e = signed_auth(draft());
             e.pubkey = other.pubkey;
             // The id has to be computed after the key is swapped and before signing, since it
             // covers the key and the signature covers the id. That gets the event past the id
             // check and leaves only the signature to fail.
             e.id = canonical_id(e.pubkey, e.created_at, e.kind, e.tags, "");
             e.sig = nostr::schnorr_sign(player().secret, e.id).value();
             return e;
         },
         V::BadSignature},
        {"content with natural-person mark",
         [] {
             auto d = draft();
             d.content = "hi";
             // Calls to_auth directly, because signed_auth never sets the mark. The content is
             // judged before the mark.
             return to_auth(fixtures::sign(d, player()), true);
         },
         V::WrongKindOrContent},
        {"wrong kind",
         [] {
             auto d = draft();
             d.kind = 1;
             return signed_auth(d);
         },
         V::WrongKindOrContent},
        {"natural-person mark without tags",
         [] {
             auto d = draft();
             // Without tags the challenge would fail too, so this outcome shows that the mark is
             // looked at earlier.
             d.tags.clear();
             return to_auth(fixtures::sign(d, player()), true);
         },
         V::NaturalPersonKey},
    };
    for (const auto& c : cases) EXPECT_EQ(verify::verify_auth_event(c.make(), CHALLENGE, ORIGIN, NOW), c.expect) << c.name;

    // The distance wraps as unsigned 32-bit values, not around zero.
    EXPECT_EQ(verify::verify_auth_event(signed_auth(draft(4294967295u)), CHALLENGE, ORIGIN, 0), V::ClockSkew);
}

// The server derives its accepted origins from its config, and the player signs the origin of the
// address dialled. The two lists below are what must and must not match.
TEST(JoinAuthEvent, OnlyTheServersOwnOriginsAreAccepted) {
    auto key = nostr::generate_keys().pubkey;
    varnet::ServerOriginConfig cfg;
    cfg.public_host = "Play.Example.com";
    cfg.listen_port = 6767;
    cfg.runtime_key = key;
    auto accepted = server_origins(cfg);

    auto dialled = [](std::string_view url) { return origin_of_url(url).value(); };
    // The host's case makes no difference, port 443 may be written or left out for wss, and the
    // direct port is accepted with ws. An origin made from the runtime key works as well.
    for (const std::string& o : {dialled("wss://play.example.com/ws"), dialled("ws://PLAY.example.com:6767/ws"),
                                 dialled("wss://play.example.com:443/ws"), origin_of_server_key(key)}) {
        EXPECT_EQ(verify::verify_auth_event(signed_auth(auth_event_draft(CHALLENGE, o, NOW)), CHALLENGE, accepted, NOW),
                  V::Valid)
            << o;
    }
    // Loopback is refused here because include_local is not set; another server's key is refused
    // like another host.
    for (const std::string& o : {dialled("wss://other.example/ws"), dialled("ws://127.0.0.1:6767/ws"),
                                 origin_of_server_key(nostr::generate_keys().pubkey)}) {
        EXPECT_EQ(verify::verify_auth_event(signed_auth(auth_event_draft(CHALLENGE, o, NOW)), CHALLENGE, accepted, NOW),
                  V::OriginMismatch)
            << o;
    }
    // In-game hosting adds its loopback and LAN forms.
    cfg = {};
    // The config was reset, so the origins found below come from the local settings alone.
    cfg.listen_port = 7700;
    cfg.include_local = true;
    cfg.lan_hosts = {"192.168.1.20"};
    accepted = server_origins(cfg);
    for (std::string_view url : {"ws://localhost:7700", "wss://127.0.0.1:7700/ws", "ws://192.168.1.20:7700"})
        EXPECT_NE(std::find(accepted.begin(), accepted.end(), dialled(url)), accepted.end()) << url;

    // Refused in turn for a missing scheme, a user name before the host, and a port that is not
    // all digits.
    EXPECT_FALSE(origin_of_url("play.example.com"));
    EXPECT_FALSE(origin_of_url("wss://user@host"));
    EXPECT_FALSE(origin_of_url("wss://host:12ab"));
}

// Credentials are checked against the player's key and the current time, with no challenge or
// origin involved.
TEST(JoinCredential, OutcomeTable) {
    constexpr std::uint32_t now = 1000;
    // The content is deliberately not empty: unlike a join event, a credential may carry text.
    auto cred = [](nostr::Tags tags, const nostr::Keys& k = player(), std::uint32_t kind = CREDENTIAL_KIND) {
        nostr::UnsignedEvent d{now, kind, std::move(tags), "free text"};
        return VarnetCredential::try_from(credential_wire_from_event(fixtures::sign(d, k))).value();
    };
    const nostr::Keys other = nostr::generate_keys();
    struct Case {
        const char* name;
        VarnetCredential c;
        V expect;
    };
    auto tampered = cred({{"display-name", "Ana"}});
    // Changed after signing, so the stored id no longer matches the content.
    tampered.content = "changed";
    auto bad_sig = cred({});
    bad_sig.sig[0] ^= 1;
    // A credential is valid only before its expiry, so at time 1000 an expiry of 1001 passes and
    // 1000 does not. A value that can't be read as a 32-bit number counts as expired, so a broken
    // tag never extends a credential. One leading plus is read, which "+1001" shows, and one
    // expired tag outweighs a later one. A tag with three elements is not an expiry at all. The
    // key is compared before the expiry.
    const std::vector<Case> cases = {
        {"valid", cred({{"display-name", "Ana"}}), V::Valid},
        {"no expiry", cred({}), V::Valid},
        {"expires later", cred({{"expires", "1001"}}), V::Valid},
        {"expires now", cred({{"expires", "1000"}}), V::Expired},
        {"plus sign", cred({{"expires", "+5"}}), V::Expired},
        {"plus sign later", cred({{"expires", "+1001"}}), V::Valid},
        {"negative", cred({{"expires", "-5"}}), V::Expired},
        {"bare plus", cred({{"expires", "+"}}), V::Expired},
        {"leading space", cred({{"expires", " 5000"}}), V::Expired},
        {"past u32", cred({{"expires", "4294967296"}}), V::Expired},
        {"empty", cred({{"expires", ""}}), V::Expired},
        {"one of two expired", cred({{"expires", "5000"}, {"expires", "10"}}), V::Expired},
        {"three-element expiry ignored", cred({{"expires", "10", "x"}}), V::Valid},
        {"other key before expiry", cred({{"expires", "1"}}, other), V::PubkeyMismatch},
        {"wrong kind", cred({}, player(), 1), V::WrongKindOrContent},
        {"content changed", tampered, V::IdMismatch},
        {"bad signature", bad_sig, V::BadSignature},
    };
    for (const auto& c : cases) EXPECT_EQ(verify::verify_credential(c.c, player().pubkey, now), c.expect) << c.name;
}

TEST(JoinCredential, ConversionAndDisplayName) {
    // A signature must be exactly 64 bytes. The error carries the length that was found, for both
    // wire types.
    for (std::size_t len : {63u, 65u, 0u}) {
        VarnetCredentialWire w;
        w.sig.assign(len, 1);
        auto r = VarnetCredential::try_from(w);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), len);
        VarnetAuthEventWire a;
        a.sig.assign(len, 1);
        EXPECT_EQ(VarnetAuthEvent::try_from(a).error(), len);
    }
    // The first tag has three elements and is passed over; of the two proper ones, the earlier
    // wins.
    Tags tags = {{"display-name", "Ana", "x"}, {"display-name", "Bo"}, {"display-name", "Cy"}};
    ASSERT_TRUE(verify::extract_display_name(tags));
    EXPECT_EQ(*verify::extract_display_name(tags), "Bo");
    // A tag without a value gives null, so a caller has to test the pointer before reading the
    // name.
    EXPECT_EQ(verify::extract_display_name({{"display-name"}}), nullptr);
}
