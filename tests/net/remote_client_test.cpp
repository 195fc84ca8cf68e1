/*
 * Plays the server against a RemoteClient and checks what the client sends, keeps and reports.
 * Packets go in through an in-process transport and wait there until poll() reads them; the
 * results show in the client's public fields, which the tests read or empty as a game would. The
 * state moves from connecting to connected or rejected, so a test that needs a joined client sends
 * an accept and polls first. The last tests leave the transport aside and apply spawns, updates,
 * despawns and item grants straight to the mirror and the inventory code.
 */
#include <gtest/gtest.h>

#include <map>

#include <deque>
#include <limits>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "common/log.hpp"
#include "entities/entity.hpp"
#include "net/remote_client.hpp"
#include "net/remote_entities.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

// A client over in-process channels; the test plays the server.
struct Link {
    std::unique_ptr<ServerTransport> server;
    std::unique_ptr<RemoteClient> client;

    std::vector<Message> from_client() {
        std::vector<Message> out;
        while (auto m = server->try_recv_from_client()) out.push_back(std::move(*m));
        return out;
    }
    template <class T>
    void send(PacketType type, const T& record) {
        server->send_to_client(serialize_packet(type, record));
    }
};

// The client sends its join request as it is built, so one message already waits here; tests that
// count the client's messages call from_client() once to clear it.
Link guest_link() {
    auto pair = make_channel_pair();
    Link l;
    l.server = std::move(pair.server);
    l.client = RemoteClient::from_transport(std::make_unique<ChannelClientTransport>(std::move(pair.client)),
                                            remote_client::build_join_request_guest("Player"), std::nullopt);
    return l;
}

JoinAcceptPacket accept_packet() {
    JoinAcceptPacket a;
    a.player_index = 3;
    a.seed = 77;
    a.spawn_x = 1;
    a.spawn_y = 70;
    a.spawn_z = 2;
    return a;
}

StateUpdatePacket one_change() {
    StateUpdatePacket s;
    s.tick = 9;
    s.block_changes = {BlockChange{1, 2, 3, block::STONE, 0}};
    s.despawned = {5};
    return s;
}

TEST(RemoteClient, GuestHandshakeAndIntake) {
    Link l = guest_link();
    auto sent = l.from_client();
    ASSERT_EQ(sent.size(), 1u);
    // The first byte of a message is its packet type and the body follows, which is why the
    // decoding further down skips one byte.
    EXPECT_EQ(sent[0][0], static_cast<std::uint8_t>(PacketType::JoinRequest));
    EXPECT_EQ(l.client->nonce.size(), 32u);

    // Before the accept: the challenge is not a guest's business, world state
    // is not taken, pings are answered and inputs go nowhere.
    l.send(PacketType::Challenge, ChallengePacket{std::string(64, 'c'), "https://localhost:1"});
    l.send(PacketType::StateUpdate, one_change());
    l.send(PacketType::InventoryGrant, InventoryGrantPacket{1, block::STONE, 4});
    // Braces give a one-byte message holding the value 30, not thirty bytes; the answer expected
    // is the single byte 31.
    l.server->send_to_client(Message{30});
    l.client->poll();
    l.client->send_input(InputPacket{});
    EXPECT_EQ(l.from_client(), std::vector<Message>{Message{31}});
    EXPECT_TRUE(std::holds_alternative<ConnConnecting>(l.client->state));
    EXPECT_TRUE(l.client->block_changes.empty());
    EXPECT_TRUE(l.client->grants.empty());
    EXPECT_EQ(l.client->input_sequence, 0u);

    auto accept = accept_packet();
    Exhibit good;
    good.image_ref = "poster.png";
    accept.exhibits = {good};
    // The length 3 keeps the zero byte: built from the literal alone, the string would end there
    // and the case would test nothing but the name "a".
    for (const std::string& bad : std::vector<std::string>{"../x.png", "a/b.png", "a\\b.png", std::string("a\0b", 3)}) {
        Exhibit e;
        e.image_ref = bad;
        accept.exhibits.push_back(e);
    }
    l.send(PacketType::JoinAccept, accept);
    // Sent behind the accept and read by the same poll: the accept has to take effect at once for
    // this update and the join event to be kept.
    l.send(PacketType::StateUpdate, one_change());
    l.send(PacketType::PlayerEvent, PlayerEventPacket{1, PlayerEventPacket::Kind::Joined, "Ann", ""});
    l.client->poll();
    ASSERT_TRUE(l.client->connected());
    EXPECT_EQ(std::get<ConnConnected>(l.client->state).seed, 77u);
    EXPECT_EQ(l.client->spawn_point, (std::array<float, 3>{1, 70, 2}));
    ASSERT_TRUE(l.client->exhibits);
    ASSERT_EQ(l.client->exhibits->size(), 1u) << "picture references that are paths are refused";
    EXPECT_EQ(l.client->block_changes.size(), 1u);
    EXPECT_EQ(l.client->despawns, std::vector<std::uint32_t>{5});
    ASSERT_TRUE(l.client->latest_state);
    // The changes are found in block_changes and the stored state is left without them, so reading
    // both does not apply a change twice.
    EXPECT_TRUE(l.client->latest_state->block_changes.empty());
    EXPECT_EQ(l.client->identities.at(1).name, "Ann");

    l.client->send_input(InputPacket{});
    l.client->send_input(InputPacket{});
    auto inputs = l.from_client();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(decode_body<InputPacket>(std::span(inputs[0]).subspan(1), 1 << 20)->sequence, 1u);
    EXPECT_EQ(decode_body<InputPacket>(std::span(inputs[1]).subspan(1), 1 << 20)->sequence, 2u);

    // Dropping a connected client says goodbye; a rejected one does not.
    l.client.reset();
    EXPECT_EQ(l.from_client(), std::vector<Message>{Message{20}});
    Link r = guest_link();
    r.from_client();
    // Both packets wait for one poll: the client joins and is rejected within it, and the later
    // packet decides the state.
    r.send(PacketType::JoinAccept, accept_packet());
    r.send(PacketType::JoinReject, JoinRejectPacket{"bye"});
    r.client->poll();
    ASSERT_TRUE(std::holds_alternative<ConnRejected>(r.client->state));
    EXPECT_EQ(std::get<ConnRejected>(r.client->state).reason, "bye");
    r.client.reset();
    EXPECT_TRUE(r.from_client().empty());
}

