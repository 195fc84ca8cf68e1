// Keys, BIP-340, NIP-01 ids, NIP-19 and NIP-44 against published vectors.
#include "test_paths.hpp"
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/encoding.hpp"
#include "nostr/bech32.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"
#include "nostr/nip44.hpp"

using namespace morvatel;
using namespace morvatel::nostr;

namespace {

// value() throws on text that does not decode, so a damaged vector fails its test instead of being
// compared as empty bytes.
std::vector<std::uint8_t> unhex(std::string_view s) { return hex_decode(s).value(); }

// Takes at most 64 hex digits, since the copy runs over the whole decoded input. Shorter input
// fills the front and leaves the remaining bytes zero.
Bytes32 b32(std::string_view s) {
    auto v = unhex(s);
    Bytes32 out{};
    std::copy(v.begin(), v.end(), out.begin());
    return out;
}

std::string lower_hex(std::span<const std::uint8_t> b) { return hex_encode(b); }

// A quote switches quoting on or off and is itself dropped, so commas between quotes stay in the
// field. Carriage returns outside the comma rule are dropped too: a,"b,c" followed by \r gives the
// two fields a and b,c.
std::vector<std::string> split_csv(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) {
            out.push_back(cur);
            cur.clear();
        } else if (c != '\r') cur.push_back(c);
    }
    // The last field has no comma after it, so it is added here. A line that ends in a comma
    // therefore gets an empty last field, and an empty line gives one empty field.
    out.push_back(cur);
    return out;
}

// Parses the file afresh on each call, so the tests share no state. A missing or broken file makes
// parse() throw.
nlohmann::json nip44_vectors() {
    std::ifstream f(std::string(test::shared_dir()) + "/vectors/nip44.vectors.json");
    return nlohmann::json::parse(f)["v2"];
}

}  // namespace

TEST(Bip340, SigningVectorsAndInvalidRows) {
    std::ifstream f(std::string(test::shared_dir()) + "/vectors/bip340-test-vectors.csv");
    ASSERT_TRUE(f) << "missing BIP-340 vectors";
    std::string line;
    // Discards the row of column names.
    std::getline(f, line);
    int rows = 0, signed_rows = 0, failing_rows = 0;
    while (std::getline(f, line)) {
        if (line.empty()) continue;
        auto c = split_csv(line);
        ASSERT_GE(c.size(), 7u) << line;
        ++rows;
        Bytes32 pub = b32(c[2]);
        auto msg = unhex(c[4]);
        auto sig = unhex(c[5]);
        bool expect = c[6] == "TRUE";
        // Rows without a secret key can only be verified. Rows with one also check the derived
        // public key and the signature made from it.
        if (!c[1].empty()) {
            auto keys = keys_from_secret(b32(c[1]));
            ASSERT_TRUE(keys) << "row " << c[0];
            EXPECT_EQ(keys->pubkey, pub) << "row " << c[0];
            // The auxiliary randomness comes from the row, which makes signing repeatable and lets
            // the result be compared byte for byte.
            auto made = schnorr_sign(keys->secret, msg, b32(c[3]));
            ASSERT_TRUE(made);
            EXPECT_EQ(hex_encode(*made), hex_encode(sig)) << "row " << c[0];
            ++signed_rows;
        }
        if (!expect) ++failing_rows;
        // Runs for rows of both kinds, so a row marked FALSE passes only when verification refuses
        // it.
        EXPECT_EQ(schnorr_verify(pub, msg, sig), expect) << "row " << c[0] << ": " << c[7];
    }
    // The floors keep a truncated or misread file from passing with few rows, or with none,
    // checked.
    EXPECT_GE(rows, 15);
    EXPECT_GE(signed_rows, 4);
    EXPECT_GE(failing_rows, 9);
}

TEST(Bip340, VectorZeroAndRejectedKeys) {
    Bytes32 three{};
    // Secrets are big-endian, so setting the last byte makes the number 3.
    three[31] = 3;
    auto keys = keys_from_secret(three).value();
    Bytes32 zero{};
    auto sig = schnorr_sign(keys.secret, zero, zero).value();
    // The 64 hex digits cover the first 32 of the signature's 64 bytes.
    EXPECT_TRUE(hex_encode(sig).starts_with("e907831f80848d1069a5371b402410364bdf1c5f8307b0084c55f1ce2dca8215"));
    // Zero and the large value below are both 32 bytes long, so refusing them takes a check of the
    // number's range and not just of its length.
    EXPECT_FALSE(keys_from_secret(zero));
    EXPECT_FALSE(keys_from_secret(b32("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141")));
    // A signature of the wrong length never verifies.
    EXPECT_FALSE(schnorr_verify(keys.pubkey, zero, std::span(sig).first(63)));
}

