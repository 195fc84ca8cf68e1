#include <gtest/gtest.h>

#include "loopback_port.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <set>
#include <thread>
#include <unistd.h>

#include "fixtures.hpp"
#include "net/protocol.hpp"
#include "save/save.hpp"
#include "net/ws_transport.hpp"
#include "server/server.hpp"
#include "server/server_main.hpp"
#include "world/block_ids.hpp"
#include "world/chunk.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;


std::optional<Message> wait_type(ClientTransport& c, PacketType type, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        while (auto m = c.try_recv_from_server())
            if (!m->empty() && (*m)[0] == static_cast<std::uint8_t>(type)) return m;
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

// A guest named Ann joined over WebSocket, as a client written from the
// protocol alone would: its JoinAccept, or none.
std::optional<JoinAcceptPacket> join_as_guest(const std::string& url, std::unique_ptr<WebSocketClientTransport>& client) {
    auto connected = connect_ws(url);
    if (!connected) return std::nullopt;
    client = std::move(*connected);
    if (!wait_type(*client, PacketType::Challenge)) return std::nullopt;
    JoinRequestPacket req;
    req.name = "Ann";
    client->send_to_server(serialize_packet(PacketType::JoinRequest, req));
    auto accept = wait_type(*client, PacketType::JoinAccept);
    if (!accept) return std::nullopt;
    auto acc = decode_body<JoinAcceptPacket>(std::span(*accept).subspan(1), CLIENT_MESSAGE_BODY_LIMIT);
    if (!acc) return std::nullopt;
    return *acc;
}

TEST(GameServer, SaveThenLoadRestoresBlocksAndPlayers) {
    test::TempWorlds worlds;
    {
        GameServer gs(1, "w", 3);
        gs.render_distance = 1;
        ASSERT_TRUE(gs.initial_load());
        gs.sim.world.set_block(4, 90, 4, block::STONE);
        gs.players[0].position = {4.5f, 91.0f, 4.5f};
        gs.players[0].inventory.slots[0] = ItemStack{Item::block(block::STONE), 12};
        Exhibit poster;
        poster.x = 7;
        poster.image_ref = "poster.png";
        poster.label = "Gallery";
        poster.price = 21;
        gs.sim.exhibits = {poster};
        test::LogCapture log("morvatel_engine::server");
        ASSERT_TRUE(gs.save());
        EXPECT_EQ(log.count_containing("Server saved world 'w'"), 1u);
        EXPECT_TRUE(std::filesystem::exists(worlds.dir() / "w" / "exhibits.json"));

        // A world.dat that cannot be written: an error, and no success line.
        std::filesystem::remove(worlds.dir() / "w" / "world.dat");
        std::filesystem::create_directory(worlds.dir() / "w" / "world.dat");
        EXPECT_FALSE(gs.save());
        EXPECT_EQ(log.count_containing("Save write failed"), 1u);
        EXPECT_EQ(log.count_containing("Server saved world 'w'"), 1u);
        std::filesystem::remove(worlds.dir() / "w" / "world.dat");
        ASSERT_TRUE(gs.save());
    }
    GameServer again(1, "w", 3);
    again.render_distance = 1;
    ASSERT_TRUE(again.initial_load());
    ASSERT_EQ(again.sim.exhibits.size(), 1u);
    EXPECT_EQ(again.sim.exhibits[0].image_ref, "poster.png");
    EXPECT_EQ(again.sim.exhibits[0].price, 21u);
    EXPECT_EQ(again.sim.world.get_block(4, 90, 4), block::STONE);
    EXPECT_EQ(again.players[0].position, (std::array<float, 3>{4.5f, 91.0f, 4.5f}));
    ASSERT_TRUE(again.players[0].inventory.slots[0]);
    EXPECT_EQ(again.players[0].inventory.slots[0]->count, 12);
}

// Nobody joined: the save lists no player, and its head fields are the world spawn's.
TEST(GameServer, ASaveWithoutPlayersListsNone) {
    test::TempWorlds worlds;
    GameServer gs(0, "empty", 3);
    gs.render_distance = 1;
    ASSERT_TRUE(gs.initial_load());
    ASSERT_TRUE(gs.save());
    World world;
    auto loaded = save::load_world("empty", world);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded->save.players.empty());
    EXPECT_EQ((std::array<float, 4>{loaded->save.player_x, loaded->save.player_y, loaded->save.player_z,
                                    loaded->save.player_health}),
              (std::array<float, 4>{0.5f, 80.0f, 0.5f, 20.0f}));
    GameServer again(0, "empty", 3);
    again.render_distance = 1;
    EXPECT_TRUE(again.initial_load()) << "a save without players loads";
}

