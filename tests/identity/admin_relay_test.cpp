// Relay frames and publishing one event to the loopback relay.
#include <algorithm>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "identity/server_identity/admin_relay.hpp"
#include "nostr/support/loopback_relay.hpp"

using namespace morvatel;
using namespace morvatel::server_identity;
using morvatel::testing::LoopbackRelay;
using morvatel::testing::RelayMode;
using FK = RelayFrame::Kind;

// The expected fields are the kind, the subscription, the event text, the event id, the accepted
// flag and the message. A default RelayFrame is the answer for text that is not a usable frame.
TEST(RelayFrames, Parsing) {
    struct Case {
        const char* text;
        RelayFrame expect;
    };
    // Only a JSON true counts as accepted, so the string "true" gives false. Missing or wrongly
    // typed parts of OK and NOTICE become empty, but an EVENT without its event is no frame at
    // all. Frame names are matched with exact case, and elements after the expected ones are
    // ignored. Brackets, commas and escaped quotes inside strings must not be taken for the end of
    // a value.
    const std::vector<Case> cases = {
        {R"(["OK","abc",true,"saved"])", {FK::Ok, "", "", "abc", true, "saved"}},
        {R"(["OK","abc","true","x"])", {FK::Ok, "", "", "abc", false, "x"}},
        {R"(["OK"])", {FK::Ok, "", "", "", false, ""}},
        {R"(["EOSE","sub"])", {FK::Eose, "sub", "", "", false, ""}},
        {R"(["EVENT","s"])", {}},
        {R"(["EVENT","s",5])", {FK::Event, "s", "5", "", false, ""}},
        // The event is passed on as it came, only the white space between its tokens dropped.
        {R"(["EVENT",7,{"b":1,"a":"/"}])", {FK::Event, "", R"({"b":1,"a":"/"})", "", false, ""}},
        {"[ \"EVENT\" , \"s\" ,\n { \"a\" : \"x y\" , \"b\" : [ 1 , 2.50 ] } , 9 ]",
         {FK::Event, "s", R"({"a":"x y","b":[1,2.50]})", "", false, ""}},
        {R"(["EVENT","a,]",{"a":"\"],\\"},"x"])", {FK::Event, "a,]", R"({"a":"\"],\\"})", "", false, ""}},
        {R"(["NOTICE"])", {FK::Notice, "", "", "", false, ""}},
        {R"(["NOTICE","slow down",1])", {FK::Notice, "", "", "", false, "slow down"}},
        {R"(["CLOSED","s","bye"])", {}},
        {R"(["ok","abc",true,""])", {}},
        {"not json", {}},
        {R"({"a":1})", {}},
        {"[]", {}},
        {"[1,2]", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(admin_relay::parse_relay_frame(c.text), c.expect) << c.text;
}

TEST(RelayFrames, Writing) {
    // The "since" filter is written only when a time is given, and the author's key goes out in
    // the case it came in.
    EXPECT_EQ(admin_relay::subscribe_req("mor-admin", "ab", 42),
              R"(["REQ","mor-admin",{"authors":["ab"],"kinds":[27422],"since":42}])");
    EXPECT_EQ(admin_relay::subscribe_req("mor-admin", "AB", std::nullopt),
              R"(["REQ","mor-admin",{"authors":["AB"],"kinds":[27422]}])");
    const std::uint16_t kinds[] = {30422, 1};
    EXPECT_EQ(admin_relay::query_req("mor-resolve", kinds, "ab"),
              R"(["REQ","mor-resolve",{"authors":["ab"],"kinds":[30422,1]}])");
    EXPECT_EQ(admin_relay::publish_frame("{}").value(), R"(["EVENT",{}])");
    EXPECT_EQ(admin_relay::publish_frame(" { \"tags\" : [], \"content\":\"é\\n \\u00e9\",\"id\":\"x\"}\n").value(),
              R"(["EVENT",{"tags":[],"content":"é\n \u00e9","id":"x"}])");
    auto bad = admin_relay::publish_frame("{\"a\":");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find(" at line 1 column "), std::string::npos) << bad.error();
}

// Runs publish_event against a real socket. An answer from the relay, or none in time, comes back
// as a status; an error is kept for bad JSON and a failed connection.
TEST(Publish, OutcomesAgainstTheLoopbackRelay) {
    const std::string event = nostr::event_to_json(fixtures::sign({1, 27422, {}, "status"}, nostr::generate_keys()));
    // Bounds the wait for the relay's answer, which keeps the silent cases below short.
    const auto wait = std::chrono::milliseconds(300);

    LoopbackRelay relay;
    auto ok = admin_relay::publish_event(relay.url(), event, wait);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->status, PublishStatus::Accepted);
    // An ephemeral kind: the relay passes it on without keeping it.
    EXPECT_TRUE(relay.events().empty());
    const auto frames = relay.received();
    // The event must have gone out exactly once, with no resend.
    ASSERT_EQ(std::count_if(frames.begin(), frames.end(),
                            [](const std::string& f) { return f.starts_with("[\"EVENT\""); }),
              1);

    relay.set_mode(RelayMode::Reject, "blocked: not on the list");
    auto rejected = admin_relay::publish_event(relay.url(), event, wait).value();
    EXPECT_EQ(rejected.status, PublishStatus::Rejected);
    EXPECT_EQ(rejected.describe(), "relay rejected the command: blocked: not on the list");

    relay.set_mode(RelayMode::PingFirst);  // a ping never ends the wait
    EXPECT_EQ(admin_relay::publish_event(relay.url(), event, wait).value().status, PublishStatus::Accepted);

    // None of these modes delivers an OK, so the outcome stays open: Unconfirmed is a value, not
    // an error.
    for (RelayMode silent : {RelayMode::Silent, RelayMode::NoticeOnly, RelayMode::Close}) {
        relay.set_mode(silent, "hello");
        auto r = admin_relay::publish_event(relay.url(), event, wait);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->status, PublishStatus::Unconfirmed) << static_cast<int>(silent);
        EXPECT_TRUE(r->describe().starts_with("unconfirmed: "));
    }

    // The mode stays set between calls. With the relay answering again, the failure below can only
    // come from the event text.
    relay.set_mode(RelayMode::Normal);
    auto not_json = admin_relay::publish_event(relay.url(), "{oops", wait);
    ASSERT_FALSE(not_json);
    EXPECT_NE(not_json.error().find(" at line 1 column "), std::string::npos);

    std::string closed_url;
    {
        // Once this relay is destroyed at the end of the block, its address has no listener. The
        // URL has to be copied out before that.
        LoopbackRelay gone;
        closed_url = gone.url();
    }
    auto refused = admin_relay::publish_event(closed_url, event, wait);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("connect " + closed_url + ": ")) << refused.error();
}
