// Blueprint paper, sheets laid on floors, and turning what stands on the
// paper (or a flat picture on a wall) into a plan.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/geom.hpp"
#include "world/block_entity.hpp"
#include "world/item.hpp"
#include "sim/edits/blueprint_attach.hpp"

namespace morvatel {

struct World;
struct BlockRegistry;
class Inventory;

namespace plan {

inline constexpr std::int32_t MAX_EXTENT = 32;

struct CaptureCandidate {
    PlanData plan;
    std::vector<BlockPos> paper_tiles;
};

// Why a capture failed; the player reads capture_error_text of it.
enum class CaptureError : std::uint8_t { NoPaper, NotFlat, TooLarge, Empty };
std::string_view capture_error_text(CaptureError e);

using CaptureResult = std::variant<CaptureCandidate, CaptureError>;

// What stands on the paper sheet holding `start`, cut at the sheet's box.
CaptureResult capture(const World& world, BlockPos start, std::string_view authored_in);
// The picture of connected blocks in the wall plane of the clicked face.
CaptureResult capture_art(const World& world, BlockPos clicked, std::array<std::int32_t, 3> normal,
                          std::string_view authored_in);

enum class ParentRelation : std::uint8_t { Copy, Derivative };
struct Parent {
    std::size_t slot = 0;
    ParentRelation relation = ParentRelation::Copy;
    bool operator==(const Parent&) const = default;
};
// The held master plan the new one copies, or else the last one it shares at
// least half its cells with.
std::optional<Parent> detect_parent(const PlanData& fresh, std::span<const std::pair<std::size_t, const PlanData*>> candidates);

// Sets the chain of a committed plan: the parent's lineage (if any), then its own link.
void apply_lineage(PlanData& p, const PlanData* parent);

struct PendingCapture {
    CaptureCandidate candidate;
    std::optional<Parent> parent;
    // The parent's identity when it was found: a slot that holds another plan by commit time lends nothing.
    std::array<std::uint8_t, 32> parent_hash{};
    bool mark_derivative = false;
};

// Finds the parent among the inventory's plans.
PendingCapture make_pending(CaptureCandidate candidate, const Inventory& inv);

struct CommitResult {
    bool added = false;  // false: nothing changed, the inventory has no room
    PlanData plan;
    std::vector<BlockPos> paper_tiles;  // where paper was spent
};
// Commits only when the plan fits; spends only blank paper, never a sheet laid since.
CommitResult commit_capture(World& world, Inventory& inv, const PendingCapture& pending);

}  // namespace plan
}  // namespace morvatel
