// Checking signed admin commands, the attestation's tags and window, the card
// event, and the QR picture printed for pairing.
#include <gtest/gtest.h>

#include <sstream>

#include "common/encoding.hpp"
#include "common/qr.hpp"
#include "fixtures.hpp"
#include "identity/server_identity/admin.hpp"
#include "identity/server_identity/admin_relay.hpp"
#include "identity/server_identity/pairing.hpp"
#include "identity/server_identity/server_card.hpp"
#include "nostr/bech32.hpp"

using namespace morvatel;
using namespace morvatel::server_identity;

namespace {

// Serves as both the default signing time and the checker's clock, so the results don't depend on
// the day the tests run.
constexpr std::uint64_t CMD_NOW = 1'800'000'000;

// The defaults give an event with the right kind and time, so a case that changes one argument
// fails for that reason alone. The content stays empty because the command travels in the tags.
nostr::Event admin_event(const nostr::Keys& by, nostr::Tags tags, std::uint64_t at = CMD_NOW,
                     std::uint32_t kind = ADMIN_COMMAND_KIND) {
    return fixtures::sign(nostr::UnsignedEvent{at, kind, std::move(tags), ""}, by);
}

}  // namespace

// Runs whole events through verify_admin_command and compares the exact error, since the order of
// the checks decides which error a doubly wrong event gets.
TEST(AdminCommand, VerifyOrderAndClock) {
    const auto op = nostr::generate_keys();
    const auto other = nostr::generate_keys();
    const nostr::Tags purge = {{"cmd", "purge-history", ""}};
    struct Case {
        const char* what;
        nostr::Event event;
        std::optional<AdminError> error;
    };
    // This event has the wrong author, the wrong kind and a time 1000 s back, and then one bit of
    // its id is flipped after signing. Whichever check runs first shows itself in the error.
    nostr::Event tampered = admin_event(other, purge, CMD_NOW - 1000, 1);
    tampered.id[0] ^= 1;
    // The time window is the same in both directions and includes its ends: 300 s off still
    // passes, 301 s is Stale.
    const std::vector<Case> cases = {
        {"300 s old", admin_event(op, purge, CMD_NOW - 300), std::nullopt},
        {"300 s ahead", admin_event(op, purge, CMD_NOW + 300), std::nullopt},
        {"301 s old", admin_event(op, purge, CMD_NOW - 301), AdminError::Stale},
        {"301 s ahead", admin_event(op, purge, CMD_NOW + 301), AdminError::Stale},
        {"another key", admin_event(other, purge), AdminError::NotOperator},
        // A bad id decides before the kind, the author and the clock.
        {"tampered id", tampered, AdminError::BadSignature},
        {"another kind", admin_event(op, purge, CMD_NOW, 1), AdminError::Malformed},
        {"no cmd tag", admin_event(op, {{"x", "purge-history"}}), AdminError::Malformed},
    };
    for (const auto& c : cases) {
        auto r = admin::verify_admin_command(c.event, op.pubkey, CMD_NOW, ADMIN_SKEW_SECS);
        if (c.error) {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error(), *c.error) << c.what;
        } else {
            EXPECT_TRUE(r) << c.what;
        }
    }
    EXPECT_EQ(admin_error_name(AdminError::NotOperator), "NotOperator");
}

