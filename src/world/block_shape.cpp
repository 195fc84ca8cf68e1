/*
 * Turns a block id and one byte of state into boxes inside a unit cell, for drawing and for
 * collision. shape_of picks the shape, render_cuboids builds its boxes, and collision_aabbs passes
 * the same boxes on or returns none for shapes that do not block movement. The byte is the stored
 * meta, except for panes and walls, where it is a mask of joined neighbours. collision_boxes_at
 * runs the whole path for one cell of the world and shifts the result to world coordinates.
 */
#include "world/block_shape.hpp"

#include <algorithm>

#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {

namespace {

constexpr Aabb FULL{0, 0, 0, 1, 1, 1};

// The result indexes BUTTONS, LEVERS and ITEM_FRAMES without a check, so it has to stay below 6.
std::uint8_t facing(std::uint8_t bits) { return static_cast<std::uint8_t>(facing_from_code(bits & META_FACING_MASK)); }

ShapeBoxes one(const Aabb& b) {
    ShapeBoxes s;
    s.push(b);
    return s;
}

// A 0.1875-thick wall against one side of the cell, shared by doors and open trapdoors.
Aabb side_panel(std::uint8_t f) {
    // Facing 2 is the low z side, 3 high z, 4 low x. Facing 5 shares the default with the vertical
    // facings 0 and 1, so those still give a panel, at high x.
    switch (f) {
        case 2: return {0, 0, 0, 1, 1, 0.1875f};
        case 3: return {0, 0, 0.8125f, 1, 1, 1};
        case 4: return {0, 0, 0, 0.1875f, 1, 1};
        default: return {0.8125f, 0, 0, 1, 1, 1};
    }
}

ShapeBoxes slab(std::uint8_t f) {
    // The filled half lies on the side the facing names: 1 fills y 0.5 to 1, 4 fills x 0 to 0.5.
    // Facing 0 is the ordinary lower slab.
    switch (f) {
        case 1: return one({0, 0.5f, 0, 1, 1, 1});
        case 2: return one({0, 0, 0, 1, 1, 0.5f});
        case 3: return one({0, 0, 0.5f, 1, 1, 1});
        case 4: return one({0, 0, 0, 0.5f, 1, 1});
        case 5: return one({0.5f, 0, 0, 1, 1, 1});
        default: return one({0, 0, 0, 1, 0.5f, 1});
    }
}

ShapeBoxes stairs(std::uint8_t bits) {
    // Either bit alone turns the stairs upside down.
    bool flipped = (bits & (META_OPEN | META_UPPER)) != 0;
    // The base and the step take opposite halves of the height. Upright, the base spans y 0 to 0.5
    // and the step 0.5 to 1; flipped, the base spans 0.5 to 1 and the step 0 to 0.5.
    float slab_lo = flipped ? 0.5f : 0.0f, step_lo = flipped ? 0.0f : 0.5f;
    ShapeBoxes s;
    s.push({0, slab_lo, 0, 1, slab_lo + 0.5f, 1});
    switch (facing(bits)) {
        case 3: s.push({0, step_lo, 0.5f, 1, step_lo + 0.5f, 1}); break;
        case 4: s.push({0, step_lo, 0, 0.5f, step_lo + 0.5f, 1}); break;
        case 5: s.push({0.5f, step_lo, 0, 1, step_lo + 0.5f, 1}); break;
        default: s.push({0, step_lo, 0, 1, step_lo + 0.5f, 0.5f}); break;
    }
    return s;
}

ShapeBoxes fence_gate(std::uint8_t bits) {
    std::uint8_t f = facing(bits);
    // Facings 2 and 3 look along z, so the gate itself stretches along x.
    bool along_x = f == 2 || f == 3;
    if (!(bits & META_OPEN)) return one(along_x ? Aabb{0, 0, 0.4375f, 1, 1, 0.5625f} : Aabb{0.4375f, 0, 0, 0.5625f, 1, 1});
    ShapeBoxes s;
    // Open, only the two end posts, 0.125 wide, remain. They are drawn but do not collide, as
    // collision_aabbs returns nothing for an open gate.
    if (along_x) {
        s.push({0, 0, 0.4375f, 0.125f, 1, 0.5625f});
        s.push({0.875f, 0, 0.4375f, 1, 1, 0.5625f});
    } else {
        s.push({0.4375f, 0, 0, 0.5625f, 1, 0.125f});
        s.push({0.4375f, 0, 0.875f, 0.5625f, 1, 1});
    }
    return s;
}

ShapeBoxes trapdoor(std::uint8_t bits) {
    // Open wins over upper: an open trapdoor stands against its side at full height whichever half
    // it closes to.
    if (bits & META_OPEN) return one(side_panel(facing(bits)));
    return one((bits & META_UPPER) ? Aabb{0, 0.8125f, 0, 1, 1, 1} : Aabb{0, 0, 0, 1, 0.1875f, 1});
}

ShapeBoxes door(std::uint8_t bits) {
    std::uint8_t f = facing(bits);
    if (!(bits & META_OPEN)) return one(side_panel(f));
    // An open door turns to a side at right angles to its closed one, and the hinge bit picks
    // which. With facing 2 it closes at z 0 to 0.1875 and opens to x 0 to 0.1875, or to x 0.8125
    // to 1 with the bit set.
    bool hinge = (bits & META_DOOR_HINGE) != 0;
    if (f == 2 || f == 3) return one(hinge ? Aabb{0.8125f, 0, 0, 1, 1, 1} : Aabb{0, 0, 0, 0.1875f, 1, 1});
    return one(hinge ? Aabb{0, 0, 0.8125f, 1, 1, 1} : Aabb{0, 0, 0, 1, 1, 0.1875f});
}

// Indexed by facing, the direction the button points away from its support. The box therefore
// touches the opposite side: entry 1 sits on the floor, entry 2 at high z. side_panel reads its
// number the other way round, with 2 at low z.
constexpr std::array<Aabb, 6> BUTTONS = {{
    {0.3125f, 0.875f, 0.3125f, 0.6875f, 1, 0.6875f},
    {0.3125f, 0, 0.3125f, 0.6875f, 0.125f, 0.6875f},
    {0.3125f, 0.375f, 0.875f, 0.6875f, 0.625f, 1},
    {0.3125f, 0.375f, 0, 0.6875f, 0.625f, 0.125f},
    {0.875f, 0.375f, 0.3125f, 1, 0.625f, 0.6875f},
    {0, 0.375f, 0.3125f, 0.125f, 0.625f, 0.6875f},
}};

struct LeverBoxes {
    Aabb base, off, on;
};
// Indexed like BUTTONS. The off and on handles are equal in size and meet at the middle of the
// cell: on the floor, entry 1, off covers z 0.1875 to 0.5 and on covers 0.5 to 0.8125. On the four
// sides, off is the lower one.
constexpr std::array<LeverBoxes, 6> LEVERS = {{
    {{0.3125f, 0.8125f, 0.3125f, 0.6875f, 1, 0.6875f},
     {0.4375f, 0.6875f, 0.1875f, 0.5625f, 0.8125f, 0.5f},
     {0.4375f, 0.6875f, 0.5f, 0.5625f, 0.8125f, 0.8125f}},
    {{0.3125f, 0, 0.3125f, 0.6875f, 0.1875f, 0.6875f},
     {0.4375f, 0.1875f, 0.1875f, 0.5625f, 0.3125f, 0.5f},
     {0.4375f, 0.1875f, 0.5f, 0.5625f, 0.3125f, 0.8125f}},
    {{0.3125f, 0.3125f, 0.8125f, 0.6875f, 0.6875f, 1},
     {0.4375f, 0.1875f, 0.6875f, 0.5625f, 0.5f, 0.8125f},
     {0.4375f, 0.5f, 0.6875f, 0.5625f, 0.8125f, 0.8125f}},
    {{0.3125f, 0.3125f, 0, 0.6875f, 0.6875f, 0.1875f},
     {0.4375f, 0.1875f, 0.1875f, 0.5625f, 0.5f, 0.3125f},
     {0.4375f, 0.5f, 0.1875f, 0.5625f, 0.8125f, 0.3125f}},
    {{0.8125f, 0.3125f, 0.3125f, 1, 0.6875f, 0.6875f},
     {0.6875f, 0.1875f, 0.4375f, 0.8125f, 0.5f, 0.5625f},
     {0.6875f, 0.5f, 0.4375f, 0.8125f, 0.8125f, 0.5625f}},
    {{0, 0.3125f, 0.3125f, 0.1875f, 0.6875f, 0.6875f},
     {0.1875f, 0.1875f, 0.4375f, 0.3125f, 0.5f, 0.5625f},
     {0.1875f, 0.5f, 0.4375f, 0.3125f, 0.8125f, 0.5625f}},
}};

// Indexed like BUTTONS; each frame is 0.0625 thick and leaves a margin of 0.0625 around it.
constexpr std::array<Aabb, 6> ITEM_FRAMES = {{
    {0.0625f, 0.9375f, 0.0625f, 0.9375f, 1, 0.9375f},
    {0.0625f, 0, 0.0625f, 0.9375f, 0.0625f, 0.9375f},
    {0.0625f, 0.0625f, 0.9375f, 0.9375f, 0.9375f, 1},
    {0.0625f, 0.0625f, 0, 0.9375f, 0.9375f, 0.0625f},
    {0.9375f, 0.0625f, 0.0625f, 1, 0.9375f, 0.9375f},
    {0, 0.0625f, 0.0625f, 0.0625f, 0.9375f, 0.9375f},
}};

// Arms in mask-bit order: z-1, z+1, x-1, x+1.
ShapeBoxes post_and_arms(const Aabb& post, const std::array<Aabb, 4>& arms, std::uint8_t mask) {
    ShapeBoxes s;
    s.push(post);
    // Bit i selects arms[i], so the arm order has to match the CONNECT bits set by
    // connection_mask. A mask of 5, bits 0 and 2, gives the post and the arms to z-1 and x-1. A
    // mask of 15 gives five boxes, the most of any shape here, and ShapeBoxes must have room for
    // them.
    for (std::size_t i = 0; i < 4; ++i)
        if (mask & (1u << i)) s.push(arms[i]);
    return s;
}

}  // namespace