// The same word refuses a join and, once joined, sends the player away: the
// log names which, with the server's reason.
TEST(RemoteClient, ARejectionOnceJoinedIsLoggedAsAKick) {
    auto logger = log::get("morvatel_engine::remote_client");
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    logger->sinks().push_back(sink);
    // The order matters below: the run without an accept comes first and gives lines[0], the
    // joined one gives lines[1].
    for (const bool joined : {false, true}) {
        Link l = guest_link();
        if (joined) l.send(PacketType::JoinAccept, accept_packet());
        l.send(PacketType::JoinReject, JoinRejectPacket{"The server's operator removed you from this server."});
        l.client->poll();
        ASSERT_TRUE(std::holds_alternative<ConnRejected>(l.client->state)) << joined;
    }
    logger->sinks().pop_back();
    std::vector<std::string> lines;
    for (const std::string& line : sink->last_formatted())
        if (line.find("removed you") != std::string::npos) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Join rejected: The server's operator removed you"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Kicked by the server: The server's operator removed you"), std::string::npos) << lines[1];
}

// A server may send joins and leaves, pack suggestions and refused exhibits
// without end: the game writes its budget of lines, and still knows who is on.
TEST(RemoteClient, AServersChurnWritesABudgetOfLines) {
    Link l = guest_link();
    auto logger = log::get("morvatel_engine::remote_client");
    // The test causes 850 events: 100 refused exhibits, 300 joins, 150 leaves and 300 suggestions.
    // A ring of 4096 could hold a line for each, so a small count at the end comes from the
    // client's budget and not from lines pushed out of the ring.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096);
    logger->sinks().push_back(sink);
    auto accept = accept_packet();
    for (int i = 0; i < 100; ++i) {
        Exhibit e;
        e.x = i;
        e.image_ref = "../elsewhere.png";
        accept.exhibits.push_back(e);
    }
    l.send(PacketType::JoinAccept, accept);
    l.client->poll();
    for (std::uint32_t i = 0; i < 300; ++i) {
        l.send(PacketType::PlayerEvent, PlayerEventPacket{i, PlayerEventPacket::Kind::Joined, "P" + std::to_string(i), ""});
        if (i % 2) l.send(PacketType::PlayerEvent, PlayerEventPacket{i, PlayerEventPacket::Kind::Left, "", ""});
        l.send(PacketType::ResourcePackSuggest, ResourcePackSuggestPacket{"pack", "https://x/" + std::to_string(i)});
        l.client->poll();
    }
    std::erase(logger->sinks(), sink);
    EXPECT_EQ(l.client->identities.size(), 150u);
    // exhibits is optional: an accept whose pictures are all refused leaves an empty list, not an
    // absent one.
    EXPECT_EQ(l.client->exhibits, std::vector<Exhibit>{});
    // The budget's lines, and the one saying the game joined.
    EXPECT_LE(sink->last_formatted().size(), 32u);
}

