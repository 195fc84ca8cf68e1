// The single owner of the running desktop game. Lives on the main thread and is
// passed by exclusive reference to the frame and the tick; nothing is locked.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/frame_pacing.hpp"
#include "app/game_window.hpp"
#include "app/graphics_settings.hpp"
#include "common/player_intent.hpp"
#include "ui/gui_integration.hpp"
#include "ui/loading_screen.hpp"
#include "world/block.hpp"
#include "world/world.hpp"

namespace morvatel {

struct SplashMode {
    Clock::time_point started;
};
struct MenuMode {};
struct LoadingMode {
    LoadingState state;
};
struct PlayingMode {};
struct PausedMode {
    bool confirm_quit = false;
    bool confirm_creative = false;
};
using GameMode = std::variant<SplashMode, MenuMode, LoadingMode, PlayingMode, PausedMode>;

GameModeKind mode_kind(const GameMode& mode);

struct GameState {
    // Window and GUI; the window is null for a headless game state.
    std::unique_ptr<GameWindow> window;
    std::unique_ptr<GuiIntegration> gui;
    std::pair<int, int> headless_size{1280, 720};

    // World.
    BlockRegistry block_registry;
    World world;
    std::string world_name = "default";
    std::uint32_t time_of_day = 7500;
    std::uint64_t tick_count = 0;

    GraphicsSettings settings;
    GameMode mode = SplashMode{Clock::now()};
    PlayMode play_mode = PlayMode::Survival;
    bool debug_hud = false;
    bool cursor_captured = false;
    bool quit_requested = false;

    // Frame clocks.
    std::optional<Clock::time_point> last_menu_frame;
    Clock::time_point frame_started = Clock::now();
    Clock::time_point last_frame_at = Clock::now();

    // Builds the game state in start-up order; window may be null (headless).
    static std::unique_ptr<GameState> create(std::unique_ptr<GameWindow> window);

    std::pair<int, int> surface_size() const;
    void capture_cursor();
    void release_cursor();

    // One frame: pacing, the mode's screen, the world step, drawing.
    void update_and_render();
};

}  // namespace morvatel