BlockShape shape_of(std::uint16_t id) {
    switch (id) {
        case block::SNOW_LAYER: return BlockShape::SnowLayer;
        case block::STONE_SLAB: return BlockShape::Slab;
        case block::STONE_STAIRS: return BlockShape::Stairs;
        case block::OAK_FENCE_GATE: return BlockShape::FenceGate;
        case block::OAK_TRAPDOOR: return BlockShape::Trapdoor;
        case block::GLASS_PANE:
        case block::IRON_BARS: return BlockShape::Pane;
        case block::OAK_DOOR: return BlockShape::Door;
        case block::COBBLESTONE_WALL: return BlockShape::Wall;
        case block::BUTTON: return BlockShape::Button;
        case block::LEVER: return BlockShape::Lever;
        case block::PRESSURE_PLATE: return BlockShape::PressurePlate;
        case block::OAK_SIGN: return BlockShape::Sign;
        case block::ITEM_FRAME: return BlockShape::ItemFrame;
        // Air lands here too, so Cube does not mean solid; collision_boxes_at asks the registry
        // about that.
        default: return BlockShape::Cube;
    }
}

ShapeBoxes pane_cuboids(std::uint8_t mask) {
    return post_and_arms({0.4375f, 0, 0.4375f, 0.5625f, 1, 0.5625f},
                         {{{0.4375f, 0, 0, 0.5625f, 1, 0.5f},
                           {0.4375f, 0, 0.5f, 0.5625f, 1, 1},
                           {0, 0, 0.4375f, 0.5f, 1, 0.5625f},
                           {0.5f, 0, 0.4375f, 1, 1, 0.5625f}}},
                         mask);
}

