/*
 * Checks block geometry in steps: from id to shape, from shape and state bits to boxes within a
 * unit cell, and from there to boxes at world coordinates. For panes and walls the bits are a mask
 * worked out from the neighbours, while other shapes mostly keep a direction code in the low three
 * bits. Codes 0 to 5 stand for down, up, -z, +z, -x and +x, as the table of face normals shows.
 * Box lists are compared as vectors, so their order counts too.
 */
#include <gtest/gtest.h>

#include <vector>

#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/block_shape.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

// Copies the boxes out, because the view refers into the ShapeBoxes, which is often a temporary
// that ends with the calling expression.
std::vector<Aabb> boxes(const ShapeBoxes& s) { return {s.view().begin(), s.view().end()}; }

TEST(BlockShapes, ShapeOfTable) {
    struct Case {
        std::uint16_t id;
        BlockShape shape;
    };
    // Ids without a shape of their own count as cubes, and so does 60000.
    const Case cases[] = {
        {block::STONE, BlockShape::Cube},          {171, BlockShape::Cube},
        {253, BlockShape::Cube},                   {block::SNOW_LAYER, BlockShape::SnowLayer},
        {block::STONE_SLAB, BlockShape::Slab},     {block::STONE_STAIRS, BlockShape::Stairs},
        {block::OAK_FENCE_GATE, BlockShape::FenceGate}, {block::OAK_TRAPDOOR, BlockShape::Trapdoor},
        {block::GLASS_PANE, BlockShape::Pane},     {block::IRON_BARS, BlockShape::Pane},
        {block::OAK_DOOR, BlockShape::Door},       {block::COBBLESTONE_WALL, BlockShape::Wall},
        {block::BUTTON, BlockShape::Button},       {block::LEVER, BlockShape::Lever},
        {block::PRESSURE_PLATE, BlockShape::PressurePlate}, {block::OAK_SIGN, BlockShape::Sign},
        {block::ITEM_FRAME, BlockShape::ItemFrame}, {60000, BlockShape::Cube},
    };
    for (const auto& c : cases) EXPECT_EQ(shape_of(c.id), c.shape) << c.id;
}

