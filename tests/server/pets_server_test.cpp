// A tamed wolf in a world run by the dedicated server on loopback: a joined
// client sees it, and the server's saves keep exactly that one wolf.
#include <gtest/gtest.h>

#include "entities/entity.hpp"
#include "entities/wolf.hpp"
#include "fixtures.hpp"
#include "net/remote_client.hpp"
#include "save/world_meta.hpp"
#include "save/worlds_folder.hpp"
#include "server/server.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;

std::vector<WolfData> wolves_in(const std::string& world) {
    GameServer gs(0, world, 11);
    EXPECT_TRUE(gs.initial_load());
    std::vector<WolfData> out;
    gs.sim.entities.each<const MobKind, const WolfData>([&](Entity, const MobKind& k, const WolfData& w) {
        if (k.kind == MobType::Wolf) out.push_back(w);
    });
    return out;
}

TEST(PetsServer, ATamedWolfIsSeenAndKeptOnceAcrossRestarts) {
    test::TempWorlds worlds;
    WorldMeta meta = WorldMeta::create_at("Kennel", 0, 11);
    meta.mobs_enabled = false;  // no wild wolves to tell apart
    ASSERT_TRUE(save::save_world_meta("kennel", meta));
    {
        GameServer gs(0, "kennel", 11);
        ASSERT_TRUE(gs.initial_load());
        auto at = gs.players.empty() ? std::array<float, 3>{0.5f, 80.0f, 0.5f} : gs.players[0].position;
        Entity wolf = spawn_mob(gs.sim.entities, MobType::Wolf, {at[0] + 2.0f, at[1], at[2]});
        gs.sim.entities.insert(wolf, Authored{});  // placed by a command, tamed later
        gs.sim.entities.get<WolfData>(wolf)->ownership.owner_pubkey = "local-player-0";
        ASSERT_TRUE(gs.save());
    }
    ASSERT_EQ(wolves_in("kennel").size(), 1u);

    {
        test::LogCapture banner("morvatel_engine::server_main");
        test::LoopbackServer server(worlds, "kennel", "11");
        // The world file is there already, so wait for the server to listen.
        ASSERT_TRUE(test::wait_until([&] { return banner.count_containing("native join") > 0; }, 60s));
        auto client = RemoteClient::connect_websocket(server.url(), "Watcher", std::nullopt);
        for (int i = 0; i < 20 && !client; ++i) {
            std::this_thread::sleep_for(100ms);
            client = RemoteClient::connect_websocket(server.url(), "Watcher", std::nullopt);
        }
        ASSERT_TRUE(client);
        std::set<std::uint32_t> wolves;
        test::wait_until(
            [&] {
                (*client)->poll();
                for (const EntitySpawn& s : (*client)->spawns)
                    if (s.kind == EntityKind::Wolf) wolves.insert(s.id);
                (*client)->spawns.clear();
                return !wolves.empty();
            },
            20s);
        EXPECT_EQ(wolves.size(), 1u) << "the joined client sees the one wolf";
        client->reset();
    }  // stopped: saved again at shutdown

    auto after = wolves_in("kennel");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].ownership.owner_pubkey, "local-player-0");
}

}  // namespace
}  // namespace morvatel
