// The screens of play driven through a headless game state: what the frame
// reads, what the hand-backs change, and what stays as it was.
#include <gtest/gtest.h>
#include <imgui.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <tuple>

#include "app/desktop.hpp"
#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "app/menu_flow.hpp"
#include "app/play_screens.hpp"
#include "ui/ui_kit.hpp"
#include "ui_fixture.hpp"
#include "world/block_ids.hpp"
#include "world/waypoints.hpp"

namespace morvatel {
namespace {

// Builds a game state without a window and puts it straight into play. No world is entered or
// loaded, so the tests place by hand the blocks, players and signs they need.
std::unique_ptr<GameState> playing_state() {
    auto gs = GameState::create(nullptr);
    gs->mode = PlayingMode{};
    gs->hud.debug_hud = false;  // whatever the settings file says
    return gs;
}

// Hands a key press straight to the game's handler, with the GUI's present claim on the keyboard.
// That claim is what stops a game key from acting while a text field is in use. No release is
// sent.
void press(GameState& gs, SDL_Scancode key) {
    SDL_KeyboardEvent ev{};
    ev.type = SDL_KEYDOWN;
    ev.keysym.scancode = key;
    handle_key_down(gs, ev, gs.gui->wants_keyboard());
}

// The texts the screens drew in one GUI frame, and the draw lists by owner.
struct Frame {
    std::vector<std::string> texts;
    // These belong to ImGui and hold this frame's shapes only until the next frame begins, so a
    // test must finish with list() before it draws again.
    std::vector<const ImDrawList*> lists;

