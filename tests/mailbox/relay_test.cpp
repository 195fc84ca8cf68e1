/*
 * Checks the relay side of the mailbox: the text frames, publishing one event, fetching wraps, and
 * the thread wrapper that turns exceptions into errors. Frame tests work on plain strings, while
 * the publish and fetch tests connect to a loopback relay whose mode decides how it answers or
 * misbehaves. Events are stored there over a separate connection and must be acknowledged before a
 * fetch is made. Nearly all exchanges use shortened limits, so the timeout cases end quickly.
 */
#include <gtest/gtest.h>

#include "common/encoding.hpp"
#include "loopback_port.hpp"
#include "mailbox/relay.hpp"
#include "nostr/nip59.hpp"
#include "nostr/relay_client.hpp"
#include "nostr/support/loopback_relay.hpp"

using namespace morvatel;
using namespace morvatel::native_mailbox;
using morvatel::testing::LoopbackRelay;
using morvatel::testing::RelayMode;

namespace {

// Short waits so the table runs quickly; the real limits are checked apart.
const relay::Limits QUICK{.connect = std::chrono::milliseconds(1500),
                          .send = std::chrono::milliseconds(1500),
                          .ok_wait = std::chrono::milliseconds(600),
                          .fetch_wait = std::chrono::milliseconds(600)};

nostr::Event wrap_for(const nostr::Bytes32& to, std::uint64_t at = 1000) {
    // A new signing key for every call gives each event its own id, even when time and recipient
    // are equal, so the relay has no duplicates to merge.
    return nostr::sign_event({.created_at = at, .kind = 1059, .tags = {{"p", hex_encode(to)}}, .content = "x"},
                             nostr::generate_keys());
}

// Stores events on the relay over one connection.
void store_all(const LoopbackRelay& relay, const std::vector<nostr::Event>& events) {
    auto conn = nostr::RelayConnection::connect(relay.url()).value();
    // All events go out before any answer is read; the loop below then collects the
    // acknowledgements.
    for (const auto& e : events) ASSERT_TRUE(conn->send_text(relay::event_frame(e)));
    std::size_t oks = 0;
    // One deadline covers the whole batch, not each read.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (oks < events.size()) {
        auto m = conn->read(deadline);
        ASSERT_TRUE(m && *m) << "relay stopped acknowledging";
        // Frames other than OK add nothing to the count. Waiting for one OK per event means the
        // events have been handled before the caller fetches them.
        oks += std::holds_alternative<relay::Ok>(relay::parse_frame((*m)->data, ""));
    }
}

}  // namespace

