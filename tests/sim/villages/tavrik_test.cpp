/*
 * Covers the guide Tavrik: the hut built for him, his return after being killed, his walk when
 * summoned or sent home, his gifts and the stored form of his state. TavrikState links these,
 * because its home position decides whether tick_spawn builds a hut or just puts a missing guide
 * back, and its flags stop a gift from being given twice. The guide is a villager with a
 * TavrikMarker, and a Summoned component on him makes tick_summon walk him to the player instead
 * of home. The cell list that shapes the hut is also what the gifted plan contains.
 */
#include "sim/villages/tavrik.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "common/binary.hpp"
#include "entities/entity.hpp"
#include "entities/mob_ai.hpp"
#include "entities/villager.hpp"
#include "sim/state/sim_state.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

// Grass at y 63 over the origin's chunk column.
void flat_ground(World& w) {
    // One chunk column is enough for the hut, which covers x 4 to 8 and z 3 to 7 and starts at y
    // 64, right on this grass.
    for (int x = 0; x < 16; ++x)
        for (int z = 0; z < 16; ++z) w.set_block(x, 63, z, block::GRASS);
}

std::vector<Entity> guides(SimState& s) { return s.entities.collect<const TavrikMarker>(); }

Position guide_at(SimState& s) { return *s.entities.get<Position>(guides(s).at(0)); }

TEST(TavrikHut, CellsComeFloorAndRoofFirstThenEachWallLayer) {
    const auto& cells = tavrik::hut_cells();
    // Floor and roof give 25 columns × 2 = 50 cells, at indices 0 to 49. Each wall layer has 16
    // cells around the edge less 1 for the doorway, so two layers of 15 fill 50 to 64 and 65 to
    // 79.
    ASSERT_EQ(cells.size(), 80u);
    EXPECT_EQ(cells[0], (CapturedCell{0, 0, 0, block::OAK_PLANKS}));
    EXPECT_EQ(cells[1], (CapturedCell{0, 3, 0, block::OAK_PLANKS}));
    // Within a column the floor comes before the roof, then x advances, and z last.
    EXPECT_EQ(cells[2], (CapturedCell{1, 0, 0, block::OAK_PLANKS}));
    EXPECT_EQ(cells[49], (CapturedCell{4, 3, 4, block::OAK_PLANKS}));
    EXPECT_EQ(cells[50], (CapturedCell{0, 1, 0, block::OAK_LOG}));
    EXPECT_EQ(cells[51], (CapturedCell{1, 1, 0, block::OAK_PLANKS}));
    EXPECT_EQ(cells[52], (CapturedCell{3, 1, 0, block::OAK_PLANKS}));  // the doorway is skipped
    EXPECT_EQ(cells[64], (CapturedCell{4, 1, 4, block::OAK_LOG}));
    EXPECT_EQ(cells[65], (CapturedCell{0, 2, 0, block::OAK_LOG}));
    EXPECT_EQ(cells[79], (CapturedCell{4, 2, 4, block::OAK_LOG}));
    for (const CapturedCell& c : cells) EXPECT_FALSE(c.rx == 2 && c.rz == 0 && (c.ry == 1 || c.ry == 2));
}

