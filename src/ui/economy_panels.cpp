/*
 * Draws the trading panels: bazaar, vendor, auction, tip jar, market hub, bounty board and village
 * bell. Each one reads the data it is handed, lays out a window over one player's viewport and
 * returns what was chosen; no sats, items or stock change here. Buttons write to a local action,
 * so when two fire in one frame the one drawn later wins. Bitcoin settings and the vow only decide
 * what is enabled and which reason is shown. Window and button ids carry the player number, so
 * several players can have panels open in one frame.
 */
#include "ui/economy_panels.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "sim/state/payout.hpp"
#include "world/block.hpp"
#include "ui/gui_integration.hpp"
#include "ui/plan_dialogs.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::economy_panels {

namespace {

constexpr ui::Rgb BODY{220, 220, 220};
constexpr ui::Rgb BAZAAR_HEAD{110, 200, 170};
constexpr ui::Rgb GREY_TEXT{120, 120, 120};
constexpr ui::Rgb WHITE{255, 255, 255};
constexpr ui::Rgb FOOT{150, 150, 160};
constexpr ui::Rgb VENDOR_HEAD{255, 195, 100};
constexpr ui::Rgb RAID_HEAD{220, 110, 80};
constexpr ui::Rgb MASTER_HEAD{255, 215, 0};
constexpr ui::Rgb LICENCE_HEAD{200, 200, 220};
constexpr ui::Rgb AUCTION_HEAD{210, 175, 110};
constexpr ui::Rgb TIP_HEAD{220, 175, 30};
constexpr ui::Rgb HUB_HEAD{220, 175, 80};

// For the panels that size themselves to their contents. Their width comes from the content size
// set before Begin, and the bell dialog has flags of its own.
constexpr ImGuiWindowFlags WINDOW = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoTitleBar;

using Area = hud_ui::ViewArea;

Area area_of(const hud_ui::Viewport& vp) { return hud_ui::view_area(vp); }

void overlay(const Area& a, const std::string& layer) { hud_ui::dim_view(a, layer); }

// Changes only the text colour. Grey text does not disable a button, so callers pass the enabled
// flag separately and have to keep the two in step.
ui::ButtonLook look_with(ui::Rgb text) {
    ui::ButtonLook l;
    l.text = text;
    return l;
}

// The first n characters, never splitting one.
std::string utf8_prefix(const std::string& s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t chars = 0; i < s.size() && chars < n; ++chars) {
        // Steps over a lead byte, and the loop after it skips the continuation bytes, which have
        // the form 10xxxxxx. A two-byte character such as 0xC3 0xA9 therefore moves i by two and
        // counts once.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    // A string shorter than n characters comes back whole.
    return s.substr(0, i);
}

}  // namespace

void draw_tally_line(std::uint64_t tally) { ui::text(fmt::format("Your sats (in-game tally): {}", tally), 12, BODY); }

void draw_in_game_line() { ui::text(IN_GAME_SATS_TEXT, 11, FOOT); }

// The first reason that applies is returned: server, then account, then vow. No value means
// selling is allowed, and draw_bazaar_ui uses the one answer both for the text and for the Sell
// button.
std::optional<std::string> bazaar_barred_reason(const BazaarView& v) {
    if (!v.server_bitcoin) return "Bitcoin disabled on this server.";
    if (!v.account_bitcoin) return "Selling requires Bitcoin enabled for this account.";
    if (v.vow_active) return "The Virurare's Vow suppresses sats.";
    return std::nullopt;
}

// Shows what the held stack would fetch and returns None, Sell or Close. Close is tested after
// Sell and so overrides it.
BazaarAction draw_bazaar_ui(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                            const BazaarView& v) {
    ui::set_gui(&gui);
    BazaarAction action = BazaarAction::None;
    const Area a = area_of(vp);
    overlay(a, fmt::format("bazaar_overlay{}", player));
    // 200 is half the content width set below. The 0 there leaves the height to the contents.
    ImGui::SetNextWindowPos(ImVec2(a.x + a.w / 2 - 200, a.y + a.h / 3), ImGuiCond_Always);
    ImGui::SetNextWindowContentSize(ImVec2(400, 0));
    ImGui::Begin(fmt::format("##bazaar_window{}", player).c_str(), nullptr, WINDOW);
    ui::text("Bazaar", 20, BAZAAR_HEAD, true);
    ui::text("Sell anything at the trade-value floor", 12, BODY);
    ui::space(8);
    // Every state draws the same rows: the window keeps the size it opened
    // with, so a row that came later would push Close out of it, beyond a click.
    const auto barred = bazaar_barred_reason(v);
    // A single space stands in for an absent reason, so the line still takes up its height.
    ui::text(barred.value_or(" "), 12, BODY);
    ui::space(4);
    // An empty hand and an unsellable stack are treated alike. The test for held_name also guards
    // the places below that read through it.
    const bool offer = v.held_name && v.sellable;
    if (offer) ui::text(fmt::format("{} \u00d7{}", *v.held_name, v.count), 15, BAZAAR_HEAD);
    else ui::text("Hold a stack to sell it (anything tradeable).", 15, BODY);
    ui::text(offer ? fmt::format("Sells for {} sats", v.price) : std::string(" "), 13, BODY);
    ui::space(6);
    // The offer and its price stay visible while selling is barred; only the button is held back.
    const bool can_sell = offer && !barred;
    if (ui::button(fmt::format("Sell##bazaar_sell{}", player), look_with(can_sell ? WHITE : GREY_TEXT), can_sell))
        action = BazaarAction::Sell;
    ui::space(6);
    if (ui::button(fmt::format("Close##bazaar_close{}", player), ui::ButtonLook{})) action = BazaarAction::Close;
    ui::space(6);
    draw_tally_line(v.tally);
    draw_in_game_line();
    ImGui::End();
    return action;
}

