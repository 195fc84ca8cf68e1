/*
 * Picks the program's mode by looking up a fixed table of mode words in the command line.
 * choose_run_mode takes the first table row whose word occurs among the arguments and, for modes
 * that write to a path, asks following_argument for it. With no match the default RunChoice
 * stands, which is the desktop game.
 */
#include "app/run_mode.hpp"

#include <algorithm>

namespace morvatel {

namespace {
// default_path does two jobs: a value marks the mode as one that may be followed by a path, and is
// the path used when none follows.
struct Word {
    const char* text;
    RunMode mode;
    const char* default_path;  // null: the mode takes the whole argument list
};

// The order of the rows is the priority, not the order on the command line: "--screenshot
// --server" runs the server. A new row's place therefore decides which words it beats.
constexpr Word WORDS[] = {
    {"--pair-server", RunMode::PairServer, nullptr},
    {"--refresh-delegation", RunMode::RefreshDelegation, nullptr},
    {"--show-connect", RunMode::ShowConnect, nullptr},
    {"--admin", RunMode::Admin, nullptr},
    {"--admin-publish", RunMode::AdminPublish, nullptr},
    {"--admin-sign", RunMode::AdminSign, nullptr},
    {"--server", RunMode::Server, nullptr},
    {"--screenshot", RunMode::Screenshot, "screenshot.png"},
    {"--shot-lobby", RunMode::ShotLobby, "/tmp/lobby-shots"},
    {"--shot-signin", RunMode::ShotSignin, "/tmp/signin-dialog.png"},
    {"--shot-painter", RunMode::ShotPainter, "/tmp/workshop-painter.png"},
    {"--shot-workshop", RunMode::ShotWorkshop, "/tmp/workshop-inworld.png"},
    {"--shot-3p", RunMode::Shot3p, "tools/smoke/out/play-3p.png"},
    {"--dump-textures", RunMode::DumpTextures, "/tmp/morvatel-default-pack"},
    // Last: a mode word given with it runs that mode.
    {"--help", RunMode::Help, nullptr},
    {"-h", RunMode::Help, nullptr},
};
}  // namespace

// This text is not built from WORDS, so a new mode needs a line in both.
const char* run_modes_help() {
    return "usage: morvatel [mode] [options]\n"
           "With no mode word the desktop game starts. Modes:\n"
           "  --server [--world NAME] [--port N] ...  run the dedicated server\n"
           "  --pair-server                           pair this server with an operator\n"
           "  --refresh-delegation                    renew the server's delegation\n"
           "  --show-connect                          print how players connect\n"
           "  --admin, --admin-publish, --admin-sign  operator tools\n"
           "  --screenshot [PATH]                     headless world picture (screenshot.png)\n"
           "  --shot-lobby [FOLDER]                   headless lobby pictures (/tmp/lobby-shots)\n"
           "  --shot-signin [PATH]                    headless sign-in dialog picture\n"
           "  --shot-painter [PATH]                   headless face-painter picture\n"
           "  --shot-workshop [PATH]                  headless workshop picture\n"
           "  --shot-3p [PATH]                        headless camera check\n"
           "  --dump-textures [FOLDER]                write the default texture pack\n"
           "  --help                                  this text\n";
}

std::string following_argument(const std::vector<std::string>& args, const std::string& word,
                               const std::string& fallback) {
    auto it = std::find(args.begin(), args.end(), word);
    // Also keeps the read below inside the list when the word is the last argument.
    if (it == args.end() || it + 1 == args.end()) return fallback;
    const std::string& next = *(it + 1);
    // "--screenshot a.png" gives "a.png", while "--screenshot --port" gives the fallback.
    if (next.starts_with("--")) return fallback;
    return next;
}

RunChoice choose_run_mode(const std::vector<std::string>& args) {
    for (const Word& w : WORDS) {
        if (std::find(args.begin(), args.end(), w.text) == args.end()) continue;
        RunChoice c{w.mode, {}};
        // Modes without a default leave the path empty.
        if (w.default_path) c.path = following_argument(args, w.text, w.default_path);
        return c;
    }
    return {};
}

}  // namespace morvatel
