/*
 * Moves a player's body by one tick: the intent becomes a velocity, the velocity is added to the
 * position, and the position is then corrected against sloped track, block boxes and the limits of
 * the world. The correction reads the direction of travel from the velocity, so that must stay
 * untouched between the move and the collision pass. The ground flag links one tick to the next:
 * it is cleared after the move, set again by a slope or a floor, and read by the next tick for
 * jumping, friction and the sneak guard.
 */
#include "world/physics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/block_shape.hpp"
#include "world/chunk.hpp"
#include "world/raycast.hpp"
#include "world/water_flow.hpp"
#include "world/world.hpp"

namespace morvatel {

namespace {

// Flying, swimming and climbing speeds are per tick and used as they stand: 0.5445 is 10.89 blocks
// a second at twenty ticks. The walking speeds below are per second and are divided by 20 where
// they are used.
constexpr float FLY_SPEED = 0.5445f;
constexpr float FLY_SPRINT_SPEED = 1.089f;
constexpr float SWIM_SPEED = 0.125f;
constexpr float SWIM_SPRINT_SPEED = 0.2f;
constexpr float LADDER_SPEED = 0.21585f;
constexpr float CLIMB_SPEED = 0.125f;
constexpr float WALK_SPEED = 4.317f;    // blocks per second
constexpr float SPRINT_SPEED = 5.612f;
constexpr float SNEAK_SPEED = 1.295f;
constexpr float GRAVITY = 0.08f;
// Negative because it is a lower bound on the vertical velocity. From rest, nine ticks of gravity
// give -0.72 and the tenth is held at -0.78.
constexpr float TERMINAL_VELOCITY = -0.78f;
constexpr float JUMP_VELOCITY = 0.42f;
constexpr float SPRINT_JUMP_BOOST = 0.2f;
constexpr float HW = PLAYER_HALF_WIDTH;

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

// A zero vector comes back as it is, which avoids a division by zero when no key is held. Length
// one keeps diagonals from being faster: (1, 0, 1) becomes about (0.71, 0, 0.71).
Vec3 normalised(Vec3 v) {
    float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len > 0.0f) return {v.x / len, v.y / len, v.z / len};
    return v;
}

// The walking direction of the intent on the ground plane: at yaw 0 forward is -z and right is +x.
Vec3 horizontal_direction(const PlayerIntent& intent, float yaw) {
    // movement[0] is forward and movement[1] is right. At a yaw of a quarter turn, forward alone
    // gives -x. The result is not of unit length; callers normalise it.
    float f = intent.movement[0], r = intent.movement[1];
    float c = std::cos(yaw), s = std::sin(yaw);
    return {r * c - f * s, 0.0f, -f * c - r * s};
}

// Both keys held cancel out to 0.
float vertical_input(const PlayerIntent& intent) {
    return (intent.jump ? 1.0f : 0.0f) - (intent.sneak ? 1.0f : 0.0f);
}

// Flooring puts x = -0.5 in cell -1; truncation would merge the cells on both sides of zero.
std::array<std::int32_t, 3> feet_cell(const std::array<float, 3>& p) {
    return {floor_to_i32(p[0]), floor_to_i32(p[1]), floor_to_i32(p[2])};
}

// Collision boxes of one cell; full cubes skip the list the shape code builds.
template <class Fn>
void for_each_box(const World& world, const BlockRegistry& registry, std::span<const BlockPos> cages, std::int32_t x,
                  std::int32_t y, std::int32_t z, Fn&& fn) {
    std::uint16_t id = world.get_block(x, y, z);
    // Locked cages can change what a cell collides as, so the shortcut for cubes is off while they
    // apply.
    bool cages_apply = world.is_workshop && !cages.empty();
    if (!cages_apply && shape_of(id) == BlockShape::Cube) {
        if (!registry.is_solid(id)) return;
        auto fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
        fn(Aabb{fx, fy, fz, fx + 1.0f, fy + 1.0f, fz + 1.0f});
        return;
    }
    for (const Aabb& b : collision_boxes_at(world, x, y, z, registry, cages)) fn(b);
}

// Counted in 64 bits: at the edge of the 32-bit range an `x <= hi` loop
// would never end.
struct Range {
    std::int64_t lo, hi;
};
// Both ends are included, so an edge lying exactly on 2.0 brings in cell 2 as well; the strict
// overlap tests in collide then reject boxes that are merely touched.
Range span_of(float a, float b) { return {floor_to_i32(a), floor_to_i32(b)}; }
std::int32_t cell(std::int64_t v) { return static_cast<std::int32_t>(v); }

// Slope direction of a track cell: the one neighbour one level up that is track.
std::optional<std::array<std::int32_t, 2>> rising_direction(const World& world, std::int32_t x, std::int32_t y,
                                                           std::int32_t z) {
    std::optional<std::array<std::int32_t, 2>> found;
    for (const auto& [dx, dz] : DIR4) {
        if (world.get_block(x + dx, y + 1, z + dz) != block::TRACK) continue;
        if (found) return std::nullopt;  // a crossing or junction: no single slope
        found = {dx, dz};
    }
    return found;
}

// Tries the cell under the body's centre, then the one 0.3 ahead along the motion, so a slope is
// met before the centre reaches it. The first track that fits wins. Setting the vertical velocity
// to 0 also makes collide skip its vertical pass, which leaves the height chosen here in place.
void snap_to_track_slope(Player& p, const World& world) {
    auto& pos = p.position;
    auto& vel = p.velocity;
    float h = std::sqrt(vel[0] * vel[0] + vel[2] * vel[2]);
    float ux = 0.0f, uz = 0.0f;
    // Below this speed there is no usable direction to divide by, and both probes fall on the same
    // cell.
    if (h > 1e-4f) {
        ux = 0.3f * vel[0] / h;
        uz = 0.3f * vel[2] / h;
    }
    const std::array<std::array<std::int32_t, 2>, 2> probes = {{
        {floor_to_i32(pos[0]), floor_to_i32(pos[2])},
        {floor_to_i32(pos[0] + ux), floor_to_i32(pos[2] + uz)},
    }};
    std::int32_t y0 = floor_to_i32(pos[1]);
    if (y0 < -1 || y0 > WORLD_HEIGHT) return;  // no track out there, and y0 ± 1 stays in range
    for (const auto& [cx, cz] : probes) {
        for (std::int32_t level : {y0, y0 + 1, y0 - 1}) {
            if (world.get_block(cx, level, cz) != block::TRACK) continue;
            auto rise = rising_direction(world, cx, level, cz);
            // Flat track has no rise and is left to ordinary collision.
            if (!rise) continue;
            auto [dx, dz] = *rise;
            if (h > 1e-4f) {
                // c is the cosine between the motion and the slope, and its square treats uphill
                // and downhill alike. The root is the sine, so motion more than about 11.5 degrees
                // off the track's line is not snapped. The max guards against rounding that takes
                // c * c just above 1.
                float c = (vel[0] * static_cast<float>(dx) + vel[2] * static_cast<float>(dz)) / h;
                if (std::sqrt(std::max(0.0f, 1.0f - c * c)) > 0.2f) continue;
            }
            // Height along the slope at the body's leading edge.
            float t = 0.0f;
            auto fcx = static_cast<float>(cx), fcz = static_cast<float>(cz);
            // The edge on the uphill side counts. For track in cell 5 rising towards +x, a body at
            // x = 5.2 has its edge at 5.5, so t is 0.5 and the feet go half a block up.
            if (dx == 1) t = (pos[0] + HW) - fcx;
            else if (dx == -1) t = (fcx + 1.0f) - (pos[0] - HW);
            else if (dz == 1) t = (pos[2] + HW) - fcz;
            else t = (fcz + 1.0f) - (pos[2] - HW);
            float target = static_cast<float>(level) + std::clamp(t, 0.0f, 1.0f);
            // Keeps track a level away from pulling the body too far: feet at 1.9 are not drawn
            // down to a height of 0.
            if (std::fabs(target - pos[1]) > 1.1f) continue;
            pos[1] = target;
            vel[1] = 0.0f;
            p.on_ground = true;
            return;
        }
    }
}

// The position has already moved, so each pass looks for boxes the body now overlaps and pushes it
// back against its travel. Passes build on one another: the vertical one lifts the feet onto the
// floor first, so that floor no longer overlaps the body and cannot stop it sideways.
void collide(Player& p, const World& world, const BlockRegistry& registry, std::span<const BlockPos> cages) {
    auto& pos = p.position;
    auto& vel = p.velocity;

    // Vertical first, against the footprint's cells at the feet or head level.
    if (vel[1] != 0.0f) {
        Range xs = span_of(pos[0] - HW, pos[0] + HW), zs = span_of(pos[2] - HW, pos[2] + HW);
        bool down = vel[1] < 0.0f;
        std::int32_t level = floor_to_i32(down ? pos[1] : pos[1] + PLAYER_HEIGHT);
        std::optional<float> stop;
        for (std::int64_t x = xs.lo; x <= xs.hi; ++x) {
            for (std::int64_t z = zs.lo; z <= zs.hi; ++z) {
                for_each_box(world, registry, cages, cell(x), level, cell(z), [&](const Aabb& b) {
                    if (!(b.min_x < pos[0] + HW && b.max_x > pos[0] - HW && b.min_z < pos[2] + HW &&
                          b.max_z > pos[2] - HW))
                        return;
                    // The highest top wins when falling and the lowest underside when rising, so
                    // the body ends clear of each box found. Feet that sank to 4.9 in a cube
                    // topping out at 5 return to 5.
                    if (down && b.max_y > pos[1] && (!stop || b.max_y > *stop)) stop = b.max_y;
                    if (!down && b.min_y < pos[1] + PLAYER_HEIGHT && (!stop || b.min_y < *stop)) stop = b.min_y;
                });
            }
        }
        if (stop) {
            pos[1] = down ? *stop : *stop - PLAYER_HEIGHT;
            vel[1] = 0.0f;
            // Only a landing counts as ground; a bumped ceiling just ends the rise.
            if (down) p.on_ground = true;
        }
    }

    // Then each horizontal axis with the body 1.79 tall.
    Range ys = span_of(pos[1], pos[1] + PLAYER_SWEEP_HEIGHT);
    // Searches the cells at the leading face alone, over the height taken after the vertical
    // correction. Moving along +x to 3.8 puts that face at 4.1, in cell 4; a cube there starts at
    // 4, so the centre goes back to 3.7.
    auto sweep = [&](int axis) {
        int other = axis == 0 ? 2 : 0;
        float v = vel[axis];
        if (v == 0.0f) return;
        bool positive = v > 0.0f;
        std::int32_t at = floor_to_i32(positive ? pos[axis] + HW : pos[axis] - HW);
        Range os = span_of(pos[other] - HW, pos[other] + HW);
        std::optional<float> stop;
        for (std::int64_t y = ys.lo; y <= ys.hi; ++y) {
            for (std::int64_t o = os.lo; o <= os.hi; ++o) {
                std::int32_t x = axis == 0 ? at : cell(o), z = axis == 0 ? cell(o) : at;
                for_each_box(world, registry, cages, x, cell(y), z, [&](const Aabb& b) {
                    float bmin_o = axis == 0 ? b.min_z : b.min_x, bmax_o = axis == 0 ? b.max_z : b.max_x;
                    if (!(b.min_y < pos[1] + PLAYER_SWEEP_HEIGHT && b.max_y > pos[1] && bmin_o < pos[other] + HW &&
                          bmax_o > pos[other] - HW))
                        return;
                    float bmin = axis == 0 ? b.min_x : b.min_z, bmax = axis == 0 ? b.max_x : b.max_z;
                    if (positive && bmin < pos[axis] + HW && (!stop || bmin < *stop)) stop = bmin;
                    if (!positive && bmax > pos[axis] - HW && (!stop || bmax > *stop)) stop = bmax;
                });
            }
        }
        if (stop) {
            pos[axis] = positive ? *stop - HW : *stop + HW;
            // Only the blocked axis loses its speed, which lets a body slide along a wall.
            vel[axis] = 0.0f;
        }
    };
    sweep(0);
    // Runs second and so uses the x the first sweep corrected.
    sweep(2);
}

}  // namespace