    // Compares whole texts, so a part of a longer line doesn't count as shown.
    bool shows(std::string_view t) const { return std::find(texts.begin(), texts.end(), t) != texts.end(); }
    // ImGui labels a window's draw list with the window's name. Null means that no such window was
    // drawn in the frame.
    const ImDrawList* list(std::string_view owner) const {
        for (const ImDrawList* l : lists)
            if (l->_OwnerName && std::string_view(l->_OwnerName) == owner) return l;
        return nullptr;
    }
};

// Runs the play screens in a GUI frame of the given size (twice first, so
// auto-sized areas have settled).
Frame screens_frame(GameState& gs, int w = 1280, int h = 720) {
    gs.display.headless_size = {w, h};
    Frame f;
    // The play screens run three times, and the texts are cleared before each pass, so only the
    // last frame is reported. Anything the screens do once per frame has happened three times by
    // the return.
    for (int i = 0; i < 3; ++i) {
        f.texts.clear();
        ui::record_texts(&f.texts);
        gs.gui->begin_frame(static_cast<float>(w), static_cast<float>(h), 1.0 / 60);
        play_screens::run(gs);
        ImGui::Render();
        ui::record_texts(nullptr);
    }
    // The draw data is complete only after ImGui::Render, so it's collected here, after the last
    // pass.
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; i < dd->CmdListsCount; ++i) f.lists.push_back(dd->CmdLists[i]);
    return f;
}

// Gives the leftmost and rightmost vertex of a draw list. A list without vertices comes back as
// {1e9, -1e9}, with the low end above the high one.
std::pair<float, float> x_range(const ImDrawList* l) {
    float lo = 1e9f, hi = -1e9f;
    for (const ImDrawVert& v : l->VtxBuffer) {
        lo = std::min(lo, v.pos.x);
        hi = std::max(hi, v.pos.x);
    }
    return {lo, hi};
}

// Fills a square of stone at one height, with `from` included and `to` left out: -32 to 48 gives
// 80 blocks a side, five chunk columns of 16.
void stone_floor(World& w, int y, int from, int to) {
    for (int x = from; x < to; ++x)
        for (int z = from; z < to; ++z) w.set_block(x, y, z, block::STONE);
}

TEST(PlayScreens, MinimapRebuildsOnANewColumnOrAfterTenTicks) {
    auto gs = playing_state();
    stone_floor(gs->sim.world, 60, -32, 48);
    GuiIntegration& gui = *gs->gui;
    // 15.9 is the last stretch of chunk column 0, so the small step to 16.0 below enters column 1.
    // Each rebuild gives the picture a new image handle, which is how the test tells an old
    // picture from a new one.
    gs->players.slots[0].position = {15.9f, 61, 3};
    play_screens::refresh_minimap(*gs);
    void* first = gui.image("minimap");
    ASSERT_TRUE(first);
    EXPECT_EQ(gs->hud.screens_ui.minimap_built->cx, 0);

    gs->players.slots[0].position[0] = 16.0f;
    play_screens::refresh_minimap(*gs);
    EXPECT_NE(gui.image("minimap"), first) << "a new chunk column rebuilds at once";
    void* second = gui.image("minimap");
    // The ticks are advanced by hand and counted from the last rebuild: nine are too few, and the
    // tenth one below is enough.
    gs->sim.clock.tick_count += 9;
    play_screens::refresh_minimap(*gs);
    EXPECT_EQ(gui.image("minimap"), second) << "9 ticks standing still keep the picture";
    gs->sim.clock.tick_count += 1;
    play_screens::refresh_minimap(*gs);
    EXPECT_NE(gui.image("minimap"), second) << "10 ticks rebuild it";

    // -0.5 must land in column -1. Dividing by 16 and dropping the fraction would give 0 and mix
    // up the columns on either side of the origin.
    gs->players.slots[0].position[0] = -0.5f;
    play_screens::refresh_minimap(*gs);
    EXPECT_EQ(gs->hud.screens_ui.minimap_built->cx, -1);

    gs->display.settings.minimap_enabled = false;
    play_screens::refresh_minimap(*gs);
    EXPECT_FALSE(gui.image("minimap"));
    // Turned on again so that the Workshop flag is the only thing left to keep the picture away.
    gs->display.settings.minimap_enabled = true;
    gs->sim.world.is_workshop = true;
    play_screens::refresh_minimap(*gs);
    EXPECT_FALSE(gui.image("minimap")) << "the Workshop has no minimap";
}

TEST(PlayScreens, MapActionsInTheirOrder) {
    auto gs = playing_state();
    World& w = gs->sim.world;
    // The only block in its column and 30 below the player, so a pin at height 40 can only come
    // from the ground and not from the player's position.
    w.set_block(10, 40, 20, block::STONE);
    gs->players.slots[0].position = {10.2f, 70.7f, 20.9f};
    play_screens::toggle_map(*gs);
    map_ui::MapView& m = gs->hud.screens_ui.map;
    ASSERT_TRUE(m.open);
    EXPECT_FLOAT_EQ(m.zoom, 3.0f);
    EXPECT_TRUE(m.needs_redraw);
    // Drawing the map clears the redraw request. Later steps use the same flag to see whether an
    // action asked for a new picture.
    play_screens::refresh_map(*gs);
    EXPECT_TRUE(gs->gui->image("fullmap"));
    EXPECT_FALSE(m.needs_redraw);

    auto& pins = w.waypoints;
    waypoint::add(pins, "Pin 1", {0, 0, 0}, waypoint::GOLD, WaypointKind::Manual);
    waypoint::add(pins, "Pin 2", {0, 0, 0}, waypoint::GOLD, WaypointKind::Manual);
    // The death marker is in the same list but has no part in the numbering: after "Pin 1" and
    // "Pin 2" the next is "Pin 3", although three entries stand before it.
    waypoint::push_death_marker(pins, {1, 1, 1});
    play_screens::apply_map_action(*gs, {.pin_centre = true});
    ASSERT_EQ(pins.size(), 4u);
    EXPECT_EQ(pins.back().name, "Pin 3");
    EXPECT_EQ(pins.back().pos, (BlockPos{10, 40, 20}));

    // Moves the view to a column with no blocks. The pin takes x = 500 from 500.5 and, for want of
    // ground, the player's 70.7 floored to 70.
    m.centre_x = 500.5f;
    play_screens::apply_map_action(*gs, {.pin_centre = true});
    EXPECT_EQ(pins.back().pos, (BlockPos{500, 70, 20})) << "an all-air column pins at the player's floored y";

    // Closing is handled before pinning and ends the action there, so the count stays at the five
    // reached above.
    play_screens::apply_map_action(*gs, {.close = true, .pin_centre = true});
    EXPECT_EQ(pins.size(), 5u) << "close and pin in one frame pin nothing";
    EXPECT_FALSE(m.open);

    m.open = true;
    m.zoom = 1.0f;
    m.needs_redraw = false;
    // A factor this close to 1 counts as no zoom, which spares a redraw on frames where the player
    // does nothing.
    play_screens::apply_map_action(*gs, {.zoom_factor = 1.0000001f});
    EXPECT_FALSE(m.needs_redraw);
    // The zoom stays within 1 to 12: 1 × 0.5 is held at 1 here, and 10 × 1.5 = 15 is cut to 12
    // below.
    play_screens::apply_map_action(*gs, {.zoom_factor = 0.5f});
    EXPECT_FLOAT_EQ(m.zoom, 1.0f);
    m.zoom = 10.0f;
    play_screens::apply_map_action(*gs, {.zoom_factor = 1.5f, .pan = {2, -3}});
    EXPECT_FLOAT_EQ(m.zoom, 12.0f);
    // The pan is added to the centre as it is, not scaled by the zoom: 500.5 + 2 = 502.5.
    EXPECT_FLOAT_EQ(m.centre_x, 502.5f);
    EXPECT_TRUE(m.needs_redraw);

    std::uint32_t target = pins.front().id;
    play_screens::apply_map_action(*gs, {.teleport = target});
    EXPECT_TRUE(m.open) << "survival ignores a teleport";
    EXPECT_FLOAT_EQ(gs->players.slots[0].position[0], 10.2f);
    play_screens::apply_map_action(*gs, {.remove = pins.front().id});
    EXPECT_EQ(pins.size(), 4u);

    gs->sim.play_mode = PlayMode::Creative;
    gs->players.slots[0].velocity = {1, 2, 3};
    // The first entry is now "Pin 2", as "Pin 1" was removed. The player lands in the middle of
    // the block, hence the 0.5 on x and z, and loses all speed so that the old motion doesn't
    // carry on at the new place.
    play_screens::apply_map_action(*gs, {.teleport = pins[0].id});
    EXPECT_EQ(gs->players.slots[0].position, (std::array<float, 3>{0.5f, 0.0f, 0.5f})) << "Pin 2 sits at the origin";
    EXPECT_EQ(gs->players.slots[0].velocity, (std::array<float, 3>{0, 0, 0}));
    EXPECT_FALSE(m.open);
    m.open = true;
    play_screens::apply_map_action(*gs, {.teleport = 999});
    EXPECT_FALSE(m.open) << "a creative teleport to a missing pin still closes the map";
}

// Changes only the play mode between two frames with the same pin, so the "TP" button can depend
// on nothing else. An emptied list shows a line of its own.
TEST(PlayScreens, MapRowsOfferTeleportOnlyInCreative) {
    auto gs = playing_state();
    waypoint::add(gs->sim.world.waypoints, "Home", {0, 64, 0}, waypoint::GOLD, WaypointKind::Manual);
    gs->hud.screens_ui.map.open = true;
    Frame survival = screens_frame(*gs);
    EXPECT_TRUE(survival.shows("📌 Home"));
    EXPECT_FALSE(survival.shows("TP"));
    gs->sim.play_mode = PlayMode::Creative;
    EXPECT_TRUE(screens_frame(*gs).shows("TP"));
    gs->sim.world.waypoints.clear();
    EXPECT_TRUE(screens_frame(*gs).shows("none yet"));
}

TEST(PlayScreens, MapDragFollowsThePointerFromThePress) {
    auto gs = playing_state();
    map_ui::MapView& m = gs->hud.screens_ui.map;
    m.open = true;
    const float centre = m.centre_x;
    ImGuiIO& io = ImGui::GetIO();
    // Sets the pointer straight in ImGui's input state before the frame begins, since that is when
    // ImGui works out movement and clicks. The position and button stay set until the next call.
    auto frame_at = [&](float x, float y, bool down) {
        io.MousePos = ImVec2(x, y);
        io.MouseDown[0] = down;
        gs->gui->begin_frame(1280, 720, 1.0 / 60);
        play_screens::run(*gs);
        ImGui::Render();
    };
    for (int i = 0; i < 3; ++i) frame_at(60, 60, false);  // auto-sized windows settle
    // The pointer jumps onto the map in the frame the button goes down.
    frame_at(540, 360, true);
    EXPECT_FLOAT_EQ(m.centre_x, centre) << "pressing alone moves nothing";
    // A move of 10 pixels to the right with the button held, and the only movement that may count.
    // The release afterwards, at the same point, must add nothing.
    frame_at(550, 360, true);
    frame_at(550, 360, false);
    // Screen pixels per map texel. Dividing the drag by it gives texels, and the zoom turns those
    // into blocks: if k were 2 and the zoom 3, 10 pixels would be 5 texels, or 15 blocks.
    const float k = map_ui::map_side(1280, 720) / static_cast<float>(map_ui::MAP_TEXELS);
    EXPECT_NEAR(m.centre_x, centre - 10 * m.zoom / k, 1e-3) << "dragging right shows what lies west";
}

TEST(PlayScreens, ChatKeysAndHandBack) {
    auto gs = playing_state();
    gs->hud.screens_ui.commands_enabled = false;
    EXPECT_FALSE(play_screens::open_chat_from_key(*gs, SDL_SCANCODE_T));
    EXPECT_FALSE(gs->hud.screens_ui.chat.open) << "T with commands off opens nothing";
    gs->hud.screens_ui.commands_enabled = true;
    // An open crafting screen keeps the chat shut even with commands on, so two screens never
    // compete for the keyboard here.
    gs->players.slots[0].crafting.open = true;
    EXPECT_FALSE(play_screens::open_chat_from_key(*gs, SDL_SCANCODE_SLASH));
    gs->players.slots[0].crafting.open = false;
    EXPECT_TRUE(play_screens::open_chat_from_key(*gs, SDL_SCANCODE_SLASH));
    // The slash key opens the field with its slash already in it, so a command can be typed
    // straight on.
    EXPECT_EQ(gs->hud.screens_ui.chat.input, "/");

    std::vector<std::string> dispatched;
    // Stands in for the command handler and keeps the lines it's given, which shows what the chat
    // passes on without running a command.
    gs->hud.screens_ui.dispatch = [&](GameState&, const std::string& line) { dispatched.push_back(line); };
    // The line goes to the handler and into the history exactly as typed, trailing spaces
    // included. The chat then closes and empties its field, so the next opening starts clean.
    play_screens::carry_out_chat(*gs, chat_ui::Submit{"/tp 1 2 3  "});
    EXPECT_EQ(dispatched, (std::vector<std::string>{"/tp 1 2 3  "}));
    EXPECT_EQ(gs->hud.screens_ui.chat.history.back(), "/tp 1 2 3  ");
    EXPECT_FALSE(gs->hud.screens_ui.chat.open);
    EXPECT_TRUE(gs->hud.screens_ui.chat.input.empty());
}

TEST(PlayScreens, OnlyTheFirstGaugeOpensTheFundDialog) {
    auto gs = playing_state();
    // A click on any gauge arrives here with its index, and index 1 must leave the dialog shut.
    // Index 0 opens it with 1000 and the sponsor's name shown.
    play_screens::gauge_clicked(*gs, 1);
    EXPECT_FALSE(gs->hud.screens_ui.fund);
    play_screens::gauge_clicked(*gs, 0);
    ASSERT_TRUE(gs->hud.screens_ui.fund);
    EXPECT_EQ(gs->hud.screens_ui.fund->amount, 1000u);
    EXPECT_FALSE(gs->hud.screens_ui.fund->anonymous);

    gs->hud.debug_hud = true;
    Frame f = screens_frame(*gs);
    EXPECT_TRUE(f.shows("Confirm 1000 sats (preview)"));
    EXPECT_TRUE(f.shows(hud_ui::FUND_PREVIEW_TEXT));
    EXPECT_TRUE(f.shows("  Reserve buffer: 50 sats"));
    EXPECT_TRUE(f.shows("Fat — 75%"));
    // Confirms 500 while the dialog was opened with 1000, so the toast proves that the amount
    // handed back is the one used. The reserve's balance must not change, as the whole thing is a
    // preview.
    play_screens::carry_out_fund(*gs, hud_ui::FundConfirm{true, 500});
    ASSERT_TRUE(gs->hud.play.toast);
    EXPECT_EQ(gs->hud.play.toast->text, "Thank you for sponsoring with 500 sats! (preview — nothing was paid)");
    EXPECT_EQ(gs->hud.screens_ui.reserve.balance, 45230u) << "nothing moves";
}

TEST(PlayScreens, TwoPlayersAtTwoSignsDrawTwoPanels) {
    auto gs = playing_state();
    // A second player splits the 1280-pixel view in two, so x = 640 is the border used in the
    // checks below.
    gs->players.slots.push_back(PlayerSlot::create(1, {0.5f, 80, 0.5f}, 1.0f));
    World& w = gs->sim.world;
    w.set_block(0, 64, 0, block::OAK_SIGN);
    w.set_block(4, 64, 0, block::OAK_SIGN);
    SignData a, b;
    a.set_text("Left");
    b.set_text("Right");
    w.insert_sign({0, 64, 0}, a);
    w.insert_sign({4, 64, 0}, b);
    // The looked-at block is set by hand for each player, which saves aiming a view at each sign.
    gs->players.slots[0].pick_target = BlockPos{0, 64, 0};
    gs->players.slots[1].pick_target = BlockPos{4, 64, 0};
    Frame f = screens_frame(*gs);
    EXPECT_TRUE(f.shows("Left"));
    EXPECT_TRUE(f.shows("Right"));
    // The window names end in the player's index. With one shared name, both panels would go into
    // a single ImGui window and couldn't stand in separate halves.
    const ImDrawList* left = f.list("##sign_text_0");
    const ImDrawList* right = f.list("##sign_text_1");
    ASSERT_TRUE(left && right);
    EXPECT_LT(x_range(left).second, 640);
    EXPECT_GE(x_range(right).first, 640);

    // Each player's areas are its own, in its own half.
    auto hotbar0 = x_range(f.list("##hotbar_0")), hotbar1 = x_range(f.list("##hotbar_1"));
    EXPECT_LT(hotbar0.second, 640);
    EXPECT_GE(hotbar1.first, 640);
    EXPECT_FALSE(f.shows(hud_ui::EMPTY_QUADRANT_TEXT));

    // Three players get a four-way view with one quarter left over, and that quarter carries a
    // text. The fourth player fills it and the text goes, as it also wasn't there with two.
    gs->players.slots.push_back(PlayerSlot::create(2, {0.5f, 80, 0.5f}, 1.0f));
    EXPECT_TRUE(screens_frame(*gs).shows(hud_ui::EMPTY_QUADRANT_TEXT)) << "three players leave a quarter empty";
    gs->players.slots.push_back(PlayerSlot::create(3, {0.5f, 80, 0.5f}, 1.0f));
    EXPECT_FALSE(screens_frame(*gs).shows(hud_ui::EMPTY_QUADRANT_TEXT));

    // Only the block is placed, with no item put in it, so the panel has to say that the frame is
    // empty.
    w.set_block(8, 64, 0, block::ITEM_FRAME);
    gs->players.slots[0].pick_target = BlockPos{8, 64, 0};
    EXPECT_TRUE(screens_frame(*gs).shows(hud_ui::EMPTY_FRAME_TEXT));
}

TEST(PlayScreens, TitleAndDebugOverlay) {
    auto gs = playing_state();
    Frame f = screens_frame(*gs);
    EXPECT_EQ(gs->hud.screens_ui.title, "Morvatel | [Empty]");
    gs->hud.debug_hud = true;
    // A thousand units make an hour, so 13500 is 13.5 hours, shown as 13:30 in both the title and
    // the overlay.
    gs->sim.clock.time_of_day = 13500;
    gs->players.slots.push_back(PlayerSlot::create(1, {0.5f, 80, 0.5f}, 1.0f));
    f = screens_frame(*gs);
    EXPECT_NE(gs->hud.screens_ui.title.find(" | 13:30"), std::string::npos) << gs->hud.screens_ui.title;
    EXPECT_TRUE(gs->hud.screens_ui.title.ends_with(" | 2P"));
    EXPECT_TRUE(f.shows("Time: 13:30"));
    // Without a window no world geometry is drawn, so all the draw counts must be zero.
    EXPECT_TRUE(f.shows("Draws: 0 (culled 0 / 0)"));
    EXPECT_TRUE(std::any_of(f.texts.begin(), f.texts.end(), [](const std::string& t) { return t.starts_with("FPS: "); }))
        << "frames were timed";
}

TEST(PlayScreens, RainTintAndStreaks) {
    auto gs = playing_state();
    // Rain lasts until this tick, set 100 ahead so that it's still falling when the frames are
    // drawn. Rain is shown in one of two ways: as particles, or as the "Rain" overlay once
    // particles are off.
    gs->sim.weather.rain_until = gs->sim.clock.tick_count + 100;
    gs->display.settings.particles = ParticleLevel::Full;
    EXPECT_FALSE(screens_frame(*gs).shows("Rain")) << "particles draw the rain";
    gs->display.settings.particles = ParticleLevel::Off;
    EXPECT_TRUE(screens_frame(*gs).shows("Rain"));
}

// A plan held aimed shows its keys at the bottom of that player's view; the
// director's clean view drops only the core HUD and the rain of player 1.
TEST(PlayScreens, PlacementKeysAndTheDirectorsCleanView) {
    constexpr std::string_view KEYS = "Left-click: build here  \u00b7  Q/E: rotate  \u00b7  Right-click: cancel";
    auto gs = playing_state();
    gs->players.slots.push_back(PlayerSlot::create(1, {0.5f, 80, 0.5f}, 1.0f));
    // Player 2 holds the plan in the selected slot, but holding it isn't enough: the keys appear
    // only once a placement has begun.
    gs->players.slots[1].inventory.set_slot(0, ItemStack{Item::plan(PlanData::debug_3x3_stone()), 1});
    gs->players.slots[1].hotbar_slot = 0;
    EXPECT_FALSE(screens_frame(*gs).shows(KEYS));
    gs->players.slots[1].plan_placement = plan::Placement{};
    Frame f = screens_frame(*gs);
    EXPECT_TRUE(f.shows(KEYS));
    EXPECT_TRUE(f.list("##ghost_controls1")) << "drawn in the second player's view";

    gs->sim.weather.rain_until = gs->sim.clock.tick_count + 100;
    gs->display.settings.particles = ParticleLevel::Off;
    // Puts player 1 at the very spot where player 2 stands, so both views have the same rain and
    // the overlay is counted twice.
    gs->players.slots[0].position = {0.5f, 80, 0.5f};
    f = screens_frame(*gs);
    EXPECT_EQ(std::ranges::count(f.texts, std::string("Rain")), 2);
    EXPECT_TRUE(f.shows("Empty")) << "player 1's empty hand";
    gs->replay.director.active = true;
    // Both flags are set, since hiding the GUI matters here as part of an active director. The
    // checks below show that it reaches player 1 alone and leaves player 2's view as it was.
    gs->replay.director.hide_gui = true;
    f = screens_frame(*gs);
    EXPECT_TRUE(f.shows(KEYS)) << "another player's hint stays";
    EXPECT_EQ(std::ranges::count(f.texts, std::string("Rain")), 1) << "only the second player's rain";
    EXPECT_FALSE(f.shows("Empty")) << "no item name for player 1";
    // Player 1's hand is empty, yet the keys appear: the placement alone decides, and the hidden
    // GUI doesn't hold them back.
    gs->players.slots[0].plan_placement = plan::Placement{};
    EXPECT_EQ(std::ranges::count(screens_frame(*gs).texts, std::string(KEYS)), 2) << "player 1's hint is no core HUD";
}

TEST(PlayScreens, LastNoticeWinsAndEntersTheChatLog) {
    auto gs = playing_state();
    gs->hud.ui.show_notice("Player 2 left", 3.0);
    // Both notices are pending at once, from different sources, and share one place on screen. The
    // later call wins, and the earlier notice never reaches the log, which the size of 1 below
    // confirms.
    gs->hud.play.show("Your Iron Pickaxe broke!", 3.0);
    Frame f = screens_frame(*gs);
    EXPECT_TRUE(f.list("##notice"));
    ASSERT_FALSE(gs->hud.screens_ui.chat.log.empty());
    EXPECT_EQ(gs->hud.screens_ui.chat.log.back().text, "Your Iron Pickaxe broke!");
    EXPECT_EQ(gs->hud.screens_ui.chat.log.back().kind, ChatKind::Notice);
    EXPECT_EQ(gs->hud.screens_ui.chat.log.size(), 1u) << "a notice is logged once, not every frame";
    // Now the other source speaks last and takes the place over, so neither source has a fixed
    // precedence.
    gs->hud.ui.show_notice("Hosting on LAN (port 7700)", 5.0);
    screens_frame(*gs);
    EXPECT_EQ(gs->hud.screens_ui.chat.log.back().text, "Hosting on LAN (port 7700)");
}

// Near a village the standing badge shares the chat's lower-left corner, and
// a notice reaches into its column while the newest line repeats it: the
// chat's lines stand above both rather than under them.
TEST(PlayScreens, ChatLinesClearTheVillageBadgeAndTheNotice) {
    // Pairs the window to compare with the setup that makes it appear, so both pieces go through
    // the same check at both window heights.
    const std::pair<const char*, std::function<void(GameState&)>> pieces[] = {
        {"##village_reputation_0",
         [](GameState& g) {
             // Places a village by its anchor and stands the player a few blocks from it, close
             // enough for the standing badge.
             g.sim.world.village_anchors[{0, 0}] = BlockPos{0, 64, 0};
             g.players.slots[0].position = {3.5f, 64.0f, 3.5f};
         }},
        {"##notice", [](GameState& g) { g.hud.play.show("\u26a1 The Sprint \u2014 go! Reach the yellow beacon. Set the first time! (H for help)", 5.0); }},
    };
    auto y_range = [](const ImDrawList* l) {
        float lo = 1e9f, hi = -1e9f;
        for (const ImDrawVert& v : l->VtxBuffer) {
            lo = std::min(lo, v.pos.y);
            hi = std::max(hi, v.pos.y);
        }
        return std::pair{lo, hi};
    };
    for (const auto& [piece, show] : pieces)
        for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1280, 800}}) {
            SCOPED_TRACE(testing::Message() << piece << " " << h);
            // A new state for each round keeps the badge and the notice apart, so each is measured
            // without the other.
            auto gs = playing_state();
            for (const char* line : {"/tp 41 67 58", "Teleported to (41.0, 67.0, 58.0)", "You've found a village! (0, 0)"})
                gs->hud.screens_ui.chat.push_log({line, gs->sim.clock.tick_count, ChatKind::Info});
            show(*gs);
            Frame f = screens_frame(*gs, w, h);
            const ImDrawList* chat = f.list("##chat");
            const ImDrawList* other = f.list(piece);
            ASSERT_TRUE(chat && other);
            // Screen y grows downwards, so the chat is above when its lowest vertex is no further
            // down than the other piece's highest. Touching edges are allowed.
            EXPECT_LE(y_range(chat).second, y_range(other).first);
        }
}