// The whole dedicated server on loopback: a guest joins over WebSocket, then
// SIGTERM saves and ends it like an interrupt.
TEST(DedicatedServer, GuestJoinsOverWebSocketAndSigtermSaves) {
    test::TempWorlds worlds;
    test::LogCapture log("morvatel_engine::server_main");
    std::uint16_t port = test::free_loopback_port();
    auto done = std::async(std::launch::async, [port] {
        return server_main::run({"morvatel", "--server", "--port", std::to_string(port), "--world", "dw", "--seed",
                                 "9", "--max-players", "2"});
    });
    auto world_dat = worlds.dir() / "dw" / "world.dat";
    for (int i = 0; i < 3000 && !std::filesystem::exists(world_dat); ++i) std::this_thread::sleep_for(10ms);
    // Whatever happens below, the server is told to stop before the test returns.
    struct StopOnExit {
        ~StopOnExit() { std::raise(SIGTERM); }
    } stop;
    ASSERT_TRUE(std::filesystem::exists(world_dat));

    std::unique_ptr<WebSocketClientTransport> client;
    auto acc = join_as_guest("ws://127.0.0.1:" + std::to_string(port) + "/ws", client);
    ASSERT_TRUE(acc);
    EXPECT_EQ(acc->seed, 9u);
    EXPECT_EQ(acc->player_index, 0u);
    EXPECT_TRUE(wait_type(*client, PacketType::StateUpdate));

    std::raise(SIGTERM);
    ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(done.get(), 0);
    EXPECT_EQ(log.count_containing("Saved. Goodbye."), 1u);
    // The guest still on is told why before the close.
    const auto goodbye = wait_type(*client, PacketType::JoinReject, 2s);
    ASSERT_TRUE(goodbye);
    EXPECT_EQ(decode_body<JoinRejectPacket>(std::span(*goodbye).subspan(1), CLIENT_MESSAGE_BODY_LIMIT)->reason,
              STOPPED_TEXT);
}

