#include <gtest/gtest.h>

#include "app/run_mode.hpp"

namespace morvatel {
namespace {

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
    };
    for (const auto& c : cases) {
        auto got = choose_run_mode(c.args);
        EXPECT_EQ(got.mode, c.mode) << testing::PrintToString(c.args);
        EXPECT_EQ(got.path, c.path) << testing::PrintToString(c.args);
    }
}

}  // namespace
}  // namespace morvatel
