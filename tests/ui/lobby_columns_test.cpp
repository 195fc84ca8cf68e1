/*
 * Draws the lobby in headless ImGui frames and checks it by the texts it shows and the actions it
 * returns. A test queues a button press by label, draws a frame in which the press takes effect,
 * and often draws another to see the result. The server list travels through storage: a test saves
 * a MyServers and then creates the MenuState, which holds its own copy, so saving after that does
 * not change a lobby already open.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <fstream>

#include "net/my_servers.hpp"
#include "ui/gui_integration.hpp"
#include "ui/menu.hpp"
#include "ui/ui_kit.hpp"
#include "ui_fixture.hpp"

namespace morvatel::menu {
namespace {

class LobbyColumns : public TempWorldsTest {
protected:
    // One lobby frame at a width that shows every column; what it showed.
    std::vector<std::string> frame(MenuState& s, MenuAction* action = nullptr, int w = 1440, int h = 900) {
        std::vector<std::string> seen;
        // Recording stops after Render and before the return, so the recorder does not keep a
        // pointer to a local vector that is gone.
        ui::record_texts(&seen);
        gui.begin_frame(w, h, 1.0 / 60);
        MenuAction a = draw_main_menu(gui, s);
        ImGui::Render();
        ui::record_texts(nullptr);
        if (action) *action = std::move(a);
        return seen;
    }
    static bool shows(const std::vector<std::string>& seen, std::string_view text) {
        return std::find(seen.begin(), seen.end(), text) != seen.end();
    }
    // A text that was not shown gives seen.size() and so compares as later than every text that
    // was.
    static std::size_t at(const std::vector<std::string>& seen, std::string_view text) {
        return static_cast<std::size_t>(std::find(seen.begin(), seen.end(), text) - seen.begin());
    }
    GuiIntegration gui{nullptr, nullptr, 1440, 900};
};

constexpr std::string_view NPUB = "npub1qqqsyqcyq5rqwzqfpg9scrgwpugpzysnzs23v9ccrydpk8qarc0sdtz8f6";

TEST(MyServersColumn, ShortKeys) {
    // Up to 18 characters a key stays whole. At 19 it becomes the first 12, an ellipsis and the
    // last 4.
    EXPECT_EQ(short_npub("npub1abcdefghijklm"), "npub1abcdefghijklm");
    EXPECT_EQ(short_npub("npub1abcdefghijklmn"), "npub1abcdefg…klmn");
    EXPECT_EQ(short_npub(NPUB), "npub1qqqsyqc…z8f6");
    EXPECT_EQ(short_npub(""), "");
}

TEST_F(LobbyColumns, MyServersListsRejoinsByKeyAndForgets) {
    MenuState s = MenuState::create();
    auto seen = frame(s);
    EXPECT_TRUE(shows(seen, "My Servers"));
    EXPECT_TRUE(shows(seen, "No saved servers yet. Join one with an morvatel://npub… link and it'll appear here."));
    EXPECT_FALSE(shows(seen, "Join"));

    MyServers list;
    list.record_join(NPUB, "", "ws://127.0.0.1:9/", 1000);
    list.record_join("npub1fav", "Favourite Keep", "", 10);
    // The favourite was joined at time 10, long before the other at 1000, so only the flag can put
    // it on top.
    list.entries[1].favourite = true;
    list.save();
    s = MenuState::create();
    seen = frame(s);
    EXPECT_LT(at(seen, "★"), at(seen, "Favourite Keep"));
    EXPECT_LT(at(seen, "Favourite Keep"), at(seen, short_npub(NPUB)));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), short_npub(NPUB)), 2) << "an unnamed entry shows its key twice";
    EXPECT_TRUE(shows(seen, "ws://127.0.0.1:9/"));

    // The second row's Join: the full key, never the stored address.
    MenuAction action;
    // The number picks among buttons with the same label, counted from 0 in drawing order; row 0
    // is the favourite.
    ui::press_for_test("Join", 1);
    frame(s, &action);
    auto* join = std::get_if<menu_action::JoinServer>(&action);
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->address, "morvatel://" + std::string(NPUB));

    // A join recorded after the lobby loaded survives a removal.
    MyServers joined = MyServers::load();
    joined.record_join("npub1later", "Later", "ws://127.0.0.1:8/", 2000);
    joined.save();
    ui::press_for_test("Remove", 0);  // the favourite, listed first
    frame(s);
    std::vector<std::string> keys;
    // The removal has to work on the stored list as it is now, not write back the lobby's older
    // copy, or the later join would be lost. The open lobby picks that join up as well and ends
    // with two entries.
    for (const auto& e : MyServers::load().entries) keys.push_back(e.operator_npub);
    EXPECT_EQ(keys, (std::vector<std::string>{std::string(NPUB), "npub1later"}));
    EXPECT_EQ(s.my_servers.entries.size(), 2u);
    EXPECT_FALSE(shows(frame(s), "Favourite Keep"));
}

TEST_F(LobbyColumns, NarrowWindowsFoldMyServersIntoAStrip) {
    MyServers list;
    list.record_join(NPUB, "Hilltop", "ws://127.0.0.1:9/", 1000);
    list.save();
    MenuState s = MenuState::create();
    auto seen = frame(s, nullptr, 1280, 800);
    EXPECT_TRUE(shows(seen, ">  My Servers (1)"));
    EXPECT_FALSE(shows(seen, "Hilltop"));

    ui::press_for_test(">  My Servers (1)", 0);
    // The press opens the strip during this frame, so its texts are read from the next one.
    frame(s, nullptr, 1280, 800);
    seen = frame(s, nullptr, 1280, 800);
    EXPECT_TRUE(shows(seen, "v  My Servers (1)"));
    EXPECT_TRUE(shows(seen, "Hilltop"));
    MenuAction action;
    ui::press_for_test("Join", 0);
    frame(s, &action, 1280, 800);
    auto* join = std::get_if<menu_action::JoinServer>(&action);
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->address, "morvatel://" + std::string(NPUB));

    // Wide enough for the column: no strip.
    EXPECT_FALSE(shows(frame(s), "v  My Servers (1)"));
}

TEST_F(LobbyColumns, StashCardsStartFreshCopies) {
    MenuState s = MenuState::create();
    auto seen = frame(s);
    EXPECT_TRUE(shows(seen, "The Stash"));
    EXPECT_TRUE(shows(seen, "Morvatel Official"));
    EXPECT_TRUE(shows(seen, "Always here, even offline."));
    // Each card shows its name and then its kind, so these pairs fix the order of the three cards.
    EXPECT_LT(at(seen, "Vuze Vore"), at(seen, "Race"));
    EXPECT_LT(at(seen, "Race"), at(seen, "Zedaru Rush"));
    EXPECT_LT(at(seen, "Zedaru Rush"), at(seen, "Speedrun"));
    EXPECT_LT(at(seen, "Speedrun"), at(seen, "The Gallery"));
    EXPECT_LT(at(seen, "The Gallery"), at(seen, "Explore"));

    std::optional<ScenarioDef> first;
    // Two presses must give equal definitions, so starting a card does not alter the one kept in
    // the stash.
    for (int round = 0; round < 2; ++round) {
        MenuAction action;
        // "Play" buttons: the world list is empty, so the stash's are the only ones.
        ui::press_for_test("Play", 1);
        frame(s, &action);
        auto* start = std::get_if<menu_action::StartScenario>(&action);
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->def.kind, ScenarioKind::ZedaruRush);
        EXPECT_EQ(start->def.arena_seed, std::optional<std::uint32_t>(21000000));
        if (first) {
            EXPECT_EQ(start->def, *first);
        }
        first = start->def;
    }
    const auto items = official_stash_items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].scenario.display_name, "The Gallery");
    EXPECT_EQ(items[2].author, "Morvatel Official");
}

TEST_F(LobbyColumns, BrowseAnswersTheSameForAnyInputAndKeepsIt) {
    // Nothing typed, a full key, 64 hex digits and a plain word all get the same notice, and the
    // field keeps its text.
    for (const std::string& typed : {std::string(), std::string(NPUB), std::string(64, 'a'), std::string("hello")}) {
        MenuState s = MenuState::create();
        s.stash_browse = typed;
        ui::press_for_test("Browse");
        frame(s);
        EXPECT_EQ(s.stash_status, std::string(STASH_BROWSE_NOTICE)) << typed;
        EXPECT_EQ(s.stash_browse, typed);
        EXPECT_TRUE(shows(frame(s), STASH_BROWSE_NOTICE));
    }
}

}  // namespace
}  // namespace morvatel::menu
