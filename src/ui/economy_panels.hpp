// The trade panels over one player's viewport. Each draws one frame and hands
// back one action; the frame update applies it. Every one of them says the
// sats are the game's own tallies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/vendors.hpp"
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

}  // namespace morvatel::economy_panels
