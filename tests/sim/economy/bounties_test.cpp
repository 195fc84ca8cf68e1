/*
 * Checks how the bounty list is renewed and how kills are turned into rewards. A refresh fills the
 * world's list from the seed and the day and numbers the entries with a running counter. A claim
 * then looks an entry up by its id, spends the kills its template asks for and remembers the id,
 * so the same entry can't pay twice. The reward is sats, or reputation with nearby villages for a
 * player under a vow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "sim/economy/bounties.hpp"
#include "sim/state/proof_of_play.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel::bounty_cases {
using bounty::ClaimCode;

namespace {

std::vector<std::uint64_t> templates(const World& w) {
    std::vector<std::uint64_t> out;
    for (const ActiveBounty& b : w.bounties) out.push_back(b.template_idx);
    return out;
}

}  // namespace

TEST(BountyRefresh, OncePerDayOrWhenEmpty) {
    World w;
    // The last tick of day 0: a day has 24000 ticks, and the issued tick is the start of the day,
    // not the moment of the call.
    EXPECT_TRUE(bounty::tick_bounty_refresh(w, 23999, 7));
    EXPECT_EQ(w.bounties.front().issued_tick, 0u);
    EXPECT_EQ(w.bounties.front().id, 1u) << "a counter of 0 starts at 1";
    EXPECT_FALSE(bounty::tick_bounty_refresh(w, 23999, 7));
    const auto day0 = templates(w);
    const auto ids0 = w.bounties;

    w.bounties.clear();
    EXPECT_TRUE(bounty::tick_bounty_refresh(w, 23999, 7)) << "an empty list refreshes the same day";
    EXPECT_EQ(templates(w), day0);
    // Seed and day bring back the same templates, but the counter runs on, so a claim recorded for
    // an old id doesn't touch the new entries.
    EXPECT_NE(w.bounties.front().id, ids0.front().id);

    EXPECT_TRUE(bounty::tick_bounty_refresh(w, 24000, 7));
    EXPECT_EQ(w.bounties.front().issued_tick, 24000u);
}

TEST(BountyRefresh, PicksAreDistinctAndDependOnSeedAndDayOnly) {
    std::set<std::size_t> counts;
    for (std::uint32_t seed = 0; seed < 20; ++seed)
        for (std::uint64_t day = 0; day < 20; ++day) {
            // Two worlds at different hours of one day must agree, in the order of the picks too.
            // The indexes stay below 3, and the sweep over 400 pairs of seed and day has to
            // produce lists of both two and three entries.
            World a, b;
            bounty::tick_bounty_refresh(a, day * 24000 + 5, seed);
            bounty::tick_bounty_refresh(b, day * 24000 + 900, seed);
            const auto picks = templates(a);
            EXPECT_EQ(picks, templates(b));
            counts.insert(picks.size());
            EXPECT_EQ(std::set(picks.begin(), picks.end()).size(), picks.size());
            for (std::uint64_t t : picks) EXPECT_LT(t, 3u);
        }
    EXPECT_EQ(counts, (std::set<std::size_t>{2, 3}));
}

TEST(BountyRefresh, IdsWrapPastTheTopToOne) {
    World w;
    // The top value is still handed out as an id; the next one skips 0, the value of a fresh
    // counter, and becomes 1.
    w.next_bounty_id = 0xffffffffu;
    bounty::tick_bounty_refresh(w, 0, 7);
    EXPECT_EQ(w.bounties[0].id, 0xffffffffu);
    EXPECT_EQ(w.bounties[1].id, 1u);
}

TEST(BountyClaim, SpendsKillsOnce) {
    std::map<MobType, std::uint32_t> kills{{MobType::Brigand, 12}};
    bounty::ClaimedList claimed;
    // Bounty 5 on template 0, which costs 10 brigands: 12 kills leave 2, so the surplus is kept.
    const ActiveBounty ten{5, 0, 0};
    const auto c = bounty::try_claim(ten, kills, claimed);
    EXPECT_EQ(c.code, ClaimCode::Claimed);
    EXPECT_EQ(c.reward, 100u);
    EXPECT_EQ(kills[MobType::Brigand], 2u);
    // Plenty of kills, so the refusal comes from the claimed list. The count still being 50 at the
    // end shows that the refusals spend nothing.
    kills[MobType::Brigand] = 50;
    EXPECT_EQ(bounty::try_claim(ten, kills, claimed).code, ClaimCode::AlreadyClaimed);
    EXPECT_EQ(bounty::try_claim({6, 1, 0}, kills, claimed).code, ClaimCode::NotEnoughKills) << "no marauders";
    EXPECT_EQ(bounty::try_claim({7, 3, 0}, kills, claimed).code, ClaimCode::NoSuchTemplate);
    EXPECT_EQ(kills[MobType::Brigand], 50u);
}

TEST(BountyClaim, FromTheBoardPaysOrGivesReputation) {
    const auto sim = std::make_unique<SimState>();
    World& w = sim->world;
    w.bounties = {{1, 0, 0}, {2, 2, 0}};
    w.village_anchors[GridCell{0, 0}] = {40, 64, 0};
    w.village_anchors[GridCell{5, 5}] = {300, 64, 300};
    const BlockPos board{0, 64, 0};
    const EconomyRates rates;
    PlayerRecord p;
    // The first claim takes 10 and leaves the 3 that template 2 needs for the next.
    p.kill_counter[MobType::Brigand] = 13;
    auto claim = [&](std::uint32_t id, BlockPos at = {0, 64, 0}) {
        bounty::claim_from_board(*sim, at, id, 0, p, rates, 100, 7);
        // Reads the last notice without checking that there is one, so this works for claims that
        // say something, refusals included.
        return std::exchange(sim->notices, {}).back().text;
    };
    EXPECT_EQ(claim(1), "Bounty claimed: +100 sats (10 kills)");
    EXPECT_EQ(p.sats_tally, 100u);
    EXPECT_EQ(claim(1), "Already claimed.");
    EXPECT_EQ(claim(9), "Bounty rotation refreshed — claim cancelled.");

    p.vow_since = 50;
    EXPECT_EQ(claim(2, board), "Bounty claimed: +75 rep with 1 village(s)");
    EXPECT_EQ(p.reputation.score(GridCell{0, 0}), 75);
    EXPECT_EQ(p.sats_tally, 100u);
    // A new id on the same template, as bounty 2 is used up. Claimed far from both villages it
    // gives no reputation, yet it still counts as claimed.
    w.bounties.push_back({3, 2, 0});
    p.kill_counter[MobType::Brigand] = 3;
    EXPECT_EQ(claim(3, {1000, 64, 1000}), "Bounty claimed: 3 kills (no villages nearby for rep)");
    EXPECT_EQ(claim(3), "Already claimed.");
}

TEST(BountyClaim, AuditMacAndLine) {
    const std::array<std::uint8_t, 32> zero{};
    const Mac32 key = proof_of_play::derive_alpha_pop_secret(7);
    const Mac32 mac = bounty::claim_audit_hash(zero, MobType::Brigand, 10, key);
    EXPECT_NE(mac, bounty::claim_audit_hash(zero, MobType::Brigand, 11, key));
    EXPECT_NE(mac, bounty::claim_audit_hash(zero, MobType::Marauder, 10, key));
    // The line shows the first four bytes of the hash as hex, with leading zeros kept: 00 0f is
    // written 000f.
    EXPECT_EQ(bounty::claim_log_line(7, 1, MobType::Brigand, 10, Mac32{0xde, 0xad, 0x00, 0x0f}),
              "bounty 7 claim by p1: mob=Brigand kills=10 hash=dead000f");
}

}  // namespace morvatel::bounty_cases
