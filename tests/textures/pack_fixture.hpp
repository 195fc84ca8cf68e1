// A private temp folder with a worlds folder inside, and a capture of the
// texture registry's log lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <stb_image_write.h>

#include "common/log.hpp"
#include "common/process_settings.hpp"
#include "textures/texture_registry.hpp"

namespace morvatel::texture_registry {

// Base for texture pack tests. It changes the process environment, the process settings and a
// shared logger, so TearDown has to put each of them back for the tests that follow.
class PackTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvatel-tex-XXXXXX").string();
        // mkdtemp fills in the X's in place, so pattern holds the real name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        ::setenv("MORVATEL_WORLDS_DIR", (root / "worlds").c_str(), 1);
        ::unsetenv("MORVATEL_TEXTURE_PACK");
        // Settings are a snapshot of the environment, so they are read after the variables change
        // and before texturepacks_root is asked for the folder.
        set_process_settings(settings_from_environment());
        packs = texturepacks_root();
        // The buffer keeps the newest 256 lines; older ones drop out and can't be counted.
        sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
        logger = log::get("morvatel_engine::texture_registry");
        logger->sinks().push_back(sink);
    }

    void TearDown() override {
        auto& sinks = logger->sinks();
        // Removes this fixture's own sink by pointer and leaves the logger's others in place.
        std::erase(sinks, sink);
        ::unsetenv("MORVATEL_TEXTURE_PACK");
        ::unsetenv("MORVATEL_WORLDS_DIR");
        set_process_settings(settings_from_environment());
        // With an error code given, a failed removal doesn't throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    std::vector<std::string> lines() const { return sink->last_formatted(); }

    // Counts lines that contain the text, so a line with it twice counts once.
    int count_lines(std::string_view needle) const {
        int n = 0;
        for (const std::string& line : lines()) n += line.find(needle) != std::string::npos;
        return n;
    }

    static void write_text(const std::filesystem::path& path, std::string_view text) {
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete when
        // this returns.
        std::ofstream(path, std::ios::binary) << text;
    }

    // A pack folder under the packs folder with the given manifest text.
    std::filesystem::path make_pack(const std::string& name, std::string_view manifest) {
        std::filesystem::path dir = packs / name;
        write_text(dir / "pack.json", manifest);
        return dir;
    }

    // Expects w * h * 4 bytes with no padding between rows, which is what solid makes. ASSERT_TRUE
    // needs the function to return void.
    static void write_png(const std::filesystem::path& path, int w, int h, const std::vector<std::uint8_t>& rgba) {
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4));
    }

    static std::vector<std::uint8_t> solid(int w, int h, std::array<std::uint8_t, 4> rgba) {
        std::vector<std::uint8_t> out;
        for (int i = 0; i < w * h; ++i) out.insert(out.end(), rgba.begin(), rgba.end());
        return out;
    }

    std::filesystem::path root, packs;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
    std::shared_ptr<spdlog::logger> logger;
};

}  // namespace morvatel::texture_registry
