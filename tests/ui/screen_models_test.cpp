// The play screens' models: the texts, geometry and results each screen draws from.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

#include "render/camera_uniform.hpp"
#include "render/minimap.hpp"
#include "ui/chat_ui.hpp"
#include "ui/debug_overlay.hpp"
#include "ui/gui_integration.hpp"
#include "ui/hud_pieces.hpp"
#include "ui/ui_kit.hpp"
#include "ui/map_ui.hpp"
#include "ui/minimap_ui.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/waypoints.hpp"
#include "world/world.hpp"

using namespace morvatel;
using namespace morvatel::hud_ui;

namespace {

// Pins the text, numbers and geometry that the play screens draw from, mostly by calling model
// functions directly with small inputs. The cases sit on the borders: the value where a tier or
// line changes, the last entry that fits a cap, and NaN or out-of-range input. The chat tests
// carry one state through a series of calls, so their steps depend on order. The minimap tests
// fill a small world, sample it into a cache and read single pixels of the composed image. One
// reserve test draws real widgets and checks the order in which their texts appear.
bool has_line_starting(const std::vector<std::string>& lines, std::string_view prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

}  // namespace

TEST(DebugOverlay, FacingFromYaw) {
    // Yaw is in radians and grows the opposite way to the compass heading, so the heading is 360
    // minus the yaw in degrees, wrapped. The last case is two full turns plus 5.7°, which gives
    // 354.3 and prints as 354. NaN falls back to north.
    const std::pair<float, const char*> cases[] = {
        {std::numbers::pi_v<float> / 2, "Facing: W (270°)"},
        {0.0f, "Facing: N (0°)"},
        {std::nanf(""), "Facing: N (0°)"},
        {-std::numbers::pi_v<float> / 2, "Facing: E (90°)"},
        {std::numbers::pi_v<float>, "Facing: S (180°)"},
        {4 * std::numbers::pi_v<float> + 0.1f, "Facing: N (354°)"},
    };
    for (auto [yaw, want] : cases) {
        DebugInputs in;
        in.probe.yaw = yaw;
        EXPECT_EQ(debug_lines(in)[3], want) << yaw;
    }
}

TEST(DebugOverlay, ModeLineNamesCreative) {
    // Flying wins over creative; CREATIVE shows only on the ground.
    const std::tuple<bool, bool, const char*> cases[] = {
        {false, false, "Mode: SURV"}, {false, true, "Mode: CREATIVE"}, {true, true, "Mode: FLY"}, {true, false, "Mode: FLY"}};
    for (auto [flying, creative, want] : cases) {
        DebugInputs in;
        in.flying = flying;
        in.creative = creative;
        EXPECT_EQ(debug_lines(in)[0], want);
    }
}

TEST(DebugOverlay, OptionalLines) {
    DebugInputs in;
    auto lines = debug_lines(in);
    // These five lines are there for any input, so optional ones start at index 5 and the fixed
    // indexes in the other tests hold.
    EXPECT_EQ(lines.size(), 5u) << "no target, no timings, no draws";
    EXPECT_FALSE(has_line_starting(lines, "Target") || has_line_starting(lines, "Light"));

    in.target = BlockPos{1, 2, -3};
    lines = debug_lines(in);
    EXPECT_TRUE(has_line_starting(lines, "Target: 1, 2, -3"));
    EXPECT_FALSE(has_line_starting(lines, "Light")) << "a target without a light value";
    in.probe.light = 12;
    // The target takes index 5 and pushes the light to 6.
    EXPECT_EQ(debug_lines(in)[6], "Light: 12");

    DebugInputs t;
    t.stats.frame_ms = 16.7f;
    t.stats.worst_frame_ms = 40.0f;
    lines = debug_lines(t);
    // 1000 / 16.7 is 59.9, shown rounded.
    EXPECT_EQ(lines[5], "FPS: 60");
    EXPECT_EQ(lines[6], "Frame: 16.7 ms (worst 40.0)");
    t.stats.tick_ms = 2.25f;
    // The tick time joins the frame line instead of adding one. 2.25 lies exactly halfway between
    // two tenths and goes to the even one, 2.2.
    EXPECT_EQ(debug_lines(t)[6], "Frame: 16.7 ms (worst 40.0) | Tick: 2.2 ms");
    // A frame time of zero has to give 0 rather than a division by zero.
    t.stats.frame_ms = 0.0f;
    EXPECT_EQ(debug_lines(t)[5], "FPS: 0");

    // Without frame timings the tick time gets a line of its own.
    DebugInputs tick_only;
    tick_only.stats.tick_ms = 3.0f;
    lines = debug_lines(tick_only);
    EXPECT_FALSE(has_line_starting(lines, "FPS"));
    EXPECT_EQ(lines.back(), "Tick: 3.0 ms");

    DebugInputs draws;
    draws.stats.draws = 10;
    EXPECT_EQ(debug_lines(draws).back(), "Draws: 10 (culled 0 / 10)");
    draws.stats.culled = 4;
    // Draws counts only what was drawn, so the total is the sum: 10 + 4 = 14.
    EXPECT_EQ(debug_lines(draws).back(), "Draws: 10 (culled 4 / 14)");
}

TEST(WindowTitle, PlainAndDebugForms) {
    TitleInputs in;
    in.held = "Empty";
    EXPECT_EQ(window_title(in), "Morvatel | [Empty]");
    in.debug = true;
    in.held = "rivoder:stone";
    in.position = {1.25f, 64.0f, -2.0f};
    // A thousand units make an hour: 13500 is 13 hours and 500 / 1000 of the next, or 13:30.
    in.time_of_day = 13500;
    EXPECT_EQ(window_title(in), "Morvatel | SURV | [rivoder:stone] | XYZ: 1.2 / 64.0 / -2.0 | 13:30");
    in.may_fly = true;
    in.players = 2;
    // The target goes between the position and the clock, and the player count comes last.
    in.target = BlockPos{3, 4, 5};
    EXPECT_EQ(window_title(in), "Morvatel | FLY | [rivoder:stone] | XYZ: 1.2 / 64.0 / -2.0 | Target: 3,4,5 | 13:30 | 2P");
}

TEST(Layout, SplitScreenAreasAndScale) {
    EXPECT_FLOAT_EQ(hud_scale(719), 0.75f);
    EXPECT_FLOAT_EQ(hud_scale(720), 1.0f);
    // An odd width cannot be halved evenly, so one half has to take the extra pixel, and the
    // second starts exactly where the first ends.
    auto two = compute_screen_layout(2, 1281, 720);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].width + two[1].width, 1281u) << "no pixel column left over at an odd width";
    EXPECT_EQ(two[1].x, two[0].width);
    // The halves round down for the origin, 1281 / 2 = 640, and the size takes the rest, 641.
    Rect q = empty_quadrant(1281, 721, 1.0f);
    EXPECT_FLOAT_EQ(q.x, 640);
    EXPECT_FLOAT_EQ(q.y, 360);
    EXPECT_FLOAT_EQ(q.w, 641);
    EXPECT_FLOAT_EQ(to_points({100, 50, 200, 100}, 0.5f).x, 100) << "below 1 pixel per point counts as 1";
    // Pixels divided by the scale: 200 / 2 = 100.
    EXPECT_FLOAT_EQ(to_points({100, 50, 200, 100}, 2.0f).w, 100);
}

