/*
 * Applies the sats rules around the bazaar, the repair bench and the furnace trickle to a player's
 * record. Each transaction first works out an offer or view, then puts the amount through the
 * payout with its source, and changes the inventory or tally only if that was not blocked. Selling
 * and repairing work their terms out afresh from the record instead of taking them from the panel,
 * so a held stack that changed meanwhile is judged as it is now.
 */
#include "sim/economy/economy.hpp"

#include <limits>

#include <fmt/format.h>

#include "common/log.hpp"
#include "items/item_info.hpp"
#include "sim/creatures/vow.hpp"

namespace morvatel::economy {

namespace {

// Null when the selected slot lies outside the hotbar, so callers must test the pointer before the
// slot it points to.
const Slot* held_slot(const PlayerRecord& p) {
    return p.hotbar_slot < HOTBAR_SLOTS ? &p.inventory.slots[p.hotbar_slot] : nullptr;
}

// Everything of the offer but the name, which only the panel needs.
BazaarOffer priced_held(const PlayerRecord& p) {
    BazaarOffer o;
    const Slot* held = held_slot(p);
    if (!held || !*held) return o;
    // The count is filled in before the trade value is looked up, so an item without one still
    // shows how many are held, at price 0 and not sellable.
    o.count = (*held)->count;
    if (o.count == 0) return o;
    const auto value = trade_value((*held)->item);
    if (!value) return o;
    o.sellable = true;
    // The product is taken in 128 bits and then capped. A value of 10^18 times 64 is 6.4 × 10^19,
    // past the 64-bit limit of about 1.8 × 10^19, and would otherwise wrap to a smaller price.
    const unsigned __int128 price = static_cast<unsigned __int128>(*value) * o.count;
    o.price = price > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                                 : static_cast<std::uint64_t>(price);
    return o;
}

}  // namespace

bool vow_active(const PlayerRecord& p, std::uint64_t now) { return virurare_vow::remaining(p, now).has_value(); }

bool payee_enabled(const PlayerRecord& p, std::uint64_t now) { return p.bitcoin_enabled && !vow_active(p, now); }

// The comparison comes first because the tally is unsigned and would wrap to a huge sum. An exact
// match passes: 50 from 50 leaves 0.
bool charge(std::uint64_t& tally, std::uint64_t amount) {
    if (tally < amount) return false;
    tally -= amount;
    return true;
}

std::string too_few_sats_text(std::uint64_t price, std::uint64_t tally) {
    return fmt::format("Not enough sats — this costs {} sats, you have {}.", price, tally);
}

BazaarOffer bazaar_offer(const PlayerRecord& p, const BlockRegistry& names) {
    BazaarOffer o = priced_held(p);
    if (const Slot* held = held_slot(p); held && *held) o.name = item_name((*held)->item, names);
    return o;
}

std::optional<std::string> bazaar_sell(const EconomyRates& rates, PlayerRecord& p, std::uint64_t now) {
    const BazaarOffer o = priced_held(p);
    if (!rates.server_bitcoin || !o.sellable || !payee_enabled(p, now)) return std::nullopt;
    // The vow was already ruled out by the payee check above, so the account flag is enough here.
    const PayoutSplit paid = apply_sats_payout(o.price, PayoutSource::BazaarSale, rates, p.bitcoin_enabled);
    if (paid.blocked) return std::nullopt;
    // The whole stack goes, and only after the payout has passed; clearing the slot earlier would
    // lose the items on a refusal.
    p.inventory.set_slot(p.hotbar_slot, std::nullopt);
    payout::credit(p.sats_tally, paid);
    return fmt::format("Sold {} for {} sats.", o.count, paid.credited);
}

repair::RepairView repair_view(const EconomyRates& rates, const PlayerRecord& p, std::uint64_t now) {
    repair::RepairView v = repair::view_for(p.inventory, p.hotbar_slot);
    v.charged = rates.server_bitcoin && payee_enabled(p, now);
    v.tally = p.sats_tally;
    // A reason already set by the bench is kept, and no price is worked out for a repair that
    // cannot happen.
    if (!v.charged || v.blocked_reason || !v.tool_name) return v;
    // One sat for each point restored: 40 points cost 40 sats, so a tally of 30 blocks the repair
    // and a tally of 40 allows it.
    v.price_sats = v.restore;
    if (p.sats_tally < v.price_sats)
        v.blocked_reason =
            fmt::format("Not enough sats — this repair costs {} sats, you have {}.", v.price_sats, p.sats_tally);
    return v;
}

std::optional<std::string> repair_held(const EconomyRates& rates, PlayerRecord& p, std::uint64_t now) {
    const repair::RepairView v = repair_view(rates, p, now);
    if (v.blocked_reason || !v.tool_name) return std::nullopt;
    // The charge is settled before the tool changes, so a refused payout
    // leaves both as they were.
    if (v.charged) {
        // A charged view already means the player passes as payee, hence the plain true.
        const PayoutSplit paid = apply_sats_payout(v.price_sats, PayoutSource::RepairTax, rates, true);
        if (paid.blocked) return std::nullopt;
    }
    const auto done = repair::execute_repair(p.inventory, p.hotbar_slot);
    if (!done) return std::nullopt;
    // Sats leave only once the repair is done, and by the amount it reports. The minimum keeps the
    // unsigned tally from wrapping below 0.
    if (v.charged) p.sats_tally -= std::min(p.sats_tally, done->amount);
    const std::string cost = v.charged ? fmt::format("{} sats", done->amount) : std::string("free");
    return fmt::format("Repaired +{} durability ({} {} \u00b7 {})", done->restored, done->units_used, v.material_name,
                       cost);
}

std::optional<std::size_t> pay_smelt_trickle(const EconomyRates& rates, const PlayerList& players, BlockPos furnace,
                                             std::uint64_t now) {
    const float fx = static_cast<float>(furnace.x) + 0.5f, fy = static_cast<float>(furnace.y) + 0.5f,
                fz = static_cast<float>(furnace.z) + 0.5f;
    std::optional<std::size_t> best;
    // Distances stay squared, so the limit is 256 and no root is needed.
    float best_d2 = TRICKLE_RADIUS * TRICKLE_RADIUS;
    for (std::size_t i = 0; i < players.size(); ++i) {
        const PlayerRecord* p = players[i];
        if (!p || p->health <= 0.0f) continue;
        const float dx = p->position[0] - fx, dy = p->position[1] - fy, dz = p->position[2] - fz;
        const float d2 = dx * dx + dy * dy + dz * dz;
        // The first player may stand exactly 16 blocks away; a later one must be strictly nearer,
        // which leaves a tie with the lower slot.
        if (d2 <= best_d2 && (!best || d2 < best_d2)) {
            best = i;
            best_d2 = d2;
        }
    }
    if (!best) return std::nullopt;
    PlayerRecord& p = *players[*best];
    // Payee status plays no part in the search, only here. If the payout is blocked for the
    // nearest player, the sat does not pass to the next nearest.
    const PayoutSplit paid = apply_sats_payout(1, PayoutSource::ProofOfPlay, rates, payee_enabled(p, now));
    if (paid.blocked) return std::nullopt;
    payout::credit(p.sats_tally, paid);
    if (paid.credited > 0)
        log::get("morvatel_engine::game_loop")
            ->debug("PoP smelt trickle: pidx={} furnace=({},{},{}) credited={}", *best, furnace.x, furnace.y, furnace.z,
                    paid.credited);
    return best;
}

}  // namespace morvatel::economy