// Covers how a "cmd" tag becomes an AdminCommand. Every event here has a good signature, author
// and time, so a refusal can only come from the tag and must be Malformed.
TEST(AdminCommand, ArgumentForms) {
    const auto op = nostr::generate_keys();
    const auto player = nostr::generate_keys();
    const std::string hex = hex_encode(player.pubkey);
    const std::string npub = nostr::npub_encode(player.pubkey);
    std::string upper_hex = hex;
    // toupper is undefined for negative values other than EOF, so each char goes through unsigned
    // char first.
    for (auto& ch : upper_hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // An nprofile of the same key: a different bech32 kind, refused.
    std::vector<std::uint8_t> tlv = {0, 32};
    // The 32 already in the list is the length of the key appended here, so the data is well
    // formed and the refusal must come from the prefix.
    tlv.insert(tlv.end(), player.pubkey.begin(), player.pubkey.end());
    const std::string nprofile = nostr::bech32_encode("nprofile", tlv);

    // An empty expect means the tags must be refused.
    struct Case {
        nostr::Tags tags;
        std::optional<AdminCommand> expect;
    };
    auto key_cmd = [&](AdminVerb v) { return AdminCommand{v, player.pubkey, false, 0, ""}; };
    // Verbs and booleans are matched with exact case, so "Kick" and "True" fail, while hex keys
    // may be upper case. Elements after the argument are ignored. Numbers may carry one plus sign
    // but no space or minus: "+8" gives 8, 65535 is the largest player count, and 4294967296 is
    // one past 32 bits. Privacy splits at its colon, so "sessions:30" gives the text "sessions"
    // and the number 30; a missing or second colon is refused, but an empty text before it is not.
    // Free text keeps its outer spaces.
    const std::vector<Case> cases = {
        {{{"cmd", "whitelist-add", npub}}, key_cmd(AdminVerb::WhitelistAdd)},
        {{{"cmd", "kick", upper_hex}}, key_cmd(AdminVerb::KickPlayer)},
        {{{"cmd", "forget", "nostr:" + npub}}, key_cmd(AdminVerb::ForgetPlayer)},
        {{{"cmd", "blacklist-add", nprofile}}, std::nullopt},
        {{{"cmd", "blacklist-add", std::string(64, 'f')}}, std::nullopt},  // not a curve point
        {{{"cmd", "Kick", npub}}, std::nullopt},
        {{{"cmd", "kick"}}, std::nullopt},
        {{{"cmd", "purge-history"}}, AdminCommand{AdminVerb::PurgeAllHistory}},
        {{{"cmd", "purge-history", "anything"}}, AdminCommand{AdminVerb::PurgeAllHistory}},
        // A one-element "cmd" tag is passed over; the next usable one counts.
        {{{"cmd"}, {"cmd", "announce", "true"}}, AdminCommand{AdminVerb::SetAnnounce, {}, true}},
        // Only the first usable tag counts, even when it is bad.
        {{{"cmd", "announce", "True"}, {"cmd", "announce", "true"}}, std::nullopt},
        {{{"cmd", "require-signin", "false", "extra"}}, AdminCommand{AdminVerb::SetRequireSignin, {}, false}},
        {{{"cmd", "max-players", "+8"}}, AdminCommand{AdminVerb::SetMaxPlayers, {}, false, 8}},
        {{{"cmd", "max-players", "65535"}}, AdminCommand{AdminVerb::SetMaxPlayers, {}, false, 65535}},
        {{{"cmd", "max-players", "65536"}}, std::nullopt},
        {{{"cmd", "max-players", "-1"}}, std::nullopt},
        {{{"cmd", "max-players", " 8"}}, std::nullopt},
        {{{"cmd", "max-players", "+"}}, std::nullopt},
        {{{"cmd", "privacy", "sessions:30"}}, AdminCommand{AdminVerb::SetPrivacy, {}, false, 30, "sessions"}},
        {{{"cmd", "privacy", ":7"}}, AdminCommand{AdminVerb::SetPrivacy, {}, false, 7, ""}},
        {{{"cmd", "privacy", "sessions"}}, std::nullopt},
        {{{"cmd", "privacy", "a:b:3"}}, std::nullopt},
        {{{"cmd", "privacy", "sessions:4294967296"}}, std::nullopt},
        {{{"cmd", "server-name", " Two words "}}, AdminCommand{AdminVerb::SetServerName, {}, false, 0, " Two words "}},
        {{{"cmd", "about", ""}}, AdminCommand{AdminVerb::SetAbout}},
    };
    for (const auto& c : cases) {
        auto r = admin::verify_admin_command(admin_event(op, c.tags), op.pubkey, CMD_NOW, ADMIN_SKEW_SECS);
        // The label is built from the last tag. The size checks are needed because a tag such as
        // {"cmd", "kick"} has no third element to read.
        const std::string what = c.tags.back().size() > 1 ? c.tags.back()[1] + " " +
                                                                (c.tags.back().size() > 2 ? c.tags.back()[2] : "")
                                                          : "?";
        if (c.expect) {
            // Must stop the test on failure, because the next line reads the value and an empty
            // result has none.
            ASSERT_TRUE(r) << what;
            EXPECT_EQ(*r, *c.expect) << what;
        } else {
            ASSERT_FALSE(r) << what;
            EXPECT_EQ(r.error(), AdminError::Malformed) << what;
        }
    }
    // The signing side refuses empty texts that the checking side takes.
    EXPECT_FALSE(admin::parse_command("about", "", true));
    // This verb takes no argument, so an empty one passes even with the stricter check switched
    // on.
    EXPECT_TRUE(admin::parse_command("purge-history", "", true));
}

// The debug text shows just the argument that belongs to the verb and leaves out the other fields.
// Text is quoted and its inner quotes escaped.
TEST(AdminCommand, DebugText) {
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ((AdminCommand{AdminVerb::SetMaxPlayers, {}, false, 8}).debug(), "SetMaxPlayers(8)");
    EXPECT_EQ((AdminCommand{AdminVerb::SetPrivacy, {}, false, 30, "sessions"}).debug(), "SetPrivacy(\"sessions\", 30)");
    EXPECT_EQ((AdminCommand{AdminVerb::SetServerName, {}, false, 0, "a \"b\""}).debug(), "SetServerName(\"a \\\"b\\\"\")");
    EXPECT_EQ((AdminCommand{AdminVerb::SetAnnounce, {}, true}).debug(), "SetAnnounce(true)");
}

TEST(Attestation, TagsAndWindow) {
    // valid_until adds whole days of 86400 s and stops at this largest value when the result would
    // not fit, as wrapping would give an end far in the past.
    constexpr std::uint64_t MAX = ~std::uint64_t{0};
    EXPECT_EQ(pairing::valid_until(CMD_NOW, 0), CMD_NOW);
    EXPECT_EQ(pairing::valid_until(CMD_NOW, 90), CMD_NOW + 90 * 86400);
    EXPECT_EQ(pairing::valid_until(CMD_NOW, MAX / 86400 + 1), MAX);  // the product alone overflows
    EXPECT_EQ(pairing::valid_until(CMD_NOW, MAX / 86400), MAX);      // only the sum does
    // MAX / 86400 days leave 25215 s below MAX. Starting from 0 the sum still fits and is exact,
    // while starting from CMD_NOW it does not.
    EXPECT_EQ(pairing::valid_until(0, MAX / 86400), MAX / 86400 * 86400);

    const auto runtime = nostr::generate_keys();
    const std::string hex = hex_encode(runtime.pubkey);
    auto tags = pairing::attestation_tags(runtime.pubkey, 5, 10, "", std::nullopt);
    // The tags are compared in order. An empty name still gets its tag, but a missing host gets
    // none, which leaves eight.
    const nostr::Tags expect = {{"d", hex}, {"p", hex}, {"valid_from", "5"}, {"valid_until", "10"},
                                {"v", "1"}, {"name", ""}, {"k", "27420"}, {"k", "27421"}};
    EXPECT_EQ(tags, expect);
    tags = pairing::attestation_tags(runtime.pubkey, 5, 10, "N", "Play.Example");
    // Guards the index 8 below; the host is the ninth tag and keeps its capitals.
    ASSERT_EQ(tags.size(), 9u);
    EXPECT_EQ(tags[8], (std::vector<std::string>{"host", "Play.Example"}));
}

// The card is built from the config first and becomes an event only once the identity holds an
// attestation.
TEST(ServerCard, EventTagsInOrder) {
    const auto op = nostr::generate_keys();
    ServerIdentity id{nostr::generate_keys(), std::nullopt};
    auto card = build_card_from_config("Host", 6767, true, "Hall", "", "eu", 0, 20, 58, "sessions:30");
    EXPECT_EQ(card.endpoints, (std::vector<std::string>{"wss://Host:6767/ws"}));
    // The port is written out even when it is 443, and the false flag selects ws instead of wss.
    EXPECT_EQ(build_card_from_config("h", 443, false, "", "", "", 0, 0, 58, "none").endpoints[0], "ws://h:443/ws");
    EXPECT_FALSE(build_card_event(id, card, CMD_NOW)) << "no attestation, no card";

    // The attestation has to name the runtime key, or verify_structural returns an error and
    // value() on the next line fails.
    auto att = fixtures::make_attestation(op, id.runtime_keys.pubkey, CMD_NOW, CMD_NOW + 100);
    id.attestation = attestation::verify_structural(att, id.runtime_keys.pubkey).value();
    auto ev = build_card_event(id, card, CMD_NOW);
    ASSERT_TRUE(ev);
    EXPECT_TRUE(nostr::verify_event(*ev));
    EXPECT_EQ(ev->kind, SERVER_CARD_KIND);
    // The runtime key signs the card; the operator appears only in the "op" tag.
    EXPECT_EQ(ev->pubkey, id.runtime_keys.pubkey);
    EXPECT_EQ(ev->content, "");
    const nostr::Tags expect = {{"d", "server"},        {"op", hex_encode(op.pubkey)}, {"endpoint", "wss://Host:6767/ws"},
                                {"name", "Hall"},       {"about", ""},                 {"region", "eu"},
                                {"players", "0", "20"}, {"protocol", "58"},            {"privacy", "sessions:30"}};
    EXPECT_EQ(ev->tags, expect);
}

// Encodes the same text a second time directly and uses those modules as the reference for the
// printed lines.
TEST(PairingQr, VersionOneReadsBack) {
    const std::string text = "morvatel";
    auto m = encode_qr(text, QrLevel::M);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->size, 21);
    auto lines = pairing::qr_lines(text);
    ASSERT_TRUE(lines);
    // The 21 rows plus a margin of two above and below make 25. One text line holds two rows, so
    // 13 lines are needed and the last has one spare blank row.
    ASSERT_EQ(lines->size(), 13u);
    // Decode the glyphs back into module rows -2 .. 23 and compare.
    for (std::size_t i = 0; i < lines->size(); ++i) {
        std::u32string glyphs;
        const std::string& l = (*lines)[i];
        for (std::size_t b = 0; b < l.size();) {
            if (l[b] == ' ') {
                glyphs += U' ';
                ++b;
            } else {
                // Each block character takes three bytes in UTF-8. F stands for both halves
                // filled, T for the top, B for the bottom, and ? for anything unexpected.
                const std::string g = l.substr(b, 3);
                glyphs += g == "\u2588" ? U'F' : g == "\u2580" ? U'T' : g == "\u2584" ? U'B' : U'?';
                b += 3;
            }
        }
        // Columns -2 to 22 are read at index x + 2, so a shorter line would be read past its end.
        ASSERT_EQ(glyphs.size(), 25u) << i;
        for (int x = -2; x < 23; ++x) {
            const char32_t g = glyphs[static_cast<std::size_t>(x + 2)];
            const int top = static_cast<int>(2 * i) - 2;
            EXPECT_EQ(g == U'F' || g == U'T', m->at(x, top)) << "row " << top << " col " << x;
            EXPECT_EQ(g == U'F' || g == U'B', m->at(x, top + 1)) << "row " << top + 1 << " col " << x;
        }
    }
    EXPECT_EQ(lines->front(), std::string(25, ' '));
    EXPECT_EQ(lines->back(), std::string(25, ' '));
    EXPECT_TRUE((*lines)[1].starts_with("  "));

    std::ostringstream out;
    // 8000 letters are more than the largest QR symbol can hold, so print_qr has to write its
    // fallback line instead.
    pairing::print_qr(std::string(8000, 'a'), out);
    EXPECT_EQ(out.str(), "(could not render a QR \u2014 use the URI below)\n");
}
