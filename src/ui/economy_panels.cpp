#include "ui/economy_panels.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "sim/payout.hpp"
#include "world/block.hpp"
#include "ui/gui_integration.hpp"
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

constexpr ImGuiWindowFlags WINDOW = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoTitleBar;

using Area = hud_ui::ViewArea;

Area area_of(const hud_ui::Viewport& vp) { return hud_ui::view_area(vp); }

void overlay(const Area& a, const std::string& layer) { hud_ui::dim_view(a, layer); }

ui::ButtonLook look_with(ui::Rgb text) {
    ui::ButtonLook l;
    l.text = text;
    return l;
}

}  // namespace

void draw_tally_line(std::uint64_t tally) { ui::text(fmt::format("Your sats (in-game tally): {}", tally), 12, BODY); }

void draw_in_game_line() { ui::text(IN_GAME_SATS_TEXT, 11, FOOT); }

std::optional<std::string> bazaar_barred_reason(const BazaarView& v) {
    if (!v.server_bitcoin) return "Bitcoin disabled on this server.";
    if (!v.account_bitcoin) return "Selling requires Bitcoin enabled for this account.";
    if (v.vow_active) return "The Virurare's Vow suppresses sats.";
    return std::nullopt;
}

BazaarAction draw_bazaar_ui(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                            const BazaarView& v) {
    ui::set_gui(&gui);
    BazaarAction action = BazaarAction::None;
    const Area a = area_of(vp);
    overlay(a, fmt::format("bazaar_overlay{}", player));
    ImGui::SetNextWindowPos(ImVec2(a.x + a.w / 2 - 200, a.y + a.h / 3), ImGuiCond_Always);
    ImGui::SetNextWindowContentSize(ImVec2(400, 0));
    ImGui::Begin(fmt::format("##bazaar_window{}", player).c_str(), nullptr, WINDOW);
    ui::text("Bazaar", 20, BAZAAR_HEAD, true);
    ui::text("Sell anything at the trade-value floor", 12, BODY);
    ui::space(8);
    const auto barred = bazaar_barred_reason(v);
    if (barred) {
        ui::text(*barred, 12, BODY);
        ui::space(4);
    }
    if (v.held_name && v.sellable) {
        ui::text(fmt::format("{} \u00d7{}", *v.held_name, v.count), 15, BAZAAR_HEAD);
        ui::text(fmt::format("Sells for {} sats", v.price), 13, BODY);
        ui::space(6);
        if (ui::button(fmt::format("Sell##bazaar_sell{}", player), look_with(barred ? GREY_TEXT : WHITE), !barred))
            action = BazaarAction::Sell;
    } else {
        ui::text("Hold a stack to sell it (anything tradeable).", 13, BODY);
    }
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

std::uint32_t bundle_of(const VendorData& v) { return std::max<std::uint32_t>(1, v.bundle_size); }

// A button that may be disabled, with its reason on hover; `clicked_disabled`
// learns of a click the disabled button swallowed.
bool gated_button(const std::string& id, bool enabled, std::string_view why, bool* clicked_disabled = nullptr) {
    const bool hit = ui::button(id, look_with(enabled ? WHITE : GREY_TEXT), enabled);
    if (!enabled) {
        const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
        if (hovered && !why.empty()) ui::hover_text(why);
        if (clicked_disabled && hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) *clicked_disabled = true;
    }
    return hit;
}

void draw_owner_view(std::size_t player, const VendorView& view, const BlockRegistry& names, VendorAction& out) {
    const VendorData& v = view.vendor;
    const bool sats = view.account_bitcoin && view.server_bitcoin;
    for (VendorMode m : {VendorMode::Sell, VendorMode::Barter, VendorMode::SellPlanMaster, VendorMode::SellPlanLicence,
                         VendorMode::Bulk}) {
        const std::string label = v.mode == m ? fmt::format("[{}]", mode_label(m)) : std::string(mode_label(m));
        const bool enabled = m == VendorMode::Barter || sats;
        if (gated_button(fmt::format("{}##vendor_mode{}_{}", label, int(m), player), enabled,
                         "Bitcoin disabled for this account / server"))
            out = {ActionCode::SetMode, static_cast<std::uint8_t>(m), 0};
        ImGui::SameLine();
    }
    ImGui::NewLine();
    ui::space(6);
    ui::text(fmt::format("Slot: {}", format_slot(v.goods, names)), 14, BODY);
    const bool plans = vendor::is_plan_mode(v.mode);
    if (!view.held) {
        if (ui::button(fmt::format("Withdraw from slot##vendor_withdraw_slot{}", player), look_with(WHITE)))
            out = {ActionCode::WithdrawSlot};
    } else {
        const Item& item = view.held->item;
        const bool fits = !v.mode || plans == item.is_plan();
        bool refused = false;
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
        if (refused) out = {ActionCode::DepositRefused};
    }
    if (v.mode == VendorMode::Barter) {
        ui::space(6);
        ui::text(fmt::format("Wants: {}", format_slot(v.barter_request, names)), 14, BODY);
        const bool wantable = view.held && (view.held->item.is_block() || view.held->item.material_id());
        const std::string held = wantable ? format_slot(ItemStack{view.held->item, 1}, names) : std::string("item");
        if (gated_button(fmt::format("Want: set from held {}##vendor_want{}", held, player), wantable, ""))
            out = {ActionCode::WantFromHeld};
    }
    ui::space(6);
    if (v.mode && v.mode != VendorMode::Barter) {
        ui::text(v.mode == VendorMode::Bulk ? fmt::format("Per-unit price: {} sats", v.price)
                                            : fmt::format("Price: {} sats", v.price),
                 14, BODY);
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
                const std::string label = v.bundle_size == std::uint32_t(n) ? fmt::format("[{}]", n) : std::to_string(n);
                if (ui::button(fmt::format("{}##vendor_lot{}_{}", label, n, player), look_with(WHITE)))
                    out = {ActionCode::SetBundleSize, 0, n};
                ImGui::SameLine();
            }
            ImGui::NewLine();
            ui::text(fmt::format("Per-lot total: {} sats ({} \u00d7 {} sats)",
                                 std::uint64_t(bundle_of(v)) * v.price, bundle_of(v), v.price),
                     13, BODY);
        }
        if (v.mode == VendorMode::SellPlanLicence) {
            const bool unlimited = v.stock == UNLIMITED_LICENCES;
            ui::text(unlimited ? std::string("Copies: Unlimited") : fmt::format("Copies: {}", v.stock), 14, BODY);
            const std::pair<const char*, std::int32_t> stock_steps[] = {{"-1", -1}, {"+1", 1}, {"+5", 5}};
            for (auto [label, delta] : stock_steps) {
                if (ui::button(fmt::format("{}##vendor_stock{}_{}", label, delta, player), look_with(WHITE)))
                    out = {ActionCode::AdjustStock, 0, delta};
                ImGui::SameLine();
            }
            if (ui::button(fmt::format("{}##vendor_unlimited{}", unlimited ? "[Unlimited]" : "Unlimited", player),
                           look_with(WHITE)))
                out = {ActionCode::ToggleUnlimited};
        }
    }
    ui::space(6);
    ui::text(fmt::format("Escrow: {} sats", v.escrow), 14, BODY);
    if (ui::button(fmt::format("Withdraw##vendor_withdraw_escrow{}", player), look_with(WHITE)))
        out = {ActionCode::WithdrawEscrow};
}

