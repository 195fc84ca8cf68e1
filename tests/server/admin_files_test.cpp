// Admin commands carried out on the identity folder: the lists, the kick
// queue, require_signin, console.json and the session history, each applied
// once however often a relay delivers it.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "common/encoding.hpp"
#include "nostr/bech32.hpp"
#include "server/access_policy.hpp"
#include "server/admin_files.hpp"
#include "server/console_snapshot.hpp"

namespace morvatel {
namespace {

using server_identity::AdminCommand;
using server_identity::AdminVerb;
namespace fs = std::filesystem;

// Reads in binary so that carriage returns and the final line feed reach the comparison untouched.
// A file that cannot be opened gives an empty string, so a match with "" does not prove the file
// is there.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// For the verbs that need nothing but a key. The flag, number and text that follow the key in
// AdminCommand keep their defaults.
AdminCommand key_command(AdminVerb verb, const nostr::Keys& k) { return AdminCommand{verb, k.pubkey}; }

// The steps share one folder and build on each other, so their order matters: each expected text
// includes what earlier commands left behind.
TEST(AdminFiles, ListsKicksAndSignin) {
    test::TempWorlds worlds;
    const fs::path dir = worlds.dir() / ".identity";
    const auto a = nostr::generate_keys(), b = nostr::generate_keys();
    const std::string na = nostr::npub_encode(a.pubkey), nb = nostr::npub_encode(b.pubkey);

    // Nothing in this test creates the folder or the list beforehand, so the first command must
    // cope with both being absent.
    auto r = server_main::apply_admin_command_to_files(key_command(AdminVerb::WhitelistAdd, a), dir);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "allowlist += " + na);
    EXPECT_EQ(slurp(dir / "whitelist.txt"), na + "\n");

    // Already listed with other spacing and Windows line ends: nothing is written.
    std::ofstream(dir / "whitelist.txt", std::ios::binary) << "# ops\r\n  " + na + " \r\n\r\n" + nb + "\r\n";
    // Keeps the exact bytes. An add that rewrote the list would turn the \r\n endings or the
    // padding around the key into something else and show up in the comparison.
    const std::string before = slurp(dir / "whitelist.txt");
    // The answer is the same whether or not the key was already listed, so only the bytes checked
    // next tell that nothing was written.
    EXPECT_EQ(*server_main::apply_admin_command_to_files(key_command(AdminVerb::WhitelistAdd, a), dir),
              "allowlist += " + na);
    EXPECT_EQ(slurp(dir / "whitelist.txt"), before);
    // A removal rewrites the rest unchanged, with plain line feeds.
    EXPECT_EQ(*server_main::apply_admin_command_to_files(key_command(AdminVerb::WhitelistRemove, a), dir),
              "allowlist -= " + na);
    // The file held four lines: the comment, the padded key, a blank and the second key. Taking
    // out the second line leaves three, each closed by one line feed, and the blank one survives
    // as the doubled \n.
    EXPECT_EQ(slurp(dir / "whitelist.txt"), "# ops\n\n" + nb + "\n");
    ASSERT_TRUE(server_main::apply_admin_command_to_files(key_command(AdminVerb::WhitelistRemove, b), dir));
    // The key is already gone by now. Removing it again still succeeds, so a repeated command is
    // not reported as a failure.
    ASSERT_TRUE(server_main::apply_admin_command_to_files(key_command(AdminVerb::WhitelistRemove, b), dir));
    EXPECT_EQ(slurp(dir / "whitelist.txt"), "# ops\n\n");

    EXPECT_EQ(*server_main::apply_admin_command_to_files(key_command(AdminVerb::BlacklistAdd, b), dir),
              "blocklist += " + nb);
    EXPECT_EQ(server_main::load_blocklist(dir), (std::vector<PublicKey>{b.pubkey}));
    EXPECT_EQ(*server_main::apply_admin_command_to_files(key_command(AdminVerb::BlacklistRemove, b), dir),
              "blocklist -= " + nb);
    // The last key leaves a lone line feed rather than a file of no bytes. The replay test below
    // relies on the same form.
    EXPECT_EQ(slurp(dir / "blocklist.txt"), "\n");

