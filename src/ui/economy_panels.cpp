#include "ui/economy_panels.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "sim/payout.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::economy_panels {

namespace {

constexpr ui::Rgb BODY{220, 220, 220};
constexpr ui::Rgb BAZAAR_HEAD{110, 200, 170};
constexpr ui::Rgb GREY_TEXT{120, 120, 120};
constexpr ui::Rgb WHITE{255, 255, 255};
constexpr ui::Rgb FOOT{150, 150, 160};

constexpr ImGuiWindowFlags WINDOW = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoTitleBar;

struct Area {
    float x, y, w, h;
};

Area area_of(const hud_ui::Viewport& vp) {
    const float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    return {static_cast<float>(vp.x) / p, static_cast<float>(vp.y) / p, static_cast<float>(vp.width) / p,
            static_cast<float>(vp.height) / p};
}

// Black at alpha 180 over the player's own viewport only.
void overlay(const Area& a, const std::string& name) {
    ImGui::SetNextWindowPos(ImVec2(a.x, a.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(a.w, a.h), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 180.0f / 255.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin(("##" + name).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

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

}  // namespace morvatel::economy_panels