TEST(Rain, StreaksStayInTheirViewport) {
    // A viewport that starts at 640, as in the right half of a split screen, shows whether the
    // streaks are offset by its origin.
    Rect v{640, 0, 640, 720};
    auto s = rain_streaks(v, 12345);
    ASSERT_EQ(s.size(), 70u);
    EXPECT_FLOAT_EQ(s[0].x0, 640);  // seed 0
    EXPECT_FLOAT_EQ(s[0].y1 - s[0].y0, 13);
    for (const Streak& k : s) {
        EXPECT_GE(k.x0, 640);
        EXPECT_LT(k.x0, 1280);
        // A streak may start up to 24 below the bottom edge, so y is looser than x.
        EXPECT_LE(k.y0, 720 + 24);
    }
    EXPECT_NE(rain_streaks(v, 1)[5].y0, rain_streaks(v, 2)[5].y0) << "streaks fall with the ticks";
}

TEST(PlayerList, SortedByIdWithGuests) {
    // With nobody to list there is no model at all, rather than one with an empty table.
    EXPECT_FALSE(player_list_model({}));
    // Given out of order on purpose; the rows must come back by ascending id.
    auto m = player_list_model({{7, "c", ""}, {2, "a", "npub1x"}, {5, "b", ""}});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, "Players (3)");
    ASSERT_EQ(m->rows.size(), 3u);
    EXPECT_EQ(m->rows[0].id, 2u);
    EXPECT_EQ(m->rows[1].id, 5u);
    EXPECT_EQ(m->rows[2].id, 7u);
}

