// The server identity store: runtime key file, attestation file, signing.
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "identity/server_identity/store.hpp"
#include "nostr/bech32.hpp"

using namespace morvatel;
using namespace morvatel::server_identity;
using morvatel::fixtures::TempDir;

namespace {

// Returns the permission bits along with setuid, setgid and sticky; the mask drops the file type,
// so a plain private file compares equal to 0600. A failed stat records a test failure and yields
// 0, because the struct starts zeroed.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The temporary stream closes at the end of the statement, so the text can be read back on the
// next line. Any earlier content is truncated.
void write_text(const std::filesystem::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::string read_text(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace

TEST(IdentityStore, GeneratedKeyIsPrivateAndReloads) {
    TempDir dir;
    // Neither folder exists yet, so generating the key has to create both levels.
    auto path = dir.path / "nested" / ".identity";
    auto made = store::generate_runtime(path);
    ASSERT_TRUE(made) << made.error();
    auto file = path / "runtime_key.json";
    EXPECT_EQ(mode_of(file), 0600u);
    std::string text = read_text(file);
    // 19 characters up to the opening quote, 64 hex digits for 32 bytes, then a quote and a brace:
    // 85. A space or a trailing newline would break this.
    EXPECT_EQ(text.size(), 85u);
    EXPECT_EQ(text, "{\"secret_key_hex\":\"" + hex_encode(made->runtime_keys.secret.bytes) + "\"}");

    auto loaded = store::load(path);
    // The outer value says whether loading worked, the inner one whether an identity was found, so
    // both need checking before the double dereference.
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->runtime_keys.pubkey, made->runtime_keys.pubkey);
    EXPECT_FALSE((*loaded)->attestation);

    // No temp files are left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path)) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(IdentityStore, FolderIsPrivateWhateverTheUmask) {
    TempDir dir;
    // With a umask of 0 the system strips no bits, so 0700 has to come from the store itself. The
    // umask belongs to the whole process and is put back before the ASSERT, which could leave the
    // test early.
    mode_t old = ::umask(0);
    auto made = store::generate_runtime(dir.path / ".identity");
    ::umask(old);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(mode_of(dir.path / ".identity"), 0700u);
}

TEST(IdentityStore, DamagedKeyFileErrorsNeverQuoteTheSecret) {
    const std::string secret = "c0ffee5ecret0000c0ffee5ecret0000c0ffee5ecret0000c0ffee5ecret0000";
    // Three kinds of damage: a stray token after the string, a secret without quotes, and a string
    // that is never closed. Each leaves the parser at or just past the secret, where an error that
    // quotes its input would leak it.
    for (std::string text : {"{\"secret_key_hex\": \"" + secret + "\" x}", "{\"secret_key_hex\": " + secret + "}",
                             "{\"secret_key_hex\": \"" + secret}) {
        TempDir dir;
        write_text(dir.path / "runtime_key.json", text);
        auto r = store::load(dir.path);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().find("c0ffee"), std::string::npos) << r.error();
        // The position must still be reported. The column is left open because it differs between
        // the three texts.
        EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
    }
}

TEST(IdentityStore, RuntimeKeyFileErrors) {
    const std::string valid_hex = hex_encode(nostr::generate_keys().secret.bytes);
    std::string upper = valid_hex;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string missing = "runtime_key.json missing secret_key_hex";
    const std::string malformed = "malformed or out-of-range secret key";
    struct Case {
        std::string content;
        std::string error;  // empty: loads
    };
    // Upper-case hex loads. A string of 63 or 65 digits, or 64 characters ending in g, is
    // malformed, while a number in place of the string, an empty object and an array all count as
    // a missing field.
    const std::vector<Case> cases = {
        {"{\"secret_key_hex\":\"" + upper + "\"}", ""},
        {"{\"secret_key_hex\":\"" + valid_hex.substr(1) + "\"}", malformed},
        {"{\"secret_key_hex\":\"" + valid_hex + "0\"}", malformed},
        {"{\"secret_key_hex\":\"" + valid_hex.substr(1) + "g\"}", malformed},
        {"{\"secret_key_hex\":\"" + std::string(64, '0') + "\"}", malformed},
        {"{\"secret_key_hex\":\"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141\"}", malformed},
        {"{\"secret_key_hex\":5}", missing},
        {"{}", missing},
        {"[]", missing},
        {"\xff\xfe", "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_text(dir.path / "runtime_key.json", c.content);
        auto r = store::load(dir.path);
        if (c.error.empty()) {
            EXPECT_TRUE(r && *r) << c.content;
        } else {
            ASSERT_FALSE(r) << c.content;
            EXPECT_EQ(r.error(), c.error) << c.content;
        }
    }
    TempDir dir;
    // Kept out of the table because just the end of this message is compared, not the wording
    // before the position.
    write_text(dir.path / "runtime_key.json", "{");
    auto r = store::load(dir.path);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().ends_with(" at line 1 column 1")) << r.error();

    // No runtime key: no identity, even beside an attestation.
    TempDir empty;
    write_text(empty.path / "attestation.json", "{}");
    auto none = store::load(empty.path);
    // Having no identity is a success holding an empty optional, not an error, so callers must
    // test both levels.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(IdentityStore, AttestationStoreLoadAndWindow) {
    TempDir dir;
    auto id = store::generate_runtime(dir.path).value();
    const nostr::Keys op = nostr::generate_keys();
    const auto other_server = nostr::generate_keys().pubkey;

    auto foreign = fixtures::make_attestation(op, other_server, 100, 200);
    EXPECT_EQ(id.store_attestation(dir.path, foreign).error(), "attestation rejected: WrongServerKey");
    // The callback drops the first tag, which has to be the d tag for this error to come out.
    auto no_d = fixtures::make_attestation(op, id.runtime_keys.pubkey, 100, 200, [](auto& d) { d.tags.erase(d.tags.begin()); });
    EXPECT_EQ(id.store_attestation(dir.path, no_d).error(), "attestation rejected: Malformed(\"missing d\")");
    // Both rejections happen before anything reaches the disk.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "attestation.json"));

    auto good = fixtures::make_attestation(op, id.runtime_keys.pubkey, 100, 200);
    ASSERT_TRUE(id.store_attestation(dir.path, good));
    EXPECT_EQ(mode_of(dir.path / "attestation.json"), 0600u);
    // The accepted attestation is visible on the same object at once, without a reload.
    EXPECT_EQ(id.operator_npub(), nostr::npub_encode(op.pubkey));
    // Both ends of the window count as inside: 100 and 200 verify, 99 and 201 do not.
    for (auto [now, expect] : {std::pair{99u, false}, {100u, true}, {200u, true}, {201u, false}})
        EXPECT_EQ(id.is_verified(now), expect) << now;

    // Reloads with the attestation, whatever the clock says.
    auto loaded = store::load(dir.path).value();
    ASSERT_TRUE(loaded && loaded->attestation);
    EXPECT_EQ(loaded->attestation->event, good);

    // A damaged or foreign attestation file loads as none, silently.
    for (std::string text : {std::string("not json"), nostr::event_to_json(foreign)}) {
        write_text(dir.path / "attestation.json", text);
        auto again = store::load(dir.path).value();
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->attestation);
    }
}

