/*
 * Checks how a bell finds the houses around it in the plaque map and how sats then reach their
 * architects. tip_all_pool gets no world and just counts what a tip-all would do, while
 * tip_from_bell and tip_architect change the tipper's tally and the world's architect_tips. The
 * first of those two answers through a notice, the second through its return value. Within a test
 * each call starts from the tally the last one left, so the calls have to stay in order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"
#include "sim/villages/village_bell.hpp"

namespace morvatel::village_bell_cases {
using village_bell_ui::HouseEntry;

namespace {

// A single derivation link gives the plaque its author and plan name. A plaque with an empty chain
// is still listed, with no author and a placeholder plan name.
ArchitectPlaqueData plaque(std::string author, std::string name = "Cottage") {
    ArchitectPlaqueData p;
    p.derivation_chain.push_back(DerivationLink{std::move(author), std::move(name)});
    return p;
}

}  // namespace

TEST(VillageBellHouses, RadiusIsHorizontalAndOrderIsXYZ) {
    const BlockPos bell{0, 64, 0};
    // Distance counts x and z only, and the limit is inclusive: 32 along x is in, 23 by 23 is out
    // because 1058 exceeds 32 squared (1024), and 60 blocks up is still in. The last plaque sits
    // at the ends of the 32-bit range, where squaring in 32 bits would overflow.
    std::map<BlockPos, ArchitectPlaqueData> plaques{
        {{32, 64, 0}, plaque("npub1edge")},  {{23, 64, 23}, plaque("npub1out")},  {{0, 124, 0}, plaque("npub1up")},
        {{5, 70, 9}, plaque("npub1a")},      {{5, 64, 12}, plaque("npub1b")},     {{-3, 60, 2}, ArchitectPlaqueData{}},
        {{2147483647, 0, -2147483647 - 1}, plaque("npub1far")},
    };
    const auto houses = village_bell_ui::collect_houses_near_bell(bell, plaques, 32);
    std::vector<std::pair<std::int32_t, std::int32_t>> xy;
    for (const HouseEntry& h : houses) xy.emplace_back(h.x, h.y);
    // The two houses at x = 5 settle the order: y 64 comes before y 70 although its z of 12 is the
    // larger one.
    EXPECT_EQ(xy, (std::vector<std::pair<std::int32_t, std::int32_t>>{{-3, 60}, {0, 124}, {5, 64}, {5, 70}, {32, 64}}));
    EXPECT_EQ(houses[0].plan_name, "(unknown plan)");
    EXPECT_EQ(houses[0].author_npub, "");
}

TEST(VillageBellTips, TipAllCountsAndCreditsArchitects) {
    std::vector<HouseEntry> houses = {{"A", "npub1a", 0, 0, 0}, {"B", "", 1, 0, 0}, {"C", "npub1c", 2, 0, 0},
                                      {"D", "", 3, 0, 0},       {"E", "npub1a", 4, 0, 0}};
    EconomyRates off;
    off.server_bitcoin = false;
    // Three houses name an architect and two don't. Switching off server_bitcoin or passing false
    // last moves the three into the suppressed count, and the two unsigned houses are counted
    // either way.
    EXPECT_EQ(village_bell_ui::tip_all_pool(houses, off, true), (village_bell_ui::TipAllResult{0, 0, 3, 2}));
    EXPECT_EQ(village_bell_ui::tip_all_pool(houses, EconomyRates{}, false), (village_bell_ui::TipAllResult{0, 0, 3, 2}));
    EXPECT_EQ(village_bell_ui::tip_all_pool(houses, EconomyRates{}, true), (village_bell_ui::TipAllResult{3, 3, 0, 2}));

    const auto sim = std::make_unique<SimState>();
    World& w = sim->world;
    PlayerRecord tipper;
    tipper.sats_tally = 4;
    // What the tipper is told, if anything.
    auto tip = [&](std::optional<std::size_t> index, const EconomyRates& rates) -> std::optional<std::string> {
        village_bell_ui::tip_from_bell(*sim, 0, tipper, houses, index, rates);
        // Emptying the notices after each call keeps one tip's message from being read as the next
        // one's.
        const auto said = std::exchange(sim->notices, {});
        return said.empty() ? std::nullopt : std::optional(said.back().text);
    };
    EXPECT_EQ(tip(std::nullopt, off), "Tip-all suppressed — Bitcoin disabled.");
    EXPECT_TRUE(w.architect_tips.empty());
    EXPECT_EQ(tipper.sats_tally, 4u) << "a suppressed tip takes nothing";
    EXPECT_EQ(tip(std::nullopt, EconomyRates{}), "Tipped 3 architect(s); 3 sat total.");
    // Houses A and E share this architect, so one tip-all brings two sats.
    EXPECT_EQ(w.architect_tips["npub1a"], 2u);
    EXPECT_EQ(tipper.sats_tally, 1u) << "a sat from the tipper for each architect paid";
    EXPECT_EQ(tip(std::nullopt, EconomyRates{}), "Not enough sats — this costs 3 sats, you have 1.");
    EXPECT_EQ(w.architect_tips["npub1a"], 2u) << "a tally short of the whole tip pays nobody";
    EXPECT_EQ(tip(2, EconomyRates{}), "Tipped 1 sat to npub1c…");
    EXPECT_EQ(tipper.sats_tally, 0u);
    EXPECT_EQ(tip(2, EconomyRates{}), "Not enough sats — this costs 1 sats, you have 0.");
    // The tally is already 0, yet the answer is about Bitcoin, so that check comes before the one
    // for sats.
    EXPECT_EQ(tip(2, off), "Tip suppressed — Bitcoin disabled.");
    EXPECT_EQ(w.architect_tips["npub1c"], 2u);
    // Index 9 is past the five houses and is ignored without a notice.
    EXPECT_FALSE(tip(9, EconomyRates{}));
}

// The plaque's tip: the tipper pays the sat, the architect gets what the
// payout passes, and a vow or an empty tally takes and gives nothing.
TEST(VillageBellTips, AnArchitectTipIsPaidByItsTipper) {
    World w;
    PlayerRecord tipper;
    tipper.sats_tally = 1;
    EconomyRates skim;
    skim.skim_bps = 10000;
    using village_bell_ui::TipRefusal;
    // A vow begun at 0 still counts, because what matters is that the optional holds a value.
    tipper.vow_since = 0;
    EXPECT_EQ(village_bell_ui::tip_architect(w, tipper, "npub1a", EconomyRates{}, 10).refusal, TipRefusal::SatsOff);
    tipper.vow_since.reset();
    const auto paid = village_bell_ui::tip_architect(w, tipper, "npub1a", skim, 10);
    EXPECT_EQ(paid.refusal, TipRefusal::None);
    EXPECT_EQ(paid.credited, 0u) << "all skimmed";
    EXPECT_EQ(tipper.sats_tally, 0u);
    EXPECT_EQ(village_bell_ui::tip_architect(w, tipper, "npub1a", EconomyRates{}, 10).refusal, TipRefusal::TooFewSats);
    EXPECT_EQ(w.architect_tips["npub1a"], 0u);
}

}  // namespace morvatel::village_bell_cases