    EXPECT_EQ(*server_main::apply_admin_command_to_files(key_command(AdminVerb::KickPlayer, a), dir), "kick queued: " + na);
    ASSERT_TRUE(server_main::apply_admin_command_to_files(key_command(AdminVerb::KickPlayer, b), dir));
    EXPECT_EQ(slurp(dir / "kick"), na + "\n" + nb + "\n");
    // The queue comes back in the order the kicks were given, one key to a line.
    EXPECT_EQ(hosted_server::take_kick_queue(dir), (std::vector<PublicKey>{a.pubkey, b.pubkey}));

    // This verb acts on no player, so the key is left empty and the third member, the flag,
    // carries the value.
    EXPECT_EQ(*server_main::apply_admin_command_to_files(AdminCommand{AdminVerb::SetRequireSignin, {}, true}, dir),
              "require-signin = true");
    EXPECT_EQ(slurp(dir / "require_signin"), "true");
    // The arguments hold just the program name, so no command line option can be what turns the
    // setting on here.
    EXPECT_TRUE(server_main::load_access_policy({"morvatel"}, dir).require_signin);

    // A list that cannot be read is an error and stays as it is.
    fs::remove(dir / "blocklist.txt");
    // A directory under the list's name makes reading fail for every user, root included, which
    // taking away permissions would not. It comes last because it destroys the blocklist.
    fs::create_directory(dir / "blocklist.txt");
    auto unreadable = server_main::apply_admin_command_to_files(key_command(AdminVerb::BlacklistAdd, a), dir);
    ASSERT_FALSE(unreadable);
    EXPECT_NE(unreadable.error().find("blocklist.txt"), std::string::npos) << unreadable.error();
    EXPECT_TRUE(fs::is_directory(dir / "blocklist.txt"));
}

// Follows console.json from absent, through one command for each setting, to damaged and partly
// filled records. A missing record loads as the defaults and is no error.
TEST(AdminFiles, ConsoleSettingsRecord) {
    test::TempWorlds worlds;
    const fs::path dir = worlds.dir() / ".identity";
    EXPECT_EQ(ConsoleSettings::load(dir), ConsoleSettings{});

    struct Case {
        AdminCommand command;
        const char* answer;
    };
    // The members after the verb are key, flag, number and text. Zero players and an empty name
    // are here because they must be stored as real values, not taken for unset. SetPrivacy uses
    // both number and text, and its answer puts the text first.
    const Case cases[] = {
        {{AdminVerb::SetMaxPlayers, {}, false, 0}, "settings updated (SetMaxPlayers(0))"},
        {{AdminVerb::SetAnnounce, {}, true}, "settings updated (SetAnnounce(true))"},
        {{AdminVerb::SetServerName, {}, false, 0, ""}, "settings updated (SetServerName(\"\"))"},
        {{AdminVerb::SetAbout, {}, false, 0, "Quiet build server"}, "settings updated (SetAbout(\"Quiet build server\"))"},
        {{AdminVerb::SetRegion, {}, false, 0, "eu"}, "settings updated (SetRegion(\"eu\"))"},
        {{AdminVerb::SetPrivacy, {}, false, 30, "sessions"}, "settings updated (SetPrivacy(\"sessions\", 30))"},
    };
    // All six commands go to the same folder, so each must keep the fields written before it. One
    // that saved its own field alone would pass here and fail the comparison after the loop.
    for (const auto& c : cases) {
        auto r = server_main::apply_admin_command_to_files(c.command, dir);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.answer);
    }
    ConsoleSettings expect;
    expect.max_players = 0;
    expect.announce = true;
    expect.server_name = "";
    expect.about = "Quiet build server";
    expect.region = "eu";
    expect.privacy_level = "sessions";
    // One privacy command fills two fields, which is how six commands come to seven values.
    expect.privacy_retention_days = 30;
    EXPECT_EQ(ConsoleSettings::load(dir), expect);
    // The exact text fixes the field order, the two-space indent and the lack of a line feed at
    // the end.
    EXPECT_EQ(slurp(dir / "console.json"), R"({
  "max_players": 0,
  "announce": true,
  "server_name": "",
  "about": "Quiet build server",
  "region": "eu",
  "privacy_level": "sessions",
  "privacy_retention_days": 30
})");

    // A damaged record falls back whole, never half the operator's values.
    const char* bad[] = {R"({"announce":true,"max_players":70000})", R"({"announce":true,"region":5})", "{\"announce\":tr",
                         "[1]"};
    // The first two texts begin with a valid announce, so a loader that kept fields up to the
    // first bad one would return it as true and fail. In turn they hold a player count that is
    // refused, a number where region needs text, a record cut off mid-word and an array in place
    // of an object.
    for (const char* text : bad) {
        std::ofstream(dir / "console.json", std::ios::trunc) << text;
        EXPECT_EQ(ConsoleSettings::load(dir), ConsoleSettings{}) << text;
    }
    // An unknown key is skipped and a null counts as not set. Neither is damage, so announce still
    // comes through.
    std::ofstream(dir / "console.json", std::ios::trunc) << R"({"announce":true,"extra":[1,2],"server_name":null})";
    ConsoleSettings only_announce;
    only_announce.announce = true;
    EXPECT_EQ(ConsoleSettings::load(dir), only_announce);
}

