/*
 * Keeps a list of projects and moves each blow-up through its phases: Growing while an aim is
 * held, Locked at full size, Shrinking, then removal. The note functions set a `held` flag that
 * tick_blow_ups consumes, so an aim must be noted again before the next tick or growth turns into
 * a shrink. Locked blow-ups can be hit by a ray, and apply_edit changes the 16x16x16 buffer of a
 * block project. That buffer converts to face textures or a voxel model; the last functions check
 * the cage, register painted faces and copy a box of the world into a plan.
 */
#include "sim/plans/workshop.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "world/world.hpp"

namespace morvatel::workshop {

// The pointer aims into the vector, so it must not be kept across add or tick_blow_ups, which can
// move or erase projects. Null means no such id.
WorkshopProject* find(WorkshopProjects& list, std::uint32_t id) {
    for (WorkshopProject& p : list.projects)
        if (p.id == id) return &p;
    return nullptr;
}

const WorkshopProject* find(const WorkshopProjects& list, std::uint32_t id) {
    for (const WorkshopProject& p : list.projects)
        if (p.id == id) return &p;
    return nullptr;
}

WorkshopProject* at_origin(WorkshopProjects& list, Cell3 origin) {
    for (WorkshopProject& p : list.projects)
        if (p.origin == origin && p.state != ProjectState::Pinned) return find(list, p.id);
    return nullptr;
}

// Returns the id rather than a pointer; callers look the project up again with find once it is in
// the list. Ids count up from next_id and do not depend on position in the list.
std::uint32_t add(WorkshopProjects& list, WorkshopTarget target, std::uint8_t mode, Cell3 origin) {
    const std::uint32_t id = list.next_id++;
    WorkshopProject p;
    p.id = id;
    p.target = target;
    p.mode = mode;
    p.origin = origin;
    list.projects.push_back(std::move(p));
    return id;
}

namespace {

// Starts with `held` already true, so the first tick counts as growth instead of a release.
BlowUp fresh_blow_up(Cell3 anchor) { return BlowUp{0, 0, 1.0f, anchor, BlowUpPhase::Growing, true}; }

// A shrinking blow-up ignores the aim: once a shrink has begun it runs to its end and cannot be
// turned back into growth.
void hold(WorkshopProject& p) {
    if (p.blow_up && p.blow_up->phase != BlowUpPhase::Shrinking) p.blow_up->held = true;
}

WorkshopProject* first_avatar(WorkshopProjects& list) {
    for (WorkshopProject& p : list.projects)
        if (p.target.is_avatar()) return &p;
    return nullptr;
}

}  // namespace

// An unpinned project already at origin is only held, and the anchor and block passed in are then
// ignored. A pinned one does not count, so a new project can start on the same spot.
void note_blow_up_aim(WorkshopProjects& list, Cell3 origin, Cell3 anchor, std::uint16_t block) {
    if (WorkshopProject* p = at_origin(list, origin)) {
        hold(*p);
        return;
    }
    std::uint32_t id = add(list, {WorkshopTarget::Block{block}}, 0, origin);
    find(list, id)->blow_up = fresh_blow_up(anchor);
}

// Affects the Growing phase alone; a Locked blow-up stays up when the aim goes away. The shrink
// itself starts in the next tick_blow_ups.
void note_blow_up_release(WorkshopProjects& list, Cell3 origin) {
    WorkshopProject* p = at_origin(list, origin);
    if (p && p->blow_up && p->blow_up->phase == BlowUpPhase::Growing) p->blow_up->held = false;
}

// At most one avatar project is made this way: if one exists, wherever it stands and whatever its
// state, it is held and origin is ignored.
void note_avatar_blow_up_aim(WorkshopProjects& list, Cell3 origin) {
    if (WorkshopProject* p = first_avatar(list)) {
        if (WorkshopProject* q = find(list, p->id)) hold(*q);
        return;
    }
    std::uint32_t id = add(list, {WorkshopTarget::Avatar{}}, 0, origin);
    find(list, id)->blow_up = fresh_blow_up(origin);
}

// Skips the growth and starts at full size, with grow_ticks already at its limit. Does nothing if
// an avatar project exists.
void note_avatar_blow_up_locked(WorkshopProjects& list, Cell3 origin) {
    if (first_avatar(list)) return;
    std::uint32_t id = add(list, {WorkshopTarget::Avatar{}}, 0, origin);
    find(list, id)->blow_up = BlowUp{GROW_TICKS, 0, 1.0f, origin, BlowUpPhase::Locked, true};
}

namespace {

// Eases out from 1 to 4 in three swells.
float release_scale(std::uint32_t grow_ticks) {
    // Each third of the growth adds 1 to the scale, quickly at first and then slowing. At 9 of 18
    // ticks, t is 0.5, u is 1.5, k is 1 and e is 0.5, giving 2 + 0.75 = 2.75.
    float t = std::min(static_cast<float>(grow_ticks) / static_cast<float>(GROW_TICKS), 1.0f);
    if (t >= 1.0f) return 4.0f;
    float u = 3.0f * t;
    float k = std::floor(u);
    float e = 1.0f - (u - k);
    return k + 1.0f + (1.0f - e * e);
}

}  // namespace

void tick_blow_ups(WorkshopProjects& list, std::uint32_t n) {
    // Finished projects are collected by id and erased after the loop, because erasing inside it
    // would invalidate the iteration.
    std::vector<std::uint32_t> gone;
    for (WorkshopProject& p : list.projects) {
        if (!p.blow_up) continue;
        BlowUp& b = *p.blow_up;
        switch (b.phase) {
            case BlowUpPhase::Locked:
                b.held = false;
                p.inflation = 6;
                p.state = ProjectState::BlownUp;
                break;
            case BlowUpPhase::Growing:
                // One noted aim is good for one call, however large n is, because the flag is
                // cleared below.
                if (b.held) {
                    b.grow_ticks = std::min(b.grow_ticks + n, GROW_TICKS);
                    b.held = false;
                    if (b.grow_ticks >= GROW_TICKS) {
                        b.phase = BlowUpPhase::Locked;
                        p.inflation = 6;
                        p.state = ProjectState::BlownUp;
                    } else {
                        // With 18 ticks to grow, ticks 0 to 5 stay Parked at inflation 0, 6 to 11
                        // give 2, 12 to 17 give 4, and tick 18 locks at 6.
                        float f = static_cast<float>(b.grow_ticks) / static_cast<float>(GROW_TICKS);
                        if (f >= 2.0f / 3.0f) {
                            p.inflation = 4;
                            p.state = ProjectState::BlownUp;
                        } else if (f >= 1.0f / 3.0f) {
                            p.inflation = 2;
                            p.state = ProjectState::BlownUp;
                        } else {
                            p.inflation = 0;
                            p.state = ProjectState::Parked;
                        }
                    }
                } else {
                    // Remembers the size at the moment of release, so that display_scale shrinks
                    // from there without a jump.
                    b.scale = release_scale(b.grow_ticks);
                    b.shrink_ticks = SHRINK_TICKS;
                    b.phase = BlowUpPhase::Shrinking;
                    p.inflation = 0;
                    p.state = ProjectState::Parked;
                }
                break;
            case BlowUpPhase::Shrinking: {
                const std::uint32_t old = b.shrink_ticks;
                // Stops at zero, since an unsigned subtraction would wrap when n is larger than
                // what is left.
                b.shrink_ticks = old > n ? old - n : 0;
                b.held = false;
                p.inflation = 0;
                p.state = ProjectState::Parked;
                // Removal takes the whole project, including its edit buffer, so anything to be
                // kept must be taken out before the shrink ends.
                if (old <= n) gone.push_back(p.id);
                break;
            }
        }
    }
    for (std::uint32_t id : gone) {
        auto it = std::find_if(list.projects.begin(), list.projects.end(),
                               [&](const WorkshopProject& p) { return p.id == id; });
        if (it != list.projects.end()) list.projects.erase(it);
    }
}

// False when the id is unknown, there is no blow-up, or it is shrinking already. The project stays
// in the list until tick_blow_ups has counted the shrink down.
bool deflate(WorkshopProjects& list, std::uint32_t id) {
    WorkshopProject* p = find(list, id);
    if (!p || !p->blow_up || p->blow_up->phase == BlowUpPhase::Shrinking) return false;
    BlowUp& b = *p->blow_up;
    b.scale = b.phase == BlowUpPhase::Locked ? 4.0f : release_scale(b.grow_ticks);
    b.phase = BlowUpPhase::Shrinking;
    b.shrink_ticks = SHRINK_TICKS;
    b.held = false;
    p->inflation = 0;
    p->state = ProjectState::Parked;
    return true;
}

// Lists growing, locked and shrinking blow-ups alike; an origin drops out only when its project is
// pinned or erased.
std::vector<Cell3> blown_up_origins(const WorkshopProjects& list) {
    std::vector<Cell3> out;
    for (const WorkshopProject& p : list.projects)
        if (p.state != ProjectState::Pinned && p.blow_up) out.push_back(p.origin);
    return out;
}

float display_scale(const BlowUp& b) {
    switch (b.phase) {
        case BlowUpPhase::Locked: return 4.0f;
        case BlowUpPhase::Growing: return release_scale(b.grow_ticks);
        case BlowUpPhase::Shrinking:
            // Linear from the remembered scale down to 1. Released at 2.75, it shows 2.75 with 7
            // ticks left and 1 + 1.75 * 3 / 7 = 1.75 with 3 left.
            return 1.0f + (b.scale - 1.0f) * static_cast<float>(b.shrink_ticks) / static_cast<float>(SHRINK_TICKS);
    }
    return 1.0f;
}

// --- picking ------------------------------------------------------------------

namespace {

// Clips the ray against the cube of 4 blocks a side at the anchor, then steps through its
// quarter-block cells to the first filled one. The caller must pass a project that has a blow-up
// and a direction of length 1.
std::optional<LockedCellHit> pick_one(const WorkshopProject& p, const std::array<float, 3>& eye,
                                      const std::array<float, 3>& d, int dominant) {
    const BlowUp& b = *p.blow_up;
    // Starting at 0 rather than minus infinity means an eye inside the cube enters at distance 0,
    // and a cube behind the eye is rejected by the t_max test.
    float t_min = 0, t_max = std::numeric_limits<float>::infinity();
    int entry_axis = 0;
    for (int a = 0; a < 3; ++a) {
        const float lo = static_cast<float>(b.anchor[a]), hi = lo + 4.0f;
        // A ray parallel to this pair of faces either runs outside them and misses, or is not
        // limited by them at all. This also avoids dividing by almost zero.
        if (std::fabs(d[a]) < 1e-8f) {
            if (eye[a] < lo || eye[a] > hi) return std::nullopt;
            continue;
        }
        float t0 = (lo - eye[a]) / d[a], t1 = (hi - eye[a]) / d[a];
        if (t0 > t1) std::swap(t0, t1);
        // The cube is entered through the slab reached last, so the largest t0 decides the entry
        // axis. On a tie the earlier axis keeps it.
        if (t0 > t_min) {
            t_min = t0;
            if (a != 0) entry_axis = a;
        }
        if (a == 0 && t0 >= t_min) entry_axis = 0;
        t_max = std::min(t_max, t1);
    }
    if (t_max < 0 || t_max < t_min) return std::nullopt;

    std::array<float, 3> entry{};
    Cell3 cell{}, normal{};
    for (int a = 0; a < 3; ++a) {
        entry[a] = eye[a] + d[a] * t_min;
        // Four cells to a block: 1.3 blocks past the anchor is 5.2, cell 5. Exactly 4 blocks past
        // gives 16, and rounding can give -1, so the clamp keeps the index valid.
        int c = static_cast<int>(std::floor((entry[a] - static_cast<float>(b.anchor[a])) * 4.0f));
        cell[a] = std::clamp(c, 0, 15);
    }
    // With no face crossed on the way in, the axis the ray mostly follows stands in for the entry
    // face.
    const int n_axis = t_min == 0 ? dominant : entry_axis;
    normal[n_axis] = d[n_axis] > 0 ? -1 : 1;
    float distance = t_min;

    auto hit = [&] {
        // `adjacent` can lie outside 0..15 when an outer face is hit; apply skips such cells.
        LockedCellHit h{p.id, cell, normal, {cell[0] + normal[0], cell[1] + normal[1], cell[2] + normal[2]}, distance};
        return h;
    };
    // Without an edit buffer the cube counts as solid, so the entry cell is the hit. apply_edit
    // matches this by filling a new buffer completely.
    if (!p.edit) return hit();

    std::array<float, 3> next{}, step_t{};
    std::array<int, 3> step{};
    for (int a = 0; a < 3; ++a) {
        const float anchor = static_cast<float>(b.anchor[a]);
        if (d[a] > 1e-8f) {
            // Ray distance at which the current cell is left along this axis. `entry` lies at
            // t_min, so that is added back to measure from the eye.
            next[a] = ((static_cast<float>(cell[a]) + 1) * 0.25f + anchor - entry[a]) / d[a] + t_min;
            step[a] = 1;
        } else if (d[a] < -1e-8f) {
            next[a] = (static_cast<float>(cell[a]) * 0.25f + anchor - entry[a]) / d[a] + t_min;
            step[a] = -1;
        } else {
            next[a] = std::numeric_limits<float>::infinity();
        }
        step_t[a] = step[a] == 0 ? std::numeric_limits<float>::infinity() : 0.25f / std::fabs(d[a]);
    }
    // A straight ray can take at most 15 steps inside the grid on each axis, 45 together, so the
    // limit does not cut a walk short.
    for (int i = 0; i < 51; ++i) {
        if (p.edit->at(cell[0], cell[1], cell[2])) return hit();
        // Crosses the nearest cell boundary next; ties go to x, then y, then z.
        int a = (next[0] <= next[1] && next[0] <= next[2]) ? 0 : (next[2] < next[1] ? 2 : 1);
        if (step[a] == 0) return std::nullopt;
        cell[a] += step[a];
        normal = {0, 0, 0};
        // Faces back toward the cell just left, so `adjacent` names the empty cell in front of the
        // hit.
        normal[a] = -step[a];
        distance = next[a];
        next[a] += step_t[a];
        if (cell[a] < 0 || cell[a] > 15) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<LockedCellHit> pick_locked_cell(const WorkshopProjects& list, std::array<float, 3> eye,
                                              std::array<float, 3> direction) {
    const float len = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    // Written as a negation so that a NaN length is refused along with a direction too short to
    // normalise.
    if (!(len >= 1e-8f)) return std::nullopt;
    std::array<float, 3> d{direction[0] / len, direction[1] / len, direction[2] / len};
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    const int dominant = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
    std::optional<LockedCellHit> best;
    for (const WorkshopProject& p : list.projects) {
        if (!p.blow_up || p.blow_up->phase != BlowUpPhase::Locked) continue;
        auto h = pick_one(p, eye, d, dominant);
        // Directions are normalised, so distances compare directly between projects; at equal
        // distance the earlier project wins.
        if (h && (!best || h->distance < best->distance)) best = h;
    }
    return best;
}

// --- editing ------------------------------------------------------------------

bool apply(EditBuffer& buffer, Cell3 c, EditOp op, std::uint16_t block, Symmetry symmetry) {
    // Builds the list of mirrored cells first, then applies the same operation to each.
    std::vector<Cell3> targets{c};
    const auto [x, y, z] = c;
    if (symmetry == Symmetry::LeftRight) targets.push_back({15 - x, y, z});
    if (symmetry == Symmetry::AllSides) {
        // Quarter turns about the vertical axis. Cell (2, y, 5) also changes (5, y, 13), (13, y,
        // 10) and (10, y, 2).
        targets.push_back({z, y, 15 - x});
        targets.push_back({15 - x, y, 15 - z});
        targets.push_back({15 - z, y, x});
    }
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    bool touched = false;
    for (const Cell3& t : targets) {
        if (std::ranges::any_of(t, [](std::int32_t v) { return v < 0 || v > 15; })) continue;
        auto& cell = buffer.cells[EditBuffer::index(t[0], t[1], t[2])];
        switch (op) {
            case EditOp::Paint:
                // Paint recolours filled cells only and leaves `sculpted` alone, because the shape
                // stays the same. Add and Remove set it when they really fill or empty a cell.
                if (cell) {
                    cell = block;
                    touched = true;
                }
                break;
            case EditOp::Add:
                if (!cell) {
                    cell = block;
                    buffer.sculpted = touched = true;
                }
                break;
            case EditOp::Remove:
                if (cell) {
                    cell.reset();
                    buffer.sculpted = touched = true;
                }
                break;
        }
    }
    return touched;
}

std::optional<float> pick_avatar_mannequin(std::array<float, 3> eye, std::array<float, 3> direction,
                                           std::array<float, 3> base, float yaw, float scale) {
    // The ray is turned into the figure's frame, where its box is aligned with the axes. Origin
    // and direction are both divided by scale, so the result stays in lengths of `direction` as
    // given; scale must not be zero.
    const float s = std::sin(yaw + 1.5707964f), c = std::cos(yaw + 1.5707964f);
    auto local = [&](float dx, float dy, float dz) {
        return std::array<float, 3>{(s * dz + c * dx) / scale, dy / scale, (c * dz - s * dx) / scale};
    };
    const auto o = local(eye[0] - base[0], eye[1] - base[1], eye[2] - base[2]);
    const auto d = local(direction[0], direction[1], direction[2]);
    // Across, height, along: the figure's box in its own frame.
    constexpr std::array<float, 3> LO{-0.5f, 0.0f, -0.25f}, HI{0.5f, 1.86f, 0.25f};
    // Starting from minus infinity leaves t_min negative when the eye is inside, which the last
    // test turns into a miss.
    float t_min = -std::numeric_limits<float>::infinity(), t_max = std::numeric_limits<float>::infinity();
    for (std::size_t a = 0; a < 3; ++a) {
        if (std::fabs(d[a]) < 1e-9f) {
            if (o[a] < LO[a] || o[a] > HI[a]) return std::nullopt;
            continue;
        }
        float t0 = (LO[a] - o[a]) / d[a], t1 = (HI[a] - o[a]) / d[a];
        if (t0 > t1) std::swap(t0, t1);
        t_min = std::max(t_min, t0);
        t_max = std::min(t_max, t1);
        if (t_min > t_max) return std::nullopt;
    }
    if (t_min < 0.0f) return std::nullopt;
    return t_min;
}

bool apply_edit(WorkshopProjects& list, std::uint32_t id, Cell3 cell, EditOp op, std::uint16_t block) {
    WorkshopProject* p = find(list, id);
    if (!p || !p->target.block() || !p->blow_up || p->blow_up->phase != BlowUpPhase::Locked) return false;
    // The buffer is made on the first edit, full of the project's own block, and stays even if
    // that edit changes nothing.
    if (!p->edit) p->edit = EditBuffer::filled(p->target.block()->block_id);
    return apply(*p->edit, cell, op, block, list.symmetry);
}

// Only the outer layers at y 15, y 0 and x 15 are read. An empty cell there leaves its pixel as
// blank() made it.
AuthoredFaces to_authored_faces(const EditBuffer& buffer, const std::function<std::uint32_t(std::uint16_t)>& colour) {
    AuthoredFaces out = AuthoredFaces::blank();
    auto put = [&](std::vector<std::uint8_t>& face, int col, int row, const std::optional<std::uint16_t>& cell) {
        if (!cell) return;
        std::uint32_t rgba = colour(*cell);
        // Four bytes a pixel, row by row: column 3, row 2 starts at byte (2 * 16 + 3) * 4 = 140.
        // The lowest byte of the colour is written first.
        std::size_t i = static_cast<std::size_t>(row * 16 + col) * 4;
        for (int k = 0; k < 4; ++k) face[i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(rgba >> (8 * k));
    };
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            put(out.faces[0], c, r, buffer.at(c, 15, r));
            put(out.faces[1], c, r, buffer.at(c, 0, r));
            put(out.faces[2], c, r, buffer.at(15, r, c));
        }
    // All four sides wear the x 15 layer, so paint on the other sides does not reach the faces.
    for (int f = 3; f < 6; ++f) out.faces[static_cast<std::size_t>(f)] = out.faces[2];
    return out;
}

MicroModelData to_micro_model(const EditBuffer& buffer) {
    MicroModelData m;
    m.version = 1;
    m.resolution = 16;
    // The loop order fixes the voxel order: y outermost, then z, then x. Empty cells are left out.
    for (int y = 0; y < 16; ++y)
        for (int z = 0; z < 16; ++z)
            for (int x = 0; x < 16; ++x)
                if (const auto& c = buffer.at(x, y, z))
                    m.voxels.push_back({static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                        static_cast<std::uint8_t>(z), *c});
    return m;
}

// --- the cage, pinning and capture ------------------------------------------

std::vector<Cell3> blow_up_cage_cells(Cell3 a) {
    // The anchor is the lowest corner, the same cube that pick_one tests.
    std::vector<Cell3> out;
    out.reserve(64);
    for (int dx = 0; dx < 4; ++dx)
        for (int dy = 0; dy < 4; ++dy)
            for (int dz = 0; dz < 4; ++dz) out.push_back({a[0] + dx, a[1] + dy, a[2] + dz});
    return out;
}

// Any block other than 0 in the 64 cells makes the cage unclear, apart from the one cell named by
// `except`.
bool blow_up_cage_clear(const World& world, Cell3 anchor, std::optional<Cell3> except) {
    for (const Cell3& c : blow_up_cage_cells(anchor)) {
        if (except && c == *except) continue;
        if (world.get_block(c[0], c[1], c[2]) != 0) return false;
    }
    return true;
}

// Works from the project's paint, not its edit buffer. Without a block target and painted faces it
// returns false and leaves the registry untouched.
bool commit_project_override(const WorkshopProject& project, OverrideRegistry& registry, std::uint32_t first_layer) {
    const auto* block = project.target.block();
    const auto* faces = std::get_if<WorkshopPaint::Faces>(&project.paint.v);
    if (!block || !faces) return false;
    NamedDesign d;
    d.name = "design";
    d.faces = faces->faces;
    registry.add_block_design(block->block_id, std::move(d), first_layer);
    return true;
}

std::optional<PlanData> capture_box_as_plan(const World& world, Cell3 corner, std::int32_t n) {
    if (n <= 0) return std::nullopt;
    // Offsets are stored in a byte: a larger cube could not be told apart.
    n = std::min(n, 256);
    std::vector<CapturedCell> cells;
    int w = 0, h = 0, dp = 0;
    for (int dx = 0; dx < n; ++dx)
        for (int dy = 0; dy < n; ++dy)
            for (int dz = 0; dz < n; ++dz) {
                const int x = corner[0] + dx, y = corner[1] + dy, z = corner[2] + dz;
                // Unloaded columns are skipped rather than failing the capture, so the plan may
                // lack their blocks.
                if (!world.is_loaded_at(x, z)) continue;
                std::uint16_t id = world.get_block(x, y, z);
                if (id == 0) continue;
                cells.push_back({static_cast<std::uint8_t>(dx), static_cast<std::uint8_t>(dy),
                                 static_cast<std::uint8_t>(dz), id});
                // Sizes run from the corner to the furthest block found; empty space on the near
                // side is kept. A lone block at offset 3 gives a width of 4.
                w = std::max(w, dx + 1);
                h = std::max(h, dy + 1);
                dp = std::max(dp, dz + 1);
            }
    if (cells.empty()) return std::nullopt;
    PlanData plan;
    plan.version = 1;
    plan.name = "Workshop reshape";
    plan.license = PlanLicense::CCBYSA;
    plan.is_master = true;
    // An extent can reach 256, which would become 0 in a byte, so it is stored as 255.
    plan.width = static_cast<std::uint8_t>(std::min(w, 255));
    plan.depth = static_cast<std::uint8_t>(std::min(dp, 255));
    plan.height = static_cast<std::uint8_t>(std::min(h, 255));
    plan.cells = std::move(cells);
    plan.authored_in = "workshop";
    plan.develop_state = DevelopState::developed();
    plan.kind = PlanKind::Building;
    return plan;
}

}  // namespace morvatel::workshop
