// What connections that never join and guests that flood cost the server's
// log: one line each, and the same line at most once a window, the rest summarised.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "fixtures.hpp"
#include "loopback_port.hpp"
#include "net/ws_transport.hpp"
#include "server/hosted_server.hpp"
#include "common/encoding.hpp"
#include "common/repeated_lines.hpp"
#include "identity/varnet/auth_event.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"
#include "server/console_telemetry.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;
using Clock = RepeatedLines::Clock;

TEST(RepeatedLines, TheSameLineGoesOutOnceAWindowAndTheRestAsOneSummary) {
    RepeatedLines lines(1s);
    const Clock::time_point t0{};
    struct Step {
        Clock::duration at;
        const char* text;        // a line offered, or null to ask for summaries
        std::vector<std::string> out;
    };
    const std::string a = "Connection from 10.0.0.1 closed without joining: no join within 10 s";
    const std::string b = "Connection from 10.0.0.2 closed without joining: no join within 10 s";
    const Step steps[] = {
        {0ms, a.c_str(), {a}},
        {100ms, a.c_str(), {}},
        {200ms, b.c_str(), {b}},  // another address is another line
        {300ms, a.c_str(), {}},
        {900ms, nullptr, {}},  // not a second yet
        {1000ms, nullptr, {a + " (2 more like it in the last 1 s)"}},
        {1500ms, a.c_str(), {}},  // within a second of the summary
        {2000ms, a.c_str(), {}},
        {2100ms, nullptr, {a + " (2 more like it in the last 1 s)"}},
        {4000ms, nullptr, {}},  // nothing held: forgotten
        {4100ms, a.c_str(), {a}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(s.at).count());
        std::vector<std::string> out;
        if (s.text) {
            if (auto line = lines.line(s.text, t0 + s.at)) out.push_back(*line);
        } else {
            out = lines.due(t0 + s.at);
        }
        EXPECT_EQ(out, s.out);
    }
}

// Lines that all differ still share one budget: past it they are counted,
// summaries too, and the count goes out as one line once its span has passed.
TEST(RepeatedLines, LinesThatDifferShareABudgetAndTheRestGoOutAsACount) {
    // Four lines in 10 s: three ordinary, one kept for the count.
    auto budget = std::make_shared<LineBudget>(4, 10s);
    RepeatedLines lines(1s, 4096, budget);
    RepeatedLines other(1s, 4096, budget);  // another source of the same churn
    const Clock::time_point t0{};
    struct Step {
        Clock::duration at;
        RepeatedLines* from;
        const char* text;  // a line offered, or null to ask for summaries
        std::vector<std::string> out;
    };
    const Step steps[] = {
        {0ms, &lines, "Join accepted on slot 1", {"Join accepted on slot 1"}},
        {100ms, &lines, "Join accepted on slot 1", {}},  // held for its summary
        {200ms, &other, "Player 1 disconnected", {"Player 1 disconnected"}},
        {300ms, &lines, "Join accepted on slot 2", {"Join accepted on slot 2"}},
        {400ms, &other, "Player 2 disconnected", {}},  // over the budget: counted
        {500ms, &lines, "Join accepted on slot 3", {}},
        {1500ms, &lines, nullptr, {}},  // the summary of slot 1 is over the budget too
        {5000ms, &lines, nullptr, {}},  // the count waits a span from the first left out
        {10400ms, &other, nullptr, {"3 more lines from outside left out of the log in the last 10 s"}},
        {10500ms, &lines, nullptr, {}},
        {10600ms, &lines, "Player 3 disconnected", {"Player 3 disconnected"}},  // the span has passed
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(s.at).count());
        std::vector<std::string> out;
        if (s.text) {
            if (auto line = s.from->line(s.text, t0 + s.at)) out.push_back(*line);
        } else {
            out = s.from->due(t0 + s.at);
        }
        EXPECT_EQ(out, s.out);
    }
}

