// A headless game that has run a world's load to the end, as the loading
// screen does over its frames.
#pragma once

#include <memory>
#include <string>

#include "app/game_state.hpp"

namespace morvatel::test {

inline void load_fully(GameState& gs) {
    gs.begin_load();
    while (gs.step_load(64) > 0) {
    }
}

// Empty folder: the fresh world a new game starts in.
inline std::unique_ptr<GameState> entered_world(const std::string& folder, int render_distance) {
    auto gs = GameState::create(nullptr);
    gs->display.settings.render_distance = render_distance;
    if (!folder.empty()) gs->enter_world(folder);
    load_fully(*gs);
    return gs;
}

}  // namespace morvatel::test
