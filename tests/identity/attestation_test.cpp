// The operator attestation's structural check.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "identity/server_identity/attestation.hpp"

using namespace morvatel;
using namespace morvatel::server_identity;
using K = AttestationError::Kind;

namespace {

// Created on first use and then kept, so the key that signs is the same one the expectations
// compare with.
const nostr::Keys& op() {
    static const nostr::Keys k = nostr::generate_keys();
    return k;
}
// Only the public half is kept, because the server signs nothing in these tests.
const nostr::Bytes32& server() {
    static const nostr::Bytes32 k = nostr::generate_keys().pubkey;
    return k;
}

// Changes the first tag of that name that has a value, and adds one if there is none. Later tags
// of the same name stay as they are.
void set_tag(nostr::UnsignedEvent& d, const std::string& name, const std::string& value) {
    for (auto& t : d.tags)
        if (t.size() >= 2 && t[0] == name) {
            t[1] = value;
            return;
        }
    d.tags.push_back({name, value});
}

// Removes every tag of that name, even one without a value. The empty check comes first because
// t[0] needs an element.
void drop_tag(nostr::UnsignedEvent& d, const std::string& name) {
    std::erase_if(d.tags, [&](const auto& t) { return !t.empty() && t[0] == name; });
}

}  // namespace

TEST(Attestation, ValidFieldsAndKinds) {
    // The edit runs before signing, so the signature covers the changed tags. Unusable "k" values
    // are skipped and don't spoil the attestation: "abc" is no number and 70000 is past 16 bits,
    // while "+5" reads as 5.
    auto e = fixtures::make_attestation(op(), server(), 10, 20, [](auto& d) {
        d.tags.push_back({"k", "abc"});
        d.tags.push_back({"k", "70000"});
        d.tags.push_back({"k", "+5"});
        d.tags.push_back({"host", "play.example.com"});
        set_tag(d, "valid_from", "+10");
    });
    auto a = attestation::verify_structural(e, server());
    ASSERT_TRUE(a) << a.error().debug();
    EXPECT_EQ(a->kinds, (std::vector<std::uint16_t>{27420, 27421, 5}));
    EXPECT_EQ(a->valid_from, 10u);
    EXPECT_EQ(a->valid_until, 20u);
    EXPECT_EQ(a->name, "Test server");
    EXPECT_EQ(a->host, "play.example.com");
    EXPECT_EQ(a->operator_pubkey, op().pubkey);
    // The window is the caller's business, and both ends belong to it.
    EXPECT_FALSE(a->within_window(9));
    EXPECT_TRUE(a->within_window(10));
    EXPECT_TRUE(a->within_window(20));
    EXPECT_FALSE(a->within_window(21));
}

// Some edits break two things at once, and the expected error shows which check comes first: the
// kind before the version, and "d" before "valid_from".
TEST(Attestation, RefusalsInOrder) {
    using Edit = std::function<void(nostr::UnsignedEvent&)>;
    struct Case {
        const char* name;
        Edit edit;
        AttestationError expect;
    };
    // The first "v" tag decides, so a later "1" doesn't rescue a "2". The 'x' case has the full 64
    // characters and fails on the digit alone. 64 times 'f' is valid hex but too large for a
    // point's coordinate, and 18446744073709551616 is one past 64 bits.
    const std::vector<Case> cases = {
        {"other kind", [](auto& d) { d.kind = 30421; drop_tag(d, "v"); }, {K::BadKind, ""}},
        {"v 2 then v 1", [](auto& d) { drop_tag(d, "v"); d.tags.push_back({"v", "2"}); d.tags.push_back({"v", "1"}); }, {K::BadVersion, ""}},
        {"lone v", [](auto& d) { drop_tag(d, "v"); d.tags.push_back({"v"}); }, {K::BadVersion, ""}},
        {"no d", [](auto& d) { drop_tag(d, "d"); drop_tag(d, "valid_from"); }, {K::Malformed, "missing d"}},
        {"63-digit d", [](auto& d) { set_tag(d, "d", std::string(63, 'a')); }, {K::Malformed, "bad d pubkey"}},
        {"non-hex d", [](auto& d) { set_tag(d, "d", std::string(63, 'a').append(1, 'x')); }, {K::Malformed, "bad d pubkey"}},
        {"d not a point", [](auto& d) { set_tag(d, "d", std::string(64, 'f')); }, {K::Malformed, "bad d pubkey"}},
        {"negative from", [](auto& d) { set_tag(d, "valid_from", "-1"); }, {K::Malformed, "valid_from"}},
        {"exponent from", [](auto& d) { set_tag(d, "valid_from", "1e3"); }, {K::Malformed, "valid_from"}},
        {"from past u64", [](auto& d) { set_tag(d, "valid_from", "18446744073709551616"); }, {K::Malformed, "valid_from"}},
        {"empty from", [](auto& d) { set_tag(d, "valid_from", ""); }, {K::Malformed, "valid_from"}},
        {"no until", [](auto& d) { drop_tag(d, "valid_until"); }, {K::Malformed, "valid_until"}},
    };
    for (const auto& c : cases) {
        auto r = attestation::verify_structural(fixtures::make_attestation(op(), server(), 10, 20, c.edit), server());
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.expect) << c.name << ": " << r.error().debug();
    }

    auto good = fixtures::make_attestation(op(), server(), 10, 20);
    // These changes come after signing. Tag 4 is the version, yet the answer is BadSignature and
    // not BadVersion, so the signature is checked first. The plus turns each lambda into a
    // function pointer, which gives the list a single type.
    for (auto tamper : {+[](nostr::Event& e) { e.content = "x"; }, +[](nostr::Event& e) { e.tags[4][1] = "2"; },
                        +[](nostr::Event& e) { e.sig[0] ^= 1; }}) {
        // A fresh copy each round, so the changes don't add up.
        auto e = good;
        tamper(e);
        EXPECT_EQ(attestation::verify_structural(e, server()).error().kind, K::BadSignature);
    }
    auto other = nostr::generate_keys().pubkey;
    EXPECT_EQ(attestation::verify_structural(good, other).error().kind, K::WrongServerKey);
    // The key comparison comes last.
    auto partial = fixtures::make_attestation(op(), server(), 10, 20, [](auto& d) { drop_tag(d, "valid_until"); });
    EXPECT_EQ(attestation::verify_structural(partial, other).error(), (AttestationError{K::Malformed, "valid_until"}));
    // Inverted windows pass here and are never current.
    auto inverted = attestation::verify_structural(fixtures::make_attestation(op(), server(), 20, 10), server());
    ASSERT_TRUE(inverted);
    // 15 lies between the two ends, but the window would need 20 <= 15.
    EXPECT_FALSE(inverted->within_window(15));
}
