/*
 * Turns a block's sub-voxel sculpture into triangles and keeps the result per block id. Baking
 * copies the voxel list into a dense grid, then goes through six directions slice by slice, marks
 * the exposed cells and merges equal neighbours into rectangles to save vertices. The registry
 * bakes at registration, so lookups and the mesh export read finished data. The flower code builds
 * voxel lists and sends them through that same registration.
 */
#include "render/micro_model.hpp"

#include <array>
#include <cstddef>

#include "world/block.hpp"
#include "world/block_ids.hpp"

namespace morvatel {

namespace {

// Wallpaper sub-voxels show their flat paint colour on every face.
std::uint32_t paint_layer(std::uint16_t id) {
    // Ids 145 to 157 map to layers 405 to 417, and 159 to 161 map to 418 to 420. Id 158 is in
    // neither range and gets 0, which face_layer reads as "not a paint".
    if (id >= 145 && id <= 157) return 405u + (id - 145u);
    if (id >= 159 && id <= 161) return 418u + (id - 159u);
    return 0;
}

std::uint32_t face_layer(std::uint16_t id, int face, const BlockRegistry& blocks) {
    if (std::uint32_t p = paint_layer(id)) return p;
    if (face == 0) return blocks.tex_top(id);
    if (face == 1) return blocks.tex_bottom(id);
    return blocks.tex_side(id);
}

// This order is the face numbering of the whole bake: face / 2 picks the axis (Y, Z, X).
// Reordering it would break cell_of, far_plane and the corner tables.
constexpr std::array<std::array<int, 3>, 6> DIRS = {{{0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}}};

// Grid cell of (slice, row, column) for a face: ±Y rows z cols x, ±Z rows y
// cols x, ±X rows y cols z.
std::array<int, 3> cell_of(int face, int s, int row, int col) {
    switch (face / 2) {
    case 0: return {col, s, row};
    case 1: return {col, row, s};
    default: return {s, row, col};
    }
}

}  // namespace

BakedMicroMesh bake_micro_model(const MicroModelData& model, const BlockRegistry& blocks) {
    BakedMicroMesh out;
    const int n = model.resolution;
    if ((n != 8 && n != 16) || model.voxels.empty()) return out;
    std::vector<std::uint16_t> grid(static_cast<std::size_t>(n * n * n), 0);
    auto at = [&](int x, int y, int z) -> std::uint16_t& { return grid[static_cast<std::size_t>((y * n + z) * n + x)]; };
    // Voxels beyond the grid are dropped, and when two share a cell the later one wins, which
    // flower_model relies on.
    for (const auto& v : model.voxels)
        if (v.mx < n && v.my < n && v.mz < n) at(v.mx, v.my, v.mz) = v.block_id;
    // Positions outside the grid count as empty, so sub-voxels on the cube's border keep their
    // outer faces. The range tests must stay ahead of at, which checks nothing.
    auto filled = [&](int x, int y, int z) {
        return x >= 0 && y >= 0 && z >= 0 && x < n && y < n && z < n && at(x, y, z) != 0;
    };

    const float scale = 1.0f / static_cast<float>(n);
    std::vector<std::uint16_t> mask(static_cast<std::size_t>(n * n));
    std::vector<char> taken(mask.size());
    for (int face = 0; face < 6; ++face) {
        const auto d = DIRS[static_cast<std::size_t>(face)];
        // Faces that look along a positive axis lie on the far side of their slice: with n = 16,
        // slice 15 of face 0 is at plane 16, which scales to 1.0.
        const bool far_plane = face == 0 || face == 3 || face == 4;
        const std::array<float, 3> normal = {float(d[0]), float(d[1]), float(d[2])};
        for (int s = 0; s < n; ++s) {
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c) {
                    auto [x, y, z] = cell_of(face, s, r, c);
                    // Touching sub-voxels hide the faces between them even when their ids differ.
                    const bool present = at(x, y, z) != 0 && !filled(x + d[0], y + d[1], z + d[2]);
                    mask[static_cast<std::size_t>(r * n + c)] = present ? at(x, y, z) : 0;
                }
            std::fill(taken.begin(), taken.end(), 0);
            auto open = [&](int r, int c, std::uint16_t id) {
                auto i = static_cast<std::size_t>(r * n + c);
                return mask[i] == id && !taken[i];
            };
            // Each rectangle starts at the first free cell, widens along the row, then takes
            // further rows while all w cells match. Three equal cells in one row and two in the
            // next give a 3 × 1 and a 2 × 1 quad.
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c) {
                    const std::uint16_t id = mask[static_cast<std::size_t>(r * n + c)];
                    if (id == 0 || taken[static_cast<std::size_t>(r * n + c)]) continue;
                    int w = 1;
                    while (c + w < n && open(r, c + w, id)) ++w;
                    int h = 1;
                    for (bool grow = true; grow && r + h < n; ) {
                        for (int k = 0; k < w && grow; ++k) grow = open(r + h, c + k, id);
                        if (grow) ++h;
                    }
                    for (int rr = r; rr < r + h; ++rr)
                        for (int cc = c; cc < c + w; ++cc) taken[static_cast<std::size_t>(rr * n + cc)] = 1;

                    const float plane = static_cast<float>(far_plane ? s + 1 : s);
                    const float c0 = float(c), c1 = float(c + w), r0 = float(r), r1 = float(r + h);
                    const float fw = float(w), fh = float(h);
                    // (column, row, u, v) of the four corners, counter-clockwise from outside.
                    std::array<std::array<float, 4>, 4> q;
                    // u and v count sub-voxels, so a quad 3 wide and 2 high spans 3 by 2 instead
                    // of stretching one texture. On side faces v is 0 at the top edge.
                    switch (face) {
                    case 0: q = {{{c0, r0, 0, 0}, {c0, r1, 0, fh}, {c1, r1, fw, fh}, {c1, r0, fw, 0}}}; break;
                    case 1: q = {{{c0, r0, 0, 0}, {c1, r0, fw, 0}, {c1, r1, fw, fh}, {c0, r1, 0, fh}}}; break;
                    case 2: case 4: q = {{{c1, r0, fw, fh}, {c0, r0, 0, fh}, {c0, r1, 0, 0}, {c1, r1, fw, 0}}}; break;
                    default: q = {{{c0, r0, 0, fh}, {c1, r0, fw, fh}, {c1, r1, fw, 0}, {c0, r1, 0, 0}}}; break;
                    }
                    const auto base = static_cast<std::uint32_t>(out.vertices.size());
                    const std::uint32_t layer = face_layer(id, face, blocks);
                    for (const auto& [col, row, u, v] : q) {
                        std::array<float, 3> p;
                        // Puts column, row and plane back on the axes cell_of took them from; the
                        // two must change together.
                        switch (face / 2) {
                        case 0: p = {col, plane, row}; break;
                        case 1: p = {col, row, plane}; break;
                        default: p = {plane, row, col}; break;
                        }
                        out.vertices.push_back({{p[0] * scale, p[1] * scale, p[2] * scale}, normal, layer, {u, v}, 1.0f, 0.0f});
                    }
                    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) out.indices.push_back(base + i);
                }
        }
    }
    return out;
}