TEST(Badges, SignSpeedAndVow) {
    // Text of whitespace alone counts as no sign.
    EXPECT_FALSE(sign_lines(" \n\t "));
    // Once there is something to show, blank lines and outer spaces are kept as written.
    EXPECT_EQ(*sign_lines("Welcome\n\n to town "), (std::vector<std::string>{"Welcome", "", " to town "}));

    // The skim mark begins at exactly 14.
    SpeedBadge slow = virurare_speed_badge(13.99f), fast = virurare_speed_badge(14.0f);
    EXPECT_FALSE(slow.skim);
    EXPECT_EQ(slow.text.find("SKIM"), std::string::npos);
    EXPECT_TRUE(fast.skim);
    EXPECT_TRUE(fast.text.ends_with("  💧 SKIM!"));
    EXPECT_EQ(virurare_speed_badge(0).text, "🪶 ▱▱▱▱▱▱▱▱▱▱▱▱");
    EXPECT_EQ(virurare_speed_badge(19).text, "🪶 ▰▰▰▰▰▰▰▰▰▰▰▰  💧 SKIM!");
    // NaN is drawn like a speed of zero.
    EXPECT_EQ(virurare_speed_badge(std::nanf("")).text, "🪶 ▱▱▱▱▱▱▱▱▱▱▱▱");

    // Twenty ticks make a second and part seconds are dropped: 1199 / 20 = 59.95 shows as 59s,
    // while 1200 is a full minute.
    EXPECT_EQ(vow_text(1199), "🪶  Vow: 59s");
    EXPECT_EQ(vow_text(1200), "🪶  Vow: 1m 0s");
    EXPECT_EQ(vow_text(0), "🪶  Vow: 0s");
}

TEST(Reserve, TiersAndGauge) {
    // Each tier includes its lower bound, so 0.25 is already Thin. Levels above 1 stay in the top
    // tier, while negative ones and NaN land in the lowest.
    const std::pair<float, const char*> tiers[] = {
        {0.0f, "Empty"}, {0.2499f, "Empty"}, {0.25f, "Thin"}, {0.5f, "Healthy"}, {0.75f, "Fat"}, {7.0f, "Fat"},
        {-1.0f, "Empty"}, {std::nanf(""), "Empty"},
    };
    for (auto [level, name] : tiers) EXPECT_STREQ(reserve_tier(level).name, name) << level;

    GaugeModel start = gauge_model(ReserveStatus{});
    EXPECT_EQ(start.level_line, "Fat — 75%");
    EXPECT_EQ(start.balance_line, "45230 / 60000 sats");
    EXPECT_EQ(start.rate_line, "Mining rate: ~15 sats / 1000 digs");
    // Balance and capacity are equal here, yet the line reads 0%, because the percentage comes
    // from the level and not from their ratio.
    GaugeModel nan = gauge_model({1, 1, std::nanf("")});
    EXPECT_EQ(nan.level_line, "Empty — 0%");
    EXPECT_FLOAT_EQ(nan.fill, 0);
    GaugeModel eighth = gauge_model({1, 1, 0.125f});
    // 12.5% rounds up to 13. The rates fit 20 sats at a full level: 0.75 gives 15, and 0.125 gives
    // 2.5, which rounds to 3.
    EXPECT_EQ(eighth.level_line, "Empty — 13%");
    EXPECT_EQ(eighth.rate_line, "Mining rate: ~3 sats / 1000 digs");
    // The level is capped at 1 before it is turned into a percentage.
    EXPECT_EQ(gauge_model({1, 1, 3.0f}).level_line, "Fat — 100%");
}

