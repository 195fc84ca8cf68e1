/*
 * Builds and paints the play-screen pieces around the core HUD. Functions that touch no GUI state
 * turn values into texts or geometry, and the draw functions place the results in ImGui windows or
 * on the background list. Viewports arrive in framebuffer pixels and go through to_points before
 * they position anything. The draw functions must run inside a GUI pass, and they register the
 * bridge with ui::set_gui before using the ui helpers. No state is kept here between frames: the
 * fund dialog edits an object owned by the caller, and clicks come back as return values.
 */
#include "ui/hud_pieces.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::hud_ui {

namespace {

// The base look of the small windows, sized to their content. NoFocusOnAppearing and NoNav keep a
// badge that pops up from taking keyboard or controller focus; the fund dialog removes the first
// of these.
constexpr ImGuiWindowFlags FIXED = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;

float points_factor() { return std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f); }

ImU32 unmultiplied(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

// Halves away from zero, as the readouts round.
long round_half_away(float v) { return std::lround(v); }

// A panel in the style's standard window look with its own fill.
bool begin_panel(const std::string& id, float x, float y, ImGuiWindowFlags extra, std::optional<ImU32> fill = {}) {
    ImGui::SetNextWindowPos(ImVec2(x, y));
    // Begin paints the window background, so the fill colour has to be pushed before it and can be
    // popped right after, before the panel's contents are drawn.
    if (fill) ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(*fill));
    bool open = ImGui::Begin(id.c_str(), nullptr, FIXED | extra);
    if (fill) ImGui::PopStyleColor();
    // False means the contents can be skipped, but the caller still owes an ImGui::End.
    return open;
}

void to_front_layer() { ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow()); }

}  // namespace

Rect to_points(const Viewport& vp, float pixels_per_point) {
    float p = std::max(pixels_per_point, 1.0f);
    return {static_cast<float>(vp.x) / p, static_cast<float>(vp.y) / p, static_cast<float>(vp.width) / p,
            static_cast<float>(vp.height) / p};
}

// hud_layout applies the same threshold by itself, so a change here has to be repeated there.
float hud_scale(float width_points) { return width_points < 720.0f ? 0.75f : 1.0f; }

// ---- Rain ----

std::vector<Streak> rain_streaks(const Rect& view, std::uint64_t tick) {
    std::vector<Streak> out;
    out.reserve(70);
    // At least 1, because the column below is taken modulo this width.
    auto w = static_cast<std::uint32_t>(std::max(view.w, 1.0f));
    float t = static_cast<float>(tick);
    for (std::uint32_t k = 0; k < 70; ++k) {
        // Unsigned multiplication wraps, so streak k gets the same seed in every frame. Speed,
        // column and starting height come from the seed and only the tick moves the streak, so
        // none has to be stored.
        std::uint32_t seed = k * 2654435761u;
        float x = static_cast<float>(seed % w);
        float speed = static_cast<float>((seed >> 5) % 40) * 0.15f + 6.0f;
        // Wraps 24 points beyond the view's height, so a streak, which reaches 12 points above y,
        // has left the bottom before it starts again at the top. For k = 0 the seed is 0: at tick
        // 10, y is 60 and the line runs from 48 to 61 in a view at the origin.
        float y = std::fmod(static_cast<float>((seed >> 11) % 1000) + speed * t, view.h + 24.0f);
        float px = view.x + x, py = view.y + y;
        out.push_back({px, py - 12.0f, px - 2.5f, py + 1.0f});
    }
    return out;
}