namespace {

using vendor::ActionCode;
using vendor::VendorAction;

// A value outside the listed modes gives an empty label.
const char* mode_label(VendorMode m) {
    switch (m) {
    case VendorMode::Sell: return "Sell";
    case VendorMode::Buy: return "Buy";
    case VendorMode::Barter: return "Barter";
    case VendorMode::SellPlanMaster: return "Sell Plan (Master)";
    case VendorMode::SellPlanLicence: return "Sell Plan (Licence)";
    case VendorMode::Bulk: return "Bulk";
    }
    return "";
}

// A bundle size of 0 counts as 1, so the totals shown and the stock check for a bulk sale never
// work with an empty lot.
std::uint32_t bundle_of(const VendorData& v) { return std::max<std::uint32_t>(1, v.bundle_size); }

// A button that may be disabled, with its reason on hover; `clicked_disabled`
// learns of a click the disabled button swallowed.
bool gated_button(const std::string& id, bool enabled, std::string_view why, bool* clicked_disabled = nullptr) {
    const bool hit = ui::button(id, look_with(enabled ? WHITE : GREY_TEXT), enabled);
    if (!enabled) {
        // ImGui does not report a disabled item as hovered without this flag, and then neither the
        // reason nor the refused click would get through.
        const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
        if (hovered && !why.empty()) ui::hover_text(why);
        // A disabled button gives no hit, so the press is put together from hover and mouse state.
        if (clicked_disabled && hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) *clicked_disabled = true;
    }
    return hit;
}

// The owner's controls for mode, goods, wants or price, stock and escrow. v is a reading for this
// frame: a button only writes a request into out, and the figures change once the caller passes a
// new view. Without a hit, out keeps what it had.
void draw_owner_view(std::size_t player, const VendorView& view, const BlockRegistry& names, VendorAction& out) {
    const VendorData& v = view.vendor;
    const bool sats = view.account_bitcoin && view.server_bitcoin;
    // Buy is not offered in this row, although it has a label and a buyer's view. A vendor with no
    // mode yet matches none of these, so no label is bracketed.
    for (VendorMode m : {VendorMode::Sell, VendorMode::Barter, VendorMode::SellPlanMaster, VendorMode::SellPlanLicence,
                         VendorMode::Bulk}) {
        const std::string label = v.mode == m ? fmt::format("[{}]", mode_label(m)) : std::string(mode_label(m));
        // Barter moves no sats and so stays available when Bitcoin is off for the account or the
        // server.
        const bool enabled = m == VendorMode::Barter || sats;
        if (gated_button(fmt::format("{}##vendor_mode{}_{}", label, int(m), player), enabled,
                         "Bitcoin disabled for this account / server"))
            out = {ActionCode::SetMode, static_cast<std::uint8_t>(m), 0};
        ImGui::SameLine();
    }
    // Ends the row that the last SameLine left open. The rows of step buttons below need the same.
    ImGui::NewLine();
    ui::space(6);
    ui::text(fmt::format("Slot: {}", format_slot(v.goods, names)), 14, BODY);
    const bool plans = vendor::is_plan_mode(v.mode);
    // One place serves two jobs: an empty hand offers to take goods out, and a held stack offers
    // to put one in.
    if (!view.held) {
        if (ui::button(fmt::format("Withdraw from slot##vendor_withdraw_slot{}", player), look_with(WHITE)))
            out = {ActionCode::WithdrawSlot};
    } else {
        const Item& item = view.held->item;
        // Before a mode is chosen anything fits. After that plans go only with the plan modes and
        // other goods only with the rest, so a plan held at a Bulk vendor does not fit.
        const bool fits = !v.mode || plans == item.is_plan();
        bool refused = false;
        // A licence plan would pass the fits test for Master mode, so it is caught first and given
        // its own label and reason. The is_plan test comes before as_plan is read through.
        if (v.mode == VendorMode::SellPlanMaster && item.is_plan() && !item.as_plan()->is_master) {
            gated_button(fmt::format("Deposit (Licence — not allowed)##vendor_deposit{}", player), false,
                         "Only Master plans can be listed at Master tier", &refused);
        } else if (gated_button(fmt::format("Deposit {}##vendor_deposit{}", format_slot(ItemStack{item, 1}, names),
                                            player),
                                fits,
                                plans ? "Plan-listing modes only accept Plan items"
                                      : "This mode doesn't accept plans",
                                &refused)) {
            out = {ActionCode::Deposit};
        }
        // A click on the disabled button is reported as well, so that the caller can answer it.
        if (refused) out = {ActionCode::DepositRefused};
    }
    if (v.mode == VendorMode::Barter) {
        ui::space(6);
        ui::text(fmt::format("Wants: {}", format_slot(v.barter_request, names)), 14, BODY);
        // Only blocks and materials can be asked for in barter. With a tool, armour, a plan or an
        // empty hand the button is disabled and says "item".
        const bool wantable = view.held && (view.held->item.is_block() || view.held->item.material_id());
        const std::string held = wantable ? format_slot(ItemStack{view.held->item, 1}, names) : std::string("item");
        if (gated_button(fmt::format("Want: set from held {}##vendor_want{}", held, player), wantable, ""))
            out = {ActionCode::WantFromHeld};
    }
    ui::space(6);
    // Barter has no price, and a vendor without a mode has nothing to price yet.
    if (v.mode && v.mode != VendorMode::Barter) {
        ui::text(v.mode == VendorMode::Bulk ? fmt::format("Per-unit price: {} sats", v.price)
                                            : fmt::format("Price: {} sats", v.price),
                 14, BODY);
        // -1 is the only downward step, so testing that the price is above 0 is enough to stop it
        // going below zero.
        const std::pair<const char*, std::int32_t> steps[] = {{"-1", -1}, {"+1", 1}, {"+10", 10}, {"+100", 100}};
        for (auto [label, delta] : steps) {
            if (ui::button(fmt::format("{}##vendor_price{}_{}", label, delta, player), look_with(WHITE)) &&
                (delta > 0 || v.price > 0))
                out = {ActionCode::AdjustPrice, 0, delta};
            ImGui::SameLine();
        }
        ImGui::NewLine();
        if (v.mode == VendorMode::Bulk) {
            ui::text("Lot size:", 14, BODY);
            for (std::int32_t n : {8, 16, 32, 64}) {
                // A lot size other than these four is still used for the total below, but none of
                // the buttons is bracketed.
                const std::string label = v.bundle_size == std::uint32_t(n) ? fmt::format("[{}]", n) : std::to_string(n);
                if (ui::button(fmt::format("{}##vendor_lot{}_{}", label, n, player), look_with(WHITE)))
                    out = {ActionCode::SetBundleSize, 0, n};
                ImGui::SameLine();
            }
            ImGui::NewLine();
            // The lot is widened to 64 bits before multiplying, so a high price does not wrap at
            // 32 bits. A lot of 64 at 100 sats shows 6400.
            ui::text(fmt::format("Per-lot total: {} sats ({} \u00d7 {} sats)",
                                 std::uint64_t(bundle_of(v)) * v.price, bundle_of(v), v.price),
                     13, BODY);
        }
    }
    // The stock line: a master plan sells once; a licence vendor sets its copies.
    if (v.mode == VendorMode::SellPlanMaster) {
        ui::text("Stock: 1 (one-time sale)", 14, BODY);
    } else if (v.mode == VendorMode::SellPlanLicence) {
        // UNLIMITED_LICENCES is a marker kept in the stock field, not a count. It has to be tested
        // before the number is printed or stepped.
        const bool unlimited = v.stock == UNLIMITED_LICENCES;
        ui::text(unlimited ? std::string("Stock: Unlimited") : fmt::format("Stock: {}", v.stock), 14, BODY);
        // While the stock is unlimited these buttons do nothing; ToggleUnlimited has to come
        // first. Otherwise -1 is ignored at 0.
        const std::pair<const char*, std::int32_t> stock_steps[] = {{"-1", -1}, {"+1", 1}, {"+5", 5}};
        for (auto [label, delta] : stock_steps) {
            if (ui::button(fmt::format("{}##vendor_stock{}_{}", label, delta, player), look_with(WHITE)) &&
                !unlimited && (delta > 0 || v.stock > 0))
                out = {ActionCode::AdjustStock, 0, delta};
            ImGui::SameLine();
        }
        if (ui::button(fmt::format("{}##vendor_unlimited{}", unlimited ? "[Unlimited]" : "Unlimited", player),
                       look_with(WHITE)))
            out = {ActionCode::ToggleUnlimited};
    } else {
        ui::text(fmt::format("Stock: {}", v.stock), 14, BODY);
    }
    // Escrow is the last section. Anything added after this return would vanish whenever the
    // escrow is empty.
    if (v.escrow == 0) return;
    ui::space(6);
    ui::text(fmt::format("Escrow: {} sats", v.escrow), 14, BODY);
    ImGui::SameLine();
    if (ui::button(fmt::format("Withdraw##vendor_withdraw_escrow{}", player), look_with(WHITE)))
        out = {ActionCode::WithdrawEscrow};
}

// What a plan on sale builds: its footprint from above and its first materials.
void draw_plan_contents(GuiIntegration& gui, const PlanData& plan, const BlockRegistry& names) {
    const std::string picture = plan_ui::ascii_footprint(plan);
    if (!picture.empty()) {
        ui::space(4);
        // A fixed-width font is what lines up the rows of the picture. The push needs its pop
        // before any other text is drawn.
        ImGui::PushFont(gui.font(FontFace::Mono, 14));
        ui::note_text(picture);
        // Printed as it stands, without format parsing, so any character in the picture is
        // harmless.
        ImGui::TextUnformatted(picture.data(), picture.data() + picture.size());
        ImGui::PopFont();
        ui::space(4);
    }
    const auto summary = plan_ui::material_summary(plan.cells);
    if (summary.empty()) return;
    ui::text("Materials", 14, BODY, true);
    // With 8 materials the first 5 are listed and the last line says 3 more; with exactly 5 that
    // line is left out.
    constexpr std::size_t SHOWN = 5;
    for (std::size_t i = 0; i < std::min(summary.size(), SHOWN); ++i) {
        const auto [id, count] = summary[i];
        ui::text(fmt::format("  {} \u00d7 {}", count, hud_ui::item_name(Item::block(id), names)), 13, BODY);
    }
    if (summary.size() > SHOWN) ui::text(fmt::format("  \u2026and {} more", summary.size() - SHOWN), 13, BODY);
}

// What a visitor sees, by mode. Each trade goes out as the same Trade code, so the receiver has to
// look at the vendor's mode to know which way the goods move.
void draw_buyer_view(GuiIntegration& gui, std::size_t player, const VendorView& view, const BlockRegistry& names,
                     VendorAction& out) {
    const VendorData& v = view.vendor;
    // Returning here is what allows *v.mode to be read in the switch below.
    if (!v.mode) {
        ui::text("(vendor not set up)", 14, BODY);
        return;
    }
    if (view.raid_supplies) {
        ui::text("\U0001F6E1  Raid Supplies", 15, RAID_HEAD, true);
        ui::space(4);
    }
    // Settled once, the account before the server. "Out of stock." is what remains, so a bulk
    // vendor with fewer units than a lot shows it as well. gated_button uses the text only while
    // the button is disabled.
    const std::string why = !view.account_bitcoin  ? "Bitcoin is disabled for this account."
                            : !view.server_bitcoin ? "Sats are disabled on this server."
                                                   : "Out of stock.";
    const bool sats = view.account_bitcoin && view.server_bitcoin;
    auto trade_button = [&](const std::string& label, bool enabled, std::string_view reason) {
        if (gated_button(fmt::format("{}##vendor_trade{}", label, player), enabled, reason))
            out = {ActionCode::Trade};
    };
    const std::string goods = format_slot(v.goods, names);
    switch (*v.mode) {
    case VendorMode::Sell:
        ui::text(fmt::format("For sale: {}", goods), 14, BODY);
        ui::text(fmt::format("Price: {} sats", v.price), 14, BODY);
        ui::text(fmt::format("Stock: {}", v.stock), 14, BODY);
        trade_button("Buy", sats && v.stock > 0, why);
        break;
    // Here the stock counts how many more the vendor will take, not what it has to sell.
    case VendorMode::Buy:
        ui::text(fmt::format("Wants to buy: {}", goods), 14, BODY);
        ui::text(fmt::format("Pays: {} sats", v.price), 14, BODY);
        ui::text(fmt::format("Slots remaining: {}", v.stock), 14, BODY);
        trade_button("Sell to vendor", sats && v.stock > 0, why);
        break;
    case VendorMode::Barter:
        ui::text(fmt::format("Offers: {}", goods), 14, BODY);
        ui::text(fmt::format("Wants: {}", format_slot(v.barter_request, names)), 14, BODY);
        ui::text(fmt::format("Stock: {}", v.stock), 14, BODY);
        // Depends on stock alone, since no sats change hands.
        trade_button("Barter", v.stock > 0, "Out of stock.");
        break;
    case VendorMode::Bulk: {
        const std::uint32_t lot = bundle_of(v);
        ui::text(fmt::format("For sale (bulk): {}", goods), 14, BODY);
        ui::text(fmt::format("Lot: {} \u00d7 {} \u2014 {} sats ({} sats / unit)", lot, goods,
                             std::uint64_t(lot) * v.price, v.price),
                 14, BODY);
        ui::text(fmt::format("Stock: {} units", v.stock), 14, BODY);
        // A whole lot must be there: with a lot of 64, a stock of 40 keeps the button disabled and
        // 64 enables it.
        trade_button(fmt::format("Buy {}", lot), sats && v.stock > 0 && v.stock >= lot, why);
        break;
    }
    case VendorMode::SellPlanMaster:
    case VendorMode::SellPlanLicence: {
        const bool master = v.mode == VendorMode::SellPlanMaster;
        ui::text(master ? "Master Plan" : "Licence Plan", 18, master ? MASTER_HEAD : LICENCE_HEAD, true);
        // Null when the slot is empty or holds something other than a plan, and both end in the
        // same message.
        const PlanData* plan = v.goods ? v.goods->item.as_plan() : nullptr;
        if (!plan) {
            ui::text("(plan slot empty)", 14, BODY);
            break;
        }
        ui::text(fmt::format("Name: {}", plan->name), 14, BODY, true);
        // The author comes from the first entry of the derivation chain. The chain is tested for
        // being empty before that entry is read, and a blank entry counts as anonymous too.
        const std::string author = plan->derivation_chain.empty() || plan->derivation_chain[0].author_npub.empty()
                                       ? std::string("Anonymous")
                                       : plan->derivation_chain[0].author_npub;
        ui::text(fmt::format("Author: {}", author), 14, BODY);
        ui::text(fmt::format("Footprint: {} \u00d7 {}, height {}", plan->width, plan->depth, plan->height), 14, BODY);
        draw_plan_contents(gui, *plan, names);
        ui::space(4);
        ui::text(fmt::format("Price: {} sats", v.price), 14, BODY);
        ui::text(v.stock == UNLIMITED_LICENCES ? std::string("Stock: Unlimited") : fmt::format("Stock: {}", v.stock),
                 14, BODY);
        const std::string plan_why = !view.account_bitcoin  ? "Bitcoin disabled for this account"
                                     : !view.server_bitcoin ? "Sats are disabled on this server."
                                                            : "Out of stock.";
        trade_button(master ? "Buy (Master)" : "Buy (Licence)", sats && v.stock > 0, plan_why);
        break;
    }
    }
    ui::space(4);
    ui::text("Paid from your in-game tally.", 12, BODY);
}

}  // namespace