// A tool worn to nothing says so on screen and in the chat log.
TEST(PlayScreens, BrokenToolNoticeReachesTheDrawData) {
    auto gs = playing_state();
    // The last argument leaves the pickaxe a single use, so the one call below breaks it.
    gs->players.slots[0].inventory.slots[0] = ItemStack{Item::tool(ToolType::Pickaxe, ToolMaterial::Iron, 1), 1};
    auto wear = gs->players.slots[0].inventory.use_hotbar_tool(0);
    ASSERT_TRUE(wear && wear->broke);
    // Passes the result of the wear on to the notices, as play does. The test then follows the
    // text all the way to the drawn shapes instead of trusting the stored string.
    interaction::handle_tool_use(gs->hud.play, 0, wear);
    Frame f = screens_frame(*gs);
    const ImDrawList* notice = f.list("##notice");
    ASSERT_TRUE(notice);
    // ImGui draws a visible glyph as four vertices and a space as none. The notice has 21 visible
    // characters, so 84 vertices of this exact colour are expected.
    std::size_t green = 0;
    for (const ImDrawVert& v : notice->VtxBuffer)
        if (v.col == IM_COL32(100, 220, 100, 255)) ++green;
    EXPECT_EQ(green / 4, std::string_view("YourIronPickaxebroke!").size()) << "one quad per visible glyph";
    EXPECT_EQ(gs->hud.screens_ui.chat.log.back().text, "Your Iron Pickaxe broke!");
}

