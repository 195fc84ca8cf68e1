/*
 * Runs vendor blocks: an owner lists goods, sets the terms and takes goods or sats back, and
 * players buy with sats or by barter. Player actions enter through apply, which finds the vendor,
 * checks ownership where needed and passes on to one handler. In a trade every question that can
 * refuse it is asked first, against a copy of the inventory, and buyer and vendor change only
 * after the payout. Stock counts units in the item modes and copies in the plan modes, while goods
 * says what is sold. Sats from sales wait in escrow until the owner withdraws them.
 */
#include "sim/economy/vendors.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "common/log.hpp"
#include "sim/state/challenge_notes.hpp"
#include "sim/economy/economy.hpp"
#include "sim/state/effects.hpp"
#include "sim/economy/treasury.hpp"

namespace morvatel::vendor {

namespace {

constexpr std::uint32_t MOST_STOCK = std::numeric_limits<std::uint32_t>::max();
// No vendor can have been given more than this many units.
constexpr std::uint32_t MOST_UNITS = 64 * 255;
constexpr std::uint64_t VILLAGE_CUT_PERCENT = 5;

// Saturates: the comparison with the room left comes before the sum, which could otherwise wrap to
// a small stock.
std::uint32_t add_stock(std::uint32_t a, std::uint32_t b) { return a > MOST_STOCK - b ? MOST_STOCK : a + b; }

// Only blocks and materials stack into one slot of goods.
bool same_stackable(const Item& a, const Item& b) {
    if (a.is_block() && b.is_block()) return a.block_id() == b.block_id();
    if (a.material_id() && b.material_id()) return a.material_id() == b.material_id();
    return false;
}

// Returns a pointer into the player's own inventory, or null when the hotbar index is out of range
// or the hand is empty.
Slot* held(PlayerRecord& p) {
    if (p.hotbar_slot >= HOTBAR_SLOTS) return nullptr;
    Slot& s = p.inventory.slots[p.hotbar_slot];
    return s && s->count > 0 ? &s : nullptr;
}

// Adds every stack or none: the inventory changes only when all of it fits.
bool give_all(Inventory& inv, const std::vector<ItemStack>& stacks) {
    // The stacks are added to the copy one after another, so each sees the room the earlier ones
    // have used. Returning early simply drops the copy.
    Inventory trial = inv;
    for (const ItemStack& s : stacks)
        if (auto rest = trial.add_item(s); rest && rest->count > 0) return false;
    inv = std::move(trial);
    return true;
}

// What the owner gets back from an item vendor: the units it holds and the
// barter box.
std::vector<ItemStack> item_mode_stacks(const VendorData& v) {
    std::vector<ItemStack> out;
    if (v.goods)
        for (std::uint32_t left = std::min(v.stock, MOST_UNITS); left > 0;) {
            // A stack's count has 8 bits, so the stock is cut into pieces of at most 255: a stock
            // of 600 becomes 255, 255 and 90. The cap of 16320 units keeps the list to 64 stacks
            // of goods.
            const auto n = static_cast<std::uint8_t>(std::min<std::uint32_t>(left, 255));
            out.push_back(ItemStack{v.goods->item, n});
            left -= n;
        }
    if (v.barter_request && v.barter_request->count > 0) out.push_back(*v.barter_request);
    return out;
}

void set_mode(SimState& sim, std::size_t slot, VendorData& v, std::uint8_t index) {
    // An index beyond the known modes is ignored, so the cast below yields a real mode.
    if (index >= variant_count(VendorMode{})) return;
    const auto m = static_cast<VendorMode>(index);
    const bool from_plans = is_plan_mode(v.mode);
    const bool to_plans = is_plan_mode(m);
    // Stock means units on one side of the divide and copies on the other, so
    // a change across it with anything listed would make goods from nothing.
    if (from_plans != to_plans) {
        if (v.goods || (!from_plans && v.stock > 0))
            return sim::tell(sim, slot, "Take the goods out before changing to that mode.", 2.0);
        // Reached only with no goods listed. A count of copies left over from the plan mode would
        // otherwise be read as units.
        if (!to_plans) v.stock = 0;
    }
    v.mode = m;
    switch (m) {
    case VendorMode::Bulk:
        // Bulk allows these four sizes only, and any other value left in the vendor falls back to
        // 8.
        if (v.bundle_size != 8 && v.bundle_size != 16 && v.bundle_size != 32 && v.bundle_size != 64) v.bundle_size = 8;
        break;
    case VendorMode::SellPlanLicence:
        if (v.stock == 0) v.stock = 1;
        break;
    // A Master plan is sold once, so a larger count carried over from another plan mode is cut to
    // 1.
    case VendorMode::SellPlanMaster: v.stock = 1; break;
    default: break;
    }
}

void deposit(SimState& sim, std::size_t slot, VendorData& v, PlayerRecord& p) {
    Slot* h = held(p);
    if (!h) return;
    const Item& item = (*h)->item;
    if (is_plan_mode(v.mode)) {
        if (!item.is_plan()) return sim::tell(sim, slot, "This mode only accepts Plan items.", 2.0);
        if (v.mode == VendorMode::SellPlanMaster && !item.as_plan()->is_master)
            return sim::tell(sim, slot, "Only Master plans can be listed at Master tier", 3.0);
        // The plan already listed goes back to the owner before the new one is taken. If it does
        // not fit, nothing has moved and both plans stay where they are.
        if (v.goods && !give_all(p.inventory, {*v.goods}))
            return sim::tell(sim, slot, "Inventory full — clear a slot before re-listing.", 3.0);
        v.goods = p.inventory.take_one_from_hotbar(p.hotbar_slot);
        // A licence listing keeps the number of copies set earlier, and only an empty count is
        // raised to 1.
        if (v.mode == VendorMode::SellPlanMaster || v.stock == 0) v.stock = 1;
        return;
    }
    if (item.is_plan()) return sim::tell(sim, slot, "Switch to a plan-listing mode to sell a plan.", 3.0);
    if (v.goods) {
        // One stock figure covers the whole slot, so units of a second kind could not be told
        // apart from the first.
        if (!same_stackable(v.goods->item, item)) return sim::tell(sim, slot, "Slot is set to a different item.", 2.0);
        // The unit stays in the hand, which is where a returned leftover goes.
        if (v.goods->count >= 255) return sim::tell(sim, slot, "Slot is full — leftover returned.", 2.0);
    }
    // Each deposit moves a single unit out of the hand, and both the goods count and the stock
    // grow by one.
    auto one = p.inventory.take_one_from_hotbar(p.hotbar_slot);
    if (!one) return;
    if (v.goods) ++v.goods->count;
    else v.goods = ItemStack{one->item, 1};
    v.stock = add_stock(v.stock, 1);
}

void withdraw_slot(SimState& sim, std::size_t slot, VendorData& v, PlayerRecord& p) {
    if (is_plan_mode(v.mode)) {
        if (!v.goods) return;
        if (!give_all(p.inventory, {*v.goods})) return sim::tell(sim, slot, "Inventory full — slot kept.", 2.0);
        v.stock -= std::min<std::uint32_t>(v.stock, v.goods->count);
        v.goods.reset();
        return;
    }
    const auto stacks = item_mode_stacks(v);
    if (stacks.empty()) return;
    // Goods and barter box are handed back together or not at all, so the vendor is cleared only
    // once everything is in the inventory.
    if (!give_all(p.inventory, stacks)) return sim::tell(sim, slot, "Inventory full — slot kept.", 2.0);
    v.goods.reset();
    v.barter_request.reset();
    v.stock = 0;
}

// The barter box holds what buyers handed over; its kind is what the vendor
// wants.
void want_from_held(SimState& sim, std::size_t slot, VendorData& v, PlayerRecord& p) {
    if (v.mode != VendorMode::Barter) return;
    Slot* h = held(p);
    // Only blocks and materials can be matched by same_stackable, so a request for anything else
    // could never be paid.
    if (!h || !((*h)->item.is_block() || (*h)->item.material_id())) return;
    // What the box already holds must go back to the owner first, because the new request
    // overwrites it.
    if (v.barter_request && v.barter_request->count > 0 && !give_all(p.inventory, {*v.barter_request}))
        return sim::tell(sim, slot, "Inventory full — slot kept.", 2.0);
    auto one = p.inventory.take_one_from_hotbar(p.hotbar_slot);
    // The unit shown as the request is a real one taken from the hand, and it counts as the box's
    // first. The box therefore has room for 254 trades before it reaches 255.
    if (one) v.barter_request = ItemStack{one->item, 1};
}

// A sale went through: the tone plays and the challenges count it.
void sold(SimState& sim, std::size_t slot, const PlayerRecord& p) {
    emit_effect(sim.effects, {SimEffect::Kind::UseTone, p.position, 0, 0});
    sim::note_challenge(sim, slot, ChallengeEvent::Kind::VendorSale, true);
}

void trade_plan(SimState& sim, BlockPos cell, std::size_t slot, PlayerRecord& p, const EconomyRates& rates,
                std::uint64_t now, bool account) {
    World& w = sim.world;
    // Only read until the sale is certain. The vendor must exist at the cell, which apply has
    // checked before calling trade.
    const VendorData& v = *w.vendor_at(cell);
    if (!account) return sim::tell(sim, slot, "Bitcoin disabled for this account", 2.0);
    if (!rates.server_bitcoin) return sim::tell(sim, slot, "Sats are disabled on this server.", 2.0);
    if (v.stock == 0 || !v.goods || !v.goods->item.is_plan()) return sim::tell(sim, slot, "Out of stock.", 2.0);
    if (p.sats_tally < v.price) return sim::tell(sim, slot, economy::too_few_sats_text(v.price, p.sats_tally), 2.0);
    ItemStack copy{v.goods->item, 1};
    // The buyer of a licence gets a plan with the master flag cleared, which deposit then refuses
    // to list at Master tier. The vendor's own plan is untouched, as this is a copy.
    if (v.mode == VendorMode::SellPlanLicence) copy.item.as_plan()->is_master = false;
    // The purchase is tried on a copy of the inventory, which becomes the real one only after the
    // payout has gone through.
    Inventory after = p.inventory;
    if (auto rest = after.add_item(std::move(copy)); rest && rest->count > 0)
        return sim::tell(sim, slot, "Your inventory is full.", 2.0);
    const PayoutSplit paid = economy::apply_sats_payout(v.price, PayoutSource::VendorSale, rates, account);
    if (paid.blocked) return sim::tell(sim, slot, "Bitcoin disabled for this account", 2.0);
    (void)economy::charge(p.sats_tally, v.price);
    p.inventory = std::move(after);
    VendorData& live = *w.block_entity_mut<VendorData>(cell);
    // An unlimited listing uses a reserved stock value, and counting it down would turn it into an
    // ordinary number.
    if (live.stock != UNLIMITED_LICENCES) --live.stock;
    live.escrow = payout::add(live.escrow, paid.credited);
    // Selling the Master plan gives it away, so the slot is cleared. A licence listing that runs
    // out keeps its plan, and the owner can raise the stock again.
    if (live.mode == VendorMode::SellPlanMaster && live.stock == 0) live.goods.reset();
    live.last_sale_tick = now;
    sold(sim, slot, p);
}

void trade(SimState& sim, BlockPos cell, std::size_t slot, PlayerRecord& p, const EconomyRates& rates,
           std::uint64_t now) {
    World& w = sim.world;
    if (economy::vow_active(p, now)) return sim::tell(sim, slot, "The Virurarees will not aid your dealings.", 3.0);
    const bool account = p.bitcoin_enabled;
    const VendorData& v = *w.vendor_at(cell);
    if (!v.mode) return;
    const VendorMode mode = *v.mode;
    // A vendor in this mode has nothing to sell, so a trade ends here whatever the stock.
    if (mode == VendorMode::Buy) return sim::tell(sim, slot, "Out of stock.", 2.0);
    if (is_plan_mode(mode)) return trade_plan(sim, cell, slot, p, rates, now, account);

    const bool paid_mode = mode == VendorMode::Sell || mode == VendorMode::Bulk;
    if (paid_mode && !account) {
        log::get("morvatel_engine::game_loop")
            ->warn("vendor sats payout suppressed at ({},{},{})", cell.x, cell.y, cell.z);
        return sim::tell(sim, slot, "Bitcoin is disabled for this account.", 2.0);
    }
    if (paid_mode && !rates.server_bitcoin) return sim::tell(sim, slot, "Sats are disabled on this server.", 2.0);
    // A bundle is sold whole: with a size of 16 and 10 units left the vendor counts as out of
    // stock. The lower bound of 1 keeps a size of 0 from making a trade of nothing.
    const std::uint32_t units = mode == VendorMode::Bulk ? std::max<std::uint32_t>(1, v.bundle_size) : 1;
    if (v.stock == 0 || !v.goods || v.stock < units) return sim::tell(sim, slot, "Out of stock.", 2.0);
    // Multiplied in 64 bits, since 64 units at a high price exceed 32. Barter has a price of 0, so
    // the tally check below passes and the later charge takes nothing.
    const std::uint64_t price = paid_mode ? static_cast<std::uint64_t>(units) * v.price : 0;
    if (p.sats_tally < price) return sim::tell(sim, slot, economy::too_few_sats_text(price, p.sats_tally), 2.0);

    std::optional<std::size_t> request_slot;
    if (mode == VendorMode::Barter) {
        if (!v.barter_request) return sim::tell(sim, slot, "This vendor hasn't said what it wants.", 2.0);
        request_slot = find_barter_request_slot(p.inventory, v.barter_request->item);
        if (!request_slot) return sim::tell(sim, slot, "You need the requested item.", 2.0);
        // The count has 8 bits, and one more unit on top of 255 would wrap it to 0.
        if (v.barter_request->count >= 255) return sim::tell(sim, slot, "The vendor's barter box is full.", 2.0);
    }

    // The barter payment leaves the copy before the goods are added. A slot emptied by its last
    // unit can thus take what was bought, even in an otherwise full inventory.
    Inventory after = p.inventory;
    if (request_slot) {
        Slot& s = after.slots[*request_slot];
        if (--s->count == 0) s.reset();
    }
    ItemStack bought{v.goods->item, static_cast<std::uint8_t>(std::min<std::uint32_t>(units, 255))};
    if (auto rest = after.add_item(std::move(bought)); rest && rest->count > 0)
        return sim::tell(sim, slot, "Your inventory is full.", 2.0);

    // Everything that could refuse the trade has been asked; the payout is last.
    std::uint64_t gain = 0, cut = 0;
    if (paid_mode) {
        const PayoutSplit paid = economy::apply_sats_payout(price, PayoutSource::VendorSale, rates, account);
        if (paid.blocked) {
            log::get("morvatel_engine::game_loop")
                ->warn("vendor sats payout suppressed at ({},{},{})", cell.x, cell.y, cell.z);
            return sim::tell(sim, slot, "Bitcoin is disabled for this account.", 2.0);
        }
        // The village's part is rounded down and taken from what was credited, not added to the
        // buyer's price. A credit of 150 gives a cut of 7 and a gain of 143; below 20 the cut is
        // 0.
        cut = paid.credited * VILLAGE_CUT_PERCENT / 100;
        gain = paid.credited - cut;
    }

    (void)economy::charge(p.sats_tally, price);
    p.inventory = std::move(after);
    VendorData& live = *w.block_entity_mut<VendorData>(cell);
    // The unit taken from the buyer's copy arrives here, so barter moves items without creating
    // any.
    if (request_slot) ++live.barter_request->count;
    live.stock -= std::min(live.stock, units);
    // Stock counts the units held; the goods slot only shows what they are.
    if (live.stock == 0) live.goods.reset();
    else live.goods->count = static_cast<std::uint8_t>(std::min<std::uint32_t>(live.goods->count, live.stock));
    live.escrow = payout::add(live.escrow, gain);
    live.last_sale_tick = now;
    // The cut goes to the nearest village within 64 blocks. The owner's escrow has received only
    // the gain, whether or not such a village is found.
    if (cut > 0)
        if (auto village = raid::village_for_vendor_position(w.village_anchors, cell))
            raid::credit_treasury(w.village_treasuries, village->x, village->z, cut);
    sold(sim, slot, p);
}

// Lists the actions that apply lets only the owner perform. A new action code falls to the default
// and is open to all players until it is added here.
bool owner_action(ActionCode c) {
    switch (c) {
    case ActionCode::SetMode:
    case ActionCode::AdjustPrice:
    case ActionCode::Deposit:
    case ActionCode::WithdrawSlot:
    case ActionCode::WithdrawEscrow:
    case ActionCode::AdjustStock:
    case ActionCode::ToggleUnlimited:
    case ActionCode::DepositRefused:
    case ActionCode::SetBundleSize:
    case ActionCode::WantFromHeld: return true;
    default: return false;
    }
}

}  // namespace

// Recognises only owners recorded by slot number; a vendor without an owner, or with one recorded
// by a text key, belongs to no slot.
bool owned_by(const VendorData& v, std::size_t slot) {
    if (!v.owner) return false;
    const auto* local = std::get_if<std::uint64_t>(&v.owner->value);
    return local && *local == slot;
}

// Gives the first matching slot, from which trade takes one unit. Requests that are neither block
// nor material are turned away at once.
std::optional<std::size_t> find_barter_request_slot(const Inventory& inv, const Item& request) {
    if (!request.is_block() && !request.material_id()) return std::nullopt;
    for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i)
        if (inv.slots[i] && inv.slots[i]->count > 0 && same_stackable(inv.slots[i]->item, request)) return i;
    return std::nullopt;
}