TEST(BlockShapes, DrawnBoxes) {
    struct Case {
        const char* what;
        BlockShape shape;
        // What the bits mean depends on the shape. 0x08 opens gates, trapdoors and doors, turns a
        // lever on and flips stairs; 0x10 also flips stairs and raises a closed trapdoor; 0x20
        // moves a door's hinge to the other side.
        std::uint8_t bits;
        std::vector<Aabb> want;
    };
    // Snow keeps its layers less one in the top three bits: 0x40 >> 5 is 2, so three layers and a
    // height of 3/8 = 0.375. In the masks for panes and walls, 2 is the neighbour at z+1, and 4
    // and 8 are the two along x, so 12 draws the post and both x arms. Direction codes that make
    // no sense for a shape fall back to a default: slab codes 6 and 7 give the lower half, and
    // stairs code 0 gives the same boxes as code 2.
    const Case cases[] = {
        {"snow, one layer", BlockShape::SnowLayer, 0x00, {{0, 0, 0, 1, 0.125f, 1}}},
        {"snow, eight layers", BlockShape::SnowLayer, 0xE0, {{0, 0, 0, 1, 1, 1}}},
        {"snow, three layers", BlockShape::SnowLayer, 0x40, {{0, 0, 0, 1, 0.375f, 1}}},
        {"slab down", BlockShape::Slab, 0, {{0, 0, 0, 1, 0.5f, 1}}},
        {"slab +x", BlockShape::Slab, 5, {{0.5f, 0, 0, 1, 1, 1}}},
        {"slab code 6", BlockShape::Slab, 6, {{0, 0, 0, 1, 0.5f, 1}}},
        {"slab code 7", BlockShape::Slab, 7, {{0, 0, 0, 1, 0.5f, 1}}},
        {"stairs -z", BlockShape::Stairs, 2, {{0, 0, 0, 1, 0.5f, 1}, {0, 0.5f, 0, 1, 1, 0.5f}}},
        {"stairs +x", BlockShape::Stairs, 5, {{0, 0, 0, 1, 0.5f, 1}, {0.5f, 0.5f, 0, 1, 1, 1}}},
        {"stairs code 0", BlockShape::Stairs, 0, {{0, 0, 0, 1, 0.5f, 1}, {0, 0.5f, 0, 1, 1, 0.5f}}},
        {"stairs flipped by bit 3", BlockShape::Stairs, 0x08 | 2,
         {{0, 0.5f, 0, 1, 1, 1}, {0, 0, 0, 1, 0.5f, 0.5f}}},
        {"stairs flipped by bit 4", BlockShape::Stairs, 0x10 | 2,
         {{0, 0.5f, 0, 1, 1, 1}, {0, 0, 0, 1, 0.5f, 0.5f}}},
        {"gate closed, z", BlockShape::FenceGate, 3, {{0, 0, 0.4375f, 1, 1, 0.5625f}}},
        {"gate closed, x", BlockShape::FenceGate, 4, {{0.4375f, 0, 0, 0.5625f, 1, 1}}},
        {"gate open", BlockShape::FenceGate, 0x08 | 2,
         {{0, 0, 0.4375f, 0.125f, 1, 0.5625f}, {0.875f, 0, 0.4375f, 1, 1, 0.5625f}}},
        {"trapdoor low", BlockShape::Trapdoor, 3, {{0, 0, 0, 1, 0.1875f, 1}}},
        {"trapdoor high", BlockShape::Trapdoor, 0x10, {{0, 0.8125f, 0, 1, 1, 1}}},
        {"trapdoor open ignores bit 4", BlockShape::Trapdoor, 0x18 | 4, {{0, 0, 0, 0.1875f, 1, 1}}},
        {"trapdoor open, code 1", BlockShape::Trapdoor, 0x08 | 1, {{0.8125f, 0, 0, 1, 1, 1}}},
        {"door closed +z", BlockShape::Door, 3, {{0, 0, 0.8125f, 1, 1, 1}}},
        {"door open, z", BlockShape::Door, 0x08 | 2, {{0, 0, 0, 0.1875f, 1, 1}}},
        {"door open, z, hinge", BlockShape::Door, 0x28 | 2, {{0.8125f, 0, 0, 1, 1, 1}}},
        {"door open, x, hinge", BlockShape::Door, 0x28 | 5, {{0, 0, 0.8125f, 1, 1, 1}}},
        {"pane alone", BlockShape::Pane, 0, {{0.4375f, 0, 0.4375f, 0.5625f, 1, 0.5625f}}},
        {"pane x-1, x+1", BlockShape::Pane, 12,
         {{0.4375f, 0, 0.4375f, 0.5625f, 1, 0.5625f}, {0, 0, 0.4375f, 0.5f, 1, 0.5625f},
          {0.5f, 0, 0.4375f, 1, 1, 0.5625f}}},
        {"wall z+1", BlockShape::Wall, 2, {{0.25f, 0, 0.25f, 0.75f, 1, 0.75f}, {0.3125f, 0, 0.5f, 0.6875f, 0.8125f, 1}}},
        {"button code 7", BlockShape::Button, 7, {{0.3125f, 0.875f, 0.3125f, 0.6875f, 1, 0.6875f}}},
        {"button -x", BlockShape::Button, 4, {{0.875f, 0.375f, 0.3125f, 1, 0.625f, 0.6875f}}},
        {"lever up, off", BlockShape::Lever, 1,
         {{0.3125f, 0, 0.3125f, 0.6875f, 0.1875f, 0.6875f}, {0.4375f, 0.1875f, 0.1875f, 0.5625f, 0.3125f, 0.5f}}},
        {"lever +x, on", BlockShape::Lever, 0x08 | 5,
         {{0, 0.3125f, 0.3125f, 0.1875f, 0.6875f, 0.6875f}, {0.1875f, 0.5f, 0.4375f, 0.3125f, 0.8125f, 0.5625f}}},
        {"plate", BlockShape::PressurePlate, 0xFF, {{0.0625f, 0, 0.0625f, 0.9375f, 0.0625f, 0.9375f}}},
        {"sign, x facing", BlockShape::Sign, 4, {{0.45f, 0, 0.45f, 0.55f, 0.5f, 0.55f}, {0.45f, 0.5f, 0.1f, 0.55f, 1, 0.9f}}},
        {"sign, z facing", BlockShape::Sign, 2, {{0.45f, 0, 0.45f, 0.55f, 0.5f, 0.55f}, {0.1f, 0.5f, 0.45f, 0.9f, 1, 0.55f}}},
        {"item frame +z", BlockShape::ItemFrame, 3, {{0.0625f, 0.0625f, 0, 0.9375f, 0.9375f, 0.0625f}}},
    };
    for (const auto& c : cases) EXPECT_EQ(boxes(render_cuboids(c.shape, c.bits)), c.want) << c.what;
}

