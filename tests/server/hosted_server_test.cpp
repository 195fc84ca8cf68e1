#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "common/encoding.hpp"
#include "fixtures.hpp"
#include "entities/entity.hpp"
#include "identity/varnet/auth_event.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"
#include "items/survival_items.hpp"
#include "server/hosted_server.hpp"
#include "sim/villages/deaths.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"

namespace morvatel {
namespace {

// A dedicated-style hosted server whose remote connections the test hands in
// itself over in-process channels.
struct Host {
    test::TempWorlds worlds;
    std::unique_ptr<HostedServer> hs;
    Sender<std::unique_ptr<ServerTransport>> connect;

    explicit Host(std::size_t local_players = 0) {
        auto started = HostedServer::start(local_players, "w", 5, 8, true, 0, 1);
        EXPECT_TRUE(started);
        hs = std::move(*started);
        auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
        hs->endpoint.new_transports = std::move(rx);
        connect = std::move(tx);
    }

    // A remote player connected and joined as a guest; returns its client end.
    ChannelClientTransport join(const std::string& name = "Ann") {
        auto pair = make_channel_pair();
        connect.send(std::move(pair.server));
        hs->tick();
        JoinRequestPacket req;
        req.name = name;
        req.nonce = std::string(64, '0');
        pair.client.send_to_server(serialize_packet(PacketType::JoinRequest, req));
        hs->tick();
        return std::move(pair.client);
    }
};

bool serving(const HostedServer& hs, std::size_t player) {
    const PlayerSession* s = hs.session_of(player);
    return s && s->serving();
}

std::vector<Message> drain(ClientTransport& c) {
    std::vector<Message> out;
    while (auto m = c.try_recv_from_server()) out.push_back(std::move(*m));
    return out;
}

std::optional<Message> first_of(ClientTransport& c, PacketType type) {
    for (auto& m : drain(c))
        if (!m.empty() && m[0] == static_cast<std::uint8_t>(type)) return m;
    return std::nullopt;
}

TEST(HostedServer, GuestJoinsPingsAndLeaves) {
    Host host;
    auto pair = make_channel_pair();
    host.connect.send(std::move(pair.server));
    host.hs->tick();
    ASSERT_EQ(host.hs->session_count(), 1u);
    EXPECT_TRUE(host.hs->server.players[0].server_driven);
    auto challenge = first_of(pair.client, PacketType::Challenge);
    ASSERT_TRUE(challenge);
    auto ch = decode_body<ChallengePacket>(std::span(*challenge).subspan(1), CLIENT_MESSAGE_BODY_LIMIT);
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->challenge.size(), 64u);
    EXPECT_EQ(ch->origin, "https://127.0.0.1:0") << "the https form, which the server itself accepts";

    pair.client.send_to_server(Message{30, 9, 9});
    JoinRequestPacket req;
    req.name = "";
    pair.client.send_to_server(serialize_packet(PacketType::JoinRequest, req));
    host.hs->tick();
    auto msgs = drain(pair.client);
    ASSERT_GE(msgs.size(), 3u);
    EXPECT_EQ(msgs[0], Message{31});
    EXPECT_EQ(msgs[1][0], static_cast<std::uint8_t>(PacketType::JoinAccept));
    EXPECT_EQ(msgs[msgs.size() - 2][0], static_cast<std::uint8_t>(PacketType::StateUpdate));
    // Then the word that none of its edits waits: a game hears once that its server tells their fate.
    EXPECT_EQ(msgs.back(), serialize_packet(PacketType::EditsSettled, EditsSettledPacket{0}));
    EXPECT_EQ(host.hs->server.players[0].name, "Player");

