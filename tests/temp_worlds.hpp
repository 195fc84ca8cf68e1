// A worlds folder of its own for one test: MORVATEL_WORLDS_DIR points at it
// while the test runs, and it is removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "common/process_settings.hpp"

namespace morvatel::test {

class TempWorlds {
public:
    TempWorlds() {
        // Made anew, never one a killed run of a process with the same id left.
        std::string made = (std::filesystem::temp_directory_path() / "morvatel-test-worlds-XXXXXX").string();
        if (!::mkdtemp(made.data())) std::abort();
        dir_ = made;
        setenv("MORVATEL_WORLDS_DIR", dir_.c_str(), 1);
        set_process_settings(settings_from_environment());
    }
    ~TempWorlds() {
        unsetenv("MORVATEL_WORLDS_DIR");
        set_process_settings(settings_from_environment());
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

}  // namespace morvatel::test
