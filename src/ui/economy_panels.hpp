// The trade panels over one player's viewport. Each draws one frame and hands
// back one action; the frame update applies it. Every one of them says the
// sats are the game's own tallies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/economy/auctions.hpp"
#include "sim/economy/bounties.hpp"
#include "sim/economy/market_hubs.hpp"
#include "sim/economy/tip_jars.hpp"
#include "sim/villages/village_bell.hpp"
#include "sim/economy/vendors.hpp"
#include "ui/hud_ui.hpp"

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::economy_panels {

// "Your sats (in-game tally): {}" where the player earns or spends sats.
void draw_tally_line(std::uint64_t tally);
// The last line of every economy panel.
void draw_in_game_line();

enum class BazaarAction : std::uint8_t { None = 0, Close = 1, Sell = 2 };

struct BazaarView {
    std::optional<std::string> held_name;  // none with an empty hand
    std::uint8_t count = 0;
    bool sellable = false;
    std::uint64_t price = 0;
    bool server_bitcoin = true;
    bool account_bitcoin = true;
    bool vow_active = false;
    std::uint64_t tally = 0;
};

// Why selling is barred, the server first; none when it is not.
std::optional<std::string> bazaar_barred_reason(const BazaarView& v);

BazaarAction draw_bazaar_ui(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                            const BazaarView& view);

// --- the vendor ---------------------------------------------------------------

struct VendorView {
    VendorData vendor;  // a snapshot; the panel never changes the vendor
    bool owner = false;
    bool account_bitcoin = true;  // the account's flag and no vow
    bool server_bitcoin = true;
    Slot held;
    bool raid_supplies = false;
    std::uint64_t tally = 0;
};

// "(empty)", a block's registry name, "tool", a material's name, "plan" or
// "armour", with " ×{}" from two up.
std::string format_slot(const Slot& slot, const BlockRegistry& names);

vendor::VendorAction draw_vendor_ui(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                                    const VendorView& view, const BlockRegistry& names);

// --- the auction ----------------------------------------------------------------

struct AuctionView {
    AuctionData auction;  // a snapshot
    bool owner = false;
    std::optional<std::string> lot_name;   // the offering's item name
    std::optional<std::string> held_name;  // the selected hotbar stack's name
    std::uint64_t seconds_left = 0;
    bool server_bitcoin = true;
    bool account_bitcoin = true;
    bool vow_active = false;
    std::uint64_t tally = 0;
};

// The four bids offered: m + 1, + 5, + 25 and + 100 over the larger of the
// reserve and the high bid.
std::array<std::uint64_t, 4> auction_bid_amounts(const AuctionData& a);

auction::AuctionAction draw_auction_ui(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                                       const AuctionView& view);

// --- the tip jar ---------------------------------------------------------------

struct TipJarView {
    TipJarData jar;  // an empty record when the block has none
    bool owner = false;
    // Tips are never drawn from the tipper, so every amount is affordable.
    std::uint64_t balance = UINT64_MAX;
    bool server_bitcoin = true;
    bool account_bitcoin = true;
    bool vow_active = false;
    std::uint64_t tally = 0;
};

inline constexpr std::uint64_t TIP_AMOUNTS[] = {1, 5, 25, 100};

// "Your Tip Jar", or "Tip Jar — " and the owner: "Player 2", "(no owner)" or
// a key's first ten characters and an ellipsis.
std::string tip_jar_title(const TipJarData& jar, bool owner);
// Why this player cannot tip, the server first; none when they can.
std::optional<std::string> tip_barred_reason(const TipJarView& v);

tip_jar::TipJarAction draw_tip_jar_ui(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                                      const TipJarView& view);

// --- the market hub directory -----------------------------------------------------

// True when the panel is to close.
bool draw_market_hub_ui(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                        const std::vector<market_hub::VendorListing>& listings, bool server_bitcoin);

// --- the bounty board ------------------------------------------------------------

enum class BountyCode : std::uint8_t { None = 0, Close = 1, Claim = 2 };
struct BountyAction {
    BountyCode code = BountyCode::None;
    std::uint32_t id = 0;
};

struct BountyView {
    std::vector<ActiveBounty> bounties;
    std::map<MobType, std::uint32_t> kills;
    bounty::ClaimedList claimed;
    bool server_bitcoin = true;
    bool account_bitcoin = true;
    std::uint64_t tally = 0;
};

BountyAction draw_bounty_ui(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                            const BountyView& view);

}  // namespace morvatel::economy_panels

namespace morvatel::village_bell_ui {

enum class BellCode : std::uint64_t { None = 0, Close = 1, TipOne = 2, TipAll = 3 };
struct BellAction {
    BellCode code = BellCode::None;
    std::uint64_t value = 0;  // the house's index for TipOne
};

// 200 + 36 per house, at most 600.
float bell_panel_height(std::size_t houses);

BellAction show_bell_dialog(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                            const std::vector<HouseEntry>& houses, bool tipping_allowed);

}  // namespace morvatel::village_bell_ui
