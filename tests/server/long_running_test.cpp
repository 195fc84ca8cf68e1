// A server that runs for days: what guests roaming far apart made it load is
// let go once they have left, edited columns written first.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "entities/entity.hpp"
#include "fixtures.hpp"
#include "server/hosted_server.hpp"
#include "sim/step/streaming.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

TEST(LongRunningServer, SixRoamingGuestsLeaveAndTheMemoryGoesWithinAMinute) {
    test::TempWorlds worlds;
    auto started = HostedServer::start(0, "roam", 5, 8, true, 0, 2);
    ASSERT_TRUE(started);
    HostedServer& hs = **started;
    hs.server.sim.world.mobs_enabled = false;
    auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
    hs.endpoint.new_transports = std::move(rx);
    std::vector<ChannelClientTransport> guests;
    for (int k = 0; k < 6; ++k) {
        auto pair = make_channel_pair();
        tx.send(std::move(pair.server));
        hs.tick();
        JoinRequestPacket req;
        req.name = "Roamer";
        req.nonce = std::string(64, '0');
        pair.client.send_to_server(serialize_packet(PacketType::JoinRequest, req));
        hs.tick();
        guests.push_back(std::move(pair.client));
    }
    ASSERT_EQ(hs.server.players.size(), 6u);
    auto drain = [&] {
        for (auto& g : guests)
            while (g.try_recv_from_server()) {
            }
    };

    // Each walks out its own way, 50 to 800 blocks, stopping three times to
    // build something.
    std::vector<BlockPos> built;
    for (int stop = 1; stop <= 3; ++stop) {
        for (std::size_t k = 0; k < 6; ++k) {
            const float reach = (50.0f + 150.0f * static_cast<float>(k)) * static_cast<float>(stop) / 3.0f;
            const float a = static_cast<float>(k) * std::numbers::pi_v<float> / 3.0f;
            const float x = reach * std::cos(a), z = reach * std::sin(a);
            hs.server.players[k].position = {x, 120.0f, z};
            built.push_back({static_cast<std::int32_t>(std::floor(x)), 90, static_cast<std::int32_t>(std::floor(z))});
        }
        for (int t = 0; t < 40; ++t) {
            hs.tick();
            drain();
        }
        for (std::size_t i = built.size() - 6; i < built.size(); ++i)
            hs.server.sim.world.set_block(built[i].x, built[i].y, built[i].z, block::GLASS);
    }
    // The spawn area kept while nobody is on.
    constexpr std::size_t BOUND = (2 * IDLE_KEEP_RADIUS + 1) * (2 * IDLE_KEEP_RADIUS + 1) * 6;
    const std::size_t peak = hs.server.chunks_held();
    EXPECT_GT(peak, 4 * BOUND) << "the guests made the server load columns far apart";

    for (auto& g : guests) g.send_to_server(single_byte_message(PacketType::Leave));
    // A minute of ticks as the dedicated server's loop runs them.
    MemoryUpkeep upkeep;
    upkeep.peak_chunks = peak;
    std::optional<int> settled;
    bool gave_back = false;
    int last_save = 0;
    for (int t = 0; t < 1200; ++t) {
        hs.tick();
        gave_back = upkeep.after_tick(hs.server) || gave_back;
        if (MemoryUpkeep::save_due(hs.server) && t - last_save >= 100) {
            ASSERT_TRUE(hs.server.save());
            last_save = t;
        }
        if (!settled && hs.server.chunks_held() <= BOUND && hs.server.sim.world.parked_columns.empty()) settled = t;
    }
    ASSERT_TRUE(settled) << hs.server.chunks_held() << " chunks held";
    EXPECT_LE(hs.server.chunks_held(), BOUND) << "and it stays there";
    EXPECT_TRUE(gave_back);
    EXPECT_EQ(hs.session_count(), 0u);

    // What they built was written before it was let go.
    for (const BlockPos& b : built) {
        const ColumnKey c{b.x >> 4, b.z >> 4};
        if (!hs.server.sim.world.is_column_loaded(c.x, c.z)) sim::load_column(hs.server.sim, c);
        EXPECT_EQ(hs.server.sim.world.get_block(b.x, b.y, b.z), block::GLASS) << b.x << ", " << b.z;
    }
}

}  // namespace
}  // namespace morvatel
