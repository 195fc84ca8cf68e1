/*
 * Draws the scenario, mission and trial pieces of the HUD, the two end screens and the challenge
 * board. Most HUD pieces share one path: work out a wished position, let the HudStack shift or
 * narrow it sideways, then open a frame that the stack may lower, shorten or leave out. Each
 * placed frame is added to the stack's taken list, so the order of the draw calls decides who gets
 * the space first. Sizes come from the previous frame, because an auto-sized window is not
 * measured until it has been drawn. The end screens take input and bypass the stack, and the board
 * is an ordinary movable window.
 */
#include "ui/scenario_hud.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::hud_ui {
namespace {

constexpr ImGuiWindowFlags PANEL = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav;

// What begin_frame needs to know of a piece. The position is a wish, as a stack may lower it.
// min_w is the content's width without margins, whereas min_h is compared as the height of the
// whole frame.
struct Frame {
    ImVec2 at;
    ui::Rgb fill;
    float margin = 8;
    float stroke = 1;
    ui::Rgb stroke_colour{60, 60, 80};
    float min_w = 0;
    // A piece that may be cut short to fit under others: the least of it worth showing.
    float min_h = 0;
};

// The comparisons are strict, so rectangles that only share an edge do not meet: one spanning 0 to
// 10 and one starting at 10 are apart.
bool meets(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// A window-style frame with its own fill; true when its content should be
// drawn. With a stack the frame goes where the stack places it, sized as it
// was last frame, or is left out.
bool begin_frame(const std::string& id, const Frame& f, bool inputs = false, HudStack* stack = nullptr) {
    ImVec2 at = f.at;
    bool shown = true;
    if (stack) {
        // A guess for a window that has never been drawn. With a margin of 16 and a width of 460
        // it asks for 492 by 32; once the window exists, its real size replaces this.
        ImVec2 size(f.min_w + 2 * f.margin, 2 * f.margin);
        if (const ImGuiWindow* last = ImGui::FindWindowByName(id.c_str())) size = last->Size;
        auto y = stack->place(at.x, at.y, size.x, size.y);
        // The full height found no place, so it tries again with the least height worth showing.
        // Pieces with min_h of 0 get no second try and are left out.
        if (!y && f.min_h > 0) y = stack->place(at.x, at.y, size.x, f.min_h);
        if (y) at.y = *y;
        else shown = false;
        // Caps the height at the space down to the next piece or the view's bottom. It needs the
        // final at.y, so it has to follow the placing.
        if (y && f.min_h > 0)
            ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, stack->room_below(at.x, at.y, size.x)));
    }
    ImGui::SetNextWindowPos(at);
    // These two style variables and the two colours below stay pushed when this returns, even when
    // it returns false. That is why each call must be followed by end_frame, whatever the result.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(f.margin, f.margin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, f.stroke);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::packed(f.fill));
    ImGui::PushStyleColor(ImGuiCol_Border, ui::packed(f.stroke_colour));
    ImGuiWindowFlags flags = PANEL;
    if (inputs) flags &= ~ImGuiWindowFlags_NoInputs;
    // Begin runs even for a piece that is left out, which keeps it paired with the End in
    // end_frame.
    bool open = ImGui::Begin(id.c_str(), nullptr, flags) && shown;
    if (!shown) {
        // Left out: the area still ends, but nothing of it is drawn this frame.
        ImGui::GetCurrentWindow()->Hidden = true;
        // Returns before the taken list is touched, so a piece left out blocks no space for later
        // ones.
        return false;
    }
    // An invisible item of the wanted width keeps auto-resize from shrinking the frame around
    // short text.
    if (open && f.min_w > 0) ImGui::Dummy(ImVec2(f.min_w, 0));
    // Records where the window really stands, so that pieces drawn later in the frame avoid it.
    if (stack) {
        const ImVec2 p = ImGui::GetWindowPos(), s = ImGui::GetWindowSize();
        stack->taken.push_back({p.x, p.y, s.x, s.y});
    }
    return open;
}

// Undoes the pushes of begin_frame; call it exactly once for each begin_frame, outside the test of
// its result.
void end_frame() {
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
}

// Going to float first lets later subtractions fall below zero instead of wrapping as unsigned
// values would.
float fx(std::uint32_t v) { return static_cast<float>(v); }

