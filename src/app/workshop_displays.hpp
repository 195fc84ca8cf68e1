// The Workshop's projects as drawn in the room: blow-up cubes growing out of
// their block, cell grids being edited, and finished displays on show.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/vertex.hpp"

namespace morvatel {
struct WorkshopProjects;
struct OverrideRegistry;
class BlockRegistry;
}  // namespace morvatel

namespace morvatel::entity_model {

// `time` is seconds of play; displayed mobs swing their legs with it when
// `animate` is on. Avatar projects are drawn on their own stand, not here.
std::vector<Vertex> build_workshop_inworld_vertices(const WorkshopProjects& projects, const OverrideRegistry& designs,
                                                    const BlockRegistry& blocks, bool animate, float time);

// A block-sized cube of edge `size` around `centre`, each face wearing the
// block's active design where it has one.
void build_block_mannequin_vertices(std::vector<Vertex>& out, const OverrideRegistry& designs, const BlockRegistry& blocks,
                                    std::uint16_t block, std::array<float, 3> centre, float size);

}  // namespace morvatel::entity_model
