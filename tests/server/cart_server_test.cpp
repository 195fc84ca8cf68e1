// A cart on a dedicated server's track on loopback: a joined client is told
// of it and sees it move, and the cart is still there after the server has
// saved and started again.
#include <gtest/gtest.h>

#include "loopback_port.hpp"

#include <csignal>
#include <future>
#include <thread>

#include "entities/cart.hpp"
#include "fixtures.hpp"
#include "net/remote_client.hpp"
#include "save/worlds_folder.hpp"
#include "server/server.hpp"
#include "server/server_main.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;

// The condition runs on the calling thread and may do work, such as polling a client. It is tried
// once more after the deadline, so something that came true during the last sleep still counts.
template <class Pred>
bool poll_until(Pred pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

constexpr std::int32_t TRACK_Y = 90;

// A long straight track in the air over spawn with a cart sent along it.
void lay_line_with_moving_cart(const std::string& world) {
    GameServer gs(0, world, 11);
    ASSERT_TRUE(gs.initial_load());
    // The shift turns a block position into its column and rounds down: -8 gives -1 where a
    // division by 16 would give 0. The track from -8 to 40 therefore covers columns -1 to 2.
    for (std::int32_t x = -8; x <= 40; ++x) {
        gs.sim.world.mark_column_loaded(x >> 4, 0);
        gs.sim.world.set_block(x, TRACK_Y, 0, block::TRACK);
    }
    // One cell in from the end of the track and sent towards +x, which leaves 47 cells ahead of
    // it.
    cart::spawn_cart_with_hull(gs.sim.entities, {-7, TRACK_Y, 0}, Hull::Wood);
    ASSERT_TRUE(cart::dispatch_cart(gs.sim.entities, gs.sim.world, {-7, TRACK_Y, 0}, {1, 0, 0}));
    ASSERT_TRUE(gs.save());
}

// Loads the world afresh from disk, so it sees what was saved and not what some server still holds
// in memory. The data is copied out because the entities go when this server does. EXPECT is used
// since a fatal assertion cannot stand in a function that returns a value.
std::vector<CartData> carts_in(const std::string& world) {
    GameServer gs(0, world, 11);
    EXPECT_TRUE(gs.initial_load());
    std::vector<CartData> out;
    gs.sim.entities.each<const CartData>([&](Entity, const CartData& c) { out.push_back(c); });
    return out;
}

TEST(CartServer, AJoinedClientSeesTheCartMoveAndItOutlivesARestart) {
    test::TempWorlds worlds;
    lay_line_with_moving_cart("rails");
    ASSERT_EQ(carts_in("rails").size(), 1u);

    test::LogCapture banner("morvatel_engine::server_main");
    const std::uint16_t port = test::free_loopback_port();
    std::vector<std::string> args{"morvatel", "--server", "--port", std::to_string(port), "--world", "rails",
                                  "--seed", "11"};
    // The server blocks its own thread until it is stopped, and gets its own copy of the
    // arguments.
    auto done = std::async(std::launch::async, [args] { return server_main::run(args); });
    // Whatever happens below, the server is told to stop before the test returns.
    struct StopOnExit {
        // Declared after the future and so destroyed before it. The future of std::async waits in
        // its destructor for the thread to end, so on an early return the signal must already have
        // been raised or the test would hang.
        bool armed = true;
        ~StopOnExit() {
            if (armed) std::raise(SIGTERM);
        }
    } stop;
    ASSERT_TRUE(poll_until([&] { return banner.count_containing("native join") > 0; }, 60s));
    std::optional<std::uint32_t> cart_id;
    float first_x = 0, last_x = 0;
    {
        const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/ws";
        auto client = RemoteClient::connect_websocket(url, "Watcher", std::nullopt);
        for (int i = 0; i < 20 && !client; ++i) {
            std::this_thread::sleep_for(100ms);
            client = RemoteClient::connect_websocket(url, "Watcher", std::nullopt);
        }
        ASSERT_TRUE(client);
        ASSERT_TRUE(poll_until([&] { (*client)->poll(); return (*client)->connected(); }, 20s));
        const bool moved = poll_until(
            [&] {
                (*client)->poll();
                // Spawns are read before updates, so a move that arrives in the same poll as the
                // cart's spawn already finds its id. The first position sets both ends, which
                // starts the distance at zero.
                for (const EntitySpawn& s : (*client)->spawns)
                    if (s.kind == EntityKind::Cart && !cart_id) {
                        cart_id = s.id;
                        first_x = last_x = s.x;
                        EXPECT_FLOAT_EQ(s.y, TRACK_Y + 0.1f);
                    }
                (*client)->spawns.clear();
                for (const EntityUpdate& u : (*client)->updates)
                    if (cart_id && u.id == *cart_id) last_x = u.x;
                (*client)->updates.clear();
                return cart_id && last_x - first_x > 1.0f;
            },
            20s);
        EXPECT_TRUE(cart_id) << "the client was told of the cart";
        EXPECT_TRUE(moved) << "and saw it roll on: " << first_x << " -> " << last_x;
        client->reset();
    }
    // Disarmed first, so that leaving the test does not raise a second signal.
    stop.armed = false;
    std::raise(SIGTERM);
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);

    auto after = carts_in("rails");
    ASSERT_EQ(after.size(), 1u) << "saved at shutdown and restored at the next start";
    // The cart was laid in cell -7, so a greater x shows that the place it had reached was saved,
    // not the one it set out from.
    EXPECT_GT(after[0].cell[0], -7);
}

}  // namespace
}  // namespace morvatel