// How close to a side of the view a piece must reach for fit to count it as standing in that
// corner.
constexpr float CORNER = 16;

}  // namespace

// Moves the rectangle down past each piece it meets and keeps x as given. The taken list is in no
// particular order, so one move can land on a piece already checked; the passes repeat until one
// changes nothing.
std::optional<float> HudStack::place(float x, float y, float w, float h) const {
    Rect r{x, y, w, h};
    for (bool moved = true; moved;) {
        moved = false;
        for (const Rect& t : taken)
            if (meets(r, t)) {
                r.y = t.y + t.h + GAP;
                moved = true;
            }
    }
    // Only a piece that was pushed down can be refused. One that keeps its wished place is
    // accepted even if it runs past the bottom of the view.
    if (r.y > y && r.y + r.h > fx(view.y) + fx(view.height)) return std::nullopt;
    return r.y;
}

// Looks only at pieces that share some of the columns and start at or below y. With the view's
// bottom at 720, y at 100 and such a piece at 400, the room is 300 less GAP. Never negative.
float HudStack::room_below(float x, float y, float w) const {
    float bottom = fx(view.y) + fx(view.height);
    for (const Rect& t : taken)
        if (t.x < x + w && x < t.x + t.w && t.y >= y) bottom = std::min(bottom, t.y - GAP);
    return std::max(bottom - y, 0.0f);
}

// Finds the strip between the pieces in the left and right corners, whatever their height on the
// screen. In a view from 0 to 1280, a piece from 1124 to 1272 reaches past 1264, so the strip ends
// at 1124 less GAP. Returns the new left edge and width; a width that already fits is kept.
std::pair<float, float> HudStack::fit(float x, float w) const {
    const float view_left = fx(view.x), view_right = fx(view.x) + fx(view.width);
    float left = view_left + GAP, right = view_right - GAP;
    for (const Rect& t : taken) {
        // A piece a margin in from a side stands in its corner.
        if (t.x + t.w >= view_right - CORNER) right = std::min(right, t.x - GAP);
        if (t.x <= view_left + CORNER) left = std::max(left, t.x + t.w + GAP);
    }
    // Corner pieces may leave no strip at all; the width then stays at 1 instead of going to zero
    // or below.
    w = std::min(w, std::max(right - left, 1.0f));
    // std::clamp requires its lower bound not to exceed the upper one. The inner max ensures that
    // when right - w falls left of the strip, and the piece then starts at left.
    return {std::clamp(x, left, std::max(left, right - w)), w};
}

// Sets a piece against one side of the lane, narrowed to the room there. Without a lane, or with
// less room than least, position and width come back unchanged and the piece may overlap the lane.
std::pair<float, float> HudStack::beside_lane(float x, float w, float least, Side side) const {
    if (!lane) return {x, w};
    const float room = side == Side::Left ? lane->x - GAP - (fx(view.x) + GAP)
                                          : fx(view.x) + fx(view.width) - GAP - (lane->x + lane->w + GAP);
    if (room < least) return {x, w};
    w = std::min(w, room);
    // On the left the piece's right edge touches the gap, so x depends on the width just narrowed;
    // on the right x is fixed by the lane alone.
    return {side == Side::Left ? lane->x - GAP - w : lane->x + lane->w + GAP, w};
}

// The strip in the middle of the view to be kept clear, from the top to a little below the centre.
// A view of 1280 by 720 at the origin gives x 540, y 0, width 200 and height 420. Views narrower
// than 960 have none.
std::optional<Rect> clock_lane(const Viewport& vp) {
    // Wide enough for the crosshair, the beacon's pillar and a ghost a lane aside.
    constexpr float HALF_WIDTH = 100, BELOW_CROSSHAIR = 60, LEAST_VIEW = 960;
    if (fx(vp.width) < LEAST_VIEW) return std::nullopt;
    const float middle = fx(vp.x) + fx(vp.width) / 2;
    return Rect{middle - HALF_WIDTH, fx(vp.y), 2 * HALF_WIDTH, fx(vp.height) / 2 + BELOW_CROSSHAIR};
}

