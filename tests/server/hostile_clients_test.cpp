// The WebSocket server against clients that do not play by the rules: they stop
// reading, fall silent, or connect and never join. A well-behaved player is
// watched throughout. Everything stays on 127.0.0.1.
#include <gtest/gtest.h>

#include "loopback_port.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "entities/entity.hpp"
#include "fixtures.hpp"
#include "net/protocol.hpp"
#include "net/ws_transport.hpp"
#include "identity/varnet/auth_event.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"
#include "server/console_telemetry.hpp"
#include "server/hosted_server.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A hosted server in WebSocket mode on a loopback port, ticked every 50 ms on
// a thread of its own, as the dedicated server's loop does.
struct LiveServer {
    // Declared before hs, and members are destroyed in reverse order, so the server is gone before
    // its worlds are.
    test::TempWorlds worlds;
    std::unique_ptr<HostedServer> hs;
    std::uint16_t port = 0;
    // The ticker holds this for the length of each tick. A test takes it before looking at session
    // state such as the table or the challenges; the atomics in accept_shared are read without it.
    std::mutex mutex;
    std::atomic<bool> running{true};
    std::thread ticker;

    // setup runs before the ticker starts and before the port is known to the test, so it can
    // change limits and spawn mobs without the lock. The tests that flood raise max_remote to 400.
    explicit LiveServer(const std::function<void(HostedServer&)>& setup = {}, std::size_t max_remote = 8) {
        auto started = HostedServer::start(0, "w", 5, max_remote, true, test::free_loopback_port(), 1);
        EXPECT_TRUE(started);
        hs = std::move(*started);
        if (setup) setup(*hs);
        // A bound port of 0 means the listener is not up yet. The wait gives up after 500 rounds
        // of 5 ms, about 2.5 s, and port then stays 0.
        for (int i = 0; i < 500 && hs->endpoint.accept_shared->bound_port == 0; ++i) std::this_thread::sleep_for(5ms);
        port = hs->endpoint.accept_shared->bound_port;
        ticker = std::thread([this] {
            // The deadline moves on by a fixed 50 ms instead of being counted from the end of a
            // tick, so a slow tick is made up by shorter sleeps. The update rate measured against
            // the hog relies on this.
            auto next = Clock::now();
            while (running) {
                {
                    // The inner block releases the lock before the sleep. Held across it, a test
                    // wanting the session state would have to wait out the pause as well.
                    std::lock_guard lock(mutex);
                    hs->tick();
                }
                next += 50ms;
                std::this_thread::sleep_until(next);
            }
        });
    }
    // The tick in progress finishes first. The join has to come before the members go, since the
    // thread uses hs and mutex, and destroying a thread that is still joinable ends the process. A
    // test must not hold mutex here, or the ticker could not finish.
    ~LiveServer() {
        running = false;
        ticker.join();
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/ws"; }
    std::size_t joined() { return hs->endpoint.accept_shared->joined.load(); }
};

// Calls pred about every 5 ms. The limit is checked between calls, so it does not cut short a pred
// that takes long itself.
template <class Pred>
bool poll_until(Pred pred, std::chrono::milliseconds limit) {
    for (auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(5ms))
        if (pred()) return true;
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts, and a zero limit still gets one try.
    return pred();
}

// Messages of other types that arrive earlier are thrown away, so wait for types in the order the
// server sends them: waiting for JoinAccept discards a Challenge that came before it.
std::optional<Message> wait_type(ClientTransport& c, PacketType type, std::chrono::milliseconds limit = 10s) {
    std::optional<Message> found;
    poll_until(
        [&] {
            // The first byte of a message is its type. The comma expression stores the match and
            // then returns true; messages behind it stay in the transport for the next call.
            while (auto m = c.try_recv_from_server())
                if (!m->empty() && (*m)[0] == static_cast<std::uint8_t>(type)) return found = std::move(m), true;
            return false;
        },
        limit);
    return found;
}

// Sets the name and nothing else, which makes this a guest's request; signed_join also fills in
// the nonce and the auth event.
Message guest_join(const std::string& name) {
    JoinRequestPacket req;
    req.name = name;
    return serialize_packet(PacketType::JoinRequest, req);
}

// A hand-made WebSocket client: it can stop reading, stop writing, or stop
// halfway through its opening handshake.
struct RawClient {
    // -1 means no socket. A failed bind or connect leaves it so, which is what the tests check
    // after constructing a client.
    int fd = -1;