TEST(MailboxRelay, Frames) {
    nostr::Event e{.created_at = 7, .kind = 1059, .tags = {{"p", "ab"}}, .content = "a\"b"};
    // Repeated bytes make the expected hex easy to write: 32 bytes of 0x11 become 64 times the
    // digit 1, and the 64 signature bytes become 128 digits.
    e.id.fill(0x11);
    e.pubkey.fill(0x22);
    e.sig.fill(0x33);
    // The comparison is exact, so it also fixes the alphabetical key order, the lack of spaces and
    // the escaped quote in the content.
    EXPECT_EQ(relay::event_frame(e), R"(["EVENT",{"content":"a\"b","created_at":7,"id":")" + std::string(64, '1') +
                                         R"(","kind":1059,"pubkey":")" + std::string(64, '2') + R"(","sig":")" +
                                         std::string(128, '3') + R"(","tags":[["p","ab"]]}])");
    // A since of 0 is written out, not dropped from the filter.
    EXPECT_EQ(relay::req_frame("mb", std::string(64, 'a'), 0),
              R"(["REQ","mb",{"#p":[")" + std::string(64, 'a') + R"("],"kinds":[1059],"since":0}])");

    std::string ev = nostr::event_to_json(wrap_for(e.pubkey));
    // The variant index tells the outcomes apart: 0 is an event for our subscription, 1 its end of
    // stored events, 2 an OK, and 3 everything else. Changing the order of the alternatives in
    // Frame breaks this table.
    auto kind = [](const relay::Frame& f) { return f.index(); };
    const std::pair<std::string, std::size_t> cases[] = {
        {R"(["EVENT","mb",)" + ev + "]", 0},
        {R"(["EVENT","other",)" + ev + "]", 3},
        {R"(["EVENT","mb"])", 3},
        {R"(["EVENT","mb",{"id":1}])", 3},
        {R"(["EOSE","mb"])", 1},
        {R"(["EOSE","x"])", 3},
        {R"(["OK","ab",true,"fine"])", 2},
        {R"(["CLOSED","mb","bye"])", 3},
        {R"(["NOTICE","hi"])", 3},
        {"not json", 3},
        {"[]", 3},
        {"[1,2]", 3},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(kind(relay::parse_frame(text, "mb")), want) << text;
    auto ok = std::get<relay::Ok>(relay::parse_frame(R"(["OK","ab",true])", ""));
    EXPECT_EQ(ok.event_id, "ab");
    EXPECT_TRUE(ok.accepted);
    // Only a literal JSON true counts as accepted; an absent flag or the string "yes" parses as an
    // OK that refuses.
    EXPECT_FALSE(std::get<relay::Ok>(relay::parse_frame(R"(["OK","ab"])", "")).accepted);
    EXPECT_FALSE(std::get<relay::Ok>(relay::parse_frame(R"(["OK","ab","yes"])", "")).accepted);
}

TEST(MailboxRelay, RealLimits) {
    // These are the defaults. QUICK replaces the four waits but leaves max_events alone, so the
    // tests below still run with the cap of 500.
    relay::Limits real;
    EXPECT_EQ(real.connect, std::chrono::seconds(10));
    EXPECT_EQ(real.send, std::chrono::seconds(5));
    EXPECT_EQ(real.ok_wait, std::chrono::seconds(5));
    EXPECT_EQ(real.fetch_wait, std::chrono::seconds(10));
    EXPECT_EQ(real.max_events, 500u);
}

TEST(MailboxRelay, Publish) {
    auto to = nostr::generate_keys().pubkey;
    struct Case {
        RelayMode mode;
        std::string error_start;  // empty: success
    };
    // OtherIdFirst acknowledges a different event first, so publish has to compare ids and read
    // on. Silent runs into the 600 ms ok_wait.
    const Case cases[] = {
        {RelayMode::Normal, ""},
        {RelayMode::OtherIdFirst, ""},
        {RelayMode::Reject, "relay rejected event "},
        {RelayMode::Close, "relay closed before OK for "},
        {RelayMode::Silent, "timed out waiting for OK on "},
    };
    for (const auto& c : cases) {
        LoopbackRelay relay(c.mode, "no thanks");
        auto e = wrap_for(to);
        auto sent = relay::publish(relay.url(), e, QUICK);
        if (c.error_start.empty()) {
            EXPECT_TRUE(sent) << sent.error();
        } else {
            ASSERT_FALSE(sent);
            // The full error is compared, so the "no thanks" given to the relay would make the
            // check fail if it were passed on.
            EXPECT_EQ(sent.error(), c.error_start + hex_encode(e.id)) << "the relay's own words stay out";
        }
    }
}

TEST(MailboxRelay, ConnectFailures) {
    // Nothing listens on this port, so the connection is refused at once.
    auto port = test::free_loopback_port();
    std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
    auto sent = relay::publish(url, wrap_for({}), QUICK);
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().starts_with("connect " + url + ": ")) << sent.error();

    // This relay never completes the WebSocket upgrade, so only the connect limit can end the
    // attempt. The 10 second bound equals the real limit, so a fetch that ignored the 1.5 seconds
    // in QUICK would fail here.
    LoopbackRelay stalled(RelayMode::NeverUpgrade);
    auto start = std::chrono::steady_clock::now();
    auto fetched = relay::fetch_wraps(stalled.url(), std::string(64, 'a'), 0, QUICK);
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(fetched.error().starts_with("connect " + stalled.url())) << fetched.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(MailboxRelay, Fetch) {
    auto me = nostr::generate_keys().pubkey;
    LoopbackRelay relay;
    // Two of the three are tagged for us; the third is there to show that the p filter is applied.
    store_all(relay, {wrap_for(me, 10), wrap_for(nostr::generate_keys().pubkey, 10), wrap_for(me, 20)});
    auto got = relay::fetch_wraps(relay.url(), hex_encode(me), 0, QUICK);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->size(), 2u);
    EXPECT_EQ(relay.received().back(), relay::req_frame("mb", hex_encode(me), 0));

    // The events are still stored, but the relay no longer marks their end. The fetch then runs
    // for its full 600 ms and must report success with the two it has.
    relay.set_mode(RelayMode::NoEose);
    got = relay::fetch_wraps(relay.url(), hex_encode(me), 0, QUICK);
    ASSERT_TRUE(got) << "no EOSE: what came before the time limit";
    EXPECT_EQ(got->size(), 2u);
}

TEST(MailboxRelay, AFetchKeepsAtMost500) {
    auto me = nostr::generate_keys().pubkey;
    LoopbackRelay relay;
    std::vector<nostr::Event> many;
    // Times run from 1000 to 1599. Only the number kept is checked below, not which 500 they are.
    for (int i = 0; i < 600; ++i) many.push_back(wrap_for(me, 1000 + i));
    store_all(relay, many);
    // The relay answers with end-of-stored-events, so a long wait costs nothing when all goes well
    // and a slow machine cannot cut the 600 short.
    relay::Limits patient = QUICK;
    patient.fetch_wait = std::chrono::seconds(60);
    auto got = relay::fetch_wraps(relay.url(), hex_encode(me), 0, patient);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 500u);
}

TEST(MailboxRelay, ExchangeThreadTurnsExceptionsIntoAnError) {
    // An exception leaving a plain std::thread would end the whole program. The wrapper catches it
    // and returns a fixed text, without the "boom" of the original message.
    auto r = run_on_worker_thread([] { throw std::runtime_error("boom"); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "relay io thread panicked");
    EXPECT_TRUE(run_on_worker_thread([] {}));
}
