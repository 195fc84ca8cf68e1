/*
 * Checks the store of best runs, completed challenges and rivals, kept as trials.json in a profile
 * folder. load() reads the file and sets a damaged one aside, submit() and mark_challenge_done()
 * change the values in memory, and save() puts them back on disk. to_json() and from_json() are
 * the same path without files, used for the rules on format and number precision. A save that
 * fails must leave the earlier file as it was.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <unistd.h>

#include "scenario/trial_bests.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;

// The counter gives each instance its own folder within the process, and the process id keeps
// parallel runs apart. The folder is not created here, which lets a test start with none.
struct TrialsProfile {
    fs::path dir = fs::temp_directory_path() / ("morvatel-profile-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(counter++));
    static inline int counter = 0;
    ~TrialsProfile() {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    void write(const std::string& text) const {
        fs::create_directories(dir);
        std::ofstream(dir / "trials.json", std::ios::binary) << text;
    }
    std::string read(const char* name = "trials.json") const {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// Recordings differ only in x, so comparing ghosts tells which submission was kept.
GhostRecording ghost(float x) { return GhostRecording{{GhostFrame{{x, 64.0f, -1.5f}, 0.25f, -0.5f}}}; }

TEST(TrialBests, NoFolderGivesEmptyAndTheFirstSaveWritesTheCompactForm) {
    TrialsProfile p;
    TrialBests t = TrialBests::load(p.dir);
    EXPECT_TRUE(t.bests.empty() && t.completed_challenges.empty() && t.rivals.empty());
    // The save has to create the missing folder. No .tmp file may remain beside the result.
    ASSERT_TRUE(t.save(p.dir));
    EXPECT_EQ(p.read(), R"({"bests":{},"completed_challenges":[],"rivals":{}})");
    EXPECT_FALSE(fs::exists(p.dir / "trials.json.tmp"));
}

// "bests" is required, other known fields may be missing, and unknown ones are skipped. A repeated
// field name is refused, even an unknown one. Ticks must fit 32 unsigned bits, so -1 and
// 4294967296 (2^32) fail. A position of 1e39 exceeds the float range, and text after the closing
// brace is an error. An array with the fields in order also reads.
TEST(TrialBests, ReaderRules) {
    const std::string frame = R"({"frames":[{"pos":[1,2,3],"yaw":0,"pitch":0}]})";
    struct Case {
        std::string text;
        bool reads;
    } cases[] = {
        {"{}", false},
        {R"({"bests":{"sprint":{"ticks":-1,"ghost":)" + frame + "}}}", false},
        {R"({"bests":{"sprint":{"ticks":4294967296,"ghost":)" + frame + "}}}", false},
        {R"({"bests":{}})", true},
        {R"({"bests":{},"extra":[1,{"x":2}]})", true},
        {R"([{},["Colour Lab"]])", true},
        {R"({"bests":{},"bests":{}})", false},
        {R"({"bests":{},"extra":1,"extra":2})", false},
        {R"({"bests":{"sprint":{"ticks":1,"note":0,"note":1,"ghost":)" + frame + "}}}", false},
        {R"({"bests":{"sprint":{"ticks":1,"ghost":{"frames":[{"pos":[1e39,0,0],"yaw":0,"pitch":0}]}}}})", false},
        {R"({"bests":{}} x)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TrialBests::from_json(c.text).has_value(), c.reads) << c.text;
    // Trial ids are map keys, not field names, so a repeated one is accepted. The second entry,
    // with 7 ticks, is what remains.
    auto later = TrialBests::from_json(R"({"bests":{"sprint":{"ticks":9,"ghost":)" + frame +
                                       R"(},"sprint":{"ticks":7,"ghost":)" + frame + "}}}");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->best("sprint")->ticks, 7u);
    auto array_form = TrialBests::from_json(R"([{},["Colour Lab"]])");
    EXPECT_EQ(array_form->completed_challenges.count("Colour Lab"), 1u);
}

TEST(TrialBests, SubmitKeepsTiesAndMarkingReportsNewNames) {
    TrialBests t;
    EXPECT_TRUE(t.submit("sprint", 400, ghost(1)));
    // An equal time is not a new best: the first 400 and its ghost stay, and 399 replaces both.
    EXPECT_FALSE(t.submit("sprint", 400, ghost(2)));
    EXPECT_EQ(t.best("sprint")->ghost, ghost(1));
    EXPECT_TRUE(t.submit("sprint", 399, ghost(3)));
    EXPECT_EQ(*t.best("sprint"), (TrialBest{399, ghost(3)}));
    EXPECT_FALSE(t.best("marathon"));
    EXPECT_TRUE(t.mark_challenge_done("a"));
    EXPECT_FALSE(t.mark_challenge_done("a"));
    t.mark_challenge_done("B");
    t.mark_challenge_done("ab");
    auto text = t.to_json();
    ASSERT_TRUE(text);
    // Names are written in byte order, so the capital "B" comes before "a".
    EXPECT_NE(text->find(R"("completed_challenges":["B","a","ab"])"), std::string::npos) << *text;
}

TEST(TrialBests, FloatsRoundTripBitExactly) {
    TrialBests t;
    t.submit("sprint", 5, GhostRecording{{GhostFrame{{0.1f, 63.0f, -1e-7f}, 0.1f, 63.0f}}});
    auto text = t.to_json();
    ASSERT_TRUE(text);
    // Floats take a short form that still reads back to the same value, and a whole number keeps
    // its ".0".
    EXPECT_NE(text->find("[0.1,63.0,-1e-07]"), std::string::npos) << *text;
    auto back = TrialBests::from_json(*text);
    ASSERT_TRUE(back);
    const GhostFrame& f = back->best("sprint")->ghost.frames.at(0);
    // Comparing the bits is stricter than ==, which would accept a zero with the wrong sign.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f.pos[0]), std::bit_cast<std::uint32_t>(0.1f));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f.pos[2]), std::bit_cast<std::uint32_t>(-1e-7f));
}

TEST(TrialBests, DamagedFileIsKeptAndANonFiniteRecordKeepsTheOldFile) {
    TrialsProfile p;
    p.write(R"({"bests":{"sprint":)");
    TrialBests t = TrialBests::load(p.dir);
    EXPECT_TRUE(t.bests.empty());
    // Loading keeps the cut-off text under another name, so the save below cannot destroy it.
    EXPECT_EQ(p.read("trials.json.bad"), R"({"bests":{"sprint":)");
    t.mark_challenge_done("Colour Lab");
    ASSERT_TRUE(t.save(p.dir));
    EXPECT_TRUE(TrialBests::load(p.dir).completed_challenges.count("Colour Lab"));
    EXPECT_EQ(p.read("trials.json.bad"), R"({"bests":{"sprint":)");

    const std::string good = p.read();
    // JSON has no form for NaN, so this record cannot be written. The save must fail without
    // touching the good file or leaving a .tmp behind.
    t.submit("sprint", 3, GhostRecording{{GhostFrame{{std::nanf(""), 0, 0}, 0, 0}}});
    EXPECT_FALSE(t.save(p.dir));
    EXPECT_EQ(p.read(), good);
    EXPECT_FALSE(fs::exists(p.dir / "trials.json.tmp"));
}

}  // namespace
}  // namespace morvatel