    // `from`: the loopback address to connect from; all of 127/8 is this machine.
    explicit RawClient(std::uint16_t port, int receive_buffer = 0, const char* from = nullptr) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set before connect, because TCP settles its window scaling during the handshake. A small
        // buffer makes the server's writes stall after little unread data.
        if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            // The port in local is 0, so the system picks a free one. If the bind fails, fd is -1,
            // the connect below fails too, and the second close does nothing.
            if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) close();
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
    }
    ~RawClient() { close(); }
    // Leaves -1 in the source so its destructor closes nothing. The vectors of held connections
    // need this when they grow, or moving an element would hang up its connection.
    RawClient(RawClient&& o) noexcept : fd(std::exchange(o.fd, -1)) {}

    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into a false result; without it SIGPIPE
    // would end the test process. A partial send also counts as failure.
    bool write_text(std::string_view s) { return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size()); }
    // Ends without the blank line that closes an HTTP header, so sent alone it leaves the server
    // waiting in the handshake. upgrade() sends the rest.
    static constexpr std::string_view REQUEST_HEAD =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    bool upgrade() {
        if (!write_text(REQUEST_HEAD) ||
            !write_text("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"))
            return false;
        // Read one byte at a time so that nothing after the blank line is taken: the server's
        // first frame may follow directly, and read_message has to start exactly at its head.
        std::string head;
        char c;
        while (!head.ends_with("\r\n\r\n") && head.size() < 4096 && ::recv(fd, &c, 1, 0) == 1) head += c;
        return head.starts_with("HTTP/1.1 101");
    }
    // One masked binary frame (a zero mask leaves the payload as it is).
    bool send_message(const Message& m) {
        // 0x82 is a final frame with opcode 2, binary.
        std::string frame{'\x82'};
        // Lengths below 126 fit in the second byte beside the mask bit. Longer ones put 126 there
        // and two bytes after it, high byte first: 300 becomes 0xFE, 0x01, 0x2C. Messages must
        // stay within 65535 bytes, the most this form can state.
        if (m.size() < 126) {
            frame += static_cast<char>(0x80 | m.size());
        } else {
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>(m.size() >> 8);
            frame += static_cast<char>(m.size() & 0xFF);
        }
        frame.append(4, '\0');
        frame.append(m.begin(), m.end());
        return write_text(frame);
    }
    // The next binary message from the server, other frames skipped; none when
    // nothing comes for `limit`.
    std::optional<Message> read_message(std::chrono::milliseconds limit) {
        // 1500 ms becomes 1 s and 500000 µs. A limit of 0 would mean no timeout at all, so callers
        // pass at least 1 ms. The timeout applies to each recv, so a message arriving in pieces
        // can take longer in total.
        timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // recv may return fewer bytes than asked for, hence the loop. The end of the connection,
        // an error and a timeout all give false; a length of 0 succeeds at once, as for an empty
        // payload.
        auto read_exact = [&](std::uint8_t* p, std::size_t n) {
            while (n > 0) {
                ssize_t r = ::recv(fd, p, n, 0);
                if (r <= 0) return false;
                p += r;
                n -= static_cast<std::size_t>(r);
            }
            return true;
        };
        for (;;) {
            std::uint8_t head[2];
            if (!read_exact(head, 2)) return std::nullopt;
            // The top bit would announce a mask, but servers send their frames unmasked, so no
            // mask bytes are read.
            std::uint64_t len = head[1] & 0x7F;
            if (len >= 126) {
                std::uint8_t ext[8];
                // 126 announces a two-byte length and 127 an eight-byte one, high byte first:
                // 0x01, 0x2C gives 1 * 256 + 44 = 300.
                std::size_t n = len == 126 ? 2 : 8;
                if (!read_exact(ext, n)) return std::nullopt;
                len = 0;
                for (std::size_t i = 0; i < n; ++i) len = len << 8 | ext[i];
            }
            // Checked before the allocation below, so a bad length cannot ask for more than 16
            // MiB.
            if (len > (1u << 24)) return std::nullopt;
            Message m(static_cast<std::size_t>(len));
            if (!read_exact(m.data(), m.size())) return std::nullopt;
            // Pings and other frames have been read to their end by now, so skipping one leaves
            // the stream at the start of the next frame.
            if ((head[0] & 0x0F) == 2) return m;
        }
    }
    // The limit covers the whole search: each read gets just the time that is left, however many
    // messages of other types come first.
    std::optional<Message> read_type(PacketType type, std::chrono::milliseconds limit) {
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            // Less than a millisecond left is cut to 0, which the socket would take as waiting
            // forever, so it is raised to 1 ms.
            auto m = read_message(std::max(left, std::chrono::milliseconds(1)));
            if (!m) return std::nullopt;
            if (!m->empty() && (*m)[0] == static_cast<std::uint8_t>(type)) return m;
        }
        return std::nullopt;
    }
    // Reads and throws away until the server ends the connection.
    bool ended_within(std::chrono::milliseconds limit) {
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        // The socket stays non-blocking from here on, so make this the last thing done with a
        // client.
        char buf[65536];
        return poll_until(
            [&] {
                // Data still waiting hides the end of the connection, so each poll drains the
                // socket until recv reports 0 or has nothing more.
                for (;;) {
                    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                    if (n == 0) return true;
                    // Nothing to read yet means the connection is still open, and polling goes on.
                    // Other errors, such as a reset, count as ended.
                    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
                }
            },
            limit);
    }
};

