/*
 * Maps between a figure's body boxes and the texels of its skin. A ray is tested against six
 * boxes, giving a part, a face and a (u, v) on that face; the rectangle table then turns these
 * into a texel. Both steps share the same part and face numbering and the same directions of u and
 * v, so a change to one must be matched in the other. Everything here is a pure function over
 * constant tables.
 */
#include "models/skin_layout.hpp"

#include <algorithm>
#include <cmath>

namespace morvatel {

namespace {

using Rect = std::array<std::int32_t, 4>;

// [part][face][base, overlay]
constexpr std::array<std::array<std::array<Rect, 2>, 6>, 6> SKIN_RECTS{{
    {{{{{0, 8, 8, 16}, {32, 8, 40, 16}}},
      {{{16, 8, 24, 16}, {48, 8, 56, 16}}},
      {{{8, 0, 16, 8}, {40, 0, 48, 8}}},
      {{{16, 0, 24, 8}, {48, 0, 56, 8}}},
      {{{24, 8, 32, 16}, {56, 8, 64, 16}}},
      {{{8, 8, 16, 16}, {40, 8, 48, 16}}}}},
    {{{{{16, 20, 20, 32}, {16, 36, 20, 48}}},
      {{{28, 20, 32, 32}, {28, 36, 32, 48}}},
      {{{20, 16, 28, 20}, {20, 32, 28, 36}}},
      {{{28, 16, 36, 20}, {28, 32, 36, 36}}},
      {{{32, 20, 40, 32}, {32, 36, 40, 48}}},
      {{{20, 20, 28, 32}, {20, 36, 28, 48}}}}},
    {{{{{32, 52, 36, 64}, {48, 52, 52, 64}}},
      {{{40, 52, 44, 64}, {56, 52, 60, 64}}},
      {{{36, 48, 40, 52}, {52, 48, 56, 52}}},
      {{{40, 48, 44, 52}, {56, 48, 60, 52}}},
      {{{44, 52, 48, 64}, {60, 52, 64, 64}}},
      {{{36, 52, 40, 64}, {52, 52, 56, 64}}}}},
    {{{{{40, 20, 44, 32}, {40, 36, 44, 48}}},
      {{{48, 20, 52, 32}, {48, 36, 52, 48}}},
      {{{44, 16, 48, 20}, {44, 32, 48, 36}}},
      {{{48, 16, 52, 20}, {48, 32, 52, 36}}},
      {{{52, 20, 56, 32}, {52, 36, 56, 48}}},
      {{{44, 20, 48, 32}, {44, 36, 48, 48}}}}},
    {{{{{16, 52, 20, 64}, {0, 52, 4, 64}}},
      {{{24, 52, 28, 64}, {8, 52, 12, 64}}},
      {{{20, 48, 24, 52}, {4, 48, 8, 52}}},
      {{{24, 48, 28, 52}, {8, 48, 12, 52}}},
      {{{28, 52, 32, 64}, {12, 52, 16, 64}}},
      {{{20, 52, 24, 64}, {4, 52, 8, 64}}}}},
    {{{{{0, 20, 4, 32}, {0, 36, 4, 48}}},
      {{{8, 20, 12, 32}, {8, 36, 12, 48}}},
      {{{4, 16, 8, 20}, {4, 32, 8, 36}}},
      {{{8, 16, 12, 20}, {8, 32, 12, 36}}},
      {{{12, 20, 16, 32}, {12, 36, 16, 48}}},
      {{{4, 20, 8, 32}, {4, 36, 8, 48}}}}},
}};

using P3 = std::array<float, 3>;

// Centres and half sizes are indexed by part and describe the figure with feet at y = 0. They
// match the biped skeleton's boxes, where the head also spans 1.325 to 1.825.
constexpr std::array<P3, 6> HIT_CENTRES{{{0, 1.575f, 0},
                                         {0, 0.975f, 0},
                                         {-0.375f, 1.05f, 0},
                                         {0.375f, 1.05f, 0},
                                         {-0.125f, 0.3125f, 0},
                                         {0.125f, 0.3125f, 0}}};
constexpr std::array<P3, 6> HIT_HALVES{{{0.25f, 0.25f, 0.25f},
                                        {0.25f, 0.35f, 0.125f},
                                        {0.125f, 0.35f, 0.125f},
                                        {0.125f, 0.35f, 0.125f},
                                        {0.125f, 0.3125f, 0.125f},
                                        {0.125f, 0.3125f, 0.125f}}};

}  // namespace

std::optional<Rect> face_rect_px(std::uint64_t part, std::uint64_t face, bool overlay) {
    // The indices are unsigned, so checking the upper end is enough.
    if (part > 5 || face > 5) return std::nullopt;
    return SKIN_RECTS[part][face][overlay ? 1 : 0];
}

// `part` must be 0 to 5, as it indexes the table directly. Dividing by the skin's width of 64
// turns texel edges into 0..1: the head's first base face becomes (0, 0.125, 0.125, 0.25).
std::array<std::array<float, 4>, 6> part_uv_rects(std::size_t part, bool overlay) {
    std::array<std::array<float, 4>, 6> out{};
    for (std::size_t f = 0; f < 6; ++f) {
        const Rect& r = SKIN_RECTS[part][f][overlay ? 1 : 0];
        out[f] = {r[0] / 64.0f, r[1] / 64.0f, r[2] / 64.0f, r[3] / 64.0f};
    }
    return out;
}

std::optional<std::array<std::int32_t, 2>> texel_for(std::uint64_t part, std::uint64_t face, bool overlay, float u,
                                                     float v) {
    auto r = face_rect_px(part, face, overlay);
    if (!r) return std::nullopt;
    const std::int32_t w = (*r)[2] - (*r)[0], h = (*r)[3] - (*r)[1];
    // Not a number lands on the first texel rather than anywhere.
    auto cell = [](float t, std::int32_t n) {
        // With 8 texels, 0.5 gives 4, while 1.0 gives 8 and is held to 7, the last texel inside
        // the exclusive edge. The limit is applied before the cast, so a huge value never reaches
        // the integer conversion.
        const float f = std::floor(t * static_cast<float>(n));
        if (!(f > 0)) return 0;
        return static_cast<std::int32_t>(std::min(f, static_cast<float>(n - 1)));
    };
    return std::array<std::int32_t, 2>{(*r)[0] + cell(u, w), (*r)[1] + cell(v, h)};
}

// Left and right limbs trade places, the +X and -X faces swap, and u runs backwards: part 2, face
// 0, u 0.25 becomes part 3, face 1, u 0.75. Head and body keep their part, so the spot moves to
// their own other side.
MirroredHit mirror_hit(std::uint64_t part, std::uint64_t face, float u) {
    std::uint64_t p = part;
    if (part == 2 || part == 4) p = part + 1;
    else if (part == 3 || part == 5) p = part - 1;
    std::uint64_t f = face == 0 ? 1 : face == 1 ? 0 : face;
    return {p, f, std::clamp(1.0f - u, 0.0f, 1.0f)};
}

float overlay_inflation(std::size_t part, bool wide) {
    if (wide) return 0.0625f;
    return part == 0 ? 0.03125f : 0.015625f;
}

// The body stays put as the fixed middle. Legs move sideways half as far as arms, and also down.
P3 explode_offset(std::size_t part, float e) {
    switch (part) {
        case 0: return {0, 0.25f * e, 0};
        case 2: return {-0.25f * e, 0, 0};
        case 3: return {0.25f * e, 0, 0};
        case 4: return {-0.125f * e, -0.25f * e, 0};
        case 5: return {0.125f * e, -0.25f * e, 0};
        default: return {0, 0, 0};
    }
}

// Clips the ray against the three pairs of planes of each box and keeps the nearest entry. For a
// ray from (0, 1.575, -2) along +Z with no spread or overlay, the head is entered at 1.75 through
// face 5 with u and v both 0.5, which texel_for turns into base texel (12, 12). The direction need
// not have unit length, since distances are only compared with each other.
std::optional<SkinHit> ray_hit_avatar(P3 origin, P3 d, bool overlay, bool wide, float explode) {
    std::optional<SkinHit> best;
    float best_t = 0;
    for (std::size_t part = 0; part < 6; ++part) {
        const P3 off = explode_offset(part, explode);
        const float grow = overlay ? overlay_inflation(part, wide) : 0.0f;
        P3 lo{}, hi{};
        for (int a = 0; a < 3; ++a) {
            lo[a] = HIT_CENTRES[part][a] + off[a] - HIT_HALVES[part][a] - grow;
            hi[a] = HIT_CENTRES[part][a] + off[a] + HIT_HALVES[part][a] + grow;
        }
        float enter = -INFINITY, leave = INFINITY;
        int axis = -1;
        bool missed = false;
        for (int a = 0; a < 3 && !missed; ++a) {
            // A ray parallel to these planes would divide by nearly zero; it either lies between
            // them for its whole length or misses the box.
            if (std::abs(d[a]) < 1e-9f) {
                if (origin[a] < lo[a] || origin[a] > hi[a]) missed = true;
                continue;
            }
            float t0 = (lo[a] - origin[a]) / d[a], t1 = (hi[a] - origin[a]) / d[a];
            if (t0 > t1) std::swap(t0, t1);
            // The last plane pair to be entered is where the ray meets the box, so its axis names
            // the face. On a tie the earlier axis stays.
            if (t0 > enter) {
                enter = t0;
                axis = a;
            }
            leave = std::min(leave, t1);
        }
        // A negative `enter` means the start is inside the box or the box lies behind. `axis`
        // stays -1 when the direction is zero on all axes, and the negated comparison also drops a
        // result that is not a number.
        if (missed || axis < 0 || !(enter <= leave) || enter < 0 || leave < 0) continue;
        // Only a strictly nearer hit replaces the best one, so the lower part index wins where
        // boxes touch.
        if (best && !(enter < best_t)) continue;
        const P3 p{origin[0] + enter * d[0], origin[1] + enter * d[1], origin[2] + enter * d[2]};
        SkinHit h;
        h.part = part;
        if (axis == 0) {
            // Moving towards -X, the ray comes in through the +X face, and the other axes follow
            // the same pattern. u and v are measured on the spread and inflated box, so an overlay
            // face still covers the full 0..1.
            if (d[0] <= 0) {
                h.face = 0;
                h.u = (hi[2] - p[2]) / (hi[2] - lo[2]);
            } else {
                h.face = 1;
                h.u = (p[2] - lo[2]) / (hi[2] - lo[2]);
            }
            h.v = (hi[1] - p[1]) / (hi[1] - lo[1]);
        } else if (axis == 1) {
            h.u = (hi[0] - p[0]) / (hi[0] - lo[0]);
            if (d[1] <= 0) {
                h.face = 2;
                h.v = (hi[2] - p[2]) / (hi[2] - lo[2]);
            } else {
                h.face = 3;
                h.v = (p[2] - lo[2]) / (hi[2] - lo[2]);
            }
        } else {
            h.v = (hi[1] - p[1]) / (hi[1] - lo[1]);
            if (d[2] <= 0) {
                h.face = 4;
                h.u = (p[0] - lo[0]) / (hi[0] - lo[0]);
            } else {
                h.face = 5;
                h.u = (hi[0] - p[0]) / (hi[0] - lo[0]);
            }
        }
        // Rounding in `p` can put the point slightly past an edge.
        h.u = std::clamp(h.u, 0.0f, 1.0f);
        h.v = std::clamp(h.v, 0.0f, 1.0f);
        best = h;
        best_t = enter;
    }
    return best;
}

}  // namespace morvatel
