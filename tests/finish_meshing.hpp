// Meshes and uploads everything a game has waiting, so a picture or a count
// taken next sees every section.
#pragma once

#include <limits>

#include "app/game_state.hpp"

namespace morvatel::test {

inline void finish_meshing(GameState& gs) {
    constexpr auto all = std::numeric_limits<std::size_t>::max();
    while (!gs.meshing_idle()) {
        gs.pump_meshes(all, all);
        if (gs.streaming.meshing && !gs.streaming.meshing->idle()) gs.streaming.meshing->wait();
    }
}

}  // namespace morvatel::test