std::uint32_t restock_bulk_from_depot(VendorData& v, std::vector<Slot>& depot) {
    if (v.mode != VendorMode::Bulk || !v.goods) return 0;
    std::uint32_t moved = 0;
    for (Slot& s : depot) {
        // Depot slots of another kind are left alone, and matching ones are emptied completely.
        if (!s || !same_stackable(s->item, v.goods->item)) continue;
        moved = add_stock(moved, s->count);
        s.reset();
    }
    // Only the stock grows, while the goods count stays as it was; trade later lowers that count
    // if the stock falls below it.
    v.stock = add_stock(v.stock, moved);
    return moved;
}

void apply(SimState& sim, BlockPos cell, std::size_t slot, PlayerRecord& p, const EconomyRates& rates,
           std::uint64_t now, const VendorAction& action) {
    VendorData* v = sim.world.block_entity_mut<VendorData>(cell);
    if (!v) return;
    // Ownership is checked once here, so the handlers below do not ask again. Other players'
    // attempts end without a message.
    if (owner_action(action.code) && !owned_by(*v, slot)) return;
    switch (action.code) {
    case ActionCode::SetMode: return set_mode(sim, slot, *v, action.mode);
    case ActionCode::AdjustPrice: {
        // The sum is taken in 64 bits so that it can go below zero before clamping: a price of 3
        // changed by -5 gives -2 and is stored as 0.
        const std::int64_t price = static_cast<std::int64_t>(v->price) + action.value;
        v->price = static_cast<std::uint32_t>(std::clamp<std::int64_t>(price, 0, MOST_STOCK));
        return;
    }
    case ActionCode::AdjustStock:
        // An unlimited listing ignores adjustments, and its owner has to toggle it back to a
        // counted stock first.
        if (v->mode == VendorMode::SellPlanLicence && v->stock != UNLIMITED_LICENCES)
            v->stock = static_cast<std::uint32_t>(
                std::clamp<std::int64_t>(static_cast<std::int64_t>(v->stock) + action.value, 0, MOST_STOCK - 1));
        return;
    case ActionCode::ToggleUnlimited:
        // The earlier count is not remembered, so switching unlimited off leaves 1 copy.
        if (v->mode == VendorMode::SellPlanLicence) v->stock = v->stock == UNLIMITED_LICENCES ? 1 : UNLIMITED_LICENCES;
        return;
    case ActionCode::SetBundleSize:
        if (v->mode == VendorMode::Bulk &&
            (action.value == 8 || action.value == 16 || action.value == 32 || action.value == 64))
            v->bundle_size = static_cast<std::uint32_t>(action.value);
        return;
    case ActionCode::WithdrawEscrow: {
        // The escrow is set to 0 as it is read, so a repeated withdrawal adds nothing and reports
        // 0 sats.
        const std::uint64_t sats = std::exchange(v->escrow, 0);
        p.sats_tally = payout::add(p.sats_tally, sats);
        return sim::tell(sim, slot, fmt::format("Withdrew {} sats.", sats), 3.0);
    }
    case ActionCode::WithdrawSlot: return withdraw_slot(sim, slot, *v, p);
    case ActionCode::Deposit: return deposit(sim, slot, *v, p);
    case ActionCode::WantFromHeld: return want_from_held(sim, slot, *v, p);
    case ActionCode::DepositRefused: return sim::tell(sim, slot, "Only Master plans can be listed at Master tier", 3.0);
    case ActionCode::Trade: return trade(sim, cell, slot, p, rates, now);
    case ActionCode::None:
    case ActionCode::Close: return;
    }
}

}  // namespace morvatel::vendor
