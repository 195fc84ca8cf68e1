/*
 * Checks the test board: a ranked list of missions, the player's walk through it, and the reports
 * file that keeps the answers. load_registry() supplies the items, Walk holds them with the index
 * of the current mission, and answer() logs a verdict and returns what to show and what to send
 * on. The file must be written first, because the toast, the outgoing text and the step to the
 * next mission depend on its success. Tests that write use a temporary profile folder, removed
 * when BoardProfile goes out of scope.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "scenario/test_board.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;

TEST(TestBoard, BuiltinBoardRanksByBlockedWorkThenPriority) {
    auto items = test_board::load_registry();
    std::vector<std::string> refs;
    // The full ref identifies an item. The number alone does not, as TB-48 appears twice.
    for (const auto& i : items) refs.push_back(i.ref);
    EXPECT_EQ(refs, (std::vector<std::string>{
                        "TB-07-worldedit", "TB-48-electricity", "TB-10-schematic-import", "TB-51-worldgen-floor",
                        "TB-52-tavrik-welcome", "TB-53-build-along", "TB-09-build-guide", "TB-06-minimap-waypoints",
                        "TB-48-light-beams", "TB-50-lan-multiplayer", "TB-49-challenges", "TB-15-tiered-storage",
                        "TB-08-spawn-overlay", "TB-23-combat-sweep", "TB-24-narration"}));
    EXPECT_NE(test_board::builtin_text().find("\"_comment\""), std::string_view::npos);
    for (const auto& i : items) {
        std::string lower = i.ref;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF, and plain char may be signed.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(i.sheet.starts_with("docs/test-sheets/") && i.sheet.ends_with("#" + lower)) << i.sheet;
    }
}

// One bad item refuses the whole text, even after a good one: the first case has a valid "a" and a
// "b" without a title. A field may be absent and take its default, but null or a fractional
// priority is refused. An empty list is valid.
TEST(TestBoard, DecodingIsWholeOrNothing) {
    struct Case {
        const char* text;
        std::size_t items;  // 99: refused
    } cases[] = {
        {R"({"items":[{"ref":"a","title":"A"},{"ref":"b"}]})", 99},
        {R"({"items":[{"ref":"a","title":"A","priority":1.5}]})", 99},
        {R"({"items":[{"ref":"a","title":"A","summary":null}]})", 99},
        {R"({"items":[]})", 0},
        {R"({"items":[{"ref":"a","title":"A"}]})", 1},
    };
    for (const auto& c : cases) {
        auto r = test_board::decode(c.text);
        if (c.items == 99) EXPECT_FALSE(r) << c.text;
        else ASSERT_TRUE(r && r->size() == c.items) << c.text;
    }
    auto one = test_board::decode(R"({"items":[{"ref":"a","title":"A"}]})");
    // Only ref and title are given, so this pins the defaults: empty strings, priority 0 and an
    // empty list.
    EXPECT_EQ(one->at(0), (TestItem{"a", "A", "", "", 0, {}}));
    // With nothing else to separate them, the higher priority comes first, so 0 ranks ahead of -1.
    std::vector<TestItem> ranked = {{"b", "B", "", "", -1, {}}, {"a", "A", "", "", 0, {}}};
    test_board::rank_items(ranked);
    EXPECT_EQ(ranked[0].ref, "a");
}

// The path depends on the process id alone, so two live instances would share a folder. Each must
// be destroyed before the next is made, as the loop over damaged files does by scoping it to one
// pass.
struct BoardProfile {
    fs::path dir = fs::temp_directory_path() / ("morvatel-board-" + std::to_string(::getpid()));
    ~BoardProfile() {
        std::error_code ec;
        // Permissions are restored first so that the removal can work. Both calls take an
        // error_code because an exception leaving a destructor would end the process.
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    std::string reports() const {
        std::ifstream in(dir / "test_board_reports.json");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST(TestBoard, ReportsAreKeptBeforeThePlayerIsThanked) {
    // The folder does not exist yet, so answer() has to create it before it can write.
    BoardProfile p;
    test_board::Walk walk;
    walk.items = test_board::load_registry();
    walk.mission_index = 3;  // Solid ground
    auto out = test_board::answer(walk, 0, test_board::Answer::Worked, "dug to bedrock", p.dir, "2026-12-15T04:00:00Z");
    EXPECT_EQ(out.toast, "Logged \u00abSolid ground \u2014 no void holes\u00bb as working \u2014 thank you!");
    EXPECT_EQ(out.makers_body, "TB-51-worldgen-floor works: dug to bedrock");
    // Index 3 was answered, so the walk stands at 4, and the next report is about items[4].
    EXPECT_EQ(walk.mission_index, 4u);
    EXPECT_EQ(p.reports(), R"([{"ref":"TB-51-worldgen-floor","title":"Solid ground — no void holes","verdict":"works",)"
                           R"("note":"dug to bedrock","at":"2026-12-15T04:00:00Z"}])");
    // Another player's window logs without a toast of player 1's.
    out = test_board::answer(walk, 1, test_board::Answer::Broken, "", p.dir, "2026-12-15T04:01:00Z");
    EXPECT_FALSE(out.toast);
    EXPECT_EQ(out.makers_body, walk.items[4].ref + " broken");  // no note, no colon
    EXPECT_NE(p.reports().find("\"verdict\":\"broken\""), std::string::npos);
    out = test_board::answer(walk, 0, test_board::Answer::Later, "", p.dir, "x");
    EXPECT_TRUE(out.close);
    EXPECT_FALSE(out.makers_body);
    // From 4, the other player's report and this Later together move the index by one.
    EXPECT_EQ(walk.mission_index, 5u);
    while (walk.current()) test_board::answer(walk, 0, test_board::Answer::Skip, "", p.dir, "x");
    EXPECT_EQ(walk.mission_index, 15u);
    // Past the last of the 15 items current() is empty, and the banner falls back to its general
    // text.
    EXPECT_EQ(test_board::banner_text(walk.current()), "\U0001f9ea Test Lab \u2014 find Tavrik for a mission");
}

// Reads in binary so that the kept copy can be compared byte for byte.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A reports file that does not read is kept beside, never written over; the
// new report stands alone in a new file.
TEST(TestBoard, AnUnreadableReportsFileIsKeptAsBad) {
    struct Case {
        const char* what;
        std::string text;
    };
    // The last two texts are well-formed JSON and fail on limits alone: 5000 balanced brackets on
    // depth, and a list of 16 MiB plus one byte of spaces on size.
    const Case cases[] = {
        {"damaged JSON", R"([{"ref":"TB-1","verdict":"works"},)"},
        {"not a list", R"({"ref":"TB-1"})"},
        {"not UTF-8", "[\"\xff\xfe\"]"},
        {"too deep", std::string(5000, '[') + std::string(5000, ']')},
        {"over its size", "[" + std::string((16u << 20) + 1, ' ') + "]"},
    };
    // The x in the raw string delimiter is needed because the title ends in a parenthesis followed
    // by a quote, which would close a plain raw string early.
    const std::string alone = R"x([{"ref":"TB-07-worldedit","title":"WorldEdit region tools (/we)","verdict":"works",)x"
                              R"x("note":"","at":"t"}])x";
    for (const Case& c : cases) {
        BoardProfile p;
        fs::create_directories(p.dir);
        std::ofstream(p.dir / "test_board_reports.json", std::ios::binary) << c.text;
        // An older damaged copy is never the one replaced.
        std::ofstream(p.dir / "test_board_reports.json.bad") << "older";
        test_board::Walk walk;
        walk.items = test_board::load_registry();
        auto out = test_board::answer(walk, 0, test_board::Answer::Worked, "", p.dir, "t");
        ASSERT_TRUE(out.toast) << c.what;
        EXPECT_TRUE(out.toast->starts_with("Logged ")) << c.what << ": " << *out.toast;
        EXPECT_EQ(p.reports(), alone) << c.what;
        // The name .bad is taken by the older copy, so the damaged text goes to the numbered name
        // .bad.1.
        EXPECT_EQ(slurp(p.dir / "test_board_reports.json.bad.1"), c.text) << c.what;
        EXPECT_EQ(slurp(p.dir / "test_board_reports.json.bad"), "older") << c.what;
    }
}

TEST(TestBoard, AFailedWriteSaysSoAndStays) {
    BoardProfile p;
    // A file where the profile folder should be: nothing can be written under it.
    std::ofstream(p.dir) << "x";
    test_board::Walk walk;
    walk.items = test_board::load_registry();
    auto out = test_board::answer(walk, 0, test_board::Answer::Worked, "", p.dir, "x");
    ASSERT_TRUE(out.toast);
    EXPECT_TRUE(out.toast->starts_with("Couldn't log \u00abWorldEdit region tools (/we)\u00bb: ")) << *out.toast;
    // The mission stays current after a failed write, so the player can answer it again.
    EXPECT_EQ(walk.mission_index, 0u);
    EXPECT_FALSE(out.makers_body);  // not kept here, so not sent either
}

}  // namespace
}  // namespace morvatel
