// The keyed hash against published vectors, one-shot and with a key made
// ready once and used again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/hmac.hpp"

namespace morvatel {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::string hex(const Mac32& m) {
    std::string out;
    for (std::uint8_t b : m) out += fmt::format("{:02x}", b);
    return out;
}

TEST(Hmac, MatchesPublishedVectorsAndAReadyKeyStaysReusable) {
    struct Case {
        std::vector<std::uint8_t> key;
        std::string data;
        std::string mac;
    };
    const Case cases[] = {
        {std::vector<std::uint8_t>(20, 0x0b), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {bytes("Jefe"), "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        // A key longer than a block is hashed first.
        {std::vector<std::uint8_t>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case& c : cases) {
        const auto data = bytes(c.data);
        EXPECT_EQ(hex(hmac_sha256(c.key, data)), c.mac) << c.data;
        const HmacSha256Key ready(c.key);
        EXPECT_EQ(hex(ready.mac(bytes("something else first"))), hex(hmac_sha256(c.key, bytes("something else first"))));
        EXPECT_EQ(hex(ready.mac(data)), c.mac) << "a used key gives the same MAC: " << c.data;
        // A message in two parts is the same message.
        Mac32 split;
        ready.mac(std::span(data).first(3), std::span(data).subspan(3), split.data());
        EXPECT_EQ(hex(split), c.mac);
    }
}

}  // namespace
}  // namespace morvatel
