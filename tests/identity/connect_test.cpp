// Connect strings.
#include <gtest/gtest.h>

#include "identity/server_identity/connect.hpp"

using namespace morvatel::server_identity;

// The parser works on the text alone and returns either a key to resolve or an address to dial.
TEST(ConnectString, Forms) {
    const std::string key = "npub1" + std::string(58, 'q');
    const std::string op = "npub1" + std::string(58, 'p');
    struct Case {
        std::string text;
        ConnectTarget expect;
    };
    const std::vector<Case> cases = {
        {"morvatel://" + key, ResolveNpub{key}},
        {"morvatel://play.example.com:6767", Direct{"wss://play.example.com:6767/ws", std::nullopt}},
        {"morvatel://play.example.com:6767#op=" + op, Direct{"wss://play.example.com:6767/ws", op}},
        {"morvatel://play.example.com", Direct{"wss://play.example.com/ws", std::nullopt}},
        {"morvatel://" + key + "#op=" + op, Direct{"wss://" + key + "/ws", op}},
        {"morvatel://npub", Direct{"wss://npub/ws", std::nullopt}},
        {"wss://play.example.com/ws#op=", Direct{"wss://play.example.com/ws", ""}},
        {"ws://127.0.0.1:6767/ws", Direct{"ws://127.0.0.1:6767/ws", std::nullopt}},
        {"morvatel://", Direct{"wss:///ws", std::nullopt}},
    };
    for (const auto& c : cases) {
        auto r = connect::parse_connect_string(c.text);
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(*r, c.expect) << c.text;
    }
    // The scheme is matched with exact case. The error text shows the input only up to the "#".
    for (const auto& [text, shown] : std::vector<std::pair<std::string, std::string>>{
             {"MORVATEL://host", "MORVATEL://host"},
             {"http://host#op=" + op, "http://host"},
             {"#op=" + op, ""},
             {"", ""},
         }) {
        auto r = connect::parse_connect_string(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error(), "unrecognised connect string: " + shown);
    }
}
