// The WebSocket server against clients that do not play by the rules: they stop
// reading, fall silent, or connect and never join. A well-behaved player is
// watched throughout. Everything stays on 127.0.0.1.
#include <gtest/gtest.h>

#include "loopback_port.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "entities/entity.hpp"
#include "fixtures.hpp"
#include "net/protocol.hpp"
#include "net/ws_transport.hpp"
#include "server/hosted_server.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A hosted server in WebSocket mode on a loopback port, ticked every 50 ms on
// a thread of its own, as the dedicated server's loop does.
struct LiveServer {
    test::TempWorlds worlds;
    std::unique_ptr<HostedServer> hs;
    std::uint16_t port = 0;
    std::mutex mutex;
    std::atomic<bool> running{true};
    std::thread ticker;

    explicit LiveServer(const std::function<void(HostedServer&)>& setup = {}) {
        auto started = HostedServer::start(0, "w", 5, 8, true, test::free_loopback_port(), 1);
        EXPECT_TRUE(started);
        hs = std::move(*started);
        if (setup) setup(*hs);
        for (int i = 0; i < 500 && hs->accept_shared->bound_port == 0; ++i) std::this_thread::sleep_for(5ms);
        port = hs->accept_shared->bound_port;
        ticker = std::thread([this] {
            auto next = Clock::now();
            while (running) {
                {
                    std::lock_guard lock(mutex);
                    hs->tick();
                }
                next += 50ms;
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~LiveServer() {
        running = false;
        ticker.join();
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/ws"; }
    std::size_t joined() { return hs->accept_shared->joined.load(); }
};

template <class Pred>
bool poll_until(Pred pred, std::chrono::milliseconds limit) {
    for (auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(5ms))
        if (pred()) return true;
    return pred();
}

std::optional<Message> wait_type(ClientTransport& c, PacketType type, std::chrono::milliseconds limit = 10s) {
    std::optional<Message> found;
    poll_until(
        [&] {
            while (auto m = c.try_recv_from_server())
                if (!m->empty() && (*m)[0] == static_cast<std::uint8_t>(type)) return found = std::move(m), true;
            return false;
        },
        limit);
    return found;
}

Message guest_join(const std::string& name) {
    JoinRequestPacket req;
    req.name = name;
    return serialize_packet(PacketType::JoinRequest, req);
}

// A hand-made WebSocket client: it can stop reading, stop writing, or stop
// halfway through its opening handshake.
struct RawClient {
    int fd = -1;

    explicit RawClient(std::uint16_t port, int receive_buffer = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
    }
    ~RawClient() { close(); }
    RawClient(RawClient&& o) noexcept : fd(std::exchange(o.fd, -1)) {}

    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    bool write_text(std::string_view s) { return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size()); }
    static constexpr std::string_view REQUEST_HEAD =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    bool upgrade() {
        if (!write_text(REQUEST_HEAD) ||
            !write_text("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"))
            return false;
        std::string head;
        char c;
        while (!head.ends_with("\r\n\r\n") && head.size() < 4096 && ::recv(fd, &c, 1, 0) == 1) head += c;
        return head.starts_with("HTTP/1.1 101");
    }
    // One masked binary frame (a zero mask leaves the payload as it is).
    bool send_message(const Message& m) {
        std::string frame{'\x82'};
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
    // Reads and throws away until the server ends the connection.
    bool ended_within(std::chrono::milliseconds limit) {
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        char buf[65536];
        return poll_until(
            [&] {
                for (;;) {
                    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                    if (n == 0) return true;
                    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
                }
            },
            limit);
    }
};

// Enough cows that every state update is a few kilobytes and a client that
// does not read backs up fast.
void herd(HostedServer& hs) {
    for (int i = 0; i < 300; ++i)
        spawn_mob(hs.server.sim.entities, MobType::Cow, {0.5f + float(i % 20), 90.0f, 0.5f + float(i / 20)});
}

TEST(HostileClients, ReaderThatNeverReadsIsClosedWithinItsQueueBound) {
    constexpr std::size_t bound = 256 * 1024;
    LiveServer server([](HostedServer& hs) {
        hs.accept_shared->send_queue_bytes = bound;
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
    ASSERT_TRUE(poll_until([&] { return server.joined() == 2; }, 5s));

    // The hog keeps sending inputs and never reads; the good player counts updates.
    std::size_t updates = 0;
    auto start = Clock::now();
    std::uint64_t seq = 0;
    bool hog_gone = poll_until(
        [&] {
            InputPacket in;
            in.sequence = ++seq;
            in.x = 0.5f, in.y = 80.0f, in.z = 0.5f;
            (void)hog.send_message(serialize_packet(PacketType::Input, in));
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
    EXPECT_LE(server.hs->accept_shared->queued_bytes_peak.load(), bound + 64 * 1024)
        << "the hog's queue stops at its bound; the good player's stays near empty";
    EXPECT_GE(double(updates) / seconds, 18.0) << updates << " updates in " << seconds << " s";
    EXPECT_TRUE(hog.ended_within(3s));
    // The good player is still served.
    EXPECT_TRUE(wait_type(**good, PacketType::StateUpdate, 2s));
}

TEST(HostileClients, SilentNonReaderLosesItsSocketAfterTheSilenceLimit) {
    LiveServer server([](HostedServer& hs) {
        hs.silence_timeout = 1s;
        herd(hs);
    });
    RawClient quiet(server.port, 4096);
    ASSERT_TRUE(quiet.upgrade());
    ASSERT_TRUE(quiet.send_message(guest_join("Quiet")));
    ASSERT_TRUE(poll_until([&] { return server.joined() == 1; }, 5s));
    EXPECT_EQ(server.hs->accept_shared->open_sockets.load(), 1u);

    // Silence limit, then at most the release grace: the socket is closed on
    // the server even though a write to it is stuck.
    auto silent_since = Clock::now();
    ASSERT_TRUE(poll_until([&] { return server.hs->accept_shared->open_sockets.load() == 0; }, 5s));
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
        std::function<bool(RawClient&)> stall;
    };
    const std::vector<Case> cases = {
        {"bare TCP", 40, [](RawClient&) { return true; }},
        {"half an HTTP upgrade", 40, [](RawClient& c) { return c.write_text(RawClient::REQUEST_HEAD); }},
        {"idle WebSocket", 40, [](RawClient& c) { return c.upgrade(); }},
        {"200 quick connects", 200, [](RawClient& c) { return c.upgrade(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveServer server([](HostedServer& hs) { hs.join_grace = 500ms; });
        std::vector<RawClient> held;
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
        std::lock_guard lock(server.mutex);
        EXPECT_LE(server.hs->challenges.size(), server.hs->unjoined_per_address + 2) << "challenges go with their slots";
    }
}

}  // namespace
}  // namespace morvatel