    pair.client.send_to_server(Message{20});
    pair.client.send_to_server(Message{20});
    host.hs->tick();
    EXPECT_EQ(host.hs->session_count(), 0u) << "a leave releases the connection";
    EXPECT_TRUE(host.hs->server.players.empty()) << "and the player record nobody drives";
}

// Right after its welcome a server says which run it is, a number drawn at
// start, and which run's save it started from at which tick: a run started
// again from its save names the run before and the tick it saved at.
TEST(HostedServer, EachRunSaysWhichItIsAndWhichSaveItStartedFrom) {
    Host host;
    auto run_told = [](ClientTransport& c) -> std::optional<ServerRunPacket> {
        const auto msgs = drain(c);
        const auto welcome = std::ranges::find_if(msgs, [](const Message& m) {
            return !m.empty() && m[0] == static_cast<std::uint8_t>(PacketType::JoinAccept);
        });
        if (welcome == msgs.end() || welcome + 1 == msgs.end() ||
            (*(welcome + 1))[0] != static_cast<std::uint8_t>(PacketType::ServerRun))
            return std::nullopt;
        auto run = decode_body<ServerRunPacket>(std::span(*(welcome + 1)).subspan(1), CLIENT_MESSAGE_BODY_LIMIT);
        return run ? std::optional(*run) : std::nullopt;
    };
    auto first = host.join();
    const auto told = run_told(first);
    ASSERT_TRUE(told) << "the word follows the welcome";
    EXPECT_NE(told->run, 0u);
    EXPECT_EQ(told->saved_by, 0u) << "a new world was saved by no run";
    for (int i = 0; i < 7; ++i) host.hs->tick();
    ASSERT_TRUE(host.hs->server.save());
    const std::uint64_t saved_at = host.hs->streaming.tick_count;
    for (int i = 0; i < 5; ++i) host.hs->tick();
    host.hs.reset();

    // Started again on the same folder.
    auto started = HostedServer::start(0, "w", 5, 8, true, 0, 1);
    ASSERT_TRUE(started);
    host.hs = std::move(*started);
    auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
    host.hs->endpoint.new_transports = std::move(rx);
    host.connect = std::move(tx);
    auto second = host.join();
    const auto told_again = run_told(second);
    ASSERT_TRUE(told_again);
    EXPECT_NE(told_again->run, told->run) << "a run started again is another run";
    EXPECT_EQ(told_again->saved_by, told->run);
    EXPECT_EQ(told_again->saved_at, saved_at) << "the tick of the save, not of the kill";
}

// A server stopped while a game is on tells it so, last, before the close:
// its player reads why, not a lost connection.
TEST(HostedServer, AStoppedServerTellsItsGamesWhy) {
    Host host;
    auto wire = host.join();
    ASSERT_TRUE(serving(*host.hs, 0));
    drain(wire);
    host.hs->let_everyone_go();
    const auto msgs = drain(wire);
    ASSERT_FALSE(msgs.empty());
    ASSERT_EQ(msgs.back()[0], static_cast<std::uint8_t>(PacketType::JoinReject));
    EXPECT_EQ(decode_body<JoinRejectPacket>(std::span(msgs.back()).subspan(1), 1 << 20)->reason, STOPPED_TEXT);
}

TEST(HostedServer, JoinRejections) {
    struct Case {
        std::string name;
        std::uint32_t version;
        std::string reason;
    };
    const Case cases[] = {
        {std::string(33, 'a'), 58, "Invalid player name (max 32 chars, no control chars)"},
        {"a\tb", 58, "Invalid player name (max 32 chars, no control chars)"},
        {"a\u0085b", 58, "Invalid player name (max 32 chars, no control chars)"},
        {"\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac", 58,
         "Invalid player name (max 32 chars, no control chars)"},
        {"Bo", 57, "Protocol mismatch: client v57, server v58"},
    };
    Host host;
    for (const auto& c : cases) {
        auto pair = make_channel_pair();
        host.connect.send(std::move(pair.server));
        host.hs->tick();
        drain(pair.client);
        JoinRequestPacket req;
        req.name = c.name;
        req.protocol_version = c.version;
        pair.client.send_to_server(serialize_packet(PacketType::JoinRequest, req));
        host.hs->tick();
        auto reject = first_of(pair.client, PacketType::JoinReject);
        ASSERT_TRUE(reject) << c.reason;
        EXPECT_EQ(decode_body<JoinRejectPacket>(std::span(*reject).subspan(1), 1 << 20)->reason, c.reason);
    }
    // Exactly 32 bytes is a valid name; sign-in required turns guests away.
    auto ok = host.join(std::string(32, 'n'));
    EXPECT_TRUE(host.hs->sessions.table.back().serving());
    host.hs->admin.require_signin = true;
    auto pair = make_channel_pair();
    host.connect.send(std::move(pair.server));
    host.hs->tick();
    drain(pair.client);
    pair.client.send_to_server(serialize_packet(PacketType::JoinRequest, JoinRequestPacket{}));
    host.hs->tick();
    auto reject = first_of(pair.client, PacketType::JoinReject);
    ASSERT_TRUE(reject);
    EXPECT_EQ(decode_body<JoinRejectPacket>(std::span(*reject).subspan(1), 1 << 20)->reason,
              "This server requires sign-in (verified Varnet identity).");
}

std::string reject_reason(ClientTransport& c) {
    auto m = first_of(c, PacketType::JoinReject);
    if (!m) return "(no reject)";
    return decode_body<JoinRejectPacket>(std::span(*m).subspan(1), 1 << 20)->reason;
}

// A connection taken and challenged; its client end and the challenge.
std::pair<ChannelClientTransport, ChallengePacket> challenged(Host& host) {
    auto pair = make_channel_pair();
    host.connect.send(std::move(pair.server));
    host.hs->tick();
    auto m = first_of(pair.client, PacketType::Challenge);
    auto ch = decode_body<ChallengePacket>(std::span(*m).subspan(1), 1 << 20);
    return std::pair{std::move(pair.client), *ch};
}

Message signed_request(const ChallengePacket& ch, const nostr::Keys& keys) {
    JoinRequestPacket req;
    req.name = "ignored";
    req.nonce = std::string(64, 'a');
    req.auth_event = varnet::auth_wire_from_event(
        nostr::sign_event(varnet::auth_event_draft(ch.challenge, ch.origin, telemetry_now()), keys));
    return serialize_packet(PacketType::JoinRequest, req);
}

TEST(HostedServer, SignedJoins) {
    Host host;
    const nostr::Keys player = nostr::generate_keys();
    auto connect = [&] { return challenged(host); };

    auto [first, first_ch] = connect();
    auto [second, second_ch] = connect();
    // Signed over another connection's challenge, then retried: the one challenge is spent.
    second.send_to_server(signed_request(first_ch, player));
    host.hs->tick();
    EXPECT_EQ(reject_reason(second), "auth event challenge mismatch");
    second.send_to_server(signed_request(second_ch, player));
    host.hs->tick();
    EXPECT_EQ(reject_reason(second), "no live challenge for this connection");

    JoinRequestPacket short_sig;
    short_sig.auth_event = VarnetAuthEventWire{};
    short_sig.auth_event->sig.resize(63);
    first.send_to_server(serialize_packet(PacketType::JoinRequest, short_sig));
    host.hs->tick();
    EXPECT_EQ(reject_reason(first), "auth_event signature length invalid");

    first.send_to_server(signed_request(first_ch, player));
    host.hs->tick();
    ASSERT_TRUE(serving(*host.hs, 0));
    EXPECT_EQ(host.hs->server.players[0].verified_key, player.pubkey);
    EXPECT_EQ(host.hs->server.players[0].name, "Player " + hex_encode(std::span(player.pubkey).first(3)));

    // The same key again on a new slot takes the player over, on a full
    // server too: the first game is told why and let go, and the new one
    // plays on from its record.
    host.hs->endpoint.max_remote = 1;
    host.hs->server.players[0].position = {3.5f, 70.0f, -4.5f};
    const std::string name = host.hs->server.players[0].name;
    auto [third, third_ch] = connect();
    drain(first);
    test::LogCapture log("morvatel_engine::hosted_server");
    third.send_to_server(signed_request(third_ch, player));
    host.hs->tick();
    EXPECT_EQ(log.count_containing("players on: 1)"), 1u) << "one key, one player, whatever the slots";
    ASSERT_TRUE(serving(*host.hs, 2));
    EXPECT_FALSE(serving(*host.hs, 0));
    EXPECT_EQ(reject_reason(first), TAKEN_OVER_TEXT);
    EXPECT_EQ(host.hs->server.players[2].name, name);
    EXPECT_EQ(host.hs->server.players[2].position, (std::array<float, 3>{3.5f, 70.0f, -4.5f}));
    EXPECT_EQ(host.hs->server.known_players.size(), 1u);
    auto [other, other_ch] = connect();
    other.send_to_server(signed_request(other_ch, nostr::generate_keys()));
    host.hs->tick();
    EXPECT_EQ(reject_reason(other), "Server full") << "another key takes no place over";

    host.hs->admin.blocklist.push_back(player.pubkey);
    auto [fourth, fourth_ch] = connect();
    fourth.send_to_server(signed_request(fourth_ch, player));
    host.hs->tick();
    EXPECT_EQ(reject_reason(fourth), "You are blocked from this server.");
}

TEST(HostedServer, PacketBudgetAndJoinAnnouncements) {
    Host host;
    auto a = host.join("A");
    test::LogCapture log("morvatel_engine::hosted_server");
    auto b = host.join("B");
    auto joined = first_of(a, PacketType::PlayerEvent);
    ASSERT_TRUE(joined);
    auto ev = decode_body<PlayerEventPacket>(std::span(*joined).subspan(1), 1 << 20);
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->event, PlayerEventPacket::Kind::Joined);
    EXPECT_EQ(ev->name, "B");

    for (int i = 0; i < 12; ++i) a.send_to_server(Message{30});
    host.hs->tick();
    auto pongs = drain(a);
    EXPECT_EQ(std::count(pongs.begin(), pongs.end(), Message{31}), 10);
    EXPECT_EQ(log.count_containing("Player 0 exceeded packet budget"), 1u);
    host.hs->tick();
    EXPECT_EQ(first_of(a, PacketType::Pong), std::nullopt);
}

TEST(HostedServer, LeaveInTheBudgetExcessIsStillHandled) {
    Host host;
    auto a = host.join("A");
    auto b = host.join("B");
    drain(a);
    for (int i = 0; i < 12; ++i) b.send_to_server(Message{30});
    b.send_to_server(Message{20});
    host.hs->tick();
    EXPECT_EQ(host.hs->session_of(1), nullptr) << "the leave came after the budget, and still counts";
    bool told = false;
    for (auto& m : drain(a))
        if (m[0] == static_cast<std::uint8_t>(PacketType::PlayerEvent))
            told = told || decode_body<PlayerEventPacket>(std::span(m).subspan(1), 1 << 20)->event ==
                               PlayerEventPacket::Kind::Left;
    EXPECT_TRUE(told);
    EXPECT_EQ(host.hs->endpoint.accept_shared->joined.load(), 1u);
}

TEST(HostedServer, SilentOrUnjoinedConnectionsTimeOut) {
    Host host;
    auto joined = host.join();
    auto pair = make_channel_pair();
    host.connect.send(std::move(pair.server));
    host.hs->tick();
    host.hs->sessions.join_timeout = std::chrono::seconds(0);
    host.hs->tick();
    EXPECT_EQ(host.hs->session_of(1), nullptr);
    EXPECT_TRUE(serving(*host.hs, 0));
    host.hs->sessions.silence_timeout = std::chrono::seconds(0);
    host.hs->tick();
    EXPECT_EQ(host.hs->session_of(0), nullptr);
    drain(joined);
    host.hs->tick();
    EXPECT_TRUE(drain(joined).empty()) << "the left player gets nothing more";
}

