#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <spawn.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "net/ws_transport.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

#include <cstdint>

// UBSan checks a call through a base class it has not seen before by reading
// the object's memory through a pipe: in a process out of descriptors it
// cannot, and reports every such call. Only the test that runs out of
// descriptors, in a program of its own, goes without that check; everywhere
// else it is passed on to the sanitizer as usual.
extern "C" void __ubsan_handle_dynamic_type_cache_miss_abort(void* data, std::uintptr_t pointer,
                                                             std::uintptr_t hash) {
    if (std::getenv("MORVATEL_TEST_OUT_OF_DESCRIPTORS")) return;
    using Handler = void (*)(void*, std::uintptr_t, std::uintptr_t);
    static const auto checker =
        reinterpret_cast<Handler>(::dlsym(RTLD_NEXT, "__ubsan_handle_dynamic_type_cache_miss_abort"));
    if (checker) checker(data, pointer, hash);
}
#endif

namespace morvatel {
namespace {

using namespace std::chrono_literals;

// A WebSocket accept loop on an ephemeral loopback port, stopped when the test ends.
struct WsServer {
    std::shared_ptr<WsAcceptShared> shared = std::make_shared<WsAcceptShared>();
    Receiver<std::unique_ptr<ServerTransport>> incoming;
    std::thread thread;

    explicit WsServer(std::size_t max_remote) {
        auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
        incoming = std::move(rx);
        auto t = spawn_ws_accept_thread(0, max_remote, shared, std::move(tx));
        EXPECT_TRUE(t);
        thread = std::move(*t);
        for (int i = 0; i < 500 && shared->bound_port == 0; ++i) std::this_thread::sleep_for(5ms);
    }
    ~WsServer() {
        shared->stop = true;
        thread.join();
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(shared->bound_port.load()) + "/ws"; }

    std::unique_ptr<ServerTransport> accept() {
        std::unique_ptr<ServerTransport> t;
        if (incoming.recv_for(t, 5s) != RecvStatus::Message) return nullptr;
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

Message numbered(std::uint32_t i) {
    return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 0xAB};
}

TEST(WebSocket, ThousandMessagesInOrderBothWays) {
    WsServer server(8);
    auto client = connect_ws(server.url());
    ASSERT_TRUE(client);
    // Sent before the connection is up: these wait and leave in order.
    for (std::uint32_t i = 0; i < 1000; ++i) (*client)->send_to_server(numbered(i));
    auto conn = server.accept();
    ASSERT_TRUE(conn);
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

TEST(WebSocket, ClosedSocketGivesExactlyOneLeave) {
    WsServer server(8);
    auto client = connect_ws(server.url());
    ASSERT_TRUE(client);
    (*client)->send_to_server(Message{1});
    auto conn = server.accept();
    ASSERT_TRUE(conn);
    ASSERT_EQ(wait_message([&] { return conn->try_recv_from_client(); }), Message{1});
    // An explicit leave, then the socket closes: the bridge adds one more.
    (*client)->send_to_server(Message{20});
    client->reset();
    EXPECT_EQ(wait_message([&] { return conn->try_recv_from_client(); }), Message{20});
    EXPECT_EQ(wait_message([&] { return conn->try_recv_from_client(); }), Message{20});
    EXPECT_EQ(wait_message([&] { return conn->try_recv_from_client(); }, 300ms), std::nullopt);
}

TEST(WebSocket, PlayerLimitRefusesBeforeHandshake) {
    WsServer server(1);
    auto first = connect_ws(server.url());
    ASSERT_TRUE(first);
    auto conn = server.accept();
    ASSERT_TRUE(conn);
    server.shared->joined = 1;  // the hosted server counts the join
    auto second = connect_ws(server.url());
    ASSERT_TRUE(second);
    (*second)->send_to_server(Message{1});
    std::unique_ptr<ServerTransport> none;
    EXPECT_NE(server.incoming.recv_for(none, 500ms), RecvStatus::Message);
    EXPECT_EQ(server.shared->connected.load(), 1u);

    // Once the first has left, the next is taken.
    server.shared->connected.fetch_sub(1);
    server.shared->joined.fetch_sub(1);
    auto third = connect_ws(server.url());
    ASSERT_TRUE(third);
    EXPECT_TRUE(server.accept());
}

TEST(WebSocket, OversizedBodyClosesOnlyThatConnection) {
    WsServer server(8);
    auto good = connect_ws(server.url());
    auto bad = connect_ws(server.url());
    ASSERT_TRUE(good && bad);
    (*good)->send_to_server(Message{1});
    (*bad)->send_to_server(Message{2});
    auto a = server.accept();
    auto b = server.accept();
    ASSERT_TRUE(a && b);
    auto first_a = wait_message([&] { return a->try_recv_from_client(); });
    auto& bad_conn = first_a == Message{2} ? a : b;
    auto& good_conn = first_a == Message{2} ? b : a;
    if (first_a != Message{2}) {
        ASSERT_EQ(wait_message([&] { return b->try_recv_from_client(); }), Message{2});
    }

    (*bad)->send_to_server(Message(1 + 64 * 1024 + 1, 1));
    EXPECT_EQ(wait_message([&] { return bad_conn->try_recv_from_client(); }), Message{20});

    Message limit(1 + 64 * 1024, 2);
    (*good)->send_to_server(limit);
    auto got = wait_message([&] { return good_conn->try_recv_from_client(); });
    if (got == Message{1}) got = wait_message([&] { return good_conn->try_recv_from_client(); });
    EXPECT_EQ(got, limit);
    good_conn->send_to_client(Message{31});
    EXPECT_EQ(wait_message([&] { return (*good)->try_recv_from_server(); }), Message{31});
}

TEST(WebSocket, StalledHandshakeBlocksNobody) {
    WsServer server(8);
    // A raw TCP peer that never sends its opening handshake.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(server.shared->bound_port.load());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    auto client = connect_ws(server.url());
    ASSERT_TRUE(client);
    EXPECT_TRUE(server.accept());
    ::close(fd);
}

// A client that sends faster than the server reads is slowed, not cut off:
// past the queue's bound the reading waits, so whatever the server says to
// it before letting it go (why, say) still reaches it.
TEST(WebSocket, AFullQueueHoldsTheReadingAndDropsNothing) {
    WsServer server(8);
    auto client = connect_ws(server.url());
    ASSERT_TRUE(client);
    auto conn = server.accept();
    ASSERT_TRUE(conn);
    const std::size_t sent = WS_SERVER_QUEUE_MESSAGES + 50;
    for (std::size_t i = 0; i < sent; ++i) (*client)->send_to_server(Message{1});
    // Nobody reads while the burst arrives on loopback.
    std::this_thread::sleep_for(300ms);
    std::size_t ones = 0;
    std::optional<Message> m;
    while (ones < sent && (m = wait_message([&] { return conn->try_recv_from_client(); }, 2s)) && *m == Message{1})
        ++ones;
    EXPECT_EQ(ones, sent);
    conn->send_to_client(Message{12});
    conn.reset();
    EXPECT_EQ(wait_message([&] { return (*client)->try_recv_from_server(); }, 2s), Message{12})
        << "the last word before the close";
}

// Runs this test again in a program of its own and expects it to pass there.
void pass_in_child_out_of_descriptors(const char* test) {
    std::vector<std::string> env{"MORVATEL_TEST_OUT_OF_DESCRIPTORS=1"};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = std::string("--gtest_filter=") + test;
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, exe, nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test failed in its own program";
}

// Out of descriptors, a waiting connection cannot be taken: the accept loop
// waits before trying again rather than spinning (and counting) without end,
// and takes the connection once a descriptor is free.
TEST(WebSocket, AcceptLoopOutOfDescriptorsWaitsBeforeTryingAgain) {
    if (!std::getenv("MORVATEL_TEST_OUT_OF_DESCRIPTORS"))
        return pass_in_child_out_of_descriptors("WebSocket.AcceptLoopOutOfDescriptorsWaitsBeforeTryingAgain");
    WsServer server(8);
    // Only the first line goes out; the rest are counted for one summary.
    server.shared->connection_lines.reset(RepeatedLines(std::chrono::hours(1)));
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(server.shared->bound_port.load());
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    const int lowest_free = ::dup(0);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit tight = was;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &was), 0);
    ASSERT_EQ(connected, 0);

