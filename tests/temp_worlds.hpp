// A worlds folder of its own for one test: MORVATEL_WORLDS_DIR points at it
// while the test runs, and it is removed afterwards.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "common/process_settings.hpp"

namespace morvatel::test {

class TempWorlds {
public:
    TempWorlds() {
        static std::atomic<int> counter{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("morvatel-test-worlds-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir_);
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