// Blocks and materials get their own names, while tools, plans and armour show only their kind.
// Armour is what is left over, so a new kind of item would be called armour until it has a branch
// here. A count shows from 2 upwards.
std::string format_slot(const Slot& slot, const BlockRegistry& names) {
    if (!slot) return "(empty)";
    std::string name;
    const Item& item = slot->item;
    if (auto id = item.block_id()) name = names.get(*id).name;
    else if (item.as_tool()) name = "tool";
    else if (auto m = item.material_id()) name = std::string(material_name(*m));
    else if (item.is_plan()) name = "plan";
    else name = "armour";
    return slot->count >= 2 ? fmt::format("{} \u00d7{}", name, slot->count) : name;
}

// Draws the shared heading and footer around either the owner's or the buyer's view, which fill in
// the same action. Close comes after both and so overrides a trade clicked in the same frame.
vendor::VendorAction draw_vendor_ui(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                                    const VendorView& view, const BlockRegistry& names) {
    ui::set_gui(&gui);
    VendorAction action;
    const Area a = area_of(vp);
    overlay(a, fmt::format("vendor_overlay{}", player));
    ImGui::SetNextWindowPos(ImVec2(a.x + a.w / 2 - 200, a.y + 70), ImGuiCond_Always);
    ImGui::SetNextWindowContentSize(ImVec2(400, 0));
    ImGui::Begin(fmt::format("##vendor_panel{}", player).c_str(), nullptr, WINDOW);
    ui::text(view.owner ? "Vendor \u2014 Owner View" : "Vendor", 22, VENDOR_HEAD, true);
    ui::space(8);
    if (view.owner) draw_owner_view(player, view, names, action);
    else draw_buyer_view(gui, player, view, names, action);
    ui::space(12);
    if (ui::button(fmt::format("Close##vendor_close{}", player), ui::ButtonLook{})) action = {ActionCode::Close};
    ui::space(6);
    draw_tally_line(view.tally);
    draw_in_game_line();
    ImGui::End();
    // Escape wins over whatever was clicked in the same frame.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) action = {ActionCode::Close};
    return action;
}

