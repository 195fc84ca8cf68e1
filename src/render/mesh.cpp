#include "render/mesh.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "world/block.hpp"
#include "world/block_shape.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel::mesh {

namespace {

constexpr std::uint16_t WATER_ID = 6;
constexpr std::uint16_t CAMPFIRE_SMOKE_ID = 45;

// The section and its six face neighbours' border cells, one cell of padding
// on each side, so the passes never go through the chunk map per cell.
constexpr int P = 18;
constexpr int pidx(int x, int y, int z) { return (y + 1) * P * P + (z + 1) * P + (x + 1); }

struct Padded {
    std::array<std::uint16_t, P * P * P> ids;
    std::array<std::uint8_t, P * P * P> light;  // unloaded cells: sky 15, block 0
};

void fill_padded(Padded& pad, const Chunk& centre, ChunkKey key, const World& world) {
    pad.ids.fill(0);
    pad.light.fill(0xF0);
    for (int y = 0; y < 16; ++y)
        for (int z = 0; z < 16; ++z) {
            std::size_t src = static_cast<std::size_t>(y * 256 + z * 16);
            int dst = pidx(0, y, z);
            std::copy_n(centre.blocks.begin() + src, 16, pad.ids.begin() + dst);
            std::copy_n(centre.light.begin() + src, 16, pad.light.begin() + dst);
        }
    for (std::size_t f = 0; f < 6; ++f) {
        auto off = FACE_OFFSETS[f];
        const Chunk* n = world.get_chunk({key.x + off[0], key.y + off[1], key.z + off[2]});
        if (!n) continue;
        for (int a = 0; a < 16; ++a)
            for (int b = 0; b < 16; ++b) {
                int x, y, z;  // local coordinates of the padding cell
                if (off[1] != 0) { x = a; z = b; y = off[1] > 0 ? 16 : -1; }
                else if (off[2] != 0) { x = a; y = b; z = off[2] > 0 ? 16 : -1; }
                else { z = a; y = b; x = off[0] > 0 ? 16 : -1; }
                std::size_t src = cell_index(x & 15, y & 15, z & 15);
                pad.ids[pidx(x, y, z)] = n->blocks[src];
                pad.light[pidx(x, y, z)] = n->light[src];
            }
    }
}

enum : std::uint8_t { F_TRANSPARENT = 1, F_SOLID = 2, F_SHAPED = 4, F_MICRO = 8 };

struct ClassTable {
    std::vector<std::uint8_t> flags;
    std::uint8_t of(std::uint16_t id) const { return id < flags.size() ? flags[id] : flags[0]; }
};

ClassTable make_class_table(const BlockRegistry& reg, const MeshExtras& ex) {
    ClassTable t;
    t.flags.resize(reg.size());
    for (std::size_t i = 0; i < reg.size(); ++i) {
        auto id = static_cast<std::uint16_t>(i);
        std::uint8_t f = 0;
        if (reg.is_transparent(id)) f |= F_TRANSPARENT;
        if (reg.is_solid(id)) f |= F_SOLID;
        if (is_shaped_id(id)) f |= F_SHAPED;
        if (ex.micro_ids && ex.micro_ids->contains(id)) f |= F_MICRO;
        t.flags[i] = f;
    }
    if (t.flags.empty()) t.flags.push_back(F_TRANSPARENT);
    return t;
}

// Mask cell for the cube passes: 0 = no face; otherwise a flag bit over block
// id and both light levels, so equal cells merge by integer comparison.
constexpr std::uint32_t mask_cell(std::uint16_t id, std::uint8_t bl, std::uint8_t sl) {
    return 0x80000000u | (std::uint32_t{id} << 8) | (std::uint32_t{bl} << 4) | sl;
}

// Local cell of mask position (u, v) in slice s of a face.
inline void slice_cell(int face, int s, int u, int v, int& x, int& y, int& z) {
    if (face <= 1) { x = u; y = s; z = v; }
    else if (face <= 3) { x = u; y = v; z = s; }
    else { z = u; y = v; x = s; }
}

using Mask = std::array<std::uint32_t, 256>;

// Greedy merge of one slice; calls out(u, v, w, h, cell) per quad.
template <typename Out>
void greedy(const Mask& mask, Out&& out) {
    std::array<bool, 256> used{};
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; ++u) {
            int i = v * 16 + u;
            std::uint32_t c = mask[i];
            if (c == 0 || used[i]) continue;
            int w = 1;
            while (u + w < 16 && !used[i + w] && mask[i + w] == c) ++w;
            int h = 1;
            while (v + h < 16) {
                bool ok = true;
                for (int k = 0; k < w; ++k) {
                    int j = (v + h) * 16 + u + k;
                    if (used[j] || mask[j] != c) { ok = false; break; }
                }
                if (!ok) break;
                ++h;
            }
            for (int dv = 0; dv < h; ++dv)
                for (int du = 0; du < w; ++du) used[(v + dv) * 16 + u + du] = true;
            out(u, v, w, h, c);
        }
}

