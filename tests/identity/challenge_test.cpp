// The join challenge table: one use, 30 s of life, bounded size.
#include <gtest/gtest.h>

#include "identity/varnet/challenge.hpp"

using morvatel::varnet::ChallengeTable;
using namespace std::chrono_literals;

namespace {

const ChallengeTable::Clock::time_point T0 = ChallengeTable::Clock::now();

}  // namespace

TEST(ChallengeTable, SingleUseAndExpiry) {
    ChallengeTable t(30s, 128);
    auto a = t.issue_at("slot:1", T0);
    ASSERT_TRUE(a);
    EXPECT_EQ(t.consume_at("slot:1", T0 + 1s), a);
    EXPECT_EQ(t.consume_at("slot:1", T0 + 1s), std::nullopt);

    t.issue_at("slot:2", T0);
    EXPECT_TRUE(t.consume_at("slot:2", T0 + 30s));
    t.issue_at("slot:3", T0);
    EXPECT_FALSE(t.consume_at("slot:3", T0 + 31s));
    EXPECT_EQ(t.size(), 0u);  // gone all the same

    // An issue instant after "now" still counts as young.
    t.issue_at("slot:4", T0 + 5s);
    EXPECT_TRUE(t.consume_at("slot:4", T0));

    auto first = t.issue_at("slot:5", T0);
    auto second = t.issue_at("slot:5", T0);
    EXPECT_NE(first, second);
    EXPECT_EQ(t.consume_at("slot:5", T0), second);
}

TEST(ChallengeTable, CapacityAndSweeping) {
    EXPECT_FALSE(ChallengeTable(30s, 0).issue("slot:0"));

    ChallengeTable t(30s, 128);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(t.issue_at("old:" + std::to_string(i), T0));
    for (int i = 0; i < 28; ++i) ASSERT_TRUE(t.issue_at("new:" + std::to_string(i), T0 + 20s));
    EXPECT_FALSE(t.issue_at("late", T0 + 25s));       // all 128 live
    EXPECT_TRUE(t.issue_at("new:0", T0 + 25s));        // an existing key is refreshed
    EXPECT_EQ(t.size(), 128u);
    EXPECT_TRUE(t.issue_at("late", T0 + 31s));         // the 100 old ones are swept
    EXPECT_EQ(t.size(), 29u);
}
