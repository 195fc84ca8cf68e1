/*
 * Lists the houses around a village bell from their plaques and pays sats from a player to the
 * authors of their plans. collect_houses_near_bell makes the sorted list, and tip_from_bell takes
 * it with an optional index: with one it tips a single house through tip_architect, without one it
 * pays all signed houses through tip_all_pool. Credits gather per author in the world's
 * architect_tips, while the cost comes off the tipper's sats_tally.
 */
#include "sim/villages/village_bell.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "sim/economy/economy.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel::village_bell_ui {

std::vector<HouseEntry> collect_houses_near_bell(BlockPos bell, const std::map<BlockPos, ArchitectPlaqueData>& plaques,
                                                 std::int32_t radius) {
    std::vector<HouseEntry> out;
    // Squares of differences up to 2^32 need more than 64 bits when summed.
    using Wide = __int128;
    const Wide r2 = Wide{radius} * radius;
    for (const auto& [pos, plaque] : plaques) {
        const Wide dx = Wide{pos.x} - bell.x, dz = Wide{pos.z} - bell.z;
        // Distance is horizontal only and the edge counts as inside: with radius 24, an offset of
        // 24, 0 gives 576 and stays, while 24, 1 gives 577 and is left out.
        if (dx * dx + dz * dz > r2) continue;
        HouseEntry h{"(unknown plan)", "", pos.x, pos.y, pos.z};
        // Name and author come from the first entry of the chain. An empty chain leaves the author
        // empty, which the tipping code treats as unsigned.
        if (!plaque.derivation_chain.empty()) {
            h.plan_name = plaque.derivation_chain.front().plan_name;
            h.author_npub = plaque.derivation_chain.front().author_npub;
        }
        out.push_back(std::move(h));
    }
    // The position order gives the same list for the same plaques, which matters because
    // tip_from_bell picks a house by its index.
    std::ranges::stable_sort(out, {}, [](const HouseEntry& h) { return std::tuple(h.x, h.y, h.z); });
    return out;
}

ArchitectTip tip_architect(World& w, PlayerRecord& tipper, const std::string& author, const EconomyRates& rates,
                           std::uint64_t now) {
    const bool enabled = economy::payee_enabled(tipper, now);
    // Asked before the tally, so a player with sats off is told that and not that he has too few.
    if (!enabled || !rates.server_bitcoin) return {TipRefusal::SatsOff};
    if (tipper.sats_tally < 1) return {TipRefusal::TooFewSats};
    const PayoutSplit split = economy::apply_sats_payout(1, PayoutSource::PlaqueTip, rates, enabled);
    (void)economy::charge(tipper.sats_tally, 1);
    payout::credit(w.architect_tips[author], split);
    return {TipRefusal::None, split.credited};
}

// Never touches the tipper's tally: the caller must charge him for the paid count. Each signed
// house is tipped on its own, so an author with three houses gets three tips. With tips null the
// result is only counted.
TipAllResult tip_all_pool(const std::vector<HouseEntry>& houses, const EconomyRates& rates, bool payee_enabled,
                          std::map<std::string, std::uint64_t>* tips) {
    TipAllResult r;
    for (const HouseEntry& h : houses) {
        if (h.author_npub.empty()) {
            ++r.unsigned_houses;
            continue;
        }
        const PayoutSplit split = economy::apply_sats_payout(1, PayoutSource::PlaqueTip, rates, payee_enabled);
        if (split.blocked) {
            ++r.blocked;
            continue;
        }
        ++r.paid;
        r.credited_total = payout::add(r.credited_total, split.credited);
        if (tips) payout::credit((*tips)[h.author_npub], split);
    }
    return r;
}

std::string first_chars(const std::string& s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t chars = 0; i < s.size() && chars < n; ++chars) {
        // Steps over one lead byte and then its UTF-8 continuation bytes, so the cut never splits
        // a character: a two-byte letter with n = 1 returns both bytes.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return s.substr(0, i);
}

void tip_from_bell(SimState& sim, std::size_t slot, PlayerRecord& tipper, const std::vector<HouseEntry>& houses,
                   std::optional<std::size_t> index, const EconomyRates& rates) {
    World& w = sim.world;
    const std::uint64_t now = sim.clock.tick_count;
    if (index) {
        if (*index >= houses.size() || houses[*index].author_npub.empty()) return;
        const HouseEntry& h = houses[*index];
        const ArchitectTip tip = tip_architect(w, tipper, h.author_npub, rates, now);
        if (tip.refusal == TipRefusal::SatsOff) return sim::tell(sim, slot, "Tip suppressed \u2014 Bitcoin disabled.", 3.0);
        if (tip.refusal == TipRefusal::TooFewSats)
            return sim::tell(sim, slot, economy::too_few_sats_text(1, tipper.sats_tally), 3.0);
        return sim::tell(sim, slot, fmt::format("Tipped {} sat to {}\u2026", tip.credited, first_chars(h.author_npub, 12)),
                         3.0);
    }
    const bool enabled = economy::payee_enabled(tipper, now);
    // The price of tipping all, one sat per signed house. It is all or nothing: with 3 signed
    // houses and 2 sats, nobody is paid.
    const auto signed_houses =
        static_cast<std::uint64_t>(std::ranges::count_if(houses, [](const HouseEntry& h) { return !h.author_npub.empty(); }));
    // Sats off pays nobody and takes nothing, so only a tip that can be paid asks the tally.
    if (enabled && rates.server_bitcoin && tipper.sats_tally < signed_houses)
        return sim::tell(sim, slot, economy::too_few_sats_text(signed_houses, tipper.sats_tally), 3.0);
    const TipAllResult r = tip_all_pool(houses, rates, enabled, &w.architect_tips);
    (void)economy::charge(tipper.sats_tally, r.paid);
    // With no signed house both counts are 0, so the message below reports zero tips instead.
    if (r.paid == 0 && r.blocked > 0) return sim::tell(sim, slot, "Tip-all suppressed \u2014 Bitcoin disabled.", 3.0);
    sim::tell(sim, slot, fmt::format("Tipped {} architect(s); {} sat total.", r.paid, r.credited_total), 3.0);
}

}  // namespace morvatel::village_bell_ui
