/*
 * Runs the aiming of a held plan, one call per frame: the input moves and turns the placement, the
 * site is judged, and the returned frame tells the caller what to draw, what to say and whether
 * aiming is over. The placement carries anchor, rotation and the last refusal from frame to frame,
 * while the plan itself is read from its slot anew each time.
 */
#include "sim/plans/plan_placement.hpp"

#include <cmath>
#include <fmt/format.h>

#include "items/inventory.hpp"
#include "world/plan_registry.hpp"

namespace morvatel::plan {

BlockPos placement_start(std::optional<BlockPos> pick, std::array<float, 3> position, float yaw, float pitch) {
    if (pick) return {pick->x, pick->y + 1, pick->z};
    // Looking up or down shortens the step: 3 blocks when level, 1.5 at a pitch of 60 degrees. Yaw
    // 0 points towards negative z.
    const double ahead = 3.0 * std::cos(static_cast<double>(pitch));
    return {floor_to_i32(position[0] - std::sin(static_cast<double>(yaw)) * ahead), floor_to_i32(position[1] - 1.0),
            floor_to_i32(position[2] - std::cos(static_cast<double>(yaw)) * ahead)};
}

build_guide::BuildGuide guide_at(const PlanData& plan, BlockPos anchor, std::uint8_t rotation) {
    return {plan.name, rotate_cells(plan.cells, plan.width, plan.depth, rotation), {anchor.x, anchor.y + 1, anchor.z}};
}

PlacementFrame step_placement(Placement& p, const World& world, const BlockRegistry& reg, const Inventory& inv,
                              std::span<const BlockPos> players, const PlacementInput& in) {
    PlacementFrame out;
    const Slot* held = p.inventory_slot < inv.slots.size() ? &inv.slots[p.inventory_slot] : nullptr;
    if (!held || !*held || !(*held)->item.is_plan()) {
        out.outcome = PlacementFrame::Outcome::Ended;
        return out;
    }
    const PlanData plan = *(*held)->item.as_plan();
    if (in.pick) p.anchor = *in.pick;
    // Adding 3 is a quarter turn back without going below zero, so 0 becomes 3.
    if (in.rotate_left) p.rotation = static_cast<std::uint8_t>((p.rotation + 3) % 4);
    if (in.rotate_right) p.rotation = static_cast<std::uint8_t>((p.rotation + 1) % 4);

    // Judged after the moves above, so the verdict fits the ghost drawn this frame.
    const PlacementError result = validate_placement(world, reg, plan, p.anchor, p.rotation, players);
    const bool buildable = is_buildable(plan);
    // A damaged plan draws nothing: its cells could lie anywhere.
    const auto cells = buildable ? rotate_cells(plan.cells, plan.width, plan.depth, p.rotation)
                                 : std::vector<CapturedCell>{};
    const bool have = in.creative || inventory_has_materials(cells, inv);
    out.ghost.reserve(cells.size());
    for (const CapturedCell& c : cells) out.ghost.push_back({p.anchor.x + c.rx, p.anchor.y + 1 + c.ry, p.anchor.z + c.rz});
    out.colour = result != PlacementError::None ? GHOST_RED : have ? GHOST_GREEN : GHOST_YELLOW;

    const bool pressed = in.live && in.attack;
    if (in.speaks && result != PlacementError::None) {
        // A new reason is shown once while aiming; a fresh press repeats it, a held button does
        // not.
        const bool same = p.last_shown == result;
        if (pressed ? !(same && p.attack_latch) : !same)
            out.notice = std::pair{std::string(placement_error_text(result)), 3.0};
    }
    // Updated only after the notice is decided, which needs last frame's values. A valid site
    // clears last_shown, so the same refusal can be spoken again later.
    p.attack_latch = pressed;
    p.last_shown = result == PlacementError::None ? std::nullopt : std::optional{result};

    if (pressed && result == PlacementError::None) {
        out.ghost.clear();
        if (have) {
            out.outcome = PlacementFrame::Outcome::Choose;
            out.choice = PendingBuild{plan, p.anchor, p.rotation};
        } else {
            out.outcome = PlacementFrame::Outcome::Guide;
            out.guide = guide_at(plan, p.anchor, p.rotation);
            out.notice.reset();
            if (in.speaks)
                out.notice = std::pair{
                    fmt::format("Build guide for «{}» laid — gather the blocks shown, then build along.", plan.name),
                    4.0};
        }
        return out;
    }
    // Reached only when no site was confirmed, so attack on a valid site wins over use in the same
    // frame.
    if (in.live && in.use) {
        out.outcome = PlacementFrame::Outcome::Cancelled;
        out.ghost.clear();
    }
    return out;
}

}  // namespace morvatel::plan
