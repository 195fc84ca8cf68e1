// A worlds folder of its own for each test, and a log capture.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/log.hpp"
#include "common/process_settings.hpp"

// Suites derive from this through an alias, and the alias becomes the suite name that goes into
// the folder name.
class WorldsDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = std::filesystem::temp_directory_path() /
               (std::string("morvatel-save-") + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" +
                info->name());
        // A run that crashed could have left a folder of the same name behind.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        ::setenv("MORVATEL_WORLDS_DIR", root.c_str(), 1);
        // The settings are read from the environment here, so this has to follow setenv and come
        // before any save call.
        morvatel::set_process_settings(morvatel::settings_from_environment());
        logger = morvatel::log::get("morvatel_engine::save");
        sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
        logger->sinks().push_back(sink);
    }
    void TearDown() override {
        auto& sinks = logger->sinks();
        // The logger outlives the test, so its sink must go, or later messages would still reach
        // it.
        std::erase(sinks, sink);
        ::unsetenv("MORVATEL_WORLDS_DIR");
        // Without this second read the settings would keep pointing at the folder removed next.
        morvatel::set_process_settings(morvatel::settings_from_environment());
        std::filesystem::remove_all(root);
    }
    std::string logged() const {
        std::string all;
        for (const auto& line : sink->last_formatted()) all += line;
        return all;
    }

    std::filesystem::path root;
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
};
