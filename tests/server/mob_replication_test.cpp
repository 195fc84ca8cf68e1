// Mobs of a dedicated server on loopback: a joined client is told of the
// animals of the loaded world and sees them move; with mobs off, none come.
#include <gtest/gtest.h>

#include "loopback_port.hpp"

#include <csignal>
#include <future>
#include <set>
#include <thread>

#include "fixtures.hpp"
#include "net/remote_client.hpp"
#include "save/world_meta.hpp"
#include "save/worlds_folder.hpp"
#include "entities/entity.hpp"
#include "server/server.hpp"
#include "server/server_main.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;

template <class Pred>
bool mobs_poll_until(Pred pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last try after the deadline, so a condition that came true during the final sleep still
    // counts.
    return pred();
}

struct MobServer {
    std::uint16_t port = test::free_loopback_port();
    std::future<int> done;

    explicit MobServer(const std::string& world) {
        // The port is a member with its own initializer, so it is already chosen when the
        // arguments are built.
        std::vector<std::string> args{"morvatel", "--server", "--port", std::to_string(port), "--world", world,
                                      "--seed", "11"};
        done = std::async(std::launch::async, [args] { return server_main::run(args); });
    }
    ~MobServer() {
        if (!done.valid()) return;
        // The server runs in this very process, so the signal is raised here. The future comes
        // from std::async: if 30 s are not enough, its destructor still waits for the thread.
        std::raise(SIGTERM);
        done.wait_for(30s);
    }
};

struct Seen {
    std::set<EntityKind> kinds;
    std::map<std::uint32_t, std::array<float, 3>> first_at;
    std::set<std::uint32_t> moved;
};

// Runs a server on the world, joins it as one client and gathers what that client is told about
// entities other than items.
Seen watch(const std::string& world, std::chrono::seconds how_long, bool stop_when_moving) {
    MobServer server(world);
    Seen seen;
    EXPECT_TRUE(mobs_poll_until([&] { return std::filesystem::exists(save::world_dir(world) / "world.dat"); }, 60s));
    auto client = RemoteClient::connect_websocket("ws://127.0.0.1:" + std::to_string(server.port) + "/ws", "Watcher",
                                                  std::nullopt);
    // ASSERT_TRUE needs a function returning void, so a failed connection is recorded here and the
    // empty result returned by hand.
    EXPECT_TRUE(client);
    if (!client) return seen;
    EXPECT_TRUE(mobs_poll_until([&] { (*client)->poll(); return (*client)->connected(); }, 20s));
    // The result is dropped because running out of time is a normal end: without stop_when_moving
    // the condition is never true and the whole of how_long is spent listening.
    mobs_poll_until(
        [&] {
            (*client)->poll();
            // Only the first spawn of an id sets its starting point; a repeated one does not move
            // it.
            for (const EntitySpawn& s : (*client)->spawns)
                if (s.kind != EntityKind::Item && !seen.first_at.contains(s.id)) {
                    seen.kinds.insert(s.kind);
                    seen.first_at[s.id] = {s.x, s.y, s.z};
                }
            (*client)->spawns.clear();
            // Distance is taken from the starting point, so slow steps add up, and height is left
            // out, so a fall is no walk. Moving 0.15 along both x and z gives about 0.21 and
            // counts.
            for (const EntityUpdate& u : (*client)->updates)
                if (auto it = seen.first_at.find(u.id); it != seen.first_at.end() &&
                                                        std::hypot(u.x - it->second[0], u.z - it->second[2]) > 0.2f)
                    seen.moved.insert(u.id);
            (*client)->updates.clear();
            return stop_when_moving && seen.kinds.size() >= 2 && !seen.moved.empty();
        },
        how_long);
    client->reset();
    return seen;
}

TEST(MobReplication, AJoinedClientSeesTheWorldsAnimalsMove) {
    test::TempWorlds worlds;
    Seen seen = watch("herds", 12s, true);
    EXPECT_GE(seen.kinds.size(), 2u) << "several kinds";
    EXPECT_FALSE(seen.moved.empty()) << "some of them walk within 12 s";
}

// The record with mobs off is saved before the server starts, so the server opens that world
// instead of making its own.
TEST(MobReplication, AWorldWithoutMobsSendsNone) {
    test::TempWorlds worlds;
    WorldMeta meta = WorldMeta::create_at("Empty", 0, 11);
    meta.mobs_enabled = false;
    ASSERT_TRUE(save::save_world_meta("empty", meta));
    Seen seen = watch("empty", 4s, false);
    EXPECT_TRUE(seen.first_at.empty());
}

// Loads the same world twice, first generated and then from its save, and compares each logged
// count with the entities held.
TEST(MobReplication, TheInitialLoadLogsWhatItSpawned) {
    test::TempWorlds worlds;
    test::LogCapture log("morvatel_engine::server");
    GameServer fresh(0, "counted", 11);
    ASSERT_TRUE(fresh.initial_load());
    const std::size_t spawned = fresh.sim.entities.count<MobKind>();
    EXPECT_GT(spawned, 0u);
    EXPECT_EQ(log.count_containing("Spawned " + std::to_string(spawned) + " entities."), 1u);
    // The second server reads the world from disk, so this save has to come first.
    ASSERT_TRUE(fresh.save());

    GameServer again(0, "counted", 11);
    ASSERT_TRUE(again.initial_load());
    EXPECT_EQ(log.count_containing("saved chunks. " + std::to_string(again.sim.entities.size()) + " entities."), 1u);
    EXPECT_GT(again.sim.entities.size(), 0u);
}

}  // namespace
}  // namespace morvatel
