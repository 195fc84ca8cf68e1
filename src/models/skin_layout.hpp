// Where each face of each body part lives in a 64×64 skin, and which texel a
// ray aimed at a figure lands on. Parts are those of the player's body: 0 head,
// 1 body, 2 left arm (-X), 3 right arm (+X), 4 left leg, 5 right leg; faces
// +X, -X, +Y, -Y, +Z, -Z (the face looks along -Z).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace morvatel {

// (x0, y0, x1, y1) in skin texels, x1 and y1 exclusive.
std::optional<std::array<std::int32_t, 4>> face_rect_px(std::uint64_t part, std::uint64_t face, bool overlay);
// A part's six face rectangles as uv rectangles (divided by 64).
std::array<std::array<float, 4>, 6> part_uv_rects(std::size_t part, bool overlay);

// The texel under face coordinates (u, v); outside 0..1 clamps to the edge.
std::optional<std::array<std::int32_t, 2>> texel_for(std::uint64_t part, std::uint64_t face, bool overlay, float u,
                                                     float v);

struct MirroredHit {
    std::uint64_t part = 0, face = 0;
    float u = 0;
    bool operator==(const MirroredHit&) const = default;
};
// The same spot on the opposite limb; v stays as it was.
MirroredHit mirror_hit(std::uint64_t part, std::uint64_t face, float u);

// How much a clothes box stands out of its body box.
float overlay_inflation(std::size_t part, bool wide);
// How far a part moves out when the figure is spread apart by `explode`.
std::array<float, 3> explode_offset(std::size_t part, float explode);

struct SkinHit {
    std::size_t part = 0, face = 0;
    float u = 0, v = 0;
};
// The first part face a ray meets, in the figure's own frame (no turn, feet
// at the origin). A ray that starts inside a box passes out of it unseen.
std::optional<SkinHit> ray_hit_avatar(std::array<float, 3> origin, std::array<float, 3> direction, bool overlay,
                                      bool wide, float explode);

}  // namespace morvatel
