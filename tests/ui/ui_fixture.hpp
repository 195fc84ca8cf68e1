// A worlds folder and a working directory of their own for each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/process_settings.hpp"

// The directories exist only between SetUp and TearDown, so a derived fixture that overrides
// either must call the one here.
class TempWorldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        base = std::filesystem::temp_directory_path() /
               (std::string("morvatel-ui-") + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" +
                info->name());
        // Folders left by a run that died before TearDown could share this name if the process id
        // comes round again.
        std::filesystem::remove_all(base);
        root = base / "worlds";
        std::filesystem::create_directories(root);
        ::setenv("MORVATEL_WORLDS_DIR", root.c_str(), 1);
        // Settings are read from the environment at this call, so the variable has to be set
        // first.
        morvatel::set_process_settings(morvatel::settings_from_environment());
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(base);
    }
    void TearDown() override {
        // The process steps out of the folder before it is deleted.
        std::filesystem::current_path(old_cwd);
        ::unsetenv("MORVATEL_WORLDS_DIR");
        // Rereading after the unset keeps the deleted folder's path out of later tests in the same
        // process.
        morvatel::set_process_settings(morvatel::settings_from_environment());
        std::filesystem::remove_all(base);
    }
    std::filesystem::path base, root, old_cwd;
};