void draw_buyer_view(std::size_t player, const VendorView& view, const BlockRegistry& names, VendorAction& out) {
    const VendorData& v = view.vendor;
    if (!v.mode) {
        ui::text("(vendor not set up)", 14, BODY);
        return;
    }
    if (view.raid_supplies) {
        ui::text("\U0001F6E1  Raid Supplies", 15, RAID_HEAD, true);
        ui::space(4);
    }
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
        trade_button("Barter", v.stock > 0, "Out of stock.");
        break;
    case VendorMode::Bulk: {
        const std::uint32_t lot = bundle_of(v);
        ui::text(fmt::format("For sale (bulk): {}", goods), 14, BODY);
        ui::text(fmt::format("Lot: {} \u00d7 {} \u2014 {} sats ({} sats / unit)", lot, goods,
                             std::uint64_t(lot) * v.price, v.price),
                 14, BODY);
        ui::text(fmt::format("Stock: {} units", v.stock), 14, BODY);
        trade_button(fmt::format("Buy {}", lot), sats && v.stock > 0 && v.stock >= lot, why);
        break;
    }
    case VendorMode::SellPlanMaster:
    case VendorMode::SellPlanLicence: {
        const bool master = v.mode == VendorMode::SellPlanMaster;
        ui::text(master ? "Master Plan" : "Licence Plan", 18, master ? MASTER_HEAD : LICENCE_HEAD, true);
        const PlanData* plan = v.goods ? v.goods->item.as_plan() : nullptr;
        if (!plan) {
            ui::text("(plan slot empty)", 14, BODY);
            break;
        }
        ui::text(fmt::format("Name: {}", plan->name), 14, BODY, true);
        const std::string author = plan->derivation_chain.empty() || plan->derivation_chain[0].author_npub.empty()
                                       ? std::string("Anonymous")
                                       : plan->derivation_chain[0].author_npub;
        ui::text(fmt::format("Author: {}", author), 14, BODY);
        ui::text(fmt::format("Footprint: {} \u00d7 {}, height {}", plan->width, plan->depth, plan->height), 14, BODY);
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
    ui::text("The game pays \u2014 your tally is not charged.", 12, BODY);
}

}  // namespace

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
    else draw_buyer_view(player, view, names, action);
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

}  // namespace morvatel::economy_panels