bool within_world_reach(const std::array<float, 3>& position) {
    // Written so that a NaN fails every comparison and is refused.
    return std::fabs(position[0]) <= PLAYABLE_DISTANCE && std::fabs(position[2]) <= PLAYABLE_DISTANCE &&
           position[1] >= VOID_Y && position[1] <= SKY_Y;
}

std::array<float, 3> nearest_within_reach(const std::array<float, 3>& position) {
    // NaN needs its own test because std::clamp would hand it back; infinities are clamped to a
    // bound.
    auto hold = [](float v, float lo, float hi, float otherwise) { return std::isnan(v) ? otherwise : std::clamp(v, lo, hi); };
    return {hold(position[0], -PLAYABLE_DISTANCE, PLAYABLE_DISTANCE, 0.0f), hold(position[1], VOID_Y, SKY_Y, SKY_Y),
            hold(position[2], -PLAYABLE_DISTANCE, PLAYABLE_DISTANCE, 0.0f)};
}

bool has_support(const World& world, const BlockRegistry& registry, float px, float y, float pz) {
    // Raising the lowest cell number by one first keeps the subtraction from overflowing.
    std::int32_t level = std::max(floor_to_i32(y), std::numeric_limits<std::int32_t>::min() + 1) - 1;
    Range xs = span_of(px - HW, px + HW), zs = span_of(pz - HW, pz + HW);
    for (std::int64_t x = xs.lo; x <= xs.hi; ++x)
        for (std::int64_t z = zs.lo; z <= zs.hi; ++z)
            if (registry.is_solid(world.get_block(cell(x), level, cell(z)))) return true;
    return false;
}

