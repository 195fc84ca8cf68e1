// Aiming a held plan at a site: the ghost, its colour, turning it, the
// reason a site is refused, and where a confirmed site goes next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/geom.hpp"
#include "sim/plans/plan_build.hpp"
#include "world/item.hpp"

namespace morvatel {

class Inventory;

namespace plan {

inline constexpr std::array<float, 3> GHOST_GREEN{0.2f, 0.95f, 0.35f};
inline constexpr std::array<float, 3> GHOST_YELLOW{0.95f, 0.85f, 0.15f};
inline constexpr std::array<float, 3> GHOST_RED{0.95f, 0.2f, 0.2f};
inline constexpr const char* PLACE_HELP_TEXT = "Place: left-click to confirm, right-click to cancel. Q/E rotates.";

// A plan being aimed. The anchor is the ground block under the site: cells
// rise from the row above it, as the build puts them.
struct Placement {
    std::size_t inventory_slot = 0;
    BlockPos anchor;
    std::uint8_t rotation = 0;
    bool attack_latch = false;  // the attack input was held last frame
    std::optional<PlacementError> last_shown;
};

// A site chosen for a plan, waiting for the build choice.
struct PendingBuild {
    PlanData plan;
    BlockPos anchor;
    std::uint8_t rotation = 0;
};

struct PlacementInput {
    std::optional<BlockPos> pick;
    bool rotate_left = false, rotate_right = false;
    bool live = false, attack = false, use = false;
    bool creative = false;
    bool speaks = false;  // this player's refusals reach the notice line
};

struct PlacementFrame {
    enum class Outcome : std::uint8_t { Aiming, Ended, Cancelled, Choose, Guide };
    Outcome outcome = Outcome::Aiming;
    std::vector<BlockPos> ghost;  // empty: the wireframe is cleared
    std::array<float, 3> colour = GHOST_RED;
    std::optional<std::pair<std::string, double>> notice;  // text and seconds
    std::optional<PendingBuild> choice;                   // Choose
    std::optional<build_guide::BuildGuide> guide;         // Guide
};

// Where the inspect dialog starts a placement: the block above the aimed one,
// else the ground about three blocks ahead of the feet.
BlockPos placement_start(std::optional<BlockPos> pick, std::array<float, 3> position, float yaw, float pitch);

// One frame of aiming. The placement is updated in place; it ends with every
// outcome but Aiming.
PlacementFrame step_placement(Placement& p, const World& world, const BlockRegistry& reg, const Inventory& inv,
                              std::span<const BlockPos> players, const PlacementInput& in);

// The guide of a plan laid from a placement sits where the build would put it.
build_guide::BuildGuide guide_at(const PlanData& plan, BlockPos anchor, std::uint8_t rotation);

}  // namespace plan
}  // namespace morvatel