// Reserves the space of a window that this stack did not place. Call it before placing the pieces
// that should avoid it. An unknown, hidden or long inactive window adds nothing.
void HudStack::take_window(const std::string& id) {
    // An area drawn later in the frame is where it was last frame.
    if (const ImGuiWindow* w = ImGui::FindWindowByName(id.c_str()); w && (w->Active || w->WasActive) && !w->Hidden)
        taken.push_back({w->Pos.x, w->Pos.y, w->Size.x, w->Size.y});
}

// The title line of a scenario, with the slot in its id so that several views can each show one.
void draw_scenario_hud(GuiIntegration& gui, const Viewport& vp, std::size_t slot, const std::string& line,
                       HudStack* stack) {
    ui::set_gui(&gui);
    // A long challenge name would run under the minimap in the top-right
    // corner (148 points, 8 in); it moves left instead.
    float shown = ui::text_width(ui::displayable(line), 17, true) + 16;
    // 164 is the minimap's 148 and 8 on either side. In a view of 1280, a frame of 316 starts at
    // 540, 100 left of the middle; one of 916 is pulled left to 200. It never starts less than 8
    // from the view's edge.
    float x = fx(vp.x) + std::max(std::min(fx(vp.width) / 2 - 100, fx(vp.width) - shown - 164), 8.0f);
    // A line longer than the room beside the corners wraps rather than run under them.
    if (stack) std::tie(x, shown) = stack->fit(x, shown);
    // The stack first fits the line between the corners, then puts it left of the lane if at least
    // 200 is free there. Without a stack, shown turns into the room from x to the right side,
    // which serves only as the wrap limit.
    if (stack) std::tie(x, shown) = stack->beside_lane(x, shown, 200, HudStack::Side::Left);
    else shown = std::max(fx(vp.width) - (x - fx(vp.x)) - 8, 40.0f);
    Frame f{ImVec2(x, fx(vp.y) + 12), {20, 30, 60, 220}};
    if (begin_frame(fmt::format("##scenario_hud{}", slot), f, false, stack)) {
        // Takes off the two margins of 8 that were included in shown, and never wraps narrower
        // than 40.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(shown - 16, 40.0f));
        ui::text(line, 17, {255, 210, 130}, true);
        ImGui::PopTextWrapPos();
    }
    end_frame();
}

// The id is fixed, so this is one panel for the whole screen. It needs a stack to be narrowed or
// cut short; without one it keeps its wished place and width.
void draw_objective_panel(GuiIntegration& gui, const Viewport& vp, const std::string& title, const std::string& body,
                          const std::string& footer, HudStack* stack) {
    ui::set_gui(&gui);
    float x = fx(vp.x) + fx(vp.width) / 2 - 230, width = 460;
    // A narrow view keeps the panel clear of its corners, moved left or a little narrower.
    if (stack) {
        // The stack reckons with outer widths, so the two margins of 16 are added here and taken
        // off again below. If 400 is granted, the text gets 368.
        auto [fit_x, fit_w] = stack->fit(x, width + 32);
        std::tie(fit_x, fit_w) = stack->beside_lane(fit_x, fit_w, 320, HudStack::Side::Right);
        x = fit_x;
        width = fit_w - 32;
    }
    Frame f{ImVec2(x, fx(vp.y) + 0.16f * fx(vp.height)), {18, 22, 40, 242}, 16};
    f.min_w = width;
    // Cut short in a small view: the title and the first steps still show.
    f.min_h = 120;
    if (begin_frame("##objectives", f, false, stack)) {
        // Tips run to a paragraph; keep the panel its own width rather than the screen's.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + f.min_w);
        ui::text(title, 20, {255, 210, 130}, true);
        ui::space(8);
        ui::text(body, 15, {255, 255, 255});
        // Without a footer its gap is left out as well.
        if (!footer.empty()) {
            ui::space(10);
            ui::text(footer, 15, {150, 220, 150}, true);
        }
        ui::space(10);
        ui::text("Press H to close", 12, {170, 170, 170});
        ImGui::PopTextWrapPos();
    }
    end_frame();
}

// No min_h is set, so under a stack the banner is shown whole or not at all.
void draw_mission_banner(GuiIntegration& gui, const Viewport& vp, const std::string& text, HudStack* stack) {
    ui::set_gui(&gui);
    const float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    Frame f{ImVec2(fx(vp.x) / p + fx(vp.width) / p / 2 - 230, fx(vp.y) / p + 8), {15, 30, 45, 220}};
    f.min_w = 460;
    if (begin_frame("##mission_banner", f, false, stack)) ui::text(text, 13, {150, 205, 255});
    end_frame();
}