void camera_follow_body(Camera& camera, const Player& body, const World& world, const BlockRegistry& registry) {
    // The eye must be placed first, as the collision test below is given this camera.
    camera.eye = {body.position[0], body.position[1] + EYE_HEIGHT, body.position[2]};
    camera.collision_fraction =
        step_collision_fraction(camera.collision_fraction, camera_collision_fraction(camera, world, registry));
}

// The block at the feet before the move picks the rule. Each branch just sets the velocity, and
// the shared last line moves the body without looking at walls, so a caller has to collide
// afterwards.
void Player::tick_survival(const PlayerIntent& intent, float yaw, const World& world, const BlockRegistry& registry) {
    auto cell = feet_cell(position);
    std::uint16_t feet = world.get_block(cell[0], cell[1], cell[2]);
    in_water = feet == block::WATER;
    Vec3 dir = horizontal_direction(intent, yaw);

    if (in_water) {
        Vec3 v = normalised({dir.x, vertical_input(intent), dir.z});
        float s = intent.sprint ? SWIM_SPRINT_SPEED : SWIM_SPEED;
        // Three tenths of the old speed stay, so swimming settles at s * 0.8 / 0.7, about 0.143 a
        // tick without sprint.
        velocity[0] = velocity[0] * 0.3f + s * v.x * 0.8f;
        velocity[2] = velocity[2] * 0.3f + s * v.z * 0.8f;
        // With neither key held the body sinks, settling at -0.04 a tick.
        if (!intent.jump && !intent.sneak) velocity[1] = (velocity[1] - 0.01f) * 0.8f;
        else velocity[1] = velocity[1] * 0.3f + s * v.y * 0.8f;
        if (auto current = flow_vector(world, {cell[0], cell[1], cell[2]})) {
            velocity[0] += 0.02f * (*current)[0];
            velocity[2] += 0.02f * (*current)[2];
        }
    } else if (feet == block::LADDER) {
        Vec3 d = normalised(dir);
        // Speed is replaced rather than built up and gravity is left out, so a body without input
        // hangs still.
        velocity[0] = d.x * LADDER_SPEED;
        velocity[2] = d.z * LADDER_SPEED;
        velocity[1] = intent.jump ? CLIMB_SPEED : (intent.sneak ? -CLIMB_SPEED : 0.0f);
        on_ground = false;
    } else {
        float s = intent.sprint ? sprint_multiplier * SPRINT_SPEED : (intent.sneak ? SNEAK_SPEED : WALK_SPEED);
        Vec3 d = normalised(dir);
        bool moving = d.x != 0.0f || d.z != 0.0f;
        bool was_on_ground = on_ground;
        // In the air a push is a fifth of that on the ground. Walking gains 0.0216 a tick against
        // the 0.91 damping below and settles near 0.218 a tick, about 4.4 blocks a second.
        float accel = s / 20.0f * (on_ground ? 0.1f : 0.02f);
        for (int axis : {0, 2}) {
            float component = axis == 0 ? d.x : d.z;
            float& v = velocity[axis];
            if (on_ground && !moving) {
                // Friction alone would never reach zero, hence the cut-off: from 0.218 the body
                // stands still on the eighth tick.
                v *= 0.6f;
                if (std::fabs(v) < 0.005f) v = 0.0f;
            } else {
                v = (accel * component + v) * 0.91f;
            }
        }
        // Gravity acts on a standing body too. Its small downward speed is what makes collide test
        // the floor and set on_ground again.
        velocity[1] = std::max(velocity[1] - GRAVITY, TERMINAL_VELOCITY);
        if (was_on_ground && intent.jump) {
            velocity[1] = JUMP_VELOCITY;
            on_ground = false;
            if (intent.sprint && moving) {
                velocity[0] += SPRINT_JUMP_BOOST * d.x;
                velocity[2] += SPRINT_JUMP_BOOST * d.z;
            }
        }
        // A jump has just cleared on_ground, so sneaking does not hold it back. Testing the axes
        // apart lets a body slide along an edge it may not cross.
        if (intent.sneak && on_ground) {
            if (!has_support(world, registry, position[0] + velocity[0], position[1], position[2])) velocity[0] = 0.0f;
            if (!has_support(world, registry, position[0], position[1], position[2] + velocity[2])) velocity[2] = 0.0f;
        }
    }
    for (int a = 0; a < 3; ++a) position[a] += velocity[a];
}

