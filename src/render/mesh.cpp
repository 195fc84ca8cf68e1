/*
 * Turns one 16x16x16 section of blocks into vertex, index and instance lists. take_snapshot copies
 * the section and a one-cell border out of the world, and the mesher then works from that copy and
 * the block registry alone. Full cubes and water go through bit rows: fill_roles classifies the
 * cells, slice_rows finds the exposed faces, greedy_bits merges equal ones and emit_quad writes
 * them. Everything else is drawn cell by cell in between. Working buffers are thread_local and
 * reused, so each build resets them first and copies its result out at the end.
 */
#include "render/mesh.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "world/block.hpp"
#include "world/block_shape.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/track.hpp"

namespace morvatel::mesh {

namespace {

constexpr std::uint16_t WATER_ID = 6;
constexpr std::uint16_t CAMPFIRE_SMOKE_ID = 45;

// Local cells of the section run 0..15; its border -1 and 16.
constexpr int P = SectionSnapshot::P;
// Index into the bordered copy, with x running fastest, then z, then y, so a row along x is
// contiguous and can be copied or compared in one go. The +1 terms make local -1 the first entry:
// with P = 18, cell (0, 0, 0) lands at 324 + 18 + 1 = 343.
constexpr int pidx(int x, int y, int z) { return (y + 1) * P * P + (z + 1) * P + (x + 1); }

enum : std::uint8_t { F_TRANSPARENT = 1, F_SOLID = 2, F_SHAPED = 4, F_MICRO = 8 };

struct ClassTable {
    std::vector<std::uint8_t> flags;
    // Ids past the table take row 0's flags, so the table must never be empty.
    std::uint8_t of(std::uint16_t id) const { return id < flags.size() ? flags[id] : flags[0]; }
};

// Gathers what the passes need to know of a block into one byte per id. A null micro_ids simply
// leaves F_MICRO unset everywhere.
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
    // of() falls back to flags[0], so an empty registry still needs one entry; this one makes
    // unknown ids see-through and non-solid.
    if (t.flags.empty()) t.flags.push_back(F_TRANSPARENT);
    return t;
}

// Mask cell for the cube passes: 0 = no face; otherwise a flag bit over block
// id and both light levels, so equal cells merge by integer comparison.
constexpr std::uint32_t mask_cell(std::uint16_t id, std::uint8_t bl, std::uint8_t sl) {
    // The id sits in bits 8 to 23, block light in bits 4 to 7 and sky light in bits 0 to 3. Id 1
    // with block light 0 and sky light 15 gives 0x8000010F. Both lights must be 0..15, or they
    // would spill into the field above and join cells that differ.
    return 0x80000000u | (std::uint32_t{id} << 8) | (std::uint32_t{bl} << 4) | sl;
}

// Local cell of mask position (u, v) in slice s of a face.
inline void slice_cell(int face, int s, int u, int v, int& x, int& y, int& z) {
    // For the side faces v is always the vertical axis, so the height of a merged quad is a height
    // in blocks and emit_quad can shorten it at the top.
    if (face <= 1) { x = u; y = s; z = v; }
    else if (face <= 3) { x = u; y = v; z = s; }
    else { z = u; y = v; x = s; }
}

using Mask = std::array<std::uint32_t, 256>;

// Corner order along the face of the four side faces (0 or 1 times the width).
constexpr std::array<std::array<float, 4>, 4> SIDE_A = {{
    {1, 0, 0, 1},  // -Z
    {0, 1, 1, 0},  // +Z
    {1, 0, 0, 1},  // +X
    {0, 1, 1, 0},  // -X
}};

// The two triangles of the quad whose first vertex is `base`.
void write_quad_indices(std::uint32_t* p, std::uint32_t base) {
    // The corners must follow the outline of the quad, since both triangles share the diagonal
    // from corner 0 to corner 2. A base of 4 gives 4, 5, 6 and 4, 6, 7.
    p[0] = base;
    p[1] = base + 1;
    p[2] = base + 2;
    p[3] = base;
    p[4] = base + 2;
    p[5] = base + 3;
}

void push_quad_indices(std::vector<std::uint32_t>& indices, std::uint32_t base) {
    const std::size_t n = indices.size();
    indices.resize(n + 6);
    write_quad_indices(indices.data() + n, base);
}

// Room for four more vertices at the end of the list.
Vertex* grow_quad(std::vector<Vertex>& vertices) {
    // The pointer returned holds only until the list grows again. Capacity at least doubles when
    // it runs out, so a long run of quads does not reallocate for each one: 64 full vertices lead
    // to room for 2 * 68 = 136.
    const std::size_t n = vertices.size();
    if (vertices.capacity() < n + 4) vertices.reserve(std::max<std::size_t>(64, 2 * (n + 4)));
    vertices.resize(n + 4);
    return vertices.data() + n;
}

// Quads appended to a caller's vertex and index lists.
struct VectorQuads {
    std::vector<Vertex>& vertices;
    std::vector<std::uint32_t>& indices;
    Vertex* add() {
        // The base index is the vertex count before the new corners exist, so the indices have to
        // be written ahead of grow_quad.
        push_quad_indices(indices, static_cast<std::uint32_t>(vertices.size()));
        return grow_quad(vertices);
    }
};

// Quads of one pass in storage that only ever grows: a section's thousands of
// quads are written in place, without the lists clearing or checking each
// element, and copied out once at their exact size.
struct QuadSink {
    // The list sizes are a high-water mark, and only the first 4 * quads vertices and 6 * quads
    // indices are live. Setting quads to 0 empties the sink without touching memory, which leaves
    // old quads behind; whoever takes a slot from add() must therefore write every member of its
    // four vertices.
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    std::size_t quads = 0;
    Vertex* add() {
        // Both lists grow together, at six indices for each four vertices. The first growth gives
        // 1024 vertices and 1536 indices, room for 256 quads. Growing moves the storage, so a
        // pointer from an earlier add() must not be kept.
        if (vertices.size() < 4 * (quads + 1)) {
            vertices.resize(std::max<std::size_t>(1024, 2 * vertices.size()));
            indices.resize(vertices.size() / 4 * 6);
        }
        write_quad_indices(indices.data() + 6 * quads, static_cast<std::uint32_t>(4 * quads));
        return vertices.data() + 4 * quads++;
    }
};

// One side-face quad of width w along the face, from y_bot to y_top.
template <typename Quads>
void side_quad(int face, float plane, float along0, float w, float y_bot, float y_top, float uv_bottom,
               std::uint32_t layer, float light, float sky, std::array<float, 3> normal, Quads& quads) {
    // Valid for faces 2 to 5 only. Corners 0 and 1 lie on the bottom edge, 2 and 3 on the top, and
    // SIDE_A swaps their direction so that each face winds outward. A -Z quad of width 3 starts at
    // along0 + 3, goes to along0, then up and back.
    const auto& a = SIDE_A[face - 2];
    Vertex* q = quads.add();
    for (int k = 0; k < 4; ++k) {
        float along = along0 + a[k] * w;
        float y = (k < 2) ? y_bot : y_top;
        Vertex& vx = q[k];
        if (face <= 3) vx.position = {along, y, plane};
        else vx.position = {plane, y, along};
        vx.normal = normal;
        vx.tex_layer = layer;
        // Texture coordinates count blocks, so a merged quad repeats its texture once per block. v
        // is 0 at the top edge and uv_bottom at the lower one, which pins the texture to the top
        // of the quad.
        vx.uv = {a[k] * w, k < 2 ? uv_bottom : 0.0f};
        vx.light = light;
        vx.sky_light = sky;
    }
}

// Writes one merged quad of w by h cells whose first cell is (u, v) in slice s; o is the section's
// world origin. frac is the filled height of the topmost cell: 1 for cubes, less for water with an
// open surface.
template <typename Quads>
void emit_quad(std::uint8_t face, std::int32_t s, std::int32_t u, std::int32_t v, std::int32_t w, std::int32_t h,
               std::array<float, 3> o, float light, float sky, float frac, std::uint32_t layer,
               std::array<float, 3> normal, Quads& quads) {
    auto fw = static_cast<float>(w), fh = static_cast<float>(h);
    if (face <= 1) {
        float x0 = o[0] + static_cast<float>(u), z0 = o[2] + static_cast<float>(v);
        // Only the top face sinks with frac; the bottom face stays on the cell floor.
        float y = o[1] + static_cast<float>(s) + (face == 0 ? frac : 0.0f);
        // (dx, dz) of each corner in units of (w, h)
        static constexpr std::array<std::array<std::array<float, 2>, 4>, 2> C = {{
            {{{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
            {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        }};
        Vertex* q = quads.add();
        for (int k = 0; k < 4; ++k) {
            const auto& c = C[face][k];
            Vertex& vx = q[k];
            vx.position = {x0 + c[0] * fw, y, z0 + c[1] * fh};
            vx.normal = normal;
            vx.tex_layer = layer;
            vx.uv = {c[0] * fw, c[1] * fh};
            vx.light = light;
            vx.sky_light = sky;
        }
        return;
    }
    // Only the uppermost cell of the column is cut short. Three cells with frac 0.5 stand 2.5
    // high, and frac 1 gives exactly h.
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
    side_quad(face, plane, along0, fw, y0, y0 + H, H, layer, light, sky, normal, quads);
}

std::uint32_t face_layer(const BlockRegistry& reg, std::uint16_t b, int face) {
    return face == 0 ? reg.tex_top(b) : face == 1 ? reg.tex_bottom(b) : reg.tex_side(b);
}


}  // namespace

// The match is exact: a vector that is not an entry of FACE_OFFSETS, such as a zero one, gives
// nullopt instead of the nearest face.
std::optional<Face> face_from_normal(std::array<std::int32_t, 3> n) {
    for (std::size_t f = 0; f < 6; ++f)
        if (FACE_OFFSETS[f] == n) return static_cast<Face>(f);
    return std::nullopt;
}

// Levels share the 0..15 scale of stored light, so callers can combine the two with a plain
// maximum.
std::uint8_t emission(std::uint16_t b) {
    switch (b) {
    case 23: case 43: case 117: case 271: return 14;
    case 60: return 13;
    case 278: return 11;
    case 299: case 304: return 15;
    default: return (b >= 189 && b <= 204) ? 12 : 0;
    }
}

// F_SHAPED keeps these ids out of the opaque cube pass, and the non-solid pass draws them from the
// boxes of shape_of. An id added here therefore needs a shape other than Cube, or neither pass
// draws it.
bool is_shaped_id(std::uint16_t b) { return (b >= 272 && b <= 274) || (b >= 283 && b <= 292) || b == 314; }

// Picks the side from the low three bits of meta. Each box is half a block wide, 3/16 thick and
// set 1/16 in from that side of the cell; values 0, 6 and 7 share the default against the top.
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

// The inset applies to x and z only, so everything stands on the cell floor. Where it is not zero,
// twice the inset plus the width makes 1, which centres the block: 0.12 + 0.76 + 0.12.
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
    // Runs the section mesher's own quad code on plain lists, so geometry built elsewhere gets the
    // same corners and winding.
    VectorQuads quads{vertices, indices};
    emit_quad(face, s, u, v, w, h, o, light, sky, frac, layer, normal, quads);
}

std::pair<float, float> split_cell_light(const World& world, const BlockRegistry& registry, std::uint16_t block,
                                         std::uint8_t own, BlockPos p) {
    // The low four bits hold block light and the high four sky light: 0xF3 gives 3 / 15 = 0.2 and
    // 1.0. A solid block takes the brightest value among itself and its six neighbours, because
    // the light that falls on it lies in the cells around it. cell_light in build_chunk_meshes
    // applies the same rule to the snapshot, so the two must change together.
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
    // Two upright quads along the diagonals of a unit cell, with v = 1 at the ground. Each quad is
    // listed with one winding only.
    std::vector<PlantGeoVertex> v = {
        {{0, 0, 0}, {0, 1}}, {{1, 0, 1}, {1, 1}}, {{1, 1, 1}, {1, 0}}, {{0, 1, 0}, {0, 0}},
        {{0, 0, 1}, {0, 1}}, {{1, 0, 0}, {1, 1}}, {{1, 1, 0}, {1, 0}}, {{0, 1, 1}, {0, 0}},
    };
    return {v, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}};
}

std::pair<std::vector<PlantGeoVertex>, std::vector<std::uint32_t>> particle_unit_quad() {
    // Centred on the origin in the xy plane, so scaling keeps the particle's midpoint in place.
    std::vector<PlantGeoVertex> v = {
        {{-0.5f, -0.5f, 0}, {0, 1}}, {{0.5f, -0.5f, 0}, {1, 1}}, {{0.5f, 0.5f, 0}, {1, 0}}, {{-0.5f, 0.5f, 0}, {0, 0}}};
    return {v, {0, 1, 2, 0, 2, 3}};
}

void emit_small_cube(const std::array<std::array<float, 3>, 4>& corners, const std::array<std::array<float, 2>, 4>& uvs,
                     std::array<float, 3> normal, std::uint32_t layer, float light, float sky,
                     std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices) {
    // One call adds one face, so a box takes six. The base is read before the corners are pushed,
    // which lets the indices point at the first of them.
    auto base = static_cast<std::uint32_t>(vertices.size());
    for (int k = 0; k < 4; ++k) vertices.push_back({corners[k], normal, layer, uvs[k], light, sky});
    push_quad_indices(indices, base);
}

void emit_small_cube_textured(std::array<float, 3> a, std::array<float, 3> b, std::uint32_t top, std::uint32_t side,
                              std::uint32_t bottom, std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices,
                              float light, float sky) {
    // Texture coordinates run from 0 to the box's extent, not across the whole tile: a box 0.5
    // wide shows half a tile at normal scale. a must be the lower corner and b the upper, or the
    // faces turn inside out. A box adds 24 vertices and 36 indices, since corners are not shared
    // between faces.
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
    // Instances of one id keep their input order, but the order of the groups is that of an
    // unordered_map and must not be relied on.
    std::unordered_map<std::uint16_t, std::vector<MicroInstance>> groups;
    for (const auto& [id, inst] : instances) groups[id].push_back(inst);
    return {groups.begin(), groups.end()};
}

void emit_flat_quad(const std::array<float, 12>& c, std::uint32_t layer, std::vector<Vertex>& vertices,
                    std::vector<std::uint32_t>& indices, float light, float sky) {
    static constexpr std::array<std::array<float, 2>, 4> UV = {{{0, 0}, {0, 1}, {1, 1}, {1, 0}}};
    // Four vertices serve four triangles. The second pair repeats the first with reversed winding,
    // so the quad shows from above and below with back-face culling on. The normal points straight
    // up in both cases, on slopes too.
    auto base = static_cast<std::uint32_t>(vertices.size());
    for (int k = 0; k < 4; ++k)
        vertices.push_back({{c[k * 3], c[k * 3 + 1], c[k * 3 + 2]}, {0, 1, 0}, layer, UV[k], light, sky});
    indices.insert(indices.end(),
                   {base, base + 1, base + 2, base, base + 2, base + 3, base, base + 2, base + 1, base, base + 3, base + 2});
}

namespace {

// Tracks and cables: flat double-sided strips on the cell floor. block_at
// reads the block at a world position.
template <typename BlockAt>
void emit_track(const BlockAt& block_at, BlockPos p, std::uint16_t b, std::uint8_t light_byte, ChunkMesh& out) {
    // Tries a slope first; failing that, the number of level neighbours picks a straight strip, a
    // curve or a junction.
    bool track = b == block::TRACK;
    // Lit like the terrain: sky light stays in its channel, so night dims it.
    float light = (light_byte & 15) / 15.0f, sky = (light_byte >> 4) / 15.0f;
    std::uint32_t strip_layer = track ? 445 : (b == block::CABLE ? 446 : 447);
    // hw is half a strip's width. Track has two strips centred at 0.3 and 0.7 of the cell, each
    // 0.09 wide, while cable has a single one of 0.14 down the middle.
    float hw = track ? 0.045f : 0.07f;
    std::vector<float> offsets = track ? std::vector<float>{-0.2f, 0.2f} : std::vector<float>{0.0f};
    auto x = static_cast<float>(p.x), y = static_cast<float>(p.y), z = static_cast<float>(p.z);
    auto flat = [&](std::array<float, 12> c, std::uint32_t layer) { emit_flat_quad(c, layer, out.vertices, out.indices, light, sky); };

    if (track) {
        // Rises toward the one side whose upper cell holds track.
        std::optional<std::array<std::int32_t, 2>> dir;
        int rising = 0;
        for (const auto& d : std::array<std::array<std::int32_t, 2>, 4>{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}})
            if (block_at(p.x + d[0], p.y + 1, p.z + d[1]) == block::TRACK) {
                ++rising;
                dir = d;
            }
        // With two or more higher neighbours no single direction is right, so the piece is laid
        // flat.
        if (rising != 1) dir.reset();
        if (dir) {
            // Height above the floor rises by one block toward dir.
            auto rise = [&](float px, float pz) {
                // A ramp from 0 on the low edge to 1 on the edge toward dir. For dir = -x, a
                // corner at px = x gets 1 and one at px = x + 1 gets 0.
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
            // The bed lies at 0.03 and the strips at 0.07, on slopes as on flat pieces; the gap
            // keeps the two surfaces from flickering through each other.
            quad({x, z}, {x, z + 1}, {x + 1, z + 1}, {x + 1, z}, 0.03f, 448);
            bool along_x = (*dir)[0] != 0;
            for (float off : offsets) {
                float c = 0.5f + off;
                if (along_x) quad({x, z + c - hw}, {x, z + c + hw}, {x + 1, z + c + hw}, {x + 1, z + c - hw}, 0.07f, strip_layer);
                else quad({x + c - hw, z}, {x + c - hw, z + 1}, {x + c + hw, z + 1}, {x + c + hw, z}, 0.07f, strip_layer);
            }
            // A sloped piece is complete here, and its neighbours on the same level no longer
            // matter.
            return;
        }
    }
    // Track joins only track, whereas lit and unlit cable join each other, so a change of state
    // does not break the line.
    auto conn = [&](std::uint16_t n) { return track ? n == block::TRACK : (n == block::CABLE || n == block::CABLE_LIT); };
    // z-1, z+1, x-1, x+1
    std::array<bool, 4> c = {conn(block_at(p.x, p.y, p.z - 1)), conn(block_at(p.x, p.y, p.z + 1)),
                             conn(block_at(p.x - 1, p.y, p.z)), conn(block_at(p.x + 1, p.y, p.z))};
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
        // The centre is the cell corner shared by the two joined sides, and ex and ez point from
        // it into the cell. A radius of 0.5 + off then meets both sides exactly where a straight
        // strip would cross them: 0.3 and 0.7 for track.
        float cx = x_plus ? x + 1 : x, cz = z_plus ? z + 1 : z;
        float ex = x_plus ? -1.0f : 1.0f, ez = z_plus ? -1.0f : 1.0f;
        for (float off : offsets) {
            float r0 = 0.5f + off - hw, r1 = 0.5f + off + hw;
            for (int i = 0; i < 8; ++i) {
                // Eight steps of pi / 16 make the quarter turn. Mirroring by ex and ez reverses
                // the winding for two of the four corners, which does not show because the flat
                // quads are double-sided.
                float t0 = static_cast<float>(i) * std::numbers::pi_v<float> / 16.0f;
                float t1 = static_cast<float>(i + 1) * std::numbers::pi_v<float> / 16.0f;
                auto P2 = [&](float r, float t) { return std::array<float, 2>{cx + r * std::cos(t) * ex, cz + r * std::sin(t) * ez}; };
                auto a = P2(r0, t0), b2 = P2(r1, t0), cc = P2(r1, t1), d = P2(r0, t1);
                flat({a[0], ys, a[1], b2[0], ys, b2[1], cc[0], ys, cc[1], d[0], ys, d[1]}, strip_layer);
            }
        }
    };
    // With one neighbour the strip still runs the full cell toward it; a lone piece lies along z.
    if (count < 2) {
        if (c[2] || c[3]) strip_x(x, x + 1);
        else strip_z(z, z + 1);
    } else if (count == 2 && (c[0] || c[1]) && (c[2] || c[3])) {
        arc(c[1], c[3]);
    } else if (count == 3) {
        // Three neighbours give a straight run through the opposite pair and one curve to the
        // third. The curve bends toward the negative end of the straight axis, -z here and -x in
        // the other branch.
        if (c[0] && c[1]) {
            strip_z(z, z + 1);
            arc(false, c[3]);
        } else {
            strip_x(x, x + 1);
            arc(c[1], false);
        }
    } else {
        // Reached with two opposite neighbours or all four. Each half runs hw past the middle, so
        // halves that meet overlap and leave no notch at the centre.
        if (c[0]) strip_z(z, z + 0.5f + hw);
        if (c[1]) strip_z(z + 0.5f - hw, z + 1);
        if (c[2]) strip_x(x, x + 0.5f + hw);
        if (c[3]) strip_x(x + 0.5f - hw, x + 1);
    }
}

void emit_decals(const SectionSnapshot& snap, const BlockRegistry& reg, std::vector<Vertex>& out) {
    if (snap.attachments.empty()) return;
    const ChunkKey key = snap.key;
    static constexpr std::array<std::array<std::array<int, 3>, 4>, 6> CORNERS = {{
        {{{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}},
        {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
        {{{1, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}}},
        {{{0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}}},
        {{{1, 1, 1}, {1, 0, 1}, {1, 0, 0}, {1, 1, 0}}},
        {{{0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 1}}},
    }};
    static constexpr std::array<std::array<float, 2>, 4> UV = {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
    for (const auto& [pos, faces] : snap.attachments) {
        // The local coordinates index the snapshot below, so positions of other sections have to
        // be dropped first.
        if (chunk_key_of(pos) != key) continue;
        const int lx = pos.x - key.x * 16, ly = pos.y - key.y * 16, lz = pos.z - key.z * 16;
        // A decal needs a solid block behind it; once that block is gone the attachment is passed
        // over.
        if (!reg.is_solid(snap.ids[pidx(lx, ly, lz)])) continue;
        // The box is 0.003 larger than the block on each side, so the decal lies just in front of
        // the block face and does not fight it for depth.
        std::array<float, 3> lo = {pos.x - 0.003f, pos.y - 0.003f, pos.z - 0.003f};
        std::array<float, 3> hi = {pos.x + 1.003f, pos.y + 1.003f, pos.z + 1.003f};
        for (std::size_t f = 0; f < 6; ++f) {
            if (!faces[f]) continue;
            auto o = FACE_OFFSETS[f];
            // Light comes from the cell the face looks into. At the section edge that is index -1
            // or 16, which the border copy covers.
            const std::uint8_t lb = snap.light[pidx(lx + o[0], ly + o[1], lz + o[2])];
            float light = (lb & 15) / 15.0f;
            float sky = (lb >> 4) / 15.0f;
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
            // Decals have no index list, so each quad is written out as six vertices, with corners
            // 0 and 2 repeated.
            out.insert(out.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
        }
    }
}

}  // namespace

void emit_track_geometry(const World& world, BlockPos pos, std::uint16_t block, std::uint8_t light_byte, ChunkMesh& out) {
    // The same strip code as the section mesher, reading neighbours from the live world instead of
    // a snapshot.
    emit_track([&](std::int32_t x, std::int32_t y, std::int32_t z) { return world.get_block(x, y, z); }, pos, block,
               light_byte, out);
}

// Fills a reusable snapshot with all that meshing reads. The containers are cleared before the
// section is looked up, so nothing from an earlier section stays in them, even when this one is
// not loaded.
void take_snapshot(SectionSnapshot& out, ChunkKey key, const World& world, const MeshExtras& ex) {
    out.key = key;
    out.overrides.clear();
    out.micro_ids.clear();
    out.hidden.clear();
    out.attachments.clear();
    out.warning_campfires.clear();
    out.frame_blocks.clear();
    const Chunk* centre = world.get_chunk(key);
    out.loaded = centre != nullptr;
    // ids and light then keep their earlier contents, so loaded has to be checked before they are
    // read.
    if (!centre) return;
    // What is not copied later stays air under full sky light: 0xF0 is sky 15 and block light 0.
    // Faces on the edge of an unloaded neighbour are therefore drawn, and drawn bright.
    out.ids.fill(0);
    out.light.fill(0xF0);
    for (int y = 0; y < 16; ++y)
        for (int z = 0; z < 16; ++z) {
            // Source and copy both run x fastest, which is why a row of 16 cells can be copied at
            // once.
            const std::size_t src = static_cast<std::size_t>(y * 256 + z * 16);
            const int dst = pidx(0, y, z);
            std::memcpy(&out.ids[dst], &centre->blocks[src], 16 * sizeof(std::uint16_t));
            std::memcpy(&out.light[dst], &centre->light[src], 16);
        }
    // The border: the six face neighbours' facing layers, then the twelve
    // edge lines of the diagonal neighbours (tracks and water look there).
    auto copy_cell = [&](const Chunk& n, int x, int y, int z) {
        // Masking with 15 wraps a border coordinate to the facing cell of the neighbour: -1
        // becomes 15 and 16 becomes 0.
        const std::size_t src = cell_index(x & 15, y & 15, z & 15);
        const int dst = pidx(x, y, z);
        out.ids[dst] = n.blocks[src];
        out.light[dst] = n.light[src];
    };
    for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz)
            for (int dx = -1; dx <= 1; ++dx) {
                const int outside = (dx != 0) + (dy != 0) + (dz != 0);
                // The centre is already in place, and the eight corner cells keep their defaults
                // of air and full sky light.
                if (outside == 0 || outside == 3) continue;
                const Chunk* n = world.get_chunk({key.x + dx, key.y + dy, key.z + dz});
                if (!n) continue;
                // On an axis where the neighbour is offset the range is a single border layer; on
                // the others it covers the section. With dx = 1 and the rest 0, the loops copy the
                // 256 cells at x = 16. Rows along x are copied whole, single columns cell by cell.
                const int x0 = dx < 0 ? -1 : dx > 0 ? 16 : 0;
                const int y0 = dy < 0 ? -1 : dy > 0 ? 16 : 0, y1 = dy == 0 ? 15 : y0;
                const int z0 = dz < 0 ? -1 : dz > 0 ? 16 : 0, z1 = dz == 0 ? 15 : z0;
                for (int y = y0; y <= y1; ++y)
                    for (int z = z0; z <= z1; ++z)
                        if (dx == 0) {
                            const std::size_t src = cell_index(0, y & 15, z & 15);
                            const int dst = pidx(0, y, z);
                            std::memcpy(&out.ids[dst], &n->blocks[src], 16 * sizeof(std::uint16_t));
                            std::memcpy(&out.light[dst], &n->light[src], 16);
                        } else {
                            copy_cell(*n, x0, y, z);
                        }
            }
    // Layer k comes from row 14 - k of the section below, so k = 0 is local y = -2 and k = 5 is y
    // = -7; row 15 is already in the border as y = -1. Together they let smoke on the section
    // floor look seven cells down.
    out.below.fill(0);
    if (const Chunk* under = world.get_chunk({key.x, key.y - 1, key.z}))
        for (int k = 0; k < 6; ++k)  // local y = -2 - k
            std::memcpy(&out.below[static_cast<std::size_t>(k) * 256], &under->blocks[static_cast<std::size_t>(14 - k) * 256],
                        256 * sizeof(std::uint16_t));
    // Meta bytes: of shaped cells, and of water whose level shows (no water above).
    out.meta.fill(0);
    if (!world.meta_bytes.empty())
        for (int y = 0; y < 16; ++y)
            for (int z = -1; z <= 16; ++z)
                for (int x = -1; x <= 16; ++x) {
                    const int i = pidx(x, y, z);
                    const std::uint16_t b = out.ids[i];
                    // Water counts in the border as well, because a side step compares its level
                    // with the neighbour's. Shaped blocks are drawn only inside the section, so
                    // their border bytes stay zero.
                    const bool inside = x >= 0 && x < 16 && z >= 0 && z < 16;
                    if ((b == WATER_ID && out.ids[pidx(x, y + 1, z)] != WATER_ID) || (inside && is_shaped_id(b)))
                        out.meta[i] = world.meta_at({key.x * 16 + x, key.y * 16 + y, key.z * 16 + z});
                }
    // Overrides and model ids are keyed by block id, not by position, so there is nothing to
    // filter by section.
    if (ex.overrides) out.overrides = *ex.overrides;
    if (ex.micro_ids) out.micro_ids = *ex.micro_ids;
    auto near = [&](BlockPos p) {
        const int x = p.x - key.x * 16, y = p.y - key.y * 16, z = p.z - key.z * 16;
        // The border is included because a hidden block there must also stop covering the faces of
        // this section.
        return x >= -1 && x <= 16 && y >= -1 && y <= 16 && z >= -1 && z <= 16;
    };
    if (ex.hidden)
        for (const BlockPos& p : *ex.hidden)
            if (near(p)) out.hidden.insert(p);
    if (ex.attachments) {
        // Copied whole so the decals keep the order of the map handed in.
        out.attachments = *ex.attachments;
        std::erase_if(out.attachments, [&](const auto& kv) { return chunk_key_of(kv.first) != key; });
    }
    // Filtered by column only, without a test on y, since smoke in this section may rise from a
    // campfire in the one below. The shift rounds down for negative coordinates: -1 >> 4 is -1.
    if (ex.warning_campfires)
        for (const BlockPos& p : *ex.warning_campfires)
            if ((p.x >> 4) == key.x && (p.z >> 4) == key.z) out.warning_campfires.insert(p);
    if (ex.frame_blocks)
        for (const auto& [p, b] : *ex.frame_blocks)
            if (chunk_key_of(p) == key) out.frame_blocks.emplace(p, b);
}

namespace {

// Per-cell roles, as bits over one row of 16 cells so whole rows of faces are
// found with a few integer operations.
enum Role : std::uint8_t {
    R_OPAQUE,      // takes part in the opaque pass
    R_HIDER,       // hides the opaque faces that touch it
    R_GLASS,       // takes part in the see-through pass
    R_SOLID_SHUT,  // solid, opaque and drawn: see-through faces toward it stay hidden
    R_WATER,
    R_AIR,
    R_NON_SOLID,   // drawn by the non-solid pass
    R_FLOWING,     // water below its full level, read from its meta byte
    ROLE_COUNT,
};

// Both arrays describe the same cells. along_x serves the faces along y and z, along_z those along
// x, so a mask row is one 16-bit load for any face. A row leaves out the two border cells at its
// own ends, while the other two indices include the border.
struct RoleBits {
    // along_x[y + 1][z + 1]: bit x; along_z[y + 1][x + 1]: bit z (padded indices).
    std::array<std::array<std::array<std::uint16_t, P>, P>, ROLE_COUNT> along_x, along_z;
};

std::uint8_t role_mask(std::uint16_t b, std::uint8_t f) {
    bool t = f & F_TRANSPARENT, solid = f & F_SOLID, shaped = f & F_SHAPED, micro = f & F_MICRO;
    std::uint8_t m = 0;
    // Air takes no other role, whatever its registry flags say.
    if (b == 0) return 1u << R_AIR;
    if (b == WATER_ID) m |= 1u << R_WATER;
    if (!t && !shaped && !micro) m |= 1u << R_OPAQUE;
    // Unlike R_OPAQUE this has no test for shaped, so a shaped block not marked transparent still
    // hides the cube faces that touch it. A plain solid opaque block ends up with R_OPAQUE,
    // R_HIDER and R_SOLID_SHUT: 1 + 2 + 8 = 11.
    if (!t && !micro) m |= 1u << R_HIDER;
    if (solid && t && !shaped && !micro) m |= 1u << R_GLASS;
    if (solid && !t) m |= 1u << R_SOLID_SHUT;
    // Water has a pass of its own and must stay out of this one, or it would also be drawn as a
    // plant.
    if (b != WATER_ID && (micro || shaped || b == block::TRACK || b == block::CABLE || b == block::CABLE_LIT || (!solid && t)))
        m |= 1u << R_NON_SOLID;
    return m;
}

// A hidden cell is neither drawn nor hides its neighbours, but it does not gain R_AIR, so water
// beside it gets no extra face.
constexpr std::uint8_t HIDDEN_CLEARS =
    (1u << R_OPAQUE) | (1u << R_HIDER) | (1u << R_GLASS) | (1u << R_SOLID_SHUT) | (1u << R_NON_SOLID);

// Roles by block id; ids past the table share its last entry (row 0's flags,
// never air). Rebuilt only when the registry or the model set changes.
struct RoleTable {
    const BlockRegistry* reg = nullptr;
    std::size_t size = 0;
    std::vector<std::uint16_t> micro;  // sorted
    ClassTable cls;
    std::vector<std::uint8_t> by_id;
};

// The reference points at a thread_local table and holds until the next call on the same thread.
const RoleTable& role_table(const BlockRegistry& reg, const std::unordered_set<std::uint16_t>& micro_ids) {
    thread_local RoleTable t;
    thread_local std::vector<std::uint16_t> micro;
    micro.assign(micro_ids.begin(), micro_ids.end());
    // An unordered_set has no stable order; sorting makes two equal sets compare equal.
    std::sort(micro.begin(), micro.end());
    if (t.reg == &reg && t.size == reg.size() && t.micro == micro && !t.by_id.empty()) return t;
    MeshExtras ex;
    ex.micro_ids = &micro_ids;
    t.reg = &reg;
    t.size = reg.size();
    t.micro = micro;
    t.cls = make_class_table(reg, ex);
    const std::size_t n = t.cls.flags.size();
    // Every id has an entry, so a cell's roles are one load without a bounds check.
    // Any id past the registry: row 0's flags, and not one of the ids the roles name.
    t.by_id.assign(std::size_t{1} << 16,
                   role_mask(static_cast<std::uint16_t>(std::max<std::size_t>(n, 0x8000)), t.cls.flags[0]));
    // The table starts out filled with the fallback, and the registry's own ids then overwrite
    // their entries.
    for (std::size_t id = 0; id < n && id < t.by_id.size(); ++id)
        t.by_id[id] = role_mask(static_cast<std::uint16_t>(id), t.cls.flags[id]);
    return t;
}

static_assert(ROLE_COUNT <= 8, "roles are bits of one byte");

// Every role bit of 16 role bytes, each as one 16-bit row: out[r * stride].
inline void gather_roles(const std::uint8_t* cells, std::uint16_t* out, std::size_t stride) {
#if defined(__SSE2__)
    // movemask collects the top bit of each byte, and shifting left by 7 - R brings role R there.
    // The shift works on 16-bit lanes, so bits of the lower byte run into the upper one, but they
    // only reach positions below its top bit, which is the only one read.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells));
    [&]<int... R>(std::integer_sequence<int, R...>) {
        ((out[R * stride] = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 7 - R)))), ...);
    }(std::make_integer_sequence<int, ROLE_COUNT>{});
#else
    std::uint64_t lo, hi;
    std::memcpy(&lo, cells, 8);
    std::memcpy(&hi, cells + 8, 8);
    for (int r = 0; r < ROLE_COUNT; ++r) {
        auto g = [r](std::uint64_t v) {
            // The mask leaves bit r of each byte, and the multiplication moves the bit of byte i
            // to bit 56 + i. No two partial products fall on the same bit, so nothing carries, and
            // the top byte is the finished half row. Bytes 0 and 2 set give 0b101.
            return static_cast<std::uint16_t>((((v >> r) & 0x0101010101010101ULL) * 0x0102040810204080ULL) >> 56);
        };
        out[r * stride] = static_cast<std::uint16_t>(g(lo) | (g(hi) << 8));
    }
#endif
}

// Whether all P ids of a row are the same block.
inline bool uniform_row(const std::uint16_t* ids) {
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(static_cast<short>(ids[0]));
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ids)), first);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + 8)), first);
    // Two registers cover 16 ids and the last two are compared singly, so this branch is tied to P
    // = 18.
    return _mm_movemask_epi8(_mm_and_si128(a, b)) == 0xFFFF && ids[16] == ids[0] && ids[17] == ids[0];
