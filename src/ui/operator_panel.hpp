// The operator console: a read-only window an operator sees while playing on
// their own server, drawn from the latest snapshot the server sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::operator_panel {

// What the window shows, filled from the server's snapshot.
struct OperatorPanelView {
    struct Row {
        std::string npub;
        std::string handle;
    };
    std::string server_name;
    std::uint16_t players_cur = 0, players_max = 0;
    std::uint32_t unique_today = 0;
    std::uint16_t peak_today = 0;
    std::uint64_t total_sessions = 0;
    std::uint32_t allowlist_count = 0, blocklist_count = 0;
    bool require_signin = false;
    bool announce = false;
    std::string privacy_level;
    std::vector<Row> roster;
};

// The window's lines below its heading, with "" where a separator goes.
std::vector<std::string> panel_lines(const OperatorPanelView& view);

// The "Operator Console" window: collapsed at first; it takes the mouse only
// while the cursor is not captured for play.
void draw_operator_panel(GuiIntegration& gui, const OperatorPanelView& view, bool cursor_captured);

}  // namespace morvatel::operator_panel
