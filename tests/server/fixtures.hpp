// Shared helpers: a worlds folder of its own per test, and a capture of the
// lines one module logs.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "common/log.hpp"
#include "common/process_settings.hpp"

namespace morvatel::test {

class TempWorlds {
public:
    TempWorlds() {
        static std::atomic<int> counter{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("morvatel-server-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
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

class LogCapture {
public:
    explicit LogCapture(const char* module)
        : logger_(log::get(module)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
        logger_->sinks().push_back(sink_);
    }
    ~LogCapture() { std::erase(logger_->sinks(), sink_); }
    std::vector<std::string> lines() { return sink_->last_formatted(); }
    std::size_t count_containing(const std::string& text) {
        std::size_t n = 0;
        for (const auto& l : sink_->last_raw())
            if (std::string(l.payload.data(), l.payload.size()).find(text) != std::string::npos) ++n;
        return n;
    }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace morvatel::test
