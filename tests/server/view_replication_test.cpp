// What each player is told about the others and the entities around it: only
// what lies within the view distance, and a player who is behind is not sent a
// second update behind the one still waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "entities/entity.hpp"
#include "fixtures.hpp"
#include "net/remote_client.hpp"
#include "net/ws_transport.hpp"
#include "server/hosted_server.hpp"
#include "sim/step/streaming.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t VIEW = 2;  // columns

bool lists(const StateUpdatePacket& u, std::uint32_t player) {
    return std::ranges::any_of(u.players, [&](const PlayerState& p) { return p.player_index == player; });
}

bool in_view_of(const std::array<float, 3>& from, const std::array<float, 3>& to) {
    ColumnKey a = sim::column_of(from[0], from[2]), b = sim::column_of(to[0], to[2]);
    return std::abs(a.x - b.x) <= static_cast<std::int32_t>(VIEW) && std::abs(a.z - b.z) <= static_cast<std::int32_t>(VIEW);
}

// Guests over WebSocket on loopback to a server whose tick is driven here, so
// each tick's update can be read by every guest before the next tick.
struct Loopback {
    test::TempWorlds worlds;
    std::unique_ptr<HostedServer> owned;
    std::vector<std::unique_ptr<RemoteClient>> clients;

    HostedServer& hs() { return *owned; }

    void start(const char* world, std::vector<const char*> names) {
        auto started = HostedServer::start(0, world, 5, 4, true, test::free_loopback_port(), VIEW);
        ASSERT_TRUE(started);
        owned = std::move(*started);
        hs().admin.require_signin = false;
        hs().server.sim.world.mobs_enabled = false;
        for (Entity e : hs().server.sim.entities.collect<MobKind>()) hs().server.sim.entities.despawn(e);
        ASSERT_TRUE(test::wait_until([&] { return hs().endpoint.accept_shared->bound_port.load() != 0; }, 10s));
        const std::string url =
            "ws://127.0.0.1:" + std::to_string(hs().endpoint.accept_shared->bound_port.load()) + "/ws";
        for (const char* name : names) {
            auto c = RemoteClient::connect_websocket(url, name, std::nullopt);
            ASSERT_TRUE(c);
            clients.push_back(std::move(*c));
            ASSERT_TRUE(test::wait_until([&] {
                hs().tick();
                clients.back()->poll();
                return clients.back()->connected();
            }, 20s));
        }
        auto caught_up = [&] {
            return std::ranges::all_of(clients, [&](auto& c) {
                c->poll();
                return c->latest_state && c->latest_state->tick == hs().streaming.tick_count;
            });
        };
        // Until all have read the latest update: one that has not is sent no other.
        for (int i = 0; i < 20 && !caught_up(); ++i) {
            hs().tick();
            test::wait_until(caught_up, 2s);
        }
        ASSERT_TRUE(caught_up());
    }
    std::uint32_t index(std::size_t i) const { return std::get<ConnConnected>(clients[i]->state).player_index; }
    std::array<float, 3>& position(std::size_t i) { return hs().server.players[index(i)].position; }
    // One tick, and the update each guest got for it.
    void step(std::vector<StateUpdatePacket>& got) {
        hs().tick();
        got.assign(clients.size(), {});
        for (std::size_t i = 0; i < clients.size(); ++i) {
            ASSERT_TRUE(test::wait_until([&] {
                clients[i]->poll();
                if (!clients[i]->latest_state || clients[i]->latest_state->tick < hs().streaming.tick_count)
                    return false;
                got[i] = *clients[i]->latest_state;
                return true;
            }, 10s));
            ASSERT_EQ(got[i].tick, hs().streaming.tick_count) << "a reader that keeps up gets every tick's update";
        }
    }
};