// Corner order along the face of the four side faces (0 or 1 times the width).
constexpr std::array<std::array<float, 4>, 4> SIDE_A = {{
    {1, 0, 0, 1},  // -Z
    {0, 1, 1, 0},  // +Z
    {1, 0, 0, 1},  // +X
    {0, 1, 1, 0},  // -X
}};

void push_quad_indices(std::vector<std::uint32_t>& indices, std::uint32_t base) {
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// One side-face quad of width w along the face, from y_bot to y_top.
void side_quad(int face, float plane, float along0, float w, float y_bot, float y_top, float uv_bottom,
               std::uint32_t layer, float light, float sky, std::array<float, 3> normal, std::vector<Vertex>& vertices,
               std::vector<std::uint32_t>& indices) {
    auto base = static_cast<std::uint32_t>(vertices.size());
    const auto& a = SIDE_A[face - 2];
    for (int k = 0; k < 4; ++k) {
        float along = along0 + a[k] * w;
        float y = (k < 2) ? y_bot : y_top;
        Vertex vx;
        if (face <= 3) vx.position = {along, y, plane};
        else vx.position = {plane, y, along};
        vx.normal = normal;
        vx.tex_layer = layer;
        vx.uv = {a[k] * w, k < 2 ? uv_bottom : 0.0f};
        vx.light = light;
        vx.sky_light = sky;
        vertices.push_back(vx);
    }
    push_quad_indices(indices, base);
}

std::uint32_t face_layer(const BlockRegistry& reg, std::uint16_t b, int face) {
    return face == 0 ? reg.tex_top(b) : face == 1 ? reg.tex_bottom(b) : reg.tex_side(b);
}

bool hidden_at(const MeshExtras& ex, BlockPos p) { return ex.hidden && !ex.hidden->empty() && ex.hidden->contains(p); }

}  // namespace

std::optional<Face> face_from_normal(std::array<std::int32_t, 3> n) {
    for (std::size_t f = 0; f < 6; ++f)
        if (FACE_OFFSETS[f] == n) return static_cast<Face>(f);
    return std::nullopt;
}

std::uint8_t emission(std::uint16_t b) {
    switch (b) {
    case 23: case 43: case 117: case 271: return 14;
    case 60: return 13;
    case 278: return 11;
    case 299: case 304: return 15;
    default: return (b >= 189 && b <= 204) ? 12 : 0;
    }
}

bool is_shaped_id(std::uint16_t b) { return (b >= 272 && b <= 274) || (b >= 283 && b <= 292) || b == 314; }

Aabb item_frame_content_box(std::uint8_t meta) {
    switch (meta & 7) {
    case 1: return {0.25f, 0.0625f, 0.25f, 0.75f, 0.25f, 0.75f};
    case 2: return {0.25f, 0.25f, 0.75f, 0.75f, 0.75f, 0.9375f};
    case 3: return {0.25f, 0.25f, 0.0625f, 0.75f, 0.75f, 0.25f};
    case 4: return {0.75f, 0.25f, 0.25f, 0.9375f, 0.75f, 0.75f};
    case 5: return {0.0625f, 0.25f, 0.25f, 0.25f, 0.75f, 0.75f};
    default: return {0.25f, 0.75f, 0.25f, 0.75f, 0.9375f, 0.75f};
    }
}

Footprint footprint_of(std::uint16_t b) {
    switch (b) {
    case 299: return {0, {1, 0.9f, 1}};
    case 304: return {0, {1, 0.7f, 1}};
    case 261: return {0, {1, 1, 0.12f}};
    case 262: return {0, {1, 0.0625f, 1}};
    case 131: case 132: case 133: return {0.3f, {0.4f, 0.65f, 0.4f}};
    case 23: return {0.4f, {0.2f, 0.6f, 0.2f}};
    case 24: return {0.15f, {0.7f, 0.85f, 0.7f}};
    case 45: return {0.05f, {0.9f, 1, 0.9f}};
    default: return {0.12f, {0.76f, 1, 0.76f}};
    }
}

