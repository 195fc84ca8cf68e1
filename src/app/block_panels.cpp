/*
 * Runs the windows that blocks open for a local player. Opening one only stores the block's cell
 * in an optional field of the player's slot; each frame the play screen asks for a row, which
 * checks that the block's record still exists, draws from the current world and player state, and
 * carries out the returned action at once. Clearing the field closes the window, whether by a
 * click, by Escape or because the block went away. The view builders for vendors and auctions rely
 * on that record check having been made first. Plan capture follows the same pattern with a
 * pending capture in place of a cell.
 */
#include "app/block_panels.hpp"

#include <fmt/format.h>

#include "app/game_state.hpp"
#include "app/pack_panel.hpp"
#include "app/plan_frame.hpp"
#include "items/chest.hpp"
#include "items/campfire.hpp"
#include "items/furnace.hpp"
#include "items/item_info.hpp"
#include "items/repair.hpp"
#include "sim/economy/auctions.hpp"
#include "sim/economy/bounties.hpp"
#include "sim/economy/economy.hpp"
#include "sim/economy/tip_jars.hpp"
#include "sim/economy/treasury.hpp"
#include "sim/economy/vendors.hpp"
#include "ui/container_panel.hpp"
#include "ui/economy_panels.hpp"
#include "ui/plan_dialogs.hpp"
#include "ui/workstation_panels.hpp"
#include "world/block_ids.hpp"