TEST(IdentityStore, SecretFileWritesAndSigning) {
    TempDir dir;
    auto target = dir.path / "new" / "session.json";
    ASSERT_TRUE(store::write_0600(target, as_bytes("one")));
    EXPECT_EQ(mode_of(target), 0600u);

    auto loose = dir.path / "loose.json";
    write_text(loose, "old");
    ::chmod(loose.c_str(), 0644);
    // The file already exists with mode 0644, and a mode given at creation does not change an
    // existing file, so the write has to tighten it some other way.
    ASSERT_TRUE(store::write_0600(loose, as_bytes("secret")));
    EXPECT_EQ(mode_of(loose), 0600u);
    EXPECT_EQ(read_text(loose), "secret");

    // A link planted at the target is replaced, never written through.
    auto victim = dir.path / "victim";
    write_text(victim, "keep");
    auto link = dir.path / "link.json";
    std::filesystem::create_symlink(victim, link);
    ASSERT_TRUE(store::write_0600(link, as_bytes("secret")));
    EXPECT_EQ(read_text(victim), "keep");
    // The name now refers to a regular file of its own; the link was replaced and its target left
    // alone.
    EXPECT_FALSE(std::filesystem::is_symlink(link));

    // A folder in the way is an error, and the old content stays.
    std::filesystem::create_directories(dir.path / "blocked");
    EXPECT_FALSE(store::write_0600(dir.path / "blocked", as_bytes("x")));

    auto id = store::generate_runtime(dir.path).value();
    // Parentheses give 32 bytes of value 9; braces would give two elements.
    const std::vector<std::uint8_t> nonce(32, 9);
    auto ctx = as_bytes(SERVER_IDENTITY_CONTEXT);
    // Two calls with the same input must give equal bytes, so signing cannot mix in fresh
    // randomness.
    EXPECT_EQ(id.sign_challenge(nonce, ctx), id.sign_challenge(nonce, ctx));
    EXPECT_TRUE(nostr::schnorr_verify(id.runtime_keys.pubkey, store::challenge_msg(nonce, ctx), id.sign_challenge(nonce, ctx)));

    // The digest of an empty nonce still covers the tag, context and separator.
    std::string expect = std::string(CHALLENGE_DOMAIN_TAG) + "ctx" + '\0';
    // The expected input is tag, context and one zero byte, in that order. The zero is appended as
    // a char, since appending the literal "\0" would add nothing.
    EXPECT_EQ(store::challenge_msg({}, as_bytes("ctx")), nostr::sha256(as_bytes(expect)));

    auto card = id.sign_event({5, 30422, {{"d", "card"}}, "{}"});
    ASSERT_TRUE(card);
    EXPECT_TRUE(nostr::verify_event(*card));
    // The draft names no key, so signing has to fill in the runtime one.
    EXPECT_EQ(card->pubkey, id.runtime_keys.pubkey);
}
