// The world-wide lists and maps that belong to the world as a whole (plans,
// raids, waypoints, exhibits, plots, villages, hideouts...). They live in the
// world so that they are saved and reset with it; the subsystems that own them
// in meaning read and change them directly.
#pragma once

namespace morvatel {

struct WorldLists {
    // Resets what World::clear resets; the rest is kept.
    void clear_world_lists() {}
};

}  // namespace morvatel