#else
    for (int k = 1; k < P; ++k)
        if (ids[k] != ids[0]) return false;
    return true;
#endif
}

// One padded layer of role bytes with x and z exchanged: cols[x + 1][z] for
// z = 0..15, the rows that run along z.
inline void transpose_layer(const std::uint8_t* layer, std::uint8_t (*cols)[16]) {
    // The border columns x = -1 and x = 16 lie outside the 16x16 block and are copied on their
    // own.
    for (int z = 0; z < 16; ++z) {
        cols[0][z] = layer[(z + 1) * P];
        cols[P - 1][z] = layer[(z + 1) * P + P - 1];
    }
#if defined(__SSE2__)
    // Four rounds of interleaving rows i and i + 8 transpose a 16x16 block.
    __m128i r[16], t[16];
    for (int z = 0; z < 16; ++z) r[z] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(layer + (z + 1) * P + 1));
    // Row and column of a byte form an 8-bit position, and one round rotates it left by one bit.
    // After four rounds the two halves have changed places, which is the transpose.
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
            t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
        }
        std::memcpy(r, t, sizeof r);
    }
    // An aligned store: cols must start on a 16-byte boundary, and since its rows are 16 bytes
    // long, each of them then does.
    for (int x = 0; x < 16; ++x) _mm_store_si128(reinterpret_cast<__m128i*>(cols[x + 1]), r[x]);
