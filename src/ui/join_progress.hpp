// The dialog over the lobby while a join is under way: what is being joined,
// the stage, and "Cancel"; after a failure, the failure and "Close".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::join_progress {

struct JoinProgressView {
    std::string title;  // "Joining {address}…"
    std::string stage;
    std::optional<std::string> failure;  // "Failed to connect: {}"
};

// True when the player pressed "Cancel" (or "Close" after a failure), or Escape.
bool draw_join_progress(GuiIntegration& gui, const JoinProgressView& view);

}  // namespace morvatel::join_progress