// The history exists twice, in sessions.jsonl and in the server's memory. A command edits the file
// at once and also queues the edit, which the server later takes and repeats on its own copy;
// otherwise its next save would bring the removed rows back.
TEST(AdminFiles, HistoryEditsReachTheRunningServer) {
    test::TempWorlds worlds;
    const fs::path dir = worlds.dir() / ".identity";
    const auto a = nostr::generate_keys(), b = nostr::generate_keys();
    const std::string na = nostr::npub_encode(a.pubkey), nb = nostr::npub_encode(b.pubkey);
    // The running server's own copy of the history, as it would flush it.
    SessionLog running;
    // The first player has two rows, one with a third value and one without, so forgetting must
    // drop both kinds.
    running.sessions = {{na, 10, 20}, {nb, 11, std::nullopt}, {na, 30, std::nullopt}};
    ASSERT_TRUE(running.save(dir));

    EXPECT_EQ(*server_main::apply_admin_command_to_files(key_command(AdminVerb::ForgetPlayer, a), dir),
              "forgot player " + na);
    EXPECT_EQ(SessionLog::load(dir).sessions, (std::vector<Session>{{nb, 11, std::nullopt}}));
    EXPECT_EQ(*server_main::apply_admin_command_to_files(AdminCommand{AdminVerb::PurgeAllHistory}, dir),
              "purged all session history");
    EXPECT_EQ(slurp(dir / "sessions.jsonl"), "");

    // Until here the running copy still holds all three rows, since the commands above touched
    // files only.
    server_main::apply_history_edits(running, server_main::take_history_edits(dir));
    EXPECT_TRUE(running.sessions.empty());
    // Taking the edits removes their file, so an old purge cannot be repeated on sessions recorded
    // later.
    EXPECT_FALSE(fs::exists(dir / server_main::HISTORY_EDITS_FILE));
    EXPECT_TRUE(server_main::take_history_edits(dir).empty());

    // Forget alone leaves the others in the running copy.
    running.sessions = {{na, 10, 20}, {nb, 11, std::nullopt}};
    // The stored history has been empty since the purge, so this forget matches nothing on disk.
    // It must be queued all the same, because the running copy has a row for that player.
    ASSERT_TRUE(server_main::apply_admin_command_to_files(key_command(AdminVerb::ForgetPlayer, b), dir));
    server_main::apply_history_edits(running, server_main::take_history_edits(dir));
    EXPECT_EQ(running.sessions, (std::vector<Session>{{na, 10, 20}}));
}

