// Pairing with the test signer on the loopback relay, renewing the
// delegation, and signing a command through the stored session.
#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/encoding.hpp"
#include "fixtures.hpp"
#include "identity/server_identity/admin.hpp"
#include "identity/server_identity/pairing.hpp"
#include "nostr/bech32.hpp"
#include "nostr/support/loopback_relay.hpp"
#include "nostr/support/test_signer.hpp"

using namespace morvatel;
using namespace morvatel::server_identity;
using morvatel::testing::LoopbackRelay;
using morvatel::testing::SignerMode;
using morvatel::testing::TestSigner;
using namespace std::chrono_literals;

namespace {

// Binary mode keeps the bytes as stored, for exact comparison. A file that cannot be opened reads
// as an empty string.
std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The mask drops the file type bits and leaves the permissions. A file that is missing gives 0,
// which fails a comparison with 0600 instead of passing unnoticed.
unsigned file_mode(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The fields are filled by position: name, host, days of validity, and how long to wait for the
// signer. Reordering PairOptions would break this helper.
pairing::PairOptions quick(std::uint64_t days = 90, std::optional<std::string> host = std::nullopt) {
    return pairing::PairOptions{"Pair Hall", std::move(host), days, 5s};
}

// The signer accepts the invitation from inside the callback that pair_server runs, so the test
// needs no thread of its own to answer while pairing waits. The printed text is handed over on
// failure too.
Result<std::string> pair_with(TestSigner& signer, const LoopbackRelay& relay, const std::filesystem::path& dir,
                              const pairing::PairOptions& options, std::string* printed = nullptr) {
    std::ostringstream out;
    auto r = pairing::pair_server(dir, relay.url(), options, out,
                                  [&](const std::string& uri) { EXPECT_TRUE(signer.accept_uri(uri)); });
    if (printed) *printed = out.str();
    return r;
}

}  // namespace

TEST(Pairing, PairsStoresAndRefreshes) {
    LoopbackRelay relay;
    TestSigner signer(relay.url());
    fixtures::TempDir dir;
    std::string printed;
    auto npub = pair_with(signer, relay, dir.path, quick(0, "play.example"), &printed);
    ASSERT_TRUE(npub) << npub.error();
    EXPECT_EQ(*npub, nostr::npub_encode(signer.user_pubkey()));

    // The printed invitation, line by line around the QR.
    std::vector<std::string> lines;
    // A new empty string is added before each read, so the read that fails at the end leaves one
    // too many, which pop_back removes. For "a\nb\n" the list is a, b and an empty string, then a
    // and b.
    for (std::istringstream in(printed); std::getline(in, lines.emplace_back());) {}
    lines.pop_back();
    // This has to stop the test on short output, because the indexes below subtract up to 7 from
    // an unsigned count and would wrap around.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Pair this server with your Hollowmere \u2014 scan the QR or paste the URI into your signer:");
    EXPECT_EQ(lines[2], "");
    const auto n = lines.size();
    EXPECT_EQ(lines[n - 4], "");
    EXPECT_TRUE(lines[n - 3].starts_with("nostrconnect://")) << lines[n - 3];
    EXPECT_NE(lines[n - 3].find("\"name\":\"Morvatel Server\""), std::string::npos);
    EXPECT_EQ(lines[n - 2], "");
    EXPECT_EQ(lines[n - 1], "Waiting for approval on your Hollowmere\u2026");
    // Three lines stand above the QR and four below it, hence n - 7. The expected height comes
    // from rendering the printed URI again, so it follows the URI's length.
    EXPECT_EQ(n - 7, pairing::qr_lines(lines[n - 3])->size()) << "only the QR lies between";

    for (auto f : {RUNTIME_KEY_FILE, ATTESTATION_FILE, SESSION_FILE}) EXPECT_EQ(file_mode(dir.path / f), 0600u) << f;
    auto loaded = store::load(dir.path);
    ASSERT_TRUE(loaded && *loaded);
    const ServerIdentity first = **loaded;
    ASSERT_TRUE(first.attestation);
    const auto& att = first.attestation->event;
    const std::string runtime_hex = hex_encode(first.runtime_keys.pubkey);
    EXPECT_EQ(att.pubkey, signer.user_pubkey());
    // Nine tags including the host. The second pairing below gives no host and ends with eight.
    EXPECT_EQ(att.tags.size(), 9u);
    EXPECT_EQ(att.tags[0], (std::vector<std::string>{"d", runtime_hex}));
    EXPECT_EQ(att.tags[1], (std::vector<std::string>{"p", runtime_hex}));
    EXPECT_EQ(att.tags[5], (std::vector<std::string>{"name", "Pair Hall"}));
    EXPECT_EQ(first.attestation->valid_until, first.attestation->valid_from);  // 0 days

    // A second pairing keeps the runtime key.
    TestSigner again(relay.url());
    // The largest possible day count would overflow when turned into seconds and added to the
    // start time. The window has to stop at the largest 64-bit value instead of wrapping to an
    // early end.
    ASSERT_TRUE(pair_with(again, relay, dir.path, quick(~std::uint64_t{0})));
    auto second = store::load(dir.path);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->runtime_keys.pubkey, first.runtime_keys.pubkey);
    EXPECT_EQ((*second)->attestation->valid_until, ~std::uint64_t{0});
    EXPECT_EQ((*second)->attestation->event.tags.size(), 8u) << "no host, no host tag";