// Offers four bids above the higher of the reserve and the standing bid. A reserve of 50 with a
// high bid of 120 gives 121, 125, 145 and 220. With no bid yet they start from the reserve, so the
// lowest is 51.
std::array<std::uint64_t, 4> auction_bid_amounts(const AuctionData& a) {
    const std::uint64_t m = std::max(a.reserve, a.high_bid);
    // The panels draw without linking the trade rules: saturate here.
    auto plus = [m](std::uint64_t n) { return m > UINT64_MAX - n ? UINT64_MAX : m + n; };
    return {plus(1), plus(5), plus(25), plus(100)};
}

// Has two layouts. The owner of an auction not yet started gets the setup, and everyone else gets
// the running view, with Withdraw for the owner and bid buttons for others until it ends.
auction::AuctionAction draw_auction_ui(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                                       const AuctionView& view) {
    using auction::ActionCode;
    ui::set_gui(&gui);
    auction::AuctionAction action;
    const AuctionData& au = view.auction;
    const Area a = area_of(vp);
    overlay(a, fmt::format("auction_overlay{}", player));
    ImGui::SetNextWindowPos(ImVec2(a.x + a.w * 0.5f - 210, a.y + a.h * 0.25f), ImGuiCond_Always);
    ImGui::SetNextWindowContentSize(ImVec2(420, 0));
    ImGui::Begin(fmt::format("##auction_window{}", player).c_str(), nullptr, WINDOW);
    ui::text("Auction", 20, AUCTION_HEAD, true);
    ui::space(6);
    std::string lot = view.lot_name.value_or("(no lot set)");
    // The quantity is added only when both the name and the stack are there, which also guards the
    // reads through them.
    if (view.lot_name && au.offering && au.offering->count >= 2)
        lot = fmt::format("{} \u00d7{}", *view.lot_name, au.offering->count);
    ui::text(fmt::format("Lot: {}", lot), 14, AUCTION_HEAD);
    if (!view.owner || au.started) {
        ui::space(4);
        ui::text(fmt::format("Reserve: {} sats", au.reserve), 12, BODY);
        // Whether there is a bid is judged by the bidder, not by the amount.
        ui::text(au.high_bidder ? fmt::format("High bid: {} sats", au.high_bid) : std::string("No bids yet"), 14,
                 AUCTION_HEAD);
        ui::text(au.ended ? std::string("Auction ended.") : fmt::format("Time left: {}s", view.seconds_left), 13,
                 BODY);
        ui::space(6);
        if (view.owner) {
            ui::text(fmt::format("Proceeds: {} sats", au.proceeds), 12, BODY);
            // Withdraw lights up whenever there are proceeds, whether or not the auction has
            // ended.
            const bool any = au.proceeds != 0;
            if (ui::button(fmt::format("Withdraw##auction_withdraw{}", player), look_with(any ? WHITE : GREY_TEXT),
                           any))
                action = {ActionCode::Withdraw};
        } else if (!au.ended) {
            // The account, the server and the vow each block bidding, and all three show the one
            // line below.
            const bool blocked = !view.server_bitcoin || !view.account_bitcoin || view.vow_active;
            if (blocked) ui::text("Bidding requires Bitcoin enabled for this account.", 12, BODY);
            for (std::uint64_t amount : auction_bid_amounts(au)) {
                if (ui::button(fmt::format("Bid {}##auction_bid{}_{}", amount, player, amount),
                               look_with(blocked ? GREY_TEXT : WHITE), !blocked))
                    action = {ActionCode::Bid, static_cast<std::int64_t>(amount)};
                ImGui::SameLine();
            }
            ImGui::NewLine();
            ui::space(4);
            ui::text("The winning bid is paid from your in-game tally at the end.", 12, BODY);
        }
    } else {
        // Setup, reached only by the owner before the start. The set button is drawn even with
        // nothing held, and held_name is tested after it, so pressing it with an empty hand
        // reports nothing.
        ui::space(6);
        // A lot once set comes back only by breaking the block: none replaces it.
        if (!au.offering &&
            ui::button(fmt::format("Set lot from held: {}##auction_set{}", view.held_name.value_or("(nothing held)"),
                                   player),
                       look_with(WHITE)) &&
            view.held_name)
            action = {ActionCode::SetOffering};
        if (au.offering) ui::text("To take the lot back, break the auction block.", 11, BODY);
        ui::space(4);
        ui::text(fmt::format("Reserve: {} sats", au.reserve), 14, BODY);
        ImGui::SameLine();
        // The step is sent whatever the reserve stands at; no lower bound is applied in this
        // panel.
        if (ui::button(fmt::format("-10##auction_reserve_down{}", player), look_with(WHITE)))
            action = {ActionCode::ChangeReserve, -10};
        ImGui::SameLine();
        if (ui::button(fmt::format("+10##auction_reserve_up{}", player), look_with(WHITE)))
            action = {ActionCode::ChangeReserve, 10};
        ui::space(6);
        // From here to the end of the block this flag hides the lot text above. Starting depends
        // on the stack itself, not on its name.
        const bool lot = au.offering.has_value();
        if (ui::button(fmt::format("Start auction##auction_start{}", player), look_with(lot ? WHITE : GREY_TEXT), lot))
            action = {ActionCode::Start};
        if (!lot) ui::text("Set a lot before starting.", 11, BODY);
    }
    ui::space(6);
    if (ui::button(fmt::format("Close##auction_close{}", player), ui::ButtonLook{})) action = {ActionCode::Close};
    ui::space(6);
    draw_tally_line(view.tally);
    draw_in_game_line();
    ImGui::End();
    return action;
}

