// What the play screens keep between frames: timing history, the chat, the
// minimap cache and its last build, the map view, the fund dialog and reserve.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/frame_stats.hpp"
#include "render/minimap.hpp"
#include "server/console_snapshot.hpp"
#include "ui/chat_ui.hpp"
#include "ui/hud_pieces.hpp"
#include "ui/map_ui.hpp"

namespace morvatel {

struct GameState;
class RemoteClient;

struct MinimapBuild {
    std::int32_t cx = 0, cz = 0;
    std::uint64_t tick = 0;
};

struct ScreensState {
    FrameHistory history;
    std::optional<std::chrono::steady_clock::time_point> last_frame;

    ChatState chat;
    // Runs a submitted chat line; until commands exist a line only closes the chat.
    std::function<void(GameState&, const std::string&)> dispatch;
    // The world's commands switch, read when the world is entered.
    bool commands_enabled = true;
    // The key that opened the chat also types its letter: that one text event is dropped.
    bool swallow_text_input = false;

    minimap::MinimapCache minimap;
    std::optional<MinimapBuild> minimap_built;
    map_ui::MapView map;

    hud_ui::ReserveStatus reserve;
    std::optional<hud_ui::FundDialogState> fund;

    // Set while joined to a server (not owned), and the operator's latest snapshot.
    const RemoteClient* remote = nullptr;
    std::optional<ConsoleSnapshot> operator_snapshot;

    // The title set last, and the notice already copied into the chat log.
    std::string title;
    std::optional<std::chrono::steady_clock::time_point> notice_logged;
};

}  // namespace morvatel