void emit_quad_frac(std::uint8_t face, std::int32_t s, std::int32_t u, std::int32_t v, std::int32_t w,
                    std::int32_t h, std::array<float, 3> o, float light, float sky, float frac, std::uint32_t layer,
                    std::array<float, 3> normal, std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices) {
    auto fw = static_cast<float>(w), fh = static_cast<float>(h);
    if (face <= 1) {
        auto base = static_cast<std::uint32_t>(vertices.size());
        float x0 = o[0] + static_cast<float>(u), z0 = o[2] + static_cast<float>(v);
        float y = o[1] + static_cast<float>(s) + (face == 0 ? frac : 0.0f);
        // (dx, dz) of each corner in units of (w, h)
        static constexpr std::array<std::array<std::array<float, 2>, 4>, 2> C = {{
            {{{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
            {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        }};
        for (const auto& c : C[face]) {
            Vertex vx;
            vx.position = {x0 + c[0] * fw, y, z0 + c[1] * fh};
            vx.normal = normal;
            vx.tex_layer = layer;
            vx.uv = {c[0] * fw, c[1] * fh};
            vx.light = light;
            vx.sky_light = sky;
            vertices.push_back(vx);
        }
        push_quad_indices(indices, base);
        return;
    }
    float H = fh - 1.0f + frac;
    float y0 = o[1] + static_cast<float>(v);
    float plane, along0;
    if (face <= 3) {
        plane = o[2] + static_cast<float>(s) + (face == 3 ? 1.0f : 0.0f);
        along0 = o[0] + static_cast<float>(u);
    } else {
        plane = o[0] + static_cast<float>(s) + (face == 4 ? 1.0f : 0.0f);
        along0 = o[2] + static_cast<float>(u);
    }
    side_quad(face, plane, along0, fw, y0, y0 + H, H, layer, light, sky, normal, vertices, indices);
}

std::pair<float, float> split_cell_light(const World& world, const BlockRegistry& registry, std::uint16_t block,
                                         std::uint8_t own, BlockPos p) {
    std::uint8_t bl = own & 15, sl = own >> 4;
    if (registry.is_solid(block)) {
        static constexpr std::array<std::array<int, 3>, 6> N = {
            {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
        for (const auto& d : N) {
            bl = std::max(bl, world.block_light_at(p.x + d[0], p.y + d[1], p.z + d[2]));
            sl = std::max(sl, world.sky_light_at(p.x + d[0], p.y + d[1], p.z + d[2]));
        }
    } else {
        bl = std::max(bl, emission(block));
    }
    return {bl / 15.0f, sl / 15.0f};
}

std::pair<std::vector<PlantGeoVertex>, std::vector<std::uint32_t>> plant_unit_cross() {
    std::vector<PlantGeoVertex> v = {
        {{0, 0, 0}, {0, 1}}, {{1, 0, 1}, {1, 1}}, {{1, 1, 1}, {1, 0}}, {{0, 1, 0}, {0, 0}},
        {{0, 0, 1}, {0, 1}}, {{1, 0, 0}, {1, 1}}, {{1, 1, 0}, {1, 0}}, {{0, 1, 1}, {0, 0}},
    };
    return {v, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}};
}

std::pair<std::vector<PlantGeoVertex>, std::vector<std::uint32_t>> particle_unit_quad() {
    std::vector<PlantGeoVertex> v = {
        {{-0.5f, -0.5f, 0}, {0, 1}}, {{0.5f, -0.5f, 0}, {1, 1}}, {{0.5f, 0.5f, 0}, {1, 0}}, {{-0.5f, 0.5f, 0}, {0, 0}}};
    return {v, {0, 1, 2, 0, 2, 3}};
}

void emit_small_cube(const std::array<std::array<float, 3>, 4>& corners, const std::array<std::array<float, 2>, 4>& uvs,
                     std::array<float, 3> normal, std::uint32_t layer, float light, float sky,
                     std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices) {
    auto base = static_cast<std::uint32_t>(vertices.size());
    for (int k = 0; k < 4; ++k) vertices.push_back({corners[k], normal, layer, uvs[k], light, sky});
    push_quad_indices(indices, base);
}

void emit_small_cube_textured(std::array<float, 3> a, std::array<float, 3> b, std::uint32_t top, std::uint32_t side,
                              std::uint32_t bottom, std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices,
                              float light, float sky) {
    float ex = b[0] - a[0], ey = b[1] - a[1], ez = b[2] - a[2];
    // Winding matches emit_quad_frac so back-face culling keeps the outside.
    emit_small_cube({{{a[0], b[1], a[2]}, {a[0], b[1], b[2]}, {b[0], b[1], b[2]}, {b[0], b[1], a[2]}}},
                    {{{0, 0}, {0, ez}, {ex, ez}, {ex, 0}}}, FACE_NORMALS[0], top, light, sky, vertices, indices);
    emit_small_cube({{{a[0], a[1], a[2]}, {b[0], a[1], a[2]}, {b[0], a[1], b[2]}, {a[0], a[1], b[2]}}},
                    {{{0, 0}, {ex, 0}, {ex, ez}, {0, ez}}}, FACE_NORMALS[1], bottom, light, sky, vertices, indices);
    emit_small_cube({{{b[0], a[1], a[2]}, {a[0], a[1], a[2]}, {a[0], b[1], a[2]}, {b[0], b[1], a[2]}}},
                    {{{ex, ey}, {0, ey}, {0, 0}, {ex, 0}}}, FACE_NORMALS[2], side, light, sky, vertices, indices);
    emit_small_cube({{{a[0], a[1], b[2]}, {b[0], a[1], b[2]}, {b[0], b[1], b[2]}, {a[0], b[1], b[2]}}},
                    {{{0, ey}, {ex, ey}, {ex, 0}, {0, 0}}}, FACE_NORMALS[3], side, light, sky, vertices, indices);
    emit_small_cube({{{b[0], a[1], b[2]}, {b[0], a[1], a[2]}, {b[0], b[1], a[2]}, {b[0], b[1], b[2]}}},
                    {{{ez, ey}, {0, ey}, {0, 0}, {ez, 0}}}, FACE_NORMALS[4], side, light, sky, vertices, indices);
    emit_small_cube({{{a[0], a[1], a[2]}, {a[0], a[1], b[2]}, {a[0], b[1], b[2]}, {a[0], b[1], a[2]}}},
                    {{{0, ey}, {ez, ey}, {ez, 0}, {0, 0}}}, FACE_NORMALS[5], side, light, sky, vertices, indices);
}

std::vector<std::pair<std::uint16_t, std::vector<MicroInstance>>> group_micro_instances(
    const std::vector<std::pair<std::uint16_t, MicroInstance>>& instances) {
    std::unordered_map<std::uint16_t, std::vector<MicroInstance>> groups;
    for (const auto& [id, inst] : instances) groups[id].push_back(inst);
    return {groups.begin(), groups.end()};
}

void emit_flat_quad(const std::array<float, 12>& c, std::uint32_t layer, std::vector<Vertex>& vertices,
                    std::vector<std::uint32_t>& indices, float light) {
    static constexpr std::array<std::array<float, 2>, 4> UV = {{{0, 0}, {0, 1}, {1, 1}, {1, 0}}};
    auto base = static_cast<std::uint32_t>(vertices.size());
    for (int k = 0; k < 4; ++k)
        vertices.push_back({{c[k * 3], c[k * 3 + 1], c[k * 3 + 2]}, {0, 1, 0}, layer, UV[k], light, 0.0f});
    indices.insert(indices.end(),
                   {base, base + 1, base + 2, base, base + 2, base + 3, base, base + 2, base + 1, base, base + 3, base + 2});
}

std::optional<std::array<std::int32_t, 2>> rail_ascend_dir(const World& world, BlockPos p, bool is_track) {
    auto connects = [&](std::uint16_t n) { return is_track ? n == block::TRACK : (n == block::CABLE || n == block::CABLE_LIT); };
    static constexpr std::array<std::array<std::int32_t, 2>, 4> DIRS = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
    std::optional<std::array<std::int32_t, 2>> found;
    int count = 0;
    for (const auto& d : DIRS)
        if (connects(world.get_block(p.x + d[0], p.y + 1, p.z + d[1]))) {
            ++count;
            found = d;
        }
    if (count != 1) return std::nullopt;
    return found;
}

namespace {

// Tracks and cables: flat double-sided strips on the cell floor.
void emit_track(const World& world, BlockPos p, std::uint16_t b, std::uint8_t light_byte, ChunkMesh& out) {
    bool track = b == block::TRACK;
    float light = std::max(light_byte & 15, light_byte >> 4) / 15.0f;
    std::uint32_t strip_layer = track ? 445 : (b == block::CABLE ? 446 : 447);
    float hw = track ? 0.045f : 0.07f;
    std::vector<float> offsets = track ? std::vector<float>{-0.2f, 0.2f} : std::vector<float>{0.0f};
    auto x = static_cast<float>(p.x), y = static_cast<float>(p.y), z = static_cast<float>(p.z);
    auto flat = [&](std::array<float, 12> c, std::uint32_t layer) { emit_flat_quad(c, layer, out.vertices, out.indices, light); };

    if (track) {
        if (auto dir = rail_ascend_dir(world, p, true)) {
            // Height above the floor rises by one block toward dir.
            auto rise = [&](float px, float pz) {
                float lx = px - x, lz = pz - z;
                if ((*dir)[0] == 1) return lx;
                if ((*dir)[0] == -1) return 1 - lx;
                if ((*dir)[1] == 1) return lz;
                return 1 - lz;
            };
            auto pt = [&](float px, float pz, float base) { return std::array<float, 3>{px, y + base + rise(px, pz), pz}; };
            auto quad = [&](std::array<float, 2> a, std::array<float, 2> b2, std::array<float, 2> c, std::array<float, 2> d,
                            float base, std::uint32_t layer) {
                auto A = pt(a[0], a[1], base), B = pt(b2[0], b2[1], base), C = pt(c[0], c[1], base), D = pt(d[0], d[1], base);
                flat({A[0], A[1], A[2], B[0], B[1], B[2], C[0], C[1], C[2], D[0], D[1], D[2]}, layer);
            };
            quad({x, z}, {x, z + 1}, {x + 1, z + 1}, {x + 1, z}, 0.03f, 448);
            bool along_x = (*dir)[0] != 0;
            for (float off : offsets) {
                float c = 0.5f + off;
                if (along_x) quad({x, z + c - hw}, {x, z + c + hw}, {x + 1, z + c + hw}, {x + 1, z + c - hw}, 0.07f, strip_layer);
                else quad({x + c - hw, z}, {x + c - hw, z + 1}, {x + c + hw, z + 1}, {x + c + hw, z}, 0.07f, strip_layer);
            }
            return;
        }
    }
    auto conn = [&](std::uint16_t n) { return track ? n == block::TRACK : (n == block::CABLE || n == block::CABLE_LIT); };
    // z-1, z+1, x-1, x+1
    std::array<bool, 4> c = {conn(world.get_block(p.x, p.y, p.z - 1)), conn(world.get_block(p.x, p.y, p.z + 1)),
                             conn(world.get_block(p.x - 1, p.y, p.z)), conn(world.get_block(p.x + 1, p.y, p.z))};
    int count = c[0] + c[1] + c[2] + c[3];
    if (track) flat({x, y + 0.03f, z, x, y + 0.03f, z + 1, x + 1, y + 0.03f, z + 1, x + 1, y + 0.03f, z}, 448);
    float ys = y + 0.07f;
    auto strip_z = [&](float z_from, float z_to) {
        for (float off : offsets) {
            float cc = 0.5f + off;
            flat({x + cc - hw, ys, z_from, x + cc - hw, ys, z_to, x + cc + hw, ys, z_to, x + cc + hw, ys, z_from}, strip_layer);
        }
    };
    auto strip_x = [&](float x_from, float x_to) {
        for (float off : offsets) {
            float cc = 0.5f + off;
            flat({x_from, ys, z + cc - hw, x_from, ys, z + cc + hw, x_to, ys, z + cc + hw, x_to, ys, z + cc - hw}, strip_layer);
        }
    };
    // Quarter arc joining the midpoints of one Z side and one X side.
    auto arc = [&](bool z_plus, bool x_plus) {
        float cx = x_plus ? x + 1 : x, cz = z_plus ? z + 1 : z;
        float ex = x_plus ? -1.0f : 1.0f, ez = z_plus ? -1.0f : 1.0f;
        for (float off : offsets) {
            float r0 = 0.5f + off - hw, r1 = 0.5f + off + hw;
            for (int i = 0; i < 8; ++i) {
                float t0 = static_cast<float>(i) * std::numbers::pi_v<float> / 16.0f;
                float t1 = static_cast<float>(i + 1) * std::numbers::pi_v<float> / 16.0f;
                auto P2 = [&](float r, float t) { return std::array<float, 2>{cx + r * std::cos(t) * ex, cz + r * std::sin(t) * ez}; };
                auto a = P2(r0, t0), b2 = P2(r1, t0), cc = P2(r1, t1), d = P2(r0, t1);
                flat({a[0], ys, a[1], b2[0], ys, b2[1], cc[0], ys, cc[1], d[0], ys, d[1]}, strip_layer);
            }
        }
    };
    if (count < 2) {
        if (c[2] || c[3]) strip_x(x, x + 1);
        else strip_z(z, z + 1);
    } else if (count == 2 && (c[0] || c[1]) && (c[2] || c[3])) {
        arc(c[1], c[3]);
    } else if (count == 3) {
        if (c[0] && c[1]) {
            strip_z(z, z + 1);
            arc(false, c[3]);
        } else {
            strip_x(x, x + 1);
            arc(c[1], false);
        }
    } else {
        if (c[0]) strip_z(z, z + 0.5f + hw);
        if (c[1]) strip_z(z + 0.5f - hw, z + 1);
        if (c[2]) strip_x(x, x + 0.5f + hw);
        if (c[3]) strip_x(x + 0.5f - hw, x + 1);
    }
}

void emit_decals(ChunkKey key, const World& world, const BlockRegistry& reg, const MeshExtras& ex,
                 std::vector<Vertex>& out) {
    if (!ex.attachments) return;
    static constexpr std::array<std::array<std::array<int, 3>, 4>, 6> CORNERS = {{
        {{{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}},
        {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
        {{{1, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}}},
        {{{0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}}},
        {{{1, 1, 1}, {1, 0, 1}, {1, 0, 0}, {1, 1, 0}}},
        {{{0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 1}}},
    }};
    static constexpr std::array<std::array<float, 2>, 4> UV = {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
    for (const auto& [pos, faces] : *ex.attachments) {
        if (chunk_key_of(pos) != key || !reg.is_solid(world.get_block(pos.x, pos.y, pos.z))) continue;
        std::array<float, 3> lo = {pos.x - 0.003f, pos.y - 0.003f, pos.z - 0.003f};
        std::array<float, 3> hi = {pos.x + 1.003f, pos.y + 1.003f, pos.z + 1.003f};
        for (std::size_t f = 0; f < 6; ++f) {
            if (!faces[f]) continue;
            auto o = FACE_OFFSETS[f];
            float light = world.block_light_at(pos.x + o[0], pos.y + o[1], pos.z + o[2]) / 15.0f;
            float sky = world.sky_light_at(pos.x + o[0], pos.y + o[1], pos.z + o[2]) / 15.0f;
            std::uint32_t layer = 166;
            switch (faces[f]->kind) {
            case FaceAttachmentLook::Kind::Overlay: layer = reg.tex_side(faces[f]->overlay_block); break;
            case FaceAttachmentLook::Kind::BlankPaper: layer = 166; break;
            case FaceAttachmentLook::Kind::Blueprint: layer = faces[f]->developed ? 291 : 166; break;
            }
            std::array<Vertex, 4> q;
            for (int k = 0; k < 4; ++k) {
                const auto& c = CORNERS[f][k];
                q[k] = {{c[0] ? hi[0] : lo[0], c[1] ? hi[1] : lo[1], c[2] ? hi[2] : lo[2]}, FACE_NORMALS[f], layer, UV[k], light, sky};
            }
            out.insert(out.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
        }
    }
}

}  // namespace

void emit_track_geometry(const World& world, BlockPos pos, std::uint16_t block, std::uint8_t light_byte, ChunkMesh& out) {
    emit_track(world, pos, block, light_byte, out);
}

ChunkMeshes build_chunk_meshes(ChunkKey key, const World& world, const BlockRegistry& reg, const MeshExtras& ex) {
    ChunkMeshes out;
    const Chunk* chunk = world.get_chunk(key);
    if (!chunk) return out;
    thread_local Padded pad;
    fill_padded(pad, *chunk, key, world);
    const ClassTable cls = make_class_table(reg, ex);
    const std::array<float, 3> O = {key.x * 16.0f, key.y * 16.0f, key.z * 16.0f};
    const bool any_hidden = ex.hidden && !ex.hidden->empty();
    auto world_pos = [&](int x, int y, int z) { return BlockPos{key.x * 16 + x, key.y * 16 + y, key.z * 16 + z}; };
    Mask mask;

    // Cube passes: opaque then (after the non-solid and water passes) see-through.
    auto cube_pass = [&](bool transparent_pass, ChunkMesh& target) {
        for (int face = 0; face < 6; ++face) {
            auto off = FACE_OFFSETS[face];
            for (int s = 0; s < 16; ++s) {
                bool any = false;
                for (int v = 0; v < 16; ++v)
                    for (int u = 0; u < 16; ++u) {
                        int x, y, z;
                        slice_cell(face, s, u, v, x, y, z);
                        std::uint32_t cell = 0;
                        std::uint16_t b = pad.ids[pidx(x, y, z)];
                        std::uint8_t fb = cls.of(b);
                        bool takes_part = transparent_pass ? ((fb & (F_SOLID | F_TRANSPARENT)) == (F_SOLID | F_TRANSPARENT))
                                                           : (b != 0 && !(fb & F_TRANSPARENT));
                        if (takes_part && !(fb & (F_SHAPED | F_MICRO)) && !(any_hidden && hidden_at(ex, world_pos(x, y, z)))) {
                            int ni = pidx(x + off[0], y + off[1], z + off[2]);
                            std::uint16_t n = pad.ids[ni];
                            std::uint8_t fn = cls.of(n);
                            bool wanted;
                            if (!transparent_pass) {
                                wanted = n == 0 || (fn & F_TRANSPARENT) || (fn & F_MICRO) ||
                                         (any_hidden && hidden_at(ex, world_pos(x + off[0], y + off[1], z + off[2])));
                            } else if (!(fn & F_SOLID) || (fn & F_TRANSPARENT)) {
                                wanted = n != b;
                            } else {
                                wanted = n != b && any_hidden && hidden_at(ex, world_pos(x + off[0], y + off[1], z + off[2]));
                            }
                            if (wanted) {
                                std::uint8_t lb = pad.light[ni];
                                cell = mask_cell(b, lb & 15, lb >> 4);
                                any = true;
                            }
                        }
                        mask[v * 16 + u] = cell;
                    }
                if (!any) continue;
                greedy(mask, [&](int u, int v, int w, int h, std::uint32_t c) {
                    auto b = static_cast<std::uint16_t>((c >> 8) & 0xFFFF);
                    std::uint32_t layer = face_layer(reg, b, face);
                    if (!transparent_pass && ex.overrides) {
                        auto it = ex.overrides->find({b, static_cast<std::uint8_t>(face)});
                        if (it != ex.overrides->end()) layer = it->second;
                    }
                    emit_quad_frac(static_cast<std::uint8_t>(face), s, u, v, w, h, O, ((c >> 4) & 15) / 15.0f,
                                   (c & 15) / 15.0f, 1.0f, layer, FACE_NORMALS[face], target.vertices, target.indices);
                });
            }
        }
    };

    // 1. opaque
    cube_pass(false, out.opaque_mesh);

    // 2. non-solid
    for (int y = 0; y < 16; ++y)
        for (int z = 0; z < 16; ++z)
            for (int x = 0; x < 16; ++x) {
                std::uint16_t b = pad.ids[pidx(x, y, z)];
                if (b == 0 || b == WATER_ID) continue;
                BlockPos wp = world_pos(x, y, z);
                if (any_hidden && hidden_at(ex, wp)) continue;
                std::uint8_t fb = cls.of(b);
                std::uint8_t own = pad.light[pidx(x, y, z)];
                auto cell_light = [&]() {
                    std::uint8_t bl = own & 15, sl = own >> 4;
                    if (fb & F_SOLID) {
                        for (const auto& d : FACE_OFFSETS) {
                            std::uint8_t nb = pad.light[pidx(x + d[0], y + d[1], z + d[2])];
                            bl = std::max<std::uint8_t>(bl, nb & 15);
                            sl = std::max<std::uint8_t>(sl, nb >> 4);
                        }
                    } else {
                        bl = std::max(bl, emission(b));
                    }
                    return std::pair<float, float>{bl / 15.0f, sl / 15.0f};
                };
                auto fx = static_cast<float>(wp.x), fy = static_cast<float>(wp.y), fz = static_cast<float>(wp.z);
                if (fb & F_MICRO) {
                    auto [l, s] = cell_light();
                    out.micro_instances.push_back({b, {{fx, fy, fz}, {1, 1, 1}, reg.tex_side(b), l, s}});
                    auto fp = footprint_of(b);
                    out.micro_billboards.push_back({{fx + fp.inset, fy, fz + fp.inset}, fp.size, reg.tex_side(b), l, s});
                    continue;
                }
                if (fb & F_SHAPED) {
                    auto kind = shape_of(b);
                    if (kind != BlockShape::Cube) {
                        auto [l, s] = cell_light();
                        std::uint8_t meta = world.meta_at(wp);
                        std::uint8_t bits = (kind == BlockShape::Pane || kind == BlockShape::Wall)
                                                ? connection_mask(world, wp.x, wp.y, wp.z, kind, reg)
                                                : meta;
                        auto& om = out.opaque_mesh;
                        for (const auto& box : render_cuboids(kind, bits).view())
                            emit_small_cube_textured({fx + box.min_x, fy + box.min_y, fz + box.min_z},
                                                     {fx + box.max_x, fy + box.max_y, fz + box.max_z}, reg.tex_top(b),
                                                     reg.tex_side(b), reg.tex_bottom(b), om.vertices, om.indices, l, s);
                        if (kind == BlockShape::ItemFrame && ex.frame_blocks) {
                            auto held = ex.frame_blocks->find(wp);
                            if (held != ex.frame_blocks->end()) {
                                auto box = item_frame_content_box(meta);
                                auto h = held->second;
                                emit_small_cube_textured({fx + box.min_x, fy + box.min_y, fz + box.min_z},
                                                         {fx + box.max_x, fy + box.max_y, fz + box.max_z}, reg.tex_top(h),
                                                         reg.tex_side(h), reg.tex_bottom(h), om.vertices, om.indices, l, s);
                            }
                        }
                    }
                    continue;
                }
                if (b == block::TRACK || b == block::CABLE || b == block::CABLE_LIT) {
                    emit_track(world, wp, b, own, out.opaque_mesh);
                    continue;
                }
                if (!(fb & F_SOLID) && (fb & F_TRANSPARENT)) {
                    float light = std::max<std::uint8_t>(own & 15, emission(b)) / 15.0f;
                    float sky = (own >> 4) / 15.0f;
                    auto fp = footprint_of(b);
                    std::array<float, 3> lo = {fx + fp.inset, fy, fz + fp.inset};
                    std::array<float, 3> hi = {lo[0] + fp.size[0], lo[1] + fp.size[1], lo[2] + fp.size[2]};
                    if (b == block::TORCH) {
                        auto l = reg.tex_side(b);
                        emit_small_cube_textured(lo, hi, l, l, l, out.opaque_mesh.vertices, out.opaque_mesh.indices, light, sky);
                    } else if (b == CAMPFIRE_SMOKE_ID) {
                        std::uint32_t layer = 136;
                        for (int k = 1; k <= 7; ++k) {
                            std::uint16_t below = world.get_block(wp.x, wp.y - k, wp.z);
                            if (below == CAMPFIRE_SMOKE_ID) {
                                if (k == 7) break;
                                continue;
                            }
                            if ((below == 43 || below == 44) && ex.warning_campfires &&
                                ex.warning_campfires->contains({wp.x, wp.y - k, wp.z}))
                                layer = 179;
                            break;
                        }
                        emit_small_cube_textured(lo, hi, layer, layer, layer, out.opaque_mesh.vertices, out.opaque_mesh.indices,
                                                 light, sky);
                    } else {
                        out.plant_instances.push_back({lo, fp.size, reg.tex_side(b), light, sky});
                    }
                }
            }

    // 3. water
    const std::uint16_t water_row = reg.size() > WATER_ID ? WATER_ID : 0;
    for (int face = 0; face < 6; ++face) {
        auto off = FACE_OFFSETS[face];
        for (int s = 0; s < 16; ++s) {
            bool any = false;
            for (int v = 0; v < 16; ++v)
                for (int u = 0; u < 16; ++u) {
                    int x, y, z;
                    slice_cell(face, s, u, v, x, y, z);
                    std::uint32_t cell = 0;
                    if (pad.ids[pidx(x, y, z)] == WATER_ID) {
                        int ni = pidx(x + off[0], y + off[1], z + off[2]);
                        std::uint16_t n = pad.ids[ni];
                        bool water_above = pad.ids[pidx(x, y + 1, z)] == WATER_ID;
                        BlockPos wp = world_pos(x, y, z);
                        if (n == 0) {
                            std::uint8_t level = (face == 1 || water_above) ? 8 : static_cast<std::uint8_t>(world.meta_at(wp) >> 5);
                            std::uint8_t lb = pad.light[ni];
                            cell = 0x80000000u | (static_cast<std::uint32_t>(lb & 15) << 16) | (static_cast<std::uint32_t>(lb >> 4) << 8) | level;
                            any = true;
                        } else if (n == WATER_ID && face >= 2 && !water_above) {
                            BlockPos np{wp.x + off[0], wp.y, wp.z + off[2]};
                            float hc = (8 - (world.meta_at(wp) >> 5)) / 9.0f;
                            float hn = world.get_block(np.x, np.y + 1, np.z) == WATER_ID ? 1.0f
                                                                                        : (8 - (world.meta_at(np) >> 5)) / 9.0f;
                            if (hc > hn + 0.001f) {
                                std::uint8_t lb = pad.light[ni];
                                float plane, along0;
                                if (face <= 3) {
                                    plane = static_cast<float>(wp.z) + (face == 3 ? 1.0f : 0.0f);
                                    along0 = static_cast<float>(wp.x);
                                } else {
                                    plane = static_cast<float>(wp.x) + (face == 4 ? 1.0f : 0.0f);
                                    along0 = static_cast<float>(wp.z);
                                }
                                auto fy = static_cast<float>(wp.y);
                                side_quad(face, plane, along0, 1.0f, fy + hn, fy + hc, hc - hn, reg.tex_side(water_row),
                                          (lb & 15) / 15.0f, (lb >> 4) / 15.0f, FACE_NORMALS[face], out.water_mesh.vertices,
                                          out.water_mesh.indices);
                            }
                        }
                    }
                    mask[v * 16 + u] = cell;
                }
            if (!any) continue;
            greedy(mask, [&](int u, int v, int w, int h, std::uint32_t c) {
                std::uint32_t level = c & 0xFF;
                float frac = level == 8 ? 1.0f : (8 - static_cast<float>(level)) / 9.0f;
                emit_quad_frac(static_cast<std::uint8_t>(face), s, u, v, w, h, O, ((c >> 16) & 15) / 15.0f,
                               ((c >> 8) & 15) / 15.0f, frac, face_layer(reg, water_row, face), FACE_NORMALS[face],
                               out.water_mesh.vertices, out.water_mesh.indices);
            });
        }
    }

    // 4. see-through
    cube_pass(true, out.transparent_mesh);
    // 5. decals
    emit_decals(key, world, reg, ex, out.decal_vertices);
    return out;
}

}  // namespace morvatel::mesh
