/*
 * Checks how hoppers move items between chests and how dispensers and droppers react to power.
 * Tests that need a world build it through one fixture, which loads nine columns, places
 * containers with their contents and switches levers. The hopper tests apply transfers between a
 * source and a destination position, one item per call. The dispenser tests switch a lever, let
 * the power settle and only then tick the dispensers, which takes an item out of the container and
 * returns an order saying how to eject it.
 */
#include <gtest/gtest.h>

#include "worldgen/dispensers.hpp"
#include "worldgen/hoppers.hpp"
#include "worldgen/power.hpp"

using namespace morvatel;

namespace {

constexpr std::int32_t MY = 30;
constexpr std::uint16_t CHEST_BLOCK = 112;

ItemStack coal(std::uint8_t n) { return {Item::material(MaterialId::Coal), n}; }
ItemStack pickaxe() { return {Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron), 1}; }
ItemStack carts(std::uint8_t n) { return {Item::material(MaterialId::WoodCart), n}; }

struct Machines {
    World w;
    std::uint64_t now = 0;
    Machines() {
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) w.mark_column_loaded(cx, cz);
    }
    // The returned reference points at the chest held by the world, so a test can watch transfers
    // change it. Tests keep it while adding more chests, so it has to stay valid across later
    // inserts.
    ChestData& chest(BlockPos p, std::vector<Slot> first = {}) {
        w.set_block(p.x, p.y, p.z, CHEST_BLOCK);
        ChestData c = ChestData::for_tier(ChestTier::Basic);
        // There is no bounds check here, so first must not hold more entries than the tier has
        // slots.
        for (std::size_t i = 0; i < first.size(); ++i) c.slots[i] = first[i];
        w.insert_chest(p, std::move(c));
        return *w.block_entity_mut<ChestData>(p);
    }
    DispenserData& dispenser(BlockPos p, std::uint16_t block, std::uint8_t meta, std::vector<Slot> first) {
        w.set_block(p.x, p.y, p.z, block);
        w.set_meta(p, meta);
        DispenserData d;
        for (std::size_t i = 0; i < first.size(); ++i) d.contents.slots[i] = first[i];
        w.insert_dispenser(p, std::move(d));
        return *w.block_entity_mut<DispenserData>(p);
    }
    // A lever at lever_at, switched and settled through the network.
    void lever(BlockPos p) {
        // Only the first call at a position places the lever. Later calls find the device and
        // switch it again, so calls alternate between on and off.
        if (!w.power_device_at(p)) {
            w.set_block(p.x, p.y, p.z, power::LEVER);
            w.insert_power_device(p, PowerDeviceData{.kind = PowerDeviceKind::Lever, .facing = Facing::North});
        }
        power::use_device(w, p, now);
        w.mark_dirty(p);
        w.update_scheduler.enqueue_neighbours(p);
        // The clock advances before each of the three ticks and is kept in the fixture, so a later
        // switch continues from the same time instead of starting over.
        for (int i = 0; i < 3; ++i) power::power_tick(w, ++now, {});
    }
};

}  // namespace

TEST(Hoppers, MoveOneItemFromTheFirstStackDown) {
    Machines m;
    ChestData& top = m.chest({0, MY + 1, 0}, {coal(10)});
    ChestData& bottom = m.chest({0, MY - 1, 0});
    m.w.set_block(0, MY, 0, hopper::HOPPER);
    m.w.set_block(3, MY, 0, hopper::HOPPER);  // air below: no pair
    m.chest({3, MY + 1, 0}, {coal(1)});

    auto pairs = hopper::collect_hopper_transfers(m.w);
    // Both hoppers have a chest above, but only the one at x 0 also has one below, so a single
    // pair comes back.
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first, (BlockPos{0, MY + 1, 0}));
    // The pair holds positions, so it can be applied again without collecting anew. Two calls take
    // the source from 10 to 8 and leave one stack of 2 below.
    for (int i = 1; i <= 2; ++i) ASSERT_TRUE(hopper::apply_transfer(m.w, pairs[0].first, pairs[0].second));
    EXPECT_EQ(top.slots[0]->count, 8);
    ASSERT_TRUE(bottom.slots[0]);
    EXPECT_EQ(*bottom.slots[0], coal(2));
}