// Two guests 500 blocks apart.
TEST(ViewReplication, FarPlayersAreNeverToldOfEachOtherAndMeetWithinTheTick) {
    Loopback net;
    ASSERT_NO_FATAL_FAILURE(net.start("view", {"Near", "Far"}));
    HostedServer& hs = net.hs();
    auto& clients = net.clients;
    auto index = [&](std::size_t i) { return net.index(i); };
    auto& players = hs.server.players;
    players[index(0)].position = {8.5f, 120.0f, 8.5f};
    players[index(1)].position = {508.5f, 120.0f, 8.5f};
    // A cow beside the first player: the far one must not hear of it either.
    spawn_mob(hs.server.sim.entities, MobType::Cow, {9.5f, 70.0f, 9.5f});

    // Each tick: both clients read that tick's update before the next.
    struct Seen {
        bool other = false;
        std::set<std::uint32_t> entities;
    };
    std::array<Seen, 2> seen;
    std::vector<StateUpdatePacket> got;
    auto step = [&](const std::string& where) {
        ASSERT_NO_FATAL_FAILURE(net.step(got)) << where;
        for (std::size_t i = 0; i < 2; ++i) {
            const StateUpdatePacket& u = got[i];
            const auto& me = players[index(i)].position;
            const auto& other = players[index(1 - i)].position;
            EXPECT_EQ(lists(u, index(1 - i)), in_view_of(me, other)) << where << ", player " << i;
            EXPECT_TRUE(lists(u, index(i))) << "a player always gets its own record";
            seen[i].other = lists(u, index(1 - i));
        }
        // What each was told of is exactly what stands within its view.
        std::map<std::uint32_t, std::array<float, 3>> where_is;
        hs.server.sim.entities.each<const ProtocolId, const Position>(
            [&](Entity, const ProtocolId& id, const Position& p) { where_is[id.id] = {p.x, p.y, p.z}; });
        for (std::size_t i = 0; i < 2; ++i) {
            for (const auto& s : std::exchange(clients[i]->spawns, {})) seen[i].entities.insert(s.id);
            for (const auto& u : std::exchange(clients[i]->updates, {}))
                EXPECT_TRUE(seen[i].entities.contains(u.id)) << "an update only for an entity the player was told of";
            for (std::uint32_t id : std::exchange(clients[i]->despawns, {})) seen[i].entities.erase(id);
            std::set<std::uint32_t> visible;
            for (const auto& [id, pos] : where_is)
                if (in_view_of(players[index(i)].position, pos)) visible.insert(id);
            EXPECT_EQ(seen[i].entities, visible) << where << ", player " << i;
        }
    };

    for (int t = 0; t < 5; ++t) step("apart");
    EXPECT_FALSE(seen[0].other);
    EXPECT_FALSE(seen[1].other);
    EXPECT_FALSE(seen[0].entities.empty()) << "the cow beside the first player";
    EXPECT_TRUE(seen[1].entities.empty());

    // The far player walks over, 8 blocks a tick, and on past.
    bool met = false;
    for (float x = 500.5f; x > -120.0f; x -= 8.0f) {
        players[index(1)].position = {x, 120.0f, 8.5f};
        step("walking at x " + std::to_string(x));
        met = met || (seen[0].other && seen[1].other && !seen[1].entities.empty());
    }
    EXPECT_TRUE(met);
    EXPECT_FALSE(seen[1].other) << "having walked out of view again";
}

