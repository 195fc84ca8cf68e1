/*
 * Checks the rules behind the lobby menu: column layouts, texts, seeds, names and sizes, then the
 * flows that create, delete, edit, fork, import and export worlds. The first group calls pure
 * functions with tables of inputs and expected results. The Lobby group writes real world folders
 * under the fixture's root, loads them into a MenuState, runs a menu function and then reads both
 * the state and the disk. A world is known by its folder name throughout, while its display name
 * is separate metadata. MenuState holds a listing taken earlier, so a change made behind its back
 * shows only after refresh() or relist().
 */
#include <gtest/gtest.h>

#include <fstream>

#include "save/native_world_io.hpp"
#include "save/save.hpp"
#include "save/worlds_folder.hpp"
#include "ui/menu.hpp"
#include "ui_fixture.hpp"
#include "world/world.hpp"

using namespace morvatel;
namespace fs = std::filesystem;

// The widths come in pairs on either side of a breakpoint: 899/900, 1079/1080 and 1359/1360. At
// 900 the strip gives way to the trials column, so in no row are both shown.
TEST(LobbyLayout, ColumnsByWindowWidth) {
    struct Case {
        float w;
        bool strip, trials, feedback, stash, servers;
    };
    const Case cases[] = {
        {899, true, false, false, false, false}, {900, false, true, true, false, false},
        {1079, false, true, true, false, false}, {1080, false, true, true, true, false},
        {1359, false, true, true, true, false},  {1360, false, true, true, true, true},
    };
    for (const auto& c : cases) {
        auto cols = menu::lobby_columns(c.w);
        EXPECT_EQ(cols.trials_strip, c.strip) << c.w;
        EXPECT_EQ(cols.trials, c.trials) << c.w;
        EXPECT_EQ(cols.feedback, c.feedback) << c.w;
        EXPECT_EQ(cols.stash, c.stash) << c.w;
        EXPECT_EQ(cols.my_servers, c.servers) << c.w;
    }
}

// 649 and 650 pin the step from one column to two. Zero width still gives one column, so the
// result can serve as a divisor, and 5000 shows that the count stops at three.
TEST(LobbyLayout, GridColumnsByWidth) {
    const std::pair<float, int> cases[] = {{669, 2}, {1000, 3}, {5000, 3}, {319, 1}, {0, 1}, {650, 2}, {649, 1}};
    for (auto [w, n] : cases) EXPECT_EQ(menu::grid_columns(w), n) << w;
}

TEST(LobbyTexts, VersionAndIdentityLines) {
    EXPECT_EQ(menu::version_line(update_check::Unknown{}), "Morvatel v0.2.18");
    EXPECT_EQ(menu::version_line(update_check::Current{}), "Morvatel v0.2.18 (latest)");
    // An available update leaves the version line bare, without a suffix, because the newer
    // version is given by a text of its own from newer_version_link.
    EXPECT_EQ(menu::version_line(update_check::Available{"0.3.0"}), "Morvatel v0.2.18");
    EXPECT_EQ(menu::newer_version_link("0.3.0"), "(v0.3.0 available)");
    EXPECT_EQ(menu::version_line(update_check::Ahead{}), "Morvatel v0.2.18 (dev)");
    EXPECT_EQ(menu::identity_line(std::nullopt), "👤 Playing as guest — Sign in so the servers you join know you by your key");
    // The key is cut to its first 24 characters, "npub1" plus 19 more, with no ellipsis after
    // them.
    EXPECT_EQ(menu::identity_line("npub1abcdefghijklmnopqrstuvwxyz0123"), "👤 npub1abcdefghijklmnopqrs");
    EXPECT_EQ(menu::sign_button(false).label, "Sign in");
    EXPECT_EQ(menu::sign_button(false).hover, "Sign in with Varnet — scan a QR with your phone");
    EXPECT_EQ(menu::sign_button(true).label, "Sign out");
    EXPECT_EQ(menu::sign_button(true).hover, "Forget this device's Varnet sign-in");
}

// Times are whole units rounded down, and a month counts as 30 days: 400 days / 30 = 13.3, which
// reads "13 months ago" because no year unit takes over. A negative age, from a timestamp ahead of
// the clock, falls in with "Just now".
TEST(LobbyTexts, CardRelativeTimesAndSizes) {
    const std::pair<std::int64_t, const char*> times[] = {
        {59, "Just now"},          {60, "1 minute ago"},    {120, "2 minutes ago"},   {3600, "1 hour ago"},
        {86400, "Yesterday"},      {172800, "2 days ago"},  {604800, "1 week ago"},   {1209600, "2 weeks ago"},
        {2592000, "1 month ago"},  {5184000, "2 months ago"}, {400 * 86400, "13 months ago"}, {-30, "Just now"},
    };
    for (auto [s, text] : times) EXPECT_EQ(menu::relative_time(s), text) << s;
    // The unit is picked from the raw byte count before rounding. 1048575 is one byte short of a
    // megabyte, so it stays in KB, and 1023.999 then rounds to "1024 KB".
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1 KB"}, {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {1572864, "1.5 MB"}};
    for (auto [b, text] : sizes) EXPECT_EQ(menu::size_text(b), text) << b;
}