TEST(PlayScreens, OperatorConsoleShowsWithASnapshot) {
    ConsoleSnapshot snap;
    snap.server_name = "Harbour";
    snap.players_cur = 2;
    snap.players_max = 8;
    auto gs = playing_state();
    // The snapshot's presence is what brings up the console; the state gets its own copy of the
    // values set above.
    gs->hud.screens_ui.operator_snapshot = snap;
    EXPECT_TRUE(screens_frame(*gs).shows("Operator Console"));
}

class PlayWorld : public TempWorldsTest {};

// Repeats the loading steps until none are left, then enters play at once. This way no frame has
// to run while the world is loading.
void load_fully(GameState& gs) {
    gs.begin_load();
    while (gs.step_load(64) > 0) {
    }
    gs.mode = PlayingMode{};
}

// One frame as the desktop runs it, with ImGui's keys fed in first.
void frame(GameState& gs) { gs.update_and_render(); }

TEST_F(PlayWorld, KeysDriveTheScreensOnARealWorld) {
    auto gs = GameState::create(nullptr);
    // A small distance keeps the number of chunks to load low, and with it the time this test
    // takes.
    gs->display.settings.render_distance = 2;
    gs->enter_world("w1");
    load_fully(*gs);
    gs->hud.debug_hud = false;

    press(*gs, SDL_SCANCODE_F3);
    frame(*gs);
    EXPECT_NE(gs->hud.screens_ui.title.find("XYZ:"), std::string::npos);
    // A new world's clock must start in the hour from 07:00. The minutes are left open because
    // time may pass before the title is made.
    EXPECT_NE(gs->hud.screens_ui.title.find(" | 07:"), std::string::npos) << gs->hud.screens_ui.title;

    press(*gs, SDL_SCANCODE_M);
    frame(*gs);
    ASSERT_TRUE(gs->hud.screens_ui.map.open);
    EXPECT_TRUE(gs->gui->image("fullmap"));
    EXPECT_TRUE(gs->gui->image("minimap"));
    // This pin is also the one looked for at the very end, after the world has been saved and
    // loaded again.
    play_screens::apply_map_action(*gs, {.pin_centre = true});
    press(*gs, SDL_SCANCODE_M);
    frame(*gs);
    EXPECT_FALSE(gs->hud.screens_ui.map.open);

    // T opens the chat; typing, other keys and Escape change nothing else.
    press(*gs, SDL_SCANCODE_T);
    frame(*gs);
    ASSERT_TRUE(gs->hud.screens_ui.chat.open);
    EXPECT_EQ(gs->hud.screens_ui.chat.input, "");
    frame(*gs);  // the field takes the keyboard
    ImGui::GetIO().AddInputCharactersUTF8("hello");
    frame(*gs);
    EXPECT_EQ(gs->hud.screens_ui.chat.input, "hello");
    // The chat field holds the keyboard by now, so none of these keys may reach the game. F3 was
    // used once above, and a second toggle would turn the debug overlay off, hence the check that
    // it's still on.
    press(*gs, SDL_SCANCODE_M);
    press(*gs, SDL_SCANCODE_F3);
    press(*gs, SDL_SCANCODE_W);
    press(*gs, SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(gs->hud.debug_hud);
    EXPECT_FALSE(gs->hud.play.input.held(SDL_SCANCODE_W));
    // Escape was pressed through the window above: the chat takes it, not the game.
    frame(*gs);
    EXPECT_FALSE(gs->hud.screens_ui.chat.open);
    EXPECT_FALSE(gs->hud.screens_ui.map.open);
    EXPECT_TRUE(std::holds_alternative<PlayingMode>(gs->mode)) << "Escape closed the chat, not the game";
    // Leaving with Escape throws away the typed "hello"; only submitted lines enter the history.
    EXPECT_TRUE(gs->hud.screens_ui.chat.history.empty());

    // / opens with the slash typed; Enter hands the line on, even pressed and
    // released inside one frame.
    press(*gs, SDL_SCANCODE_SLASH);
    frame(*gs);
    // The first frame opens the chat and the second gives its field the keyboard. Characters fed
    // in earlier would reach ImGui with no field to take them.
    frame(*gs);
    ImGui::GetIO().AddInputCharactersUTF8("seed  ");
    frame(*gs);
    press(*gs, SDL_SCANCODE_RETURN);
    frame(*gs);
    EXPECT_FALSE(gs->hud.screens_ui.chat.open);
    EXPECT_EQ(gs->hud.screens_ui.chat.history, (std::deque<std::string>{"/seed  "}));

    // At a few frames a second the letters typed right after the chat key come
    // in the same batch as the key, before its field holds the keyboard.
    for (auto [key, letter, typed] : {std::tuple{SDL_SCANCODE_T, "t", "hello"}, std::tuple{SDL_SCANCODE_SLASH, "/", "/help"}}) {
        // Uses the full event path instead of press(), because typed text comes as separate SDL
        // events that the key handler alone never sees.
        auto send = [&](const SDL_Event& ev) { handle_event(*gs, ev); };
        SDL_Event down{};
        down.type = SDL_KEYDOWN;
        down.key.keysym.scancode = key;
        send(down);
        auto text = [&](const char* s) {
            SDL_Event ev{};
            ev.type = SDL_TEXTINPUT;
            std::snprintf(ev.text.text, sizeof ev.text.text, "%s", s);
            send(ev);
        };
        // A key press also produces its own character. The "t" that opened the chat must not land
        // in the field, and the slash must appear once and not twice.
        text(letter);
        const std::string_view rest = std::string_view(typed).substr(key == SDL_SCANCODE_SLASH ? 1 : 0);
        // The rest arrives in three batches: "he" before any frame, then one letter, then what's
        // left. For "/help" these are "he", "l" and "p", after the slash. A letter lost or doubled
        // while the field takes over the keyboard would show in the final text.
        text(std::string(rest.substr(0, 2)).c_str());
        frame(*gs);
        text(std::string(rest.substr(2, 1)).c_str());
        frame(*gs);
        text(std::string(rest.substr(3)).c_str());
        frame(*gs);
        frame(*gs);
        EXPECT_EQ(gs->hud.screens_ui.chat.input, typed);
        press(*gs, SDL_SCANCODE_ESCAPE);
        frame(*gs);
        ASSERT_FALSE(gs->hud.screens_ui.chat.open);
    }

    // The save must come before the move to another world, as the last part of the test reads the
    // pin back from disk.
    ASSERT_TRUE(gs->save_current_world());
    // Makes sure there are tiles to clear; otherwise the check for an empty minimap below would
    // prove nothing.
    ASSERT_FALSE(gs->hud.screens_ui.minimap.tiles.empty());
    gs->enter_world("w2");
    EXPECT_TRUE(gs->hud.screens_ui.minimap.tiles.empty()) << "the next world shows none of this one's terrain";
    // Checked before any frame of the new world has run, so entering it must itself drop the old
    // pictures.
    EXPECT_FALSE(gs->gui->image("minimap"));
    EXPECT_FALSE(gs->gui->image("fullmap"));

    // A separate game state shares no memory with the first, so the pin it finds can only have
    // come from the saved world.
    auto again = GameState::create(nullptr);
    again->display.settings.render_distance = 2;
    again->enter_world("w1");
    load_fully(*again);
    ASSERT_EQ(again->sim.world.waypoints.size(), 1u) << "the pin was saved with the world";
    EXPECT_EQ(again->sim.world.waypoints[0].name, "Pin 1");
}

}  // namespace
}  // namespace morvatel
