// The player list while joined: a real client beside a second guest on a
// dedicated server on the loopback address.
#include <gtest/gtest.h>
#include <imgui.h>

#include <csignal>
#include <future>
#include <thread>

#include "app/game_state.hpp"
#include "app/play_screens.hpp"
#include "loopback_port.hpp"
#include "net/remote_client.hpp"
#include "server/fixtures.hpp"
#include "server/server_main.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;

// Checks the player list from the joined client's side, with a server running in this process on
// its own thread. The server must have written its world and both clients must be connected before
// any frame is drawn, so each stage waits in a polling loop. The drawn strings are then captured
// and compared with what the second guest should add.
template <class Pred>
bool poll_until(Pred pred, std::chrono::milliseconds limit = 20s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    // A last check after the deadline catches a condition that came true during the final sleep.
    return pred();
}

TEST(PlayerListLoopback, JoinedClientListsTheOtherGuest) {
    test::TempWorlds worlds;
    std::uint16_t port = test::free_loopback_port();
    std::vector<std::string> args{"morvatel", "--server", "--port", std::to_string(port), "--world", "roster", "--seed", "5"};
    auto done = std::async(std::launch::async, [args] { return server_main::run(args); });
    // Declared after done, so it is destroyed first: the signal goes out before the future's
    // destructor, which blocks until run returns.
    struct Stop {
        std::future<int>& done;
        ~Stop() {
            std::raise(SIGTERM);
            done.wait_for(30s);
        }
    } stop{done};
    ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(worlds.dir() / "roster" / "world.dat"); }, 60s));
    std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/ws";

    auto me = RemoteClient::connect_websocket(url, "Me", std::nullopt);
    ASSERT_TRUE(me) << me.error();
    ASSERT_TRUE(poll_until([&] { (*me)->poll(); return (*me)->connected(); }));
    auto other = RemoteClient::connect_websocket(url, "Other", std::nullopt);
    ASSERT_TRUE(other) << other.error();
    ASSERT_TRUE(poll_until([&] { (*other)->poll(); return (*other)->connected(); }));
    // The second guest reaches this client through its own polling, so the list has to fill here
    // before drawing.
    ASSERT_TRUE(poll_until([&] { (*me)->poll(); return !(*me)->identities.empty(); }));

    // Created after me and so destroyed before it, because the HUD keeps a plain pointer to that
    // client.
    auto gs = GameState::create(nullptr);
    gs->mode = PlayingMode{};
    gs->hud.screens_ui.remote = me->get();
    std::vector<std::string> texts;
    for (int i = 0; i < 2; ++i) {
        // Only the second frame's texts are kept for the checks.
        texts.clear();
        ui::record_texts(&texts);
        gs->gui->begin_frame(1280, 720, 1.0 / 60);
        play_screens::run(*gs);
        ImGui::Render();
        ui::record_texts(nullptr);
    }
    auto shows = [&](std::string_view t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(shows("Players (1)"));
    EXPECT_TRUE(shows("Other"));
    EXPECT_TRUE(shows("guest — no verified npub"));
}

}  // namespace
}  // namespace morvatel