TEST(TavrikHut, BuiltOnTheGroundWithWindowsTorchesAndTheGuide) {
    SimState s;
    s.world.tavrik.enabled = true;
    flat_ground(s.world);
    s.world.set_block(7, 65, 6, block::STONE);  // the clearing takes whatever stood there
    const auto changed = tavrik::tick_spawn(s);
    EXPECT_FALSE(changed.changes.empty());
    ASSERT_TRUE(s.world.tavrik.home);
    // Home is the lowest corner of the hut, not its middle; cell offsets are added to it to get
    // world positions.
    EXPECT_EQ(*s.world.tavrik.home, (BlockPos{4, 64, 3}));
    for (const CapturedCell& c : tavrik::hut_cells()) {
        const BlockPos p{4 + c.rx, 64 + c.ry, 3 + c.rz};
        // The three windows are planks in the cell list and turn to glass in the built hut, so a
        // plan made from the list has no windows.
        const bool window = p == BlockPos{6, 66, 7} || p == BlockPos{4, 66, 5} || p == BlockPos{8, 66, 5};
        EXPECT_EQ(s.world.get_block(p.x, p.y, p.z), window ? block::GLASS : c.block_id) << p.x << " " << p.y << " " << p.z;
    }
    EXPECT_EQ(s.world.get_block(6, 65, 3), block::AIR);
    EXPECT_EQ(s.world.get_block(6, 66, 3), block::AIR);
    EXPECT_EQ(s.world.get_block(7, 65, 6), block::AIR);  // cleared inside
    // The torches are not in the cell list either: one stands on the middle of the roof at y 67,
    // the other on the floor inside.
    EXPECT_EQ(s.world.get_block(6, 68, 5), block::TORCH);
    EXPECT_EQ(s.world.get_block(5, 65, 4), block::TORCH);
    EXPECT_EQ(s.world.get_block(4, 64, 3), block::OAK_PLANKS);
    EXPECT_EQ(s.world.get_block(8, 67, 7), block::OAK_PLANKS);
    ASSERT_EQ(guides(s).size(), 1u);
    // The middle of the 5 by 5 floor, 2.5 blocks from the home corner each way, standing on top of
    // the floor at y 64.
    EXPECT_EQ(guide_at(s), (Position{6.5f, 65.0f, 5.5f}));
    EXPECT_EQ(s.entities.get<MobKind>(guides(s)[0])->kind, MobType::Villager);
}

TEST(TavrikHut, NothingWithTheFlagOffInAWorkshopOrOverAnEmptyColumn) {
    // Each round breaks one condition and keeps the others: 0 has the flag off, 1 is a workshop, 2
    // has no ground.
    for (int c = 0; c < 3; ++c) {
        SimState s;
        s.world.tavrik.enabled = c != 0;
        s.world.is_workshop = c == 1;
        if (c != 2) flat_ground(s.world);
        EXPECT_TRUE(tavrik::tick_spawn(s).changes.empty()) << c;
        EXPECT_FALSE(s.world.tavrik.home) << c;
        EXPECT_TRUE(guides(s).empty()) << c;
        // A try without ground leaves home unset; if it were set, the later call would take the
        // hut as built and never place it.
        if (c == 2) {  // the column arrives: the next try builds
            flat_ground(s.world);
            (void)tavrik::tick_spawn(s);
            EXPECT_TRUE(s.world.tavrik.home);
        }
    }
}

TEST(TavrikHut, AKilledGuideComesBackHomeAndTheHutIsNeverRebuilt) {
    SimState s;
    s.world.tavrik.enabled = true;
    flat_ground(s.world);
    (void)tavrik::tick_spawn(s);
    s.entities.despawn(guides(s).at(0));
    s.world.set_block(4, 64, 3, block::AIR);  // a player broke the hut
    // Once home is set, tick_spawn leaves the blocks alone, so the player's damage stays, while
    // the missing guide is put back in the same call.
    EXPECT_TRUE(tavrik::tick_spawn(s).changes.empty());
    EXPECT_EQ(s.world.get_block(4, 64, 3), block::AIR);
    ASSERT_EQ(guides(s).size(), 1u);
    EXPECT_EQ(guide_at(s), (Position{6.5f, 65.0f, 5.5f}));
    (void)tavrik::tick_spawn(s);
    // A living guide is not joined by a second one on later ticks.
    EXPECT_EQ(guides(s).size(), 1u);

    // A loaded save has a home but no guide, and its chunk may not be there yet.
    SimState later;
    later.world.tavrik.enabled = true;
    // Home alone is not enough to bring the guide back: while the chunk there is absent the call
    // does nothing, and it has to be tried again later.
    later.world.tavrik.home = BlockPos{4, 64, 3};
    (void)tavrik::tick_spawn(later);
    EXPECT_TRUE(guides(later).empty());
    later.world.set_block(4, 64, 3, block::OAK_PLANKS);  // the hut's chunk came in
    (void)tavrik::tick_spawn(later);
    EXPECT_EQ(guides(later).size(), 1u);
}