// Laid out like the objective panel but asking for the lane's left side where that one asks for
// the right, so both can be open with the middle clear.
void draw_tavrik_brief(GuiIntegration& gui, const Viewport& vp, const std::string& title, const std::string& body,
                       HudStack* stack) {
    ui::set_gui(&gui);
    float x = fx(vp.x) + fx(vp.width) / 2 - 260, width = 520;
    if (stack) {
        // Outer width again: 520 and two margins of 16 make 552.
        auto [fit_x, fit_w] = stack->fit(x, width + 32);
        std::tie(fit_x, fit_w) = stack->beside_lane(fit_x, fit_w, 320, HudStack::Side::Left);
        x = fit_x;
        width = fit_w - 32;
    }
    Frame f{ImVec2(x, fx(vp.y) + 0.05f * fx(vp.height)), {24, 20, 36, 244}, 16};
    f.stroke = 1.5f;
    f.stroke_colour = {255, 210, 130};
    f.min_w = width;
    // Cut short in a small view: who speaks and the first lines still show.
    f.min_h = 90;
    if (begin_frame("##tavrik_brief", f, false, stack)) {
        // Taken before the picture is drawn, so the wrap limit is measured from the frame's inner
        // edge and not from the text column beside the picture.
        const float left = ImGui::GetCursorPosX();
        ui::text("\U0001f9d9", 22, {255, 255, 255});
        ImGui::SameLine(0, 4);
        // The group makes each new line start to the right of the picture instead of back at the
        // frame's edge.
        ImGui::BeginGroup();
        // Briefings are whole paragraphs; wrap them inside the frame's width.
        ImGui::PushTextWrapPos(left + f.min_w);
        ui::text(fmt::format("Tavrik \u2014 {}", title), 16, {255, 210, 130}, true);
        ui::space(4);
        ui::text(body, 15, {235, 235, 245});
        ui::space(6);
        ui::text("Press H any time for the steps", 12, {165, 165, 165});
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
    }
    end_frame();
}

// Takes no stack: it stands at a fixed 96 above the bottom of the view and does not avoid other
// pieces.
void draw_ghost_controls(GuiIntegration& gui, const Viewport& vp, std::size_t slot) {
    ui::set_gui(&gui);
    Frame f{ImVec2(fx(vp.x) + fx(vp.width) / 2 - 180, fx(vp.y) + fx(vp.height) - 96), {12, 12, 16, 210}};
    if (begin_frame(fmt::format("##ghost_controls{}", slot), f))
        ui::text("Left-click: build here  \u00b7  Q/E: rotate  \u00b7  Right-click: cancel", 14, {220, 220, 220});
    end_frame();
}

// With a stack the clock moves to the right of the lane. Its outer width, 170 and two margins of
// 8, is passed both as the wish and as the least, so it is never narrowed and only the new x is
// used.
void draw_trial_clock(GuiIntegration& gui, const Viewport& vp, const std::string& name, const std::string& time,
                      std::optional<std::string> best, std::uint32_t covered, std::uint32_t length, HudStack* stack) {
    ui::set_gui(&gui);
    constexpr float WIDTH = 170;
    float x = fx(vp.x) + fx(vp.width) / 2 - 90;
    // Beside the lane, not over the top of the beacon's pillar.
    if (stack) x = stack->beside_lane(x, WIDTH + 16, WIDTH + 16, HudStack::Side::Right).first;
    Frame f{ImVec2(x, fx(vp.y) + 10), {15, 25, 40, 210}};
    f.min_w = WIDTH;
    if (begin_frame("##trial_clock", f, false, stack)) {
        // Shifts the cursor by half the free width: a text of 100 starts 35 in. One wider than the
        // frame starts at the edge instead of at a negative offset.
        auto centred = [&](const std::string& text, float size, ui::Rgb colour, bool bold) {
            const float w = ui::text_width(text, size, bold);
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (WIDTH - w) / 2));
            ui::text(text, size, colour, bold);
        };
        centred(fmt::format("⚡ {}", name), 12, {150, 205, 255}, false);
        centred(time, 26, {255, 255, 255}, true);
        // A length of 0 leaves out the bar, which also keeps the division below from dividing by
        // zero.
        if (length != 0) {
            // 30 of 120 blocks fill a quarter; going past the length stays at a full bar.
            const float fraction = std::min(1.0f, static_cast<float>(covered) / static_cast<float>(length));
            const std::string label = fmt::format("{} / {} blocks", covered, length);
            ui::note_text(label);
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (WIDTH - 150) / 2);
            ImGui::PushStyleColor(ImGuiCol_PlotHistogram, ui::packed({120, 200, 255}));
            ImGui::ProgressBar(fraction, ImVec2(150, 0), label.c_str());
            ImGui::PopStyleColor();
        }
        centred(best ? fmt::format("best {}", *best) : std::string("first run!"), 12, {255, 220, 130}, false);
    }
    end_frame();
}