// Outer spaces are trimmed and a leading plus is accepted; text that is blank after trimming takes
// the fallback, 999 here. Whatever doesn't read as an unsigned 32-bit number is hashed instead:
// 4294967295 is the largest that fits, so 4294967296 is hashed as text, as are "-5" and a lone
// "+".
TEST(CreateWorld, SeedTextRules) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"12345", 12345}, {"+7", 7}, {" 42 ", 42}, {"", 999}, {"   ", 999}, {"4294967295", 4294967295u},
        {"4294967296", menu::fnv1a32("4294967296")}, {"-5", menu::fnv1a32("-5")}, {"hello", menu::fnv1a32("hello")},
        {"+", menu::fnv1a32("+")},
    };
    for (auto [text, seed] : cases) EXPECT_EQ(menu::seed_from_text(text, 999), seed) << text;
    // The table above takes its expected hashes from fnv1a32 itself, so this fixed value is what
    // ties the function to the real FNV-1a. A changed hash would give players another world for
    // the same seed text.
    EXPECT_EQ(menu::fnv1a32("a"), 0xe40c292cu);
}

TEST(CreateWorld, NamesAndMetadata) {
    // A blank name is numbered one past the count of worlds passed in: 4 gives "New World 5". A
    // name with visible characters is kept exactly, outer spaces included.
    EXPECT_EQ(menu::create_world_name("   ", 4), "New World 5");
    EXPECT_EQ(menu::create_world_name("", 0), "New World 1");
    EXPECT_EQ(menu::create_world_name(" Mine ", 4), " Mine ");

    CreateWorldDialog flat;
    flat.world_type = "flat";
    flat.ground = "water";
    flat.water_depth = 6;
    flat.time = "night";
    flat.creative = true;
    // The third argument becomes the world's seed, as the check for 1 below shows; the dialog's
    // own seed text plays no part in this call.
    WorldMeta m = menu::create_world_meta(flat, "F", 1, 0);
    EXPECT_TRUE(m.keep_inventory);
    EXPECT_FALSE(m.tavrik_enabled);
    EXPECT_EQ(m.game_mode, "creative");
    EXPECT_EQ(m.water_depth, 6);
    EXPECT_EQ(m.time_lock, "night");
    EXPECT_EQ(m.seed, 1u);
    for (const char* type : {"normal", "testlab"}) {
        // A new dialog for each type keeps the flat world's settings out, so the survival mode
        // expected below comes from the dialog's defaults.
        CreateWorldDialog d;
        d.world_type = type;
        WorldMeta n = menu::create_world_meta(d, "N", 1, 0);
        EXPECT_FALSE(n.keep_inventory) << type;
        EXPECT_TRUE(n.tavrik_enabled) << type;
        EXPECT_EQ(n.game_mode, "survival");
    }
}

// Only the typed text is trimmed, and case counts. In the last line the typed " Hills " becomes
// "Hills", which differs from the stored " Hills ".
TEST(DeleteDialog, NameMatching) {
    EXPECT_TRUE(menu::delete_name_matches("  Hills  ", "Hills"));
    EXPECT_FALSE(menu::delete_name_matches("hills", "Hills"));
    EXPECT_FALSE(menu::delete_name_matches(" Hills ", " Hills "));
}

namespace {

// Writes a one-block world to disk, where a MenuState can list it. ASSERT_TRUE may stand here only
// because the function returns void, and its failure ends this helper, not the test that called
// it.
void make_world(std::string_view folder, std::string_view name) {
    World world;
    world.set_block(0, 64, 0, 1);
    WorldSave record;
    record.seed = 5;
    ASSERT_TRUE(save::write_world_folder(folder, WorldMeta::create_at(name, 1700000000, 5), record, world));
}

}  // namespace

using Lobby = TempWorldsTest;