ShapeBoxes wall_cuboids(std::uint8_t mask) {
    // The arms stop at 0.8125, lower than the full-height post, and run to the centre of the cell
    // so that they overlap it.
    return post_and_arms({0.25f, 0, 0.25f, 0.75f, 1, 0.75f},
                         {{{0.3125f, 0, 0, 0.6875f, 0.8125f, 0.5f},
                           {0.3125f, 0, 0.5f, 0.6875f, 0.8125f, 1},
                           {0, 0, 0.3125f, 0.5f, 0.8125f, 0.6875f},
                           {0.5f, 0, 0.3125f, 1, 0.8125f, 0.6875f}}},
                         mask);
}

ShapeBoxes render_cuboids(BlockShape shape, std::uint8_t bits) {
    // Means nothing for panes and walls, whose bits are a connection mask; their cases do not use
    // it.
    std::uint8_t f = facing(bits);
    switch (shape) {
        case BlockShape::Cube: return one(FULL);
        // The top three bits hold the layers less one, so the height runs from 0.125 to 1. Bits of
        // 0x60 give 3, hence 4 times 0.125, or 0.5.
        case BlockShape::SnowLayer: return one({0, 0, 0, 1, static_cast<float>((bits >> 5) + 1) * 0.125f, 1});
        case BlockShape::Slab: return slab(f);
        case BlockShape::Stairs: return stairs(bits);
        case BlockShape::FenceGate: return fence_gate(bits);
        case BlockShape::Trapdoor: return trapdoor(bits);
        case BlockShape::Pane: return pane_cuboids(bits);
        case BlockShape::Door: return door(bits);
        case BlockShape::Wall: return wall_cuboids(bits);
        case BlockShape::Button: return one(BUTTONS[f]);
        case BlockShape::Lever: {
            ShapeBoxes s;
            s.push(LEVERS[f].base);
            s.push((bits & META_OPEN) ? LEVERS[f].on : LEVERS[f].off);
            return s;
        }
        case BlockShape::PressurePlate: return one({0.0625f, 0, 0.0625f, 0.9375f, 0.0625f, 0.9375f});
        case BlockShape::Sign: {
            ShapeBoxes s;
            s.push({0.45f, 0, 0.45f, 0.55f, 0.5f, 0.55f});
            // The board is wide along z for facings 4 and 5, and along x for the others.
            s.push((f == 4 || f == 5) ? Aabb{0.45f, 0.5f, 0.1f, 0.55f, 1, 0.9f} : Aabb{0.1f, 0.5f, 0.45f, 0.9f, 1, 0.55f});
            return s;
        }
        case BlockShape::ItemFrame: return one(ITEM_FRAMES[f]);
    }
    return one(FULL);
}