// A reader that falls behind gets one update with all it missed, not a queue of them.
TEST(ViewReplication, APlayerWhoIsBehindGetsOneMergedUpdate) {
    test::TempWorlds worlds;
    auto started = HostedServer::start(0, "merge", 5, 4, true, 0, VIEW);
    ASSERT_TRUE(started);
    HostedServer& hs = **started;
    auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
    hs.endpoint.new_transports = std::move(rx);
    auto pair = make_channel_pair();
    tx.send(std::move(pair.server));
    hs.tick();
    JoinRequestPacket req;
    req.name = "Slow";
    req.nonce = std::string(64, '0');
    pair.client.send_to_server(serialize_packet(PacketType::JoinRequest, req));
    hs.tick();
    auto read = [&] {
        std::vector<StateUpdatePacket> out;
        while (auto m = pair.client.try_recv_from_server())
            if ((*m)[0] == static_cast<std::uint8_t>(PacketType::StateUpdate))
                out.push_back(decode_body<StateUpdatePacket>(std::span(*m).subspan(1), CLIENT_MESSAGE_BODY_LIMIT).value());
        return out;
    };
    ASSERT_EQ(read().size(), 1u);

    hs.server.sim.world.mobs_enabled = false;
    for (Entity e : hs.server.sim.entities.collect<MobKind>()) hs.server.sim.entities.despawn(e);
    const auto at = hs.server.players[0].position;
    Entity cow = spawn_mob(hs.server.sim.entities, MobType::Cow, at);
    hs.tick();  // sent: the cow's spawn
    // Not read while five more ticks pass, each with a block change.
    for (int i = 0; i < 5; ++i) {
        hs.streaming.pending_changes.push_back(BlockChange{i, 200, 0, block::STONE, 0});
        hs.server.sim.entities.get<Position>(cow)->x += 1.0f;
        hs.tick();
    }
    auto waiting = read();
    ASSERT_EQ(waiting.size(), 1u) << "nothing was queued behind the unread update";
    ASSERT_EQ(waiting[0].spawns.size(), 1u);
    const std::uint32_t id = waiting[0].spawns[0].id;

    hs.server.sim.entities.despawn(cow);
    hs.tick();
    auto merged = read();
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].tick, hs.streaming.tick_count);
    std::vector<std::int32_t> missed;
    for (const BlockChange& c : merged[0].block_changes)
        if (c.y == 200) missed.push_back(c.x);
    EXPECT_EQ(missed, (std::vector<std::int32_t>{0, 1, 2, 3, 4})) << "every change missed, in order";
    EXPECT_TRUE(merged[0].updates.empty());
    EXPECT_EQ(merged[0].despawned, std::vector<std::uint32_t>{id});

    hs.tick();
    EXPECT_EQ(read().size(), 1u) << "a reader that caught up gets every tick again";
}

// A guest that knows only the protocol: it joins over WebSocket, keeps a
// mirror of the entities it was spawned and not despawned, and holds each
// state update against that mirror as a reader of the records alone would.
struct RawGuest {
    std::unique_ptr<WebSocketClientTransport> link;
    std::uint32_t index = 0;
    bool joined = false;
    std::set<std::uint32_t> known;
    std::optional<StateUpdatePacket> last;

    void read() {
        while (auto m = link->try_recv_from_server()) {
            if (m->empty()) continue;
            const auto body = std::span(*m).subspan(1);
            if ((*m)[0] == static_cast<std::uint8_t>(PacketType::JoinAccept)) {
                joined = true;
                index = decode_body<JoinAcceptPacket>(body, CLIENT_MESSAGE_BODY_LIMIT).value().player_index;
            } else if ((*m)[0] == static_cast<std::uint8_t>(PacketType::StateUpdate)) {
                auto u = decode_body<StateUpdatePacket>(body, CLIENT_MESSAGE_BODY_LIMIT);
                ASSERT_TRUE(u);
                Writer again;
                again.u8(static_cast<std::uint8_t>(PacketType::StateUpdate));
                again.put(*u);
                EXPECT_EQ(again.bytes, *m) << "an update's bytes are its record's, field by field";
                mirror(*u);
                last = std::move(*u);
            }
        }
    }
    void mirror(const StateUpdatePacket& u) {
        const std::string at = "guest " + std::to_string(index) + ", tick " + std::to_string(u.tick);
        std::set<std::uint32_t> updated;
        for (const EntitySpawn& s : u.spawns) EXPECT_TRUE(known.insert(s.id).second) << at << ": id " << s.id << " spawned twice";
        for (const EntityUpdate& e : u.updates) {
            EXPECT_TRUE(known.contains(e.id)) << at << ": update for id " << e.id << ", never spawned";
            EXPECT_TRUE(updated.insert(e.id).second) << at << ": id " << e.id << " updated twice";
        }
        for (std::uint32_t id : u.despawned) {
            EXPECT_TRUE(known.erase(id)) << at << ": despawn of id " << id << ", never spawned";
            EXPECT_FALSE(updated.contains(id)) << at << ": id " << id << " updated and despawned";
        }
        EXPECT_EQ(updated, known) << at << ": known entities neither updated nor despawned";
    }
};