// A poll handles at most CLIENT_POLL_BUDGET messages and leaves the rest in the channel. Each ping
// gives one answer, so counting answers counts the messages handled: the full budget in the first
// poll, then the 10 left over.
TEST(RemoteClient, PollBudgetAndPinnedOperator) {
    Link l = guest_link();
    l.from_client();
    for (std::size_t i = 0; i < CLIENT_POLL_BUDGET + 10; ++i) l.server->send_to_client(Message{30});
    l.client->poll();
    EXPECT_EQ(l.from_client().size(), CLIENT_POLL_BUDGET);
    l.client->poll();
    EXPECT_EQ(l.from_client().size(), 10u);

    // A pinned operator that cannot be confirmed refuses the server.
    auto pair = make_channel_pair();
    auto pinned = RemoteClient::from_transport(std::make_unique<ChannelClientTransport>(std::move(pair.client)),
                                               remote_client::build_join_request_guest("Player"), "npub1operator");
    auto accept = accept_packet();
    // Two exhibits go along to show that a refused accept leaves nothing behind: exhibits stays
    // absent.
    accept.exhibits.resize(2);
    pair.server->send_to_client(serialize_packet(PacketType::JoinAccept, accept));
    pinned->poll();
    EXPECT_TRUE(std::holds_alternative<ConnRejected>(pinned->state));
    EXPECT_FALSE(pinned->exhibits);
}