#else
    for (int z = 0; z < 16; ++z)
        for (int x = 0; x < 16; ++x) cols[x + 1][z] = layer[(z + 1) * P + x + 1];
#endif
}

// The steps build on each other: ids give the roles, meta bytes add R_FLOWING, hidden cells lose
// theirs, and only then are the bytes packed into rows. A change made after the packing would not
// be seen.
void fill_roles(RoleBits& rb, const SectionSnapshot& snap, const RoleTable& table) {
    thread_local std::array<std::uint8_t, P * P * P> rm;
    const std::uint8_t* by_id = table.by_id.data();
    // Most rows are all air or all stone: one lookup does the row.
    for (int row = 0; row < P * P; ++row) {
        const std::uint16_t* ids = &snap.ids[static_cast<std::size_t>(row * P)];
        std::uint8_t* dst = &rm[static_cast<std::size_t>(row * P)];
        if (uniform_row(ids)) std::memset(dst, by_id[ids[0]], P);
        else
            for (int k = 0; k < P; ++k) dst[k] = by_id[ids[k]];
    }
    // Meta bytes are kept only where meshing reads them, so most of them are zero.
    static_assert(P * P * P % 8 == 0);
    for (int i = 0; i < P * P * P; i += 8) {
        std::uint64_t eight;
        // Eight meta bytes are tested at once and skipped when all are zero.
        std::memcpy(&eight, &snap.meta[static_cast<std::size_t>(i)], 8);
        if (!eight) continue;
        // The level sits in the top three bits, where 0 is the highest surface. The id is tested
        // too, because shaped blocks keep their own data in the same array.
        for (int k = i; k < i + 8; ++k)
            if ((snap.meta[k] >> 5) != 0 && snap.ids[k] == WATER_ID) rm[k] |= 1u << R_FLOWING;
    }
    const ChunkKey key = snap.key;
    for (const auto& p : snap.hidden) {
        int x = p.x - key.x * 16, y = p.y - key.y * 16, z = p.z - key.z * 16;
        if (x >= -1 && x <= 16 && y >= -1 && y <= 16 && z >= -1 && z <= 16)
            rm[pidx(x, y, z)] &= static_cast<std::uint8_t>(~HIDDEN_CLEARS);
    }
    constexpr std::size_t plane = P * P;
    for (int yy = 0; yy < P; ++yy) {
        const std::uint8_t* layer = &rm[static_cast<std::size_t>(yy * P * P)];
        // k runs over the padded z rows, and the + 1 skips the border cell at x = -1. One role
        // holds P * P rows, so a stride of that size puts each role's bits at the same y and z in
        // its own plane.
        for (int k = 0; k < P; ++k) gather_roles(layer + k * P + 1, &rb.along_x[0][yy][k], plane);
        alignas(16) std::uint8_t cols[P][16];
        transpose_layer(layer, cols);
        for (int k = 0; k < P; ++k) gather_roles(cols[k], &rb.along_z[0][yy][k], plane);
    }
}