void MicroModelRegistry::register_model(std::uint16_t block, MicroModelData model, const BlockRegistry& blocks) {
    // The bake reads the model, so it has to finish before the model is moved into the map. A
    // model that bakes to nothing is still registered, with an empty mesh.
    BakedMicroMesh mesh = bake_micro_model(model, blocks);
    models_.insert_or_assign(block, BakedMicroModel{std::move(model), std::move(mesh)});
    ids_.insert(block);
}

void MicroModelRegistry::clear() {
    models_.clear();
    ids_.clear();
}

// The pointer leads into the map: it survives registration of other blocks, sees new content when
// its own block is replaced, and dangles after clear.
const BakedMicroModel* MicroModelRegistry::find(std::uint16_t block) const {
    auto it = models_.find(block);
    return it == models_.end() ? nullptr : &it->second;
}

std::unordered_map<std::uint16_t, std::pair<std::vector<Vertex>, std::vector<std::uint32_t>>>
MicroModelRegistry::meshes() const {
    std::unordered_map<std::uint16_t, std::pair<std::vector<Vertex>, std::vector<std::uint32_t>>> out;
    for (const auto& [id, m] : models_) out.emplace(id, std::pair{m.mesh.vertices, m.mesh.indices});
    return out;
}

namespace micro_model_assets {

MicroModelData flower_model(std::uint16_t petal, std::uint16_t centre) {
    MicroModelData m;
    m.version = 1;
    m.resolution = 16;
    m.author_npub = "rivoder";
    auto put = [&](int x, int y, int z, std::uint16_t id) {
        m.voxels.push_back({std::uint8_t(x), std::uint8_t(y), std::uint8_t(z), id});
    };
    for (int y = 0; y <= 9; ++y)
        for (int x = 7; x <= 8; ++x)
            for (int z = 7; z <= 8; ++z) put(x, y, z, block::WALLPAPER_GREEN);
    for (int y = 9; y <= 13; ++y)
        for (int x = 0; x < 16; ++x)
            for (int z = 0; z < 16; ++z) {
                // Adding 0.5 tests the voxel's middle against an ellipsoid centred at (8, 11, 8).
                // Layer 13 gives dy = 1.25, already beyond 1, so the petals end at layer 12.
                const double dx = (x + 0.5 - 8) / 3.5, dz = (z + 0.5 - 8) / 3.5, dy = (y + 0.5 - 11) / 2;
                if (dx * dx + dz * dz + dy * dy <= 1.0) put(x, y, z, petal);
            }
    // Must follow the petals: in layers 11 and 12 these voxels replace petals, and layer 13 rises
    // one above them.
    for (int y = 11; y <= 13; ++y)
        for (int x = 7; x <= 8; ++x)
            for (int z = 7; z <= 8; ++z) put(x, y, z, centre);
    return m;
}

void register_flowers(MicroModelRegistry& registry, const BlockRegistry& blocks) {
    registry.register_model(block::CORNFLOWER, flower_model(block::WALLPAPER_BLUE, block::WALLPAPER_PURPLE), blocks);
    registry.register_model(block::FIELD_POPPY, flower_model(block::WALLPAPER_RED, block::WALLPAPER_BLACK), blocks);
    registry.register_model(block::BUTTERCUP, flower_model(block::WALLPAPER_YELLOW, block::WALLPAPER_ORANGE), blocks);
}

}  // namespace micro_model_assets

}  // namespace morvatel