TEST(ConnectionLog, AConnectionThatNeverJoinsWritesOneLine) {
    test::TempWorlds worlds;
    test::LogCapture hosted{"morvatel_engine::hosted_server", 4096};
    test::LogCapture transport{"morvatel_engine::ws_transport", 4096};
    const std::uint16_t port = test::free_loopback_port();
    auto started = HostedServer::start(0, "w", 5, 16, true, port, 1);
    ASSERT_TRUE(started) << started.error();
    HostedServer& hs = **started;
    // A window longer than the test: every repeat is held for its summary.
    hs.sessions.connection_lines = RepeatedLines(1h);
    // The server's lines: the clients here share the transport's log.
    auto written = [&] {
        std::size_t n = hosted.lines().size();
        for (const auto& l : transport.lines())
            n += l.find("Connected to server") == std::string::npos && l.find("client bridge") == std::string::npos;
        return n;
    };
    auto tick_until = [&](auto done) {
        for (auto end = Clock::now() + 30s; Clock::now() < end && !done();) {
            hs.tick();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    };
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/ws";
    auto open = [&](std::size_t n) {
        std::vector<std::unique_ptr<WebSocketClientTransport>> out;
        for (std::size_t i = 0; i < n; ++i) {
            auto c = connect_ws(url);
            EXPECT_TRUE(c) << c.error();
            if (c) out.push_back(std::move(*c));
        }
        EXPECT_TRUE(tick_until([&] { return hs.session_count() == n; }));
        return out;
    };
    auto time_out_all = [&] {
        hs.sessions.join_timeout = 0s;
        EXPECT_TRUE(tick_until([&] { return hs.session_count() == 0; }));
        hs.sessions.join_timeout = 10s;
    };
    const std::size_t at_start = written();

    auto first = open(1);
    time_out_all();
    EXPECT_EQ(written(), at_start + 1);
    EXPECT_EQ(hosted.count_containing("Connection from 127.0.0.1 closed without joining: no join within 0 s"), 1u);

    auto more = open(5);
    time_out_all();
    EXPECT_EQ(written(), at_start + 1) << "the same line again from the same address waits for its summary";

    auto leaving = open(1);
    leaving.clear();
    EXPECT_TRUE(tick_until([&] { return hs.session_count() == 0; }));
    EXPECT_EQ(written(), at_start + 2);
    EXPECT_EQ(hosted.count_containing("Connection from 127.0.0.1 closed without joining: it went away"), 1u);
}

// A guest sending far more inputs than a tick takes, each over the edit
// budget, and moving too fast: each kind of warning is written once for it,
// the rest held for the summary.
TEST(ConnectionLog, AFloodingGuestWritesEachWarningOnce) {
    test::TempWorlds worlds;
    test::LogCapture hosted{"morvatel_engine::hosted_server", 4096};
    test::LogCapture server{"morvatel_engine::server", 4096};
    auto started = HostedServer::start(0, "w", 5, 4, true, 0, 1);
    ASSERT_TRUE(started) << started.error();
    HostedServer& hs = **started;
    auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
    hs.endpoint.new_transports = std::move(rx);
    auto pair = make_channel_pair();
    tx.send(std::move(pair.server));
    hs.tick();
    JoinRequestPacket req;
    req.name = "Flood";
    pair.client.send_to_server(serialize_packet(PacketType::JoinRequest, req));
    hs.tick();
    ASSERT_TRUE(hs.session_of(0) && hs.session_of(0)->serving());
    // Longer than the test: every repeat is held for its summary.
    hs.sessions.peer_lines = RepeatedLines(1h);
    hs.server.peer_lines = RepeatedLines(1h);
    hs.server.physics = [](PlayerBody& b, const PlayerIntent&, const Camera&, const World&, const BlockRegistry&,
                           PlayMode) { b.position[0] += 3.0f; };
    const std::size_t at_start = hosted.lines().size() + server.lines().size();
    std::uint64_t seq = 0;
    for (int tick = 0; tick < 60; ++tick) {
        for (int i = 0; i < 100; ++i) {
            InputPacket in;
            in.sequence = ++seq;
            in.health = 20;
            for (int e = 0; e < 6; ++e) in.block_edits.push_back({e, 70 + e, 2, block::STONE, 0});
            pair.client.send_to_server(serialize_packet(PacketType::Input, in));
        }
        hs.tick();
        while (pair.client.try_recv_from_server()) {
        }
    }
    EXPECT_EQ(hosted.count_containing("exceeded packet budget"), 1u);
    EXPECT_EQ(server.count_containing("speed cap: clamped"), 1u);
    EXPECT_LE(hosted.lines().size() + server.lines().size() - at_start, 4u);
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

// Strangers joining and leaving over and over, and connections that never
// join but flood: whatever they do, the server writes its budget of lines.
TEST(ConnectionLog, ChurnFromOutsideWritesNoMoreThanItsBudget) {
    test::TempWorlds worlds;
    test::LogCapture hosted{"morvatel_engine::hosted_server", 4096};
    test::LogCapture server{"morvatel_engine::server", 4096};
    struct Bound {
        ChurnBound was = churn_bound();
        Bound() { churn_bound() = {10, 1h}; }
        ~Bound() { churn_bound() = was; }
    } bound;
    auto started = HostedServer::start(0, "w", 5, 16, true, 0, 1);
    ASSERT_TRUE(started) << started.error();
    HostedServer& hs = **started;
    auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
    hs.endpoint.new_transports = std::move(rx);
    const std::size_t at_start = hosted.lines().size() + server.lines().size();
    std::size_t joins = 0;
    for (int visit = 0; visit < 40; ++visit) {
        auto pair = make_channel_pair();
        tx.send(std::move(pair.server));
        hs.tick();
        JoinRequestPacket req;
        req.name = "Stranger" + std::to_string(visit);
        pair.client.send_to_server(serialize_packet(PacketType::JoinRequest, req));
        hs.tick();
        joins += hs.session_of(0) && hs.session_of(0)->serving();
        pair.client.send_to_server(single_byte_message(PacketType::Leave));
        hs.tick();
    }
    EXPECT_EQ(joins, 40u) << "every visit joined";
    for (int visit = 0; visit < 20; ++visit) {
        auto pair = make_channel_pair();
        tx.send(std::move(pair.server));
        hs.tick();
        for (int i = 0; i < 50; ++i) pair.client.send_to_server(single_byte_message(PacketType::Ping));
        hs.tick();
    }
    EXPECT_GE(hosted.count_containing("Join accepted"), 1u);
    EXPECT_LE(hosted.lines().size() + server.lines().size() - at_start, 9u) << "the tenth is kept for the count";

    // A player the server knows is never hidden by the strangers' churn: one
    // who played here for minutes, and one on the allowlist. A stranger's key
    // grown in a minute (hurt, holding a block, sprinting and editing) is churn.
    const nostr::Keys regular = nostr::generate_keys(), grown = nostr::generate_keys(), listed = nostr::generate_keys();
    hs.server.known_players.keep(
        KeptPlayer{hex_encode(regular.pubkey), {}, 0, KeptDeeds{10 * 60 * TICKS_PER_SECOND, 30, 80}});
    KeptPlayer stranger{hex_encode(grown.pubkey), {}, 0, KeptDeeds{60 * TICKS_PER_SECOND, 4800, 336}};
    stranger.record.health = 19.0f;
    stranger.record.inventory = {SavedSlot::block(3, 1)};
    hs.server.known_players.keep(stranger);
    const std::size_t joined_before = hosted.count_containing("Join accepted");
    for (const nostr::Keys* keys : {&regular, &grown, &listed}) {
        if (keys == &listed) hs.admin.allowlist = {listed.pubkey};
        auto pair = make_channel_pair();
        tx.send(std::move(pair.server));
        hs.tick();
        std::optional<ChallengePacket> ch;
        while (auto m = pair.client.try_recv_from_server())
            if ((*m)[0] == static_cast<std::uint8_t>(PacketType::Challenge))
                ch = decode_body<ChallengePacket>(std::span(*m).subspan(1), 1 << 20).value();
        ASSERT_TRUE(ch);
        JoinRequestPacket req;
        req.auth_event = varnet::auth_wire_from_event(
            nostr::sign_event(varnet::auth_event_draft(ch->challenge, ch->origin, telemetry_now()), *keys));
        pair.client.send_to_server(serialize_packet(PacketType::JoinRequest, req));
        hs.tick();
        ASSERT_TRUE(std::ranges::any_of(hs.sessions.table, [&](const PlayerSession& x) {
            return x.serving() && x.key == keys->pubkey;
        }));
        pair.client.send_to_server(single_byte_message(PacketType::Leave));
        hs.tick();
    }
    EXPECT_EQ(hosted.count_containing("Join accepted"), joined_before + 2) << "the grown stranger's is churn";
    EXPECT_EQ(hosted.count_containing("is back at"), 1u) << "the one who played here";
}

}  // namespace
}  // namespace morvatel