// Enough cows that every state update is a few kilobytes and a client that
// does not read backs up fast.
void herd(HostedServer& hs) {
    // A grid 20 wide and 15 deep, one unit apart: cow 45 stands at x 5.5, z 2.5.
    for (int i = 0; i < 300; ++i)
        spawn_mob(hs.server.sim.entities, MobType::Cow, {0.5f + float(i % 20), 90.0f, 0.5f + float(i / 20)});
}

// Two players join, and one stops reading. The server has to drop that one without queueing past
// its bound and without slowing the other.
TEST(HostileClients, ReaderThatNeverReadsIsClosedWithinItsQueueBound) {
    constexpr std::size_t bound = 256 * 1024;
    LiveServer server([](HostedServer& hs) {
        hs.endpoint.accept_shared->send_queue_bytes = bound;
        herd(hs);
    });
    test::LogCapture log("morvatel_engine::ws_transport");
    auto good = connect_ws(server.url());
    ASSERT_TRUE(good);
    (*good)->send_to_server(guest_join("Good"));
    ASSERT_TRUE(wait_type(**good, PacketType::JoinAccept));

    RawClient hog(server.port, 4096);
    ASSERT_TRUE(hog.upgrade());
    ASSERT_TRUE(hog.send_message(guest_join("Hog")));
    // The good player and the hog. The loop below watches for this to fall back to 1.
    ASSERT_TRUE(poll_until([&] { return server.joined() == 2; }, 5s));

    // The hog keeps sending inputs and never reads; the good player counts updates.
    std::size_t updates = 0;
    auto start = Clock::now();
    std::uint64_t seq = 0;
    // The predicate does the work as well as the check. Its 45 ms sleep and poll_until's 5 ms make
    // about one input for each server tick, so the hog is never silent and its silence cannot be
    // what removes it.
    bool hog_gone = poll_until(
        [&] {
            InputPacket in;
            in.sequence = ++seq;
            in.x = 0.5f, in.y = 80.0f, in.z = 0.5f;
            (void)hog.send_message(serialize_packet(PacketType::Input, in));
            // Emptied on every round so that the good player keeps up and its updates are counted
            // as they come.
            while (auto m = (*good)->try_recv_from_server())
                if ((*m)[0] == static_cast<std::uint8_t>(PacketType::StateUpdate)) ++updates;
            std::this_thread::sleep_for(45ms);
            return server.joined() == 1;
        },
        20s);
    ASSERT_TRUE(hog_gone);
    auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Its updates are held back rather than queued, so it is the stalled
    // write that ends it, or the bound if other messages fill the queue first.
    EXPECT_EQ(log.count_containing("is not reading (send queue full)") + log.count_containing("timed out; closing"), 1u);
    EXPECT_LE(server.hs->endpoint.accept_shared->queued_bytes_peak.load(), bound + 64 * 1024)
        << "the hog's queue stops at its bound; the good player's stays near empty";
    // The ticker aims for 20 ticks a second, so 18 allows for a tenth of them to be missed.
    EXPECT_GE(double(updates) / seconds, 18.0) << updates << " updates in " << seconds << " s";
    EXPECT_TRUE(hog.ended_within(3s));
    // The good player is still served.
    EXPECT_TRUE(wait_type(**good, PacketType::StateUpdate, 2s));
}