// Five thin shapes are drawn but never block movement, whichever of the sampled bits are set. For
// the others, collision follows the drawn boxes, except that an open gate has none.
TEST(BlockShapes, CollisionDiffersOnlyWhereItShould) {
    for (auto shape : {BlockShape::Button, BlockShape::Lever, BlockShape::PressurePlate, BlockShape::Sign,
                       BlockShape::ItemFrame})
        for (std::uint8_t bits : {0, 0x08, 3, 5})
            EXPECT_TRUE(boxes(collision_aabbs(shape, bits)).empty()) << int(shape) << " bits " << int(bits);
    EXPECT_TRUE(boxes(collision_aabbs(BlockShape::FenceGate, 0x08)).empty()) << "an open gate lets all through";
    // Closed, the gate collides exactly as drawn.
    EXPECT_EQ(boxes(collision_aabbs(BlockShape::FenceGate, 2)), boxes(render_cuboids(BlockShape::FenceGate, 2)));
    EXPECT_EQ(boxes(render_cuboids(BlockShape::Lever, 0x08)).size(), 2u) << "a lever is still drawn";
    // 0x0B is 0x08 plus code 3, so the door is compared open and the stairs flipped; panes and
    // walls read the same bits as a mask of neighbours.
    for (auto shape : {BlockShape::Stairs, BlockShape::Door, BlockShape::Slab, BlockShape::Pane, BlockShape::Wall})
        EXPECT_EQ(boxes(collision_aabbs(shape, 0x0B)), boxes(render_cuboids(shape, 0x0B)));
}