// An owner is either a player slot or a text key. Slots count from 0, so slot 0 reads "Player 1".
// A key is cut to its first 10 characters and always followed by an ellipsis.
std::string tip_jar_title(const TipJarData& jar, bool owner) {
    if (owner) return "Your Tip Jar";
    std::string who = "(no owner)";
    if (jar.owner) {
        if (const auto* slot = std::get_if<std::uint64_t>(&jar.owner->value)) who = fmt::format("Player {}", *slot + 1);
        else who = utf8_prefix(std::get<std::string>(jar.owner->value), 10) + "\u2026";
    }
    return fmt::format("Tip Jar \u2014 {}", who);
}

// The account is tested along with the vow, so an account without Bitcoin is told about Bitcoin
// and not about the vow. No value means that only the balance can still stop a tip.
std::optional<std::string> tip_barred_reason(const TipJarView& v) {
    if (!v.server_bitcoin) return "Bitcoin disabled on this server.";
    if (v.account_bitcoin && v.vow_active) return "The Virurare's Vow suppresses sats outflows.";
    if (!v.account_bitcoin) return "Tipping requires Bitcoin enabled for this account.";
    return std::nullopt;
}

// The owner sees the contents and Withdraw, and anyone else a row of fixed tips. Either way the
// panel only returns a request with its amount.
tip_jar::TipJarAction draw_tip_jar_ui(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                                      const TipJarView& v) {
    using tip_jar::ActionCode;
    ui::set_gui(&gui);
    tip_jar::TipJarAction action;
    const Area a = area_of(vp);
    overlay(a, fmt::format("tip_jar_overlay{}", player));
    ImGui::SetNextWindowPos(ImVec2(a.x + a.w * 0.5f - 200, a.y + a.h / 3), ImGuiCond_Always);
    ImGui::SetNextWindowContentSize(ImVec2(400, 0));
    ImGui::Begin(fmt::format("##tip_jar_window{}", player).c_str(), nullptr, WINDOW);
    ui::text(tip_jar_title(v.jar, v.owner), 20, TIP_HEAD, true);
    ui::space(8);
    if (v.owner) {
        ui::text(fmt::format("In jar: {} sats", v.jar.in_jar), 15, TIP_HEAD);
        ui::text(fmt::format("Lifetime received: {} sats", v.jar.lifetime_received), 12, BODY);
        ui::space(10);
        const bool any = v.jar.in_jar != 0;
        if (ui::button(fmt::format("Withdraw##tip_jar_withdraw{}", player), look_with(any ? WHITE : GREY_TEXT), any))
            action = {ActionCode::Withdraw};
    } else {
        const auto barred = tip_barred_reason(v);
        if (barred) {
            ui::text(*barred, 13, BODY);
            ui::space(4);
        }
        ui::text("Tips are paid from your in-game tally.", 12, BODY);
        ui::space(4);
        for (std::uint64_t amount : TIP_AMOUNTS) {
            // Each amount is checked on its own: a balance of 30 allows a tip of exactly 30 and
            // greys out anything larger.
            const bool enabled = !barred && v.balance >= amount;
            if (ui::button(fmt::format("{} sats##tip_jar_tip{}_{}", amount, player, amount),
                           look_with(enabled ? WHITE : GREY_TEXT), enabled))
                action = {ActionCode::Tip, amount};
            ImGui::SameLine();
        }
        ImGui::NewLine();
    }
    ui::space(6);
    if (ui::button(fmt::format("Close##tip_jar_close{}", player), ui::ButtonLook{})) action = {ActionCode::Close};
    ui::space(6);
    draw_tally_line(v.tally);
    draw_in_game_line();
    ImGui::End();
    return action;
}

