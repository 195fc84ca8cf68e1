// Shapes of the blocks that do not fill their whole cell: the boxes they are
// drawn with, the boxes they collide with, how panes and walls join their
// neighbours, and the facing a newly placed block takes from the clicked face.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/geom.hpp"

namespace morvatel {

struct World;
class BlockRegistry;

enum class BlockShape : std::uint8_t {
    Cube = 0,
    SnowLayer = 1,
    Slab = 2,
    Stairs = 3,
    FenceGate = 4,
    Trapdoor = 5,
    Pane = 6,
    Door = 7,
    Wall = 8,
    Button = 9,
    Lever = 10,
    PressurePlate = 11,
    Sign = 12,
    ItemFrame = 13,
};

// Meta byte bits of shaped blocks.
inline constexpr std::uint8_t META_FACING_MASK = 0x07;
inline constexpr std::uint8_t META_OPEN = 0x08;        // doors, trapdoors, gates; lever on; stairs upside down
inline constexpr std::uint8_t META_UPPER = 0x10;       // stairs upside down, trapdoor high, door's upper block
inline constexpr std::uint8_t META_DOOR_HINGE = 0x20;  // hinge side of an open door

// Connection mask bits of panes and walls.
inline constexpr std::uint8_t CONNECT_NEG_Z = 1;
inline constexpr std::uint8_t CONNECT_POS_Z = 2;
inline constexpr std::uint8_t CONNECT_NEG_X = 4;
inline constexpr std::uint8_t CONNECT_POS_X = 8;

// Up to five boxes in block-local units, in drawing order.
struct ShapeBoxes {
    std::array<Aabb, 5> boxes{};
    std::uint8_t count = 0;

    void push(const Aabb& b) { boxes[count++] = b; }
    // The span points into this object, so a temporary must not hand one out:
    // it would be gone before a range-for over the span starts.
    std::span<const Aabb> view() const& { return {boxes.data(), count}; }
    std::span<const Aabb> view() const&& = delete;
    friend bool operator==(const ShapeBoxes& a, const ShapeBoxes& b) {
        return std::equal(a.view().begin(), a.view().end(), b.view().begin(), b.view().end());
    }
};

BlockShape shape_of(std::uint16_t id);
// bits: the meta byte, or the connection mask for panes and walls. A shape
// value past the last kind draws as a cube.
ShapeBoxes render_cuboids(BlockShape shape, std::uint8_t bits);
ShapeBoxes collision_aabbs(BlockShape shape, std::uint8_t bits);
ShapeBoxes pane_cuboids(std::uint8_t mask);
ShapeBoxes wall_cuboids(std::uint8_t mask);
// Whether a pane or wall joins the neighbouring block.
bool connects(BlockShape shape, std::uint16_t neighbour, const BlockRegistry& registry);

// Facing code of the clicked face's outward normal; 1 for anything else.
std::uint8_t facing_from_face_normal(std::array<std::int32_t, 3> normal);
// The opposite facing, so a slab lies against the clicked block; 0 for anything else.
std::uint8_t slab_placement_facing(std::array<std::int32_t, 3> normal);

// The solid boxes of one cell in world coordinates. In a workshop world the
// cells of locked blow-up cages (each given by its lowest corner, four cells on
// each axis) are full boxes whatever they hold; the caller passes the corners
// of the locked blow-ups of projects that are not aimed at the avatar.
std::vector<Aabb> collision_boxes_at(const World& world, std::int32_t x, std::int32_t y, std::int32_t z,
                                     const BlockRegistry& registry, std::span<const BlockPos> locked_cages = {});
// Mask 0..15 of the horizontal neighbours a pane or wall at (x, y, z) joins.
std::uint8_t connection_mask(const World& world, std::int32_t x, std::int32_t y, std::int32_t z, BlockShape kind,
                             const BlockRegistry& registry);

}  // namespace morvatel