TEST(TavrikWalk, StepsTurnsAndStops) {
    // Each case is one tick. A step is at most 0.12 blocks and a summoned guide stops 1.8 from the
    // player, so from 1.9 away he moves just 0.1. Height is set outright rather than stepped: y 70
    // drops to 64 in one go.
    struct Case {
        const char* name;
        bool summoned;
        Position start;
        std::array<float, 3> player;
        Position expect;
    };
    // Summoned guides walk on open ground east of the hut; home is (6.5, 5.5).
    const Case cases[] = {
        {"10 blocks away", true, {20.5f, 64.0f, 10.5f}, {30.5f, 64.0f, 10.5f}, {20.62f, 64.0f, 10.5f}},
        {"1.9 away stops at 1.8", true, {20.5f, 64.0f, 10.5f}, {22.4f, 64.0f, 10.5f}, {20.6f, 64.0f, 10.5f}},
        {"1.0 away only turns", true, {20.5f, 64.0f, 10.5f}, {20.5f, 64.0f, 11.5f}, {20.5f, 64.0f, 10.5f}},
        {"home and still", false, {6.6f, 65.0f, 5.6f}, {30.5f, 64.0f, 10.5f}, {6.6f, 65.0f, 5.6f}},
        {"walks home onto the hut floor", false, {6.5f, 64.0f, 8.05f}, {0, 0, 0}, {6.5f, 65.0f, 7.93f}},
        {"outside the hut on the ground", false, {6.5f, 70.0f, 9.05f}, {0, 0, 0}, {6.5f, 64.0f, 8.93f}},
    };
    for (const Case& c : cases) {
        SimState s;
        s.world.tavrik.enabled = true;
        // Nothing but grass is placed, so the floor height of 65 in the fifth case comes from
        // home's footprint and not from a hut. That footprint ends at z 8: the step to 7.93 lands
        // inside it, the one to 8.93 stays on the ground at 64.
        for (int x = 0; x < 32; ++x)
            for (int z = 0; z < 16; ++z) s.world.set_block(x, 63, z, block::GRASS);
        s.world.tavrik.home = BlockPos{4, 64, 3};
        Entity g = spawn_mob(s.entities, MobType::Villager, {c.start.x, c.start.y, c.start.z});
        s.entities.insert(g, TavrikMarker{});
        if (c.summoned) s.entities.insert(g, Summoned{});
        const float yaw_before = s.entities.get<MobAi>(g)->yaw;
        tavrik::tick_summon(s.world, s.entities, c.player);
        const Position p = *s.entities.get<Position>(g);
        EXPECT_NEAR(p.x, c.expect.x, 1e-4f) << c.name;
        EXPECT_NEAR(p.y, c.expect.y, 1e-4f) << c.name;
        EXPECT_NEAR(p.z, c.expect.z, 1e-4f) << c.name;
        // The turn is checked for this row alone, matched by its name, so renaming the row has to
        // be done here too. The player stands 1 block along z and 0 along x, which makes the yaw
        // atan2(1, 0), a quarter turn.
        if (std::string_view(c.name) == "1.0 away only turns") {
            EXPECT_NE(s.entities.get<MobAi>(g)->yaw, yaw_before);
            EXPECT_NEAR(s.entities.get<MobAi>(g)->yaw, std::atan2(1.0f, 0.0f), 1e-5f);
        }
    }
}

TEST(TavrikWalk, ToggleFollowsThenReleasesAndNeedsAGuide) {
    EntityStore e;
    // The result is 2 with no guide in the store, 1 when he starts to follow and 0 when he is
    // released. The first case must not create a guide.
    EXPECT_EQ(tavrik::toggle_summon(e), 2);
    EXPECT_EQ(e.size(), 0u);
    Entity g = spawn_mob(e, MobType::Villager, {6.5f, 65.0f, 5.5f});
    e.insert(g, TavrikMarker{});
    EXPECT_EQ(tavrik::toggle_summon(e), 1);
    EXPECT_TRUE(e.has<Summoned>(g));
    EXPECT_EQ(tavrik::toggle_summon(e), 0);
    EXPECT_FALSE(e.has<Summoned>(g));
}

// Every slot holds a stick stack except the ones left to the test.
Inventory full_bag() {
    Inventory inv;
    for (auto& s : inv.slots) s = ItemStack{Item::material(MaterialId::Stick), 64};
    return inv;
}