std::optional<StateUpdatePacket> last_update(ClientTransport& c) {
    std::optional<StateUpdatePacket> out;
    for (auto& m : drain(c))
        if (m[0] == static_cast<std::uint8_t>(PacketType::StateUpdate))
            out = decode_body<StateUpdatePacket>(std::span(m).subspan(1), CLIENT_MESSAGE_BODY_LIMIT).value();
    return out;
}

TEST(HostedServer, EntityReplicationAndBackfill) {
    Host host;
    auto a = host.join("A");
    drain(a);  // a player who has not read its last update is sent no other
    // Only this cow: the loaded columns' own animals go.
    for (Entity e : host.hs->server.sim.entities.collect<MobKind>()) host.hs->server.sim.entities.despawn(e);
    host.hs->server.sim.world.mobs_enabled = false;
    Entity cow = spawn_mob(host.hs->server.sim.entities, MobType::Cow, {0.5f, 90.0f, 0.5f});
    host.hs->tick();
    auto first = last_update(a);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->spawns.size(), 1u);
    EXPECT_EQ(first->spawns[0].kind, EntityKind::Cow);
    EXPECT_EQ(first->updates.size(), 1u);
    std::uint32_t id = first->spawns[0].id;

    auto b = host.join("B");
    auto late = last_update(b);
    ASSERT_TRUE(late);
    ASSERT_EQ(late->spawns.size(), 1u) << "a late joiner is told about what exists";
    EXPECT_EQ(late->spawns[0].id, id);
    auto again = last_update(a);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->spawns.empty());

    host.hs->server.sim.entities.despawn(cow);
    host.hs->tick();
    auto gone = last_update(a);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->despawned, std::vector<std::uint32_t>{id});
}

TEST(HostedServer, PickupsOnlyForJoinedConnectedPlayers) {
    Host host;
    auto a = host.join("A");
    auto pair = make_channel_pair();
    host.connect.send(std::move(pair.server));
    host.hs->tick();  // slot 1 connected, never joined
    auto& gs = host.hs->server;
    gs.sim.world.mark_column_loaded(6, 0);  // entities wait in columns out of play
    for (std::size_t slot : {0u, 1u}) {
        gs.players[slot].position = {100.5f + 10.0f * static_cast<float>(slot), 70.0f, 0.5f};
        spawn_item(gs.sim.entities, gs.players[slot].position, ItemStack{Item::block(block::COBBLESTONE), 3}, 1);
    }
    drain(a);
    for (int i = 0; i < 40; ++i) host.hs->tick();
    EXPECT_TRUE(first_of(a, PacketType::InventoryGrant));
    std::size_t lying = 0;
    gs.sim.entities.each<const ItemEntity>([&](Entity, const ItemEntity&) { ++lying; });
    EXPECT_EQ(lying, 1u) << "the stack beside the unjoined connection stays on the ground";
}

// The player's own game holds the inventory; the server only hands pickups
// over, so a player who has used what it picked up can pick up more.
TEST(HostedServer, RemotePickupsAreHandedOverNotHoarded) {
    Host host;
    auto a = host.join("A");
    auto& gs = host.hs->server;
    gs.sim.world.mark_column_loaded(6, 0);  // entities wait in columns out of play
    gs.players[0].position = {100.5f, 70.0f, 0.5f};
    constexpr std::uint16_t kinds = 40;  // more than the 36 slots hold at once
    for (std::uint16_t id = 1; id <= kinds; ++id)
        spawn_item(gs.sim.entities, gs.players[0].position, ItemStack{Item::block(id), 2}, id);
    drain(a);
    for (int i = 0; i < 40; ++i) host.hs->tick();
    std::set<std::uint16_t> granted;
    for (auto& m : drain(a)) {
        if (m[0] != static_cast<std::uint8_t>(PacketType::InventoryGrant)) continue;
        auto g = decode_body<InventoryGrantPacket>(std::span(m).subspan(1), CLIENT_MESSAGE_BODY_LIMIT).value();
        EXPECT_EQ(g.count, 2);
        granted.insert(g.id);
    }
    EXPECT_EQ(granted.size(), kinds);
    for (const auto& slot : gs.players[0].inventory.slots) EXPECT_FALSE(slot.has_value());
}

TEST(HostedServer, LeftPlayersFreeTheirIndexForTheNextConnection) {
    Host host;
    auto a = host.join("A");
    auto b = host.join("B");
    host.hs->server.players[0].last_input_seq = 50;
    a.send_to_server(single_byte_message(PacketType::Leave));
    host.hs->tick();
    EXPECT_EQ(host.hs->session_count(), 1u);
    // The players b knows of: those its last update lists.
    std::vector<PlayerState> known;
    auto note_players = [&](const Message& m) {
        if (m[0] != static_cast<std::uint8_t>(PacketType::StateUpdate)) return;
        known = decode_body<StateUpdatePacket>(std::span(m).subspan(1), CLIENT_MESSAGE_BODY_LIMIT).value().players;
    };
    for (auto& m : drain(b)) note_players(m);

    // The newcomer takes the freed index on a fresh record; the player still
    // here keeps its own.
    auto c = host.join("C");
    std::optional<JoinAcceptPacket> accept;
    for (auto& m : drain(c))
        if (m[0] == static_cast<std::uint8_t>(PacketType::JoinAccept))
            accept = decode_body<JoinAcceptPacket>(std::span(m).subspan(1), CLIENT_MESSAGE_BODY_LIMIT).value();
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->player_index, 0u);
    EXPECT_EQ(host.hs->server.players.size(), 2u);
    EXPECT_EQ(host.hs->server.players[0].name, "C");
    EXPECT_EQ(host.hs->server.players[0].last_input_seq, 0u);
    EXPECT_TRUE(serving(*host.hs, 1));
    EXPECT_EQ(host.hs->server.players[1].name, "B");

    std::optional<PlayerEventPacket> joined;
    for (auto& m : drain(b)) {
        if (m[0] == static_cast<std::uint8_t>(PacketType::PlayerEvent))
            joined = decode_body<PlayerEventPacket>(std::span(m).subspan(1), CLIENT_MESSAGE_BODY_LIMIT).value();
        note_players(m);
    }
    std::vector<std::uint32_t> listed;
    for (const auto& p : known) listed.push_back(p.player_index);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->player_index, 0u);
    EXPECT_EQ(joined->name, "C");
    EXPECT_EQ(listed, (std::vector<std::uint32_t>{0, 1}));

    // The last player in the list leaving shortens it.
    b.send_to_server(single_byte_message(PacketType::Leave));
    host.hs->tick();
    EXPECT_EQ(host.hs->server.players.size(), 1u);
}

// ---- input ----------------------------------------------------------------------

InputPacket input_at(std::uint64_t seq, std::array<float, 3> pos) {
    InputPacket in;
    in.sequence = seq;
    in.x = pos[0];
    in.y = pos[1];
    in.z = pos[2];
    in.health = 20;
    // Its placements are of the block in hand.
    in.held_kind = WIRE_ITEM_BLOCK;
    in.held_id = block::COBBLESTONE;
    return in;
}

struct InputHost : Host {
    InputHost() : Host(1) {}
    // The local player stands in open air above the middle of the start column.
    std::array<float, 3> at{8.5f, 85.0f, 8.5f};
    std::uint64_t seq = 0;
    std::size_t apply(std::vector<BlockChange> edits, std::size_t slot = 0,
                      WireItem held = {WIRE_ITEM_BLOCK, block::COBBLESTONE}) {
        InputPacket in = input_at(++seq, at);
        in.held_kind = held.kind;
        in.held_id = held.id;
        in.block_edits = std::move(edits);
        host_pending_clear();
        hs->handle_input(slot, in);
        return hs->streaming.pending_changes.size();
    }
    void host_pending_clear() { hs->streaming.pending_changes.clear(); }
};