TEST(Hoppers, AnItemThatDoesNotFitBlocksTheRest) {
    Machines m;
    const BlockPos up{0, MY + 1, 0}, down{0, MY - 1, 0};
    ChestData& top = m.chest(up, {coal(5)});
    ChestData& bottom = m.chest(down);
    for (Slot& s : bottom.slots) s = coal(63);
    EXPECT_TRUE(hopper::apply_transfer(m.w, up, down)) << "a stack of 63 still takes one";
    // Refilling every slot to 64 also covers the slot that the previous transfer topped up, so no
    // room for coal is left.
    for (Slot& s : bottom.slots) s = coal(64);
    EXPECT_FALSE(hopper::apply_transfer(m.w, up, down));
    // A pickaxe first needs an empty slot; the coal behind it waits.
    top.slots[0] = pickaxe();
    top.slots[1] = coal(5);
    // Slot 26 could take one coal, yet the pickaxe in slot 0 is tried first and finds no empty
    // slot. The transfer fails as a whole, and both coal counts stay as they were.
    bottom.slots[26] = coal(63);
    EXPECT_FALSE(hopper::apply_transfer(m.w, up, down));
    EXPECT_EQ(top.slots[1]->count, 5);
    EXPECT_EQ(bottom.slots[26]->count, 63);
}

TEST(Hoppers, DestSlotMergesUpToTheStackLimit) {
    struct Case {
        const char* name;
        ItemStack stack;
        Slot slot2;
        std::optional<std::size_t> want;
    };
    // Slots 0, 1 and 3 are full and slot 2 varies, which makes slot 4 the first empty one. A cart
    // therefore joins 15 others in slot 2 but goes on to slot 4 when slot 2 already holds 16.
    const Case cases[] = {
        {"carts stop at 16", carts(1), carts(16), 4},
        {"carts merge below 16", carts(1), carts(15), 2},
        {"coal merges", coal(1), coal(63), 2},
        {"blocks merge by id", {Item::block(9), 1}, ItemStack{Item::block(9), 10}, 2},
        {"tools never merge", pickaxe(), pickaxe(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChestData box = ChestData::for_tier(ChestTier::Basic);
        box.slots[0] = coal(64);
        box.slots[1] = ItemStack{Item::block(1), 64};
        box.slots[3] = coal(64);
        box.slots[2] = c.slot2;
        if (!c.stack.item.is_tool()) {
            EXPECT_EQ(hopper::dest_slot(box, c.stack), c.want);
        } else {
            // Emptying slot 0 gives the tool somewhere to go. The expected answer is that slot and
            // not slot 2, which holds an equal pickaxe.
            box.slots[0].reset();
            EXPECT_EQ(hopper::dest_slot(box, c.stack), c.want);
        }
    }
    // A default-built chest, unlike one made by for_tier, offers no destination even for a single
    // coal.
    EXPECT_EQ(hopper::dest_slot(ChestData{}, coal(1)), std::nullopt);
}

TEST(Dispensers, FireOncePerRisingEdge) {
    Machines m;
    // The meta value 5 comes back as the facing of the order, and d shows the stack shrinking as
    // shots are taken.
    DispenserData& d = m.dispenser({0, MY, 0}, dispenser::DISPENSER, 5, {ItemStack{Item::material(MaterialId::Arrow), 5}});
    m.lever({-1, MY, 0});
    auto orders = dispenser::tick_dispensers(m.w);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].action, dispenser::EjectAction::ShootArrow);
    EXPECT_EQ(orders[0].facing, 5);
    EXPECT_EQ(orders[0].stack.count, 1);
    EXPECT_EQ(d.contents.slots[0]->count, 4);
    EXPECT_TRUE(dispenser::tick_dispensers(m.w).empty()) << "kept powered, it fires nothing more";
    // This switches the lever off, and a falling edge gives no order. The third switch is a new
    // rising edge and takes the count from 4 to 3.
    m.lever({-1, MY, 0});
    EXPECT_TRUE(dispenser::tick_dispensers(m.w).empty());
    m.lever({-1, MY, 0});
    EXPECT_EQ(dispenser::tick_dispensers(m.w).size(), 1u);
    EXPECT_EQ(d.contents.slots[0]->count, 3);
}