TEST(Nip01, EventIdsMatchAnIndependentImplementation) {
    // Ids computed with nostr-tools' getEventHash for the same fields.
    const Bytes32 pk = b32("f9308a019258c31049344f85f89d5229b531c845836f99b08601f113bce036f9");
    struct Case {
        std::uint64_t created_at;
        std::uint32_t kind;
        Tags tags;
        std::string content;
        const char* id;
    };
    // The rows cover what can change the hashed text: quotes and backslashes, control characters,
    // text beyond ASCII, a tag with no entries, and a time of 4294967296, which is 2^32 and would
    // become 0 in 32 bits. Literals such as "\x01" "ctrl" are split because \x takes every hex
    // digit that follows, and "c" is one.
    const std::vector<Case> cases = {
        {1700000000, 1, {}, "hello\nworld", "672f429af2678612543c9592a39d6790e6fdb7bbabfe3b3c937ca2047d83039f"},
        {1700000001, 21236, {{"challenge", "ab"}, {"origin", "wss://x:1"}}, "say \"hi\" \\ back",
         "d718086822976626eb3f7000a121db55f81dba50575af91e243b15c9e118d245"},
        {0, 1, {{"p", "x\x01"}}, "\x01" "ctrl\x1f\t\b\f\r", "70de44f706775728457c3e0f9930a2b0ff9d32a94d520b0b9326c402a0ce191f"},
        {1, 31000, {{"t", "a/b"}, {"e"}}, "é ünïcødé 🚀 / slash",
         "19ef31e8ef7b1f80ff6828d640fde0969bc4cba88d44178e4f11163690c14816"},
        {2, 7, {{"empty"}, {}}, "", "a649f606293ca456f27204bc6427da1ee6ce166c1acc3917e922b8619670dfc4"},
        {4294967296, 30420, {}, "a\x7f" "b", "0e26e7e5698664f787f53a9b31edc9038227b3ad0b83723dbca42049ddc50627"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lower_hex(event_id(pk, c.created_at, c.kind, c.tags, c.content)), c.id) << c.content;

    EXPECT_EQ(canonical_serialization(pk, 5, 1, {}, "\x01/\"é"),
              "[0,\"f9308a019258c31049344f85f89d5229b531c845836f99b08601f113bce036f9\",5,1,[],\"\\u0001/\\\"é\"]");
}

TEST(Nip01, EventJsonRoundTripAndRefusals) {
    Keys keys = generate_keys();
    Event e = sign_event({1234, 1, {{"t", "x"}}, "line\nnext \"q\""}, keys);
    EXPECT_TRUE(verify_event(e));
    std::string text = event_to_json(e);
    EXPECT_TRUE(text.starts_with("{\"id\":\"")) << text;
    auto back = event_from_json(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, e);

    // The id and signature still belong to the old content, so verification has to compute the id
    // again and not merely check the signature over the stored one.
    Event tampered = e;
    tampered.content += "!";
    EXPECT_FALSE(verify_event(tampered));

    auto j = nlohmann::json::parse(text);
    // Each entry spoils one field by type, length or range. The signature of 127 digits is one
    // short of the 128 that 64 bytes need.
    const std::vector<std::pair<const char*, nlohmann::json>> bad = {
        {"id", "abc"}, {"pubkey", 5}, {"sig", std::string(127, 'a')}, {"created_at", -1},
        {"kind", "1"}, {"tags", nlohmann::json::array({"x"})}, {"content", nullptr},
    };
    for (const auto& [key, value] : bad) {
        // Starts from the valid object each time, so a refusal can be traced to the one field
        // replaced.
        auto copy = j;
        copy[key] = value;
        EXPECT_FALSE(event_from_json(copy.dump())) << key;
    }
    // The first text is valid JSON but no object, the second is cut off.
    EXPECT_FALSE(event_from_json("[1,2]"));
    EXPECT_FALSE(event_from_json("{"));
}

TEST(Nip19, KeysAndRefusals) {
    const Bytes32 pk = b32("3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d");
    const std::string npub = "npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6";
    EXPECT_EQ(npub_encode(pk), npub);
    EXPECT_EQ(npub_decode(npub).value(), pk);
    EXPECT_EQ(npub_decode("nostr:" + npub).value(), pk);
    std::string upper = npub;
    // The cast to unsigned char matters because toupper is undefined for negative values. Bech32
    // allows text that is wholly upper case, so the result must still decode.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(npub_decode(upper).value(), pk);

    Keys keys = generate_keys();
    std::string nsec = nsec_encode(keys.secret);
    EXPECT_TRUE(nsec.starts_with("nsec1"));
    EXPECT_EQ(nsec_decode(nsec).value().bytes, keys.secret.bytes);

    std::string mixed = npub;
    // Position 7 holds a lower-case "c", so this changes the case and not the letter.
    mixed[7] = 'C';
    std::string flipped = npub;
    // The choice between two letters makes sure the character really changes. Both belong to the
    // Bech32 alphabet, so the refusal has to come from the checksum.
    flipped[10] = flipped[10] == 'q' ? 'p' : 'q';
    // The same payload under the Bech32m constant.
    const std::string bech32m = "npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkws3w8ktc";
    const std::vector<std::pair<std::string, std::string>> refused = {
        {mixed, "mixed case"},
        {flipped, "checksum"},
        {bech32m, "bech32m"},
        {nsec, "npub"},  // a secret key where a public key is wanted
        {"npub1", "separator"},
        {"", "separator"},
    };
    for (const auto& [text, why] : refused) {
        auto r = npub_decode(text);
        ASSERT_FALSE(r) << text;
        // Checking the reason shows that each text failed at the intended step and not at an
        // earlier one.
        EXPECT_NE(r.error().find(why), std::string::npos) << r.error();
    }
    // The "nostr:" prefix accepted for public keys above is refused for secret ones.
    EXPECT_FALSE(nsec_decode("nostr:" + nsec));
}

TEST(Nip44, ConversationAndMessageKeys) {
    auto v = nip44_vectors();
    for (const auto& c : v["valid"]["get_conversation_key"]) {
        // The key is derived from one side's secret and the other side's public key.
        auto key = nip44::conversation_key(SecretKey(b32(c["sec1"].get<std::string>())), b32(c["pub2"].get<std::string>()));
        ASSERT_TRUE(key) << c.dump();
        EXPECT_EQ(hex_encode(*key), c["conversation_key"].get<std::string>());
    }
    for (const auto& c : v["invalid"]["get_conversation_key"])
        EXPECT_FALSE(nip44::conversation_key(SecretKey(b32(c["sec1"].get<std::string>())), b32(c["pub2"].get<std::string>())))
            << c["note"];

    // One conversation key serves the whole list and the nonce varies, so each entry shows the
    // three message keys following from the nonce.
    const auto& mk = v["valid"]["get_message_keys"];
    Bytes32 conv = b32(mk["conversation_key"].get<std::string>());
    for (const auto& c : mk["keys"]) {
        auto k = nip44::message_keys(conv, b32(c["nonce"].get<std::string>()));
        EXPECT_EQ(hex_encode(k.chacha_key), c["chacha_key"].get<std::string>());
        EXPECT_EQ(hex_encode(k.chacha_nonce), c["chacha_nonce"].get<std::string>());
        EXPECT_EQ(hex_encode(k.hmac_key), c["hmac_key"].get<std::string>());
    }
    // Each entry is a pair of the plain length and the padded length expected for it.
    for (const auto& c : v["valid"]["calc_padded_len"])
        EXPECT_EQ(nip44::calc_padded_len(c[0].get<std::size_t>()).value(), c[1].get<std::size_t>());
}

TEST(Nip44, EncryptDecryptVectors) {
    auto v = nip44_vectors();
    for (const auto& c : v["valid"]["encrypt_decrypt"]) {
        SecretKey sec1(b32(c["sec1"].get<std::string>()));
        auto sec2 = keys_from_secret(b32(c["sec2"].get<std::string>())).value();
        auto conv = nip44::conversation_key(sec1, sec2.pubkey).value();
        EXPECT_EQ(hex_encode(conv), c["conversation_key"].get<std::string>());
        // Passing the nonce makes the payload repeatable, so it can be compared with the vector as
        // a whole. Left out, as in the last test, it differs from call to call.
        auto payload = nip44::encrypt(c["plaintext"].get<std::string>(), conv, b32(c["nonce"].get<std::string>()));
        ASSERT_TRUE(payload);
        EXPECT_EQ(*payload, c["payload"].get<std::string>());
        EXPECT_EQ(nip44::decrypt(*payload, conv).value(), c["plaintext"].get<std::string>());
    }
    for (const auto& c : v["valid"]["encrypt_decrypt_long_msg"]) {
        std::string plain;
        // The vectors store a pattern and a count instead of the long text, and hashes instead of
        // the results.
        for (int i = 0; i < c["repeat"].get<int>(); ++i) plain += c["pattern"].get<std::string>();
        auto as_bytes = [](const std::string& s) { return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
        // Checking the rebuilt text first separates a mistake in the repetition from one in the
        // encryption.
        EXPECT_EQ(hex_encode(sha256(as_bytes(plain))), c["plaintext_sha256"].get<std::string>());
        Bytes32 conv = b32(c["conversation_key"].get<std::string>());
        auto payload = nip44::encrypt(plain, conv, b32(c["nonce"].get<std::string>())).value();
        EXPECT_EQ(hex_encode(sha256(as_bytes(payload))), c["payload_sha256"].get<std::string>());
        EXPECT_EQ(nip44::decrypt(payload, conv).value(), plain);
    }
}

TEST(Nip44, InvalidCasesAreRefused) {
    auto v = nip44_vectors();
    // The lengths below must be refused whatever the key, so an arbitrary one will do.
    Bytes32 conv{};
    conv[0] = 1;
    for (const auto& len : v["invalid"]["encrypt_msg_lengths"])
        EXPECT_FALSE(nip44::encrypt(std::string(len.get<std::size_t>(), 'a'), conv)) << len;
    // Each payload comes with its own conversation key, so a refusal is not owed to a key that was
    // never meant for it.
    for (const auto& c : v["invalid"]["decrypt"])
        EXPECT_FALSE(nip44::decrypt(c["payload"].get<std::string>(), b32(c["conversation_key"].get<std::string>())))
            << c["note"];
    // A fresh nonce each time: the same message never encrypts twice alike.
    EXPECT_NE(nip44::encrypt("x", conv).value(), nip44::encrypt("x", conv).value());
}