namespace morvatel::block_panels {

namespace {

// Finds the slot list behind a cell, whether a chest or a dispenser record holds it. The result
// points into the live record, so it must be fetched again after anything that may change the
// world's block entities; null means the container is gone.
std::vector<Slot>* container_slots(World& w, BlockPos cell) {
    if (!edits::panel_record_present(w, edits::BlockPanel::Container, cell)) return nullptr;
    if (ChestData* c = w.block_entity_mut<ChestData>(cell)) return &c->slots;
    if (DispenserData* d = w.block_entity_mut<DispenserData>(cell)) return &d->contents.slots;
    return nullptr;
}

}  // namespace

// Only remembers the cell. Nothing is drawn or checked here: draw tests the record on the next
// pass, so a cell whose block has already gone simply closes again. Other open panels are left as
// they are.
void open(PlayerSlot& s, edits::BlockPanel panel, BlockPos cell) {
    switch (panel) {
    case edits::BlockPanel::Container: s.chest_panel = cell; break;
    case edits::BlockPanel::Furnace: s.furnace_panel = cell; break;
    case edits::BlockPanel::Sign: s.sign_panel = cell; break;
    case edits::BlockPanel::Repair: s.repair_panel = cell; break;
    case edits::BlockPanel::Bazaar: s.bazaar_panel = cell; break;
    case edits::BlockPanel::Vendor: s.vendor_panel = cell; break;
    case edits::BlockPanel::Auction: s.auction_panel = cell; break;
    case edits::BlockPanel::TipJar: s.tip_jar_panel = cell; break;
    case edits::BlockPanel::MarketHub: s.market_panel = cell; break;
    case edits::BlockPanel::Bounty: s.bounty_panel = cell; break;
    case edits::BlockPanel::Bell: s.bell_panel = cell; break;
    case edits::BlockPanel::None: break;
    }
}

namespace {

// Needs pending_capture to be set, which draw tests before calling; it is dereferenced below
// without another test.
void draw_capture(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    PlayerSlot& s = gs.players.slots[slot];
    // The first capture explains licences first; the dialog follows next frame.
    if (!gs.plans.license_onboarding_seen) {
        // The frame ends here whether or not the notice was accepted, so the two dialogs are never
        // drawn together.
        if (plan_ui::show_license_onboarding_modal(*gs.gui, vp, slot)) plan_frame::acknowledge_license_onboarding(gs);
        return;
    }
    plan::PendingCapture& pending = *s.pending_capture;
    std::optional<std::string> parent_name;
    // The parent is remembered as an inventory index, and the slot may have been emptied or
    // refilled since. The name is shown only if the index is in range and the slot holds a plan
    // now.
    if (pending.parent && pending.parent->slot < s.inventory.slots.size()) {
        const Slot& held = s.inventory.slots[pending.parent->slot];
        if (held && held->item.is_plan()) parent_name = held->item.as_plan()->name;
    }
    switch (plan_ui::show_capture_dialog(*gs.gui, vp, slot, pending.candidate.plan, pending.parent.has_value(),
                                         pending.mark_derivative, parent_name, gs.sim.registry)) {
    // The dialog is still being filled in, so the pending capture stays for the next frame.
    case plan_ui::CaptureDialogResult::Open: return;
    case plan_ui::CaptureDialogResult::Cancel:
        s.pending_capture.reset();
        gs.hud.play.show_to(slot, "Capture cancelled — tiles still in place", 3.0);
        return;
    case plan_ui::CaptureDialogResult::Confirm: (void)confirm_capture(gs, slot); return;
    }
}

}  // namespace

// Commits the pending capture to the world and the inventory, and drops it only once the plan has
// been added. It can be called without the dialog, so it tests for a pending capture itself.
bool confirm_capture(GameState& gs, std::size_t slot) {
    PlayerSlot& s = gs.players.slots[slot];
    if (!s.pending_capture) return false;
    auto done = plan::commit_capture(gs.sim.world, s.inventory, *s.pending_capture);
    if (!done.added) {
        // The dialog stays so nothing typed is lost while room is made.
        gs.hud.play.show_to(slot, "Inventory full — make room for the plan, then Confirm", 3.0);
        return false;
    }
    s.pending_capture.reset();
    // The chunk around each returned paper tile is rebuilt so the picture matches the world after
    // the commit.
    for (BlockPos t : done.paper_tiles) gs.rebuild_chunk_at(t);
    gs.hud.play.show_to(slot, fmt::format("Captured «{}» — saved", done.plan.name), 3.0);
    emit_effect(gs.sim.effects, {SimEffect::Kind::PoofGreen, s.position, gs.sim.clock.tick_count, 8});
    // The next tick saves, so a new plan is never lost to a crash.
    gs.world_session.autosave_counter = 6000;
    return true;
}

// Clears the same sixteen fields that escape tests, and the two lists must stay in step. A field
// missing here would let escape report success on every press without closing anything; one
// missing there would let the press through to pause the game. An unconfirmed capture is dropped
// without a message, and plan_placement is left alone.
void close_all(PlayerSlot& s) {
    s.chest_panel.reset();
    s.furnace_panel.reset();
    s.sign_panel.reset();
    s.repair_panel.reset();
    s.bazaar_panel.reset();
    s.vendor_panel.reset();
    s.auction_panel.reset();
    s.tip_jar_panel.reset();
    s.market_panel.reset();
    s.bounty_panel.reset();
    s.bell_panel.reset();
    s.open_pack.reset();
    s.pending_capture.reset();
    s.inspect_plan.reset();
    s.pending_build.reset();
    s.plaque_panel.reset();
}

bool escape(GameState& gs) {
    // With no local player there is nothing to close, and slot 0 must not be read.
    if (gs.players.slots.empty()) return false;
    PlayerSlot& s = gs.players.slots[0];
    // Escape puts an aimed plan away before it pauses the game.
    if (s.plan_placement) {
        // Only the aimed plan goes on this press. If a panel is open as well, it takes a second
        // press to close it.
        s.plan_placement.reset();
        return true;
    }
    if (!s.chest_panel && !s.furnace_panel && !s.sign_panel && !s.repair_panel && !s.bazaar_panel && !s.vendor_panel &&
        !s.auction_panel && !s.tip_jar_panel && !s.market_panel && !s.bounty_panel && !s.bell_panel &&
        !s.open_pack && !s.pending_capture && !s.inspect_plan && !s.pending_build && !s.plaque_panel)
        return false;
    close_all(s);
    return true;
}

// Gives no title when the record is missing or the block is of no known kind, which draw takes as
// a sign to close the panel. Dispensers and droppers are told apart by block id, while a chest's
// name comes from the tier in its record.
std::optional<std::string> container_title(const World& w, BlockPos cell) {
    if (!edits::panel_record_present(w, edits::BlockPanel::Container, cell)) return std::nullopt;
    const std::uint16_t id = w.get_block(cell.x, cell.y, cell.z);
    if (id == block::DISPENSER) return "Dispenser";
    if (id == block::DROPPER) return "Dropper";
    if (const ChestData* c = w.chest_at(cell)) return chest::tier_title(c->tier);
    return std::nullopt;
}

bool apply_container_action(GameState& gs, std::size_t slot, const chest_ui::Action& action) {
    PlayerSlot& s = gs.players.slots[slot];
    if (!s.chest_panel) return false;
    // Looked up again on every action, before the action is even read, so a container removed
    // since the window opened can never be written to.
    std::vector<Slot>* live = container_slots(gs.sim.world, *s.chest_panel);
    if (!live) {
        s.chest_panel.reset();
        return false;
    }
    if (action.kind == chest_ui::Action::Kind::Close) {
        s.chest_panel.reset();
        return false;
    }
    // The action moves items between this copy and the player's inventory. It is given no access
    // to the world, so the live pointer is still good for the write back below.
    std::vector<Slot> copy = *live;
    const bool changed = chest_ui::apply(action, copy, s.inventory);
    // Written back before the next player's panel runs, so a second player on the same chest
    // starts from the result. If nothing moved, the live slots are not touched.
    if (changed) *live = std::move(copy);
    return changed;
}

void apply_furnace_click(GameState& gs, std::size_t slot, std::size_t furnace_slot, bool whole) {
    PlayerSlot& s = gs.players.slots[slot];
    // Resetting a field that is already empty does nothing, so one branch serves both a closed
    // panel and a vanished furnace.
    if (!s.furnace_panel || !edits::panel_record_present(gs.sim.world, edits::BlockPanel::Furnace, *s.furnace_panel)) {
        s.furnace_panel.reset();
        return;
    }
    FurnaceData copy = *gs.sim.world.furnace_at(*s.furnace_panel);
    // Kept from before the click because the click changes the copy. With 3 items in the output,
    // taking any makes the two differ and counts as a smelt; an output that began empty never
    // counts.
    const Slot output_before = copy.output;
    furnace::apply_slot_click(copy, s.inventory, s.hotbar_slot, furnace_slot, whole);
    // Taking a smelted result counts; a click on an empty output does not.
    if (furnace_slot == 2 && output_before && copy.output != output_before)
        sim::note_challenge(gs.sim, slot, ChallengeEvent::Kind::SmeltItem, true);
    // The writable record is fetched only now, so no pointer into the world is held while
    // note_challenge works on the sim.
    if (FurnaceData* live = gs.sim.world.block_entity_mut<FurnaceData>(*s.furnace_panel)) *live = std::move(copy);
}

bool repair_held(GameState& gs, std::size_t slot) {
    PlayerSlot& s = gs.players.slots[slot];
    // The economy code decides whether the repair happens and words the notice. Without a notice
    // there is no toast, no tone and a false result.
    auto notice = economy::repair_held(gs.sim.economy_rates, s, gs.sim.clock.tick_count);
    if (!notice) return false;
    gs.hud.play.show_to(slot, *notice, 4.0);
    emit_effect(gs.sim.effects, {SimEffect::Kind::UseTone, s.position, 0, 0});
    return true;
}

// Built afresh each frame from the player's current offer. The price here is for display: a sale
// goes through bazaar_sell, which is given the rates and the player, not this figure.
economy_panels::BazaarView bazaar_view(const GameState& gs, const PlayerSlot& s) {
    const auto offer = economy::bazaar_offer(s, gs.sim.registry);
    return {.held_name = offer.name,
            .count = offer.count,
            .sellable = offer.sellable,
            .price = offer.price,
            .server_bitcoin = gs.sim.economy_rates.server_bitcoin,
            .account_bitcoin = s.bitcoin_enabled,
            .vow_active = economy::vow_active(s, gs.sim.clock.tick_count),
            .tally = s.sats_tally};
}

void apply_bazaar(GameState& gs, std::size_t slot, economy_panels::BazaarAction action) {
    PlayerSlot& s = gs.players.slots[slot];
    if (action == economy_panels::BazaarAction::Close) {
        s.bazaar_panel.reset();
        return;
    }
    // Anything other than a sale, such as a frame with no click, ends here.
    if (action != economy_panels::BazaarAction::Sell) return;
    if (auto sold = economy::bazaar_sell(gs.sim.economy_rates, s, gs.sim.clock.tick_count))
        gs.hud.play.show_to(slot, *sold, 3.0);
}

// The cell must hold a vendor record, since the lookup is dereferenced unchecked; draw makes sure
// of it just before. An out-of-range hotbar slot is shown as an empty hand.
economy_panels::VendorView vendor_view(const GameState& gs, std::size_t slot, BlockPos cell) {
    const PlayerSlot& s = gs.players.slots[slot];
    const VendorData& v = *gs.sim.world.vendor_at(cell);
    // Half a block is added on each axis to reach the middle of the cell, so x = 10 gives 10.5.
    const std::array<float, 3> centre{cell.x + 0.5f, cell.y + 0.5f, cell.z + 0.5f};
    return {.vendor = v,
            .owner = vendor::owned_by(v, slot),
            .account_bitcoin = economy::payee_enabled(s, gs.sim.clock.tick_count),
            .server_bitcoin = gs.sim.economy_rates.server_bitcoin,
            .held = s.hotbar_slot < HOTBAR_SLOTS ? s.inventory.slots[s.hotbar_slot] : Slot{},
            .raid_supplies = v.goods && raid::should_highlight_as_raid_supplies(gs.sim.world, centre, v.goods->item),
            .tally = s.sats_tally};
}

// Every action except Close needs vendor_panel to be set, as its cell names the vendor to act on.
// Close is handled first and never reaches the economy code.
void apply_vendor(GameState& gs, std::size_t slot, const vendor::VendorAction& action) {
    PlayerSlot& s = gs.players.slots[slot];
    if (action.code == vendor::ActionCode::Close) {
        s.vendor_panel.reset();
        return;
    }
    vendor::apply(gs.sim, *s.vendor_panel, slot, s, gs.sim.economy_rates, gs.sim.clock.tick_count, action);
    // The sim's notice list is shown straight after the action, so its outcome appears in the same
    // frame as the click.
    gs.hud.play.show_notices(gs.sim.notices);
}

economy_panels::AuctionView auction_view(const GameState& gs, std::size_t slot, BlockPos cell) {
    const PlayerSlot& s = gs.players.slots[slot];
    const AuctionData& a = *gs.sim.world.auction_at(cell);
    // Two clocks are in use: the vow is judged by the sim's tick count, the time left by the
    // auction clock, which is the one end_tick is compared with.
    const std::uint64_t now = gs.sim.clock.tick_count, clock = auction::auction_clock(gs.sim.world);
    const Slot& held = s.hotbar_slot < HOTBAR_SLOTS ? s.inventory.slots[s.hotbar_slot] : Slot{};
    // The time left counts 20 ticks to a second and drops the remainder: an end at 1230 with the
    // clock at 1000 gives 230 / 20 = 11. Testing that the end lies ahead also keeps the unsigned
    // subtraction from wrapping, so a finished or unstarted auction shows 0.
    return {.auction = a,
            .owner = auction::owned_by(a, s),
            .lot_name = a.offering ? std::optional(item_name(a.offering->item, gs.sim.registry)) : std::nullopt,
            .held_name = held ? std::optional(item_name(held->item, gs.sim.registry)) : std::nullopt,
            .seconds_left = a.started && a.end_tick > clock ? (a.end_tick - clock) / 20 : 0,
            .server_bitcoin = gs.sim.economy_rates.server_bitcoin,
            .account_bitcoin = s.bitcoin_enabled,
            .vow_active = economy::vow_active(s, now),
            .tally = s.sats_tally};
}

void apply_auction(GameState& gs, std::size_t slot, const auction::AuctionAction& action) {
    PlayerSlot& s = gs.players.slots[slot];
    if (action.code == auction::ActionCode::Close) {
        s.auction_panel.reset();
        return;
    }
    // An action that arrives after the panel has closed has no cell to act on and is dropped.
    if (!s.auction_panel) return;
    auction::apply(gs.sim, *s.auction_panel, slot, s, gs.sim.economy_rates, gs.sim.clock.tick_count, action);
    gs.hud.play.show_notices(gs.sim.notices);
}

economy_panels::TipJarView tip_jar_view(const GameState& gs, std::size_t slot, BlockPos cell) {
    const PlayerSlot& s = gs.players.slots[slot];
    // Unlike the vendor and auction views, this one copes with a missing record: it shows a
    // default jar that nobody owns.
    const TipJarData* jar = gs.sim.world.tip_jar_at(cell);
    return {.jar = jar ? *jar : TipJarData{},
            .owner = jar && tip_jar::owned_by(*jar, s),
            .server_bitcoin = gs.sim.economy_rates.server_bitcoin,
            .account_bitcoin = s.bitcoin_enabled,
            .vow_active = economy::vow_active(s, gs.sim.clock.tick_count),
            .tally = s.sats_tally};
}

void apply_tip_jar(GameState& gs, std::size_t slot, const tip_jar::TipJarAction& action) {
    PlayerSlot& s = gs.players.slots[slot];
    if (action.code == tip_jar::ActionCode::Close) {
        s.tip_jar_panel.reset();
        return;
    }
    if (!s.tip_jar_panel) return;
    // The world seed goes along with the action here, as it does for bounty claims but not for
    // vendors or auctions.
    tip_jar::apply(gs.sim, *s.tip_jar_panel, slot, s, gs.sim.economy_rates, gs.sim.clock.tick_count,
                   gs.sim.biomes.seed, action);
    gs.hud.play.show_notices(gs.sim.notices);
}

void apply_bounty(GameState& gs, std::size_t slot, const economy_panels::BountyAction& action) {
    PlayerSlot& s = gs.players.slots[slot];
    if (action.code == economy_panels::BountyCode::Close) {
        s.bounty_panel.reset();
        return;
    }
    // Only a claim does anything, and only while the board is open; the action's id says which
    // bounty is meant.
    if (action.code != economy_panels::BountyCode::Claim || !s.bounty_panel) return;
    bounty::claim_from_board(gs.sim, *s.bounty_panel, action.id, slot, s, gs.sim.economy_rates,
                             gs.sim.clock.tick_count, gs.sim.biomes.seed);
    gs.hud.play.show_notices(gs.sim.notices);
}

// Each block row follows the same steps: return false if the panel is closed, close it and return
// false if its record is gone, otherwise draw and act. True means the panel was drawn this frame,
// even if the click then closed it.
bool draw(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp, Row row) {
    PlayerSlot& s = gs.players.slots[slot];
    World& w = gs.sim.world;
    switch (row) {
    case Row::Vendor: {
        if (!s.vendor_panel) return false;
        if (!edits::panel_record_present(w, edits::BlockPanel::Vendor, *s.vendor_panel)) {
            s.vendor_panel.reset();
            return false;
        }
        apply_vendor(gs, slot,
                     economy_panels::draw_vendor_ui(*gs.gui, vp, slot, vendor_view(gs, slot, *s.vendor_panel),
                                                    gs.sim.registry));
        return true;
    }
    case Row::Furnace: {
        if (!s.furnace_panel) return false;
        if (!edits::panel_record_present(w, edits::BlockPanel::Furnace, *s.furnace_panel)) {
            s.furnace_panel.reset();
            return false;
        }
        auto click = workstation_panels::draw_furnace(*gs.gui, vp, slot, *w.furnace_at(*s.furnace_panel),
                                                      gs.sim.registry, *s.furnace_panel);
        // The slot click comes before the close because it reads the cell from furnace_panel. In
        // the other order, a frame that reported both would lose the click.
        if (click.slot) apply_furnace_click(gs, slot, *click.slot, click.whole);
        if (click.close) s.furnace_panel.reset();
        return true;
    }
    case Row::Dispenser:
    case Row::Chest: {
        if (!s.chest_panel) return false;
        const std::uint16_t id = w.get_block(s.chest_panel->x, s.chest_panel->y, s.chest_panel->z);
        // Both rows share chest_panel, so each passes on the other's block without closing it. A
        // broken container has neither dispenser id, so it falls to the Chest row, which finds no
        // title and clears the field.
        if ((id == block::DISPENSER || id == block::DROPPER) != (row == Row::Dispenser)) return false;
        // A copy, because the action below may clear chest_panel.
        const BlockPos cell = *s.chest_panel;
        auto title = container_title(gs.sim.world, cell);
        std::vector<Slot>* live = container_slots(gs.sim.world, cell);
        if (!title || !live) {
            s.chest_panel.reset();
            return false;
        }
        auto action = container_panel::draw(*gs.gui, gs.sim.registry, vp, slot, *title, *live, s.inventory, cell);
        (void)apply_container_action(gs, slot, action);
        return true;
    }
    case Row::Sign: {
        if (!s.sign_panel) return false;
        // Signs have no working copy: the window is handed the live record itself, looked up again
        // each frame.
        SignData* sign = edits::panel_record_present(w, edits::BlockPanel::Sign, *s.sign_panel)
                             ? w.block_entity_mut<SignData>(*s.sign_panel)
                             : nullptr;
        if (!sign) {
            s.sign_panel.reset();
            return false;
        }
        if (workstation_panels::draw_sign(*gs.gui, vp, slot, *sign, *s.sign_panel)) s.sign_panel.reset();
        return true;
    }
    case Row::Bounty: {
        if (!s.bounty_panel) return false;
        if (!edits::panel_record_present(w, edits::BlockPanel::Bounty, *s.bounty_panel)) {
            s.bounty_panel.reset();
            return false;
        }
        // The list comes from the world and not from the board's own block, so every bounty board
        // offers the same bounties. Kills and claims are the player's own.
        const economy_panels::BountyView view{.bounties = w.bounties,
                                              .kills = s.kill_counter,
                                              .claimed = s.bounties_claimed,
                                              .server_bitcoin = gs.sim.economy_rates.server_bitcoin,
                                              .account_bitcoin = s.bitcoin_enabled,
                                              .tally = s.sats_tally};
        apply_bounty(gs, slot, economy_panels::draw_bounty_ui(*gs.gui, vp, slot, view));
        return true;
    }
    case Row::TipJar: {
        if (!s.tip_jar_panel) return false;
        if (!edits::panel_record_present(w, edits::BlockPanel::TipJar, *s.tip_jar_panel)) {
            s.tip_jar_panel.reset();
            return false;
        }
        apply_tip_jar(gs, slot,
                      economy_panels::draw_tip_jar_ui(*gs.gui, vp, slot, tip_jar_view(gs, slot, *s.tip_jar_panel)));
        return true;
    }
    case Row::Repair: {
        if (!s.repair_panel) return false;
        if (!edits::panel_record_present(w, edits::BlockPanel::Repair, *s.repair_panel)) {
            s.repair_panel.reset();
            return false;
        }
        // The bench window answers with a number: 1 closes it, 2 repairs the held item, and
        // anything else leaves things as they are.
        switch (workstation_panels::draw_repair(*gs.gui, vp, slot,
                                                economy::repair_view(gs.sim.economy_rates, s, gs.sim.clock.tick_count),
                                                s.inventory.slots[s.hotbar_slot], gs.sim.registry)) {
        case 1: s.repair_panel.reset(); break;
        case 2: (void)repair_held(gs, slot); break;
        default: break;
        }
        return true;
    }
    case Row::Market: {
        if (!s.market_panel) return false;
        // A missing record and a failed hub lookup both end as null, so one test below closes the
        // panel for either.
        const MarketHubData* hub = edits::panel_record_present(w, edits::BlockPanel::MarketHub, *s.market_panel)
                                       ? market_hub::hub_at(w, *s.market_panel)
                                       : nullptr;
        if (!hub) {
            s.market_panel.reset();
            return false;
        }
        // The hub window only lists vendors, gathered anew each frame; its one answer is whether
        // to close.
        if (economy_panels::draw_market_hub_ui(*gs.gui, vp, slot,
                                               market_hub::vendors_in_hub(*hub, w, gs.sim.registry),
                                               gs.sim.economy_rates.server_bitcoin))
            s.market_panel.reset();
        return true;
    }
    case Row::Auction: {
        if (!s.auction_panel) return false;
        if (!edits::panel_record_present(w, edits::BlockPanel::Auction, *s.auction_panel)) {
            s.auction_panel.reset();
            return false;
        }
        apply_auction(gs, slot,
                      economy_panels::draw_auction_ui(*gs.gui, vp, slot, auction_view(gs, slot, *s.auction_panel)));
        return true;
    }
    case Row::Bazaar: {
        if (!s.bazaar_panel) return false;
        if (!edits::panel_record_present(w, edits::BlockPanel::Bazaar, *s.bazaar_panel)) {
            s.bazaar_panel.reset();
            return false;
        }
        apply_bazaar(gs, slot, economy_panels::draw_bazaar_ui(*gs.gui, vp, slot, bazaar_view(gs, s)));
        return true;
    }
    case Row::Bell: {
        if (!s.bell_panel) return false;
        if (!edits::panel_record_present(w, edits::BlockPanel::Bell, *s.bell_panel)) {
            s.bell_panel.reset();
            return false;
        }
        // The same list feeds the dialog and the tip below, so an index picked in the dialog still
        // means the same house when the tip is paid.
        const auto houses = village_bell_ui::collect_houses_near_bell(*s.bell_panel, w.architect_plaques,
                                                                      village_bell_ui::HOUSE_RADIUS);
        const bool payee = economy::payee_enabled(s, gs.sim.clock.tick_count);
        // Tipping is offered only when this player can be a payee and the server has bitcoin
        // switched on.
        const auto action = village_bell_ui::show_bell_dialog(*gs.gui, vp, slot, houses,
                                                              payee && gs.sim.economy_rates.server_bitcoin);
        using village_bell_ui::BellCode;
        if (action.code == BellCode::Close) s.bell_panel.reset();
        if (action.code == BellCode::TipOne || action.code == BellCode::TipAll) {
            // One house is passed as its index in houses; no index stands for all of them.
            const auto index = action.code == BellCode::TipOne ? std::optional<std::size_t>(action.value) : std::nullopt;
            village_bell_ui::tip_from_bell(gs.sim, slot, s, houses, index, gs.sim.economy_rates);
            gs.hud.play.show_notices(gs.sim.notices);
        }
        return true;
    }
    case Row::Pack: return pack_panel::draw(gs, slot, vp);
    case Row::Capture:
        // This test is what lets draw_capture use the pending capture directly.
        if (!s.pending_capture) return false;
        draw_capture(gs, slot, vp);
        return true;
    }
    // Every named row returns from the switch, so this is reached only by a value outside the
    // enum.
    return false;
}

}  // namespace morvatel::block_panels

namespace morvatel::block_panels {

// Not a row of draw, since it opens nothing and takes no clicks. It needs a targeted block and
// gives way to any modal panel.
void draw_campfire_label(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    const PlayerSlot& s = gs.players.slots[slot];
    if (!s.pick_target || s.modal_panel_open()) return;
    const BlockPos p = *s.pick_target;
    const std::uint16_t id = gs.sim.world.get_block(p.x, p.y, p.z);
    if (id != block::CAMPFIRE && id != block::CAMPFIRE_UNLIT) return;
    const CampfireData* found = gs.sim.world.campfire_at(p);
    // A campfire without a record still gets a label, drawn from default contents. Whether it is
    // lit is read from the block id, not from the record.
    const CampfireData fire = found ? *found : CampfireData{};
    workstation_panels::draw_campfire_label(*gs.gui, vp, slot,
                                            campfire::hover_label(fire, id == block::CAMPFIRE, gs.sim.registry), fire,
                                            gs.sim.registry);
}

}  // namespace morvatel::block_panels