// An operator's hand edit that leaves no newline at the end: the queued
// command still goes on a line of its own and is carried out.
TEST(AdminFiles, QueuedCommandsStartANewLineAfterAHandEdit) {
    test::TempWorlds worlds;
    const fs::path dir = worlds.dir() / ".identity";
    const auto a = nostr::generate_keys(), b = nostr::generate_keys();
    const std::string na = nostr::npub_encode(a.pubkey), nb = nostr::npub_encode(b.pubkey);
    fs::create_directories(dir);

    // Without a line feed after this key, a plain append would run both keys together into one
    // line that is neither.
    std::ofstream(dir / "kick", std::ios::binary) << na;
    EXPECT_EQ(*server_main::apply_admin_command_to_files(key_command(AdminVerb::KickPlayer, b), dir), "kick queued: " + nb);
    EXPECT_EQ(hosted_server::take_kick_queue(dir), (std::vector<PublicKey>{a.pubkey, b.pubkey}));

    std::ofstream(dir / server_main::HISTORY_EDITS_FILE, std::ios::binary) << "forget " + na;
    ASSERT_TRUE(server_main::apply_admin_command_to_files(AdminCommand{AdminVerb::PurgeAllHistory}, dir));
    SessionLog running;
    // The second player's row is what proves the purge: the forget alone would leave it standing.
    running.sessions = {{na, 10, 20}, {nb, 11, std::nullopt}};
    server_main::apply_history_edits(running, server_main::take_history_edits(dir));
    EXPECT_TRUE(running.sessions.empty()) << "the purge after the hand-written forget was carried out";
}

// Every event is signed for a chosen time and checked against a chosen now, so the test does not
// depend on the clock. What counts is the time an event was signed, not the order in which events
// arrive.
TEST(AdminFiles, ReplayedCommandsApplyOnce) {
    test::TempWorlds worlds;
    const fs::path dir = worlds.dir() / ".identity";
    const auto op = nostr::generate_keys(), player = nostr::generate_keys();
    const std::string np = nostr::npub_encode(player.pubkey);
    constexpr std::uint64_t T = 1'800'000'000;
    auto signed_cmd = [&](const char* verb, std::uint64_t at) {
        return nostr::sign_event(server_identity::admin::command_draft(verb, np, at), op);
    };
    // Passes an event through the same two steps each time, verification and then applying. A
    // replay is a success with applied false, not an error. The replays below are at most 22
    // seconds old, well within the window of 300, so it is the record that holds them back and not
    // their age.
    auto run = [&](const nostr::Event& ev, std::uint64_t now) {
        auto cmd = server_identity::admin::verify_admin_command(ev, op.pubkey, now, 300);
        EXPECT_TRUE(cmd);
        auto r = server_main::apply_admin_event(ev, *cmd, dir, now);
        EXPECT_TRUE(r);
        return r ? r->applied : false;
    };
    const auto add = signed_cmd("whitelist-add", T);
    const auto remove = signed_cmd("whitelist-remove", T + 5);
    EXPECT_TRUE(run(add, T));
    EXPECT_TRUE(run(remove, T + 5));
    // A reconnect delivers both again, in the old order.
    EXPECT_FALSE(run(add, T + 20));
    EXPECT_FALSE(run(remove, T + 21));
    // A different event that is older than the removal does not undo it either.
    EXPECT_FALSE(run(signed_cmd("whitelist-add", T + 2), T + 22));
    EXPECT_EQ(slurp(dir / "whitelist.txt"), "\n");
    // Another subject is not held back by it.
    EXPECT_TRUE(run(signed_cmd("kick", T + 1), T + 23));
    // A newer add goes through.
    EXPECT_TRUE(run(signed_cmd("whitelist-add", T + 30), T + 30));
    EXPECT_EQ(slurp(dir / "whitelist.txt"), "\n" + np + "\n");

    // The record forgets what no freshness check would let through again.
    EXPECT_TRUE(run(signed_cmd("blacklist-add", T + 700), T + 700));
    const std::string ledger = slurp(dir / server_main::APPLIED_FILE);
    EXPECT_EQ(ledger.find(hex_encode(add.id)), std::string::npos) << ledger;
    // A damaged record is started afresh rather than blocking every command.
    std::ofstream(dir / server_main::APPLIED_FILE, std::ios::trunc) << "{oops";
    EXPECT_TRUE(run(signed_cmd("blacklist-remove", T + 701), T + 701));
}

}  // namespace
}  // namespace morvatel
