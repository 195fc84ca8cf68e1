/*
 * Covers the trials from their ids to the lobby that lists them, including best times, rivals and
 * shared ghost files. An id such as "race:sprint" or "ch:craft" is turned into a briefing or a
 * row, and the records in trials.json supply the marks beside it. The lobby tests write that file
 * into a temporary profile, draw whole menu frames and search the recorded texts. The ghost tests
 * carry a run from the records to a share file and back in as a rival, then check how long the
 * resulting message stays.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "scenario/builtins.hpp"
#include "scenario/guide_lines.hpp"
#include "ui/gui_integration.hpp"
#include "ui/menu.hpp"
#include "ui/trial_briefing.hpp"
#include "ui/trials_column.hpp"
#include "ui/ui_kit.hpp"
#include "ui_fixture.hpp"

namespace morvatel::menu {
namespace {

TEST(TrialBriefing, TheThreeRaces) {
    struct Case {
        const char* key;
        const char* title;
        const char* first_line;
    };
    const Case cases[] = {
        {"race:sprint", "The Sprint", "Run ~60 blocks to the bright finish beacon."},
        {"race:cross-country", "Cross Country", "Run ~224 blocks to the bright finish beacon."},
        {"race:marathon", "Marathon", "Run ~990 blocks to the bright finish beacon."},
    };
    for (const Case& c : cases) {
        auto b = trial_briefing(c.key);
        ASSERT_TRUE(b) << c.key;
        EXPECT_EQ(b->title, c.title);
        EXPECT_EQ(b->kind, 0);
        ASSERT_TRUE(b->accent);
        EXPECT_EQ(b->accent->r, 232);
        EXPECT_EQ(b->accent->g, 86);
        EXPECT_EQ(b->task_lines,
                  (std::vector<std::string>{c.first_line, "Beat your best time — you race the ghost of your last run."}));
        EXPECT_FALSE(b->numbered);
        EXPECT_TRUE(b->recipe_cards.empty());
        // Dropping the first five characters removes "race:" and leaves the bare trial name that
        // the scenario carries.
        EXPECT_EQ(b->scenario.trial_race, std::string(c.key).substr(5));
    }
}

TEST(TrialBriefing, ChallengesListTheirTasksAndRecipes) {
    auto craft = trial_briefing("ch:craft");
    ASSERT_TRUE(craft);
    EXPECT_EQ(craft->kind, 1);
    // Compares the whole scenario with the built-in definition, so the briefing cannot start
    // something other than what it describes.
    EXPECT_EQ(craft->scenario, *named_builtin_def("craft"));
    EXPECT_EQ(craft->title, craft->scenario.display_name);
    EXPECT_TRUE(craft->numbered);
    EXPECT_EQ(craft->task_lines, trial_task_labels("craft"));
    EXPECT_EQ(craft->recipe_cards.size(), 3u);
    auto eat = trial_briefing("ch:eat");
    ASSERT_TRUE(eat);
    EXPECT_EQ(eat->kind, 4);
    EXPECT_TRUE(eat->recipe_cards.empty());
    // A name that is no item, or an item without a card, is left out.
    EXPECT_TRUE(trial_recipe_card_names({"no_such_thing", "dirt"}).empty());
    EXPECT_EQ(trial_recipe_card_names({"crafting_table", "nothing"}).size(), 1u);
}

TEST(TrialBriefing, IdsThatBriefNothing) {
    // Prefix and name must fit together exactly: names are case-sensitive, a race name under "ch:"
    // is refused, and a bare name or a prefix alone briefs nothing.
    for (const char* key :
         {"race:jog", "race:", "race:Sprint", "ch:race:sprint", "sprint", "", "ch:vuze-vore", "ch:", "ch:sprint"}) {
        EXPECT_FALSE(trial_briefing(key)) << key;
    }
    EXPECT_FALSE(trial_accent(5));
    EXPECT_EQ(trial_accent(4)->g, 200);
}

TEST(TrialsColumn, RowsCarryTheirMarks) {
    TrialBests bests;
    // Both this time and the 1234 ticks used further down fit 20 ticks a second: 437 ticks are
    // 21.85 s, shown as 21.8s and not rounded up.
    bests.bests["sprint"] = TrialBest{437, {}};
    bests.rivals["marathon"] = RivalGhost{"Ana", 30000, {}};
    const std::string onboarding = named_builtin_def("onboarding")->display_name;
    // Completed challenges are stored by display name, not by id, so the row has to be matched
    // through its definition.
    bests.completed_challenges.insert(onboarding);
    auto rows = trial_rows(bests);
    ASSERT_EQ(rows.size(), 42u);
    auto find = [&](std::string_view id) {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const TrialRowView& r) { return r.id == id; });
        EXPECT_NE(it, rows.end()) << id;
        return *it;
    };
    EXPECT_EQ(rows.front().id, "ch:onboarding");
    EXPECT_EQ(rows[3].id, "race:sprint");
    EXPECT_EQ(find("race:sprint").mark, "21.8s");
    EXPECT_TRUE(find("race:sprint").done);
    // A rival's time alone earns no mark; the box stays empty until the player has a best of their
    // own.
    EXPECT_EQ(find("race:marathon").mark, "[  ]");
    EXPECT_EQ(find("ch:onboarding").mark, "[x]");
    EXPECT_EQ(find("ch:mine").mark, "[  ]");
    const TrialRowView road = find("ch:roadrunner");
    EXPECT_EQ(road.group, 0);
    EXPECT_TRUE(road.challenge);
    // The title stops at the first separator; the rest describes.
    const TrialRowView eat = find("ch:eat");
    EXPECT_EQ(eat.title, "Campfire Cook");
    EXPECT_EQ(eat.description, "roast a meal and eat your fill");
}

class TrialLobby : public TempWorldsTest {
protected:
    // The texts one lobby frame shows.
    std::vector<std::string> frame(GuiIntegration& gui, MenuState& s, int width = 1280) {
        std::vector<std::string> seen;
        ui::record_texts(&seen);
        gui.begin_frame(width, 800, 1.0 / 60);
        (void)draw_main_menu(gui, s);
        // Ends the frame, so that the next call can begin a new one on the same GUI.
        ImGui::Render();
        // The recorder points at a local vector, so it must be switched off before the function
        // returns.
        ui::record_texts(nullptr);
        return seen;
    }
    static bool shows(const std::vector<std::string>& seen, std::string_view text) {
        // Matches a whole recorded text, not a part of one, so "21.8s" is not satisfied by "Your
        // best: 21.8s".
        return std::find(seen.begin(), seen.end(), text) != seen.end();
    }
    void write_trials(std::string_view json) {
        std::filesystem::create_directories(base / "profile");
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the lobby reads it.
        std::ofstream(base / "profile" / "trials.json") << json;
    }
};

// The lobby keeps a trial's id open frame after frame and drops any other.
TEST_F(TrialLobby, FrameKeepsOrClearsTheOpenItem) {
    GuiIntegration gui(nullptr, nullptr, 1280, 800);
    struct Case {
        const char* key;
        bool stays;
    };
    for (const Case& c : {Case{"race:sprint", true}, Case{"ch:onboarding", true}, Case{"race:relay", false},
                          Case{"ch:vuze-vore", false}}) {
        MenuState s = MenuState::create();
        s.trial_info = c.key;
        // The loop variable hides the method of the same name, hence `this->`. The second frame
        // shows that an id which survived the first is not dropped later.
        for (int frame = 0; frame < 2; ++frame) (void)this->frame(gui, s);
        EXPECT_EQ(s.trial_info.has_value(), c.stays) << c.key;
    }
}

// "What to do?" tells a challenge's player how to go about it; a race has no such paragraph.
TEST_F(TrialLobby, ChallengeBriefingShowsItsHowTo) {
    GuiIntegration gui(nullptr, nullptr, 1280, 800);
    const std::string how_to(challenge_help("craft").how_to);
    ASSERT_FALSE(how_to.empty());
    MenuState s = MenuState::create();
    s.trial_info = "ch:craft";
    (void)frame(gui, s);
    // Looks at the second frame, after the first has given the windows a chance to settle their
    // sizes.
    EXPECT_TRUE(shows(frame(gui, s), how_to));
    EXPECT_TRUE(trial_briefing("race:sprint")->how_to.empty());
}

TEST_F(TrialLobby, OpenRaceShowsBestRivalAndExportOnlyWithABest) {
    GuiIntegration gui(nullptr, nullptr, 1280, 800);
    write_trials(R"({"bests":{"sprint":{"ticks":437,"ghost":{"frames":[]}}},"completed_challenges":[],)"
                 R"("rivals":{"marathon":{"label":"Ana","ticks":1234,"ghost":{"frames":[]}}}})");
    MenuState s = MenuState::create();
    s.trials_selected = "race:sprint";
    auto seen = frame(gui, s);
    EXPECT_TRUE(shows(seen, "Trials"));
    EXPECT_TRUE(shows(seen, "Your best: 21.8s"));
    EXPECT_TRUE(shows(seen, "Export ghost"));
    // This is the mark in the trial's row, separate from the line in the opened details above.
    EXPECT_TRUE(shows(seen, "21.8s"));

    s.trials_selected = "race:marathon";
    seen = frame(gui, s);
    EXPECT_TRUE(shows(seen, "Not yet run."));
    // 1234 ticks at 20 a second are 61.7 s, which from a minute upwards is written as 1:01.7.
    EXPECT_TRUE(shows(seen, "Rival: Ana \u2014 1:01.7"));
    EXPECT_FALSE(shows(seen, "Export ghost"));
    EXPECT_TRUE(shows(seen, "Import ghost"));

    // The narrow lobby keeps the rows behind its closed strip.
    seen = frame(gui, s, 600);
    EXPECT_FALSE(shows(seen, "Import ghost"));
    s.trials_strip_open = true;
    seen = frame(gui, s, 600);
    EXPECT_TRUE(shows(seen, "Import ghost"));
}

TEST_F(TrialLobby, RecordsAreReadAgainOnlyWhenTheFileChanges) {
    MenuState s = MenuState::create();
    // With no file there yet, the result is an empty set of records and not an error.
    EXPECT_TRUE(column_trial_bests(s).bests.empty());
    write_trials(R"({"bests":{"sprint":{"ticks":437,"ghost":{"frames":[]}}}})");
    EXPECT_EQ(column_trial_bests(s).best("sprint")->ticks, 437u);
    // Alters the copy kept in the menu state. Reading the file again would bring back 437, so
    // seeing 5 proves that the kept records were used.
    s.trial_bests.bests["sprint"].ticks = 5;
    EXPECT_EQ(column_trial_bests(s).best("sprint")->ticks, 5u) << "unchanged file, kept record";
    // The extra digit makes the file one byte longer, so the change shows in its size even if both
    // writes share a timestamp.
    write_trials(R"({"bests":{"sprint":{"ticks":4370,"ghost":{"frames":[]}}}})");
    EXPECT_EQ(column_trial_bests(s).best("sprint")->ticks, 4370u);
    // A file that disappears counts as a change too, and the kept records must go with it.
    std::filesystem::remove(base / "profile" / "trials.json");
    EXPECT_TRUE(column_trial_bests(s).bests.empty());
}

TEST_F(TrialLobby, GhostFilesBecomeRivalsAndBestsBecomeFiles) {
    const std::filesystem::path profile = base / "profile";
    write_trials(R"({"bests":{"sprint":{"ticks":437,"ghost":{"frames":[{"pos":[0.5,63.0,0.5],"yaw":0.0,"pitch":0.0}]}}}})");
    auto offer = ghost_export(TrialBests::load(profile), "sprint");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->first, "morvatel-ghost-sprint.morghost");
    auto decoded = GhostShareFile::from_json(offer->second);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->ticks, 437u);
    EXPECT_EQ(decoded->ghost, TrialBests::load(profile).best("sprint")->ghost);
    // Without a best time there is no run to export, so no file is offered.
    EXPECT_FALSE(ghost_export(TrialBests::load(profile), "marathon"));

    auto bytes_of = [](GhostShareFile g) {
        std::string t = g.to_json();
        return std::vector<std::uint8_t>(t.begin(), t.end());
    };
    GhostShareFile g = *decoded;
    struct Case {
        std::optional<std::string> author;
        std::string label;
    };
    // Thirty letters, most of them two bytes long.
    const std::string accented = "éèêëàâäôöûüçîïabcdefghijklmnop";
    // Author names are trimmed, and a missing or blank one becomes "Friend". Long names are cut at
    // 24 letters, not bytes: the 14 accented letters take 28 bytes and ten plain ones follow, so
    // 38 bytes remain. A cut by bytes could split a letter in half.
    for (const Case& c : {Case{"   ", "Friend"}, Case{std::nullopt, "Friend"}, Case{"  Ana ", "Ana"},
                          Case{accented, accented.substr(0, 14 * 2 + 10)}}) {
        g.author = c.author;
        auto answer = import_ghost_file(profile, bytes_of(g));
        EXPECT_EQ(answer.text, fmt::format("{}'s ghost is ready \u2014 open The Sprint and beat it!", c.label));
        EXPECT_EQ(answer.seconds, 6);
        // The four imports share one profile, so each label must push out the one before it.
        EXPECT_EQ(TrialBests::load(profile).rivals.at("sprint").label, c.label) << "a later import replaces the rival";
    }
    auto read_file = [&] {
        std::ifstream in(profile / "trials.json", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Taken after the successful imports, so the comparison at the end shows that neither refusal
    // touched the records.
    const std::string before = read_file();
    g.trial_id = "relay";
    auto refused = import_ghost_file(profile, bytes_of(g));
    EXPECT_EQ(refused.text, "That ghost is for a race this version doesn't have.");
    EXPECT_EQ(refused.seconds, 5);
    // Neither valid JSON nor valid UTF-8, so decoding has to fail cleanly instead of throwing out
    // of the import.
    const std::vector<std::uint8_t> junk{'{', 0xff, '}'};
    EXPECT_EQ(import_ghost_file(profile, junk).text, "That's not a ghost file.");
    EXPECT_EQ(read_file(), before);
}

// A ghost file's answer in the lobby goes after its time; a line the lobby
// shows since then stays.
TEST(GhostMessages, LeaveTheLobbyAfterTheirTime) {
    using namespace std::chrono_literals;
    namespace fd = native_file_dialog;
    MenuState state;
    state.profile_dir = std::filesystem::path(::testing::TempDir()) / "ghost-messages";
    // Plays the part of the file dialog: the result is sent into the channel first, so it is
    // already waiting when the lobby polls for it.
    auto answer = [&](fd::FileDialogResult result) {
        auto [tx, rx] = make_channel<fd::FileDialogResult>();
        state.file_dialog = std::move(rx);
        tx.send(std::move(result));
        take_file_dialog_result(state);
    };
    // Read before the message is set, so its six seconds end slightly after now + 6s. Checking at
    // 5 and 7 seconds leaves a second of slack on either side.
    auto now = std::chrono::steady_clock::now();
    answer(fd::GhostSaved{"/tmp/sprint.ghost"});
    ASSERT_EQ(state.status, "Ghost saved \u2014 send it to a friend! (/tmp/sprint.ghost)");
    expire_status(state, now + 5s);
    EXPECT_TRUE(state.status) << "it shows for six seconds";
    expire_status(state, now + 7s);
    EXPECT_FALSE(state.status);

    now = std::chrono::steady_clock::now();
    answer(fd::GhostOpened{{'{', 0xff, '}'}});
    ASSERT_EQ(state.status, "That's not a ghost file.");
    expire_status(state, now + 6s);
    EXPECT_FALSE(state.status) << "a refusal shows for five";

    answer(fd::Error{"disk full"});
    // Replaces the error's text directly while its expiry is still pending. The expiry belongs to
    // the message it was set for, so even a minute later it must not clear this other line.
    state.status = "Exported to the world-transfer folder: a.morworld";
    expire_status(state, now + 60s);
    EXPECT_EQ(state.status, "Exported to the world-transfer folder: a.morworld");
}

}  // namespace
}  // namespace morvatel::menu
