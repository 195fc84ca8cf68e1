// A mob killed on a hosted server: a joined client over loopback sees it go
// and its loot arrive as items.
#include <gtest/gtest.h>

#include "loopback_port.hpp"

#include <thread>

#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "fixtures.hpp"
#include "net/remote_client.hpp"
#include "server/hosted_server.hpp"
#include "server/world_io.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;

TEST(CombatServer, AKilledMobLeavesAndItsDropsReachAJoinedClient) {
    test::TempWorlds worlds;
    WorldMeta meta = WorldMeta::create("killing");
    meta.world_type = "flat";
    ASSERT_TRUE(server_io::write_world_meta("killing", meta));
    auto hs = HostedServer::start(0, "killing", 7, 2, true, test::free_loopback_port(), 1);
    ASSERT_TRUE(hs) << hs.error();
    HostedServer& host = **hs;
    // The port reads 0 until the listener has bound it. This waits up to about five seconds, as
    // connecting sooner could be refused.
    for (int i = 0; i < 500 && host.endpoint.accept_shared->bound_port == 0; ++i) std::this_thread::sleep_for(10ms);
    auto client = RemoteClient::connect_websocket("ws://127.0.0.1:" + std::to_string(host.endpoint.port) + "/ws",
                                                  "Hunter", std::nullopt);
    ASSERT_TRUE(client) << client.error();
    RemoteClient& c = **client;
    // The test itself drives both sides: each pass ticks the host and then polls the client, so
    // waiting without it would move nothing. It gives up after 400 passes, at least four seconds.
    auto run_until = [&](auto pred) {
        for (int i = 0; i < 400; ++i) {
            host.tick();
            c.poll();
            if (pred()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    ASSERT_TRUE(run_until([&] { return c.connected(); }));
    // Drops what was announced during the join, so the search below looks at later spawns only.
    c.spawns.clear();

    Entity sheep = spawn_mob(host.server.sim.entities, MobType::Sheep, {2.5f, 80.0f, 2.5f});
    std::optional<std::uint32_t> id;
    ASSERT_TRUE(run_until([&] {
        for (const EntitySpawn& s : c.spawns)
            if (s.kind == EntityKind::Sheep) id = s.id;
        return id.has_value();
    }));
    c.spawns.clear();

    // Health is set to zero directly, without a blow, and the death is left to the ticks that
    // follow.
    host.server.sim.entities.get<Health>(sheep)->current = 0.0f;
    bool gone = false, wool = false;
    // The despawn and the drops may arrive in different passes, so each flag stays set once seen.
    // Any item counts as the drop, which is why the spawns were emptied just before the kill.
    EXPECT_TRUE(run_until([&] {
        gone = gone || std::find(c.despawns.begin(), c.despawns.end(), *id) != c.despawns.end();
        for (const EntitySpawn& s : c.spawns) wool = wool || s.kind == EntityKind::Item;
        return gone && wool;
    })) << "gone " << gone << ", drops " << wool;
    EXPECT_FALSE(host.server.sim.entities.contains(sheep));
    client->reset();
}

}  // namespace
}  // namespace morvatel