// Rows (v = 0..15) of cells of role `a` in slice s whose face neighbour has role `b`.
void slice_rows(const RoleBits& rb, int face, int s, Role a, std::array<std::uint16_t, 16>& rows, Role b, bool negate_b) {
    // Shows faces by combining a row of cells with the row lying in front of them. Padded indices
    // are one higher than local ones, so s + 1 is the slice itself, s + 2 the next and s the one
    // before; for face 0 at s = 15 the neighbour is index 17, the border layer. A stride of 1
    // steps along z, one of P along y.
    const std::uint16_t *own, *nb;
    int stride;
    switch (face) {
    case 0: own = &rb.along_x[a][s + 1][1]; nb = &rb.along_x[b][s + 2][1]; stride = 1; break;
    case 1: own = &rb.along_x[a][s + 1][1]; nb = &rb.along_x[b][s][1]; stride = 1; break;
    case 2: own = &rb.along_x[a][1][s + 1]; nb = &rb.along_x[b][1][s]; stride = P; break;
    case 3: own = &rb.along_x[a][1][s + 1]; nb = &rb.along_x[b][1][s + 2]; stride = P; break;
    case 4: own = &rb.along_z[a][1][s + 1]; nb = &rb.along_z[b][1][s + 2]; stride = P; break;
    default: own = &rb.along_z[a][1][s + 1]; nb = &rb.along_z[b][1][s]; stride = P; break;
    }
    // The flip turns the test round, selecting cells whose neighbour lacks role b.
    const std::uint16_t flip = negate_b ? 0xFFFF : 0;
    for (int v = 0; v < 16; ++v) rows[v] = static_cast<std::uint16_t>(own[v * stride] & (nb[v * stride] ^ flip));
}