TEST(PlayerInput, ValidationTable) {
    InputHost h;
    auto& p = h.hs->server.players[0];
    InputPacket nan = input_at(1, h.at);
    nan.health = std::numeric_limits<float>::quiet_NaN();
    nan.block_edits = {BlockChange{8, 85, 8, block::COBBLESTONE, 0}};
    h.hs->handle_input(0, nan);
    EXPECT_EQ(p.last_input_seq, 1u) << "NaN drops the whole input but its number: sent again, it is not new";
    EXPECT_TRUE(h.hs->streaming.pending_changes.empty());

    InputPacket zero = input_at(0, h.at);
    zero.yaw = 9;
    h.hs->handle_input(0, zero);
    EXPECT_NE(p.yaw, 9) << "a new record takes sequence 1, not 0";
    for (std::uint64_t s : {5, 7, 6}) {
        InputPacket in = input_at(s, h.at);
        in.yaw = static_cast<float>(s);
        h.hs->handle_input(0, in);
    }
    EXPECT_EQ(p.yaw, 7);
    EXPECT_EQ(p.last_input_seq, 7u);

    InputPacket hot = input_at(8, h.at);
    hot.hotbar = 4;
    h.hs->handle_input(0, hot);
    hot.sequence = 9;
    hot.hotbar = 9;
    hot.sneak = true;
    h.hs->handle_input(0, hot);
    EXPECT_EQ(p.hotbar_slot, 4u);
    EXPECT_TRUE(p.sneaking);

    for (auto [health, stored] : {std::pair{25.0f, 20.0f}, std::pair{-3.0f, 0.0f}}) {
        InputPacket in = input_at(++hot.sequence, h.at);
        in.health = health;
        h.hs->handle_input(0, in);
        EXPECT_EQ(p.health, stored);
    }
    h.seq = hot.sequence;
}

TEST(PlayerInput, BlockEditRules) {
    InputHost h;
    h.seq = 100;
    test::LogCapture log("morvatel_engine::hosted_server");
    h.hs->server.sim.world.set_block(9, 84, 8, block::BEDROCK);
    struct Case {
        BlockChange edit;
        bool applied;
        const char* why;
    };
    const Case cases[] = {
        {{9, 86, 8, block::COBBLESTONE, 0}, true, "plain placement"},
        {{8, 86, 8, block::COBBLESTONE, 0}, false, "inside the player"},
        {{8, 86, 9, block::BEDROCK, 0}, false, "placing bedrock"},
        {{9, 84, 8, block::AIR, 0}, false, "replacing bedrock"},
        {{8, 86, 10, 316, 0}, false, "unknown block"},
        {{8, 96, 8, block::COBBLESTONE, 0}, false, "y above the world"},
        {{8, -1, 8, block::COBBLESTONE, 0}, false, "y below the world"},
        {{8, 85, 15, block::COBBLESTONE, 0}, false, "beyond reach"},
        {{40, 85, 8, block::COBBLESTONE, 0}, false, "unloaded column"},
    };
    h.at = {8.5f, 85.0f, 8.5f};
    for (const auto& c : cases) EXPECT_EQ(h.apply({c.edit}), c.applied ? 1u : 0u) << c.why;
    // Unloaded column, but within reach: moved next to the edge of the loaded square.
    h.at = {31.5f, 85.0f, 8.5f};
    EXPECT_EQ(h.apply({BlockChange{32, 85, 8, block::COBBLESTONE, 0}}), 0u);
    h.at = {8.5f, 85.0f, 8.5f};

    std::vector<BlockChange> six;
    for (int i = 0; i < 6; ++i) six.push_back({8, 80 + i, 7, block::COBBLESTONE, 0});
    EXPECT_EQ(h.apply(six), 4u);
    EXPECT_EQ(log.count_containing("exceeded block change budget"), 1u);
    six[0].new_block = six[1].new_block = block::BEDROCK;
    for (auto& e : six) e.z = 6;
    EXPECT_EQ(h.apply(six), 4u);
    EXPECT_EQ(log.count_containing("exceeded block change budget"), 1u);
    EXPECT_EQ(h.hs->streaming.pending_changes.front().y, 82);
}

TEST(PlayerInput, ReachClawOnlyForTheHostsOwnPlayer) {
    InputHost h;
    auto remote = h.join();
    std::size_t slot = 1;
    ASSERT_TRUE(h.hs->server.players[slot].server_driven);
    // Six blocks away is beyond the plain reach even with the claw.
    InputPacket in = input_at(1, h.at);
    in.held_kind = 3;
    in.held_id = 168;
    h.hs->server.players[slot].position = h.at;
    // The claw in hand breaks: the blocks stand there first.
    h.hs->server.sim.world.set_block(8, 85, 14, block::DIRT);
    h.hs->server.sim.world.set_block(8, 85, 15, block::DIRT);
    in.block_edits = {BlockChange{8, 85, 14, block::AIR, 0}};
    h.hs->streaming.pending_changes.clear();
    h.hs->handle_input(slot, in);
    EXPECT_TRUE(h.hs->streaming.pending_changes.empty());

    InputPacket local = input_at(1, h.at);
    local.held_kind = 3;
    local.held_id = 168;
    local.block_edits = {BlockChange{8, 85, 15, block::AIR, 0}};  // centre 7 blocks off
    h.hs->handle_input(0, local);
    EXPECT_EQ(h.hs->streaming.pending_changes.size(), 1u);
}

// A game drawing few frames sends a burst of inputs; each input's edits are
// checked from where its own step puts the guest, not where the guest stood
// when the burst came in, nor where the whole burst ends; also when the guest
// leaves before the burst is walked.
TEST(PlayerInput, ABurstsEditsAreCheckedFromTheirOwnSteps) {
    struct Case {
        const char* what;
        std::size_t burst;
        std::size_t edit_in;  // 1-based input that carries the edit
        std::int32_t edit_x;
        bool leaves = false;  // the guest leaves right after the burst
    };
    // One block east a step from x 8.5: after step n the guest is at 8.5 + n.
    const Case cases[] = {
        {"late in the burst, out of reach of where it came in", 8, 8, 18},
        {"early in the burst, out of reach of where it ends", 8, 1, 6},
        {"past the waiting steps, with the last step that waits", 30, 30, 31},
        {"late in the burst, the guest gone before it is walked", 8, 8, 18, true},
    };
    for (const Case& c : cases) {
        InputHost h;
        auto remote = h.join();
        const std::size_t slot = 1;
        ServerPlayer& guest = h.hs->server.players[slot];
        ASSERT_TRUE(guest.server_driven);
        guest.position = {8.5f, 85.0f, 8.5f};
        guest.velocity = {0, 0, 0};
        h.hs->server.physics = [](PlayerBody& b, const PlayerIntent&, const Camera&, const World&,
                                  const BlockRegistry&, PlayMode) { b.position[0] += 1.0f; };
        const BlockChange edit{c.edit_x, 86, 8, block::COBBLESTONE, 0};
        ASSERT_EQ(h.hs->server.sim.world.get_block(edit.x, edit.y, edit.z), block::AIR) << c.what;
        for (std::size_t i = 1; i <= c.burst; ++i) {
            InputPacket in = input_at(i, guest.position);
            in.move_forward = 1;
            if (i == c.edit_in) in.block_edits = {edit};
            h.hs->handle_input(slot, in);
        }
        if (c.leaves) {
            remote.send_to_server(single_byte_message(PacketType::Leave));
            h.hs->tick();
            EXPECT_EQ(h.hs->server.sim.world.get_block(edit.x, edit.y, edit.z), block::COBBLESTONE) << c.what;
            continue;
        }
        for (int t = 0; t < 40; ++t) h.hs->tick();
        EXPECT_EQ(h.hs->server.sim.world.get_block(edit.x, edit.y, edit.z), block::COBBLESTONE) << c.what;
        EXPECT_FLOAT_EQ(guest.position[0], 8.5f + static_cast<float>(std::min(c.burst, WAITING_STEPS + 1)))
            << c.what;
    }
}

