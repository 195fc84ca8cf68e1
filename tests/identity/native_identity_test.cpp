// The cached signed-in identity: reading its file, its npub, signing out.
#include <gtest/gtest.h>

#include <fstream>

#include "fixtures.hpp"
#include "identity/varnet/native_identity.hpp"

using namespace morvatel;
namespace fs = std::filesystem;

namespace {

// This key and the npub below are one identity in two encodings: 64 hex digits for 32 bytes, and
// the bech32 text of the same bytes. Change them together, because the tests compare one against
// the other.
const std::string KEY = "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d";
const std::string NPUB = "npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6";

// The cast to unsigned char is needed because toupper is undefined for negative char values. On a
// hex key this changes the letters a to f and leaves the digits alone.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The layout has no spaces on purpose: the writer's output is compared with this text byte for
// byte.
std::string file_with(const std::string& key) { return "{\"pubkey_hex\":\"" + key + "\"}"; }

}  // namespace

TEST(CachedIdentity, FileTexts) {
    struct Case {
        std::string text;
        std::string key;     // taken, when not empty
        std::string error;   // else a part of the refusal
    };
    // A row fills either the key or the error. An empty key selects the refusal branch, where the
    // error has to appear somewhere in the message, so parser positions such as the column need
    // not be spelled out.
    const Case cases[] = {
        {file_with(KEY), KEY, ""},
        {file_with(upper(KEY)), upper(KEY), ""},  // kept in the case it was stored in
        {" \n{\"other\":[1],\"pubkey_hex\":\"" + KEY + "\",\"more\":2}\t", KEY, ""},
        {"{\"pubkey_hex\":\"" + KEY + "\",\"pubkey_hex\":\"" + KEY + "\"}", "", "duplicate field `pubkey_hex`"},
        {file_with(KEY.substr(1)), "", "not 64 hex digits"},
        {file_with(KEY + "a"), "", "not 64 hex digits"},
        {file_with("g" + KEY.substr(1)), "", "not 64 hex digits"},
        {"{\"pubkey_hex\":5}", "", "not a string"},
        {"{}", "", "missing field `pubkey_hex`"},
        {"[\"" + KEY + "\"]", "", "not a JSON object"},
        {"not json", "", " at line 1 column "},
        {file_with(KEY) + " x", "", " at line 1 column "},  // trailing text
        {"{\"pubkey_hex\":\"" + KEY + "\",\"x\":" + std::string(65, '[') + std::string(65, ']') + "}", "",
         "nesting deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        auto key = varnet::parse_identity_file(c.text);
        if (!c.key.empty()) {
            ASSERT_TRUE(key) << c.text << ": " << key.error();
            EXPECT_EQ(*key, c.key);
        } else {
            ASSERT_FALSE(key) << c.text;
            EXPECT_NE(key.error().find(c.error), std::string::npos) << c.text << ": " << key.error();
        }
    }
    // The writer has to produce the same compact form that the first row reads back.
    EXPECT_EQ(varnet::identity_file_text(KEY), file_with(KEY));
}

// Both spellings of the key decode to the same bytes and so give one npub. Input that is not 32
// bytes of hex comes back unchanged, so a caller gets no error and must not assume that the result
// starts with npub1.
TEST(CachedIdentity, NpubOfAKey) {
    EXPECT_EQ(varnet::npub_of(KEY), NPUB);
    EXPECT_EQ(varnet::npub_of(upper(KEY)), NPUB);
    EXPECT_EQ(varnet::npub_of("not-hex"), "not-hex");
    EXPECT_EQ(varnet::npub_of("abcd"), "abcd");  // hex, but not 32 bytes
}

// The steps share one profile folder and build on each other: nothing stored, a good file, a
// refused file, then a sign-out with both files present.
TEST(CachedIdentity, LoadingAndSigningOut) {
    fixtures::TempDir profile;
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it. Opening it again replaces the earlier content.
    auto write = [&](const std::string& name, const std::string& text) { std::ofstream(profile.path / name) << text; };

    EXPECT_FALSE(varnet::load_identity(profile.path));
    EXPECT_TRUE(varnet::sign_out(profile.path)) << "nothing stored is no error";

    write("varnet_identity.json", file_with(upper(KEY)));
    EXPECT_EQ(varnet::load_identity(profile.path), (varnet::SignedInIdentity{upper(KEY), NPUB}));

    write("varnet_identity.json", "{\"pubkey_hex\":\"" + KEY + "\",\"pubkey_hex\":\"" + KEY + "\"}");
    EXPECT_FALSE(varnet::load_identity(profile.path)) << "a key named twice counts as no identity";

    write("varnet_identity.json", file_with(KEY));
    write("varnet_session.json", "{}");
    ASSERT_TRUE(varnet::sign_out(profile.path));
    EXPECT_FALSE(fs::exists(profile.path / "varnet_identity.json"));
    EXPECT_FALSE(fs::exists(profile.path / "varnet_session.json"));
    EXPECT_FALSE(varnet::load_identity(profile.path));
}

TEST(CachedIdentity, SignOutRemovesTheIdentityEvenWhenTheSessionStays) {
    fixtures::TempDir profile;
    // The inner folder is what matters: an empty directory could still be removed by an ordinary
    // remove call, a filled one cannot.
    fs::create_directories(profile.path / "varnet_session.json" / "in-the-way");  // a folder cannot be removed
    std::ofstream(profile.path / "varnet_identity.json") << file_with(KEY);
    auto out = varnet::sign_out(profile.path);
    // The result reports a failure although the identity file is gone, so an error from sign_out
    // does not mean that the player is still signed in.
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().starts_with("remove session: ")) << out.error();
    EXPECT_FALSE(fs::exists(profile.path / "varnet_identity.json"));
}