void draw_rain_overlay(GuiIntegration& gui, const Viewport& vp, std::uint64_t tick, bool streaks) {
    ui::set_gui(&gui);
    Rect r = to_points(vp, points_factor());
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->PushClipRect(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
    dl->AddRectFilled(ImVec2(r.x, r.y), ImVec2(r.x + r.w, r.y + r.h), unmultiplied(40, 55, 80, 26));
    if (streaks) {
        for (const Streak& s : rain_streaks(r, tick))
            dl->AddLine(ImVec2(s.x0, s.y0), ImVec2(s.x1, s.y1), unmultiplied(180, 200, 230, 110), 1.0f);
        ImFont* font = gui.font(FontFace::Regular, 13);
        ImVec2 sz = font->CalcTextSizeA(13, 1e9f, 0, "Rain");
        dl->AddText(font, 13, ImVec2(r.x + r.w / 2 - sz.x / 2, r.y + 8), unmultiplied(200, 215, 235, 170), "Rain");
        ui::note_text("Rain");
    }
    dl->PopClipRect();
}

// ---- Player list ----

std::optional<PlayerListModel> player_list_model(std::vector<RosterEntry> entries) {
    if (entries.empty()) return std::nullopt;
    // A stable sort keeps entries that share an id in the order they came.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    // Braced initialisers are evaluated left to right, so the title reads the size before the
    // entries are moved out.
    return PlayerListModel{fmt::format("Players ({})", entries.size()), std::move(entries)};
}

void draw_player_inspect(GuiIntegration& gui, const PlayerListModel& model, bool cursor_captured) {
    ui::set_gui(&gui);
    ImVec2 size = ImGui::GetIO().DisplaySize;
    // The pivot (1, 0) pins the window's top right corner, so it grows to the left and down as
    // rows are added.
    ImGui::SetNextWindowPos(ImVec2(size.x - 8, 8), ImGuiCond_Always, ImVec2(1, 0));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoFocusOnAppearing;
    if (cursor_captured) flags |= ImGuiWindowFlags_NoInputs;
    // ImGui takes the ID from ### onwards, so the window stays the same one when the title goes
    // from Players (2) to Players (3).
    std::string title = model.title + "###players";
    ui::note_text(model.title);
    if (ImGui::Begin(title.c_str(), nullptr, flags)) {
        for (const RosterEntry& e : model.rows) {
            // Each row with a key has a button labelled Copy; the roster id keeps their ImGui IDs
            // apart.
            ImGui::PushID(static_cast<int>(e.id));
            ui::text(e.name, 14, {212, 160, 68}, true);
            if (!e.key.empty()) {
                ImGui::PushFont(gui.font(FontFace::Regular, 12));
                ImGui::TextUnformatted(e.key.c_str());
                ImGui::PopFont();
                ui::note_text(e.key);
                ImGui::SameLine();
                ui::ButtonLook look;
                look.text_size = 12;
                if (ui::button("Copy", look)) ImGui::SetClipboardText(e.key.c_str());
            } else {
                ui::text(GUEST_LINE, 13, {140, 140, 150});
            }
            ImGui::Separator();
            ImGui::PopID();
        }
    }
    ImGui::End();
}

// ---- Empty quarter ----

Rect empty_quadrant(std::uint32_t width, std::uint32_t height, float pixels_per_point) {
    float p = std::max(pixels_per_point, 1.0f);
    // The halving is done in whole pixels before the conversion, and the size is what remains. For
    // a width of 1281 at factor 1 the quarter starts at 640 and is 641 wide, so the odd pixel is
    // covered.
    float x = static_cast<float>(width / 2) / p, y = static_cast<float>(height / 2) / p;
    return {x, y, static_cast<float>(width) / p - x, static_cast<float>(height) / p - y};
}

void draw_empty_quadrant_prompt(GuiIntegration& gui, std::uint32_t width, std::uint32_t height) {
    ui::set_gui(&gui);
    Rect q = empty_quadrant(width, height, points_factor());
    ImGui::SetNextWindowPos(ImVec2(q.x, q.y));
    ImGui::SetNextWindowSize(ImVec2(q.w, q.h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    if (ImGui::Begin("##empty_quadrant", nullptr, (FIXED & ~ImGuiWindowFlags_AlwaysAutoResize) |
                                                      ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(ImVec2(q.x, q.y), ImVec2(q.x + q.w, q.y + q.h), IM_COL32(20, 20, 25, 255));
        ImFont* font = gui.font(FontFace::Regular, 16);
        ImVec2 sz = font->CalcTextSizeA(16, 1e9f, 0, EMPTY_QUADRANT_TEXT);
        dl->AddText(font, 16, ImVec2(q.x + (q.w - sz.x) / 2, q.y + (q.h - sz.y) / 2), IM_COL32(220, 220, 230, 220),
                    EMPTY_QUADRANT_TEXT);
        ui::note_text(EMPTY_QUADRANT_TEXT);
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

// ---- Badges ----

std::optional<std::vector<std::string>> sign_lines(const std::string& text) {
    if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return std::nullopt;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        // Empty lines are kept, also the one after a final newline: a, newline, b, newline gives
        // three lines, the last one empty.
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

void draw_sign_text(GuiIntegration& gui, const Viewport& vp, std::uint64_t salt, const std::string& text) {
    auto lines = sign_lines(text);
    if (!lines) return;
    ui::set_gui(&gui);
    Rect r = to_points(vp, points_factor());
    // The left edge is set for contents 220 wide. The Dummy below holds that width for short
    // lines, while a longer line widens the panel to the right.
    if (begin_panel(fmt::format("##sign_text_{}", salt), r.x + r.w / 2 - 110, r.y + r.h * 0.18f,
                    ImGuiWindowFlags_NoInputs)) {
        to_front_layer();
        ImGui::Dummy(ImVec2(220, 0));
        for (const std::string& line : *lines) ui::text(line, 15, {212, 160, 68});
    }
    ImGui::End();
}

SpeedBadge virurare_speed_badge(float speed) {
    // clamp would let a NaN through, and rounding it has no defined result, so NaN becomes 0. A
    // speed of 19 or more fills the bar.
    float f = std::isnan(speed) ? 0.0f : std::clamp(speed / 19.0f, 0.0f, 1.0f);
    // Speed 9.5 gives 0.5 and 6 bars; speed 14 gives about 0.74 and 9 bars.
    long bars = round_half_away(f * 12.0f);
    std::string bar;
    for (long i = 0; i < 12; ++i) bar += i < bars ? "▰" : "▱";
    if (speed >= 14.0f) return {fmt::format("🪶 {}  💧 SKIM!", bar), true};
    return {fmt::format("🪶 {}", bar), false};
}

void draw_virurare_speed(GuiIntegration& gui, const Viewport& vp, std::uint64_t salt, float speed) {
    ui::set_gui(&gui);
    SpeedBadge b = virurare_speed_badge(speed);
    Rect r = to_points(vp, points_factor());
    ImU32 fill = b.skim ? IM_COL32(20, 60, 90, 225) : IM_COL32(40, 30, 20, 220);
    if (begin_panel(fmt::format("##virurare_speed_{}", salt), r.x + r.w / 2 - 120, r.y + 46, ImGuiWindowFlags_NoInputs,
                    fill)) {
        to_front_layer();
        ui::text(b.text, 16, b.skim ? ui::Rgb{140, 220, 255} : ui::Rgb{255, 200, 120}, true);
    }
    ImGui::End();
}

std::string vow_text(std::uint32_t ticks) {
    // Counts 20 ticks to a second and 1200 to a minute, rounding down: 1250 ticks give 1m 2s, and
    // 19 ticks give 0s.
    std::uint32_t minutes = ticks / 1200, seconds = (ticks / 20) % 60;
    if (ticks < 1200) return fmt::format("🪶  Vow: {}s", seconds);
    return fmt::format("🪶  Vow: {}m {}s", minutes, seconds);
}

void draw_virurare_vow_badge(GuiIntegration& gui, const Viewport& vp, std::uint64_t salt,
                             std::optional<std::uint32_t> ticks) {
    if (!ticks) return;
    ui::set_gui(&gui);
    Rect r = to_points(vp, points_factor());
    if (begin_panel(fmt::format("##virurare_vow_badge_{}", salt), r.x + 16, r.y + 16, ImGuiWindowFlags_NoInputs,
                    IM_COL32(50, 25, 70, 220))) {
        to_front_layer();
        ui::text(vow_text(*ticks), 14, {220, 170, 255}, true);
    }
    ImGui::End();
}

// ---- Reserve ----

ReserveTier reserve_tier(float level) {
    // NaN is tested on its own because every ordered comparison with it is false, which would drop
    // it through to Fat. Lower bounds are inclusive: 0.25 is Thin and 0.75 is Fat.
    if (std::isnan(level) || level < 0.25f) return {"Empty", {80, 80, 90}};
    if (level < 0.5f) return {"Thin", {90, 130, 170}};
    if (level < 0.75f) return {"Healthy", {180, 130, 60}};
    return {"Fat", {240, 200, 90}};
}

GaugeModel gauge_model(const ReserveStatus& status) {
    GaugeModel m{reserve_tier(status.level), 0, {}, {}, {}};
    // The tier comes from the raw level and the fill from the clamped one, so 1.3 reads Fat at
    // 100% and -1 reads Empty at 0%.
    m.fill = std::isnan(status.level) ? 0.0f : std::clamp(status.level, 0.0f, 1.0f);
    // The percentage is rounded but the tier is not: a level of 0.749 reads Healthy with 75%.
    m.level_line = fmt::format("{} — {}%", m.tier.name, round_half_away(m.fill * 100.0f));
    // Printed as given. The level is not computed from these two, so whoever fills ReserveStatus
    // has to keep them in step.
    m.balance_line = fmt::format("{} / {} sats", status.balance, status.capacity);
    m.rate_line = fmt::format("Mining rate: ~{} sats / 1000 digs", round_half_away(m.fill * 20.0f));
    return m;
}

bool draw_reserve_gauge(GuiIntegration& gui, const Viewport& vp, std::uint64_t salt, const ReserveStatus& status,
                        bool cursor_captured) {
    ui::set_gui(&gui);
    GaugeModel m = gauge_model(status);
    Rect r = to_points(vp, points_factor());
    ImGui::SetNextWindowPos(ImVec2(r.x + r.w - 252, r.y + 12));
    ImGui::SetNextWindowSize(ImVec2(240, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(IM_COL32(0, 0, 0, 180)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
    ImGuiWindowFlags flags = FIXED;
    if (cursor_captured) flags |= ImGuiWindowFlags_NoInputs;
    bool clicked = false;
    if (ImGui::Begin(fmt::format("##reserve_gauge_{}", salt).c_str(), nullptr, flags)) {
        ui::text("The Reserve (preview)", 13, {220, 200, 120}, true);
        ImVec2 a = ImGui::GetCursorScreenPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(a, ImVec2(a.x + 220, a.y + 12), IM_COL32(30, 30, 40, 255), 2);
        auto [cr, cg, cb] = m.tier.colour;
        if (m.fill > 0) dl->AddRectFilled(a, ImVec2(a.x + 220 * m.fill, a.y + 12), IM_COL32(cr, cg, cb, 255), 2);
        // Drawing into the list does not advance the layout; the Dummy reserves the bar's space so
        // the next text lands below it.
        ImGui::Dummy(ImVec2(220, 12));
        ui::text(m.level_line, 12, {cr, cg, cb});
        ui::text(m.balance_line, 11, {180, 180, 180});
        ui::text(m.rate_line, 11, {180, 180, 180});
        ui::text(RESERVE_PREVIEW_TEXT, 10, {140, 140, 150});
        ui::space(4);
        ui::ButtonLook look;
        look.text_size = 12;
        look.text = {220, 200, 120};
        look.focus_ring = false;
        // The button is drawn either way, but a press counts only while the cursor is free.
        clicked = ui::button("Fund the Reserve", look) && !cursor_captured;
    }
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    return clicked;
}

FundSplit fund_split(std::uint32_t amount) {
    // Widened because amount * 50 no longer fits 32 bits above about 85.9 million.
    std::uint64_t a = amount;
    auto pool = static_cast<std::uint32_t>(a * 50 / 100), op = static_cast<std::uint32_t>(a * 30 / 100),
         platform = static_cast<std::uint32_t>(a * 15 / 100);
    // The reserve takes the remainder, so the parts add up to the amount in spite of the rounding
    // down. 100 splits into 50, 30, 15 and 5; 33 splits into 16, 9, 4 and 4.
    return {pool, op, platform, amount - pool - op - platform};
}

std::string fund_confirm_label(std::uint32_t amount) { return fmt::format("Confirm {} sats (preview)", amount); }

std::string fund_thanks_notice(std::uint32_t amount) {
    return fmt::format("Thank you for sponsoring with {} sats! (preview — nothing was paid)", amount);
}

std::optional<FundDecision> draw_fund_dialog(GuiIntegration& gui, const Viewport& vp, std::uint64_t salt,
                                             FundDialogState& state) {
    ui::set_gui(&gui);
    Rect r = to_points(vp, points_factor());
    ImGui::SetNextWindowPos(ImVec2(r.x + r.w / 2 - 230, r.y + r.h / 2 - 205));
    ImGui::SetNextWindowSize(ImVec2(460, 410));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(IM_COL32(10, 10, 16, 240)));
    ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(IM_COL32(120, 100, 60, 255)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 20));
    std::optional<FundDecision> decision;
    // Unlike the badges, the dialog has a set size and may take the focus when it appears.
    if (ImGui::Begin(fmt::format("##fund_dialog_{}", salt).c_str(), nullptr,
                     FIXED & ~ImGuiWindowFlags_AlwaysAutoResize & ~ImGuiWindowFlags_NoFocusOnAppearing)) {
        to_front_layer();
        ui::text_centred("Fund the Reserve", 20, {220, 200, 120}, true);
        ui::space(4);
        // Said before the choice, not after it: nothing here can pay.
        ui::text_centred(FUND_PREVIEW_TEXT, 12, {240, 170, 90});
        ui::space(6);
        ui::text("How much to sponsor?", 13, {220, 220, 220});
        for (std::size_t i = 0; i < FUND_AMOUNTS.size(); ++i) {
            std::uint32_t a = FUND_AMOUNTS[i];
            if (i > 0) ImGui::SameLine();
            ui::ButtonLook look;
            look.text = {220, 220, 220};
            if (a == state.amount) look.fill = {60, 80, 110};
            // Takes effect at once: the split and the confirm label below use the new amount in
            // this same frame, while the clicked button gets its highlight in the next.
            if (ui::button(fmt::format("{} sats", a), look)) state.amount = a;
        }
        ui::space(8);
        ui::text("Your sats would split:", 12, {220, 220, 220});
        FundSplit s = fund_split(state.amount);
        // The percentages shown are typed in separately from those in fund_split, so both have to
        // change together.
        ui::text(fmt::format("  Pool (everyone mines): {} sats ({}%)", s.pool, 50), 11, {240, 200, 90});
        ui::text(fmt::format("  Server operator: {} sats ({}%)", s.server_operator, 30), 11, {180, 180, 180});
        ui::text(fmt::format("  Platform: {} sats ({}%)", s.platform, 15), 11, {180, 180, 180});
        ui::text(fmt::format("  Reserve buffer: {} sats", s.reserve), 11, {180, 180, 180});
        ui::space(8);
        static constexpr const char* ABOUT =
            "You're sponsoring this world. Your contribution makes mining more rewarding for every player. You "
            "don't get sats back to your own wallet — you earn yours by playing, the same as everyone else.";
        ui::note_text(ABOUT);
        ImGui::PushFont(gui.font(FontFace::Regular, 11));
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(IM_COL32(200, 200, 200, 255)));
        ImGui::TextWrapped("%s", ABOUT);
        ImGui::PopStyleColor();
        ImGui::PopFont();
        ui::space(6);
        ImGui::Checkbox("Show my contribution anonymously", &state.anonymous);
        ui::space(8);
        ui::ButtonLook cancel;
        cancel.text_size = 13;
        cancel.text = {220, 220, 220};
        if (ui::button("Cancel", cancel)) decision = FundCancel{};
        ImGui::SameLine(0, 20);
        ui::ButtonLook confirm = cancel;
        confirm.text = {120, 200, 120};
        // The decision carries copies of the current choices. The dialog does not close itself; it
        // is shown for as long as the caller keeps calling this.
        if (ui::button(fund_confirm_label(state.amount), confirm)) decision = FundConfirm{state.anonymous, state.amount};
    }
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    return decision;
}

}  // namespace morvatel::hud_ui
