// The smaller pieces of the play screen around the core HUD: rain, the player
// list, the empty-quarter prompt, sign text and the virurare badges, the
// reserve gauge and the fund dialog. Each is a model (texts, geometry) plus a
// thin draw function; the models are what the tests check.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/hud_ui.hpp"

namespace morvatel::hud_ui {

// A viewport converted to points: divided by the pixels-per-point factor, never
// by less than 1.
Rect to_points(const Viewport& vp, float pixels_per_point);
// HUD scale of a width in points: 0.75 below 720, else 1.
float hud_scale(float width_points);

// ---- Rain ----
struct Streak {
    float x0, y0, x1, y1;
};
// The 70 streaks drawn when rain particles are off, for a viewport in points.
std::vector<Streak> rain_streaks(const Rect& view, std::uint64_t tick);
void draw_rain_overlay(GuiIntegration& gui, const Viewport& vp, std::uint64_t tick, bool streaks);

// ---- Player list (while joined to a server) ----
struct RosterEntry {
    std::uint32_t id = 0;
    std::string name;
    std::string key;  // empty for a guest
};
struct PlayerListModel {
    std::string title;
    std::vector<RosterEntry> rows;  // by id
};
std::optional<PlayerListModel> player_list_model(std::vector<RosterEntry> entries);
inline constexpr const char* GUEST_LINE = "guest — no verified npub";
void draw_player_inspect(GuiIntegration& gui, const PlayerListModel& model, bool cursor_captured);

// ---- The fourth quarter while three players share the window ----
Rect empty_quadrant(std::uint32_t width, std::uint32_t height, float pixels_per_point);
inline constexpr const char* EMPTY_QUADRANT_TEXT = "Waiting for Player 4 — press A on any controller to join";
void draw_empty_quadrant_prompt(GuiIntegration& gui, std::uint32_t width, std::uint32_t height);

// ---- Badges ----
// The lines of a sign's text; none when it is blank.
std::optional<std::vector<std::string>> sign_lines(const std::string& text);
inline constexpr const char* EMPTY_FRAME_TEXT = "Empty frame — right-click to mount an item";
// Two slots at two signs draw two panels: the salt is the slot index.
void draw_sign_text(GuiIntegration& gui, const Viewport& vp, std::uint64_t salt, const std::string& text);

struct SpeedBadge {
    std::string text;
    bool skim = false;
};
SpeedBadge virurare_speed_badge(float speed);
void draw_virurare_speed(GuiIntegration& gui, const Viewport& vp, std::uint64_t salt, float speed);

std::string vow_text(std::uint32_t ticks);
void draw_virurare_vow_badge(GuiIntegration& gui, const Viewport& vp, std::uint64_t salt,
                             std::optional<std::uint32_t> ticks);

// ---- Reserve gauge and fund dialog ----
struct ReserveStatus {
    std::uint64_t capacity = 60000;
    std::uint64_t balance = 45230;
    float level = 0.75f;
};
struct ReserveTier {
    const char* name;
    std::array<std::uint8_t, 3> colour;
};
ReserveTier reserve_tier(float level);
struct GaugeModel {
    ReserveTier tier;
    float fill = 0;  // 0..1 of the bar
    std::string level_line, balance_line, rate_line;
};
GaugeModel gauge_model(const ReserveStatus& status);
// True in the frame "Fund the Reserve" was clicked.
bool draw_reserve_gauge(GuiIntegration& gui, const Viewport& vp, std::uint64_t salt, const ReserveStatus& status,
                        bool cursor_captured);

struct FundDialogState {
    std::uint32_t amount = 1000;
    bool anonymous = false;
};
struct FundCancel {};
struct FundConfirm {
    bool anonymous = false;
    std::uint32_t amount = 0;
};
using FundDecision = std::variant<FundCancel, FundConfirm>;
struct FundSplit {
    std::uint32_t pool, server_operator, platform, reserve;
};
FundSplit fund_split(std::uint32_t amount);
inline constexpr std::array<std::uint32_t, 4> FUND_AMOUNTS = {100, 500, 1000, 5000};
// The dialog, its confirm button, the thank-you notice and the gauge say what
// really happens: this build moves no sats, and the reserve's figures are the
// preview's own, the same in every world.
inline constexpr std::string_view FUND_PREVIEW_TEXT = "Preview — this build moves no sats; confirming pays nothing.";
inline constexpr std::string_view RESERVE_PREVIEW_TEXT = "Preview figures — the same in every world";
std::string fund_confirm_label(std::uint32_t amount);
std::string fund_thanks_notice(std::uint32_t amount);
std::optional<FundDecision> draw_fund_dialog(GuiIntegration& gui, const Viewport& vp, std::uint64_t salt,
                                             FundDialogState& state);

}  // namespace morvatel::hud_ui