// A game that takes its chunks seldom (a few frames a second) gets every one
// the server sent, in order, however many came between two frames.
TEST(RemoteClient, ChunksWaitForTheGameAndNoneIsDropped) {
    Link l = guest_link();
    l.from_client();
    l.send(PacketType::JoinAccept, accept_packet());
    l.client->poll();
    ASSERT_TRUE(l.client->connected());
    // With at most CLIENT_QUEUE_LIMIT chunks held at a time, twice the limit and 7 more needs at
    // least three takes; the loop allows four.
    const std::int32_t sent = static_cast<std::int32_t>(CLIENT_QUEUE_LIMIT) * 2 + 7;
    for (std::int32_t i = 0; i < sent; ++i) l.send(PacketType::ChunkData, ChunkDataPacket{i, 0, 0, {}});
    // This update stands behind the chunks, so it arrives only if reading goes on after a full
    // queue.
    l.send(PacketType::StateUpdate, one_change());
    std::vector<std::int32_t> taken;
    for (int frame = 0; frame < 4; ++frame) {
        l.client->poll();
        EXPECT_LE(l.client->chunks.size(), CLIENT_QUEUE_LIMIT);
        // std::exchange hands over the chunks and leaves the queue empty, which makes room for the
        // next poll to read more.
        for (const ChunkDataPacket& c : std::exchange(l.client->chunks, {})) taken.push_back(c.cx);
    }
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(sent));
    for (std::int32_t i = 0; i < sent; ++i) EXPECT_EQ(taken[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(l.client->block_changes.size(), 1u) << "what came after the ground is read too";
    EXPECT_FALSE(l.client->lost());
}

// Grants wait for the game as ground does: every one is kept, those of one
// item together, however many come before the game takes them.
TEST(RemoteClient, GrantsWaitForTheGameAndNoneIsDropped) {
    Link l = guest_link();
    l.from_client();
    l.send(PacketType::JoinAccept, accept_packet());
    l.client->poll();
    ASSERT_TRUE(l.client->connected());
    // 40 more item ids than the queue limit, so the distinct items cannot all wait at once and the
    // client has to hold back its reading.
    const std::uint16_t kinds = CLIENT_QUEUE_LIMIT + 40;
    for (std::uint16_t id = 1; id <= kinds; ++id) {
        l.send(PacketType::InventoryGrant, InventoryGrantPacket{1, id, 1});
        // The same item again after each of the others: its grants have to be added to the entry
        // already waiting, or they would fill the queue by themselves.
        l.send(PacketType::InventoryGrant, InventoryGrantPacket{3, 7, 200});
    }
    std::map<std::pair<std::uint8_t, std::uint16_t>, std::size_t> taken;
    for (int frame = 0; frame < 8; ++frame) {
        l.client->poll();
        EXPECT_LE(l.client->grants.size(), CLIENT_QUEUE_LIMIT + 1);
        // One item can turn up in several takes, since a later frame starts a new entry for it, so
        // the counts are summed over the frames.
        for (const InventoryGrantPacket& g : std::exchange(l.client->grants, {})) taken[{g.kind, g.id}] += g.count;
    }
    EXPECT_EQ(taken.size(), kinds + 1u);
    const std::pair<std::uint8_t, std::uint16_t> first{1, 1}, last{1, kinds}, material{3, 7};
    EXPECT_EQ(taken[first], 1u);
    EXPECT_EQ(taken[last], 1u);
    EXPECT_EQ(taken[material], 200u * kinds);
}

// A goodbye's wait counted by the caller's clock (a caller that runs the
// server between reads): it ends by that clock, whatever the wall clock
// says, and what came meanwhile is kept.
TEST(RemoteClient, AGoodbyesWaitIsCountedByTheCallersClock) {
    Link l = guest_link();
    l.from_client();
    l.send(PacketType::JoinAccept, accept_packet());
    l.client->poll();
    ASSERT_TRUE(l.client->connected());
    // This clock stands still except where the callback moves it, so the result does not depend on
    // how fast the test runs.
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    int reads = 0;
    l.client->leave(
        std::chrono::milliseconds(1000),
        [&] {
            // The fifth call comes 400 ms into the wait, well before its end, and the grant has to
            // be picked up by the reads that remain.
            if (++reads == 5) l.send(PacketType::InventoryGrant, InventoryGrantPacket{1, 4, 2});
            now += std::chrono::milliseconds(100);
            return true;
        },
        [&] { return now; });
    // Ten steps of 100 ms use up the 1000 ms; an eleventh call would mean the wait overran.
    EXPECT_EQ(reads, 10);
    ASSERT_EQ(l.client->grants.size(), 1u);
    EXPECT_EQ(l.client->grants[0].count, 2u);
}

// A server that refuses and hangs up between the client's last empty read
// and its look at the end: the refusal is queued, then the end shows.
struct RefuseThenHangUp final : ClientTransport {
    bool ended_ = false, refused_ = false;
    std::deque<Message> queue;
    void send_to_server(std::span<const std::uint8_t>) override {}
    std::optional<Message> try_recv_from_server() override {
        if (!queue.empty()) {
            auto m = std::move(queue.front());
            queue.pop_front();
            return m;
        }
        // The first read on an empty queue puts the refusal in and marks the end, yet still
        // returns nothing: the caller sees an empty read, then ended(), with one message unread.
        if (!refused_) {
            refused_ = true;
            queue.push_back(serialize_packet(PacketType::JoinReject, JoinRejectPacket{"Not on the allowlist."}));
            ended_ = true;
        }
        return std::nullopt;
    }
    bool ended() const override { return ended_; }
};

TEST(RemoteClient, RefusalThatArrivesWithTheEndStillReads) {
    auto client = RemoteClient::from_transport(std::make_unique<RefuseThenHangUp>(),
                                               remote_client::build_join_request_guest("Player"), std::nullopt);
    // This poll meets the empty read and then the end. The client is not lost yet, since a message
    // may have come in between; calling it lost here would hide the refusal.
    client->poll();
    EXPECT_FALSE(client->lost());
    client->poll();
    ASSERT_TRUE(std::holds_alternative<ConnRejected>(client->state));
    EXPECT_EQ(std::get<ConnRejected>(client->state).reason, "Not on the allowlist.");
    EXPECT_TRUE(client->lost());
}

// Walks the join that needs a signature: the client stays silent until a challenge comes, calls
// the signer, and on a later poll sends the signed request or turns the signer's failure into a
// rejection. Each Setup is one connection with its own ending.
TEST(RemoteClient, SignedJoinFlow) {
    struct Setup {
        std::unique_ptr<ServerTransport> server;
        std::unique_ptr<RemoteClient> client;
        int signer_calls = 0;
        std::string signed_origin;
        // The sending end of the channel the signer callback returned, so the test decides when
        // the signer answers, with what, or whether at all. Empty until the callback has run.
        std::optional<Sender<Result<SignedJoin>>> answer;
    };
    // Fills a Setup in place: the callback keeps a reference to it, so the Setup must not be moved
    // or copied afterwards.
    auto make = [](Setup& s) {
        auto pair = make_channel_pair();
        s.server = std::move(pair.server);
        s.client = RemoteClient::awaiting_challenge(
            std::make_unique<ChannelClientTransport>(std::move(pair.client)),
            remote_client::build_join_request_guest("Player"),
            [&s](const std::string&, const std::string& origin) {
                ++s.signer_calls;
                s.signed_origin = origin;
                auto [tx, rx] = make_channel<Result<SignedJoin>>();
                s.answer.emplace(std::move(tx));
                // rx is a structured binding, which a return statement does not move by itself, so
                // the move is spelled out.
                return std::move(rx);
            },
            std::nullopt);
        s.client->dialled_url = "ws://127.0.0.1:6767/ws";
    };
    auto challenge = [](std::string origin) {
        return serialize_packet(PacketType::Challenge, ChallengePacket{std::string(64, 'c'), std::move(origin)});
    };

    Setup ok;
    make(ok);
    EXPECT_FALSE(ok.server->try_recv_from_client()) << "nothing goes out before the challenge";
    ok.server->send_to_client(challenge("http://127.0.0.1:6767"));
    // A repeated challenge must not ask the signer again while the first signature is pending.
    ok.server->send_to_client(challenge("http://127.0.0.1:6767"));
    ok.client->poll();
    EXPECT_EQ(ok.signer_calls, 1);
    SignedJoin signed_join;
    signed_join.auth_event.sig.assign(64, 7);
    ok.answer->send(signed_join);
    ok.client->poll();
    auto sent = ok.server->try_recv_from_client();
    ASSERT_TRUE(sent);
    auto req = decode_body<JoinRequestPacket>(std::span(*sent).subspan(1), 1 << 20);
    ASSERT_TRUE(req && req->auth_event);
    EXPECT_EQ(req->auth_event->sig.size(), 64u);

    // Whatever origin the server names, the join is signed for the address dialled.
    EXPECT_EQ(ok.signed_origin, "ws://127.0.0.1:6767");
    Setup relayed;
    make(relayed);
    relayed.server->send_to_client(challenge("https://elsewhere.example:6767"));
    relayed.client->poll();
    EXPECT_EQ(relayed.signer_calls, 1);
    EXPECT_EQ(relayed.signed_origin, "ws://127.0.0.1:6767");
    Setup undialled;
    make(undialled);
    // Replaces the address make() set with one from which no origin can be read, so the client
    // rejects without asking the signer.
    undialled.client->dialled_url = "not a url";
    undialled.server->send_to_client(challenge("ws://127.0.0.1:6767"));
    undialled.client->poll();
    EXPECT_EQ(undialled.signer_calls, 0) << "an address without an origin is never signed for";
    EXPECT_TRUE(std::holds_alternative<ConnRejected>(undialled.client->state));

    Setup failed;
    make(failed);
    failed.server->send_to_client(challenge("ws://127.0.0.1:6767"));
    failed.client->poll();
    failed.answer->send(std::unexpected(std::string("user declined")));
    failed.client->poll();
    ASSERT_TRUE(std::holds_alternative<ConnRejected>(failed.client->state));
    EXPECT_EQ(std::get<ConnRejected>(failed.client->state).reason, "user declined");

    Setup gone;
    make(gone);
    gone.server->send_to_client(challenge("ws://127.0.0.1:6767"));
    gone.client->poll();
    // Destroying the sender closes the channel without an answer, and the client has to end with a
    // reason of its own instead of waiting on.
    gone.answer.reset();
    gone.client->poll();
    ASSERT_TRUE(std::holds_alternative<ConnRejected>(gone.client->state));
    EXPECT_EQ(std::get<ConnRejected>(gone.client->state).reason, "signer stopped before producing a signature");
}

EntitySpawn item_spawn(std::uint32_t id, std::uint8_t kind, std::uint8_t count) {
    EntitySpawn s;
    s.id = id;
    s.kind = EntityKind::Item;
    s.item_kind = kind;
    s.item_id = 4;
    s.item_count = count;
    return s;
}

TEST(RemoteEntities, MirrorsItemsAndMobs) {
    RemoteEntities mirror;
    auto mob = [](std::uint32_t id, EntityKind kind) {
        EntitySpawn s;
        s.id = id;
        s.kind = kind;
        return s;
    };
    EntitySpawn lost = mob(12, EntityKind::Cow);
    lost.x = std::numeric_limits<float>::quiet_NaN();
    // Mob 9 spawns and is moved in one call, so spawns have to be applied before updates. Item 1
    // comes twice and keeps kind 3 and count 7. Item 2 has kind 0 and is not kept, and the update
    // for its id creates nothing.
    mirror.apply(std::vector{item_spawn(1, 1, 3), item_spawn(2, 0, 3), mob(9, EntityKind::Cow), item_spawn(1, 3, 7),
                             mob(10, EntityKind::Cart), mob(11, EntityKind::Crab), lost},
                 std::vector{EntityUpdate{2, 5, 5, 5, 0, 0}, EntityUpdate{9, 4, 5, 6, 1.0f, 1}}, {});
    ASSERT_EQ(mirror.items.size(), 1u);
    EXPECT_EQ(mirror.items.at(1).item_kind, 3) << "a second spawn overwrites";
    EXPECT_EQ(mirror.items.at(1).item_count, 7);
    ASSERT_EQ(mirror.mobs.size(), 2u) << "carts and unplaceable spawns are no mobs";
    EXPECT_EQ(mirror.mobs.at(9), (RemoteMob{MobType::Cow, 4, 5, 6, 1.0f, true}));
    EXPECT_EQ(mirror.mobs.at(11).kind, MobType::Crab);

    // An id reused for another kind of entity is that entity only.
    mirror.apply(std::vector{mob(1, EntityKind::Fish)}, std::vector{EntityUpdate{9, 4, 5, 6, 1.0f, 0}},
                 std::vector<std::uint32_t>{11});
    EXPECT_TRUE(mirror.items.empty());
    EXPECT_EQ(mirror.mobs.at(1).kind, MobType::Fish);
    EXPECT_FALSE(mirror.mobs.at(9).walking);
    EXPECT_FALSE(mirror.mobs.contains(11));
}

// Grants name an item by kind and id, and both are checked before anything is added. An accepted
// grant fills the inventory first and drops what does not fit into the world.
TEST(RemoteItems, InventoryGrants) {
    BlockRegistry registry;
    struct Case {
        std::uint8_t kind;
        std::uint16_t id;
        bool accepted;
    };
    // For kind 3, id 168 is accepted and 169 is not. For kind 1 the registry's size is one past
    // the last id, and some blocks with valid ids are refused too, such as air, fire or a lit
    // furnace, while the unlit furnace is taken.
    for (const Case& c : {Case{3, 168, true}, Case{3, 169, false}, Case{2, 1, false}, Case{0, 1, false},
                          Case{1, static_cast<std::uint16_t>(registry.size()), false}, Case{1, block::DIRT, true},
                          Case{1, block::AIR, false}, Case{1, block::FIRE, false}, Case{1, block::PISTON_HEAD, false},
                          Case{1, block::FURNACE_LIT, false}, Case{1, block::DIAMOND_ORE, false},
                          Case{1, block::WATER, false}, Case{1, block::GRAVE, false}, Case{1, block::FURNACE, true},
                          Case{1, block::COBBLESTONE, true}}) {
        Inventory inv;
        EntityStore store;
        remote_entities::apply_inventory_grant(inv, store, {0, 70, 0}, c.kind, c.id, 5, registry);
        EXPECT_EQ(inv.slots[0].has_value(), c.accepted) << int(c.kind) << " " << c.id;
    }

    // Room for 10 cobblestone: the other 54 land at the player's feet.
    Inventory full;
    // Full stacks of another item leave slot 5 as the one place that can take cobblestone.
    for (auto& s : full.slots) s = ItemStack{Item::block(block::DIRT), 64};
    full.slots[5] = ItemStack{Item::block(block::COBBLESTONE), 54};
    EntityStore store;
    remote_entities::apply_inventory_grant(full, store, {0, 70, 0}, 1, block::COBBLESTONE, 64, registry);
    EXPECT_EQ(full.slots[5]->count, 64);
    std::vector<std::uint8_t> dropped;
    store.each<const ItemEntity>([&](Entity, const ItemEntity& e) { dropped.push_back(e.stack.count); });
    EXPECT_EQ(dropped, std::vector<std::uint8_t>{54});

    // More than a stack holds arrives as full stacks.
    Inventory empty;
    EntityStore none;
    remote_entities::apply_inventory_grant(empty, none, {0, 70, 0}, 1, block::COBBLESTONE, 200, registry);
    std::uint32_t total = 0;
    for (const auto& s : empty.slots)
        if (s) {
            // 200 needs at least four stacks at 64 each, for example 64, 64, 64 and 8; the limit
            // is checked per slot and the sum after the loop.
            EXPECT_LE(s->count, s->item.stack_limit());
            total += s->count;
        }
    EXPECT_EQ(total, 200u);
}

}  // namespace
}  // namespace morvatel