// What the guest's game is told after its inputs: the cells as the server
// keeps them, its edits refused, the last input told settled, and any items
// given.
struct Answers {
    std::map<std::array<std::int32_t, 3>, std::uint16_t> cells;  // last word on each cell
    std::map<std::array<std::int32_t, 3>, std::size_t> refused;
    std::size_t refusals = 0;
    std::uint64_t settled = 0;
    std::vector<InventoryGrantPacket> grants;
    std::optional<std::uint16_t> cell(std::int32_t x, std::int32_t y, std::int32_t z) const {
        auto it = cells.find({x, y, z});
        return it == cells.end() ? std::nullopt : std::optional(it->second);
    }
};
// Read as the game reads: a game that does not read is sent no further updates.
void read_answers(ClientTransport& c, Answers& a) {
    for (const Message& m : drain(c)) {
        const auto body = std::span(m).subspan(1);
        if (m[0] == static_cast<std::uint8_t>(PacketType::StateUpdate)) {
            const auto update = decode_body<StateUpdatePacket>(body, 1 << 24);
            const auto& words = update->block_changes;
            for (std::size_t i = 0; i < words.size(); ++i) {
                const BlockChange& b = words[i];
                if (b.new_block == block::BEDROCK && i + 1 < words.size() && words[i + 1].x == b.x &&
                    words[i + 1].y == b.y && words[i + 1].z == b.z)
                    ++a.refused[{b.x, b.y, b.z}], ++a.refusals;
                a.cells[{b.x, b.y, b.z}] = b.new_block;
            }
        }
        if (m[0] == static_cast<std::uint8_t>(PacketType::EditsSettled))
            a.settled = std::max(a.settled, decode_body<EditsSettledPacket>(body, 1 << 20)->sequence);
        if (m[0] == static_cast<std::uint8_t>(PacketType::InventoryGrant))
            a.grants.push_back(*decode_body<InventoryGrantPacket>(body, 1 << 20));
    }
}

// Every edit the server does not make is answered, whatever the reason: the
// guest's game is told it refused and shown the cell as the server has it,
// and nothing is given back. Those past what the waiting steps hold are
// among them.
TEST(PlayerInput, RefusedEditsAreAnsweredWithTheCell) {
    InputHost h;
    auto remote = h.join();
    const std::size_t slot = 1;
    ServerPlayer& guest = h.hs->server.players[slot];
    guest.position = {8.5f, 85.0f, 8.5f};
    guest.velocity = {0, 0, 0};
    h.hs->server.physics = [](PlayerBody&, const PlayerIntent&, const Camera&, const World&, const BlockRegistry&,
                              PlayMode) {};
    World& world = h.hs->server.sim.world;
    // Cells within reach of the guest and outside its body.
    std::vector<BlockChange> near;
    for (std::int32_t y = 85; y <= 87; ++y)
        for (std::int32_t x = 6; x <= 11; ++x)
            for (std::int32_t z = 6; z <= 11; ++z)
                if (x != 8 || z != 8) {
                    world.set_block(x, y, z, block::AIR);
                    near.push_back({x, y, z, block::COBBLESTONE, 0});
                }
    world.set_block(12, 84, 8, block::BEDROCK);
    std::uint64_t seq = 0;
    auto send = [&](std::vector<BlockChange> edits) {
        InputPacket in = input_at(++seq, guest.position);
        in.held_kind = WIRE_ITEM_BLOCK;
        in.held_id = block::COBBLESTONE;
        in.block_edits = std::move(edits);
        h.hs->handle_input(slot, in);
    };
    // Out of reach, a break of bedrock: each refused for a reason of its own.
    send({{8, 85, 16, block::COBBLESTONE, 0}, {12, 84, 8, block::AIR, 0}});
    Answers first, flooded;
    for (int t = 0; t < 2; ++t) {
        h.hs->tick();
        read_answers(remote, first);
    }
    EXPECT_EQ(first.cell(8, 85, 16), world.get_block(8, 85, 16));
    EXPECT_EQ(first.cell(12, 84, 8), block::BEDROCK);
    EXPECT_EQ(first.refusals, 2u) << "the placement and the break";
    EXPECT_EQ(first.settled, seq);
    EXPECT_TRUE(first.grants.empty());

    // A stalled game's flood: the waiting steps fill, then the last one takes
    // edits up to what a step holds; the 16 past that are refused.
    for (std::size_t i = 0; i <= WAITING_STEPS; ++i) send({});
    const std::size_t flood = STEP_EDITS_LIMIT + 16;
    for (std::size_t i = 0; i < flood; i += BLOCK_EDITS_PER_INPUT)
        send(std::vector<BlockChange>(near.begin() + static_cast<std::ptrdiff_t>(i),
                                      near.begin() + static_cast<std::ptrdiff_t>(i + BLOCK_EDITS_PER_INPUT)));
    for (int t = 0; t < 40; ++t) {
        h.hs->tick();
        read_answers(remote, flooded);
    }
    std::size_t placed = 0;
    for (std::size_t i = 0; i < flood; ++i) {
        const BlockChange& c = near[i];
        const std::uint16_t kept = world.get_block(c.x, c.y, c.z);
        placed += kept == block::COBBLESTONE;
        EXPECT_EQ(flooded.cell(c.x, c.y, c.z), kept) << "the guest's game agrees on " << i;
    }
    EXPECT_EQ(placed, STEP_EDITS_LIMIT);
    EXPECT_EQ(flooded.refusals, flood - STEP_EDITS_LIMIT);
    EXPECT_EQ(flooded.settled, seq);
    EXPECT_TRUE(flooded.grants.empty());
}

// The words of every update in order, as a game settles its edits by them.
std::vector<BlockChange> words_of(ClientTransport& c) {
    std::vector<BlockChange> words;
    for (const Message& m : drain(c))
        if (m[0] == static_cast<std::uint8_t>(PacketType::StateUpdate)) {
            auto update = decode_body<StateUpdatePacket>(std::span(m).subspan(1), 1 << 24);
            std::ranges::copy(update->block_changes, std::back_inserter(words));
        }
    return words;
}

// Whether a break at the cell was told refused: bedrock, then the cell.
bool told_refused(const std::vector<BlockChange>& words, std::array<std::int32_t, 3> cell, std::uint16_t kept) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const BlockChange &a = words[i], &b = words[i + 1];
        if (std::array{a.x, a.y, a.z} == cell && std::array{b.x, b.y, b.z} == cell && a.new_block == block::BEDROCK)
            return b.new_block == kept;
    }
    return false;
}