// Greedy merge over rows of present bits; cells[v * 16 + u] is read only where
// a bit is set. Same order as a scan: first free cell row-major starts a quad,
// width before height.
template <typename Out>
void greedy_bits(std::array<std::uint16_t, 16>& rows, const Mask& cells, Out&& out) {
    // Uses up the rows: every bit is cleared as its cell joins a quad, so no cell is drawn twice.
    // A slice of 256 equal cells comes out as a single quad.
    for (int v = 0; v < 16; ++v)
        while (rows[v]) {
            int u = std::countr_zero(rows[v]);
            std::uint32_t c = cells[v * 16 + u];
            int w = 1;
            while (u + w < 16 && ((rows[v] >> (u + w)) & 1) && cells[v * 16 + u + w] == c) ++w;
            // The columns of the quad as bits: u = 4 and w = 3 give 0x70. At w = 16 the shift
            // still fits, as it is done in 32 bits.
            auto span = static_cast<std::uint16_t>(((1u << w) - 1) << u);
            int h = 1;
            // The cheap bit test comes first; values are compared only when the whole width is
            // present, and a single different cell ends the growth.
            while (v + h < 16 && (rows[v + h] & span) == span) {
                bool same = true;
                for (int k = 0; k < w && same; ++k) same = cells[(v + h) * 16 + u + k] == c;
                if (!same) break;
                ++h;
            }
            for (int dv = 0; dv < h; ++dv) rows[v + dv] &= static_cast<std::uint16_t>(~span);
            out(u, v, w, h, c);
        }
}

}  // namespace

