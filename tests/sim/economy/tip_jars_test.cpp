/*
 * Drives tip jars at three levels: the bare record through try_tip, the audit hash with its log
 * line, and the whole panel action through apply, which also moves sats between player tallies and
 * writes notices. The last case breaks the block instead. Jar supplies the world, the block and
 * two players, and the notice text, or its absence, tells the outcomes of panel actions apart.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "sim/edits/edits.hpp"
#include "sim/state/proof_of_play.hpp"
#include "sim/economy/tip_jars.hpp"
#include "world/block_ids.hpp"

namespace morvatel::tip_jar_cases {
using tip_jar::ActionCode;
using tip_jar::TipCode;

namespace {

constexpr BlockPos AT{12, 64, -3};

TipJarData owned_by(std::uint64_t slot) {
    TipJarData j;
    j.owner = TipJarOwner::local(slot);
    return j;
}

// A jar owned by slot 0 at AT; slot 1 tips.
struct Jar {
    std::unique_ptr<SimState> sim = std::make_unique<SimState>();
    // Refers into the SimState above, so sim has to stay declared first: members are initialised
    // in the order of declaration.
    World& w = sim->world;
    PlayerRecord owner, tipper;
    explicit Jar(std::optional<TipJarData> j = owned_by(0)) {
        // AT has z -3, which rounds down to column -1, not to 0.
        w.mark_column_loaded(0, -1);
        w.set_block(AT.x, AT.y, AT.z, block::TIP_JAR);
        owner.owner = TradeOwner::local(0);
        tipper.owner = TradeOwner::local(1);
        if (j) w.insert_tip_jar(AT, *j);
    }
    std::optional<std::string> act(std::size_t slot, ActionCode c, std::uint64_t value = 0, std::uint64_t now = 300) {
        PlayerRecord& p = slot == 0 ? owner : tipper;
        tip_jar::apply(*sim, AT, slot, p, sim->economy_rates, now, 42, {c, value});
        // Emptying the list on every call keeps an old notice from answering for a later action;
        // nullopt means that this action said nothing.
        const auto said = std::exchange(sim->notices, {});
        return said.empty() ? std::nullopt : std::optional(said.back().text);
    }
};

}  // namespace

TEST(TipJarTry, CodesInOrderAndSaturation) {
    TipJarData none;
    EXPECT_EQ(tip_jar::try_tip(none, 1, 0, 5).code, TipCode::NoOwner) << "no owner wins over amount 0";
    TipJarData j = owned_by(0);
    EXPECT_EQ(tip_jar::try_tip(j, 1, 0, 5).code, TipCode::Nothing);
    EXPECT_EQ(tip_jar::try_tip(j, 0, 5, 5).code, TipCode::OwnJar);
    // Slot 0 tips here just as in the own-jar case above; what differs is the key owner, which
    // matches no slot number.
    TipJarData key_owned;
    key_owned.owner = TipJarOwner::npub("npub1abc");
    EXPECT_EQ(tip_jar::try_tip(key_owned, 0, 5, 5).code, TipCode::Accepted) << "a key owner is nobody's slot";

    EXPECT_EQ(tip_jar::try_tip(j, 1, 5, 10).code, TipCode::Accepted);
    EXPECT_EQ(tip_jar::try_tip(j, 1, 5, 20).code, TipCode::Accepted);
    EXPECT_EQ(j.in_jar, 10u);
    EXPECT_EQ(j.lifetime_received, 10u);
    EXPECT_EQ(j.last_tip_tick, 20u);

    // Adding 5 to the maximum less 2 would wrap round to 2; both counters stop at the maximum
    // instead.
    j.in_jar = UINT64_MAX - 2;
    j.lifetime_received = UINT64_MAX - 2;
    tip_jar::try_tip(j, 1, 5, 30);
    EXPECT_EQ(j.in_jar, UINT64_MAX);
    EXPECT_EQ(j.lifetime_received, UINT64_MAX);
}

TEST(TipJarAudit, MacDependsOnAmountAndKeyAndTheLineShowsItsStart) {
    const std::array<std::uint8_t, 32> zero{};
    const Mac32 k1 = proof_of_play::derive_alpha_pop_secret(1);
    const Mac32 k2 = proof_of_play::derive_alpha_pop_secret(2);
    const Mac32 base = tip_jar::tip_audit_hash(zero, zero, 5, k1);
    EXPECT_EQ(base, tip_jar::tip_audit_hash(zero, zero, 5, k1));
    EXPECT_NE(base, tip_jar::tip_audit_hash(zero, zero, 6, k1));
    EXPECT_NE(base, tip_jar::tip_audit_hash(zero, zero, 5, k2));
    // The four bytes set here are the ones printed, two hex digits each. The tipper's slot 1
    // prints as p1, without adding one.
    const Mac32 mac{0x0a, 0x1b, 0x2c, 0x3d};
    EXPECT_EQ(tip_jar::tip_log_line(5, 1, {12, 64, -3}, mac), "tip 5 sats by p1 → jar @ (12, 64, -3) hash=0a1b2c3d");
}

TEST(TipJarPanel, TipsRefusalsAndWithdrawal) {
    Jar j;
    // 12 sats pay for two tips of 5 and leave 2. The third tip is refused and writes nothing, so
    // the record keeps 10 sats and tick 200, not 250.
    j.tipper.sats_tally = 12;
    EXPECT_EQ(j.act(1, ActionCode::Tip, 5, 100), "Tipped 5 sats.");
    EXPECT_EQ(j.act(1, ActionCode::Tip, 5, 200), "Tipped 5 sats.");
    EXPECT_EQ(j.act(1, ActionCode::Tip, 5, 250), "Not enough sats — this costs 5 sats, you have 2.");
    // A reference to the record inside the world, not a copy, so the withdrawal further down shows
    // through it.
    const TipJarData& rec = *j.w.tip_jar_at(AT);
    EXPECT_EQ(rec.in_jar, 10u);
    EXPECT_EQ(rec.last_tip_tick, 200u);
    EXPECT_EQ(j.tipper.sats_tally, 2u) << "each tip comes out of the tipper's tally";

    // The owner's own tip is refused only after the vow and payout checks.
    j.owner.vow_since = 250;
    EXPECT_EQ(j.act(0, ActionCode::Tip, 5), "The Virurare's Vow blocks this tip.");
    j.owner.vow_since.reset();
    j.owner.bitcoin_enabled = false;
    EXPECT_EQ(j.act(0, ActionCode::Tip, 5), "Tipping requires Bitcoin enabled.");
    j.owner.bitcoin_enabled = true;
    EXPECT_EQ(j.act(0, ActionCode::Tip, 5), "Can't tip your own jar.");
    EXPECT_EQ(j.act(1, ActionCode::Tip, 0), std::nullopt);

    EXPECT_EQ(j.act(1, ActionCode::Withdraw), std::nullopt) << "only the owner withdraws";
    EXPECT_EQ(j.act(0, ActionCode::Withdraw), "Withdrew 10 sats.");
    EXPECT_EQ(j.owner.sats_tally, 10u);
    EXPECT_EQ(rec.in_jar, 0u);
    // A withdrawal empties in_jar but leaves the lifetime total as it was.
    EXPECT_EQ(rec.lifetime_received, 10u);
}

TEST(TipJarPanel, AJarWithoutARecordOrOwnerTakesNothing) {
    // The first pass has the block with no record at all, the second a record whose owner is
    // unset. Both must refuse without a notice, and the record must gain nothing.
    for (auto rec : {std::optional<TipJarData>{}, std::optional<TipJarData>{TipJarData{}}}) {
        Jar j(rec);
        EXPECT_EQ(j.act(1, ActionCode::Tip, 5), std::nullopt);
        if (rec) {
            EXPECT_EQ(j.w.tip_jar_at(AT)->in_jar, 0u);
        }
    }
}

TEST(TipJarBreak, TheOwnerGetsTheSatsInTheJar) {
    TipJarData rec = owned_by(0);
    rec.in_jar = 25;
    Jar j(rec);
    std::vector<BlockChange> changes;
    std::vector<std::string> notices;
    EditEvents events;
    // Slot 0 in the edit is the first player of this list, so here the owner breaks their own jar.
    EditContext ctx{*j.sim, {&j.owner, &j.tipper}, changes, &events};
    edits::creative_break(ctx, 0, AT);
    for (const auto& n : j.sim->notices) notices.push_back(n.text);
    EXPECT_EQ(j.owner.sats_tally, 25u);
    EXPECT_EQ(notices, std::vector<std::string>{"Tip Jar broken — 25 sats returned."});
}

}  // namespace morvatel::tip_jar_cases