    std::size_t retries = 0;
    for (const std::string& summary : server.shared->connection_lines.due(std::chrono::steady_clock::now() + 2h)) {
        ASSERT_NE(summary.find("WS accept error"), std::string::npos) << summary;
        auto open = summary.rfind('(');
        std::from_chars(summary.data() + open + 1, summary.data() + summary.size(), retries);
    }
    EXPECT_GE(retries, 1u) << "it kept trying";
    EXPECT_LE(retries, 20u) << "in half a second, at a pause between tries";
    // A descriptor free again: the connection is taken (its handshake then
    // times out, which is all a raw socket asks for).
    for (int i = 0; i < 500 && server.shared->open_sockets.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.shared->open_sockets.load(), 1u);
    ::close(fd);
}

TEST(WebSocket, UnreachableOrBadAddressStaysSilent) {
    for (std::string address : {"ws://127.0.0.1:1/", "http://127.0.0.1:1/", "127.0.0.1:1"}) {
        auto client = connect_ws(address);
        ASSERT_TRUE(client);
        (*client)->send_to_server(Message{1});
        EXPECT_EQ(wait_message([&] { return (*client)->try_recv_from_server(); }, 200ms), std::nullopt);
    }
}


// A connection the server lets go ends with a close frame, not a dropped
// socket: code 1000 and the server's reason, cut to what a frame holds
// without splitting a character.
TEST(WebSocket, LettingGoSendsACloseFrameWithTheReason) {
    namespace beast = boost::beast;
    namespace websocket = beast::websocket;
    using tcp = boost::asio::ip::tcp;
    std::string long_reason;
    while (long_reason.size() < 200) long_reason += "é";  // two bytes each
    struct Case {
        const char* what;
        std::string reason;
        std::string seen;
    };
    const Case cases[] = {
        {"a kick's reason", "The server's operator removed you from this server.",
         "The server's operator removed you from this server."},
        {"no reason", "", ""},
        {"too long: cut at a character", long_reason, long_reason.substr(0, 122)},
    };
    for (const Case& c : cases) {
        WsServer server(8);
        boost::asio::io_context ioc;
        websocket::stream<tcp::socket> ws(ioc);
        ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), server.shared->bound_port.load()});
        ws.handshake("127.0.0.1", "/ws");
        auto conn = server.accept();
        ASSERT_TRUE(conn) << c.what;
        conn->send_to_client(Message{7});
        conn->say_goodbye(c.reason);
        conn.reset();
        beast::flat_buffer buffer;
        beast::error_code ec;
        ws.read(buffer, ec);
        ASSERT_FALSE(ec) << c.what << ": what was queued goes first";
        buffer.consume(buffer.size());
        ws.read(buffer, ec);
        EXPECT_EQ(ec, websocket::error::closed) << c.what << ": " << ec.message();
        EXPECT_EQ(ws.reason().code, websocket::close_code::normal) << c.what;
        EXPECT_EQ(std::string(ws.reason().reason.data(), ws.reason().reason.size()), c.seen) << c.what;
    }
}

}  // namespace
}  // namespace morvatel
