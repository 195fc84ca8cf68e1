// Building a plan: checking a site, locking the blocks, raising the cells a
// few a tick, and the plaque when it stands.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/geom.hpp"
#include "world/block_change.hpp"
#include "world/item.hpp"

namespace morvatel {

struct World;
struct BlockRegistry;
class Inventory;

namespace plan {

inline constexpr std::size_t MAX_PLAN_CELLS = 32768;

enum class PlacementError : std::uint8_t { None, Blocked, NoFoundation, PlayerInWay, Unloaded, Damaged };
std::string_view placement_error_text(PlacementError e);

// A plan whose cells leave its box, or that is too big, could reach far
// outside the site; such a plan is refused everywhere.
bool is_buildable(const PlanData& p);

// Footprint after the turn.
std::pair<std::uint8_t, std::uint8_t> rotated_footprint(const PlanData& p, std::uint8_t rotation);

// Cells go at origin + (0, 1, 0) + their offset: the origin row is the ground.
PlacementError validate_placement(const World& world, const BlockRegistry& reg, const PlanData& p, BlockPos origin,
                                  std::uint8_t rotation, std::span<const BlockPos> players);

std::map<std::uint16_t, std::uint32_t> cell_block_counts(std::span<const CapturedCell> cells);
bool inventory_has_materials(std::span<const CapturedCell> cells, const Inventory& inv);

struct MissingMaterial {
    std::uint16_t block = 0;
    std::uint32_t needed = 0;
};
using StartResult = std::variant<BlockPos, PlacementError, MissingMaterial>;

// Takes the blocks (none in Creative) and sets up the site. A build already
// at that origin gives back what it still held: to the inventory, the rest
// dropped at `feet`.
StartResult start_build(World& world, const BlockRegistry& reg, std::string_view authored_in, PlanData p,
                        std::uint8_t rotation, BlockPos origin, Inventory& inv, std::span<const BlockPos> players,
                        BlockPos feet);

// One building call: up to two cells. A cell whose spot has been taken since
// (a block other than air or water, or a block entity) is left alone; its
// locked block comes back when the build completes.
std::vector<BlockChange> tick_build(World& world, BlockPos origin);
bool build_is_complete(const World& world, BlockPos origin);
// Removes the anchor, sets the plaque and leaves the blocks no cell used to
// be laid in a grave (`World::pending_graves`).
std::optional<BlockPos> complete_build(World& world, BlockPos origin);

struct BuildFinished {
    std::string plan_name;
    std::optional<BlockPos> plaque;
};
// Every anchor, once a tick; each placed block (plaques too) joins `edits`.
std::vector<BuildFinished> run_building_phase(World& world, std::vector<BlockChange>& edits);

}  // namespace plan

// The build guide: a plan laid out as markers for building by hand.
namespace build_guide {

struct BuildGuide {
    std::string plan_name;
    std::vector<CapturedCell> cells;  // in the site's orientation
    BlockPos origin;
};

enum class CellStatus : std::uint8_t { Done, Missing, Wrong };

struct CellCheck {
    BlockPos pos;
    CellStatus status = CellStatus::Done;
};
std::vector<CellCheck> verify(std::span<const CapturedCell> cells, BlockPos origin, const World& world);

// Block ids still needed, most first, then by id.
std::vector<std::pair<std::uint16_t, std::uint32_t>> remaining_materials(std::span<const CapturedCell> cells,
                                                                         BlockPos origin, const World& world);
void sort_counts(std::vector<std::pair<std::uint16_t, std::uint32_t>>& counts);

using Marker = std::pair<BlockPos, std::array<float, 4>>;
struct Refresh {
    bool finished = false;  // every cell holds its block: the guide is over
    std::vector<Marker> markers;
};
// Wrong cells red, missing cells of the lowest unfinished layer bright, the rest faint.
Refresh refresh(const BuildGuide& guide, const World& world);

struct PanelCounts {
    std::size_t done = 0, missing = 0, wrong = 0, total = 0;
    std::size_t layer = 0, layers = 0;  // 1-based layer being built, and how many there are
};
PanelCounts panel_counts(const BuildGuide& guide, const World& world);

inline constexpr const char* FINISHED_TEXT = "You built it! Nicely done. 🛖";

}  // namespace build_guide
}  // namespace morvatel