// A break the server did not make is told so even where the cell stands open
// as the break left it (another guest broke the block first), and at a leave.
TEST(PlayerInput, ARefusedBreakIsToldRefused) {
    InputHost h;
    auto ann = h.join("Ann");
    auto bob = h.join("Bob");
    h.hs->server.physics = [](PlayerBody&, const PlayerIntent&, const Camera&, const World&, const BlockRegistry&,
                              PlayMode) {};
    for (std::size_t slot : {1, 2}) {
        h.hs->server.players[slot].position = h.at;
        h.hs->server.players[slot].velocity = {0, 0, 0};
    }
    World& world = h.hs->server.sim.world;
    const std::array<std::int32_t, 3> cell{10, 85, 8}, far{8, 85, 16};
    world.set_block(cell[0], cell[1], cell[2], block::COBBLESTONE);
    world.set_block(far[0], far[1], far[2], block::DIRT);
    InputPacket in = input_at(1, h.at);
    in.block_edits = {{cell[0], cell[1], cell[2], block::AIR, 0}};
    (void)words_of(ann);
    (void)words_of(bob);
    h.hs->handle_input(1, in);
    h.hs->handle_input(2, in);
    h.hs->tick();
    EXPECT_EQ(world.get_block(cell[0], cell[1], cell[2]), block::AIR);
    EXPECT_FALSE(told_refused(words_of(ann), cell, block::AIR)) << "the first break stands";
    EXPECT_TRUE(told_refused(words_of(bob), cell, block::AIR)) << "the second, into the open cell, was refused";

    // Out of reach, then gone at once: answered before the connection closes.
    in = input_at(2, h.at);
    in.block_edits = {{far[0], far[1], far[2], block::AIR, 0}};
    bob.send_to_server(serialize_packet(PacketType::Input, in));
    bob.send_to_server(single_byte_message(PacketType::Leave));
    h.hs->tick();
    EXPECT_EQ(world.get_block(far[0], far[1], far[2]), block::DIRT);
    EXPECT_TRUE(told_refused(words_of(bob), far, block::DIRT));
}

// A refused edit is told refused once: an input that comes again is not a
// second edit; in Creative as in Survival.
TEST(PlayerInput, ARefusalIsToldOnce) {
    InputHost h;
    auto remote = h.join();
    const std::size_t slot = 1;
    h.hs->server.physics = [](PlayerBody&, const PlayerIntent&, const Camera&, const World&, const BlockRegistry&,
                              PlayMode) {};
    h.hs->server.players[slot].position = h.at;
    h.hs->server.players[slot].velocity = {0, 0, 0};
    World& world = h.hs->server.sim.world;
    world.set_block(10, 85, 8, block::AIR);
    world.set_block(8, 85, 16, block::AIR);
    InputPacket in = input_at(1, h.at);
    in.held_kind = WIRE_ITEM_BLOCK;
    in.held_id = block::COBBLESTONE;
    in.block_edits = {{10, 85, 8, block::COBBLESTONE, 0}};
    auto given = [&] {
        Answers a;
        for (int t = 0; t < 3; ++t) {
            h.hs->tick();
            read_answers(remote, a);
        }
        EXPECT_TRUE(a.grants.empty());
        return a.refusals;
    };
    h.hs->handle_input(slot, in);
    EXPECT_EQ(given(), 0u);
    ASSERT_EQ(world.get_block(10, 85, 8), block::COBBLESTONE);
    h.hs->handle_input(slot, in);
    remote.send_to_server(serialize_packet(PacketType::Input, in));
    EXPECT_EQ(given(), 0u) << "the same input again made nothing and took nothing";

    in = input_at(2, h.at);
    in.held_kind = WIRE_ITEM_BLOCK;
    in.held_id = block::COBBLESTONE;
    in.block_edits = {{8, 85, 16, block::COBBLESTONE, 0}};
    h.hs->server.sim.play_mode = PlayMode::Creative;
    h.hs->handle_input(slot, in);
    EXPECT_EQ(given(), 1u) << "out of reach in Creative";
    h.hs->server.sim.play_mode = PlayMode::Survival;
    in.sequence = 3;
    h.hs->handle_input(slot, in);
    EXPECT_EQ(given(), 1u) << "out of reach";
}

// Over QUIC an input may be overtaken by a later one, and a peer may send one
// twice: each input's edits are made or answered once, whatever order its
// inputs come in, and where it looked is the latest input's.
TEST(PlayerInput, OvertakenInputsCountAndRepeatedOnesDoNot) {
    InputHost h;
    auto remote = h.join();
    const std::size_t slot = 1;
    h.hs->server.physics = [](PlayerBody&, const PlayerIntent&, const Camera&, const World&, const BlockRegistry&,
                              PlayMode) {};
    ServerPlayer& guest = h.hs->server.players[slot];
    guest.position = h.at;
    guest.velocity = {0, 0, 0};
    World& world = h.hs->server.sim.world;
    const BlockChange near_a{10, 85, 8, block::COBBLESTONE, 0}, near_b{8, 85, 10, block::COBBLESTONE, 0},
        far{8, 85, 16, block::COBBLESTONE, 0};
    for (const BlockChange& c : {near_a, near_b, far}) world.set_block(c.x, c.y, c.z, block::AIR);
    auto input = [&](std::uint64_t seq, std::optional<BlockChange> edit) {
        InputPacket in = input_at(seq, h.at);
        in.yaw = static_cast<float>(seq);
        in.held_kind = WIRE_ITEM_BLOCK;
        in.held_id = block::COBBLESTONE;
        if (edit) in.block_edits = {*edit};
        return in;
    };
    Answers a;
    auto given = [&] {
        for (int t = 0; t < 3; ++t) {
            h.hs->tick();
            read_answers(remote, a);
        }
        EXPECT_TRUE(a.grants.empty());
        return std::exchange(a.refusals, 0);
    };
    const std::vector<InputPacket> sent{input(3, near_a), input(1, near_b), input(2, far)};
    for (const InputPacket& in : sent) h.hs->handle_input(slot, in);
    EXPECT_EQ(given(), 1u) << "the overtaken placement out of reach is told refused";
    EXPECT_EQ(world.get_block(near_a.x, near_a.y, near_a.z), block::COBBLESTONE);
    EXPECT_EQ(world.get_block(near_b.x, near_b.y, near_b.z), block::COBBLESTONE) << "the overtaken placement is made";
    EXPECT_EQ(a.cell(far.x, far.y, far.z), block::AIR) << "and the refused one is told";
    EXPECT_EQ(guest.yaw, 3.0f);
    EXPECT_EQ(guest.deeds.edits_made, 2u);

    // Every one again, over the connection and straight in: nothing made,
    // nothing given, nothing turned.
    world.set_block(near_b.x, near_b.y, near_b.z, block::AIR);
    for (const InputPacket& in : sent) {
        h.hs->handle_input(slot, in);
        remote.send_to_server(serialize_packet(PacketType::Input, in));
    }
    EXPECT_EQ(given(), 0u);
    EXPECT_EQ(world.get_block(near_b.x, near_b.y, near_b.z), block::AIR);
    EXPECT_EQ(guest.yaw, 3.0f);
    EXPECT_EQ(guest.deeds.edits_made, 2u);
}

TEST(PlayerInput, TheInputWindowTellsNewOvertakenAndRepeated) {
    using Seen = InputWindow::Seen;
    InputWindow w;
    struct Step {
        std::uint64_t sequence;
        Seen seen;
    };
    const Step steps[] = {
        {0, Seen::Again},  // no input has the number 0
        {1, Seen::New},
        {1, Seen::Again},
        {4, Seen::New},
        {3, Seen::Overtaken},
        {2, Seen::Overtaken},
        {3, Seen::Again},
        {4, Seen::Again},
        {INPUT_WINDOW + 4, Seen::New},
        {4, Seen::Again},  // just within the window
        {3, Seen::TooOld},
        {5, Seen::Overtaken},
        {3 * INPUT_WINDOW, Seen::New},  // a jump past the window forgets it
        {2 * INPUT_WINDOW + 1, Seen::Overtaken},
        {2 * INPUT_WINDOW - 1, Seen::TooOld},
        {UINT64_MAX, Seen::New},
        {UINT64_MAX, Seen::Again},
        {UINT64_MAX - 1, Seen::Overtaken},
    };
    for (const Step& s : steps) EXPECT_EQ(w.take(s.sequence), s.seen) << s.sequence;
}