// refresh() starts the lobby view afresh: it closes the dialog and clears the selection even
// though folder "a" still exists. This is the difference from relist(), which keeps a selection
// whose folder is still there.
TEST_F(Lobby, RefreshDropsDialogAndSelectionButKeepsStatusAndSpawn) {
    make_world("a", "A");
    MenuState s = MenuState::create();
    ASSERT_EQ(s.worlds.size(), 1u);
    s.selected_world = "a";
    s.dialog = CreateWorldDialog{};
    s.status = "Cancelled";
    s.spawn_pref = SpawnPref::OnBeach;
    // Written after the listing was taken, so the count of two below proves that refresh() read
    // the disk again.
    make_world("b", "B");
    s.refresh();
    EXPECT_EQ(s.worlds.size(), 2u);
    EXPECT_FALSE(s.selected_world);
    EXPECT_TRUE(std::holds_alternative<NoDialog>(s.dialog));
    EXPECT_EQ(s.status, "Cancelled");
    EXPECT_EQ(s.spawn_pref, SpawnPref::OnBeach);
    // The status belongs to one MenuState and isn't stored, so a newly created one has none.
    EXPECT_EQ(MenuState::create().status, std::nullopt);
}

TEST_F(Lobby, CreateWritesMetadataAndPlays) {
    make_world("a", "A");
    MenuState s = MenuState::create();
    s.spawn_pref = SpawnPref::InDesert;
    CreateWorldDialog d;
    d.name = "  ";
    d.seed = "12345";
    s.dialog = d;
    // The dialog is passed beside the state that also holds a copy of it. On success the state's
    // copy is replaced by NoDialog, and the spawn preference travels in the returned action.
    MenuAction a = menu::create_world(s, d);
    auto* play = std::get_if<menu_action::PlayWorld>(&a);
    ASSERT_TRUE(play);
    EXPECT_EQ(play->spawn, SpawnPref::InDesert);
    // Reads the metadata back through the folder named in the action, which proves that the world
    // is on disk before play is asked for. The blank name became "New World 2" because one world
    // was already listed.
    WorldMeta m = save::load_world_meta(play->folder);
    EXPECT_EQ(m.display_name, "New World 2");
    EXPECT_EQ(m.seed, 12345u);
    EXPECT_TRUE(std::holds_alternative<NoDialog>(s.dialog));
}

TEST_F(Lobby, CreateThatCannotWriteStaysOpenWithTheError) {
    // A file where the worlds folder should be makes every write fail.
    fs::remove_all(root);
    std::ofstream(root) << "x";
    MenuState s;
    CreateWorldDialog d;
    d.name = "Z";
    s.dialog = d;
    MenuAction a = menu::create_world(s, d);
    EXPECT_TRUE(std::holds_alternative<menu_action::None>(a));
    EXPECT_TRUE(std::holds_alternative<CreateWorldDialog>(s.dialog));
    // The error is written to the dialog passed in. The returned None keeps the player in the
    // menu, and the dialog stays open to show what went wrong.
    ASSERT_TRUE(d.error);
    fs::remove(root);
}

TEST_F(Lobby, DialogsActOnTheFolderEvenAfterTheListChanges) {
    make_world("a", "A");
    make_world("b", "B");
    MenuState s = MenuState::create();
    // This pointer is used only until the list changes; after relist() the test looks its next
    // world up again by folder.
    const save::WorldEntry* b = s.find("b");
    ASSERT_TRUE(b);
    menu::apply_card_action(s, *b, CardAction::Delete);
    auto dlg = std::get<DeleteWorldDialog>(s.dialog);
    // A new world appears at the front of the list while the dialog is open.
    make_world("c", "C");
    s.relist();
    // The confirmation is the display name "B", not the folder "b". Had the dialog kept a list
    // position, the newcomer at the front would have shifted it onto another world, hence the
    // check that "a" survives.
    dlg.confirm_text = "B";
    EXPECT_TRUE(std::holds_alternative<menu_action::Refresh>(menu::confirm_delete(s, dlg)));
    EXPECT_FALSE(fs::exists(root / "b"));
    EXPECT_TRUE(fs::exists(root / "a"));

    // A folder that is gone does nothing and asks for no refresh.
    EXPECT_TRUE(std::holds_alternative<menu_action::None>(menu::confirm_delete(s, DeleteWorldDialog{"", "gone"})));

    const save::WorldEntry* a = s.find("a");
    menu::apply_card_action(s, *a, CardAction::Edit);
    auto edit = std::get<EditWorldDialog>(s.dialog);
    edit.name = "Renamed";
    menu::save_edit(s, edit);
    EXPECT_EQ(save::load_world_meta("a").display_name, "Renamed");

    // The fork needs only the folder name. With "b" deleted, the worlds "a" and "c" and the new
    // copy make the three counted below.
    menu::run_fork(s, ForkWorldDialog{"a"});
    s.refresh();
    EXPECT_EQ(s.worlds.size(), 3u);
}

