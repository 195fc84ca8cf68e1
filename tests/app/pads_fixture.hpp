// A worlds folder and working directory of the test's own, the game's log
// lines, and a headless game state whose pads are SDL virtual joysticks.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/game_state.hpp"
#include "common/log.hpp"
#include "common/process_settings.hpp"
#include "virtual_pads.hpp"

namespace morvatel::test {

class PadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        base = std::filesystem::temp_directory_path() /
               (std::string("morvatel-pads-") + std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base / "worlds");
        ::setenv("MORVATEL_WORLDS_DIR", (base / "worlds").c_str(), 1);
        set_process_settings(settings_from_environment());
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(base);
        sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
        for (const char* m : LOGGERS) log::get(m)->sinks().push_back(sink);
    }
    void TearDown() override {
        gs.reset();
        for (VirtualPad& p : pads) p.detach();
        for (const char* m : LOGGERS) std::erase(log::get(m)->sinks(), sink);
        std::filesystem::current_path(old_cwd);
        ::unsetenv("MORVATEL_WORLDS_DIR");
        set_process_settings(settings_from_environment());
        std::filesystem::remove_all(base);
    }

    // A headless game state with `n` pads plugged in and seen by its backend.
    void start(std::size_t n_pads) {
        gs = GameState::create(nullptr);
        for (std::size_t i = 0; i < n_pads; ++i) plug("Pad " + std::to_string(i), static_cast<std::uint16_t>(i + 1));
        gs->players.gamepads->update();
        ASSERT_EQ(gs->players.gamepads->system().pads.size(), n_pads);
    }
    VirtualPad& plug(const std::string& name, std::uint16_t product) {
        pads.push_back(attach_pad(name, product));
        EXPECT_GE(pads.back().device, 0) << SDL_GetError();
        return pads.back();
    }
    // A press and a release, both seen by the next poll.
    void press(std::size_t pad, SDL_GameControllerButton b) {
        pads[pad].button(b, true);
        SDL_JoystickUpdate();
        pads[pad].button(b, false);
        SDL_JoystickUpdate();
    }
    // One frame of the running game that runs exactly `ticks` fixed steps.
    void frame(std::uint32_t ticks) {
        gs->clocks.step_bank = std::chrono::milliseconds(50 * ticks + 1);
        // The clock banks nothing more: streaming may take its time.
        gs->clocks.last_step_at = Clock::now() + std::chrono::hours(1);
        gs->update_and_render();
        ASSERT_EQ(gs->clocks.steps_this_frame, ticks);
    }
    std::size_t count(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& line : sink->last_formatted())
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

    static constexpr const char* LOGGERS[] = {"morvatel_engine::gamepad", "morvatel_engine::game_loop",
                                              "morvatel_engine::settings"};
    std::filesystem::path base, old_cwd;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
    std::vector<VirtualPad> pads;
    std::unique_ptr<GameState> gs;
};

}  // namespace morvatel::test
