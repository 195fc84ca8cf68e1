/*
 * Runs real QUIC clients and servers over loopback to check delivery, disconnects and admission.
 * An accept thread finishes handshakes and hands each connection through a channel to the test,
 * which plays the hosted server and polls both ends. Messages that matter once go on an ordered
 * stream, while small repeating ones may go as datagrams and be lost. Sends, handshakes and closes
 * finish in the background, so the tests poll with a deadline; a fixed sleep is used to show that
 * nothing more arrives or to let a timeout pass.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/protocol.hpp"
#include "net/quic_transport.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;

// A QUIC accept loop on an ephemeral port, stopped when the test ends.
struct QuicServer {
    std::shared_ptr<WsAcceptShared> shared = std::make_shared<WsAcceptShared>();
    Receiver<std::unique_ptr<ServerTransport>> incoming;
    std::thread thread;
    CertificateDigest certificate{};

    // Port 0 lets the system pick a free port, so tests can run side by side. The port and the
    // certificate digest must be filled in by the time the spawn call returns, since tests use
    // both straight after construction. On failure the thread member stays empty and the
    // destructor has nothing to join.
    explicit QuicServer(std::size_t max_remote, QuicOptions options = {}) {
        auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
        incoming = std::move(rx);
        auto t = spawn_quic_accept_thread(0, max_remote, shared, std::move(tx), std::move(options), &certificate);
        EXPECT_TRUE(t) << (t ? "" : t.error());
        if (t) thread = std::move(*t);
    }
    // The stop flag has to be set before the join, or the join would wait for a loop that never
    // ends.
    ~QuicServer() {
        shared->stop = true;
        if (thread.joinable()) thread.join();
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(shared->bound_port.load()); }

    // Gives null on a timeout and on a closed channel alike, so a test can also use it to show
    // that nobody was let in.
    std::unique_ptr<ServerTransport> accept(std::chrono::milliseconds limit = 5s) {
        std::unique_ptr<ServerTransport> t;
        if (incoming.recv_for(t, limit) != RecvStatus::Message) return nullptr;
        return t;
    }
};

template <class Poll>
std::optional<Message> wait_message(Poll poll, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (auto m = poll()) return m;
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

// Tries once more after the deadline, so a condition that came true during the last sleep still
// counts.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return pred();
}

// A player event carries a counter: one-time messages must arrive whole and in order.
Message numbered(std::uint32_t i) {
    return {static_cast<std::uint8_t>(PacketType::PlayerEvent), static_cast<std::uint8_t>(i),
            static_cast<std::uint8_t>(i >> 8), 0xAB};
}

// Plain position updates are replaced by later ones and may be lost. A spawn is told once, so
// adding one turns the message into one that must arrive.
Message state_update(std::size_t entities, bool with_spawn) {
    StateUpdatePacket update;
    update.tick = 7;
    for (std::uint32_t i = 0; i < entities; ++i) update.updates.push_back({i, 1.0f * i, 64, 2, 0, 0});
    if (with_spawn) update.spawns.push_back({});
    return serialize_packet(PacketType::StateUpdate, update);
}

TEST(QuicTransport, ThousandStreamMessagesInOrderBothWays) {
    QuicServer server(4);
    auto client = connect_quic(server.address());
    ASSERT_TRUE(client) << client.error();
    // Sent before the handshake: these wait and leave in order.
    for (std::uint32_t i = 0; i < 1000; ++i) (*client)->send_to_server(numbered(i));
    auto conn = server.accept();
    ASSERT_TRUE(conn);
    // The place is counted by the time the transport is handed over, so a caller must not count it
    // again.
    EXPECT_EQ(server.shared->connected.load(), 1u);
    for (std::uint32_t i = 0; i < 1000; ++i) {
        auto m = wait_message([&] { return conn->try_recv_from_client(); });
        ASSERT_TRUE(m) << i;
        ASSERT_EQ(*m, numbered(i));
    }
    for (std::uint32_t i = 0; i < 1000; ++i) conn->send_to_client(numbered(i));
    for (std::uint32_t i = 0; i < 1000; ++i) {
        auto m = wait_message([&] { return (*client)->try_recv_from_server(); });
        ASSERT_TRUE(m) << i;
        ASSERT_EQ(*m, numbered(i));
    }
}

TEST(QuicTransport, LargeStateUpdateAndSmallDatagramsArrive) {
    QuicServer server(4);
    auto client = connect_quic(server.address());
    ASSERT_TRUE(client);
    auto conn = server.accept();
    ASSERT_TRUE(conn);
    // Plain, but far over one datagram: it must take the stream.
    const Message big = state_update(1000, false);
    // 1,000 updates of 21 bytes give 21,000 bytes before the fixed fields.
    ASSERT_GT(big.size(), 20'000u);
    conn->send_to_client(big);
    auto m = wait_message([&] { return (*client)->try_recv_from_server(); });
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, big);
    // A small input travels as a datagram; on loopback it arrives.
    InputPacket input;
    input.sequence = 42;
    const Message small = serialize_packet(PacketType::Input, input);
    (*client)->send_to_server(small);
    auto got = wait_message([&] { return conn->try_recv_from_client(); });
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, small);
}

TEST(QuicTransport, OnlyPlainSmallMessagesMayDrop) {
    InputPacket input;
    InputPacket edits;
    edits.block_edits = {BlockChange{1, 2, 3, 1, 0}};
    // Dropping needs proof: the message has to decode and hold nothing that is sent once, such as
    // a block edit or a spawn. Garbled or empty input counts as not droppable, so doubt leads to
    // the reliable stream.
    struct Case {
        const char* what;
        Message message;
        bool may_drop;
    } cases[] = {
        {"input", serialize_packet(PacketType::Input, input), true},
        {"input with an edit", serialize_packet(PacketType::Input, edits), false},
        {"garbled input", Message{static_cast<std::uint8_t>(PacketType::Input), 1}, false},
        {"ping", single_byte_message(PacketType::Ping), true},
        {"plain state update", state_update(3, false), true},
        {"state update with a spawn", state_update(3, true), false},
        {"leave", single_byte_message(PacketType::Leave), false},
        {"player event", numbered(1), false},
        {"garbled state update", Message{static_cast<std::uint8_t>(PacketType::StateUpdate), 1, 2}, false},
        {"empty", Message{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(quic_message_may_drop(c.message), c.may_drop) << c.what;
}

// A peer's datagram limit counts the frame's type and length bytes: a message
// just under it takes the stream rather than failing to send at all.
TEST(QuicTransport, DatagramsFitThePeersFrameLimitWithTheirOverhead) {
    struct Case {
        std::uint64_t size, peer_limit;
        bool fits;
    } cases[] = {
        {1, 0, false},        // the peer takes no datagrams
        {10, 12, true},       // type, one length byte, ten bytes
        {11, 12, false},
        {63, 65, true},
        {64, 66, false},      // from 64 bytes the length takes two
        {64, 67, true},
        {1100, 1102, false},
        {1100, 1103, true},
    };
    // For 1100 bytes the frame is 1 + 2 + 1100 = 1103, so a limit of 1102 is one short.
    for (const auto& c : cases)
        EXPECT_EQ(quic_datagram_fits(c.size, c.peer_limit), c.fits) << c.size << " within " << c.peer_limit;
}

TEST(QuicTransport, AnotherProtocolFailsAndTheLoopServesOn) {
    QuicServer server(4);
    QuicOptions other;
    other.alpn = "other-v1";
    auto stranger = connect_quic(server.address(), other);
    // Connecting returns before the handshake, so a protocol mismatch isn't an error here. It
    // shows later, as a connection that ended without its handshake done, and callers must watch
    // for that.
    ASSERT_TRUE(stranger);
    EXPECT_TRUE(wait_until([&] { return (*stranger)->ended(); }));
    EXPECT_FALSE((*stranger)->handshake_done());
    EXPECT_FALSE(server.accept(200ms));

    auto client = connect_quic(server.address());
    ASSERT_TRUE(client);
    EXPECT_TRUE(server.accept());
}

TEST(QuicTransport, EveryHostStartHasItsOwnCertificateAndTheClientSeesIt) {
    CertificateDigest first{};
    {
        QuicServer server(4);
        first = server.certificate;
        auto client = connect_quic(server.address());
        auto conn = server.accept();
        ASSERT_TRUE(conn);
        // The digest is empty until the server's certificate has come in with the handshake, and
        // the server can finish its side before this client has noted it.
        ASSERT_TRUE(wait_until([&] { return (*client)->server_certificate().has_value(); }));
        EXPECT_EQ(*(*client)->server_certificate(), server.certificate);
        EXPECT_EQ(conn->own_certificate(), server.certificate);
    }
    QuicServer second(4);
    EXPECT_NE(first, second.certificate);
}

TEST(QuicTransport, VanishedClientBecomesOneLeave) {
    QuicOptions quick;
    // Shortens the wait for a silent peer so the test ends soon; the 6 s below leave ample room
    // over 1.5 s. The server's end turns the lost connection into a Leave, so game code handles a
    // crash and a normal exit the same way.
    quick.idle_timeout = 1500ms;
    QuicServer server(4, quick);
    auto client = connect_quic(server.address(), quick);
    auto conn = server.accept();
    ASSERT_TRUE(conn);
    (*client)->vanish();
    auto m = wait_message([&] { return conn->try_recv_from_client(); }, 6s);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, single_byte_message(PacketType::Leave));
    // Time for a second Leave to show up, which would remove the player twice.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(conn->try_recv_from_client());
}

// The server holds back state updates from a player whose last one is still
// waiting: that only works if the carrier can tell a peer that stopped taking.
TEST(QuicTransport, SendCountsShowAPeerThatStoppedTaking) {
    QuicServer server(4);
    auto client = connect_quic(server.address());
    auto conn = server.accept();
    ASSERT_TRUE(conn);
    // With a spawn an update goes on the stream, where the peer acknowledges it.
    for (int i = 0; i < 3; ++i) conn->send_to_client(state_update(10, true));
    // Acknowledgements come back in the background, so taken lags behind given for a moment even
    // with a healthy peer.
    ASSERT_TRUE(wait_until([&] {
        auto c = conn->send_counts();
        return c.given == 3 && c.taken == 3;
    })) << "a reading peer takes everything";
    (*client)->vanish();
    // The connection still looks open here, so the update is accepted and counted as given; the
    // missing acknowledgement is what tells the peer has stopped.
    conn->send_to_client(state_update(10, true));
    std::this_thread::sleep_for(300ms);
    auto c = conn->send_counts();
    EXPECT_EQ(c.given, 4u);
    EXPECT_LT(c.taken, c.given) << "the update sent after the peer went still waits";
}

TEST(QuicTransport, LeavingClientIsOneLeaveAndServerEndSeesClosure) {
    QuicServer server(4);
    auto client = connect_quic(server.address());
    auto conn = server.accept();
    ASSERT_TRUE(conn);
    (*client)->send_to_server(single_byte_message(PacketType::Leave));
    client->reset();  // dropped right after the leave: it still goes out
    auto m = wait_message([&] { return conn->try_recv_from_client(); });
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, single_byte_message(PacketType::Leave));
    // The close that follows the client's own Leave must not be turned into another one.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(conn->try_recv_from_client());
}

TEST(QuicTransport, PeerThatOutrunsItsReaderIsDisconnected) {
    QuicServer server(4);
    auto client = connect_quic(server.address());
    auto conn = server.accept();
    ASSERT_TRUE(conn);
    // The test doesn't read conn while sending. Draining it now would make room in the queue and
    // hide the overflow, so reading waits until the client has seen the connection end.
    for (std::uint32_t i = 0; i < QUIC_SERVER_QUEUE_MESSAGES + 500; ++i) (*client)->send_to_server(numbered(i));
    ASSERT_TRUE(wait_until([&] { return (*client)->ended(); }));
    // The server's bridge queues its leave a moment after the client saw the close.
    std::vector<Message> got;
    // The condition also drains the queue into got, and its result is ignored because the checks
    // below decide. What was queued before the cut is still delivered in full, followed by one
    // Leave, hence the limit plus one.
    wait_until([&] {
        while (auto m = conn->try_recv_from_client()) got.push_back(std::move(*m));
        return !got.empty() && got.back() == single_byte_message(PacketType::Leave);
    });
    ASSERT_EQ(got.size(), QUIC_SERVER_QUEUE_MESSAGES + 1);
    EXPECT_EQ(got.back(), single_byte_message(PacketType::Leave));
}

TEST(QuicTransport, ClientLearnsWhenTheServerGoesAway) {
    QuicServer server(4);
    auto client = connect_quic(server.address());
    auto conn = server.accept();
    ASSERT_TRUE(conn);
    // Without this wait the connection could end in mid-handshake, and the test would show a
    // failed join rather than a server that left.
    ASSERT_TRUE(wait_until([&] { return (*client)->handshake_done(); }));
    conn.reset();
    EXPECT_TRUE(wait_until([&] { return (*client)->ended(); }));
}

TEST(QuicAccept, FullServerRefusesUntilSomeoneLeaves) {
    QuicServer server(2);
    auto a = connect_quic(server.address());
    auto b = connect_quic(server.address());
    auto conn_a = server.accept();
    auto conn_b = server.accept();
    ASSERT_TRUE(conn_a && conn_b);
    // With both places taken the third client is turned away during its handshake, so it sees an
    // end without ever having been connected.
    auto c = connect_quic(server.address());
    EXPECT_TRUE(wait_until([&] { return (*c)->ended(); }));
    EXPECT_FALSE((*c)->handshake_done());

    conn_a.reset();  // the hosted server's side of a leave
    // The accept loop raised this count and the owner of the transport lowers it. Until then the
    // place counts as taken, and the next client would be refused.
    server.shared->connected.fetch_sub(1);
    auto d = connect_quic(server.address());
    EXPECT_TRUE(server.accept());
}

// The first packet a real client sends, caught on a plain UDP socket: replayed
// to the server once, it opens a handshake that then hears nothing more.
struct SilentPeer {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    Message initial;
    // Binding to port 0 and reading the port back gives the client an address where nobody
    // answers. Its first datagram is kept, and the client is gone once the constructor ends. If a
    // step fails, initial stays empty, which the test checks before going on.
    SilentPeer() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        // Two seconds at most, so a client that sends nothing fails the test instead of hanging
        // it.
        timeval tv{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        auto client = connect_quic("127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
        initial.resize(2048);
        auto n = ::recv(fd, initial.data(), initial.size(), 0);
        initial.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ~SilentPeer() { ::close(fd); }
    // Sending from the same socket makes the server's replies come here, where they are never
    // read, so the handshake stays half open.
    void open_handshake(std::uint16_t port) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(fd, initial.data(), initial.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
};

TEST(QuicAccept, SilentHandshakeHoldsUpNobodyAndTimesOut) {
    QuicOptions quick;
    quick.handshake_timeout = 2s;
    QuicServer server(2, quick);
    SilentPeer silent;
    ASSERT_FALSE(silent.initial.empty());
    silent.open_handshake(server.shared->bound_port);
    // Gives the server time to take the silent packet first; otherwise the real clients could fill
    // both places before it.
    std::this_thread::sleep_for(50ms);

    // Handshakes run side by side: a real client gets in at once.
    const auto start = std::chrono::steady_clock::now();
    auto a = connect_quic(server.address());
    // The limit of 1.5 s is below the handshake timeout of 2 s, so getting in within it can't be
    // explained by the silent attempt having expired.
    ASSERT_TRUE(server.accept(1500ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);

    // The silent attempt holds the second place until its time is up.
    auto refused = connect_quic(server.address());
    EXPECT_TRUE(wait_until([&] { return (*refused)->ended(); }, 1500ms));
    // Longer than the 2 s timeout, so the silent attempt is over and its place is free again while
    // the first client still holds the other.
    std::this_thread::sleep_for(2200ms);
    auto b = connect_quic(server.address());
    EXPECT_TRUE(server.accept());
}

TEST(QuicAccept, StopEndsTheThreadWithinASecond) {
    auto server = std::make_unique<QuicServer>(4);
    const auto start = std::chrono::steady_clock::now();
    // The destructor raises the stop flag and joins, so this measures how long the loop takes to
    // notice. The check allows 200 ms beyond the second for a busy machine.
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1200ms);
}

TEST(QuicAccept, PortInUseFailsAtStart) {
    QuicServer first(4);
    auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
    auto shared = std::make_shared<WsAcceptShared>();
    // The socket is bound before the thread starts serving, so a taken port comes back as an error
    // from the call itself and a host can report it at once.
    auto second = spawn_quic_accept_thread(first.shared->bound_port, 4, shared, std::move(tx));
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("Failed to create QUIC endpoint"), std::string::npos) << second.error();
}

}  // namespace
}  // namespace morvatel
