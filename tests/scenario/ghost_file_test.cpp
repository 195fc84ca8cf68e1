/*
 * Checks the JSON form of a shared ghost run in both directions. Two helpers build documents from
 * pieces so that rows of the decoder table can vary one part at a time, and from_json must answer
 * with either a value or an exact message. The second test writes awkward floats with to_json and
 * compares the positions bit by bit after reading them back.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "scenario/trial_bests.hpp"

namespace morvatel {
namespace {

// The comma goes before each frame but the first, so n = 0 gives an empty string and no trailing
// comma is left. The index becomes z: 0.5, 1.5 and so on.
std::string frames_json(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += fmt::format("{}{{\"pos\":[0.5,63.0,{}.5],\"yaw\":0.0,\"pitch\":0.0}}", i ? "," : "", i);
    return out;
}

// The ticks argument carries its own trailing comma, so passing an empty one drops the field and
// leaves the JSON well formed.
std::string file(std::string_view version, std::string_view frames, std::string_view ticks = R"("ticks":40,)") {
    return fmt::format(R"({{"version":{},"trial_id":"sprint","trial_name":"The Sprint",{}"author":null,"ghost":{{"frames":[{}]}}}})",
                       version, ticks, frames);
}

TEST(GhostFile, DecoderAnswers) {
    const std::string too_big = "That ghost file is too big to be a real run.";
    const std::string not_ghost = "That's not a ghost file.";
    const std::string one = frames_json(1);
    // A document padded with spaces to an exact size.
    auto padded = [&](std::size_t size) {
        std::string t = file("1", one);
        t.append(size - t.size(), ' ');
        return t;
    };
    struct Case {
        const char* what;
        std::string text;
        std::string error;  // empty: reads
    };
    // Version 2 with no frames must report the version, not the missing run, so the version is
    // judged first. 4194304 is 4 * 1024 * 1024 bytes; 12001 frames take well under 1 MiB, so that
    // row meets the frame limit and not the byte limit. 1e39 fits a double but not a float, whose
    // largest value is about 3.4e38. In the array form each object becomes a list of its fields in
    // order.
    const Case cases[] = {
        {"exactly the limit", padded(4194304), ""},
        {"one byte over, unparsed", padded(4194305), too_big},
        {"newer version before the frames", file("2", ""), "This ghost file is from a newer version of the game \u2014 update to race it."},
        {"version 0", file("0", one), ""},
        {"12000 frames", file("1", frames_json(12000)), ""},
        {"12001 frames", file("1", frames_json(12001)), too_big},
        {"no frames", file("1", ""), "This ghost file has no run in it."},
        {"no ticks", file("1", one, ""), not_ghost},
        {"two numbers in pos", file("1", R"({"pos":[0.5,63.0],"yaw":0.0,"pitch":0.0})"), not_ghost},
        {"negative ticks", file("1", one, R"("ticks":-1,)"), not_ghost},
        {"trailing comma", file("1", one + ","), not_ghost},
        {"beyond a float", file("1", R"({"pos":[1e39,63.0,0.5],"yaw":0.0,"pitch":0.0})"), not_ghost},
        {"garbage after", file("1", one) + " x", not_ghost},
        {"array forms", R"([1,"sprint","The Sprint",40,"Ana",[[[[0.5,63.0,0.5],0.0,0.0]]]])", ""},
        {"author absent", R"({"version":1,"trial_id":"sprint","trial_name":"S","ticks":4,"ghost":{"frames":[)" + one + "]}}", ""},
        {"a key of its own twice", file("1", R"({"pos":[0.5,63.0,0.5],"yaw":0.0,"yaw":1.0,"pitch":0.0})"), not_ghost},
        {"an unknown key twice", file("1", R"({"pos":[0.5,63.0,0.5],"yaw":0.0,"pitch":0.0,"x":1,"x":2})"), not_ghost},
        {"an unknown key once", file("1", R"({"pos":[0.5,63.0,0.5],"yaw":0.0,"pitch":0.0,"x":1})"), ""},
    };
    for (const Case& c : cases) {
        auto g = GhostShareFile::from_json(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(g) << c.what << ": " << (g ? "" : g.error());
        } else {
            ASSERT_FALSE(g) << c.what;
            EXPECT_EQ(g.error(), c.error) << c.what;
        }
    }
    // Index 13 is the array forms row, so inserting a case above it shifts this lookup.
    auto arrays = GhostShareFile::from_json(cases[13].text);
    EXPECT_EQ(arrays->author, "Ana");
    EXPECT_EQ(arrays->ghost.frames.at(0).pos[1], 63.0f);
}

TEST(GhostFile, EncodeThenDecodeIsBitExact) {
    GhostShareFile g{1, "cross-country", "Cross Country", 4471, std::nullopt, {}};
    // Negative zero differs from zero only in its sign bit, 1e-38 is subnormal, 3.4028235e38 is
    // the largest float and nextafter gives the first one above 1. An ordinary == would accept a
    // lost sign on zero, hence the bit_cast below.
    for (float v : {0.1f, -0.0f, 1e-38f, 3.4028235e38f, 63.0f, std::nextafter(1.0f, 2.0f)})
        g.ghost.frames.push_back(GhostFrame{{v, -v, v * 0.5f}, v, -v});
    const std::string text = g.to_json();
    EXPECT_TRUE(text.starts_with(R"({"version":1,"trial_id":"cross-country","trial_name":"Cross Country","ticks":4471,"author":null,"ghost":{"frames":[)"))
        << text;
    auto back = GhostShareFile::from_json(text);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->ghost.frames.size(), g.ghost.frames.size());
    for (std::size_t i = 0; i < g.ghost.frames.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(back->ghost.frames[i].pos[k]),
                      std::bit_cast<std::uint32_t>(g.ghost.frames[i].pos[k]));
    EXPECT_EQ(back->trial_name, g.trial_name);
    g.author = "Ana";
    EXPECT_EQ(GhostShareFile::from_json(g.to_json())->author, "Ana");
    // JSON has no NaN, so one such value turns the whole output into an empty object.
    g.ghost.frames[0].yaw = NAN;
    EXPECT_EQ(g.to_json(), "{}");
}

}  // namespace
}  // namespace morvatel