ChunkMeshes build_chunk_meshes(ChunkKey key, const World& world, const BlockRegistry& reg, const MeshExtras& ex) {
    // The snapshot is large, so each thread keeps one and refills it for every section.
    thread_local SectionSnapshot snap;
    take_snapshot(snap, key, world, ex);
    return build_chunk_meshes(snap, reg);
}

ChunkMeshes build_chunk_meshes(const SectionSnapshot& snap, const BlockRegistry& reg) {
    // A section that is not loaded gives empty meshes.
    if (!snap.loaded) return {};
    const ChunkKey key = snap.key;
    const SectionSnapshot& pad = snap;
    // Lists are built in buffers that keep their capacity between calls and
    // copied out at their exact size.
    thread_local ChunkMeshes scratch;
    thread_local QuadSink opaque_cubes, water_quads, glass_quads;
    // The sinks keep their storage between calls, so leaving out this reset would put the previous
    // section's faces into this mesh.
    opaque_cubes.quads = water_quads.quads = glass_quads.quads = 0;
    ChunkMeshes& out = scratch;
    out.opaque_mesh.vertices.clear();
    out.opaque_mesh.indices.clear();
    out.plant_instances.clear();
    out.decal_vertices.clear();
    out.micro_instances.clear();
    out.micro_billboards.clear();
    thread_local RoleBits roles;
    // The table has to be ready before fill_roles, which looks up the roles of each id in it.
    const RoleTable& table = role_table(reg, snap.micro_ids);
    const ClassTable& cls = table.cls;
    fill_roles(roles, snap, table);
    const std::array<float, 3> O = {key.x * 16.0f, key.y * 16.0f, key.z * 16.0f};
    auto world_pos = [&](int x, int y, int z) { return BlockPos{key.x * 16 + x, key.y * 16 + y, key.z * 16 + z}; };
    // Block at a local cell: the bordered copy, or under it for smoke.
    auto id_at = [&](int x, int y, int z) -> std::uint16_t {
        if (x >= -1 && x <= 16 && y >= -1 && y <= 16 && z >= -1 && z <= 16) return pad.ids[pidx(x, y, z)];
        if (y >= -7 && y <= -2 && x >= 0 && x < 16 && z >= 0 && z < 16)
            return pad.below[static_cast<std::size_t>(-2 - y) * 256 + static_cast<std::size_t>(z * 16 + x)];
        // Cells beyond the copy read as air.
        return 0;
    };
    auto world_block = [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        return id_at(x - key.x * 16, y - key.y * 16, z - key.z * 16);
    };
    // Which sides a pane or wall joins, read from the border copy.
    auto connections = [&](int x, int y, int z, BlockShape kind) {
        std::uint8_t mask = 0;
        if (connects(kind, pad.ids[pidx(x, y, z - 1)], reg)) mask |= CONNECT_NEG_Z;
        if (connects(kind, pad.ids[pidx(x, y, z + 1)], reg)) mask |= CONNECT_POS_Z;
        if (connects(kind, pad.ids[pidx(x - 1, y, z)], reg)) mask |= CONNECT_NEG_X;
        if (connects(kind, pad.ids[pidx(x + 1, y, z)], reg)) mask |= CONNECT_POS_X;
        return mask;
    };
    Mask cells;
    std::array<std::uint16_t, 16> rows;

    // Cube passes: opaque first, see-through last.
    // Which roles occur in the section at all: passes with nothing to draw are skipped.
    std::uint32_t present = 0;
    // Only the section's own rows are scanned, so a block that occurs just in the border does not
    // start a pass.
    for (int r = 0; r < ROLE_COUNT; ++r) {
        std::uint16_t any = 0;
        for (int y = 1; y <= 16; ++y)
            for (int z = 1; z <= 16; ++z) any |= roles.along_x[r][y][z];
        if (any) present |= 1u << r;
    }
    auto cube_pass = [&](bool see_through, QuadSink& target) {
        if (!(present & (1u << (see_through ? R_GLASS : R_OPAQUE)))) return;
        for (int face = 0; face < 6; ++face) {
            auto off = FACE_OFFSETS[face];
            for (int s = 0; s < 16; ++s) {
                // See-through faces are kept unless a solid opaque block covers them; opaque faces
                // unless a hider does. Faces between equal see-through blocks still have to be
                // removed below, since the role bits do not tell one id from another.
                if (see_through) slice_rows(roles, face, s, R_GLASS, rows, R_SOLID_SHUT, true);
                else slice_rows(roles, face, s, R_OPAQUE, rows, R_HIDER, true);
                bool any = false;
                // Padded index of mask cell (u, v): origin + u * du + v * dv.
                const int origin = face <= 1 ? pidx(0, s, 0) : face <= 3 ? pidx(0, 0, s) : pidx(s, 0, 0);
                // Index steps for u and v in the bordered copy, where x counts 1, z counts P and y
                // counts P * P. noff turns the face's offset into the same units, which spares a
                // pidx call for each cell.
                const int du = face <= 3 ? 1 : P, dv = face <= 1 ? P : P * P;
                const int noff = off[0] + off[1] * P * P + off[2] * P;
                for (int v = 0; v < 16; ++v) {
                    std::uint16_t bits = rows[v];
                    const int row = origin + v * dv;
                    while (bits) {
                        int u = std::countr_zero(bits);
                        // Clears the lowest set bit: 0b10100 becomes 0b10000, so the loop visits
                        // set cells only.
                        bits &= static_cast<std::uint16_t>(bits - 1);
                        const int ci = row + u * du;
                        std::uint16_t b = pad.ids[ci];
                        int ni = ci + noff;
                        if (see_through && pad.ids[ni] == b) {  // equal glass hides the shared face
                            // The bit must go from rows, not just from the local copy, since
                            // greedy_bits reads rows; it would otherwise merge a cell that was
                            // never filled in.
                            rows[v] &= static_cast<std::uint16_t>(~(1u << u));
                            continue;
                        }
                        // A face is lit by the cell in front of it. As the light is part of the
                        // mask value, faces under different light are not merged.
                        std::uint8_t lb = pad.light[ni];
                        cells[v * 16 + u] = mask_cell(b, lb & 15, lb >> 4);
                    }
                    any = any || rows[v];
                }
                if (!any) continue;
                greedy_bits(rows, cells, [&](int u, int v, int w, int h, std::uint32_t c) {
                    auto b = static_cast<std::uint16_t>((c >> 8) & 0xFFFF);
                    std::uint32_t layer = face_layer(reg, b, face);
                    // All cells of a merged quad share id and face, the key of an override, so one
                    // lookup covers the whole quad.
                    if (!see_through && !snap.overrides.empty()) {
                        auto it = snap.overrides.find({b, static_cast<std::uint8_t>(face)});
                        if (it != snap.overrides.end()) layer = it->second;
                    }
                    emit_quad(static_cast<std::uint8_t>(face), s, u, v, w, h, O, ((c >> 4) & 15) / 15.0f,
                              (c & 15) / 15.0f, 1.0f, layer, FACE_NORMALS[face], target);
                });
            }
        }
    };

    // 1. opaque
    cube_pass(false, opaque_cubes);

    // 2. non-solid
    for (int y = 0; y < 16; ++y)
        for (int z = 0; z < 16; ++z) {
            // Blocks that are not full cubes are sorted out one at a time, and the order of the
            // tests matters: a model id wins over a shaped one, and both win over track and the
            // rest.
            std::uint16_t bits = roles.along_x[R_NON_SOLID][y + 1][z + 1];
            while (bits) {
                int x = std::countr_zero(bits);
                bits &= static_cast<std::uint16_t>(bits - 1);
                std::uint16_t b = pad.ids[pidx(x, y, z)];
                BlockPos wp = world_pos(x, y, z);
                std::uint8_t fb = cls.of(b);
                std::uint8_t own = pad.light[pidx(x, y, z)];
                auto cell_light = [&]() {
                    std::uint8_t bl = own & 15, sl = own >> 4;
                    if (fb & F_SOLID) {
                        // A neighbour may lie in the border, whose light was copied for this
                        // purpose.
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
                    // Each model block goes into both lists, once as a full-size instance at the
                    // cell origin and once as a billboard cut to its footprint.
                    out.micro_instances.push_back({b, {{fx, fy, fz}, {1, 1, 1}, reg.tex_side(b), l, s}});
                    auto fp = footprint_of(b);
                    out.micro_billboards.push_back({{fx + fp.inset, fy, fz + fp.inset}, fp.size, reg.tex_side(b), l, s});
                    continue;
                }
                if (fb & F_SHAPED) {
                    auto kind = shape_of(b);
                    if (kind != BlockShape::Cube) {
                        auto [l, s] = cell_light();
                        std::uint8_t meta = pad.meta[pidx(x, y, z)];
                        // Panes and walls take their sides from the neighbouring blocks; the other
                        // shapes read theirs from the meta byte.
                        std::uint8_t shape_bits = (kind == BlockShape::Pane || kind == BlockShape::Wall)
                                                      ? connections(x, y, z, kind)
                                                      : meta;
                        auto& om = out.opaque_mesh;
                        const ShapeBoxes cuboids = render_cuboids(kind, shape_bits);
                        for (const auto& box : cuboids.view())
                            emit_small_cube_textured({fx + box.min_x, fy + box.min_y, fz + box.min_z},
                                                     {fx + box.max_x, fy + box.max_y, fz + box.max_z}, reg.tex_top(b),
                                                     reg.tex_side(b), reg.tex_bottom(b), om.vertices, om.indices, l, s);
                        if (kind == BlockShape::ItemFrame && !snap.frame_blocks.empty()) {
                            // The held block is a second box in the frame, placed by the same meta
                            // byte and lit like the frame.
                            auto held = snap.frame_blocks.find(wp);
                            if (held != snap.frame_blocks.end()) {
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
                    emit_track(world_block, wp, b, own, out.opaque_mesh);
                    continue;
                }
                // A light source is at least as bright as its own emission, even where the stored
                // light is lower.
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
                    // Looks down through the smoke column for its source, seven cells at most. The
                    // first cell that is not smoke decides: with a campfire three cells below, k =
                    // 1 and 2 are smoke and k = 3 is tested against the warning set. A gap or some
                    // other block leaves the usual layer.
                    for (int k = 1; k <= 7; ++k) {
                        std::uint16_t below = id_at(x, y - k, z);
                        if (below == CAMPFIRE_SMOKE_ID) {
                            if (k == 7) break;
                            continue;
                        }
                        if ((below == 43 || below == 44) && snap.warning_campfires.contains({wp.x, wp.y - k, wp.z}))
                            layer = 179;
                        break;
                    }
                    emit_small_cube_textured(lo, hi, layer, layer, layer, out.opaque_mesh.vertices, out.opaque_mesh.indices,
                                             light, sky);
                } else {
                    // Only position, size, texture layer and light are stored for what is left,
                    // not its vertices.
                    out.plant_instances.push_back({lo, fp.size, reg.tex_side(b), light, sky});
                }
            }
        }

    // 3. water
    const std::uint16_t water_row = reg.size() > WATER_ID ? WATER_ID : 0;
    auto meta_of = [&](int x, int y, int z) -> std::uint8_t { return pad.meta[pidx(x, y, z)]; };
    auto block_near = [&](int x, int y, int z) { return pad.ids[pidx(x, y, z)]; };
    for (int face = 0; face < 6 && (present & (1u << R_WATER)); ++face) {
        auto off = FACE_OFFSETS[face];
        for (int s = 0; s < 16; ++s) {
            std::array<std::uint16_t, 16> toward_water{};
            // A water face shows only toward air; against another block or more water it is left
            // out.
            slice_rows(roles, face, s, R_WATER, rows, R_AIR, false);
            if (face >= 2) {
                // A step shows only toward lower water, which is never at its full level.
                slice_rows(roles, face, s, R_WATER, toward_water, R_FLOWING, false);
                // Only surface cells step down: water above means full height.
                for (int v = 0; v < 16; ++v) {
                    const auto& plane = face <= 3 ? roles.along_x[R_WATER] : roles.along_z[R_WATER];
                    // v + 2 is the padded index of the cell above, so this drops cells with water
                    // on top of them.
                    toward_water[v] &= static_cast<std::uint16_t>(~plane[v + 2][s + 1]);
                }
            }
            bool any = false;
            for (int v = 0; v < 16; ++v) {
                for (std::uint16_t bits = rows[v]; bits; bits &= static_cast<std::uint16_t>(bits - 1)) {
                    int u = std::countr_zero(bits);
                    int x, y, z;
                    slice_cell(face, s, u, v, x, y, z);
                    bool water_above = pad.ids[pidx(x, y + 1, z)] == WATER_ID;
                    // Level 8 stands for a full cell, a value the three meta bits cannot produce.
                    // Bottom faces use it as well, since their height has no effect and a shared
                    // value lets them merge. On the sides, a surface cell never merges with the
                    // full cell under it, so lowering its top edge leaves the rest of the column
                    // alone.
                    std::uint8_t level = (face == 1 || water_above) ? 8 : static_cast<std::uint8_t>(meta_of(x, y, z) >> 5);
                    std::uint8_t lb = pad.light[pidx(x + off[0], y + off[1], z + off[2])];
                    // Block light sits in bits 16 to 19, sky light in bits 8 to 11 and the level
                    // in the lowest byte. The id is left out because all these cells are water.
                    cells[v * 16 + u] = 0x80000000u | (static_cast<std::uint32_t>(lb & 15) << 16) |
                                        (static_cast<std::uint32_t>(lb >> 4) << 8) | level;
                }
                any = any || rows[v];
                // Side steps down to lower neighbouring water, outside the merge.
                for (std::uint16_t bits = toward_water[v]; bits; bits &= static_cast<std::uint16_t>(bits - 1)) {
                    int u = std::countr_zero(bits);
                    int x, y, z;
                    slice_cell(face, s, u, v, x, y, z);
                    if (pad.ids[pidx(x, y + 1, z)] == WATER_ID) continue;
                    int nx = x + off[0], nz = z + off[2];
                    // Water under water stands full height; else a step shows only
                    // toward water that lies lower. Most surface water is level,
                    // so this is decided on the levels before any height is worked out.
                    if (block_near(nx, y + 1, nz) == WATER_ID) continue;
                    const int level = meta_of(x, y, z) >> 5, neighbour_level = meta_of(nx, y, nz) >> 5;
                    // A larger level number means lower water, so equal or higher neighbours need
                    // no step.
                    if (neighbour_level <= level) continue;
                    BlockPos wp = world_pos(x, y, z);
                    // The surface stands at (8 - level) / 9 of the cell. Level 0 beside level 2
                    // gives 0.889 and 0.667, and the step fills the 0.222 between them.
                    float hc = (8 - level) / 9.0f;
                    float hn = (8 - neighbour_level) / 9.0f;
                    std::uint8_t lb = pad.light[pidx(x + off[0], y + off[1], z + off[2])];
                    float plane, along0;
                    if (face <= 3) {
                        plane = static_cast<float>(wp.z) + (face == 3 ? 1.0f : 0.0f);
                        along0 = static_cast<float>(wp.x);
                    } else {
                        plane = static_cast<float>(wp.x) + (face == 4 ? 1.0f : 0.0f);
                        along0 = static_cast<float>(wp.z);
                    }
                    auto fy = static_cast<float>(wp.y);
                    side_quad(face, plane, along0, 1.0f, fy + hn, fy + hc, hc - hn, reg.tex_side(water_row), (lb & 15) / 15.0f,
                              (lb >> 4) / 15.0f, FACE_NORMALS[face], water_quads);
                }
            }
            if (!any) continue;
            greedy_bits(rows, cells, [&](int u, int v, int w, int h, std::uint32_t c) {
                std::uint32_t level = c & 0xFF;
                // Level 8 is a full cell here, not a height of (8 - 8) / 9, which would be zero.
                float frac = level == 8 ? 1.0f : (8 - static_cast<float>(level)) / 9.0f;
                emit_quad(static_cast<std::uint8_t>(face), s, u, v, w, h, O, ((c >> 16) & 15) / 15.0f,
                          ((c >> 8) & 15) / 15.0f, frac, face_layer(reg, water_row, face), FACE_NORMALS[face],
                          water_quads);
            });
        }
    }

    // 4. see-through
    cube_pass(true, glass_quads);
    // 5. decals
    emit_decals(snap, reg, out.decal_vertices);

    ChunkMeshes result;
    auto take = [](ChunkMesh& to, const QuadSink& from, const ChunkMesh* after = nullptr) {
        // Only the live part of the sink is copied; what follows it belongs to earlier sections.
        const std::size_t nv = 4 * from.quads, ni = 6 * from.quads;
        const std::size_t extra_v = after ? after->vertices.size() : 0, extra_i = after ? after->indices.size() : 0;
        // Reserving for both parts beforehand gives one allocation, with no regrowth when the
        // second part is appended.
        to.vertices.reserve(nv + extra_v);
        to.vertices.assign(from.vertices.begin(), from.vertices.begin() + static_cast<std::ptrdiff_t>(nv));
        to.indices.reserve(ni + extra_i);
        to.indices.assign(from.indices.begin(), from.indices.begin() + static_cast<std::ptrdiff_t>(ni));
        if (!after) return;
        // The cell-by-cell geometry follows the cube faces, its indices moved past them.
        to.vertices.insert(to.vertices.end(), after->vertices.begin(), after->vertices.end());
        // The appended indices count from 0 in their own list. After 100 cube quads nv is 400, so
        // index 0 becomes 400.
        for (std::uint32_t i : after->indices) to.indices.push_back(i + static_cast<std::uint32_t>(nv));
    };
    take(result.opaque_mesh, opaque_cubes, &out.opaque_mesh);
    take(result.water_mesh, water_quads);
    take(result.transparent_mesh, glass_quads);
    // These are copies, not moves, so that the scratch lists keep their capacity for the next
    // section.
    result.plant_instances = out.plant_instances;
    result.decal_vertices = out.decal_vertices;
    result.micro_instances = out.micro_instances;
    result.micro_billboards = out.micro_billboards;
    return result;
}

}  // namespace morvatel::mesh