TEST(Reserve, FundSplitAndHonestTexts) {
    // Shares are 50, 30, 15 and 5 percent. The first three round down and the reserve takes what
    // is left, so nothing is lost: 7 gives 3, 2 and 1, and the last 1 goes to the reserve.
    const std::pair<std::uint32_t, std::array<std::uint32_t, 4>> splits[] = {
        {100, {50, 30, 15, 5}}, {500, {250, 150, 75, 25}}, {1000, {500, 300, 150, 50}},
        {5000, {2500, 1500, 750, 250}}, {7, {3, 2, 1, 1}},
    };
    for (auto [amount, want] : splits) {
        FundSplit s = fund_split(amount);
        EXPECT_EQ((std::array<std::uint32_t, 4>{s.pool, s.server_operator, s.platform, s.reserve}), want) << amount;
    }
    EXPECT_EQ(fund_confirm_label(500), "Confirm 500 sats (preview)");
    EXPECT_EQ(fund_thanks_notice(500), "Thank you for sponsoring with 500 sats! (preview — nothing was paid)");
}

// The dialog says it moves no sats before the choice is made, and the gauge
// names its figures as the preview's.
TEST(Reserve, ThePreviewIsSaidBeforeTheChoice) {
    GuiIntegration gui{nullptr, nullptr, 1280, 720};
    std::vector<std::string> seen;
    // Recording must be on before the widgets are drawn, and is switched off below while seen is
    // still alive.
    ui::record_texts(&seen);
    gui.begin_frame(1280, 720, 1.0 / 60);
    FundDialogState state;
    state.amount = 1000;
    (void)draw_fund_dialog(gui, {0, 0, 1280, 720}, 0, state);
    (void)draw_reserve_gauge(gui, {0, 0, 1280, 720}, 0, ReserveStatus{}, false);
    ImGui::Render();
    ui::record_texts(nullptr);
    // Position of the first match in drawing order; a text that was not drawn gives the size of
    // the list, which is why presence is tested as less than end.
    auto at = [&](std::string_view text) { return std::find(seen.begin(), seen.end(), text) - seen.begin(); };
    const auto end = static_cast<std::ptrdiff_t>(seen.size());
    ASSERT_LT(at(FUND_PREVIEW_TEXT), end);
    ASSERT_LT(at("Confirm 1000 sats (preview)"), end);
    EXPECT_LT(at(FUND_PREVIEW_TEXT), at("Cancel"));
    EXPECT_LT(at(RESERVE_PREVIEW_TEXT), end);
    EXPECT_LT(at("The Reserve (preview)"), end);
}

TEST(Chat, HistoryAndLogBounds) {
    ChatState c;
    // An entry equal to the newest one and an empty entry are dropped, but an older text may
    // return: the last "a" is kept because "b" lies between.
    for (const char* l : {"a", "a", "b", "a", ""}) c.push_history(l);
    EXPECT_EQ(c.history, (std::deque<std::string>{"a", "b", "a"}));
    ChatState many;
    for (int i = 0; i < 65; ++i) many.push_history(std::to_string(i));
    EXPECT_EQ(many.history.size(), 64u);
    // The 65th entry pushes out the oldest, "0".
    EXPECT_EQ(many.history.front(), "1");
    for (int i = 0; i < 300; ++i) many.push_log({std::to_string(i), 0, ChatKind::Info});
    EXPECT_EQ(many.log.size(), 256u);
    // 300 - 256 = 44 lines have gone from the front.
    EXPECT_EQ(many.log.front().text, "44");
}

TEST(Chat, FadeAndVisibleLines) {
    ChatLine l{"x", 0, ChatKind::Info};
    // The alpha falls in a straight line over 160 ticks, so half the time leaves half of 255, or
    // 127.
    EXPECT_EQ(chat_ui::line_alpha(l, 80, false), 127);
    // The line alone would give 15 here, but a visible text never drops below 40. It stays there
    // up to tick 160 and then disappears at once.
    EXPECT_EQ(chat_ui::line_alpha(l, 150, false), 40);
    EXPECT_EQ(chat_ui::line_alpha(l, 160, false), 40);
    EXPECT_FALSE(chat_ui::line_alpha(l, 161, false));
    // An open chat ignores age.
    EXPECT_EQ(chat_ui::line_alpha(l, 5000, true), 255);
    EXPECT_EQ(chat_ui::line_alpha({"x", 100, ChatKind::Info}, 50, false), 255) << "a stamp from the future is age 0";

    ChatState c;
    for (int i = 0; i < 20; ++i) c.push_log({std::to_string(i), 0, ChatKind::Info});
    c.open = true;
    auto shown = chat_ui::visible_lines(c, 10000);
    // The window holds eight lines, so the newest of 20 are indexes 12 to 19.
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_EQ(shown.front(), 12u);
    EXPECT_EQ(shown.back(), 19u);
    c.open = false;
    // Closed, the same lines are long past their fade.
    EXPECT_TRUE(chat_ui::visible_lines(c, 10000).empty());
}