// A directory to read, with no trading in it, so the only answer is whether Close was pressed.
bool draw_market_hub_ui(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                        const std::vector<market_hub::VendorListing>& listings, bool server_bitcoin) {
    ui::set_gui(&gui);
    bool close = false;
    const Area a = area_of(vp);
    overlay(a, fmt::format("market_hub_overlay{}", player));
    ImGui::SetNextWindowPos(ImVec2(a.x + a.w / 2 - 240, a.y + a.h / 5), ImGuiCond_Always);
    ImGui::SetNextWindowContentSize(ImVec2(480, 0));
    ImGui::Begin(fmt::format("##market_hub_window{}", player).c_str(), nullptr, WINDOW);
    ui::text("Market Hub \u2014 Directory", 20, HUB_HEAD, true);
    ui::text(fmt::format("{} vendor(s) in range \u2014 walk over to buy", listings.size()), 12, BODY);
    ui::space(8);
    if (listings.empty()) {
        ui::text("(No vendors here yet \u2014 place Vendor Blocks nearby.)", 13, BODY);
    } else {
        // The second spacing leaves room for the separator drawn after each listing.
        const float row = ImGui::GetTextLineHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
        // At a row height of 25, four listings take 108. Thirteen would need 333, so the list
        // stops at 320 and scrolls.
        const float height = std::min(320.0f, row * static_cast<float>(listings.size()) + 8.0f);
        ImGui::BeginChild(fmt::format("##market_hub_list{}", player).c_str(), ImVec2(480, height));
        for (const market_hub::VendorListing& l : listings) {
            ui::text(l.item_name, 14, HUB_HEAD);
            ImGui::SameLine(0, 12);
            // With sats off on the server every listing reads "barter" in place of its price.
            ui::text(server_bitcoin ? fmt::format("{} sats", l.price) : std::string("barter"), 13, BODY);
            ImGui::SameLine(0, 12);
            ui::text(fmt::format("x{}", l.stock), 13, BODY);
            ImGui::SameLine(0, 12);
            ui::text(l.owner_label, 12, BODY);
            ImGui::Separator();
        }
        ImGui::EndChild();
    }
    ui::space(6);
    if (ui::button(fmt::format("Close##market_hub_close{}", player), ui::ButtonLook{})) close = true;
    ui::space(6);
    draw_in_game_line();
    ImGui::End();
    return close;
}

