#include <gtest/gtest.h>

#include <cmath>

#include "common/texture_keys.hpp"
#include "models/avatar.hpp"
#include "models/skin_layout.hpp"
#include "models/support/texel_on_quad.hpp"
#include "world/block.hpp"

namespace morvatel {
namespace {

using P3 = std::array<float, 3>;

const BlockRegistry& blocks() {
    static BlockRegistry r;
    return r;
}

TEST(SkinLayout, RectanglesAndTexels) {
    EXPECT_FALSE(face_rect_px(6, 0, false));
    EXPECT_FALSE(texel_for(0, 6, false, 0, 0));
    struct Case {
        std::uint64_t part, face;
        bool overlay;
        float u, v;
        std::array<std::int32_t, 2> want;
    };
    const Case cases[] = {
        {0, 5, false, 0, 0, {8, 8}},
        {0, 5, false, 1, 1, {15, 15}},  // the far edge stays inside the face
        {0, 5, false, -0.1f, 0.5f, {8, 12}},
        {2, 0, true, 0.999f, 0.999f, {51, 63}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texel_for(c.part, c.face, c.overlay, c.u, c.v), c.want) << c.part << "/" << c.face << " " << c.u;
    EXPECT_EQ(mirror_hit(2, 0, 0.25f), (MirroredHit{3, 1, 0.75f}));
    EXPECT_EQ(mirror_hit(0, 5, 1.5f), (MirroredHit{0, 5, 0.0f}));
    EXPECT_EQ(mirror_hit(5, 4, 0.5f), (MirroredHit{4, 4, 0.5f}));
}

TEST(SkinLayout, RaysFindTheFirstFace) {
    auto hit = ray_hit_avatar({0, 1.575f, 5}, {0, 0, -1}, false, false, 0);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->part, 0u);
    EXPECT_EQ(hit->face, 4u);
    EXPECT_NEAR(hit->u, 0.5f, 1e-5f);
    EXPECT_NEAR(hit->v, 0.5f, 1e-5f);

    auto from_inside = ray_hit_avatar({0, 0.975f, 0}, {0, 0, -1}, false, false, 0);
    EXPECT_TRUE(!from_inside || from_inside->part != 1) << "a ray leaving the body does not hit it";

    // 0.05 beyond the head's side: the wide clothes box still holds it.
    EXPECT_FALSE(ray_hit_avatar({0.3f, 1.575f, 5}, {0, 0, -1}, false, false, 0));
    auto wide = ray_hit_avatar({0.3f, 1.575f, 5}, {0, 0, -1}, true, true, 0);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->part, 0u);
}

// The figure standing unturned at the origin, one layer only, drawn as in play.
std::vector<Vertex> figure(bool overlay) {
    PlayerState s;
    s.yaw = -1.5707964f;  // model yaw 0: the figure in its own frame
    auto v = build_player_avatar_vertices_with(s, 0, 0, blocks(), {0, false, true}, 0, 1).skin;
    // Base boxes come first in each part's pair of 36.
    std::vector<Vertex> out;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (((i / 36) % 2 == 1) == overlay) out.push_back(v[i]);
    return out;
}

TEST(SkinLayout, EveryDrawnTexelIsHitWhereItIsDrawn) {
    for (bool overlay : {false, true}) {
        std::size_t checked = 0;
        const auto v = figure(overlay);
        ASSERT_EQ(v.size(), 216u);
        for (std::size_t part = 0; part < 6; ++part)
            for (std::size_t face = 0; face < 6; ++face) {
                const auto rect = *face_rect_px(part, face, overlay);
                const std::size_t q = (part * 6 + face) * 6;
                // Corners a, b, c, d of the quad and their uv.
                const Vertex &a = v[q], &b = v[q + 1], &c = v[q + 2];
                const P3 n = a.normal;
                for (std::int32_t ty = rect[1]; ty < rect[3]; ++ty)
                    for (std::int32_t tx = rect[0]; tx < rect[2]; ++tx) {
                        const P3 p = testing::texel_centre_on_quad(a, b, c, tx, ty);
                        const P3 from{p[0] + n[0] * 2, p[1] + n[1] * 2, p[2] + n[2] * 2};
                        auto hit = ray_hit_avatar(from, {-n[0], -n[1], -n[2]}, overlay, false, 0);
                        ASSERT_TRUE(hit) << part << "/" << face << " " << tx << "," << ty;
                        // A neighbouring part may sit in front of a hidden face; only test visible ones.
                        if (hit->part != part) continue;
                        ++checked;
                        EXPECT_EQ(hit->face, face);
                        EXPECT_EQ(texel_for(hit->part, hit->face, overlay, hit->u, hit->v),
                                  (std::array<std::int32_t, 2>{tx, ty}))
                            << "part " << part << " face " << face << " overlay " << overlay;
                    }
            }
        EXPECT_GT(checked, 1100u) << "most of the skin is visible from outside";
    }
}

TEST(Avatar, CountsCrouchAttackAndOverlay) {
    PlayerState s;
    s.x = 3, s.y = 64, s.z = -2, s.yaw = 0.4f;
    s.held_kind = 1, s.held_id = 1;
    auto full = build_player_avatar_vertices_with(s, 7, 2, blocks(), {}, 0, 1);
    EXPECT_EQ(full.skin.size(), 432u);
    EXPECT_EQ(full.held.size(), 36u);
    for (const Vertex& v : full.skin) {
        EXPECT_EQ(v.tex_layer, 2u);
        EXPECT_EQ(v.light, 1.0f);
    }
    EXPECT_EQ(build_player_avatar_vertices_with(s, 7, 2, blocks(), {0, false, false}, 0, 1).skin.size(), 216u);

    PlayerState low = s;
    low.flags = 2;
    auto crouched = build_player_avatar_vertices_with(low, 7, 2, blocks(), {}, 0, 1);
    for (std::size_t i = 0; i < full.skin.size(); ++i)
        EXPECT_NEAR(full.skin[i].position[1] - crouched.skin[i].position[1], 0.25f, 1e-5f) << i;
    for (std::size_t i = 0; i < full.held.size(); ++i)
        EXPECT_NEAR(full.held[i].position[1] - crouched.held[i].position[1], 0.25f, 1e-5f) << "held " << i;

    // A finished swing leaves the arm where no swing puts it.
    auto done = build_player_avatar_vertices_with(s, 7, 2, blocks(), {}, 1.0f, 1);
    for (std::size_t i = 0; i < full.skin.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(done.skin[i].position[k], full.skin[i].position[k], 1e-5f) << i;
    auto mid = build_player_avatar_vertices_with(s, 7, 2, blocks(), {}, 0.4f, 1);
    EXPECT_NE(mid.held[0].position, full.held[0].position) << "the item follows the swing";

    // The wide clothes box of the head stands out 0.0625 on every side.
    PlayerState still;
    still.yaw = -1.5707964f;
    auto wide = build_player_avatar_vertices_with(still, 0, 0, blocks(), {0, true, true}, 0, 1).skin;
    float max_x = -1;
    for (std::size_t i = 36; i < 72; ++i) max_x = std::max(max_x, wide[i].position[0]);
    EXPECT_NEAR(max_x, 0.25f + 0.0625f, 1e-5f);
}

TEST(Viewmodel, ArmItemsAndTilt) {
    auto bare = build_viewmodel_vertices(0, 0, 3, blocks(), 0, 0);
    EXPECT_EQ(bare.arm.size(), 72u);
    EXPECT_TRUE(bare.item.empty());
    // Face +X of the arm is the first quad.
    EXPECT_NEAR(bare.arm[0].normal[0], 0.927184f, 1e-5f);
    EXPECT_NEAR(bare.arm[0].normal[1], 0.0f, 1e-5f);
    EXPECT_NEAR(bare.arm[0].normal[2], -0.374607f, 1e-5f);
    for (const Vertex& v : bare.arm) EXPECT_EQ(v.tex_layer, 3u);

    struct Case {
        std::uint16_t kind, id;
        std::uint32_t layer;
    };
    const Case cases[] = {
        {2, 4, *texture_layer_of("item/zedaru")},
        {2, 9, *texture_layer_of("item/zedaru")},
        {3, 169, *texture_layer_of("item/stick")},
        {1, 60000, blocks().tex_side(0)},
    };
    for (const Case& c : cases) {
        auto v = build_viewmodel_vertices(c.kind, c.id, 0, blocks(), 0, 0);
        ASSERT_EQ(v.item.size(), 36u) << c.kind << "/" << c.id;
        EXPECT_EQ(v.item[0].tex_layer, c.layer) << c.kind << "/" << c.id;
    }
    // What the hand holds is on screen: the view model's camera is 55° high,
    // and a 16:10 view is wider. Every kind shows most of its corners.
    const float f = 1.0f / std::tan(27.5f * 3.14159265f / 180.0f);
    for (const Case& c : cases) {
        auto v = build_viewmodel_vertices(c.kind, c.id, 0, blocks(), 0, 0);
        std::size_t seen = 0;
        for (const Vertex& x : v.item) {
            const float d = -x.position[2];
            if (d > 0.01f && std::abs(f * x.position[1] / d) <= 1 && std::abs(f / 1.6f * x.position[0] / d) <= 1) ++seen;
        }
        EXPECT_GT(seen, v.item.size() / 2) << c.kind << "/" << c.id;
    }
    // A swing moves the hand, not the shoulder's place on screen alone.
    auto swung = build_viewmodel_vertices(1, 1, 0, blocks(), 0, 0.8f);
    auto rest = build_viewmodel_vertices(1, 1, 0, blocks(), 0, 0);
    EXPECT_NE(swung.item[0].position, rest.item[0].position);
}

}  // namespace
}  // namespace morvatel
