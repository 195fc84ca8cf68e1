// Signing in with a remote signer: the manager's attempts against a test
// signer on a loopback relay, the files they leave, and signing out.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/encoding.hpp"
#include "identity/varnet/native_signer.hpp"
#include "identity/varnet/native_signin.hpp"
#include "nostr/bech32.hpp"
#include "nostr/support/loopback_relay.hpp"
#include "nostr/support/test_signer.hpp"

using namespace morvatel;
using namespace morvatel::varnet;
using morvatel::testing::LoopbackRelay;
using morvatel::testing::SignerMode;
using morvatel::testing::TestSigner;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The sign-in manager and the owner key are shared by the whole process, so a test declares this
// first to start from a clean state. Being first, it is also destroyed last, after the relay and
// the signer. The folder name joins the process id and the clock to keep runs apart, and the
// folder itself is not created here.
struct Profile {
    fs::path dir = fs::temp_directory_path() / ("morvatel-signin-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    explicit Profile(std::chrono::milliseconds timeout = 5s) {
        signin::set_options({dir, timeout});
        set_owner_pubkey(std::nullopt);
        signin::reset();
    }
    ~Profile() {
        signin::reset();
        fs::remove_all(dir);
    }
    // A missing file reads as an empty string, so comparing against expected text fails without a
    // separate check.
    std::string read(std::string_view name) const {
        std::ifstream in(dir / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Polls until the attempt has succeeded or failed. At the limit it returns whatever the status is
// then, so a stuck attempt fails the caller's comparison and does not hang. The 8 seconds lie
// above the default signer timeout of 5, which lets the manager report its own timeout first.
signin::SignInStatus wait_settled(std::chrono::milliseconds limit = 8s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        signin::poll();
        auto st = signin::status();
        if (std::holds_alternative<signin::SignedIn>(st) || std::holds_alternative<signin::Failed>(st) ||
            std::chrono::steady_clock::now() > until)
            return st;
        std::this_thread::sleep_for(10ms);
    }
}

// Valid only while a QR attempt waits for its scan. The text is returned by value because the
// status it comes from is a local copy.
std::string scanned_uri() {
    auto st = signin::status();
    auto* scan = std::get_if<signin::AwaitingScan>(&st);
    EXPECT_TRUE(scan);
    return scan ? scan->uri : std::string{};
}

}  // namespace

TEST(SignIn, QrAttemptWritesSessionAndIdentityAndRestores) {
    Profile p;
    LoopbackRelay relay;
    TestSigner signer(relay.url());
    signin::start_qr(relay.url());
    ASSERT_TRUE(signer.accept_uri(scanned_uri()));
    auto st = wait_settled();
    ASSERT_EQ(st, signin::SignInStatus(signin::SignedIn{nostr::npub_encode(signer.user_pubkey())}));

    const std::string user = hex_encode(signer.user_pubkey());
    // The identity file holds the user's key, while the session's bunker link names the signer's
    // own key. The two must not be swapped.
    EXPECT_EQ(p.read(IDENTITY_FILE_NAME), "{\"pubkey_hex\":\"" + user + "\"}");
    EXPECT_EQ(current_owner_pubkey(), user);
    struct stat sb{};
    ASSERT_EQ(::stat((p.dir / SESSION_FILE_NAME).c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    auto record = nostr::persisted_from_json(p.read(SESSION_FILE_NAME));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->bunker_uri.starts_with("bunker://" + hex_encode(signer.signer_pubkey()) + "?relay="));
    // The one-time secret of the connection must not end up in the stored link.
    EXPECT_EQ(record->bunker_uri.find("secret"), std::string::npos);

    auto restored = restore_signer(p.dir, 5s);
    // The result has two layers: the outer one tells whether reading worked, the inner one whether
    // a session was stored at all.
    ASSERT_TRUE(restored && *restored);
    auto ev = (*restored)->sign({1700000000, 21236, {{"challenge", "c"}}, ""});
    ASSERT_TRUE(ev);
    // The restored session signs as the user and not under the signer's own key.
    EXPECT_EQ(ev->pubkey, signer.user_pubkey());
}

TEST(SignIn, FailedAttempts) {
    struct Case { SignerMode mode; bool paste; std::string message; };
    const Case cases[] = {
        {SignerMode::Silent, true, "signer timed out (bunker offline or locked)"},
        {SignerMode::Silent, false, "signer timed out (bunker offline or locked)"},
        {SignerMode::Decline, true, "signing request was declined"},
    };
    for (const auto& c : cases) {
        // Half a second keeps the silent cases quick and well inside the limit of wait_settled.
        Profile p(500ms);
        LoopbackRelay relay;
        TestSigner signer(relay.url(), c.mode);
        if (c.paste) {
            // The blanks and the line break around the link imitate a careless paste and have to
            // be trimmed before parsing.
            signin::start_paste("  " + signer.bunker_uri() + "\n");
            EXPECT_EQ(signin::status(), signin::SignInStatus(signin::AwaitingApproval{}));
        } else {
            signin::start_qr(relay.url());
            signer.accept_uri(scanned_uri());
        }
        EXPECT_EQ(wait_settled(), signin::SignInStatus(signin::Failed{c.message}));
        // A failed attempt must leave neither a session file nor an owner key behind.
        EXPECT_FALSE(fs::exists(p.dir / SESSION_FILE_NAME));
        EXPECT_FALSE(current_owner_pubkey());
    }
}

TEST(SignIn, BadPastesFailAtOnceWithoutSecrets) {
    Profile p;
    signin::start_paste(" \t\n");
    // Trimming leaves nothing of this paste, so it gets a hint of its own and not a parser error.
    EXPECT_EQ(signin::status(), signin::SignInStatus(signin::Failed{"signer error: paste a bunker:// link first"}));
    signin::start_paste("bunker://nothex?secret=hunter2");
    // The status is read without polling, because a link that cannot be parsed has to fail inside
    // start_paste itself.
    auto st = signin::status();
    ASSERT_TRUE(std::holds_alternative<signin::Failed>(st));
    const auto& msg = std::get<signin::Failed>(st).message;
    EXPECT_TRUE(msg.starts_with("signer error: invalid NIP-46 URI: ")) << msg;
    EXPECT_EQ(msg.find("hunter2"), std::string::npos);
}

// Resetting the dialog does not cancel a running attempt, as the next test shows. It is the
// sign-out that must make a late approval count for nothing, or the player would be signed in
// again behind their back.
TEST(SignIn, SignOutWhilePendingLeavesNothingAfterApproval) {
    Profile p;
    LoopbackRelay relay;
    TestSigner signer(relay.url());
    signin::start_qr(relay.url());
    // Copied before the reset, since the link can be read only while the status is still waiting
    // for the scan.
    const std::string uri = scanned_uri();
    // The dialog closes and the player signs out before the phone answers.
    signin::reset();
    ASSERT_TRUE(sign_out_player(p.dir));
    signer.accept_uri(uri);
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (signer.requests() < 1 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    // That nothing was written can only be seen after giving it time: once the signer has been
    // asked, this leaves a late completion the chance to do so.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(p.dir / SESSION_FILE_NAME));
    EXPECT_FALSE(fs::exists(p.dir / IDENTITY_FILE_NAME));
    EXPECT_FALSE(current_owner_pubkey());
}

TEST(SignIn, ClosingTheDialogStillLetsApprovalFinish) {
    Profile p;
    LoopbackRelay relay;
    TestSigner signer(relay.url());
    signin::start_qr(relay.url());
    const std::string uri = scanned_uri();
    // Only the dialog's state is cleared here, with no sign-out, so the attempt goes on. The loop
    // below does not poll the manager, so the owner key has to be set without its help.
    signin::reset();
    signer.accept_uri(uri);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!current_owner_pubkey() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(current_owner_pubkey(), hex_encode(signer.user_pubkey()));
    // The approval signs the player in but must not bring the closed dialog's status back.
    EXPECT_EQ(signin::status(), signin::SignInStatus(signin::Idle{}));
}

TEST(SignerErrors, Classification) {
    struct Case { std::string text; std::string shown; };
    // Matching ignores case, and timeout wording wins when a text also speaks of a decline. Text
    // that fits neither is shown after the prefix in its own spelling, as "Relay Gone" shows.
    const Case cases[] = {
        {"DEADLINE passed", "signer timed out (bunker offline or locked)"},
        {"access DENIED", "signing request was declined"},
        {"timed out and declined", "signer timed out (bunker offline or locked)"},
        {"", "signer error: "},
        {"Relay Gone", "signer error: Relay Gone"},
    };
    for (const auto& c : cases) EXPECT_EQ(signer_error_text(classify_signer_error(c.text)), c.shown) << c.text;
}

// A session file that does not read is kept aside like any damaged file,
// each under a name of its own, and the next sign-in never writes over it.
TEST(SignerErrors, RestoreFromDamagedFiles) {
    Profile p;
    // No session file is a success with nothing in it, unlike a damaged file, which is an error.
    auto none = restore_signer(p.dir);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    fs::create_directories(p.dir);
    // This is well-formed JSON with both fields, so it passes parsing and fails later, when the
    // key is decoded as hex.
    const std::string bad_key =
        "{\"app_secret_key\":\"zz\",\"bunker_uri\":\"bunker://" + std::string(64, 'a') + "\"}";
    struct Case {
        std::string text;
        const char* error;
        const char* kept_as;
    };
    // The order of the rows matters: files set aside earlier stay in place, so each row finds one
    // more name taken. The last row is 70 KiB of blanks and is refused for its size before any
    // parsing.
    const Case cases[] = {
        {"{}", "parse session: ", "varnet_session.json.bad"},
        {bad_key, "invalid persisted app secret key: ", "varnet_session.json.bad.1"},
        {std::string(70 * 1024, ' '), "read session: file too large", "varnet_session.json.bad.2"},
    };
    for (const Case& c : cases) {
        std::ofstream(p.dir / SESSION_FILE_NAME) << c.text;
        auto restored = restore_signer(p.dir);
        ASSERT_FALSE(restored);
        EXPECT_TRUE(restored.error().starts_with(c.error)) << restored.error();
        EXPECT_TRUE(restored.error().ends_with(std::string("; kept as ") + c.kept_as)) << restored.error();
        EXPECT_FALSE(fs::exists(p.dir / SESSION_FILE_NAME));
        // The kept file must hold the full original text, even for the one that was too large to
        // read.
        EXPECT_EQ(p.read(c.kept_as), c.text);
    }

    // One that was never read is set aside when a sign-in completes.
    std::ofstream(p.dir / SESSION_FILE_NAME) << "[1,";
    const nostr::PersistedSession fresh{std::string(64, '1'),
                                        "bunker://" + std::string(64, 'b') + "?relay=ws://127.0.0.1:1"};
    ASSERT_TRUE(complete_sign_in(fresh, std::string(64, 'c'), signin_epoch(), p.dir));
    // Three names are taken by now, so this file gets .3.
    EXPECT_EQ(p.read("varnet_session.json.bad.3"), "[1,");
    EXPECT_EQ(p.read(SESSION_FILE_NAME), nostr::persisted_to_json(fresh));
    // The first damaged file is still as it was, so the later ones did not push it out.
    EXPECT_EQ(p.read("varnet_session.json.bad"), "{}");
}
