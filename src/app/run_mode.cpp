#include "app/run_mode.hpp"

#include <algorithm>

namespace morvatel {

namespace {
struct Word {
    const char* text;
    RunMode mode;
    const char* default_path;  // null: the mode takes the whole argument list
};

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
};
}  // namespace

std::string following_argument(const std::vector<std::string>& args, const std::string& word,
                               const std::string& fallback) {
    auto it = std::find(args.begin(), args.end(), word);
    if (it == args.end() || it + 1 == args.end()) return fallback;
    const std::string& next = *(it + 1);
    if (next.starts_with("--")) return fallback;
    return next;
}

RunChoice choose_run_mode(const std::vector<std::string>& args) {
    for (const Word& w : WORDS) {
        if (std::find(args.begin(), args.end(), w.text) == args.end()) continue;
        RunChoice c{w.mode, {}};
        if (w.default_path) c.path = following_argument(args, w.text, w.default_path);
        return c;
    }
    return {};
}

}  // namespace morvatel
