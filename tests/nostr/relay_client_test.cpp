// The WebSocket relay client against the loopback relay.
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "common/encoding.hpp"
#include "nostr/event.hpp"
#include "nostr/relay_client.hpp"
#include "nostr/support/loopback_relay.hpp"

using namespace morvatel;
using namespace morvatel::nostr;
using morvatel::testing::LoopbackRelay;
using morvatel::testing::RelayMode;
using Clock = std::chrono::steady_clock;

namespace {

// Records a failed connection as a test failure and returns null, so callers must check the
// pointer before using it.
std::unique_ptr<RelayConnection> open(const LoopbackRelay& relay) {
    auto c = RelayConnection::connect(relay.url(), std::chrono::seconds(5));
    EXPECT_TRUE(c) << (c ? "" : c.error());
    return c ? std::move(*c) : nullptr;
}

std::string next_text(RelayConnection& c) {
    auto m = c.read(Clock::now() + std::chrono::seconds(5));
    // The result has two layers: an error when the connection failed, and an empty value when the
    // time ran out. Both end as an empty string, which the caller's comparison then reports.
    EXPECT_TRUE(m && *m) << (m ? "timed out" : m.error());
    if (!m || !*m) return {};
    EXPECT_EQ((*m)->kind, WsMessageKind::Text);
    return (*m)->data;
}

std::string event_frame(const Event& e) { return "[\"EVENT\"," + event_to_json(e) + "]"; }

}  // namespace

TEST(RelayUrl, Parsing) {
    struct Case {
        const char* url;
        bool ok;
        bool tls;
        const char* host;
        const char* port;
        const char* target;
    };
    const Case cases[] = {
        {"ws://127.0.0.1:7000", true, false, "127.0.0.1", "7000", "/"},
        {"wss://relay.example.com/path?x=1", true, true, "relay.example.com", "443", "/path?x=1"},
        {"WSS://relay.example.com", true, true, "relay.example.com", "443", "/"},
        {"ws://[::1]:81/r", true, false, "::1", "81", "/r"},
        {"ws://host?q", true, false, "host", "80", "/?q"},
        {"http://relay.example.com", false, false, "", "", ""},
        {"ws://:80", false, false, "", "", ""},
        {"ws://host:99999", false, false, "", "", ""},
        {"ws://host:x1", false, false, "", "", ""},
        {"ws://user@host", false, false, "", "", ""},
    };
    for (const auto& c : cases) {
        auto u = parse_relay_url(c.url);
        ASSERT_EQ(u.has_value(), c.ok) << c.url;
        // A refused URL has no parts to compare.
        if (!c.ok) continue;
        EXPECT_EQ(u->tls, c.tls) << c.url;
        EXPECT_EQ(u->host, c.host) << c.url;
        EXPECT_EQ(u->port, c.port) << c.url;
        EXPECT_EQ(u->target, c.target) << c.url;
    }
}

TEST(RelayClient, PublishStoreQueryAndLiveBroadcast) {
    LoopbackRelay relay;
    Keys keys = generate_keys();
    auto listener = open(relay);
    ASSERT_TRUE(listener);
    ASSERT_TRUE(listener->send_text("[\"REQ\",\"live\",{\"kinds\":[1]}]"));
    // Waiting for EOSE makes sure the subscription stands before the event is published. Otherwise
    // the event could arrive as a stored one, and live delivery would go untested.
    EXPECT_EQ(next_text(*listener), "[\"EOSE\",\"live\"]");

    auto writer = open(relay);
    ASSERT_TRUE(writer);
    Event e = sign_event({100, 1, {}, "hi"}, keys);
    ASSERT_TRUE(writer->send_text(event_frame(e)));
    // The OK answers the writer, while the event itself goes to the listener, so each connection
    // is read for its own message.
    std::string ok = next_text(*writer);
    EXPECT_NE(ok.find("\"OK\""), std::string::npos);
    EXPECT_NE(ok.find("true"), std::string::npos) << ok;
    EXPECT_NE(next_text(*listener).find(hex_encode(e.id)), std::string::npos);

    // A later subscriber gets the stored event, then EOSE.
    auto late = open(relay);
    ASSERT_TRUE(late);
    ASSERT_TRUE(late->send_text("[\"REQ\",\"s\",{\"authors\":[\"" + hex_encode(e.pubkey) + "\"]}]"));
    EXPECT_NE(next_text(*late).find("[\"EVENT\",\"s\""), std::string::npos);
    EXPECT_EQ(next_text(*late), "[\"EOSE\",\"s\"]");
    // Delivery to two subscribers must not store the event twice.
    EXPECT_EQ(relay.events().size(), 1u);
}