    // The refresh talks to the signer of the stored session and writes a new window.
    std::this_thread::sleep_for(1100ms);
    // The pause before this call is longer than a second because the window is kept in whole
    // seconds, and the new start must be strictly later than the old one.
    auto refreshed = pairing::refresh_delegation(dir.path, quick(90));
    ASSERT_TRUE(refreshed) << refreshed.error();
    // The answer comes from the second signer, since the second pairing replaced the stored
    // session of the first.
    EXPECT_EQ(*refreshed, nostr::npub_encode(again.user_pubkey()));
    auto third = store::load(dir.path);
    ASSERT_TRUE(third && *third);
    EXPECT_EQ((*third)->runtime_keys.pubkey, first.runtime_keys.pubkey);
    EXPECT_GT((*third)->attestation->valid_from, (*second)->attestation->valid_from);
    // 90 days of 86400 seconds make 7,776,000 seconds, counted from the new start and not from the
    // old end.
    EXPECT_EQ((*third)->attestation->valid_until, (*third)->attestation->valid_from + 90 * 86400);

    // Commands are signed by the operator through the same stored session.
    auto cmd = pairing::sign_admin_command_via_session(dir.path, "server-name", "Two words", 5s);
    ASSERT_TRUE(cmd) << cmd.error();
    EXPECT_EQ(cmd->pubkey, again.user_pubkey());
    // An argument with a space stays one tag element and is not split into words.
    EXPECT_EQ(cmd->tags, (nostr::Tags{{"cmd", "server-name", "Two words"}}));
    auto bad = pairing::sign_admin_command_via_session(dir.path, "about", "", 5s);
    ASSERT_FALSE(bad);
    // The message joins command and argument with a space, so an empty argument leaves a blank
    // before the closing quote.
    EXPECT_EQ(bad.error(), "unrecognised admin command: 'about '");
}

// The runtime key is written before the signer's answer is judged, so it survives the failure, and
// a later pairing can go on using it. The attestation and the session must not appear, or the
// server would hold half a pairing.
TEST(Pairing, SignerUsingAnotherKeyStoresNothing) {
    LoopbackRelay relay;
    TestSigner signer(relay.url(), SignerMode::WrongKey);
    fixtures::TempDir dir;
    auto r = pair_with(signer, relay, dir.path, quick());
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::filesystem::exists(dir.path / RUNTIME_KEY_FILE));
    EXPECT_FALSE(std::filesystem::exists(dir.path / ATTESTATION_FILE));
    EXPECT_FALSE(std::filesystem::exists(dir.path / SESSION_FILE));
}

TEST(Pairing, RefreshAndSigningNeedWhatPairingStored) {
    LoopbackRelay relay;
    fixtures::TempDir dir;
    auto none = pairing::refresh_delegation(dir.path, quick());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "not provisioned \u2014 run --pair-server first");
    EXPECT_TRUE(relay.received().empty());

    // With a runtime key in place the complaint moves from provisioning to the session, which
    // shows the order of the two checks.
    ASSERT_TRUE(store::generate_runtime(dir.path));
    auto no_session = pairing::refresh_delegation(dir.path, quick());
    ASSERT_FALSE(no_session);
    EXPECT_EQ(no_session.error(), "no saved bunker session \u2014 run --pair-server");
    auto no_sign = pairing::sign_admin_command_via_session(dir.path, "purge-history", "");
    ASSERT_FALSE(no_sign);
    // The signing path words this slightly differently from the refresh path: its message ends in
    // "first".
    EXPECT_EQ(no_sign.error(), "no saved bunker session \u2014 run --pair-server first");

    // A damaged session file is an error, and is kept aside as it was.
    const std::string damaged_text = "{\"app_secret_key\":";
    // The text breaks off after the colon, as a half-written file would, so it cannot be parsed.
    ASSERT_TRUE(store::write_0600(dir.path / SESSION_FILE, as_bytes(damaged_text)));
    auto damaged = pairing::refresh_delegation(dir.path, quick());
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.error().ends_with("; kept as session.json.bad")) << damaged.error();
    EXPECT_FALSE(std::filesystem::exists(dir.path / ATTESTATION_FILE));
    EXPECT_FALSE(std::filesystem::exists(dir.path / SESSION_FILE));
    EXPECT_EQ(file_text(dir.path / "session.json.bad"), damaged_text);
    // The damaged file may still hold a secret key, so the set-aside copy has to stay private to
    // the owner as well.
    EXPECT_EQ(file_mode(dir.path / "session.json.bad"), 0600u);
    // One never read is kept aside by the save that would replace it.
    ASSERT_TRUE(store::write_0600(dir.path / SESSION_FILE, as_bytes("[")));
    const nostr::PersistedSession record{std::string(64, '1'), "bunker://" + std::string(64, 'b')};
    // The plain .bad name is already taken by the first damaged file, so this one gets the suffix
    // .1 and neither overwrites the other.
    ASSERT_TRUE(pairing::save_session(dir.path, record));
    EXPECT_EQ(file_text(dir.path / "session.json.bad.1"), "[");
    EXPECT_EQ(file_text(dir.path / "session.json.bad"), damaged_text);
    auto saved = pairing::load_session(dir.path);
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ((*saved)->bunker_uri, record.bunker_uri);
    // Clears the saved session, so the last attempt starts from a folder with no session and no
    // attestation.
    std::filesystem::remove(dir.path / SESSION_FILE);

    // A pairing relay that is not a WebSocket URL fails before anything is printed.
    std::ostringstream out;
    auto bad_relay = pairing::pair_server(dir.path, "https://relay.example.com", quick(), out);
    ASSERT_FALSE(bad_relay);
    EXPECT_EQ(bad_relay.error(), "invalid NIP-46 URI: Unsupported scheme");
    // Empty output means that the operator was not shown an invitation that could never be
    // answered.
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(relay.received().empty());
}