TEST(Chat, TheOpenLogScrollsWithinItselfAndClosingReturnsToTheNewest) {
    ChatState c;
    for (int i = 0; i < 20; ++i) c.push_log({std::to_string(i), 0, ChatKind::Info});
    c.open_with_prefix("");
    const std::pair<std::ptrdiff_t, std::size_t> steps[] = {
        {3, 9}, {8, 1}, {100, 0}, {-5, 5}, {-100, 12},  // step, first line shown after it
    };
    for (auto [step, first] : steps) {
        c.scroll_by(step);
        auto shown = chat_ui::visible_lines(c, 0);
        ASSERT_EQ(shown.size(), 8u) << step;
        EXPECT_EQ(shown.front(), first) << step;
    }
    c.scroll_by(4);
    c.close();
    // Closing drops the offset, so the next opening starts at the newest line.
    EXPECT_EQ(c.scroll, 0u);
    ChatState few;
    for (int i = 0; i < 3; ++i) few.push_log({std::to_string(i), 0, ChatKind::Info});
    few.scroll_by(2);
    EXPECT_EQ(few.scroll, 0u) << "a log shorter than the window has nowhere to go";
}

TEST(Chat, FieldKeys) {
    using chat_ui::FieldKeys;
    ChatState c;
    c.open_with_prefix("/tp 1 2 3  ");
    auto out = chat_ui::apply_field_keys(c, {.focused = true, .enter = true});
    ASSERT_TRUE(std::holds_alternative<chat_ui::Submit>(out));
    // The line is handed over untrimmed, and the field is cleared by the same call.
    EXPECT_EQ(std::get<chat_ui::Submit>(out).line, "/tp 1 2 3  ");
    EXPECT_TRUE(c.input.empty());

    c.input = "/help";
    // Escape wins when both keys arrive in one frame, so nothing is sent.
    EXPECT_TRUE(std::holds_alternative<chat_ui::Close>(
        chat_ui::apply_field_keys(c, {.focused = true, .enter = true, .escape = true})));
    c.input = "   ";
    // Enter on blanks closes the chat instead of submitting an empty line.
    EXPECT_TRUE(std::holds_alternative<chat_ui::Close>(chat_ui::apply_field_keys(c, {.focused = true, .enter = true})));

    ChatState h;
    h.input = "typed";
    chat_ui::apply_field_keys(h, {.focused = true, .up = true});
    EXPECT_EQ(h.input, "typed") << "up on an empty history changes nothing";
    for (const char* l : {"one", "two", "three"}) h.push_history(l);
    chat_ui::apply_field_keys(h, {.focused = true, .up = true});
    EXPECT_EQ(h.input, "three");
    chat_ui::apply_field_keys(h, {.focused = true, .up = true});
    chat_ui::apply_field_keys(h, {.focused = true, .up = true});
    // A fourth step up with three entries must stay on the oldest.
    chat_ui::apply_field_keys(h, {.focused = true, .up = true});
    EXPECT_EQ(h.input, "one") << "the cursor stops at the oldest";
    chat_ui::apply_field_keys(h, {.focused = true, .down = true});
    EXPECT_EQ(h.input, "two");
    chat_ui::apply_field_keys(h, {.focused = true, .down = true});
    chat_ui::apply_field_keys(h, {.focused = true, .down = true});
    // Going down from "one" passes "two" and "three"; one step beyond the newest empties the field
    // and leaves history, so the cursor is unset.
    EXPECT_EQ(h.input, "");
    EXPECT_FALSE(h.history_cursor);
}

namespace {

// Columns (cx, cz) with one stone block at the given height in every cell.
void fill_column(World& w, std::int32_t cx, std::int32_t cz, std::int32_t y, std::uint16_t id = block::STONE) {
    // Column coordinates times 16 give the first block, which also holds below zero: column -1
    // covers blocks -16 to -1.
    for (int x = 0; x < 16; ++x)
        for (int z = 0; z < 16; ++z) w.set_block(cx * 16 + x, y, cz * 16 + z, id);
}

}  // namespace

