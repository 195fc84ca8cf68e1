// Timed races on the desktop: the start line, the clock and ghost sampling of
// each tick, the finish with its result, and the ghost runners drawn beside
// the player. The courses and records live in src/scenario.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/geom.hpp"
#include "scenario/trial_bests.hpp"

namespace morvatel {

struct GameState;
struct TrialSession;
struct World;
class BlockRegistry;

struct ActiveTrial {
    std::string id;
    std::string name;
    std::vector<GhostFrame> frames;
    std::uint32_t elapsed = 0;
    bool running = true;
    bool finished = false;
    std::optional<std::vector<GhostFrame>> best_ghost;
    std::optional<RivalGhost> rival;
    std::array<float, 3> finish{};
    float finish_radius = 0;
    // The runner stands on the start line; until then nothing counts.
    bool on_line = true;
    // Where the runner was put on the line, and whether the clock runs: from
    // the first tick the runner may move, or for a race whose briefing says
    // so, from the first tick the runner has moved off that spot.
    std::array<float, 3> line{};
    bool clock_started = false;
    // The finish beacon's lanterns once it stands; the race takes them down again.
    bool beacon_built = false;
    std::vector<BlockPos> beacon;
};

struct TrialOutcome {
    std::string id;
    std::string name;
    std::string text;
    bool new_best = false;
};

namespace race_play {

inline constexpr std::size_t MAX_GHOST_FRAMES = 12000;
inline constexpr std::uint16_t BEACON_BLOCK = 193;

using GhostBox = std::tuple<std::array<float, 3>, std::array<float, 3>, std::array<float, 4>>;

// The first block from y 95 down that is neither air nor water; 62 for none.
std::int32_t surface_at(const World& world, std::int32_t x, std::int32_t z);
// The same, looking through trees and plants to the ground they stand on.
std::int32_t ground_at(const World& world, const BlockRegistry& registry, std::int32_t x, std::int32_t z);
// Starts the race of that exact id; any other id changes nothing. Start
// columns not in play yet are made on the workers; the runner takes the line
// once they stand, and the clock waits until the runner can see and move.
// Only in a world made for the race do the trees the world grew around the
// start and the finish give way; elsewhere the ground stays as it is and the
// beacon stands on whatever is there. No placed block is ever touched.
void start_trial(GameState& gs, std::string_view id);
// Puts the runner on the start line, facing the finish, when the columns
// around the start are in play; false while they are not.
bool take_line(GameState& gs);
// Where the finish beacon's pillar stands, while a race runs.
std::optional<std::array<float, 3>> beacon_at(const GameState& gs);
// (covered, course length) in whole blocks; (0, 0) without a race.
std::pair<std::uint32_t, std::uint32_t> race_distance(const GameState& gs);
// One tick of the race: beacon, ghost frame, clock, finish.
void tick(GameState& gs);
// A ghost runs its recorded line this far to the side: on the line it ran
// from, it would stand inside the runner's camera and fill the view.
inline constexpr float GHOST_LANE = 1.25f;
// One lane to the right of the course (start to finish), GHOST_LANE long.
std::array<float, 2> lane_step(const ActiveTrial& t);
// The ghost runners' body and head boxes at the race's current frame, the
// best run's a lane to the right, a rival's a lane to the left.
std::vector<GhostBox> ghost_boxes(const TrialSession& trial);
// Drops the race without a result; false when none ran.
bool stop(GameState& gs);
// Takes the finish beacon down, as the world is left or saved; a race still
// running puts it up again on its next tick.
void take_down_beacon(GameState& gs);
// Puts the running race's beacon up when its column is in play.
void put_up_beacon(GameState& gs);
// Starts the race of the outcome or the running race again.
void restart(GameState& gs);

}  // namespace race_play
}  // namespace morvatel