// Lists the posted bounties with this player's progress. Only a finished and unclaimed one has a
// working button, and the action carries the bounty's id, not its place in the list.
BountyAction draw_bounty_ui(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                            const BountyView& v) {
    ui::set_gui(&gui);
    BountyAction action;
    const Area a = area_of(vp);
    overlay(a, fmt::format("bounty_overlay{}", player));
    ImGui::SetNextWindowPos(ImVec2(a.x + a.w * 0.5f - 220, a.y + a.h * 0.25f), ImGuiCond_Always);
    ImGui::SetNextWindowContentSize(ImVec2(440, 0));
    ImGui::Begin(fmt::format("##bounty_window{}", player).c_str(), nullptr, WINDOW);
    ui::text("Bounty Board", 20, VENDOR_HEAD, true);
    ui::text("Refreshes at dawn", 12, BODY);
    ui::space(8);
    if (v.bounties.empty()) ui::text("(No bounties posted \u2014 check back at dawn)", 13, BODY);
    const bool sats = v.server_bitcoin && v.account_bitcoin;
    for (const ActiveBounty& b : v.bounties) {
        // The index must lie inside the template table, as the next line reads from it. A bounty
        // that fails the test gets no row.
        if (b.template_idx >= std::size(bounty::TEMPLATES)) continue;
        const bounty::Template& t = bounty::TEMPLATES[b.template_idx];
        // A mob that is missing from the map counts as no kills.
        const auto it = v.kills.find(t.mob);
        const std::uint32_t have = it == v.kills.end() ? 0 : it->second;
        const bool claimed = std::ranges::any_of(v.claimed, [&](const auto& c) { return c.first == b.id; });
        // Kills past the target still count, so 7 of 5 can be claimed, but only once for each
        // bounty id.
        const bool ready = !claimed && have >= t.kills;
        // Grouping the title and progress makes them one item, so the reward and the button line
        // up beside both lines.
        ImGui::BeginGroup();
        ui::text(t.title, 15, VENDOR_HEAD);
        ui::text(fmt::format("Progress: {} / {}", have, t.kills), 12, BODY);
        ImGui::EndGroup();
        ImGui::SameLine(0, 20);
        // Shows sats only when both server and account allow them, and village reputation
        // otherwise.
        ui::text(sats ? fmt::format("{} sats", t.reward) : fmt::format("+{} village rep", t.reputation), 13, BODY);
        ImGui::SameLine(0, 20);
        // Claimed is tested first, so a claimed bounty does not go back to "Claim" though its
        // kills still suffice.
        const char* label = claimed ? "Claimed" : ready ? "Claim" : "Locked";
        if (ui::button(fmt::format("{}##bounty_claim{}_{}", label, player, b.id), look_with(ready ? WHITE : GREY_TEXT),
                       ready))
            action = {BountyCode::Claim, b.id};
    }
    ui::space(6);
    if (ui::button(fmt::format("Close##bounty_close{}", player), ui::ButtonLook{})) action = {BountyCode::Close};
    ui::space(6);
    draw_tally_line(v.tally);
    draw_in_game_line();
    ImGui::End();
    return action;
}

}  // namespace morvatel::economy_panels