TEST(Dispensers, ActionByBlockAndItem) {
    struct Case {
        std::uint16_t block;
        Item item;
        dispenser::EjectAction want;
    };
    using enum dispenser::EjectAction;
    // The block is as decisive as the item: a water bucket is placed as fluid by a dispenser but
    // merely dropped by a dropper. Items without a special action, such as a sword or a plain
    // block, are dropped too.
    const Case cases[] = {
        {dispenser::DROPPER, Item::material(MaterialId::WaterBucket), DropItem},
        {dispenser::DROPPER, Item::material(MaterialId::Arrow), DropItem},
        {dispenser::DISPENSER, Item::material(MaterialId::WaterBucket), PlaceFluid},
        {dispenser::DISPENSER, Item::material(MaterialId::LavaBucket), PlaceFluid},
        {dispenser::DISPENSER, Item::material(MaterialId::Bonemeal), ApplyBonemeal},
        {dispenser::DISPENSER, Item::material(MaterialId::MagnesiumFirestarter), Ignite},
        {dispenser::DISPENSER, Item::tool_new(ToolType::FlintAndSteel, ToolMaterial::Iron), Ignite},
        {dispenser::DISPENSER, Item::tool_new(ToolType::Sword, ToolMaterial::Iron), DropItem},
        {dispenser::DISPENSER, Item::block(1), DropItem},
    };
    for (const Case& c : cases) {
        // action_for reports the fluid's block id through this pointer. The value is checked only
        // for PlaceFluid, where water gives 6 and lava 299.
        std::uint16_t fluid = 0;
        EXPECT_EQ(dispenser::action_for(c.block, c.item, &fluid), c.want);
        if (c.want == PlaceFluid) {
            EXPECT_EQ(fluid, c.item == Item::material(MaterialId::WaterBucket) ? 6 : 299);
        }
    }
    // Meta values 6 and 7 fold onto facing 0 instead of giving facings of their own.
    for (std::uint8_t meta : {0, 6, 7}) EXPECT_EQ(dispenser::facing_of(meta), 0);
}

TEST(Dispensers, FirstFilledSlotAndReturns) {
    Machines m;
    // Two empty slots come first, so the dispenser has to skip them and fire from slot 2.
    m.dispenser({0, MY, 0}, dispenser::DISPENSER, 1, {std::nullopt, std::nullopt, ItemStack{Item::material(MaterialId::Bonemeal), 1}});
    m.lever({-1, MY, 0});
    auto orders = dispenser::tick_dispensers(m.w);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].action, dispenser::EjectAction::ApplyBonemeal);
    const DispenserData& d = *m.w.dispenser_at({0, MY, 0});
    EXPECT_FALSE(d.contents.slots[2]) << "a stack of one leaves its slot empty";

    // The returned stack lands in slot 0, the first empty one, not in slot 2 where it came from.
    // Without a dispenser at the position, the call below returns false.
    EXPECT_TRUE(dispenser::return_stack(m.w, {0, MY, 0}, orders[0].stack));
    EXPECT_TRUE(d.contents.slots[0]);
    EXPECT_FALSE(dispenser::return_stack(m.w, {5, MY, 5}, coal(1)));
}