// A world folder that stops taking writes while the server runs: each failed
// save is logged as a failure, never as done, and the server ends with an error.
TEST(DedicatedServer, FailedSavesAreReportedAndFailTheExit) {
    test::TempWorlds worlds;
    test::LogCapture log("morvatel_engine::server_main");
    std::uint16_t port = test::free_loopback_port();
    auto done = std::async(std::launch::async, [port] {
        return server_main::run({"morvatel", "--server", "--port", std::to_string(port), "--world", "lost",
                                 "--autosave", "5"});
    });
    struct StopOnExit {
        ~StopOnExit() { std::raise(SIGTERM); }
    } stop;
    auto wait_log = [&](const std::string& text, std::chrono::seconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (log.count_containing(text) > 0) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    // The banner follows the first save.
    ASSERT_TRUE(wait_log("  ws port    : " + std::to_string(port), 60s));

    // A plain file where the folder was: writes under it fail, also for root.
    std::filesystem::rename(worlds.dir() / "lost", worlds.dir() / "lost-moved");
    std::ofstream(worlds.dir() / "lost") << "in the way";
    ASSERT_TRUE(wait_log("Autosave of 'lost' failed", 15s));
    EXPECT_EQ(log.count_containing("Autosaved 'lost'"), 0u);

    std::raise(SIGTERM);
    ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
    EXPECT_NE(done.get(), 0);
    EXPECT_EQ(log.count_containing("Failed to save world 'lost' on shutdown"), 1u);
    EXPECT_EQ(log.count_containing("Saved. Goodbye."), 0u);
}

// A guest's game makes unsent ground from the seed as a normal world: on a
// flat world that would be hills and forest, so the server sends the flat
// ground itself, air layers too, to a guest standing still at the spawn.
TEST(DedicatedServer, AFlatWorldsGroundIsSentToAGuest) {
    test::TempWorlds worlds;
    test::LoopbackServer server(worlds, "flat", "5", {"--world-type", "flat"});
    ASSERT_TRUE(server.started());
    std::unique_ptr<WebSocketClientTransport> client;
    auto acc = join_as_guest(server.url(), client);
    ASSERT_TRUE(acc);
    InputPacket still;
    still.sequence = 1;
    still.x = acc->spawn_x;
    still.y = acc->spawn_y;
    still.z = acc->spawn_z;
    client->send_to_server(serialize_packet(PacketType::Input, still));

    const std::int32_t bx = static_cast<std::int32_t>(std::floor(acc->spawn_x));
    const std::int32_t bz = static_cast<std::int32_t>(std::floor(acc->spawn_z));
    const std::int32_t below = static_cast<std::int32_t>(std::floor(acc->spawn_y)) - 1;
    ASSERT_GE(below, 0);
    std::set<std::int32_t> layers;
    std::optional<std::uint16_t> under;
    auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end && (layers.size() < WORLD_HEIGHT / 16 || !under)) {
        while (auto m = client->try_recv_from_server()) {
            if (m->empty() || (*m)[0] != static_cast<std::uint8_t>(PacketType::ChunkData)) continue;
            auto chunk = decode_body<ChunkDataPacket>(std::span(*m).subspan(1), CLIENT_MESSAGE_BODY_LIMIT);
            ASSERT_TRUE(chunk);
            if (chunk->cx != bx >> 4 || chunk->cz != bz >> 4) continue;
            layers.insert(chunk->cy);
            auto raw = protocol::decompress_chunk(chunk->data);
            ASSERT_TRUE(raw);
            auto decoded = Chunk::from_bytes(*raw);
            ASSERT_TRUE(decoded);
            if (chunk->cy == below >> 4) under = decoded->blocks[cell_index(bx, below, bz)];
            if (chunk->cy > (below >> 4) + 1) {
                EXPECT_TRUE(std::ranges::all_of(decoded->blocks, [](std::uint16_t b) { return b == block::AIR; }))
                    << "layer " << chunk->cy << " over flat ground is air";
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(under) << "no chunk under the spawn within 10 s";
    EXPECT_NE(*under, block::AIR);
    EXPECT_EQ(layers.size(), std::size_t{WORLD_HEIGHT / 16}) << "every layer of the column, air included";
}

// The dedicated server's saves come when its loop says, by the time it is
// given: the operator's period while nobody is on, and a signed-in player's
// leave no sooner than LEAVE_SAVE_GAP after the save before, leaves in between
// sharing one.
TEST(DedicatedSaves, ComeByTheTimeTheLoopIsGiven) {
    test::TempWorlds worlds;
    auto started = HostedServer::start(0, "w", 5, 8, true, 0, 1);
    ASSERT_TRUE(started);
    HostedServer& hs = **started;
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    server_main::SaveLoop saves("w", 60, t0);
    struct Case {
        std::chrono::milliseconds at;  // since the loop began, in turn
        bool left;                     // a signed-in player left just before
        bool saved;
    };
    const Case cases[] = {
        {30s, false, false}, {59s, false, false}, {60s, false, true},
        {60s + 500ms, true, false}, {61s, false, true},
        {61s + 200ms, true, false}, {61s + 900ms, true, false}, {62s, false, true},
        {63s, false, false},
    };
    for (const Case& c : cases) {
        if (c.left) hs.signed_in_left = true;
        EXPECT_EQ(saves.after_tick(hs, t0 + c.at), c.saved) << "at " << c.at.count() << " ms";
        EXPECT_TRUE(saves.finish(hs));
    }
}

}  // namespace
}  // namespace morvatel