TEST(TavrikGifts, HandedOverWholeOnceOrNotAtAll) {
    TavrikState st;
    Inventory inv = full_bag();
    EXPECT_FALSE(tavrik::give_welcome_gift(st, inv));
    EXPECT_FALSE(tavrik::give_schematic(st, inv));
    // Trying to give counts as the greeting, even though the full bag keeps both gifts back.
    EXPECT_TRUE(st.has_greeted);
    EXPECT_FALSE(st.has_gifted);
    EXPECT_FALSE(st.schematic_gifted);

    // Room for one loaf only: nothing changes hands, so no free bread per try.
    inv.slots[4] = ItemStack{Item::material(MaterialId::Bread), 63};
    const Inventory before = inv;
    EXPECT_FALSE(tavrik::give_welcome_gift(st, inv));
    EXPECT_EQ(inv.slots, before.slots);
    EXPECT_FALSE(st.has_gifted);

    // Two empty slots suffice: one for the plan, and one for the bread that does not fit on the
    // stack of 63.
    inv.slots[0].reset();
    inv.slots[1].reset();
    EXPECT_TRUE(tavrik::give_welcome_gift(st, inv));
    EXPECT_TRUE(tavrik::give_schematic(st, inv));
    std::uint32_t bread = 0;
    const PlanData* plan = nullptr;
    for (const Slot& s : inv.slots) {
        if (s && s->item.material_id() == MaterialId::Bread) bread += s->count;
        // Points into inv, so it is read before the next call that may change the slots.
        if (s && s->item.as_plan()) plan = s->item.as_plan();
    }
    // The welcome gift is two loaves: 63 + 2 = 65.
    EXPECT_EQ(bread, 65u);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->name, "Tavrik's Starter Hut");
    EXPECT_EQ(std::tie(plan->width, plan->depth, plan->height), std::make_tuple(5, 5, 4));
    EXPECT_EQ(plan->cells, tavrik::hut_cells());
    // The stacks still have room for more bread, so it is the flag in st that refuses a second
    // gift.
    EXPECT_FALSE(tavrik::give_welcome_gift(st, inv));
    EXPECT_FALSE(tavrik::give_schematic(st, inv));
}

TEST(TavrikGifts, TestLabKitLandsInSlotOrder) {
    Inventory inv;
    // The kit is written to fixed slots, not added where there is room, so these sticks give way
    // to cobblestone.
    inv.slots[3] = ItemStack{Item::material(MaterialId::Stick), 5};  // replaced
    tavrik::give_test_lab_kit(inv);
    const std::uint16_t want[] = {block::OAK_PLANKS, block::OAK_LOG, block::STONE, block::COBBLESTONE, block::DIRT,
                                  block::GLASS,      block::SAND,    block::CRAFTING_TABLE, block::TRACK, block::CHEST};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(inv.slots[i], (ItemStack{Item::block(want[i]), 64})) << i;
    EXPECT_EQ(inv.slots[10], (ItemStack{Item::tool(ToolType::Pickaxe, ToolMaterial::Iron, 250), 1}));
    EXPECT_EQ(inv.slots[13], (ItemStack{Item::tool(ToolType::Sword, ToolMaterial::Iron, 250), 1}));
    EXPECT_EQ(inv.slots[14], (ItemStack{Item::material(MaterialId::Bread), 8}));
    ASSERT_TRUE(inv.slots[15] && inv.slots[15]->item.as_plan());
    EXPECT_EQ(inv.slots[15]->item.as_plan()->name, "Tavrik's Starter Hut");
}

TEST(TavrikState, StoredFormKeepsHomeAndFlags) {
    TavrikState st;
    st.enabled = true;
    st.waved_off = true;
    Writer w;
    w.put(st);
    // Without a home the state takes 14 bytes. Setting one adds 12, four for each coordinate,
    // while has_gifted changes a value but not the length.
    EXPECT_EQ(w.bytes.size(), 14u);
    st.home = BlockPos{4, 64, 3};
    st.has_gifted = true;
    Writer w2;
    w2.put(st);
    ASSERT_EQ(w2.bytes.size(), 26u);
    Reader r(w2.bytes);
    // Compares the whole state, so a field left out of the stored form is noticed here if the test
    // gave it a value other than its default.
    EXPECT_EQ(r.get<TavrikState>(), st);
}

}  // namespace
}  // namespace morvatel