// Returns 0 while nothing is chosen, 1 for going back to the trials and 2 for another try. These
// numbers differ from those of draw_scenario_end_screen.
std::uint8_t draw_trial_complete(GuiIntegration& gui, const Viewport& vp, const std::string& name,
                                 const std::string& result, bool new_best) {
    ui::set_gui(&gui);
    std::uint8_t choice = 0;
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(fx(vp.x), fx(vp.y)),
                                                  ImVec2(fx(vp.x) + fx(vp.width), fx(vp.y) + fx(vp.height)),
                                                  IM_COL32(0, 0, 0, 185));
    // Transparent, with no margin or border, so the texts and buttons stand directly on the
    // darkened view. 190 is half of the 380 width.
    Frame f{ImVec2(fx(vp.x) + fx(vp.width) / 2 - 190, fx(vp.y) + fx(vp.height) / 2 - 120), {0, 0, 0, 0}, 0};
    f.stroke = 0;
    f.min_w = 380;
    // The true lifts the no-input flag that the other pieces keep; without it the buttons could
    // not be clicked.
    if (begin_frame("##trial_complete", f, true)) {
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        ui::space(14);
        ui::text_centred("Well done!", 26, {255, 220, 130}, true);
        ui::space(6);
        ui::text_centred(name, 15, {180, 200, 255});
        ui::space(8);
        const ui::Rgb colour = new_best ? ui::Rgb{150, 255, 160} : ui::Rgb{255, 255, 255};
        std::size_t start = 0;
        // Each line of the result centred on its own.
        while (start <= result.size()) {
            // For "a\nb" the first pass takes "a" and moves start to 2; the second finds no
            // newline, takes "b" and stops. The <= in the loop lets an empty result or a trailing
            // newline still give one empty line.
            const std::size_t end = result.find('\n', start);
            ui::text_centred(result.substr(start, end == std::string::npos ? std::string::npos : end - start), 22,
                             colour, true);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        ui::space(18);
        // Centres buttons of 280 in the 380 wide frame, 50 from its edge.
        const float indent = (380 - 280) / 2.0f;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
        if (ui::button("← Back to Trials##trial_complete",
                       {.text_size = 16, .text = {255, 255, 255}, .fill = {50, 110, 70}, .min_w = 280, .min_h = 36}))
            choice = 1;
        ui::space(8);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
        if (ui::button("↻ Try again##trial_complete",
                       {.text_size = 15, .text = {255, 255, 255}, .fill = {60, 80, 140}, .min_w = 280, .min_h = 34}))
            choice = 2;
        ui::space(14);
    }
    end_frame();
    return choice;
}