// A game that has gone silent is handed nothing: what its body picks up
// waits in the server's copy until it speaks again. If it never does, a
// signed-in player's record keeps it and a guest's lies in a grave, whether
// the server lets it go or stops.
TEST(PlayerInput, ASilentGameIsHandedNothingAndLosesNothing) {
    for (const auto& [signed_in, stopped] :
         {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        SCOPED_TRACE(fmt::format("signed in {}, stopped {}", signed_in, stopped));
        Host host;
        const nostr::Keys keys = nostr::generate_keys();
        auto [wire, ch] = challenged(host);
        JoinRequestPacket guest_request;
        guest_request.name = "Ann";
        guest_request.nonce = std::string(64, '0');
        wire.send_to_server(signed_in ? signed_request(ch, keys) : serialize_packet(PacketType::JoinRequest, guest_request));
        host.hs->tick();
        ASSERT_TRUE(serving(*host.hs, 0));
        ServerPlayer& p = host.hs->server.players[0];
        p.position = {8.5f, 85.0f, 8.5f};
        host.hs->server.physics = [](PlayerBody&, const PlayerIntent&, const Camera&, const World&,
                                     const BlockRegistry&, PlayMode) {};
        PlayerSession& s = *host.hs->session_of(0);
        // Silent past the hand-over's bound and within the server's patience.
        auto silent = [&] {
            s.last_heard = PlayerSession::Clock::now() - std::chrono::seconds(30);
            host.hs->streaming.tick_count += 600;
        };
        auto granted = [&] {
            std::size_t n = 0;
            for (const Message& m : drain(wire))
                if (m[0] == static_cast<std::uint8_t>(PacketType::InventoryGrant))
                    n += decode_body<InventoryGrantPacket>(std::span(m).subspan(1), 1 << 20)->count;
            return n;
        };
        auto held = [&] {
            std::size_t n = 0;
            for (const Slot& slot : p.inventory.slots) n += slot ? slot->count : 0;
            return n;
        };
        drain(wire);
        silent();
        (void)p.inventory.add_item(ItemStack{Item::block(block::DIRT), 5});
        host.hs->tick();
        EXPECT_EQ(granted(), 0u);
        EXPECT_EQ(held(), 5u) << "held in the copy";

        // Heard again: handed over.
        host.hs->sessions.hand_over_within_ticks = 1'000'000;
        host.hs->tick();
        EXPECT_EQ(granted(), 5u);
        EXPECT_EQ(held(), 0u);
        host.hs->sessions.hand_over_within_ticks = 20;

        // Silent until the server lets it go.
        const auto grave = deaths::grave_cell(host.hs->server.sim.world, p.position);
        ASSERT_TRUE(grave);
        silent();
        (void)p.inventory.add_item(ItemStack{Item::block(block::DIRT), 7});
        host.hs->tick();
        if (stopped) {
            host.hs->let_everyone_go();
        } else {
            host.hs->sessions.silence_timeout = std::chrono::seconds(10);
            host.hs->tick();
        }
        EXPECT_FALSE(serving(*host.hs, 0));
        EXPECT_EQ(granted(), 0u);
        if (signed_in) {
            const KeptPlayer* kept = host.hs->server.known_players.find(hex_encode(keys.pubkey));
            ASSERT_TRUE(kept);
            std::size_t in_record = 0;
            for (const SavedSlot& slot : kept->record.inventory)
                if (const auto* b = std::get_if<SavedSlot::Block>(&slot.value)) in_record += b->count;
            EXPECT_EQ(in_record, 7u) << "kept for their return";
            EXPECT_EQ(kept->deeds.ticks_played, 4u) << "each tick it was in play";
        } else {
            EXPECT_EQ(host.hs->server.sim.world.get_block(grave->x, grave->y, grave->z), block::GRAVE);
        }
    }
}

// A game taken over in the tick its last input arrives, by a join read
// before it (a lower slot): that input still counts, and the block it took
// comes back before the game is told why it is let go.
TEST(PlayerInput, ATakenOverGamesLastInputCountsBeforeItIsToldWhy) {
    Host host;
    const nostr::Keys player = nostr::generate_keys();
    auto [second, second_ch] = challenged(host);
    auto [first, first_ch] = challenged(host);
    first.send_to_server(signed_request(first_ch, player));
    host.hs->tick();
    ASSERT_TRUE(serving(*host.hs, 1));
    ServerPlayer& guest = host.hs->server.players[1];
    guest.position = {8.5f, 85.0f, 8.5f};
    guest.velocity = {0, 0, 0};
    host.hs->server.physics = [](PlayerBody&, const PlayerIntent&, const Camera&, const World&, const BlockRegistry&,
                                 PlayMode) {};
    World& world = host.hs->server.sim.world;
    const BlockChange near{10, 85, 8, block::COBBLESTONE, 0}, far{8, 85, 20, block::COBBLESTONE, 0};
    world.set_block(near.x, near.y, near.z, block::AIR);
    world.set_block(far.x, far.y, far.z, block::AIR);
    InputPacket in = input_at(1, guest.position);
    in.held_kind = WIRE_ITEM_BLOCK;
    in.held_id = block::COBBLESTONE;
    in.block_edits = {near, far};
    drain(first);
    first.send_to_server(serialize_packet(PacketType::Input, in));
    second.send_to_server(signed_request(second_ch, player));
    host.hs->tick();
    ASSERT_TRUE(serving(*host.hs, 0));
    EXPECT_EQ(world.get_block(near.x, near.y, near.z), block::COBBLESTONE) << "the placement in reach is made";
    EXPECT_EQ(world.get_block(far.x, far.y, far.z), block::AIR);
    std::vector<std::uint8_t> order;
    std::vector<BlockChange> words;
    std::uint64_t settled = 0;
    for (const Message& m : drain(first)) {
        order.push_back(m[0]);
        const auto body = std::span(m).subspan(1);
        if (m[0] == static_cast<std::uint8_t>(PacketType::StateUpdate))
            std::ranges::copy(decode_body<StateUpdatePacket>(body, 1 << 24)->block_changes, std::back_inserter(words));
        if (m[0] == static_cast<std::uint8_t>(PacketType::EditsSettled))
            settled = decode_body<EditsSettledPacket>(body, 1 << 20)->sequence;
    }
    EXPECT_TRUE(told_refused(words, {far.x, far.y, far.z}, block::AIR)) << "the one out of reach is told refused";
    EXPECT_FALSE(told_refused(words, {near.x, near.y, near.z}, block::COBBLESTONE));
    EXPECT_EQ(settled, 1u) << "and its input settled";
    EXPECT_EQ(std::ranges::count(order, static_cast<std::uint8_t>(PacketType::InventoryGrant)), 0);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), static_cast<std::uint8_t>(PacketType::JoinReject)) << "told last";
}

