/*
 * Builds one flat vertex list for the block and mob projects standing in the workshop. Each
 * project takes one path: a finished display on top of its block, a grid of cells while it is
 * locked for editing, or a plain cube while its blow-up is in another phase. Cubes and mobs look
 * up each face in the design registry first and fall back to their ordinary texture layer, so both
 * rely on the same translation between the two face orders.
 */
#include "app/workshop_displays.hpp"

#include <algorithm>
#include <cmath>

#include "models/entity_model.hpp"
#include "render/micro_model.hpp"
#include "sim/plans/workshop.hpp"
#include "world/block.hpp"

namespace morvatel::entity_model {

namespace {

// Design faces are keyed +Y, −Y, −Z, +Z, +X, −X; boxes are written +X, −X, +Y, −Y, +Z, −Z.
constexpr std::array<std::uint8_t, 6> DESIGN_FACE_OF_BOX_FACE = {4, 5, 0, 1, 3, 2};

// Unrolls the indexed mesh into plain vertices, passing over indices beyond the vertex list. The
// anchor is added after scaling: a position of 0.25 with anchor 10 lands at 11.
void push_baked(std::vector<Vertex>& out, const BakedMicroMesh& mesh, const Cell3& anchor) {
    for (std::uint32_t i : mesh.indices) {
        if (i >= mesh.vertices.size()) continue;
        Vertex v = mesh.vertices[i];
        for (int a = 0; a < 3; ++a) v.position[a] = v.position[a] * 4 + static_cast<float>(anchor[a]);
        out.push_back(v);
    }
}

// Designs are keyed by mob, part number and face, so a part's place in mob_model decides which
// design it wears.
void push_mob(std::vector<Vertex>& out, const OverrideRegistry& designs, MobType mob, std::array<float, 3> at, float scale,
              bool animate, float time) {
    const auto parts = mob_model(mob);
    for (std::size_t p = 0; p < parts.size(); ++p) {
        std::optional<std::array<std::uint32_t, 6>> faces;
        std::array<std::uint32_t, 6> layers = parts[p].face_layers;
        bool designed = false;
        for (std::size_t k = 0; k < 6; ++k) {
            const auto key = std::pair{std::pair{static_cast<std::uint8_t>(mob), static_cast<std::uint8_t>(p)},
                                       DESIGN_FACE_OF_BOX_FACE[k]};
            if (auto it = designs.mob_layers.find(key); it != designs.mob_layers.end()) {
                layers[k] = it->second;
                designed = true;
            }
        }
        // One designed face is enough to pass all six layers; the others hold the part's own. With
        // none, faces stays empty.
        if (designed) faces = layers;
        PartPose pose;
        // The phase is a fraction of a full turn, so parts at 0 and 0.5 swing opposite ways, each
        // by up to 0.4.
        if (animate && parts[p].swings) pose.swing = 0.4f * std::sin(parts[p].phase * 6.2831855f + 2.5f * time);
        build_part_vertices(out, parts[p], at, pose, faces, 0.0f, scale);
    }
}

}  // namespace

void build_block_mannequin_vertices(std::vector<Vertex>& out, const OverrideRegistry& designs, const BlockRegistry& blocks,
                                    std::uint16_t block, std::array<float, 3> centre, float size) {
    const BlockDef& row = blocks.get(block);
    // Written in box order, so top and bottom sit at positions 2 and 3. Position 2 then looks up
    // design face 0, which is +Y.
    std::array<std::uint32_t, 6> layers = {row.tex_side, row.tex_side, row.tex_top,
                                           row.tex_bottom, row.tex_side, row.tex_side};
    for (std::size_t k = 0; k < 6; ++k)
        if (auto it = designs.block_layers.find({block, DESIGN_FACE_OF_BOX_FACE[k]});
            it != designs.block_layers.end())
            layers[k] = it->second;
    const float h = size / 2;
    // Remembers where this cube starts, so the fixed light below leaves vertices already in out
    // untouched.
    const std::size_t first = out.size();
    push_box_faces(out, {centre[0] - h, centre[1] - h, centre[2] - h}, {centre[0] + h, centre[1] + h, centre[2] + h},
                   layers);
    for (std::size_t i = first; i < out.size(); ++i) {
        out[i].light = 1.0f;
        out[i].sky_light = 0.0f;
    }
}

std::vector<Vertex> build_workshop_inworld_vertices(const WorkshopProjects& projects, const OverrideRegistry& designs,
                                                    const BlockRegistry& blocks, bool animate, float time) {
    std::vector<Vertex> out;
    for (const WorkshopProject& p : projects.projects) {
        if (p.target.is_avatar()) continue;
        const Cell3& o = p.origin;
        const auto* block = p.target.block();
        if (!p.blow_up) {
            // Pinned projects have become designs; the blocks themselves show them.
            if (p.state == ProjectState::Pinned) continue;
            // Inflation 0 gives edge 1, 2 gives 2, and 6 or more gives 4.
            const float g = 1.0f + 0.5f * static_cast<float>(std::min<std::uint8_t>(p.inflation, 6));
            const std::array<float, 3> foot = {static_cast<float>(o[0]) + 0.5f, static_cast<float>(o[1]) + 1.0f,
                                               static_cast<float>(o[2]) + 0.5f};
            if (block) {
                // The cube's centre is lifted by half its edge so that it rests on the block; a
                // mob is placed by its feet instead.
                build_block_mannequin_vertices(out, designs, blocks, block->block_id, {foot[0], foot[1] + g / 2, foot[2]}, g);
            } else if (const auto* m = std::get_if<WorkshopTarget::Mob>(&p.target.v)) {
                push_mob(out, designs, m->mob, foot, g, animate, time);
            }
        } else if (p.edit && p.blow_up->phase == BlowUpPhase::Locked) {
            // The cells being edited, at four times their size from the cage's corner.
            push_baked(out, bake_micro_model(workshop::to_micro_model(*p.edit), blocks), p.blow_up->anchor);
        } else if (block) {
            const float s = workshop::display_scale(*p.blow_up);
            std::array<float, 3> centre{};
            // The cube grows from the block's face on the anchor's side. With origin 10 and scale
            // 2, an anchor of 10 centres it at 11 (10 to 12), while an anchor of 7 centres it at
            // 10 (9 to 11).
            for (int a = 0; a < 3; ++a)
                centre[a] = p.blow_up->anchor[a] == o[a] ? static_cast<float>(o[a]) + s / 2
                                                         : static_cast<float>(o[a] + 1) - s / 2;
            build_block_mannequin_vertices(out, designs, blocks, block->block_id, centre, s);
        }
    }
    return out;
}

}  // namespace morvatel::entity_model
