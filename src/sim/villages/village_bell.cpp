#include "sim/villages/village_bell.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "sim/economy/economy.hpp"

namespace morvatel::village_bell_ui {

std::vector<HouseEntry> collect_houses_near_bell(BlockPos bell, const std::map<BlockPos, ArchitectPlaqueData>& plaques,
                                                 std::int32_t radius) {
    std::vector<HouseEntry> out;
    // Squares of differences up to 2^32 need more than 64 bits when summed.
    using Wide = __int128;
    const Wide r2 = Wide{radius} * radius;
    for (const auto& [pos, plaque] : plaques) {
        const Wide dx = Wide{pos.x} - bell.x, dz = Wide{pos.z} - bell.z;
        if (dx * dx + dz * dz > r2) continue;
        HouseEntry h{"(unknown plan)", "", pos.x, pos.y, pos.z};
        if (!plaque.derivation_chain.empty()) {
            h.plan_name = plaque.derivation_chain.front().plan_name;
            h.author_npub = plaque.derivation_chain.front().author_npub;
        }
        out.push_back(std::move(h));
    }
    std::ranges::stable_sort(out, {}, [](const HouseEntry& h) { return std::tuple(h.x, h.y, h.z); });
    return out;
}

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
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return s.substr(0, i);
}

void tip_from_bell(SimState& sim, std::size_t slot, const std::vector<HouseEntry>& houses,
                   std::optional<std::size_t> index, const EconomyRates& rates, bool payee_enabled) {
    World& w = sim.world;
    if (index) {
        if (*index >= houses.size() || houses[*index].author_npub.empty()) return;
        const HouseEntry& h = houses[*index];
        const PayoutSplit split = economy::apply_sats_payout(1, PayoutSource::PlaqueTip, rates, payee_enabled);
        if (split.blocked) return sim::tell(sim, slot, "Tip suppressed \u2014 Bitcoin disabled.", 3.0);
        payout::credit(w.architect_tips[h.author_npub], split);
        return sim::tell(sim, slot,
                         fmt::format("Tipped {} sat to {}\u2026", split.credited, first_chars(h.author_npub, 12)), 3.0);
    }
    const TipAllResult r = tip_all_pool(houses, rates, payee_enabled, &w.architect_tips);
    if (r.paid == 0 && r.blocked > 0) return sim::tell(sim, slot, "Tip-all suppressed \u2014 Bitcoin disabled.", 3.0);
    sim::tell(sim, slot, fmt::format("Tipped {} architect(s); {} sat total.", r.paid, r.credited_total), 3.0);
}

}  // namespace morvatel::village_bell_ui
