// /exhibit and the placement rule under it.
#include <cmath>

#include <gtest/gtest.h>

#include "command_fixture.hpp"

namespace morvatel::commands {
namespace {

using test::CommandFixture;

// Both the bare command and an unknown subcommand must answer with this text in full, so a change
// to the command's help has to be repeated here.
constexpr std::string_view USAGE =
    "usage: /exhibit place <image> <wall|standing> [w] [h] | list | move <i> | resize <i> <w> <h> | yaw <i> <deg> | "
    "image <i> <ref> | label <i> <text> | delete <i>";

// Sets the reference and a 2 by 2 size and leaves the other fields at Exhibit's defaults. The list
// test relies on those defaults: it expects a wall exhibit at (0, 0, 0) with an empty label.
Exhibit picture(std::string ref) {
    Exhibit e;
    e.image_ref = std::move(ref);
    e.width = e.height = 2.0f;
    return e;
}

// The player looks at the top of a floor block; three pictures hang already.
struct ExhibitFixture : CommandFixture {
    // The face normal points up, so a wall placement is refused while a standing one would
    // succeed. With three pictures hung, indices 0 to 2 exist and 3 is the first one out of range.
    ExhibitFixture() {
        aim(BlockPos{5, 70, 5}, {0, 1, 0});
        exhibits = {picture("a.png"), picture("b.png"), picture("c.png")};
    }
    // Stands in for the look ray by writing the hit block and its face normal straight into slot
    // 0. Passing nullopt means the player looks at no block.
    void aim(std::optional<BlockPos> at, std::array<std::int32_t, 3> normal) {
        slots[0].target = at;
        slots[0].normal = normal;
    }
};

// A wall exhibit goes into the cell next to the hit face, block plus normal, and its yaw points
// along that normal: +x gives a quarter turn, -z a half turn. A floor or ceiling face has no such
// direction and is refused. A standing exhibit goes on top of the block whichever face was hit, so
// the +x case with standing set still lands at y 65.
TEST(ExhibitPlacement, WallFacesOutOfTheBlockAndStandingSnapsToEighths) {
    struct Case {
        std::array<std::int32_t, 3> normal;
        bool standing;
        float player_yaw;
        std::variant<Placement, ExhibitError> want;
    };
    const BlockPos hit{10, 64, -3};
    // The player yaws test rounding to the nearest eighth of a turn, about 0.785 radians. 0.4 /
    // 0.785 is about 0.51 and rounds up to 1; -2.8 / 0.785 is about -3.57 and rounds to -4. The
    // result is not wrapped into a positive angle.
    const Case cases[] = {
        {{1, 0, 0}, false, 0, Placement{11, 64, -3, 1.57079633f}},
        {{-1, 0, 0}, false, 0, Placement{9, 64, -3, -1.57079633f}},
        {{0, 0, 1}, false, 0, Placement{10, 64, -2, 0.0f}},
        {{0, 0, -1}, false, 0, Placement{10, 64, -4, 3.14159265f}},
        {{0, 1, 0}, false, 0, ExhibitError::NotAWall},
        {{0, -1, 0}, false, 0, ExhibitError::NotAWall},
        {{0, 1, 0}, true, 0.4f, Placement{10, 65, -3, 0.785398163f}},
        {{1, 0, 0}, true, -2.8f, Placement{10, 65, -3, -4 * 0.785398163f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.normal[0] << c.normal[1] << c.normal[2] << " standing " << c.standing);
        EXPECT_EQ(exhibit::resolve_placement(hit, c.normal, c.standing, c.player_yaw), c.want);
    }
    // The normal here would suit a wall, so the missing target is the one possible reason for the
    // refusal.
    EXPECT_EQ(exhibit::resolve_placement(std::nullopt, {1, 0, 0}, false, 0),
              (std::variant<Placement, ExhibitError>(ExhibitError::NoTarget)));
}

// Every refusal leaves the list as it was and answers the same text it returns.
TEST(ExhibitCommand, RefusalsLeaveTheListAlone) {
    struct Case {
        std::string_view line;
        std::string want;
    };
    // These texts are shared by several subcommands, and a row that uses one also pins which check
    // comes first.
    const std::string no_index = "no exhibit with that index (try /exhibit list)";
    const std::string bad_size = "width and height must be greater than zero";
    const std::string not_plain = "image reference must be a plain file name (letters, digits, '-', '_', '.')";
    // Some rows break two rules at once to fix the order of the checks. "resize 9 0 1" has a bad
    // size and a missing index and must report the size; "place photo.png wall 0 1" aims at a
    // floor, yet the size is reported before the face. An index that does not parse, such as -1 or
    // a number too long for the integer type, gives the usage line, while a readable index past
    // the end gives no_index.
    const Case cases[] = {
        {"/exhibit", std::string(USAGE)},
        {"/ex frobnicate", fmt::format("unknown subcommand 'frobnicate'. {}", USAGE)},
        {"/ex place", "usage: /exhibit place <image> <wall|standing> [w] [h]"},
        {"/ex place photo.png", "presentation must be 'wall' or 'standing'"},
        {"/ex place photo.png sideways", "presentation must be 'wall' or 'standing'"},
        {"/ex place photo.png wall", "a wall exhibit must face a vertical wall, not a floor or ceiling"},
        {"/ex place photo.png wall 0 1", bad_size},
        {"/ex place photo.png wall NaN", bad_size},
        {"/ex place photo.png wall 2 inf", bad_size},
        {"/ex place ../x.png s", not_plain},
        {"/ex place a/b.png s", not_plain},
        {"/ex place ..png s", not_plain},
        {"/ex move", "usage: /exhibit move <index>"},
        {"/ex move -1", "usage: /exhibit move <index>"},
        {"/ex move 3", no_index},
        {"/ex move 0", "a wall exhibit must face a vertical wall, not a floor or ceiling"},
        {"/ex resize 0 2", "usage: /exhibit resize <index> <width> <height>"},
        {"/ex resize 0 2 tall", "usage: /exhibit resize <index> <width> <height>"},
        {"/ex resize 9 0 1", bad_size},
        {"/ex resize 0 nan 1", bad_size},
        {"/ex resize 9 1 1", no_index},
        {"/ex yaw 0", "usage: /exhibit yaw <index> <degrees>"},
        {"/ex yaw 0 nan", "usage: /exhibit yaw <index> <degrees>"},
        {"/ex yaw 0 -inf", "usage: /exhibit yaw <index> <degrees>"},
        {"/ex yaw 0 1e999", "usage: /exhibit yaw <index> <degrees>"},
        {"/ex yaw 99999999999999999999999 90", "usage: /exhibit yaw <index> <degrees>"},
        {"/ex yaw 3 90", no_index},
        {"/ex image 0", "usage: /exhibit image <index> <image_ref>"},
        {"/ex image 0 ../x.png", not_plain},
        {"/ex image 3 d.png", no_index},
        {"/ex label x", "usage: /exhibit label <index> <text>"},
        {"/ex label 3 hi", no_index},
        {"/ex delete", "usage: /exhibit delete <index>"},
        {"/ex delete 5", no_index},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new fixture for each row keeps one case from affecting the list or chat lines of the
        // next.
        ExhibitFixture f;
        const auto before = f.exhibits;
        auto r = f.run(c.line);
        // This must be an assertion that stops the test, because std::get throws when the result
        // holds another alternative.
        ASSERT_TRUE(test::is_error(r));
        EXPECT_EQ(std::get<result::Error>(r).text, c.want);
        EXPECT_EQ(f.last(), c.want);
        EXPECT_EQ(f.lines.back().kind, ChatLineKind::Error);
        EXPECT_EQ(f.exhibits, before);
    }
}

TEST(ExhibitCommand, PlaceAndMove) {
    ExhibitFixture f;
    // With the list emptied, the next exhibit gets index 0.
    f.exhibits.clear();
    f.player.yaw = 0.1f;
    // The presentation is matched without regard to case and "s" is enough for standing. Sizes
    // that are not numbers at all fall back to 2 by 2, unlike 0, NaN or inf, which are refused.
    EXPECT_TRUE(test::is_changed(f.run("/ex place photo.png S x y")));
    EXPECT_EQ(f.last(), "Placed exhibit #0 at (5, 71, 5).");
    ASSERT_EQ(f.exhibits.size(), 1u);
    // This refers to an element inside the list, so it is read only before the next place command,
    // which adds an element and may move this one.
    const Exhibit& e = f.exhibits[0];
    EXPECT_EQ(e.presentation, Presentation::Standing);
    EXPECT_EQ(e.image_ref, "photo.png");
    EXPECT_EQ(e.width, 2.0f);
    EXPECT_EQ(e.height, 2.0f);
    // The player's yaw of 0.1 is nearer to 0 than to an eighth of a turn, so it snaps to 0.
    EXPECT_EQ(e.yaw, 0.0f);
    EXPECT_TRUE(f.cheats_used);

    // The face looks along -z, so the exhibit goes to z -1 and is turned by half a circle.
    f.aim(BlockPos{0, 64, 0}, {0, 0, -1});
    f.run("/ex place b.png wall 3 1.5");
    EXPECT_EQ(f.last(), "Placed exhibit #1 at (0, 64, -1).");
    EXPECT_EQ(f.exhibits[1].width, 3.0f);
    EXPECT_EQ(f.exhibits[1].height, 1.5f);
    EXPECT_FLOAT_EQ(f.exhibits[1].yaw, 3.14159265f);

    // A move keeps the exhibit's own presentation, size and picture.
    f.aim(BlockPos{7, 60, 7}, {1, 0, 0});
    // The cell is worked out again from the new aim: x 7 plus the normal's 1 gives 8.
    f.run("/ex move 1");
    EXPECT_EQ(f.last(), "Moved exhibit #1 to (8, 60, 7).");
    EXPECT_EQ(f.exhibits[1].presentation, Presentation::Wall);
    EXPECT_EQ(f.exhibits[1].width, 3.0f);
    EXPECT_EQ(f.exhibits[1].image_ref, "b.png");

    // Standing accepts any hit face, so this refusal can come only from the missing target.
    f.aim(std::nullopt, {});
    f.run("/ex place photo.png standing");
    EXPECT_EQ(f.last(), "look at a block first (no target)");
}

TEST(ExhibitCommand, EditsListAndDelete) {
    ExhibitFixture f;
    // Degrees are typed and echoed, but the exhibit stores radians: 90 becomes about 1.5708.
    f.run("/ex yaw 0 90");
    EXPECT_EQ(f.last(), "Exhibit #0 oriented to 90°.");
    EXPECT_FLOAT_EQ(f.exhibits[0].yaw, 1.5707964f);
    // An index may carry a plus sign, and sizes print without trailing zeros.
    f.run("/ex resize +1 0.5 4");
    EXPECT_EQ(f.last(), "Exhibit #1 resized to 0.5×4.");
    f.run("/ex image 2 sunset_2.png");
    EXPECT_EQ(f.last(), "Exhibit #2 image set to 'sunset_2.png'.");
    // The unquoted label reaches the command as separate words that are joined by one space, so
    // the double space shrinks.
    f.run("/ex label 1 Sunset over  the bay");
    EXPECT_EQ(f.last(), "Exhibit #1 labelled \"Sunset over the bay\".");
    EXPECT_EQ(f.exhibits[1].label, "Sunset over the bay");

    // A reference stored before names were checked is still listed and kept.
    f.exhibits[0].image_ref = "my photo.png";
    EXPECT_TRUE(test::is_unchanged(f.run("/ex list")));
    // The flag covers the latest run alone, so this shows that listing marks nothing, whatever the
    // edits before it did.
    EXPECT_FALSE(f.cheats_used);
    EXPECT_EQ(f.answer(), (std::vector<std::string>{
                              "#0 [wall] 'my photo.png' 2×2 @(0, 0, 0) — \"\"",
                              "#1 [wall] 'b.png' 0.5×4 @(0, 0, 0) — \"Sunset over the bay\"",
                              "#2 [wall] 'sunset_2.png' 2×2 @(0, 0, 0) — \"\"",
                          }));
    // A label command without text is not a usage error; it clears the label.
    f.run("/ex label 1");
    EXPECT_EQ(f.exhibits[1].label, "");

    // Deleting closes the gap: b.png moves from index 1 to 0 and sunset_2.png from 2 to 1.
    // "remove" and "del" work as aliases of "delete".
    f.run("/ex remove 0");
    EXPECT_EQ(f.last(), "Deleted exhibit #0 ('my photo.png').");
    ASSERT_EQ(f.exhibits.size(), 2u);
    EXPECT_EQ(f.exhibits[0].image_ref, "b.png");
    EXPECT_EQ(f.exhibits[1].image_ref, "sunset_2.png");
    // The higher index goes first. Deleting 0 first would leave one exhibit, at index 0, and "del
    // 1" would then be refused.
    f.run("/ex del 1");
    f.run("/ex delete 0");
    f.run("/ex list");
    EXPECT_EQ(f.answer(), std::vector<std::string>{"No exhibits placed yet. Use /exhibit place."});
}

}  // namespace
}  // namespace morvatel::commands