TEST(RelayClient, PingsNeverSurfaceAndTimeoutsKeepTheReadPending) {
    LoopbackRelay relay(RelayMode::PingFirst);
    auto c = open(relay);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->send_text(event_frame(sign_event({1, 1, {}, ""}, generate_keys()))));
    // The ping is answered inside; the first message seen is the OK.
    EXPECT_NE(next_text(*c).find("\"OK\""), std::string::npos);

    // Nothing has been sent, so this read has to run out of time. That is an empty value and not
    // an error, and the connection stays usable.
    auto quiet = c->read(Clock::now() + std::chrono::milliseconds(50));
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(*quiet);
    // Sent after the read that timed out; the next read must still deliver it, which shows that
    // giving up neither lost the message nor closed the socket.
    relay.push_to_all("[\"NOTICE\",\"later\"]");
    EXPECT_EQ(next_text(*c), "[\"NOTICE\",\"later\"]");
}

TEST(RelayClient, CloseAndConnectFailures) {
    LoopbackRelay relay(RelayMode::Close);
    auto c = open(relay);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->send_text(event_frame(sign_event({1, 1, {}, ""}, generate_keys()))));
    auto m = c->read(Clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE(m && *m) << (m ? "timed out" : m.error());
    // A close by the relay arrives as a message of its own kind, not as a failed read.
    EXPECT_EQ((*m)->kind, WsMessageKind::Closed);

    std::uint16_t closed_port;
    {
        // Takes a port the system has just handed out and gives it back at the end of the block,
        // so the connection below finds nobody listening.
        LoopbackRelay gone;
        closed_port = gone.port();
    }
    auto refused = RelayConnection::connect("ws://127.0.0.1:" + std::to_string(closed_port) + "/");
    ASSERT_FALSE(refused);
    // Errors begin with the stage that failed, here "tcp", and below "websocket upgrade" or "tls".
    EXPECT_TRUE(refused.error().starts_with("tcp: ")) << refused.error();
}

TEST(RelayClient, HandshakeTimeoutAndTlsOnWss) {
    // A listener that never answers: the kernel completes TCP, the upgrade stalls.
    boost::asio::io_context ioc;
    // Port 0 lets the system choose a free one. accept() is never called, so no answer to the
    // upgrade can come.
    boost::asio::ip::tcp::acceptor mute(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const std::string port = std::to_string(mute.local_endpoint().port());
    auto start = Clock::now();
    auto stalled = RelayConnection::connect("ws://127.0.0.1:" + port + "/", std::chrono::milliseconds(200));
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error(), "websocket upgrade: timed out");
    // The bound is far above the 200 ms limit to allow for slow machines, yet below a wait for
    // some longer default.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));

    // wss:// speaks TLS first; a plain relay cannot complete it.
    LoopbackRelay plain;
    auto tls = RelayConnection::connect("wss://127.0.0.1:" + std::to_string(plain.port()) + "/", std::chrono::seconds(5));
    ASSERT_FALSE(tls);
    EXPECT_TRUE(tls.error().starts_with("tls: ")) << tls.error();
}

TEST(RelayClient, WssVerifiesTheCertificateAndHostName) {
    // The certificate is made for the name "localhost", which is what sets the last two
    // connections apart.
    const auto tls = morvatel::testing::make_self_signed("localhost");
    LoopbackRelay relay(RelayMode::Normal, {}, tls);
    const std::string port = std::to_string(relay.port());

    // Tried before the certificate is trusted, so the refusal here is about its origin while the
    // name is right.
    auto untrusted = RelayConnection::connect("wss://localhost:" + port + "/", std::chrono::seconds(5));
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().starts_with("tls: ")) << untrusted.error();

    // Trust the certificate the way an operator would, through OpenSSL's own variable.
    const auto ca = std::filesystem::temp_directory_path() / ("morvatel-ca-" + std::to_string(::getpid()) + ".pem");
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before a connection reads it.
    std::ofstream(ca) << tls.cert_pem;
    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
    // Both connections are made while the variable is set and judged only after it is cleared and
    // the file removed, so a failed assertion cannot leave either behind for other tests.
    auto trusted = RelayConnection::connect("wss://localhost:" + port + "/", std::chrono::seconds(5));
    // It reaches the same relay with the same trusted certificate, so the host name is the one
    // thing left to refuse.
    auto wrong_name = RelayConnection::connect("wss://127.0.0.1:" + port + "/", std::chrono::seconds(5));
    ::unsetenv("SSL_CERT_FILE");
    std::filesystem::remove(ca);

    ASSERT_TRUE(trusted) << trusted.error();
    ASSERT_TRUE((*trusted)->send_text(event_frame(sign_event({1, 1, {}, "over tls"}, generate_keys()))));
    EXPECT_NE(next_text(**trusted).find("\"OK\""), std::string::npos);
    ASSERT_FALSE(wrong_name);  // the certificate names localhost only
    EXPECT_TRUE(wrong_name.error().starts_with("tls: ")) << wrong_name.error();
}
