/*
 * Decides what a right click on a record-keeping block does, and answers questions about such
 * blocks by their id. A use first makes sure the block's record exists, where an empty one makes
 * sense, and then names the panel to open; item frames are handled on the spot and open none. The
 * panel check asks for the record and the matching block together, so a panel can be told that its
 * block was replaced. The id lists are separate switches, so a new block has to be added to each
 * one that concerns it.
 */
#include "sim/economy/container_uses.hpp"

#include "items/chest.hpp"
#include "sim/economy/market_hubs.hpp"
#include "sim/economy/vendors.hpp"
#include "worldgen/track.hpp"
#include "world/block_ids.hpp"

namespace morvatel::edits {

namespace {

constexpr std::uint32_t FRAME_USE_COOLDOWN = 8;

// An empty frame takes one item of the held stack; a full one turns.
RecordUse use_item_frame(EditContext& ctx, std::size_t slot, BlockPos cell) {
    World& w = ctx.sim.world;
    // The record is made on first use, so the pointer taken on the next line has something to
    // point at.
    if (!w.item_frame_at(cell)) w.insert_item_frame(cell, ItemFrameData{});
    ItemFrameData& frame = *w.block_entity_mut<ItemFrameData>(cell);
    PlayerRecord& s = *ctx.players[slot];
    // A full frame turns whatever the hand holds, and nothing leaves the inventory.
    if (frame.item) {
        frame.turn();
    } else if (s.hotbar_slot < HOTBAR_SLOTS) {
        // The frame gets a stack of exactly one, and its turn starts again from 0. With nothing to
        // take the frame stays empty, yet the use still counts as taken and starts the cooldown.
        if (auto one = s.inventory.take_one_from_hotbar(s.hotbar_slot)) {
            frame.item = ItemStack{one->item, 1};
            frame.rotation = 0;
        }
    }
    ctx.redraw(cell);
    return {true, BlockPanel::None, FRAME_USE_COOLDOWN};
}

}  // namespace

RecordUse use_record_block(EditContext& ctx, std::size_t slot, BlockPos cell) {
    World& w = ctx.sim.world;
    const std::uint16_t id = w.get_block(cell.x, cell.y, cell.z);
    // Chests are settled before the switch, so their ids need no case in it.
    if (chest::ensure_chest_record(w, cell)) return {true, BlockPanel::Container, 0};
    switch (id) {
    case block::DISPENSER:
    case block::DROPPER:
        // A record is inserted only where none exists; inserting on every use would put an empty
        // one over the stored contents.
        if (!w.dispenser_at(cell)) w.insert_dispenser(cell, DispenserData{});
        return {true, BlockPanel::Container, 0};
    case block::FURNACE:
    case block::FURNACE_LIT:
        if (!w.furnace_at(cell)) w.insert_furnace(cell, FurnaceData{});
        return {true, BlockPanel::Furnace, 0};
    case block::OAK_SIGN:
        if (!w.sign_at(cell)) w.insert_sign(cell, SignData{});
        return {true, BlockPanel::Sign, 0};
    case block::REPAIR_BENCH: return {true, BlockPanel::Repair, 0};
    case block::BAZAAR_BLOCK: return {true, BlockPanel::Bazaar, 0};
    case block::VENDOR_BLOCK: {
        VendorData* v = w.block_entity_mut<VendorData>(cell);
        // A vendor without a record is not given a blank one, unlike a furnace or a sign: the use
        // is not taken and no panel opens. Auction blocks below follow the same rule.
        if (!v) return {};
        // A Bulk shop takes what its depot chest holds each time it is opened.
        if (auto depot = rail::depot_chest_for(cell, w))
            if (ChestData* chest = w.block_entity_mut<ChestData>(*depot))
                (void)vendor::restock_bulk_from_depot(*v, chest->slots);
        return {true, BlockPanel::Vendor, 0};
    }
    case block::AUCTION_BLOCK:
        if (!w.auction_at(cell)) return {};
        return {true, BlockPanel::Auction, 0};
    case block::TIP_JAR: return {true, BlockPanel::TipJar, 0};
    case block::MARKET_BELL: return {true, BlockPanel::MarketHub, 0};
    case block::BOUNTY_BOARD: return {true, BlockPanel::Bounty, 0};
    // The one panel here that comes with a cooldown; the others return 0.
    case block::VILLAGE_BELL: return {true, BlockPanel::Bell, 8};
    case block::ITEM_FRAME: return use_item_frame(ctx, slot, cell);
    default: return {};
    }
}

// Ids not named here count as no trade, so a new trading block needs its own case.
bool is_trade_block(std::uint16_t id) {
    switch (id) {
    case block::VENDOR_BLOCK:
    case block::BOUNTY_BOARD:
    case block::TIP_JAR:
    case block::MARKET_BELL:
    case block::AUCTION_BLOCK:
    case block::BAZAAR_BLOCK:
    case block::VILLAGE_BELL: return true;
    default: return false;
    }
}

// The chest test covers every tier without listing ids. The texts are literals, so the returned
// view stays valid after the call.
std::optional<std::string_view> keeps_items(std::uint16_t id) {
    if (chest::tier_of_block(id)) return "Opening a chest";
    switch (id) {
    case block::DISPENSER: return "Loading a dispenser";
    case block::DROPPER: return "Loading a dropper";
    case block::FURNACE:
    case block::FURNACE_LIT: return "Opening a furnace";
    case block::ITEM_FRAME: return "Hanging an item in a frame";
    case block::CAMPFIRE: return "Cooking on a campfire";
    case block::DRYING_RACK: return "Using a drying rack";
    case block::STEAM_GENERATOR:
    case block::STEAM_GENERATOR_LIT: return "Fuelling a generator";
    default: return std::nullopt;
    }
}

// For the kinds that keep a record, neither half is enough alone: a furnace record under another
// block fails, and so does a furnace block without its record.
bool panel_record_present(const World& w, BlockPanel panel, BlockPos cell) {
    const std::uint16_t id = w.get_block(cell.x, cell.y, cell.z);
    switch (panel) {
    case BlockPanel::Container:
        // Record and block must be of the same kind, so a chest record does not keep the panel
        // open on a dispenser. Dispensers and droppers share one record type, and either id
        // passes.
        return (w.chest_at(cell) && chest::tier_of_block(id)) ||
               (w.dispenser_at(cell) && (id == block::DISPENSER || id == block::DROPPER));
    // Both ids pass, so a furnace that lights or goes out does not lose its panel.
    case BlockPanel::Furnace: return w.furnace_at(cell) && (id == block::FURNACE || id == block::FURNACE_LIT);
    case BlockPanel::Sign: return w.sign_at(cell) && id == block::OAK_SIGN;
    case BlockPanel::Repair: return id == block::REPAIR_BENCH;
    case BlockPanel::Bazaar: return id == block::BAZAAR_BLOCK;
    case BlockPanel::Vendor: return w.vendor_at(cell) && id == block::VENDOR_BLOCK;
    case BlockPanel::Auction: return w.auction_at(cell) && id == block::AUCTION_BLOCK;
    case BlockPanel::TipJar: return id == block::TIP_JAR;
    case BlockPanel::Bounty: return id == block::BOUNTY_BOARD;
    case BlockPanel::Bell: return id == block::VILLAGE_BELL;
    case BlockPanel::MarketHub: return id == block::MARKET_BELL && market_hub::hub_at(w, cell);
    case BlockPanel::None: return false;
    }
    // Reached only by a value outside the enum, as each named panel returns above.
    return false;
}

}  // namespace morvatel::edits
