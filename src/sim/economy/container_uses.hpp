// Right-click uses of blocks that keep a record and open a panel: chests,
// dispensers, droppers, furnaces, signs, the repair bench, the bazaar, vendors, auctions, tip jars, market bells, bounty boards, the village bell; and item frames,
// which are used by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/edits/edits.hpp"

namespace morvatel::edits {

enum class BlockPanel : std::uint8_t { None, Container, Furnace, Sign, Repair, Bazaar, Vendor, Auction, TipJar, MarketHub, Bounty, Bell };

struct RecordUse {
    bool taken = false;
    BlockPanel panel = BlockPanel::None;
    std::uint32_t cooldown = 0;
};

// Makes the record a block lacks (a chest of its tier, an empty sign...) and
// names the panel to open on the cell.
RecordUse use_record_block(EditContext& ctx, std::size_t slot, BlockPos cell);

// Vendors, bounty boards, tip jars, market bells, auctions, bazaars and the
// village bell, whose architect tips are trades too.
bool is_trade_block(std::uint16_t id);
inline constexpr const char* TRADE_ONLY_LOCAL_TEXT = "Trading works only in worlds played on this computer.";

// What a use of the block would leave in its record: a chest's or furnace's
// contents, an item hung in a frame, food on a lit fire, logs on a rack, fuel
// in a generator. A joined game's wire carries no such record, so there the
// things would be nowhere but this game's copy; names the action, if any.
std::optional<std::string_view> keeps_items(std::uint16_t id);

// Whether the record a panel works on is still at the cell.
bool panel_record_present(const World& world, BlockPanel panel, BlockPos cell);

}  // namespace morvatel::edits
