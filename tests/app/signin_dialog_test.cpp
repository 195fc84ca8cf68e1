// The lobby's sign-in dialog and header, drawn in headless GUI frames against a
// test signer on a loopback relay.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "common/encoding.hpp"
#include "common/process_settings.hpp"
#include "identity/varnet/native_signer.hpp"
#include "identity/varnet/native_signin.hpp"
#include "nostr/bech32.hpp"
#include "nostr/support/loopback_relay.hpp"
#include "nostr/support/test_signer.hpp"
#include "ui/gui_integration.hpp"
#include "ui/menu.hpp"
#include "ui/signin_dialog.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace si = varnet::signin;

TEST(QrPainting, ModulesSitInsideAQuietZoneAndCloseTheirGaps) {
    QrMatrix m;
    m.size = 33;
    m.dark.assign(33 * 33, false);
    m.dark[0] = true;                // top-left module
    m.dark[32 * 33 + 31] = true;     // bottom row, one in from the right
    const float module = 240.0f / 37.0f;
    auto squares = menu::qr_squares(m, 100, 50, 240);
    ASSERT_EQ(squares.size(), 2u);
    EXPECT_EQ(squares[0], (menu::QrSquare{100 + 2 * module, 50 + 2 * module, 7}));
    EXPECT_EQ(squares[1], (menu::QrSquare{100 + 33 * module, 50 + 34 * module, 7}));
    // Whole modules need no rounding: 10 modules of 4 points in 40.
    QrMatrix small;
    small.size = 6;
    small.dark.assign(36, true);
    auto whole = menu::qr_squares(small, 0, 0, 40);
    ASSERT_EQ(whole.size(), 36u);
    EXPECT_EQ(whole.back(), (menu::QrSquare{28, 28, 4}));
    EXPECT_TRUE(menu::qr_squares(QrMatrix{}, 0, 0, 240).empty());
}

// A headless GUI and a profile folder of the test's own; the manager and the
// owner key are left as a fresh process has them.
struct Lobby {
    fs::path dir = fs::temp_directory_path() / ("morvatel-signin-ui-" + std::to_string(::getpid()));
    GuiIntegration gui{nullptr, nullptr, 1280, 800};
    MenuState state;
    Lobby() {
        fs::remove_all(dir);
        si::set_options({dir / "profile", 5s});
        varnet::set_owner_pubkey(std::nullopt);
        si::reset();
    }
    ~Lobby() {
        si::reset();
        varnet::set_owner_pubkey(std::nullopt);
        unsetenv("MORVATEL_DEFAULT_RELAY");
        set_process_settings(settings_from_environment());
        fs::remove_all(dir);
    }
    std::vector<std::string> frame() {
        std::vector<std::string> texts;
        ui::record_texts(&texts);
        gui.begin_frame(1280, 800, 1.0 / 60);
        (void)menu::draw_main_menu(gui, state);
        gui.end_frame_discard();
        ui::record_texts(nullptr);
        return texts;
    }
    // Every character drawn has a glyph in the fonts, or the player sees a box.
    static void expect_drawable(const std::vector<std::string>& texts) {
        for (const auto& t : texts) {
            const std::string shown = ui::displayable(t);
            for (std::size_t i = 0; i < shown.size();) {
                const auto c = static_cast<unsigned char>(shown[i]);
                const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                char32_t cp = n == 1 ? c : c & (0x7F >> n);
                for (int k = 1; k < n && i + k < shown.size(); ++k) cp = (cp << 6) | (shown[i + k] & 0x3F);
                i += static_cast<std::size_t>(n);
                bool found = false;
                for (const std::uint16_t* r = ui::glyph_ranges(); r[0]; r += 2) found |= cp >= r[0] && cp <= r[1];
                EXPECT_TRUE(found) << t << " U+" << std::hex << +cp;
            }
        }
    }
    static bool shows(const std::vector<std::string>& texts, std::string_view t) {
        return std::find(texts.begin(), texts.end(), t) != texts.end();
    }
};