// Guests walk through a field of wandering and resting entities, some killed
// and some new on the way, one guest sending junk and one joining late. Every
// update names every entity its guest knows and can see, as it stands that
// tick, and none it was not spawned.
TEST(ViewReplication, EveryUpdateCarriesEveryKnownEntityInView) {
    test::TempWorlds worlds;
    auto started = HostedServer::start(0, "field", 5, 4, true, test::free_loopback_port(), VIEW);
    ASSERT_TRUE(started);
    HostedServer& hs = **started;
    hs.admin.require_signin = false;
    ASSERT_TRUE(test::wait_until([&] { return hs.endpoint.accept_shared->bound_port.load() != 0; }, 10s));
    const std::string url = "ws://127.0.0.1:" + std::to_string(hs.endpoint.accept_shared->bound_port.load()) + "/ws";
    auto& store = hs.server.sim.entities;
    for (float x = -24.0f; x < 240.0f; x += 12.0f) {
        spawn_mob(store, MobType::Cow, {x, 70.0f, 8.5f});
        spawn_mob(store, MobType::Cow, {x + 4.0f, 70.0f, 44.5f});
        spawn_item(store, {x + 6.0f, 75.0f, 20.5f}, ItemStack{Item::block(block::STONE), 1}, 0);
    }

    std::vector<RawGuest> guests(4);
    constexpr std::size_t JUNK = 2, LATE = 3;
    std::vector<RawGuest*> present;
    auto join = [&](RawGuest& g, const char* name) {
        auto link = connect_ws(url);
        ASSERT_TRUE(link);
        g.link = std::move(*link);
        JoinRequestPacket req;
        req.name = name;
        g.link->send_to_server(serialize_packet(PacketType::JoinRequest, req));
        present.push_back(&g);
        ASSERT_TRUE(test::wait_until([&] {
            hs.tick();
            for (RawGuest* p : present) p->read();
            return g.joined;
        }, 20s));
        // Until all have read the latest update: one that has not is sent no other.
        auto caught_up = [&] {
            return std::ranges::all_of(present, [&](RawGuest* p) {
                p->read();
                return p->last && p->last->tick == hs.streaming.tick_count;
            });
        };
        for (int i = 0; i < 20 && !caught_up(); ++i) {
            hs.tick();
            test::wait_until(caught_up, 2s);
        }
        ASSERT_TRUE(caught_up());
    };
    for (std::size_t i = 0; i < LATE; ++i) ASSERT_NO_FATAL_FAILURE(join(guests[i], "walker"));

    std::mt19937 junk_rng(66);
    for (int t = 0; t < 240; ++t) {
        const float x = 8.5f + 0.8f * static_cast<float>(t);
        if (t == 100) {
            ASSERT_NO_FATAL_FAILURE(join(guests[LATE], "late"));
        }
        for (std::size_t i = 0; i < present.size(); ++i)
            hs.server.players[present[i]->index].position = {x + 6.0f * static_cast<float>(i), 120.0f,
                                                              8.5f + 10.0f * static_cast<float>(i % 2)};
        if (t == 60 || t == 150) {
            for (Entity e : store.collect<MobKind, Position>())
                if (std::abs(store.get<Position>(e)->x - x) < 20.0f && store.get<Position>(e)->z < 20.0f)
                    store.despawn(e);
            spawn_mob(store, MobType::Pig, {x + 3.0f, 70.0f, 12.5f});
            spawn_item(store, {x - 3.0f, 75.0f, 4.5f}, ItemStack{Item::block(block::DIRT), 2}, 0);
        }
        for (int n = 0; n < 3; ++n) {
            std::vector<std::uint8_t> junk(junk_rng() % 40);
            for (auto& b : junk) b = static_cast<std::uint8_t>(junk_rng());
            // Anything but a leave, which would be a guest going.
            if (!junk.empty() && junk[0] == static_cast<std::uint8_t>(PacketType::Leave)) junk[0] = 0xEE;
            guests[JUNK].link->send_to_server(junk);
        }
        hs.tick();

        std::map<std::uint32_t, Position> where;
        store.each<const ProtocolId, const Position>(
            [&](Entity, const ProtocolId& id, const Position& p) { where[id.id] = p; });
        for (RawGuest* g : present) {
            const std::string at = "guest " + std::to_string(g->index) + ", tick " + std::to_string(t);
            ASSERT_TRUE(test::wait_until([&] {
                g->read();
                return g->last && g->last->tick == hs.streaming.tick_count;
            }, 10s)) << at << ": a guest that keeps up gets every tick's update";
            if (HasFatalFailure()) return;
            for (const EntityUpdate& e : g->last->updates) {
                ASSERT_TRUE(where.contains(e.id)) << at;
                const Position& p = where[e.id];
                EXPECT_TRUE(e.x == p.x && e.y == p.y && e.z == p.z) << at << ": id " << e.id << " sent stale";
            }
            std::set<std::uint32_t> visible;
            for (const auto& [id, p] : where)
                if (in_view_of(hs.server.players[g->index].position, {p.x, p.y, p.z})) visible.insert(id);
            EXPECT_EQ(g->known, visible) << at;
        }
    }
    EXPECT_EQ(hs.endpoint.accept_shared->joined.load(), 4u) << "junk costs its sender nothing but the junk";
    for (const RawGuest& g : guests) EXPECT_FALSE(g.known.empty());
}