namespace morvatel::village_bell_ui {

// Three houses give 200 + 108 = 308. Eleven give 596, and from twelve on the height stays at 600.
// The inner limit keeps the count small before it becomes a float.
float bell_panel_height(std::size_t houses) {
    return std::min(200.0f + 36.0f * static_cast<float>(std::min<std::size_t>(houses, 100)), 600.0f);
}

// Lists the houses near a bell with a tip button for each and one for all. TipOne carries the
// index into the houses passed in for this frame, so the caller has to look it up in that same
// list.
BellAction show_bell_dialog(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                            const std::vector<HouseEntry>& houses, bool tipping_allowed) {
    using economy_panels::draw_in_game_line;
    constexpr ui::Rgb TITLE{230, 200, 120}, SUB{200, 200, 220}, LABEL{160, 160, 180}, NAME{220, 220, 220};
    constexpr char BARRED[] = "Bitcoin disabled for this account / server.";
    ui::set_gui(&gui);
    BellAction action;
    const auto a = hud_ui::view_area(vp);
    hud_ui::dim_view(a, fmt::format("bell_overlay{}", player));
    const float h = bell_panel_height(houses.size());
    const ImVec2 pos(a.x + a.w * 0.5f - 270, a.y + a.h * 0.5f - h * 0.5f);
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(540, h), ImGuiCond_Always);
    // The window's own background and border are made invisible because the panel is painted by
    // hand just below. That has to come before the widgets, as a draw list paints in the order it
    // is filled.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(0, 0, 0, 0));
    ImGui::Begin(fmt::format("##bell_dialog{}", player).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(pos, ImVec2(pos.x + 540, pos.y + h), IM_COL32(28, 30, 40, 255), 6.0f);
    dl->AddRect(pos, ImVec2(pos.x + 540, pos.y + h), IM_COL32(180, 150, 80, 255), 6.0f, 0, 2.0f);
    ui::space(14);
    ui::text("\U0001F514 Village Bell", 22, TITLE, true);
    ui::space(2);
    ui::text("Houses", 15, SUB);
    ui::space(8);
    bool any_signed = false;
    // An empty author marks an unsigned house. One signed house is enough for tipping them all.
    for (const HouseEntry& house : houses) any_signed = any_signed || !house.author_npub.empty();
    if (!houses.empty()) {
        // 130 is left over for the heading and the footer. With three houses the list gets 308 -
        // 130 = 178, and a longer one scrolls inside it.
        ImGui::BeginChild(fmt::format("##bell_houses{}", player).c_str(), ImVec2(0, h - 130));
        for (std::size_t i = 0; i < houses.size(); ++i) {
            const HouseEntry& house = houses[i];
            ImGui::Dummy(ImVec2(16, 0));
            ImGui::SameLine(0, 0);
            ui::text(house.plan_name, 14, NAME);
            const std::string by = house.author_npub.empty()
                                       ? std::string("(unsigned)")
                                       : fmt::format("by {}\u2026", economy_panels::utf8_prefix(house.author_npub, 12));
            // Places the author so that the text ends 8 before a 90-wide strip for the button,
            // with a margin of 16. In a region of 500, a label 100 wide starts at 286. The floor
            // of 200 stops a long label from being pushed further left over the house name.
            ImGui::SameLine(std::max(ImGui::GetContentRegionMax().x - 16 - 90 - ui::text_width(by, 12) - 8, 200.0f));
            ui::text(by, 12, LABEL);
            ImGui::SameLine(0, 8);
            const bool enabled = !house.author_npub.empty() && tipping_allowed;
            ui::ButtonLook look;
            look.text_size = 11;
            if (ui::button(fmt::format("Tip 1 sat##bell_tip{}_{}", player, i), look, enabled))
                action = {BellCode::TipOne, i};
            // The flag is needed because the button is disabled in just these cases. A missing
            // author is given as the reason before the Bitcoin setting.
            if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ui::hover_text(house.author_npub.empty() ? "Architect is unsigned \u2014 no tip target." : BARRED);
            ui::space(4);
        }
        ImGui::EndChild();
    } else {
        ui::text("No attributable houses near this bell yet.", 13, LABEL);
        ui::space(10);
    }
    ui::space(10);
    ImGui::Dummy(ImVec2(130, 0));
    ImGui::SameLine(0, 0);
    ui::ButtonLook footer;
    footer.text_size = 13;
    // Unlike the buttons for single houses this one is never disabled. The conditions are tested
    // after it, so a press that cannot tip anyone reports nothing, and plain hovering is enough to
    // show the reason.
    if (ui::button(fmt::format("Tip all architects##bell_tip_all{}", player), footer) && any_signed &&
        tipping_allowed)
        action = {BellCode::TipAll};
    if ((!any_signed || !tipping_allowed) && ImGui::IsItemHovered())
        ui::hover_text(!any_signed ? "No signed architects to tip." : BARRED);
    ImGui::SameLine();
    // Drawn after the tip buttons, so closing wins over a tip from the same frame.
    if (ui::button(fmt::format("Close##bell_close{}", player), footer)) action = {BellCode::Close};
    ui::space(4);
    draw_in_game_line();
    ImGui::End();
    ImGui::PopStyleColor(2);
    return action;
}

}  // namespace morvatel::village_bell_ui