ShapeBoxes collision_aabbs(BlockShape shape, std::uint8_t bits) {
    // A shape not named here collides exactly as it is drawn, so a new shape that should not block
    // movement needs its own case.
    switch (shape) {
        case BlockShape::Button:
        case BlockShape::Lever:
        case BlockShape::PressurePlate:
        case BlockShape::Sign:
        case BlockShape::ItemFrame: return {};
        case BlockShape::FenceGate:
            if (bits & META_OPEN) return {};
            break;
        default: break;
    }
    return render_cuboids(shape, bits);
}

bool connects(BlockShape shape, std::uint16_t n, const BlockRegistry& registry) {
    // The ids refused by name never reach is_solid, so their registry entry cannot make them
    // connect. Glass panes and iron bars join each other but not walls, and walls join only walls
    // among these; the shape matters for no other neighbour.
    switch (n) {
        case block::AIR:
        case block::LEVER:
        case block::BUTTON:
        case block::PRESSURE_PLATE:
        case block::STONE_SLAB:
        case block::STONE_STAIRS:
        case block::OAK_FENCE_GATE:
        case block::OAK_TRAPDOOR:
        case block::OAK_DOOR:
        case block::OAK_SIGN:
        case block::ITEM_FRAME:
        case block::SNOW_LAYER: return false;
        case block::GLASS_PANE:
        case block::IRON_BARS: return shape == BlockShape::Pane;
        case block::COBBLESTONE_WALL: return shape == BlockShape::Wall;
        default: return registry.is_solid(n);
    }
}