// Every update lists every player in view, whether it moved or not, so a
// reader that keeps only what the last update lists sees all of them all the
// time; one who walks out of view drops from the lists and comes back with
// the first update after it walks back in.
TEST(ViewReplication, EveryUpdateListsEveryPlayerInView) {
    Loopback net;
    ASSERT_NO_FATAL_FAILURE(net.start("walkers", {"Ana", "Bo", "Cy"}));
    constexpr std::size_t CY = 2;
    net.position(0) = {8.5f, 120.0f, 8.5f};
    net.position(1) = {10.5f, 120.0f, 8.5f};
    net.position(CY) = {8.5f, 120.0f, 12.5f};
    std::vector<StateUpdatePacket> got;
    // Checks one tick's updates: each lists exactly the players in view.
    auto check = [&](const std::string& where) {
        for (std::size_t i = 0; i < net.clients.size(); ++i) {
            const StateUpdatePacket& u = got[i];
            EXPECT_EQ(u.reserved, 0u) << where;
            std::vector<std::uint32_t> listed, want;
            for (const PlayerState& p : u.players) listed.push_back(p.player_index);
            for (std::size_t j = 0; j < net.clients.size(); ++j)
                if (j == i || in_view_of(net.position(i), net.position(j))) want.push_back(net.index(j));
            std::ranges::sort(listed);
            std::ranges::sort(want);
            EXPECT_EQ(listed, want) << where << ", guest " << i;
        }
    };

    // Ten seconds of all three walking together: east side by side, Cy
    // round them, some ticks standing still.
    for (int t = 0; t < 200; ++t) {
        const float dx = t % 50 < 40 ? 0.2f : 0.0f;
        net.position(0)[0] += dx;
        net.position(1)[0] += dx;
        const float a = static_cast<float>(t) * 0.05f;
        net.position(CY) = {net.position(0)[0] + 6.0f * std::cos(a), 120.0f, 8.5f + 6.0f * std::sin(a)};
        ASSERT_NO_FATAL_FAILURE(net.step(got));
        check("together, tick " + std::to_string(t));
        for (const StateUpdatePacket& u : got) ASSERT_EQ(u.players.size(), 3u) << "tick " << t;
    }

    // Cy walks off north, on for two seconds out of view, then back.
    auto cy_listed_by_ana = [&] { return lists(got[0], net.index(CY)); };
    int ticks_out = 0;
    bool back = false;
    for (int t = 0; t < 800 && !back; ++t) {
        net.position(CY)[2] += ticks_out < 40 ? -0.25f : 0.25f;
        ASSERT_NO_FATAL_FAILURE(net.step(got));
        check("Cy walking, tick " + std::to_string(t));
        if (!cy_listed_by_ana()) ++ticks_out;
        else back = ticks_out > 0;
    }
    EXPECT_GE(ticks_out, 40) << "Cy went out of view";
    EXPECT_TRUE(back) << "Cy came back into view";
}

}  // namespace
}  // namespace morvatel
