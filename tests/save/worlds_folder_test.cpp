/*
 * Checks how world names become folders on disk and how those folders are listed, forked and
 * deleted. The fixture tests lay out worlds under root with make_world, call the save functions
 * and compare the results with what is then on disk. The plain tests that set MORVATEL_WORLDS_DIR
 * reload the process settings after each change, so that the save functions see the new value. The
 * last test covers time formatting and touches no files.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "save/worlds_folder.hpp"
#include "save_fixture.hpp"
#include "common/process_settings.hpp"

using namespace morvatel;
namespace fs = std::filesystem;

using WorldsFolder = WorldsDirTest;

namespace {

// The temporary stream closes at the end of its statement, so the one-byte file is complete when
// this returns; the listing test relies on that size.
void make_world(const fs::path& dir) {
    fs::create_directories(dir);
    std::ofstream(dir / "world.dat") << "x";
}

}  // namespace

TEST(WorldsRoot, EmptyVariableMeansDefault) {
    ::setenv("MORVATEL_WORLDS_DIR", "", 1);
    set_process_settings(settings_from_environment());
    EXPECT_EQ(save::worlds_root(), fs::path("worlds"));
    ::setenv("MORVATEL_WORLDS_DIR", "/x/y", 1);
    set_process_settings(settings_from_environment());
    EXPECT_EQ(save::worlds_root(), fs::path("/x/y"));
    ::unsetenv("MORVATEL_WORLDS_DIR");
    // Settings are process-wide, so reloading after unsetenv keeps /x/y from leaking into later
    // tests.
    set_process_settings(settings_from_environment());
}

TEST_F(WorldsFolder, FolderNamesFromDisplayNames) {
    struct Case {
        const char* display;
        const char* folder;
    };
    // Outer spaces vanish, inner ones become underscores, and letters are lowered beyond ASCII.
    // Names with nothing usable become world. In the long case the 31 letters come back without a
    // trailing underscore for the space after them. The split literals stop the hex escapes from
    // swallowing the b and e of ber as further digits.
    const Case cases[] = {
        {"My World!", "my_world"},
        {"  Caf\xc3\xa9 \xc3\x9c" "ber  ", "caf\xc3\xa9_\xc3\xbc" "ber"},
        {"x--y", "x--y"},
        {"!!!", "world"},
        {"", "world"},
        {"abcdefghijklmnopqrstuvwxyzabcde x", "abcdefghijklmnopqrstuvwxyzabcde"},
        {"../../etc", "etc"},
        {"The_Workshop", "the_workshop_2"},
    };
    for (const auto& c : cases) EXPECT_EQ(save::sanitize_folder_name(c.display), c.folder) << c.display;
}

TEST_F(WorldsFolder, ClashesGetSuffixesAndNeverAnExistingName) {
    fs::create_directories(root / "castle");
    std::ofstream(root / "castle_2") << "a plain file also clashes";
    EXPECT_EQ(save::sanitize_folder_name("CASTLE"), "castle_3");
    // Together with keep itself these occupy keep_2 to keep_99, so counting up to 99 finds no free
    // name. The test then fixes only the prefix and that the name is unused, not which suffix
    // comes back.
    for (int n = 2; n <= 99; ++n) fs::create_directories(root / fmt::format("keep_{}", n));
    fs::create_directories(root / "keep");
    std::string last = save::sanitize_folder_name("keep");
    EXPECT_TRUE(last.starts_with("keep_"));
    EXPECT_FALSE(fs::exists(root / last));
    fs::create_directories(root / last);
    std::string next = save::sanitize_folder_name("keep");
    EXPECT_NE(next, last);
    EXPECT_FALSE(fs::exists(root / next));
}

TEST_F(WorldsFolder, EntryPointsRefuseNamesOutsideTheWorldsFolder) {
    make_world(root / "safe");
    for (const char* bad : {"", ".", "..", "a/b", "../safe"}) {
        EXPECT_FALSE(save::delete_world(bad)) << bad;
        EXPECT_FALSE(save::world_exists(bad)) << bad;
        EXPECT_FALSE(save::save_world_meta(bad, WorldMeta{})) << bad;
        EXPECT_FALSE(save::fork_world(bad, "x")) << bad;
    }
    // The explicit length keeps the zero byte inside the name; built from the plain literal, the
    // string would end after a.
    EXPECT_FALSE(save::delete_world(std::string("a\0b", 3)));
    EXPECT_TRUE(fs::exists(root / "safe" / "world.dat"));
}

TEST_F(WorldsFolder, ListSkipsNonWorldsAndSortsNewestFirst) {
    make_world(root / "old");
    make_world(root / "new");
    make_world(root / "the_workshop");
    fs::create_directories(root / "no_dat");
    std::ofstream(root / "plain.txt") << "x";
    // Left for the Workshop before its first save: only the autosave holds it.
    make_world(root / "unsaved" / "autosave");
    // The worlds are made moments apart, so explicit times fix the order: 1 hour, 90 minutes and 2
    // hours old give new, unsaved, old. The unsaved row has to take its time from the autosave's
    // world.dat.
    auto now = fs::file_time_type::clock::now();
    fs::last_write_time(root / "old" / "world.dat", now - std::chrono::hours(2));
    fs::last_write_time(root / "new" / "world.dat", now - std::chrono::hours(1));
    fs::last_write_time(root / "unsaved" / "autosave" / "world.dat", now - std::chrono::minutes(90));
    auto rows = save::list_world_entries();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].folder, "new");
    EXPECT_EQ(rows[1].folder, "unsaved");
    EXPECT_EQ(rows[2].folder, "old");
    EXPECT_EQ(rows[0].meta.display_name, "new");
    EXPECT_EQ(rows[0].size_bytes, 1u);
    EXPECT_FALSE(rows[0].from_stash);
}

TEST(WorldsFolderMissing, ListIsEmpty) {
    ::setenv("MORVATEL_WORLDS_DIR", "/nonexistent/morvatel-worlds", 1);
    set_process_settings(settings_from_environment());
    EXPECT_TRUE(save::list_world_entries().empty());
    ::unsetenv("MORVATEL_WORLDS_DIR");
    set_process_settings(settings_from_environment());
}

TEST_F(WorldsFolder, ForkCopiesFilesAndResetsMeta) {
    make_world(root / "castle");
    fs::create_directories(root / "castle" / "chunks");
    std::ofstream(root / "castle" / "chunks" / "0_0_0.chunk") << "c";
    auto src = WorldMeta::create_at("Castle", 0, 77);
    // These three must not survive the fork: the owner is cleared, version 5 becomes 0 and
    // explosives come back on, while seed 77 carries over.
    src.owner_pubkey = "owner";
    src.version = 5;
    src.explosives_enabled = false;
    ASSERT_TRUE(save::save_world_meta("castle", src));

    auto folder = save::fork_world("castle", "Castle");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, "castle__fork");
    EXPECT_TRUE(fs::exists(root / "castle__fork" / "chunks" / "0_0_0.chunk"));
    auto m = save::load_world_meta("castle__fork");
    EXPECT_EQ(m.display_name, "Castle (fork)");
    EXPECT_EQ(m.description, "Forked from Castle");
    EXPECT_EQ(m.forked_from, "castle");
    EXPECT_EQ(m.seed, 77u);
    EXPECT_FALSE(m.owner_pubkey);
    EXPECT_EQ(m.version, 0u);
    EXPECT_TRUE(m.explosives_enabled);
    EXPECT_FALSE(save::fork_world("missing", "M"));
}

TEST_F(WorldsFolder, DeleteRemovesAndMissingIsFine) {
    make_world(root / "gone");
    EXPECT_TRUE(save::delete_world("gone"));
    EXPECT_FALSE(fs::exists(root / "gone"));
    EXPECT_TRUE(save::delete_world("never_was"));
}

TEST_F(WorldsFolder, ExhibitPaths) {
    EXPECT_EQ(save::sanitize_image_ref("pic 1.png"), "pic1.png");
    EXPECT_EQ(save::exhibit_image_path("w", "pic 1.png"), root / "w" / "exhibits" / "pic1.png");
    // A reference that is refused yields the exhibits folder itself, not a file inside it.
    EXPECT_EQ(save::exhibit_image_path("w", "../../x.png"), root / "w" / "exhibits");
    EXPECT_EQ(save::exhibit_image_path("w", "///"), root / "w" / "exhibits");
}

TEST(TimeStamps, Iso8601) {
    EXPECT_EQ(save::iso8601_from_unix(951825600), "2000-02-29T12:00:00Z");
    // Negative times clamp to the epoch instead of counting back into 1969.
    EXPECT_EQ(save::iso8601_from_unix(-5), "1970-01-01T00:00:00Z");
    EXPECT_EQ(save::iso8601_from_unix(1709283907), "2024-03-01T09:05:07Z");
    EXPECT_EQ(save::iso8601_from_unix(4102444799), "2099-12-31T23:59:59Z");
}
