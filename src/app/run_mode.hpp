// Which of the program's uses a command line asks for.
#pragma once

#include <string>
#include <vector>

namespace morvatel {

enum class RunMode {
    PairServer,
    RefreshDelegation,
    ShowConnect,
    Admin,
    AdminPublish,
    AdminSign,
    Server,
    Screenshot,
    ShotLobby,
    ShotSignin,
    ShotPainter,
    ShotWorkshop,
    Shot3p,
    DumpTextures,
    Help,
    Desktop,
};

struct RunChoice {
    RunMode mode = RunMode::Desktop;
    // The output path or folder for the picture modes that take one.
    std::string path;
};

// The first run-mode word, in fixed priority order, found anywhere in args
// (the program path included), each compared whole.
RunChoice choose_run_mode(const std::vector<std::string>& args);

// What `--help` prints: the run modes and what each takes.
const char* run_modes_help();

// The argument after the first `word`, unless it starts with "--"; else fallback.
std::string following_argument(const std::vector<std::string>& args, const std::string& word,
                               const std::string& fallback);

}  // namespace morvatel