TEST(Minimap, RingOrderAndBudget) {
    // Radius 0 is the centre column alone, a negative radius gives nothing, and radius 1 gives the
    // 3 by 3 square.
    EXPECT_EQ(minimap::ring_order(3, 4, 0), (std::vector<ColumnKey>{{3, 4}}));
    EXPECT_TRUE(minimap::ring_order(0, 0, -1).empty());
    EXPECT_EQ(minimap::ring_order(0, 0, 1).size(), 9u);

    World w;
    // Columns -5 to 4 cover the whole radius of 4, whose 81 columns are far more than one call's
    // budget of 24.
    for (std::int32_t cx = -5; cx < 5; ++cx)
        for (std::int32_t cz = -5; cz < 5; ++cz) fill_column(w, cx, cz, 10);
    minimap::MinimapCache cache;
    cache.update(w, 0, 0, 4, 1, 24);
    EXPECT_EQ(cache.tiles.size(), 24u);
    auto order = minimap::ring_order(0, 0, 4);
    // The budget must be spent in ring order, so exactly the first 24 columns of that order are
    // present.
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(cache.tiles.contains(order[i]), i < 24) << i;
    cache.update(w, 0, 0, 4, 1, 24);
    EXPECT_EQ(cache.tiles.size(), 48u) << "the next call goes on with the rest";

    minimap::MinimapCache none;
    none.update(w, 0, 0, -1, 1, 24);
    EXPECT_TRUE(none.tiles.empty());
    none.update(World{}, 0, 0, 2, 1, 24);
    EXPECT_TRUE(none.tiles.empty()) << "empty columns are not stored";
}

TEST(Minimap, SamplingAndComposite) {
    World w;
    fill_column(w, 0, 0, 10);
    // Touches column (0, 0) only at a corner, leaving (0, -1) empty for the transparent pixel
    // checked below.
    fill_column(w, -1, -1, 10);
    w.set_block(5, 40, 5, block::GRASS);  // an overhang over the floor
    w.set_block(6, 11, 6, block::STONE);  // one higher than its north neighbour
    auto tile = minimap::sample_column(w, 0, 0);
    // Sampling looks down from above, so the overhang hides the stone floor at 10.
    EXPECT_EQ(tile.cells[5 * 16 + 5].block_id, block::GRASS);
    EXPECT_EQ(tile.cells[5 * 16 + 5].top_y, 40);

    BlockRegistry blocks;
    minimap::MinimapCache cache;
    cache.update(w, 0, 0, 1, 1, 24);
    auto img = minimap::composite_rgba(160, cache, blocks, 0, 0, 1);
    // 160 × 160 pixels at four bytes each.
    ASSERT_EQ(img.size(), 102400u);
    // Rows grow to the south and columns to the east, with the player's block at row 80, column
    // 80.
    auto px = [&](std::size_t row, std::size_t col) { return &img[(160 * row + col) * 4]; };
    auto colour = [&](std::uint16_t id, float shade, int c) {
        // The expected byte: the block's colour times the shade, clamped to 1 and then rounded to
        // 255 steps.
        return static_cast<int>(std::lround(std::clamp(blocks.get(id).color[c] * shade, 0.0f, 1.0f) * 255));
    };
    // Row 80, column 80 is block (0, 0); row 79, column 79 is (-1, -1).
    EXPECT_EQ(px(80, 80)[3], 255);
    // The north neighbour lies in the empty column, so there is no height to compare and the shade
    // stays at 1.
    EXPECT_EQ(px(80, 80)[0], colour(block::STONE, 1.0f, 0));
    EXPECT_EQ(px(79, 79)[3], 255);
    EXPECT_EQ(px(79, 80)[3], 0) << "column (0, -1) is not mapped";
    EXPECT_EQ(px(80 + 6, 80 + 6)[0], colour(block::STONE, 1.12f, 0)) << "higher than the north neighbour";
    // This floor block at height 10 has the raised one, at 11, directly north of it.
    EXPECT_EQ(px(80 + 7, 80 + 6)[0], colour(block::STONE, 0.84f, 0)) << "lower than the north neighbour";
}