// A slab gets the opposite code of the face, so that it lies against the block that was clicked: a
// top face (0, 1, 0) has facing 1 and slab code 0, the lower half. Normals that are not a unit
// step along one axis, such as (1, 1, 0) or (0, 0, 0), count as pointing up.
TEST(BlockShapes, PlacementFacing) {
    struct Case {
        std::array<std::int32_t, 3> normal;
        std::uint8_t facing, slab;
    };
    const Case cases[] = {
        {{0, -1, 0}, 0, 1}, {{0, 1, 0}, 1, 0}, {{0, 0, -1}, 2, 3}, {{0, 0, 1}, 3, 2},
        {{-1, 0, 0}, 4, 5}, {{1, 0, 0}, 5, 4}, {{1, 1, 0}, 1, 0},  {{0, 0, 0}, 1, 0},
        {{0, 2, 0}, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(facing_from_face_normal(c.normal), c.facing);
        EXPECT_EQ(slab_placement_facing(c.normal), c.slab);
    }
}

// Glass panes and iron bars share a shape and join each other, but panes and walls do not mix.
// Having the Cube shape is not enough to be joined: 60000 has it according to shape_of and is
// still refused.
TEST(BlockShapes, PanesAndWallsJoinTheirOwnKindAndSolidBlocks) {
    BlockRegistry reg;
    struct Case {
        BlockShape asking;
        std::uint16_t neighbour;
        bool joins;
    };
    const Case cases[] = {
        {BlockShape::Pane, block::GLASS_PANE, true},        {BlockShape::Pane, block::IRON_BARS, true},
        {BlockShape::Pane, block::COBBLESTONE_WALL, false}, {BlockShape::Wall, block::GLASS_PANE, false},
        {BlockShape::Wall, block::COBBLESTONE_WALL, true},  {BlockShape::Wall, block::STONE, true},
        {BlockShape::Wall, block::TORCH, false},            {BlockShape::Pane, block::AIR, false},
        {BlockShape::Pane, block::STONE_STAIRS, false},     {BlockShape::Wall, block::OAK_DOOR, false},
        {BlockShape::Pane, block::SNOW_LAYER, false},       {BlockShape::Pane, 60000, false},
    };
    for (const auto& c : cases) EXPECT_EQ(connects(c.asking, c.neighbour, reg), c.joins) << c.neighbour;
}

TEST(BlockShapes, WorldCollisionBoxes) {
    BlockRegistry reg;
    World w;
    EXPECT_TRUE(collision_boxes_at(w, 0, 64, 0, reg).empty()) << "air";

    w.set_block(3, 64, -7, block::STONE);
    // The unit cube moved to the block's position; at z -7 the cell reaches up to -6, not down to
    // -8.
    EXPECT_EQ(collision_boxes_at(w, 3, 64, -7, reg), (std::vector<Aabb>{{3, 64, -7, 4, 65, -6}}));

    w.set_block(10, 64, 10, block::GLASS_PANE);
    w.set_block(9, 64, 10, block::STONE);
    w.set_block(11, 64, 10, block::STONE);
    // A wall beside the pane at z+1, which must not count as a connection. The two stones give 4 +
    // 8 = 12; joining the wall as well would give 14.
    w.set_block(10, 64, 11, block::COBBLESTONE_WALL);
    EXPECT_EQ(connection_mask(w, 10, 64, 10, BlockShape::Pane, reg), 12);
    std::vector<Aabb> want;
    // Kept in a variable because the view refers into it; made inside the loop head, the boxes
    // could be gone before the first step. Their sizes are checked in the table of drawn boxes, so
    // this part checks the mask and the shift.
    const ShapeBoxes pane = pane_cuboids(12);
    for (const Aabb& b : pane.view()) want.push_back(b.offset(10, 64, 10));
    EXPECT_EQ(collision_boxes_at(w, 10, 64, 10, reg), want);

    w.set_block(20, 64, 20, block::STONE_SLAB);
    // Code 1 is the upper half, so the box starts at 64.5 instead of 64.
    w.set_meta({20, 64, 20}, 1);
    EXPECT_EQ(collision_boxes_at(w, 20, 64, 20, reg), (std::vector<Aabb>{{20, 64.5f, 20, 21, 65, 21}}));

    w.set_block(21, 64, 20, block::LEVER);
    EXPECT_TRUE(collision_boxes_at(w, 21, 64, 20, reg).empty());
}

// The cells asked about hold no block, so the box comes from the list of cages alone and appears
// only once the world is marked as a workshop. A cage at (0, 80, 0) covers 0 to 3 along x, which
// makes (3, 83, 3) its far corner and x 4 the first cell outside.
TEST(BlockShapes, LockedWorkshopCagesAreSolidInWorkshopWorlds) {
    BlockRegistry reg;
    World w;
    std::vector<BlockPos> cages{{0, 80, 0}};
    EXPECT_TRUE(collision_boxes_at(w, 3, 83, 3, reg, cages).empty()) << "not a workshop world";
    w.is_workshop = true;
    EXPECT_EQ(collision_boxes_at(w, 3, 83, 3, reg, cages), (std::vector<Aabb>{{3, 83, 3, 4, 84, 4}}));
    EXPECT_TRUE(collision_boxes_at(w, 4, 83, 3, reg, cages).empty()) << "the cage spans four cells";
}

}  // namespace
}  // namespace morvatel
