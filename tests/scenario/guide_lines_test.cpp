/*
 * Checks the guide texts for trials: a briefing and a tip for each trial, plus a summary and
 * how-to for challenges. The tests walk the trial keys and the challenge listing, then probe
 * near-miss keys and compare a few texts in full. Lookups that find nothing answer with empty
 * texts, so emptiness is what the checks look at.
 */
#include <gtest/gtest.h>

#include <set>

#include "scenario/builtins.hpp"
#include "scenario/guide_lines.hpp"
#include "scenario/trials.hpp"

namespace morvatel {
namespace {

TEST(GuideLines, EveryTrialHasLinesAndEveryChallengeHasHelp) {
    // The set drops repeats, so a duplicate in TRIAL_KEYS would leave it short of 42.
    std::set<std::string_view> keys;
    std::size_t helped = 0;
    for (const auto& k : trials::TRIAL_KEYS) {
        keys.insert(k.key);
        const GuideLines lines = trial_tavrik(k.key);
        EXPECT_FALSE(lines.briefing.empty()) << k.key;
        EXPECT_FALSE(lines.tip.empty()) << k.key;
        const ChallengeHelp help = challenge_help(k.key);
        const bool challenge = k.kind == trials::TrialKind::Challenge;
        // Comparing with challenge checks both sides: a challenge must have help and another kind
        // must have none. With 39 of 42 keys helped, three trials have only a briefing and a tip.
        EXPECT_EQ(!help.summary.empty(), challenge) << k.key;
        EXPECT_EQ(!help.how_to.empty(), challenge) << k.key;
        helped += challenge;
    }
    EXPECT_EQ(keys.size(), 42u);
    EXPECT_EQ(helped, 39u);
}

// A challenge started from the board or the lobby finds its words through
// its display name, so the brief and the lobby's summary are never blank.
TEST(GuideLines, EveryListedChallengeReachesItsWords) {
    for (const auto& row : challenge_listing()) {
        EXPECT_FALSE(trial_tavrik_for_display(row.display_name).briefing.empty()) << row.key;
        EXPECT_FALSE(challenge_help(row.key).summary.empty()) << row.key;
    }
}

TEST(GuideLines, LookupsCompareTheWholeKey) {
    const GuideLines sprint = trial_tavrik("sprint");
    EXPECT_TRUE(sprint.briefing.starts_with("Welcome to the starting line, runner."));
    EXPECT_TRUE(challenge_help("sprint").summary.empty());
    // A prefix, another case, a trailing space or a shortened key must not match.
    for (std::string_view key : {"ch:mine", "race:sprint", "Mine", "mine ", "min", ""}) {
        EXPECT_TRUE(trial_tavrik(key).briefing.empty()) << key;
        EXPECT_TRUE(trial_tavrik(key).tip.empty()) << key;
        EXPECT_TRUE(challenge_help(key).summary.empty()) << key;
        EXPECT_TRUE(challenge_help(key).how_to.empty()) << key;
    }
}

TEST(GuideLines, TextsKeepTheirCharactersByteForByte) {
    // The escapes spell out the UTF-8 bytes, so the expected text doesn't depend on how this
    // source is saved. Adjacent literals join with nothing between them, which is why a continued
    // piece ends in a space.
    EXPECT_EQ(trial_tavrik("ride").briefing,
              "Nothing covers ground quite like a good horse. Step up beside it and right-click to swing into the "
              "saddle \xE2\x80\x94 then the reins are yours. Off you go!");
    EXPECT_EQ(trial_tavrik("roadrunner").tip,
              "Right-click the Virurare to mount up \xE2\x80\x94 that finishes the trial. Fancy the extra challenge? "
              "Wind up to full speed on dry land FIRST (watch for '\xF0\x9F\x92\xA7 SKIM!'), THEN hit the water "
              "\xE2\x80\x94 and keep it pinned, because slowing down over water means a splash.");
    EXPECT_EQ(challenge_help("generator").summary,
              "Light a lamp from a generator you build \xE2\x80\x94 a hand crank or steam engine, no lever needed.");
    EXPECT_EQ(challenge_help("ride").how_to,
              "Walk right up to the horse and right-click it to climb on. Once you're in the saddle, use your normal "
              "walk keys to trot it forward \xE2\x80\x94 give it a little ride around the paddock. Mounting up is all "
              "it takes to finish.");
}

}  // namespace
}  // namespace morvatel