// Edits far from every player are answered at once, their columns left out
// of play; those near a player wait for theirs, a few a tick, and a guest
// sending them faster than that is let go, told the fate of each.
TEST(PlayerInput, EditsOutOfTheGroundInPlayAreAnsweredOrTheGuestLetGo) {
    InputHost h;
    auto remote = h.join();
    const std::size_t slot = 1;
    h.hs->server.players[slot].position = h.at;
    const World& world = h.hs->server.sim.world;
    std::vector<BlockChange> far;
    for (std::int32_t i = 0; i < 6; ++i) far.push_back({1000 + 16 * i, 60, -1000, block::COBBLESTONE, 0});
    far.push_back({1000, 61, -1000, block::AIR, 0});
    InputPacket in = input_at(1, h.at);
    in.held_kind = WIRE_ITEM_BLOCK;
    in.held_id = block::COBBLESTONE;
    in.block_edits = far;
    (void)drain(remote);
    h.hs->handle_input(slot, in);
    std::vector<BlockChange> words;
    for (int t = 0; t < 3; ++t) {
        h.hs->tick();
        std::ranges::copy(words_of(remote), std::back_inserter(words));
    }
    for (const BlockChange& c : far) EXPECT_FALSE(world.is_loaded_at(c.x, c.z)) << "no ground made at " << c.x;
    EXPECT_TRUE(told_refused(words, {1000, 61, -1000}, block::AIR)) << "the break";
    EXPECT_TRUE(h.hs->server.refused_edits.empty()) << "none waits";

    // The guest's edits told refused, all before it was told why it is let go.
    auto let_go = [&](InputHost& host, ChannelClientTransport& guest, const char* what) {
        std::size_t back = 0;
        std::optional<std::string> reason;
        for (const Message& m : drain(guest)) {
            const auto body = std::span(m).subspan(1);
            if (m[0] == static_cast<std::uint8_t>(PacketType::StateUpdate) && !reason) {
                const auto words = decode_body<StateUpdatePacket>(body, 1 << 24)->block_changes;
                for (std::size_t i = 0; i + 1 < words.size(); ++i)
                    back += words[i].new_block == block::BEDROCK && words[i + 1].x == words[i].x &&
                            words[i + 1].y == words[i].y && words[i + 1].z == words[i].z;
            }
            if (m[0] == static_cast<std::uint8_t>(PacketType::JoinReject))
                reason = decode_body<JoinRejectPacket>(body, 1 << 20)->reason;
        }
        EXPECT_EQ(reason, std::optional<std::string>(UNANSWERABLE_EDITS_TEXT)) << what;
        EXPECT_FALSE(serving(*host.hs, slot)) << what;
        EXPECT_TRUE(host.hs->server.refused_edits.empty()) << what;
        return back;
    };
    // Next to the ground in play: four columns are brought in, and the edits
    // of five more, more than can wait, wait.
    in = input_at(2, h.at);
    in.held_kind = WIRE_ITEM_BLOCK;
    in.held_id = block::COBBLESTONE;
    in.block_edits.clear();
    for (std::int32_t i = 0; in.block_edits.size() < 4196; ++i)
        in.block_edits.push_back({-32 + i % 16, 60 + i / 1280, 16 * (-2 + (i / 256) % 5) + (i / 16) % 16, block::COBBLESTONE, 0});
    // Those past what a step holds are refused first.
    for (std::int32_t cz = -2; cz < 2; ++cz)
        in.block_edits.insert(in.block_edits.begin() + static_cast<std::ptrdiff_t>(STEP_EDITS_LIMIT),
                              BlockChange{32, 60, 16 * cz, block::COBBLESTONE, 0});
    h.hs->handle_input(slot, in);
    (void)drain(remote);
    h.hs->tick();
    EXPECT_EQ(let_go(h, remote, "out of the ground in play"), 4200u) << "every placement that waited is told refused";

    // Past the packet budget, more edits than can wait for their answer.
    InputHost flooded;
    auto flooder = flooded.join();
    drain(flooder);
    for (std::uint64_t n = 1; n <= PACKETS_PER_SLOT_PER_TICK + 3; ++n) {
        InputPacket burst = input_at(n, flooded.at);
        for (std::int32_t i = 0; i < 2000; ++i) burst.block_edits.push_back({8, 86, 8, block::COBBLESTONE, 0});
        flooder.send_to_server(serialize_packet(PacketType::Input, burst));
    }
    flooded.hs->tick();
    (void)let_go(flooded, flooder, "past the packet budget");
}

// A world whose time is locked shows its locked time in a guest's game,
// which builds its world without the server's switches.
TEST(HostedServer, AGuestOfADayLockedWorldSeesDay) {
    Host host;
    host.hs->server.sim.world.time_lock = "day";
    host.hs->server.sim.clock.time_of_day = 19000;
    auto remote = host.join();
    std::optional<std::int32_t> accepted, updated;
    for (const Message& m : drain(remote)) {
        const auto body = std::span(m).subspan(1);
        if (m[0] == static_cast<std::uint8_t>(PacketType::JoinAccept))
            accepted = decode_body<JoinAcceptPacket>(body, 1 << 20)->time_of_day;
        if (m[0] == static_cast<std::uint8_t>(PacketType::StateUpdate))
            updated = decode_body<StateUpdatePacket>(body, 1 << 24)->time_of_day;
    }
    EXPECT_EQ(accepted, 12000);
    EXPECT_EQ(updated, 12000);
}

TEST(PlayerInput, MetaLightAndFluidsOfAppliedEdits) {
    InputHost h;
    std::uint16_t lamp = 0;
    for (std::uint16_t id = 1; id < BLOCK_COUNT && !lamp; ++id)
        if (lighting::emission(id) > 0 && survival_items::holds_block(id)) lamp = id;
    ASSERT_NE(lamp, 0);
    ASSERT_EQ(h.apply({BlockChange{8, 86, 8, lamp, 3}}, 0, {WIRE_ITEM_BLOCK, lamp}), 1u);
    EXPECT_GT(h.hs->server.sim.world.block_light_at(8, 86, 8), 0) << "the edit is relit";
    EXPECT_EQ(h.hs->streaming.pending_changes[0].meta, h.hs->server.sim.world.meta_at({8, 86, 8}));
    // What goes out is what the world holds: a flow distance past 7 is not kept.
    const WireItem bucket{WIRE_ITEM_MATERIAL, static_cast<std::uint16_t>(MaterialId::WaterBucket)};
    ASSERT_EQ(h.apply({BlockChange{9, 86, 9, block::WATER, 12}}, 0, bucket), 1u);
    EXPECT_EQ(h.hs->streaming.pending_changes[0].meta, 0);
    EXPECT_EQ(h.hs->server.sim.world.meta_at({9, 86, 9}), 0);
    // New water is a source: the fluid step spreads it.
    for (int i = 0; i < 4; ++i) h.hs->server.tick();
    EXPECT_FALSE(h.hs->server.sim.changes.empty());

    for (PlayMode mode : {PlayMode::Spectator, PlayMode::Adventure}) {
        h.hs->server.sim.play_mode = mode;
        EXPECT_EQ(h.apply({BlockChange{8, 87, 8, block::COBBLESTONE, 0}}), 0u);
    }
}

TEST(ResourcePack, SizeIsAnUnsignedDecimalOrZero) {
    struct Case {
        const char* text;
        std::uint64_t size;
    };
    for (const Case& c : {Case{"1024", 1024}, Case{"+1024", 1024}, Case{" 1024", 0}, Case{"1,024", 0}, Case{"-1", 0},
                          Case{"+", 0}, Case{"", 0}, Case{"12ab", 0}, Case{"18446744073709551615", UINT64_MAX},
                          Case{"18446744073709551609", 18446744073709551609ull}, Case{"18446744073709551616", 0},
                          Case{"99999999999999999999", 0}}) {
        ::setenv("MORVATEL_PACK_URL", "https://example.invalid/p.zip", 1);
        ::setenv("MORVATEL_PACK_SIZE", c.text, 1);
        set_process_settings(settings_from_environment());
        auto pack = configured_pack_suggestion();
        ASSERT_TRUE(pack);
        EXPECT_EQ(pack->size, c.size) << "\"" << c.text << "\"";
    }
    ::unsetenv("MORVATEL_PACK_URL");
    ::unsetenv("MORVATEL_PACK_SIZE");
    set_process_settings(settings_from_environment());
}

}  // namespace
}  // namespace morvatel
