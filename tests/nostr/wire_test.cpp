// The join records and the identity proof in the wire encoding.
#include <gtest/gtest.h>

#include "nostr/varnet_wire.hpp"

using namespace morvatel;

namespace {

// Includes a non-ASCII tag value and an empty tag, so that the round trip covers byte lengths and
// zero-length lists.
VarnetAuthEventWire sample_auth() {
    VarnetAuthEventWire w;
    w.pubkey.fill(0xAB);
    w.created_at = 0x01020304;
    w.kind = 21236;
    w.tags = {{"challenge", "00ff"}, {"origin", "wss://é.example"}, {}};
    w.id.fill(0x11);
    w.sig.assign(64, 0x22);
    w.natural_person = true;
    return w;
}

}  // namespace

TEST(VarnetWire, RoundTripsAndLayout) {
    auto auth = sample_auth();
    auto bytes = encode_to_bytes(std::optional(auth));
    EXPECT_EQ(bytes[0], 1);       // option tag
    EXPECT_EQ(bytes[1], 0xAB);    // pubkey, no length
    // One option byte plus 32 pubkey bytes put created_at at offset 33; the low byte of 0x01020304
    // comes first.
    EXPECT_EQ(bytes[33], 0x04);   // created_at, little-endian
    EXPECT_EQ(bytes.back(), 1);   // natural_person
    EXPECT_EQ(decode_wire<std::optional<VarnetAuthEventWire>>(bytes).value(), auth);

    VarnetCredentialWire cred;
    cred.kind = 31000;
    cred.tags = {{"display-name", "Ana"}};
    // One byte short of the usual 64, which shows that the encoding keeps the signature's length
    // and does not enforce it.
    cred.sig.assign(63, 1);
    EXPECT_EQ(decode_wire<VarnetCredentialWire>(encode_to_bytes(cred)).value(), cred);

    ServerIdentityProof proof{"{\"id\":\"x\"}", std::vector<std::uint8_t>(64, 7)};
    EXPECT_EQ(decode_wire<ServerIdentityProof>(encode_to_bytes(proof)).value(), proof);
    EXPECT_EQ(decode_wire<std::optional<ServerIdentityProof>>(std::vector<std::uint8_t>{0}).value(), std::nullopt);
}

// Each case spoils one thing in an otherwise valid record, so a refusal points at that check.
TEST(VarnetWire, MalformedRecordsAreRefused) {
    auto good = encode_to_bytes(sample_auth());

    auto truncated = good;
    truncated.resize(truncated.size() - 1);
    auto bad_bool = good;
    // The last byte is natural_person, where only 0 and 1 are valid; the option tag below follows
    // the same rule.
    bad_bool.back() = 2;
    auto bad_option = encode_to_bytes(std::optional(sample_auth()));
    bad_option[0] = 2;
    // The content's text is the last before id and sig; corrupt a tag value byte instead.
    VarnetAuthEventWire w = sample_auth();
    w.tags = {{"origin", "ab"}};
    auto bad_utf8 = encode_to_bytes(w);
    auto pos = std::search(bad_utf8.begin(), bad_utf8.end(), std::begin("ab"), std::end("ab") - 1);
    ASSERT_NE(pos, bad_utf8.end());
    *pos = 0xC3;  // a lead byte followed by 'b'
    auto huge_len = good;
    // There is no option tag here, so offsets are one lower than in the layout test. The count now
    // claims far more tags than the bytes could hold.
    huge_len[41] = 0xFF;  // tag count's high byte

    EXPECT_FALSE(decode_wire<VarnetAuthEventWire>(truncated));
    EXPECT_FALSE(decode_wire<VarnetAuthEventWire>(bad_bool));
    EXPECT_FALSE(decode_wire<std::optional<VarnetAuthEventWire>>(bad_option));
    EXPECT_FALSE(decode_wire<VarnetAuthEventWire>(bad_utf8));
    EXPECT_FALSE(decode_wire<VarnetAuthEventWire>(huge_len));

    // In order: an overlong NUL, the surrogate U+D800, U+110000 just past the last code point, and
    // a three-byte sequence cut after two.
    for (std::string_view s : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"})
        EXPECT_FALSE(valid_utf8(s)) << s.size();
    EXPECT_TRUE(valid_utf8("é🚀\x7f"));
}
