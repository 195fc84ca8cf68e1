#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <vector>

#include "sim/state/proof_of_play.hpp"

namespace morvatel::proof_of_play_cases {
namespace pop = proof_of_play;

TEST(ProofOfPlay, KeysAndHashesAreStableAndSeedBound) {
    const Mac32 k = pop::derive_alpha_pop_secret(1234);
    EXPECT_EQ(k, pop::derive_alpha_pop_secret(1234));
    EXPECT_NE(k, pop::derive_alpha_pop_secret(1235));
    EXPECT_EQ(pop::proof_hash(k, 1234, 0, 3, 4, 5), pop::proof_hash(k, 1234, 0, 3, 4, 5));
    EXPECT_NE(pop::proof_hash(k, 1234, 0, 3, 4, 5), pop::proof_hash(k, 1234, 0, 3, 4, 6));
    EXPECT_EQ(pop::block_is_vein_member(k, 1234, 0, 3, 4, 5), pop::block_is_vein_member(k, 1234, 0, 3, 4, 5));
}

TEST(ProofOfPlay, Thresholds) {
    EXPECT_EQ(pop::origin_threshold(0), 4u * 42949u);
    EXPECT_EQ(pop::origin_threshold(9), 42949u);
    EXPECT_NEAR(double(pop::step_threshold(0)), 0.85 * 4294967296.0, 512.0);
    EXPECT_LT(pop::step_threshold(1), pop::step_threshold(0));
}

// Near the 32-bit edge as at the origin: an origin there is in its vein.
TEST(ProofOfPlay, OriginsBelongToTheirVeinAndHighBlocksToNone) {
    const Mac32 k = pop::derive_alpha_pop_secret(99);
    // Origins are rare (about 4 in 100000 at y 0): find some by the origin
    // hash itself, then ask the membership test about them.
    auto is_origin = [&](std::int32_t x, std::int32_t z) {
        std::vector<std::uint8_t> m(pop::VEIN_ORIGIN_TAG.begin(), pop::VEIN_ORIGIN_TAG.end());
        auto le = [&](std::uint64_t v, int n) {
            for (int i = 0; i < n; ++i) m.push_back(std::uint8_t(v >> (8 * i)));
        };
        le(99, 8), le(0, 4), le(std::uint32_t(x), 4), le(0, 4), le(std::uint32_t(z), 4);
        return pop::hash_value(hmac_sha256(k, m)) < pop::origin_threshold(0);
    };
    constexpr std::int64_t EDGE = std::numeric_limits<std::int32_t>::max();
    // Square at the origin; a strip at the edge, the last blocks before it.
    for (auto [from, wide, deep] : {std::tuple{std::int64_t{-256}, 512, 256}, std::tuple{EDGE - 7, 8, 8192}}) {
        int origins = 0;
        for (std::int64_t x = from; x < from + wide && origins < 4; ++x)
            for (std::int32_t z = -deep; z < deep && origins < 4; ++z)
                if (is_origin(static_cast<std::int32_t>(x), z)) {
                    ++origins;
                    EXPECT_TRUE(pop::block_is_vein_member(k, 99, 0, static_cast<std::int32_t>(x), 0, z)) << x << ", " << z;
                }
        EXPECT_GT(origins, 0) << from;
    }
    // The far corners themselves are asked about without overflow.
    for (std::int32_t c : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()})
        (void)pop::block_is_vein_member(k, 99, 0, c, c, c);
    for (std::int32_t x = 0; x < 16; ++x) EXPECT_FALSE(pop::block_is_vein_member(k, 99, 0, x, 18, 0));
}

}  // namespace morvatel::proof_of_play_cases