std::uint8_t facing_from_face_normal(std::array<std::int32_t, 3> n) {
    for (std::uint8_t f = 0; f < 6; ++f)
        if (FACING_DIRS[f] == n) return f;
    // A normal that is no unit axis direction counts as facing 1.
    return 1;
}

std::uint8_t slab_placement_facing(std::array<std::int32_t, 3> n) {
    // Facings pair up as 0/1, 2/3 and 4/5, so flipping the low bit gives the opposite one. The
    // slab then lies against the clicked face: a normal matching 2 gives 3, which fills z 0.5 to
    // 1. The fallback 0 is likewise the opposite of 1.
    for (std::uint8_t f = 0; f < 6; ++f)
        if (FACING_DIRS[f] == n) return static_cast<std::uint8_t>(f ^ 1);
    return 0;
}

std::uint8_t connection_mask(const World& world, std::int32_t x, std::int32_t y, std::int32_t z, BlockShape kind,
                             const BlockRegistry& registry) {
    // Looks only at the four horizontal neighbours; blocks above and below do not matter.
    std::uint8_t mask = 0;
    if (connects(kind, world.get_block(x, y, z - 1), registry)) mask |= CONNECT_NEG_Z;
    if (connects(kind, world.get_block(x, y, z + 1), registry)) mask |= CONNECT_POS_Z;
    if (connects(kind, world.get_block(x - 1, y, z), registry)) mask |= CONNECT_NEG_X;
    if (connects(kind, world.get_block(x + 1, y, z), registry)) mask |= CONNECT_POS_X;
    return mask;
}

std::vector<Aabb> collision_boxes_at(const World& world, std::int32_t x, std::int32_t y, std::int32_t z,
                                     const BlockRegistry& registry, std::span<const BlockPos> locked_cages) {
    auto fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
    if (world.is_workshop) {
        for (const BlockPos& c : locked_cages) {
            // A cage covers 4 cells along each axis from its lowest corner: with c.x at 10, x from
            // 10 to 13. Its cells are full boxes whatever they hold, even air, which is why this
            // comes before the block is read.
            if (x >= c.x && x <= c.x + 3 && y >= c.y && y <= c.y + 3 && z >= c.z && z <= c.z + 3)
                return {FULL.offset(fx, fy, fz)};
        }
    }
    std::uint16_t id = world.get_block(x, y, z);
    BlockShape kind = shape_of(id);
    // Only cubes depend on is_solid; the other shapes collide by their boxes whatever the registry
    // says.
    if (kind == BlockShape::Cube) {
        if (!registry.is_solid(id)) return {};
        return {FULL.offset(fx, fy, fz)};
    }
    // The mask is worked out afresh from the neighbours on each call, so a change beside a pane or
    // wall shows at once without touching its meta.
    std::uint8_t bits = (kind == BlockShape::Pane || kind == BlockShape::Wall)
                            ? connection_mask(world, x, y, z, kind, registry)
                            : world.meta_at({x, y, z});
    // A named local keeps the boxes alive while the loop goes through their view.
    const ShapeBoxes boxes = collision_aabbs(kind, bits);
    std::vector<Aabb> out;
    for (const Aabb& b : boxes.view()) out.push_back(b.offset(fx, fy, fz));
    return out;
}

}  // namespace morvatel