TEST(SignInDialog, FailureAndPasteSectionTexts) {
    Lobby l;
    si::preview_awaiting_scan(si::sample_pairing_uri());
    l.state.dialog = SignInDialog{};
    auto texts = l.frame();
    for (const char* t : {"Scan this with the Varnet app on your phone, then approve.", "Waiting for your phone…",
                          "▸ Trouble scanning? Paste a bunker:// link", "Cancel"})
        EXPECT_TRUE(Lobby::shows(texts, t)) << t;
    EXPECT_FALSE(Lobby::shows(texts, "Connect with link"));

    // A blank paste fails at once; the unfolded section and its text survive the frame.
    si::start_paste("   ");
    l.state.dialog = SignInDialog{"bunker://typed", true};
    texts = l.frame();
    for (const char* t : {"Sign-in didn't complete: signer error: paste a bunker:// link first", "Try again", "Close",
                          "▾ Paste a bunker:// link instead", "Paste a bunker:// link from Varnet, then Connect.",
                          "Connect with link", "Cancel"})
        EXPECT_TRUE(Lobby::shows(texts, t)) << t;
    Lobby::expect_drawable(texts);
    ASSERT_TRUE(std::holds_alternative<SignInDialog>(l.state.dialog));
    EXPECT_EQ(std::get<SignInDialog>(l.state.dialog).paste_link, "bunker://typed");
    EXPECT_TRUE(std::get<SignInDialog>(l.state.dialog).show_paste);
}

// A failure of the relay connection itself tells the player what it means;
// other failures speak for themselves.
TEST(SignInDialog, AnUnreachableRelayIsExplained) {
    const std::pair<const char*, bool> cases[] = {
        {"signer error: resolve: Host not found (authoritative)", true},
        {"resolve: timed out", true},
        {"signer error: tcp: Connection refused", true},
        {"signer error: tls: handshake failure", true},
        {"signer error: websocket upgrade: bad status", true},
        {"signer error: paste a bunker:// link first", false},
        {"the signer declined", false},
        {"", false},
    };
    for (auto [message, explained] : cases) {
        const auto meaning = ui::signin_failure_meaning(message);
        EXPECT_EQ(meaning.has_value(), explained) << message;
        if (meaning) {
            EXPECT_EQ(*meaning, ui::RELAY_UNREACHED_TEXT);
        }
    }
}

// The whole way through the lobby: the dialog's first frame starts a QR
// pairing on the configured relay, the signer scans it, the dialog says who
// signed in, and once it is closed the header shows the player signed in.
TEST(SignInDialog, QrSignInReachesTheLobbyHeaderAndSignOutLeavesIt) {
    Lobby l;
    testing::LoopbackRelay relay;
    testing::TestSigner signer(relay.url());
    setenv("MORVATEL_DEFAULT_RELAY", relay.url().c_str(), 1);
    set_process_settings(settings_from_environment());

    auto texts = l.frame();
    EXPECT_TRUE(Lobby::shows(texts, "Sign in"));
    EXPECT_TRUE(Lobby::shows(texts, "👤 Playing as guest — Sign in so the servers you join know you by your key"));

    l.state.dialog = SignInDialog{};
    texts = l.frame();
    EXPECT_TRUE(Lobby::shows(texts, "Scan this with the Varnet app on your phone, then approve."));
    auto st = si::status();
    ASSERT_TRUE(std::holds_alternative<si::AwaitingScan>(st));
    ASSERT_TRUE(signer.accept_uri(std::get<si::AwaitingScan>(st).uri));

    const std::string npub = nostr::npub_encode(signer.user_pubkey());
    const std::string done_line = "✓ Signed in as " + npub.substr(0, 28);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!Lobby::shows(texts, done_line) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
        texts = l.frame();
    }
    ASSERT_TRUE(Lobby::shows(texts, done_line));
    EXPECT_TRUE(Lobby::shows(texts, "Done"));
    Lobby::expect_drawable(texts);

    // Closed as "Done" closes it: the reset keeps the finished sign-in.
    si::reset();
    l.state.dialog = NoDialog{};
    texts = l.frame();
    EXPECT_TRUE(Lobby::shows(texts, "Sign out"));
    EXPECT_TRUE(Lobby::shows(texts, "👤 " + npub.substr(0, 24)));

    // Signing out elsewhere (the game state's hand-back) shows on the next frame.
    ASSERT_TRUE(varnet::sign_out_player(l.dir / "profile"));
    texts = l.frame();
    EXPECT_TRUE(Lobby::shows(texts, "Sign in"));
    EXPECT_FALSE(fs::exists(l.dir / "profile" / varnet::SESSION_FILE_NAME));
}

}  // namespace
}  // namespace morvatel
