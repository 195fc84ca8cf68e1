/*
 * Checks how the command line picks a run mode and what starting up does before a game exists. The
 * first half feeds argument lists to choose_run_mode and compares the mode and path it returns.
 * The second half reads a cached identity from a folder, then passes the chosen mode on to
 * run_mode to see that a help request prints its text and returns.
 */
#include <gtest/gtest.h>

#include "app/run_mode.hpp"

namespace morvatel {
namespace {

// The mode follows a fixed ranking, not the order of the words: --server wins over --help and
// --shot-3p wherever it stands. Flags match as whole words, so --serverx is ignored, and the first
// word is examined as well. --screenshot falls back to its default path when another flag follows,
// while --shot-lobby takes the next word as it is, even "-x" or an empty one. Of two --screenshot
// flags the first gives the path.
TEST(RunMode, ChooserTable) {
    struct Case {
        std::vector<std::string> args;
        RunMode mode;
        std::string path;
    };
    const Case cases[] = {
        {{"morvatel"}, RunMode::Desktop, ""},
        {{"morvatel", "--shot-3p", "--server"}, RunMode::Server, ""},
        {{"morvatel", "--admin-sign", "ban x"}, RunMode::AdminSign, ""},
        {{"morvatel", "--admin", "cmd.json"}, RunMode::Admin, ""},
        {{"morvatel", "--screenshot"}, RunMode::Screenshot, "screenshot.png"},
        {{"morvatel", "--screenshot", "out.png"}, RunMode::Screenshot, "out.png"},
        {{"morvatel", "--screenshot", "--shot-lobby"}, RunMode::Screenshot, "screenshot.png"},
        {{"morvatel", "--shot-lobby", "pics"}, RunMode::ShotLobby, "pics"},
        {{"morvatel", "--shot-lobby", "-x"}, RunMode::ShotLobby, "-x"},
        {{"morvatel", "--shot-lobby", ""}, RunMode::ShotLobby, ""},
        {{"morvatel", "--screenshot", "a.png", "--screenshot", "b.png"}, RunMode::Screenshot, "a.png"},
        {{"morvatel", "--dump-textures"}, RunMode::DumpTextures, "/tmp/morvatel-default-pack"},
        {{"--server"}, RunMode::Server, ""},
        {{"morvatel", "--serverx", "server"}, RunMode::Desktop, ""},
        {{"morvatel", "--help"}, RunMode::Help, ""},
        {{"morvatel", "-h"}, RunMode::Help, ""},
        {{"morvatel", "--help", "--server"}, RunMode::Server, ""},
    };
    for (const auto& c : cases) {
        auto got = choose_run_mode(c.args);
        EXPECT_EQ(got.mode, c.mode) << testing::PrintToString(c.args);
        EXPECT_EQ(got.path, c.path) << testing::PrintToString(c.args);
    }
}

}  // namespace
}  // namespace morvatel

#include <filesystem>
#include <fstream>

#include "app/startup.hpp"

namespace morvatel {
namespace {

// The folder name carries the process id, so test processes running side by side do not share one.
TEST(Startup, CachedIdentityIsHandedBack) {
    auto dir = std::filesystem::temp_directory_path() / ("morvatel_identity_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string key = "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d";

    EXPECT_FALSE(init_identity(dir)) << "no file: a guest";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // init_identity reads it.
    std::ofstream(dir / "varnet_identity.json") << "{\"pubkey_hex\":\"" + key + "\"}";
    auto identity = init_identity(dir);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->pubkey_hex, key);
    // The file holds just the hex key, so the npub form has to be worked out from it.
    EXPECT_EQ(identity->npub, "npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6");
    std::ofstream(dir / "varnet_identity.json") << "{\"pubkey_hex\":\"" + key + "\",\"pubkey_hex\":\"" + key + "\"}";
    // Both entries carry the same value, yet the file is refused: the repeated name alone is
    // enough.
    EXPECT_FALSE(init_identity(dir)) << "a key named twice: a guest";
    std::filesystem::remove_all(dir);
}

TEST(Startup, HelpPrintsUsageAndStartsNothing) {
    struct Case {
        std::vector<std::string> args;
        std::vector<const char*> names;
    };
    const Case cases[] = {
        {{"morvatel", "--help"}, {"--server", "--pair-server", "--screenshot", "--shot-3p", "--dump-textures"}},
        // The server's own options, and no server: the call returns at once.
        {{"morvatel", "--server", "--help"}, {"--world", "--port", "--autosave", "MORVATEL_WS_PORT"}},
        {{"morvatel", "--server", "-h"}, {"--max-players"}},
    };
    for (const Case& c : cases) {
        // The capture must begin before run_mode prints and is ended by the call that fetches the
        // text, so each case sees its own output.
        testing::internal::CaptureStdout();
        int status = run_mode(choose_run_mode(c.args), c.args, std::nullopt);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0) << c.args.back();
        for (const char* word : c.names) EXPECT_NE(out.find(word), std::string::npos) << word;
    }
}

}  // namespace
}  // namespace morvatel