void Player::tick(const PlayerIntent& intent, const Camera& camera, const World& world, const BlockRegistry& registry,
                  PlayMode mode, std::span<const BlockPos> locked_cages) {
    // Velocity is set outright, so a flying body stops in the tick the keys are released.
    auto fly = [&] {
        Vec3 dir = horizontal_direction(intent, camera.yaw);
        Vec3 v = normalised({dir.x, vertical_input(intent), dir.z});
        float speed = intent.sprint ? FLY_SPRINT_SPEED : FLY_SPEED;
        velocity = {v.x * speed, v.y * speed, v.z * speed};
        for (int a = 0; a < 3; ++a) position[a] += velocity[a];
    };

    // The edge of the world's reach stops a body as a wall would, so every
    // place a player can get to is one they are restored at.
    auto keep_within_reach = [&] {
        for (int a : {0, 2})
            if (std::fabs(position[a]) > PLAYABLE_DISTANCE) {
                position[a] = std::clamp(position[a], -PLAYABLE_DISTANCE, PLAYABLE_DISTANCE);
                velocity[a] = 0.0f;
            }
        if (position[1] > SKY_Y) {
            position[1] = SKY_Y;
            velocity[1] = std::min(velocity[1], 0.0f);
        }
    };

    switch (mode) {
    case PlayMode::Spectator:
        flying = true;
        fly();
        keep_within_reach();
        return;  // passes through everything
    case PlayMode::Creative:
        if (intent.toggle_flight) flying = !flying;
        if (flying) fly();
        else tick_survival(intent, camera.yaw, world, registry);
        break;
    case PlayMode::Survival:
    case PlayMode::Adventure:
        flying = false;
        tick_survival(intent, camera.yaw, world, registry);
        break;
    }

    // Cleared after the walking rule, which still needed the last tick's answer.
    on_ground = false;
    // A fresh jump at 0.42 must not be pulled back onto the track; snapping is possible again once
    // the rise has slowed to 0.10.
    if (velocity[1] <= 0.12f) snap_to_track_slope(*this, world);
    collide(*this, world, registry, locked_cages);
    if (position[1] < VOID_Y) {
        // x and z are kept; clearing the velocity makes the new fall start from rest.
        position[1] = VOID_RESPAWN_Y;
        velocity = {0.0f, 0.0f, 0.0f};
    }
    keep_within_reach();
}

}  // namespace morvatel
