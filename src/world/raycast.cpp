#include "world/raycast.hpp"

#include <cmath>
#include <limits>

#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {

namespace {

// No caller needs more; keeps a ray with an absurd limit from walking forever.
constexpr float MAX_LIMIT = 4096.0f;

struct Walk {
    std::array<float, 3> o{};
    std::array<float, 3> d{};
    std::array<std::int32_t, 3> cell{};
    std::array<std::int32_t, 3> step{};
    std::array<float, 3> t_delta{};
    std::array<float, 3> t_max{};
    std::array<std::int32_t, 3> normal{};
    float t = 0.0f;

    Walk(std::array<float, 3> origin, std::array<float, 3> dir) : o(origin), d(dir) {
        for (int a = 0; a < 3; ++a) {
            cell[a] = floor_to_i32(o[a]);
            step[a] = d[a] >= 0.0f ? 1 : -1;
            t_delta[a] = std::fabs(d[a]) > 1e-10f ? std::fabs(1.0f / d[a]) : std::numeric_limits<float>::max();
            float c = static_cast<float>(cell[a]);
            t_max[a] = step[a] > 0 ? (c + 1.0f - o[a]) * t_delta[a] : (o[a] - c) * t_delta[a];
        }
    }

    // Smallest of the three exit distances of the current cell, skipping NaN.
    float exit_distance() const {
        float best = std::numeric_limits<float>::infinity();
        for (float v : t_max)
            if (!std::isnan(v) && v < best) best = v;
        return best;
    }

    // Walks until stop(*this) holds or the limit is passed. A face entered at
    // exactly the limit is still tested. The cell count is only a guard: it is
    // large enough that no face within the limit is ever cut off, since a ray
    // of length L crosses at most |dx|L + |dy|L + |dz|L + 3 < 2L + 4 faces.
    template <class Stop>
    bool run(float limit, Stop&& stop) {
        if (std::isnan(limit)) return false;
        limit = std::min(limit, MAX_LIMIT);
        long cells_left = 2 * static_cast<long>(std::max(0.0f, std::ceil(limit))) + 5;
        while (cells_left-- > 0) {
            if (stop(*this)) return true;
            int axis = (t_max[0] < t_max[1] && t_max[0] < t_max[2]) ? 0 : (t_max[1] < t_max[2] ? 1 : 2);
            float entry = t_max[axis];
            if (!(entry <= limit)) return false;
            // A cell at the edge of the coordinate range has no neighbour to enter.
            if (cell[axis] == (step[axis] > 0 ? std::numeric_limits<std::int32_t>::max()
                                              : std::numeric_limits<std::int32_t>::min()))
                return false;
            cell[axis] += step[axis];
            normal = {0, 0, 0};
            normal[axis] = -step[axis];
            t_max[axis] += t_delta[axis];
            t = entry;
        }
        return false;
    }
};

bool is_flat_floor_block(std::uint16_t b) { return b == block::TRACK || b == block::CABLE || b == block::CABLE_LIT; }

}  // namespace

std::optional<RayHit> cast_ray(std::array<float, 3> origin, std::array<float, 3> direction, const World& world,
                               const BlockRegistry& registry, float max_distance) {
    float len2 = direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
    if (!(len2 >= 1e-10f) || std::isinf(len2)) return std::nullopt;
    float len = std::sqrt(len2);
    Walk walk(origin, {direction[0] / len, direction[1] / len, direction[2] / len});
    std::uint16_t hit_block = 0;
    bool hit = walk.run(max_distance, [&](const Walk& w) {
        std::uint16_t b = world.get_block(w.cell[0], w.cell[1], w.cell[2]);
        if (b == block::AIR || b == block::WATER || b == block::CAMPFIRE_SMOKE) return false;
        if (is_flat_floor_block(b)) {
            // Track and cable lie in the bottom 0.15 of their cell.
            float y_in = w.o[1] + w.d[1] * w.t;
            float y_out = w.o[1] + w.d[1] * w.exit_distance();
            float floor_y = static_cast<float>(w.cell[1]);
            if (!(std::max(y_in, y_out) >= floor_y && std::min(y_in, y_out) <= floor_y + 0.15f)) return false;
        } else {
            const BlockDef& def = registry.get(b);
            if (!def.solid && !def.transparent) return false;
        }
        hit_block = b;
        return true;
    });
    if (!hit) return std::nullopt;
    return RayHit{walk.cell, walk.normal, walk.t, hit_block};
}

float camera_collision_fraction(const Camera& camera, const World& world, const BlockRegistry& registry) {
    std::array<float, 3> start = camera.eye;
    std::array<float, 3> end = camera.desired_render_eye();
    std::array<float, 3> v = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(len > 1e-5f)) return 1.0f;
    std::array<float, 3> d = {v[0] / len, v[1] / len, v[2] / len};
    float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (d2 < 1e-10f) return 1.0f;
    float dl = std::sqrt(d2);
    d = {d[0] / dl, d[1] / dl, d[2] / dl};
    Walk walk(start, d);
    bool hit = walk.run(len, [&](const Walk& w) {
        const BlockDef& def = registry.get(world.get_block(w.cell[0], w.cell[1], w.cell[2]));
        return def.solid && !def.transparent;
    });
    if (!hit) return 1.0f;
    return std::clamp((walk.t - 0.25f) / len, 0.0f, 1.0f);
}

float step_collision_fraction(float current, float measured) {
    if (measured < current) return std::max(measured, current - 0.6f);
    return std::min(measured, current + 0.15f);
}

}  // namespace morvatel