TEST(HostileClients, SilentNonReaderLosesItsSocketAfterTheSilenceLimit) {
    LiveServer server([](HostedServer& hs) {
        // Shortened so that the limit passes within the test.
        hs.sessions.silence_timeout = 1s;
        herd(hs);
    });
    RawClient quiet(server.port, 4096);
    ASSERT_TRUE(quiet.upgrade());
    // The last thing this client sends; its silence starts here.
    ASSERT_TRUE(quiet.send_message(guest_join("Quiet")));
    ASSERT_TRUE(poll_until([&] { return server.joined() == 1; }, 5s));
    EXPECT_EQ(server.hs->endpoint.accept_shared->open_sockets.load(), 1u);

    // Silence limit, then at most the release grace: the socket is closed on
    // the server even though a write to it is stuck.
    auto silent_since = Clock::now();
    // Counts sockets, not players: leaving the game is not enough, the connection itself has to be
    // closed.
    ASSERT_TRUE(poll_until([&] { return server.hs->endpoint.accept_shared->open_sockets.load() == 0; }, 5s));
    EXPECT_LT(Clock::now() - silent_since, 3s);
    EXPECT_EQ(server.joined(), 0u);
    EXPECT_TRUE(quiet.ended_within(3s));
}

// Connections that never join, held open while real players arrive: a guest
// still joins and a would-be signed player still gets its challenge.
TEST(HostileClients, ConnectionsThatNeverJoinLockNobodyOut) {
    struct Case {
        const char* name;
        int count;
        // Takes a fresh connection as far as it will go and leaves it there. The result is not
        // checked, since the server may already have turned the connection away.
        std::function<bool(RawClient&)> stall;
    };
    // Both counts are far above the 8 remote players the server is started with.
    const std::vector<Case> cases = {
        {"bare TCP", 40, [](RawClient&) { return true; }},
        {"half an HTTP upgrade", 40, [](RawClient& c) { return c.write_text(RawClient::REQUEST_HEAD); }},
        {"idle WebSocket", 40, [](RawClient& c) { return c.upgrade(); }},
        {"200 quick connects", 200, [](RawClient& c) { return c.upgrade(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveServer server([](HostedServer& hs) { hs.sessions.join_grace = 500ms; });
        std::vector<RawClient> held;
        // The vector keeps the connections open until the case ends; a client that left scope
        // would hang up.
        for (int i = 0; i < c.count; ++i) {
            held.emplace_back(server.port);
            ASSERT_GE(held.back().fd, 0);
            (void)c.stall(held.back());
        }
        // Held past their grace: from now on they give way to newcomers.
        std::this_thread::sleep_for(1500ms);
        auto guest = connect_ws(server.url());
        ASSERT_TRUE(guest);
        ASSERT_TRUE(wait_type(**guest, PacketType::Challenge, 5s));
        (*guest)->send_to_server(guest_join("Guest"));
        EXPECT_TRUE(wait_type(**guest, PacketType::JoinAccept, 5s));

        auto signer = connect_ws(server.url());
        ASSERT_TRUE(signer);
        EXPECT_TRUE(wait_type(**signer, PacketType::Challenge, 5s)) << "a signed join gets its challenge";
        // Declared after the server, so it is released before the server's destructor waits for
        // the ticker, which needs the same mutex.
        std::lock_guard lock(server.mutex);
        EXPECT_LE(server.hs->sessions.challenges.size(), server.hs->sessions.unjoined_per_address + 2)
            << "challenges go with their slots";
    }
}

// Broken handshakes, upgrades that go away and a flood from one address,
// each spread over many addresses: each kind costs one line, the rest are
// held for the summary, and a guest still joins.
TEST(HostileClients, BrokenConnectionsFromManyAddressesWriteALineAKind) {
    test::LogCapture transport("morvatel_engine::ws_transport", 4096);
    test::LogCapture hosted("morvatel_engine::hosted_server", 4096);
    // Longer than the test: every repeat is held for its summary.
    LiveServer server(
        [](HostedServer& hs) {
            hs.sessions.connection_lines = RepeatedLines(1h);
            hs.endpoint.accept_shared->connection_lines.reset(RepeatedLines(1h));
            hs.sessions.join_grace = 1h;  // the flood stays until the end
        },
        400);
    const auto address = [](int i) { return "127.0.0." + std::to_string(2 + i); };
    for (int i = 0; i < 30; ++i) {
        RawClient c(server.port, 0, address(i).c_str());
        ASSERT_GE(c.fd, 0);
        ASSERT_TRUE(c.write_text("BREW /pot HTCPCP/1.0\r\n\r\n"));
        // Waiting for each to end before the next begins fixes the order, so the one failure line
        // must name 127.0.0.2.
        EXPECT_TRUE(c.ended_within(5s));
    }
    // Each client is destroyed at the end of its round, which closes an upgraded connection that
    // never joined.
    for (int i = 0; i < 30; ++i) {
        RawClient c(server.port, 0, address(i).c_str());
        ASSERT_TRUE(c.upgrade());
    }
    std::vector<RawClient> flood;
    for (int i = 0; i < 60; ++i) {
        flood.emplace_back(server.port);
        ASSERT_TRUE(flood.back().upgrade()) << i;
    }
    // The server writes these lines in its own time, after the clients have acted, so the test
    // waits for them before counting.
    ASSERT_TRUE(poll_until([&] { return hosted.count_containing("closed without joining: it went away") > 0; }, 5s));
    ASSERT_TRUE(poll_until([&] { return hosted.count_containing("withdrawn: its address holds too many") > 0; }, 5s));
    auto guest = connect_ws(server.url());
    ASSERT_TRUE(guest);
    (*guest)->send_to_server(guest_join("Guest"));
    EXPECT_TRUE(wait_type(**guest, PacketType::JoinAccept, 5s));

    // This finds the line for the first address and the next check finds no other, so the
    // remaining 29 failures wrote none.
    EXPECT_EQ(transport.count_containing("WS handshake failed from 127.0.0.2:"), 1u);
    EXPECT_EQ(transport.count_containing("WS handshake failed"), 1u);
    EXPECT_EQ(hosted.count_containing("closed without joining"), 1u);
    EXPECT_EQ(hosted.count_containing("withdrawn"), 1u);
}

// What the transport held back goes out as one line once its window has passed.
TEST(HostileClients, HeldTransportLinesAreSummarised) {
    test::LogCapture transport("morvatel_engine::ws_transport", 4096);
    LiveServer server([](HostedServer& hs) { hs.endpoint.accept_shared->connection_lines.reset(RepeatedLines(300ms)); });
    // Ten failures in quick succession: the first is written and the repeats are held. No further
    // connection is made, so the summary has to come without a new failure to prompt it.
    for (int i = 0; i < 10; ++i) {
        RawClient c(server.port);
        ASSERT_TRUE(c.write_text("BREW /pot HTCPCP/1.0\r\n\r\n"));
    }
    EXPECT_TRUE(poll_until([&] { return transport.count_containing("more like it in the last") > 0; }, 10s));
}

// The challenge and origin go into the signed event, so a caller can sign for an origin other than
// the one the challenge names.
Message signed_join(std::string_view challenge_hex, std::string_view origin, const nostr::Keys& keys) {
    JoinRequestPacket req;
    req.name = "Signed";
    req.nonce = std::string(64, 'a');
    req.auth_event =
        varnet::auth_wire_from_event(nostr::sign_event(varnet::auth_event_draft(challenge_hex, origin, telemetry_now()), keys));
    return serialize_packet(PacketType::JoinRequest, req);
}

ChallengePacket challenge_of(const Message& m) {
    // Skips the type byte. The result is used unchecked, so m has to be a Challenge, as wait_type
    // and read_type make sure.
    return *decode_body<ChallengePacket>(std::span(m).subspan(1), 1 << 20);
}

// One address opens 150 connections; a second one must still be challenged and able to join with a
// signature.
TEST(HostileClients, OneAddressCannotTakeEveryChallenge) {
    LiveServer server({}, 400);
    std::vector<RawClient> flood;
    for (int i = 0; i < 150; ++i) {
        flood.emplace_back(server.port);
        ASSERT_TRUE(flood.back().upgrade()) << i;
    }
    // Until the server has taken in the whole flood, the challenge count below would prove little.
    ASSERT_TRUE(poll_until(
        [&] {
            std::lock_guard lock(server.mutex);
            return server.hs->sessions.table.size() >= 150;
        },
        10s));
    {
        // Held for this check alone: the steps below need the server to go on ticking.
        std::lock_guard lock(server.mutex);
        EXPECT_LE(server.hs->sessions.challenges.size(), server.hs->sessions.challenges_per_address)
            << "one address, one share";
    }

    RawClient other(server.port, 0, "127.0.0.2");
    ASSERT_GE(other.fd, 0);
    ASSERT_TRUE(other.upgrade());
    auto challenge = other.read_type(PacketType::Challenge, 1s);
    ASSERT_TRUE(challenge) << "the second address is challenged at once";
    auto ch = challenge_of(*challenge);
    ASSERT_TRUE(other.send_message(signed_join(ch.challenge, ch.origin, nostr::generate_keys())));
    EXPECT_TRUE(other.read_type(PacketType::JoinAccept, 5s));

    // The flood's own newest connections still got theirs: it crowded out only itself.
    EXPECT_TRUE(flood.back().read_type(PacketType::Challenge, 1s));
}

TEST(HostileClients, ChallengeNamesTheHttpsOriginAndJoinsAreBoundToIt) {
    LiveServer server;
    const std::string port = std::to_string(server.port);
    struct Case {
        const char* name;
        // The origin put into the signed event; the challenge itself is the one the server sent.
        std::string signed_for;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"the origin the challenge names", "https://127.0.0.1:" + port, true},
        {"the address an older game dialled", "ws://127.0.0.1:" + port, true},
        {"another port", "https://127.0.0.1:" + std::to_string(server.port + 1), false},
    };
    // One server serves every case, but each has its own connection, challenge and keys, so no
    // case depends on the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = connect_ws(server.url());
        ASSERT_TRUE(client);
        auto challenge = wait_type(**client, PacketType::Challenge, 5s);
        ASSERT_TRUE(challenge);
        auto ch = challenge_of(*challenge);
        EXPECT_EQ(ch.origin, "https://127.0.0.1:" + port);
        (*client)->send_to_server(signed_join(ch.challenge, c.signed_for, nostr::generate_keys()));
        if (c.accepted) {
            EXPECT_TRUE(wait_type(**client, PacketType::JoinAccept, 5s));
        } else {
            auto reject = wait_type(**client, PacketType::JoinReject, 5s);
            ASSERT_TRUE(reject);
            // Comparing the exact reason makes sure the join failed over its origin and not for
            // some other cause.
            EXPECT_EQ(decode_body<JoinRejectPacket>(std::span(*reject).subspan(1), 1 << 20)->reason,
                      "auth event origin mismatch");
        }
    }
}

}  // namespace
}  // namespace morvatel