TEST_F(Lobby, SelectionFollowsTheFolderAcrossRelists) {
    make_world("a", "A");
    MenuState s = MenuState::create();
    menu::apply_card_action(s, s.worlds[0], CardAction::Select);
    make_world("b", "B");
    s.relist();
    EXPECT_EQ(s.selected_world, "a");
    // The folder is removed behind the menu's back. The next relist() finds nothing under the
    // selected name and clears the selection, so it can't point at a missing world.
    fs::remove_all(root / "a");
    s.relist();
    EXPECT_FALSE(s.selected_world);
}

TEST_F(Lobby, FolderImportStatusLines) {
    MenuState s;
    menu::import_from_folder(s);
    EXPECT_EQ(s.status, "No .morworld files in world-transfer/");

    make_world("hills", "Hills");
    s = MenuState::create();
    menu::export_to_folder(s, "hills");
    EXPECT_EQ(s.status, "Exported to the world-transfer folder: world-transfer/hills.morworld");
    // The extension is matched with its case, so this file is passed over: the scan below counts
    // one world, not two, and reports no failure.
    std::ofstream("world-transfer/UPPER.MORWORLD") << "not listed";
    menu::import_from_folder(s);
    ASSERT_TRUE(s.status);
    // The folder "hills" is taken by the world that was exported, so the import goes to "hills_2"
    // and overwrites nothing.
    EXPECT_TRUE(s.status->starts_with("Scanned world-transfer/ — imported 1 world(s): hills_2")) << *s.status;
    EXPECT_EQ(s.worlds.size(), 2u);

    std::ofstream("world-transfer/broken.morworld") << "junk";
    // Leaves the broken file as the only candidate, so the status line is about its failure alone.
    fs::remove("world-transfer/hills.morworld");
    menu::import_from_folder(s);
    EXPECT_TRUE(s.status->starts_with("Import failed: world-transfer/broken.morworld: bounded read")) << *s.status;
}

TEST_F(Lobby, StashToggleWritesTheFlippedFlag) {
    make_world("a", "A");
    MenuState s = MenuState::create();
    menu::apply_card_action(s, s.worlds[0], CardAction::ToggleStash);
    // The flag must flip in both places: in the listed entry, so the card is right at once, and in
    // the metadata on disk, so it holds in the next listing.
    EXPECT_TRUE(s.worlds[0].meta.cloud_save);
    EXPECT_TRUE(save::load_world_meta("a").cloud_save);
}

// Once played, a world whose record was damaged reads whole again, but the
// damaged copy stays in its folder: the card names it until the player
// dismisses it, a dismissal holds in later lobbies, and a newer copy is named.
TEST_F(Lobby, AKeptDamagedRecordIsNamedUntilDismissed) {
    make_world("a", "A");
    std::ofstream(root / "a" / "world.dat.damaged-1700000000") << "damaged";
    MenuState s = MenuState::create();
    ASSERT_EQ(s.worlds.size(), 1u);
    EXPECT_EQ(menu::kept_damaged_notice(s, s.worlds[0]),
              "Its save file was damaged; the damaged copy is kept in its folder as world.dat.damaged-1700000000.");
    s.refresh();
    EXPECT_NE(menu::kept_damaged_notice(s, s.worlds[0]), "") << "until dismissed";
    menu::apply_card_action(s, s.worlds[0], CardAction::DismissKept);
    EXPECT_EQ(menu::kept_damaged_notice(s, s.worlds[0]), "");

    // A second MenuState knows only what is on disk, so an empty notice here means the dismissal
    // was stored outside the first one.
    MenuState later = MenuState::create();
    EXPECT_EQ(menu::kept_damaged_notice(later, later.worlds[0]), "") << "the dismissal is remembered";
    fs::create_directories(root / "a" / "autosave");
    // The later number in the name makes this a copy that the earlier dismissal doesn't cover. It
    // lies in a subfolder, and the notice gives its path relative to the world's folder.
    std::ofstream(root / "a" / "autosave" / "world.dat.damaged-1800000000") << "damaged again";
    later.refresh();
    EXPECT_EQ(menu::kept_damaged_notice(later, later.worlds[0]),
              "Its save file was damaged; the damaged copy is kept in its folder as "
              "autosave/world.dat.damaged-1800000000.");
}

TEST(MetadataReader, DeepUnknownValuesFailCleanlyWithAPlace) {
    // Puts 200000 nested arrays under a key the reader doesn't know. Skipping such a value with
    // one call per bracket could exhaust the stack, so the reader has to stop with an error
    // instead.
    std::string deep = R"({"display_name":"a","game_mode":"survival","created_at":"x","seed":1,"future":)" +
                       std::string(200000, '[') + std::string(200000, ']') + "}";
    auto m = WorldMeta::from_json_str(deep);
    ASSERT_FALSE(m);
    // The whole text is a single line, so the line number must be 1. The column is left open, as
    // it depends on where the reader gives up.
    EXPECT_NE(m.error().find("line 1 column "), std::string::npos) << m.error();
}