// Returns 0 while nothing is clicked, 1 for the menu, 2 for the trials and 3 for another try. A
// challenge offers only 2 and 3, any other scenario only 1.
std::uint8_t draw_scenario_end_screen(GuiIntegration& gui, const Viewport& vp, std::size_t slot,
                                      const std::string& display_name, const std::string& heading,
                                      const std::string& detail, bool challenge) {
    ui::set_gui(&gui);
    std::uint8_t choice = 0;
    Frame f{ImVec2(fx(vp.x) + fx(vp.width) / 2 - 180, fx(vp.y) + fx(vp.height) / 2 - 100), {20, 25, 45, 220}, 30};
    f.stroke = 0;
    // Pushed before begin_frame and popped after end_frame, because style variables come off in
    // reverse order and end_frame removes the two newest.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8);
    if (begin_frame(fmt::format("##scenario_end{}", slot), f, true)) {
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        ui::text_centred(display_name, 20, {180, 200, 255});
        ui::space(8);
        ui::text_centred(heading, 30, {255, 210, 130}, true);
        ui::space(6);
        ui::text_centred(detail, 18, {255, 255, 255});
        ui::space(18);
        ui::ButtonLook big{.text_size = 18, .text = {255, 255, 255}, .fill = {60, 70, 100}, .min_w = 260, .min_h = 36};
        if (challenge) {
            if (ui::button(fmt::format("\u2190 Back to Trials##end{}", slot), big)) choice = 2;
            ui::space(8);
            ui::ButtonLook again = big;
            again.text_size = 16;
            if (ui::button(fmt::format("\u21bb Try again##end{}", slot), again)) choice = 3;
        } else if (ui::button(fmt::format("Back to Menu##end{}", slot), big)) {
            choice = 1;
        }
    }
    end_frame();
    ImGui::PopStyleVar();
    return choice;
}

}  // namespace morvatel::hud_ui

namespace morvatel::challenge_board_ui {

// The result is built anew each frame: start holds the key of the row clicked, and close is worked
// out at the end. A refusal disables every Start button and supplies the text shown on hover.
ChallengeBoardResult show_challenge_board(GuiIntegration& gui, const std::vector<ChallengeRow>& rows,
                                          const std::optional<BoardProgress>& active,
                                          const std::optional<std::string>& start_refusal) {
    ui::set_gui(&gui);
    ChallengeBoardResult out;
    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(900, 560), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(40, 60), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Challenges", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize)) {
        ui::text("Pick a challenge", 16, {255, 255, 255}, true);
        ui::space(2);
        ui::text("Press J to close. Progress shows for the active one.", 11, {160, 160, 170});
        ui::space(8);
        if (active) {
            // The box's fill goes behind its lines once their size is known.
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->ChannelsSplit(2);
            // The lines go into the upper channel first. The fill is then added to the lower one,
            // and the merge puts it underneath.
            dl->ChannelsSetCurrent(1);
            // Moves the content in by 6, the same amount the fill later reaches out, so the box
            // itself begins at the old cursor position.
            ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 6, ImGui::GetCursorPosY() + 6));
            ImGui::BeginGroup();
            ui::text(fmt::format("\u25b6 Active: {}", active->name), 14, {255, 210, 120}, true);
            // A total of 0 means there is no count to show, so only the elapsed time appears.
            if (active->total != 0)
                ui::text(fmt::format("Progress: {} / {}", active->done, active->total), 14, {230, 230, 230});
            ui::text(fmt::format("{}s elapsed", active->seconds), 11, {160, 160, 170});
            ImGui::EndGroup();
            // Reads the bounds of the group just ended; another item in between would replace
            // them.
            ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
            dl->ChannelsSetCurrent(0);
            dl->AddRectFilled(ImVec2(a.x - 6, a.y - 6), ImVec2(b.x + 6, b.y + 6),
                              ImGui::GetColorU32(ImGuiCol_FrameBg), 4);
            dl->ChannelsMerge();
            // The first gap clears the 6 by which the fill reaches below its text; the second
            // separates the box from the rows.
            ui::space(6);
            ui::space(8);
        }
        for (const ChallengeRow& row : rows) {
            ui::text(row.name, 14, {255, 255, 255}, true);
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 90);
            // The running row is recognised by its name, while the Start button reports the key.
            if (active && active->name == row.name) {
                ui::text("\u25cf running", 12, {255, 210, 120});
            } else {
                ui::ButtonLook look{.text_size = 13, .text = {230, 230, 230}, .fill = {50, 90, 60}, .min_w = 80};
                bool clicked = ui::button(fmt::format("Start##{}", row.key), look, !start_refusal);
                // ImGui does not count a disabled item as hovered by default; the flag lets the
                // reason appear over a disabled button.
                if (start_refusal && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                    ui::hover_text(*start_refusal);
                if (clicked && !start_refusal) out.start = row.key;
            }
            ImGui::Separator();
        }
    }
    ImGui::End();
    // Checked after End, so the title bar's close box and Escape count even when the content was
    // skipped. Key repeat is ignored.
    out.close = !open || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    return out;
}

}  // namespace morvatel::challenge_board_ui
