/*
 * Checks a player's standing per village: how a score maps to a tier, how changes are kept within
 * -100 to 100, which village a position belongs to, and how scores and kill counts pass through a
 * save. Villages are keyed by grid cell throughout, and one without a stored score reads as
 * Neutral.
 */
#include "sim/state/reputation.hpp"

#include <gtest/gtest.h>

#include "sim/state/player_record.hpp"

namespace morvatel {
namespace {

TEST(Reputation, TierBoundaries) {
    struct Case {
        std::int16_t score;
        ReputationTier tier;
    };
    const Case cases[] = {{-100, ReputationTier::Hostile}, {-50, ReputationTier::Hostile},
                          {-49, ReputationTier::Wary},     {-10, ReputationTier::Wary},
                          {-9, ReputationTier::Neutral},   {9, ReputationTier::Neutral},
                          {10, ReputationTier::Friendly},  {49, ReputationTier::Friendly},
                          {50, ReputationTier::Beloved},   {100, ReputationTier::Beloved}};
    for (const Case& c : cases) {
        Reputation r;
        r.scores[{1, 2}] = c.score;
        EXPECT_EQ(r.tier({1, 2}), c.tier) << c.score;
    }
    EXPECT_EQ(Reputation{}.tier({7, 7}), ReputationTier::Neutral);
}

TEST(Reputation, AdjustSaturatesThenClamps) {
    struct Case {
        std::int16_t start, delta, expect;
    };
    // The first two sums leave the 16-bit range: 100 + 32767 is 32867, which would wrap to -32669
    // and clamp to -100 instead of 100. The addition therefore has to saturate or widen before the
    // clamp.
    const Case cases[] = {{100, 32767, 100}, {-100, -32768, -100}, {95, 10, 100}, {-95, -25, -100}, {0, 0, 0}};
    for (const Case& c : cases) {
        Reputation r;
        r.scores[{0, 0}] = c.start;
        EXPECT_EQ(r.adjust({0, 0}, c.delta), c.expect) << c.start << " + " << c.delta;
        EXPECT_EQ(r.score({0, 0}), c.expect);
    }
    Reputation fresh;
    EXPECT_EQ(fresh.adjust({3, 4}, 0), 0);
    EXPECT_TRUE(fresh.scores.contains({3, 4})) << "a score back at 0 stays stored";
}

TEST(Reputation, NearestVillageAtAnyDistance) {
    std::map<GridCell, BlockPos> anchors;
    EXPECT_FALSE(reputation::village_at_position(anchors, {0, 0, 0}));
    anchors[{5, 5}] = {10, 64, 10};
    EXPECT_EQ(reputation::village_at_position(anchors, {5000.0f, 64.0f, -5000.0f}), (GridCell{5, 5}));
    anchors[{-1, 0}] = {-100, 64, 0};
    EXPECT_EQ(reputation::village_at_position(anchors, {10.0f, 64.0f, 10.0f}), (GridCell{5, 5}));
    // The anchor at x -100 is 40 blocks away, the one at (10, 10) about 71, so the nearer one
    // wins.
    EXPECT_EQ(reputation::village_at_position(anchors, {-60.0f, 64.0f, 0.0f}), (GridCell{-1, 0}));
}

TEST(Reputation, KillsAndScoresTravelWithThePlayerRecord) {
    PlayerRecord p;
    p.reputation.adjust({2, -3}, -40);
    p.reputation.adjust({0, 9}, 25);
    p.kill_counter[MobType::Wolf] = 3;
    p.kill_counter[MobType::Brigand] = 11;
    PlayerSaveData saved = player_record::to_saved(p);
    // A hand-edited save may carry a score out of range or a kind twice.
    saved.reputation.push_back({{8, 8}, 300});
    // Wolf now appears twice, with 3 and the 32-bit maximum. A wrapping sum would restore 2, so
    // the count must stay at the maximum; the score of 300 likewise comes back as 100.
    saved.kill_counter.push_back({MobType::Wolf, UINT32_MAX});

    PlayerRecord back;
    ASSERT_EQ(player_record::restore(back, saved, {0.5f, 80.0f, 0.5f}), "");
    EXPECT_EQ(back.reputation.score({2, -3}), -40);
    EXPECT_EQ(back.reputation.score({0, 9}), 25);
    EXPECT_EQ(back.reputation.score({8, 8}), 100);
    EXPECT_EQ(back.kill_counter[MobType::Brigand], 11u);
    EXPECT_EQ(back.kill_counter[MobType::Wolf], UINT32_MAX);
}

}  // namespace
}  // namespace morvatel