// A bright channel lifted by 12 % stops at 255 instead of wrapping.
TEST(Minimap, BrighterShadeClamps) {
    BlockRegistry blocks;
    std::uint16_t bright = 0;
    int channel = 0;
    // Id 0 stands for "none found", so the search begins at 1. The break leaves only the channel
    // loop; the test on bright ends the outer one.
    for (std::uint16_t id = 1; id < blocks.size() && bright == 0; ++id)
        for (int c = 0; c < 3; ++c)
            if (blocks.get(id).color[c] * 1.12f > 1.0f) {
                bright = id;
                channel = c;
                break;
            }
    ASSERT_NE(bright, 0) << "the table has a bright block";
    World w;
    w.set_block(0, 10, 0, bright);
    // One block south and one higher, so its north neighbour is lower and it gets the brighter
    // shade. It is drawn at row 81, column 80.
    w.set_block(0, 11, 1, bright);
    minimap::MinimapCache cache;
    cache.update(w, 0, 0, 0, 0, 1);
    auto img = minimap::composite_rgba(160, cache, blocks, 0, 0, 1);
    EXPECT_EQ(img[(160 * 81 + 80) * 4 + static_cast<std::size_t>(channel)], 255);
}

TEST(Minimap, WaypointsOnTheSquare) {
    MinimapGeometry g = minimap_geometry({0, 0, 1280, 720});
    EXPECT_FLOAT_EQ(g.square.x, 1280 - 148 - 8);
    EXPECT_FLOAT_EQ(g.square.y, 8);
    // 80 texels from the centre at zoom 1 is exactly the edge.
    EXPECT_TRUE(minimap_pin(g, {0, 64, 0}, {80, 64, 0}, 1.0f));
    // A hundredth of a block farther away is already outside.
    EXPECT_FALSE(minimap_pin(g, {-0.01f, 64, 0}, {80, 64, 0}, 1.0f));
    // Zoom is blocks per texel: 160 / 2 = 80 is on the edge again. The differing heights do not
    // matter.
    EXPECT_TRUE(minimap_pin(g, {0, 64, 0}, {-160, 0, 0}, 2.0f));
    auto arrow = facing_arrow(100, 100, 0);
    // The first point is the tip, 8 above the centre: 100 - 8 = 92.
    EXPECT_FLOAT_EQ(arrow[0][1], 92) << "yaw 0 points north, up the screen";
}

TEST(Map, SideZoomAndPoints) {
    EXPECT_FLOAT_EQ(map_ui::map_side(400, 300), 220);
    EXPECT_FLOAT_EQ(map_ui::map_side(1600, 1000), 600);
    // Half of 512 texels at 3 blocks each reaches 256 × 3 = 768, and the edge itself still counts
    // as on the map.
    EXPECT_TRUE(map_ui::map_point(512, 0, 0, 768, 0, 0, 0, 3.0f));
    EXPECT_FALSE(map_ui::map_point(512, 0, 0, 769, 0, 0, 0, 3.0f));
}

TEST(Waypoints, IdsNamesAndDeathMarkers) {
    std::vector<Waypoint> list;
    EXPECT_EQ(waypoint::add(list, "Home", {1, 2, 3}, waypoint::GOLD, WaypointKind::Manual), 0u);
    EXPECT_EQ(waypoint::add(list, "Mine", {4, 5, 6}, waypoint::GOLD, WaypointKind::Manual), 1u);
    // Names match without regard to case but only as a whole, so "Hom" finds nothing.
    EXPECT_EQ(waypoint::find_by_name(list, "hOME")->id, 0u);
    EXPECT_FALSE(waypoint::find_by_name(list, "Hom"));
    EXPECT_TRUE(waypoint::remove_by_name(list, "MINE"));
    EXPECT_FALSE(waypoint::remove_by_name(list, "Mine"));
    // A new id is one above the highest in the list; with only id 0 left that is 1 again.
    EXPECT_EQ(waypoint::add(list, "Again", {0, 0, 0}, waypoint::GOLD, WaypointKind::Manual), 1u)
        << "the highest id is free again once removed";
    // Death markers are capped at five and drop the oldest first. Of 0 to 6 the markers 0 and 1
    // go, so the first left is 2, named by its x and z.
    for (int i = 0; i < 7; ++i) waypoint::push_death_marker(list, {i, 60, -i});
    EXPECT_EQ(list.size(), 2u + 5u);
    EXPECT_EQ(list[2].name, "Death (2, -2)") << "the two oldest markers went";
    // The cap takes no manual waypoints: "Home" and "Again" remain.
    EXPECT_EQ(waypoint::manual_count(list), 2u);
}
