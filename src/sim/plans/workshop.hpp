// The Workshop's rules: blowing a block up into its cage, growing and
// shrinking, picking and editing quarter-block cells, and turning a project
// into a design every block of its type wears.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "world/micro_model_data.hpp"
#include "save/workshop_projects.hpp"
#include "world/designs.hpp"
#include "world/item.hpp"

namespace morvatel {
struct World;
}

namespace morvatel::workshop {

inline constexpr std::uint32_t GROW_TICKS = 18;
inline constexpr std::uint32_t SHRINK_TICKS = 7;
// Design texture layers start after the generated ones.
inline constexpr std::uint32_t FIRST_DESIGN_LAYER = 506;

struct LockedCellHit {
    std::uint32_t project_id = 0;
    Cell3 cell{};
    Cell3 normal{};
    Cell3 adjacent{};
    float distance = 0;
};

std::uint32_t add(WorkshopProjects& list, WorkshopTarget target, std::uint8_t mode, Cell3 origin);
void note_blow_up_aim(WorkshopProjects& list, Cell3 origin, Cell3 anchor, std::uint16_t block);
void note_blow_up_release(WorkshopProjects& list, Cell3 origin);
void note_avatar_blow_up_aim(WorkshopProjects& list, Cell3 origin);
void note_avatar_blow_up_locked(WorkshopProjects& list, Cell3 origin);
void tick_blow_ups(WorkshopProjects& list, std::uint32_t ticks);
std::vector<Cell3> blown_up_origins(const WorkshopProjects& list);
std::optional<LockedCellHit> pick_locked_cell(const WorkshopProjects& list, std::array<float, 3> eye,
                                              std::array<float, 3> direction);
// How far along the ray the figure standing at `base` (feet, turned by `yaw`,
// life size times `scale`) is hit; none for a miss or an eye inside it.
std::optional<float> pick_avatar_mannequin(std::array<float, 3> eye, std::array<float, 3> direction,
                                           std::array<float, 3> base, float yaw, float scale);
bool apply_edit(WorkshopProjects& list, std::uint32_t id, Cell3 cell, EditOp op, std::uint16_t block);
// Starts the shrink of a blow-up that is not already shrinking.
bool deflate(WorkshopProjects& list, std::uint32_t id);

WorkshopProject* find(WorkshopProjects& list, std::uint32_t id);
const WorkshopProject* find(const WorkshopProjects& list, std::uint32_t id);
// The first project at origin that is not pinned.
WorkshopProject* at_origin(WorkshopProjects& list, Cell3 origin);

bool apply(EditBuffer& buffer, Cell3 cell, EditOp op, std::uint16_t block, Symmetry symmetry);
AuthoredFaces to_authored_faces(const EditBuffer& buffer, const std::function<std::uint32_t(std::uint16_t)>& colour);
MicroModelData to_micro_model(const EditBuffer& buffer);

std::vector<Cell3> blow_up_cage_cells(Cell3 anchor);
bool blow_up_cage_clear(const World& world, Cell3 anchor, std::optional<Cell3> except);

bool commit_project_override(const WorkshopProject& project, OverrideRegistry& registry, std::uint32_t first_layer);
std::optional<PlanData> capture_box_as_plan(const World& world, Cell3 corner, std::int32_t size);

// The scale a blow-up is drawn at: growing, locked, or shrinking back to 1.
float display_scale(const BlowUp& b);

}  // namespace morvatel::workshop
