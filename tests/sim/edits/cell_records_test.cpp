/*
 * Checks that when a block goes, what its record holds ends up somewhere: on the ground, in a bag,
 * in a grave, in a tally or in kept_sats. Site builds a small loaded world with a floor and one
 * player, and its counters read the result back. The cases come at the same records by four roads:
 * clear_cell_records directly, a creative break, a survival break and a keg blast. The last tests
 * leave records behind and look at dispensers lighting fires, placed blocks waking the power
 * scheduler and the cause of death after a blast.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "entities/entity.hpp"
#include "items/campfire.hpp"
#include "sim/blocks/circuits.hpp"
#include "sim/edits/edits.hpp"
#include "sim/blocks/machines.hpp"
#include "sim/state/player_record.hpp"
#include "world/block_ids.hpp"
#include "worldgen/dispensers.hpp"
#include "worldgen/power.hpp"

using namespace morvatel;

namespace {

// The level the blocks under test stand on; Site lays its floor one below.
constexpr std::int32_t Y = 40;

ItemStack mat(MaterialId m, std::uint8_t n) { return {Item::material(m), n}; }
ItemStack blk(std::uint16_t id, std::uint8_t n) { return {Item::block(id), n}; }

// Loaded columns around the origin, a stone floor under Y and one player far
// enough away that no blast reaches them.
struct Site {
    std::unique_ptr<SimState> sim = std::make_unique<SimState>();
    // Bound to the SimState above, so sim must be declared before it.
    World& w = sim->world;
    PlayerRecord p;
    std::vector<BlockChange> changes;
    EditEvents events;
    // Copies the texts and leaves sim->notices as it is, so a second call shows the earlier
    // notices again.
    std::vector<std::string> notices() const {
        std::vector<std::string> said;
        for (const auto& n : sim->notices) said.push_back(n.text);
        return said;
    }
    Site() {
        // Nine columns, since the tests also place blocks at negative x and z, which belong to
        // column -1.
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) w.mark_column_loaded(cx, cz);
        for (std::int32_t x = -8; x <= 8; ++x)
            for (std::int32_t z = -8; z <= 8; ++z) w.set_block(x, Y - 1, z, block::STONE);
        p.position = {14.5f, static_cast<float>(Y), 14.5f};
    }
    // Holds pointers to this Site's player and events, so a context must not outlive the Site. It
    // lists one player, slot 0; tests with two build their own.
    EditContext ctx() {
        return EditContext{*sim, {&p}, changes, &events};
    }
    // Returns the position so that a call can stand inside an insert call: the block is then set
    // before its record is added.
    BlockPos put(BlockPos at, std::uint16_t id) {
        w.set_block(at.x, at.y, at.z, id);
        return at;
    }
    // Every item lying on the ground, counted by item.
    std::map<std::string, unsigned> lying() {
        std::map<std::string, unsigned> out;
        // Adds counts per item, so the number of stacks does not matter: 600 units read as 600
        // whether they fell as three stacks or as more.
        sim->entities.each<const ItemEntity>([&](Entity, const ItemEntity& i) {
            out[fmt_item(i.stack.item)] += i.stack.count;
        });
        return out;
    }
    // The letter keeps a material and a block with the same number apart. Tools, plans and the
    // rest share one key, so they cannot be told from each other in lying().
    static std::string fmt_item(const Item& item) {
        if (auto m = item.material_id()) return "m" + std::to_string(static_cast<int>(*m));
        if (auto b = item.block_id()) return "b" + std::to_string(*b);
        return "other";
    }
    // Records of any kind left on a cell that now holds air.
    std::size_t records_on_air() {
        std::size_t n = 0;
        auto air = [&](BlockPos p) { return w.get_block(p.x, p.y, p.z) == block::AIR; };
        // Adds 1 for each record whose cell is air. Block entities, drying racks and face
        // attachments live in separate maps, so all three are walked.
        for (const auto& [p, _] : w.block_entities) n += air(p);
        for (const auto& [p, _] : w.drying_racks) n += air(p);
        for (const auto& [p, _] : w.face_attachments) n += air(p);
        return n;
    }
};

// The count in goods and the stock may differ: the cases use this to show that the stock, not the
// shown count, decides how much spills.
VendorData selling(ItemStack goods, std::uint32_t stock, std::uint64_t escrow) {
    VendorData v;
    v.owner = TradeOwner::local(0);
    v.mode = VendorMode::Sell;
    v.goods = goods;
    v.stock = stock;
    v.escrow = escrow;
    return v;
}

}  // namespace

TEST(CellRecords, EachKindSpillsEverythingItHolds) {
    struct Case {
        const char* name;
        std::uint16_t block;
        // Puts the record in once the block is set, so that each case is just its data and the
        // loop below stays the same for all.
        std::function<void(World&, BlockPos)> fill;
        std::map<std::string, unsigned> want;
    };
    const auto B = [](std::uint16_t id) { return Site::fmt_item(Item::block(id)); };
    const auto M = [](MaterialId m) { return Site::fmt_item(Item::material(m)); };
    const Case cases[] = {
        {"chest", block::CHEST,
         [](World& w, BlockPos p) {
             ChestData c = ChestData::for_tier(ChestTier::Iron);
             c.slots[0] = blk(1, 1);
             // An index far from slot 0 shows that the spill walks on past the empty slots
             // between.
             c.slots[44] = mat(MaterialId::Coal, 3);
             w.insert_chest(p, c);
         },
         {{B(1), 1}, {M(MaterialId::Coal), 3}}},
        {"furnace", block::FURNACE,
         [](World& w, BlockPos p) {
             FurnaceData f;
             f.input = mat(MaterialId::RawIron, 5);
             f.fuel = mat(MaterialId::Coal, 2);
             f.output = mat(MaterialId::IronIngot, 7);
             w.insert_furnace(p, f);
         },
         {{M(MaterialId::RawIron), 5}, {M(MaterialId::Coal), 2}, {M(MaterialId::IronIngot), 7}}},
        {"campfire: done food cooked, the rest raw", block::CAMPFIRE,
         [](World& w, BlockPos p) {
             CampfireData c;
             // Having reached COOK_STEPS, the chicken drops as cooked food although the slot still
             // names the raw one. The potato at 50 steps is not done and drops raw.
             c.slots[0] = {MaterialId::RawChicken, campfire::COOK_STEPS};
             c.slots[2] = {MaterialId::Potato, 50};
             w.insert_campfire(p, c);
         },
         {{M(MaterialId::CookedChicken), 1}, {M(MaterialId::Potato), 1}}},
        {"dispenser: every filled slot", block::DISPENSER,
         [](World& w, BlockPos p) {
             DispenserData d;
             d.contents.slots[0] = mat(MaterialId::Bonemeal, 1);
             d.contents.slots[8] = blk(1, 64);
             w.insert_dispenser(p, d);
         },
         {{M(MaterialId::Bonemeal), 1}, {B(1), 64}}},
        {"grave", block::GRAVE,
         [](World& w, BlockPos p) {
             GraveData g;
             g.slots.resize(36);
             for (std::size_t i = 0; i < 36; ++i) g.slots[i] = blk(1, 2);
             w.insert_grave(p, g);
         },
         {{B(1), 72}}},
        {"sell vendor: stock in stacks of 255, then the barter request", block::VENDOR_BLOCK,
         [](World& w, BlockPos p) {
             // The 200 shown in the slot is ignored. A stock of 600 falls as 255, 255 and 90, and
             // the coal asked for in barter comes on top.
             VendorData v = selling(blk(9, 200), 600, 0);
             v.barter_request = mat(MaterialId::Coal, 1);
             w.insert_vendor(p, v);
         },
         {{B(9), 600}, {M(MaterialId::Coal), 1}}},
        {"bulk vendor: the units it holds, not its shown count", block::VENDOR_BLOCK,
         [](World& w, BlockPos p) {
             VendorData v = selling(blk(9, 40), 900, 0);
             v.mode = VendorMode::Bulk;
             w.insert_vendor(p, v);
         },
         {{B(9), 900}}},
        {"licence vendor: its plan once, whatever its licence count", block::VENDOR_BLOCK,
         [](World& w, BlockPos p) {
             // In licence mode this count stands for copies, so the one item falls once. The next
             // case has the same stock in Sell mode, where it means units, and is cut to 64 stacks
             // of 255, that is 16320.
             VendorData v = selling(blk(9, 1), 4294967294u, 0);
             v.mode = VendorMode::SellPlanLicence;
             w.insert_vendor(p, v);
         },
         {{B(9), 1}}},
        {"a stored stock past 64 stacks gives 64 stacks", block::VENDOR_BLOCK,
         [](World& w, BlockPos p) { w.insert_vendor(p, selling(blk(9, 1), 4294967294u, 0)); },
         {{B(9), 64 * 255}}},
        {"composter", block::COMPOSTER,
         [](World& w, BlockPos p) { w.insert_composter(p, WorkstationState{blk(8, 4), {}, mat(MaterialId::Fertiliser, 2), 3}); },
         {{B(8), 4}, {M(MaterialId::Fertiliser), 2}}},
        {"item frame", block::ITEM_FRAME,
         [](World& w, BlockPos p) { w.insert_item_frame(p, ItemFrameData{mat(MaterialId::IronIngot, 1), 2}); },
         {{M(MaterialId::IronIngot), 1}}},
        {"auction", block::AUCTION_BLOCK,
         [](World& w, BlockPos p) {
             AuctionData a;
             a.offering = mat(MaterialId::Coal, 9);
             w.insert_auction(p, a);
         },
         {{M(MaterialId::Coal), 9}}},
        {"drying rack: green and seasoned logs", block::DRYING_RACK,
         [](World& w, BlockPos p) {
             DryingRackData r;
             r.slots[0] = {LogSpecies::Green, 10};
             // The step count decides, not the species stored in the slot: this log still says
             // Green but has reached RACK_DRY_STEPS, so it falls as seasoned. The one at 10 steps
             // falls green.
             r.slots[3] = {LogSpecies::Green, RACK_DRY_STEPS};
             w.drying_racks[p] = r;
         },
         {{M(MaterialId::GreenLog), 1}, {M(MaterialId::SeasonedLog), 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so items lying from one case cannot count towards the next.
        Site s;
        const BlockPos at = s.put({0, Y, 0}, c.block);
        c.fill(s.w, at);
        // The cell is already air when the records are cleared, which is why the block that stood
        // there is passed along as an argument.
        s.w.set_block(at.x, at.y, at.z, block::AIR);
        (void)edits::clear_cell_records(*s.sim, at, c.block, nullptr);
        EXPECT_EQ(s.lying(), c.want);
        EXPECT_EQ(s.records_on_air(), 0u);
    }
}

TEST(CellRecords, BreakingAVendorGivesStockAndEscrowToTheOwner) {
    Site s;
    const BlockPos at = s.put({1, Y, 0}, block::VENDOR_BLOCK);
    // 600 units held against 200 shown, and an escrow that can be told from the stock by its
    // number.
    s.w.insert_vendor(at, selling(blk(9, 200), 600, 1234));
    s.p.position = {1.5f, static_cast<float>(Y), 2.5f};
    s.p.inventory.set_slot(0, blk(1, 1));
    auto ctx = s.ctx();
    edits::creative_break(ctx, 0, at);
    unsigned held = 0;
    for (const Slot& slot : s.p.inventory.slots)
        if (slot && slot->item == Item::block(9)) held += slot->count;
    auto lying = s.lying();
    // The sum is checked and not the split, so the test does not depend on how many units the bag
    // takes. Lost units and doubled ones would both miss 600.
    EXPECT_EQ(held + lying[Site::fmt_item(Item::block(9))], 600u) << "what does not fit lies at the block";
    EXPECT_GT(held, 0u);
    EXPECT_EQ(s.p.sats_tally, 1234u);
    ASSERT_EQ(s.notices().size(), 1u);
    EXPECT_NE(s.notices()[0].find("1234 sats"), std::string::npos);
    EXPECT_EQ(s.w.vendor_at(at), nullptr);
}

TEST(KegBlast, EveryRecordItTakesLiesOnTheGround) {
    Site s;
    // The blocks below stand within two cells of the keg, on all four sides, so that one blast
    // takes them together.
    const BlockPos keg = s.put({0, Y, 0}, block::BLASTING_KEG);

    GraveData grave;
    grave.slots.resize(36);
    for (std::size_t i = 0; i < 36; ++i) grave.slots[i] = mat(MaterialId::Coal, 1);
    s.w.insert_grave(s.put({1, Y, 0}, block::GRAVE), grave);
    // The stock of 300 does not fit in one stack of 255, so it has to fall as more than one.
    s.w.insert_vendor(s.put({-1, Y, 0}, block::VENDOR_BLOCK), selling(blk(9, 255), 300, 50));
    s.w.insert_composter(s.put({0, Y, 1}, block::COMPOSTER), WorkstationState{blk(8, 5), {}, {}, 0});
    CampfireData fire;
    fire.fuel_ticks = 100;
    // At 20 steps the chicken is not done, so it must come back raw; the campfire case above
    // covers the cooked side.
    fire.slots[1] = {MaterialId::RawChicken, 20};
    s.w.insert_campfire(s.put({0, Y, -1}, block::CAMPFIRE), fire);
    // The smoke stands in cells above the fire that have no record of their own, so it has to be
    // removed along with the campfire or it would be left hanging.
    campfire::place_smoke_pillar(s.w, 0, Y, -1);
    s.w.insert_item_frame(s.put({2, Y, 0}, block::ITEM_FRAME), ItemFrameData{mat(MaterialId::IronIngot, 1), 0});
    DryingRackData rack;
    rack.slots[0] = {LogSpecies::Green, 5};
    rack.slots[1] = {LogSpecies::Green, RACK_DRY_STEPS};
    const BlockPos rack_at = s.put({-2, Y, 0}, block::DRYING_RACK);
    s.w.drying_racks[rack_at] = rack;
    s.put({0, Y, 2}, block::STONE);
    // An overlay belongs to a face of the plain stone at that cell and not to a block entity. It
    // sits in a separate map and must fall as block 147 when the stone goes.
    s.w.set_face_attachment({0, Y, 2}, 0, FaceAttachment::overlay(147));

    s.p.position = {-1.5f, static_cast<float>(Y), 30.5f};  // the vendor's owner, out of reach
    sim::KegBlasts out;
    // The player is passed in although the blast cannot reach them: the list is where the vendor's
    // owner is looked up for the payment.
    sim::set_off_blast(*s.sim, {&s.p}, keg, out);

    const auto M = [](MaterialId m) { return Site::fmt_item(Item::material(m)); };
    // The whole map has to match, so something extra on the ground, such as the destroyed blocks
    // themselves, would fail the test as well as something missing.
    const std::map<std::string, unsigned> want{
        {M(MaterialId::Coal), 36},
        {Site::fmt_item(Item::block(9)), 300},
        {Site::fmt_item(Item::block(8)), 5},
        {M(MaterialId::RawChicken), 1},
        {M(MaterialId::IronIngot), 1},
        {M(MaterialId::GreenLog), 1},
        {M(MaterialId::SeasonedLog), 1},
        {Site::fmt_item(Item::block(147)), 1},
    };
    EXPECT_EQ(s.lying(), want);
    EXPECT_EQ(s.records_on_air(), 0u);
    EXPECT_EQ(s.p.sats_tally, 50u) << "the escrow reaches the vendor's owner's tally";
    for (std::int32_t dy = 1; dy <= campfire::SMOKE_HEIGHT; ++dy)
        EXPECT_NE(s.w.get_block(0, Y + dy, -1), block::CAMPFIRE_SMOKE) << dy;
}

// Whoever is away when a blast takes their jar, auction or vendor finds the
// sats waiting; the items lie where the block was.
TEST(KegBlast, SatsGoToTheOwnerOrWaitForThemAndItemsLie) {
    const TradeOwner here = TradeOwner::local(0), away = TradeOwner::npub("npub1away");
    const auto B = [](std::uint16_t id) { return Site::fmt_item(Item::block(id)); };
    const auto M = [](MaterialId m) { return Site::fmt_item(Item::material(m)); };
    struct Case {
        const char* name;
        std::uint16_t block;
        std::function<void(World&, BlockPos)> fill;
        // The sats end in one of two places: the tally of the owner who is present, or kept_sats
        // for the one who is away. In the cases below at most one of the two is not zero.
        std::uint64_t paid_here, kept_away;
        std::map<std::string, unsigned> lying;
        std::vector<std::string> told_here{};
    };
    auto jar = [](std::optional<TradeOwner> owner) {
        // The owner is captured by value because the factory's parameter is gone when the case
        // runs. Of the two amounts, the 25 in the jar is what gets paid out; the 40 at the end
        // must not be.
        return [owner](World& w, BlockPos p) { w.insert_tip_jar(p, TipJarData{owner, 25, 0, 40}); };
    };
    auto auction = [](TradeOwner owner) {
        return [owner](World& w, BlockPos p) {
            AuctionData a;
            a.owner = owner;
            a.offering = blk(1, 10);
            a.proceeds = 30;
            w.insert_auction(p, a);
        };
    };
    auto vendor = [](TradeOwner owner) {
        return [owner](World& w, BlockPos p) {
            // The escrow of 50 follows the owner, while the 300 units fall where the block stood,
            // whoever owns it.
            VendorData v = selling(blk(9, 255), 300, 50);
            v.owner = owner;
            w.insert_vendor(p, v);
        };
    };
    const Case cases[] = {
        {"tip jar, owner here", block::TIP_JAR, jar(here), 25, 0, {}, {"Tip Jar broken — 25 sats returned."}},
        {"tip jar, owner away", block::TIP_JAR, jar(away), 0, 25, {}},
        {"auction, owner here", block::AUCTION_BLOCK, auction(here), 30, 0, {{B(1), 10}},
         {"Auction removed — 30 sats of proceeds returned."}},
        {"auction, owner away", block::AUCTION_BLOCK, auction(away), 0, 30, {{B(1), 10}}},
        {"vendor, owner here", block::VENDOR_BLOCK, vendor(here), 50, 0, {{B(9), 300}},
         {"Vendor broken — 50 sats returned."}},
        {"vendor, owner away", block::VENDOR_BLOCK, vendor(away), 0, 50, {{B(9), 300}}},
        {"grave", block::GRAVE,
         [](World& w, BlockPos p) {
             GraveData g;
             // The empty slot in the middle must be passed over without ending the spill, or the
             // two blocks behind it would be lost.
             g.slots = {mat(MaterialId::Coal, 4), std::nullopt, blk(3, 2)};
             w.insert_grave(p, g);
         },
         0, 0, {{M(MaterialId::Coal), 4}, {B(3), 2}}},
        {"chest", block::CHEST,
         [](World& w, BlockPos p) {
             ChestData c = ChestData::for_tier(ChestTier::Iron);
             c.slots[5] = mat(MaterialId::IronIngot, 9);
             w.insert_chest(p, c);
         },
         0, 0, {{M(MaterialId::IronIngot), 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site s;
        const BlockPos keg = s.put({0, Y, 0}, block::BLASTING_KEG);
        // Two cells from the keg: within the blast, but not touching it.
        c.fill(s.w, s.put({2, Y, 0}, c.block));
        sim::KegBlasts out;
        sim::set_off_blast(*s.sim, {&s.p}, keg, out);

        EXPECT_EQ(s.w.get_block(2, Y, 0), block::AIR);
        EXPECT_EQ(s.records_on_air(), 0u);
        EXPECT_EQ(s.lying(), c.lying);
        EXPECT_EQ(s.p.sats_tally, c.paid_here);
        std::vector<std::string> told;
        // Taking the notices out here leaves the list empty, so what pay_kept_sats says further
        // down can be read alone.
        for (const auto& n : std::exchange(s.sim->notices, {})) told.push_back(n.text);
        EXPECT_EQ(told, c.told_here);
        using Kept = std::vector<std::pair<TradeOwner, std::uint64_t>>;
        // With nobody away the list must have no entry at all, not one with 0 sats.
        EXPECT_EQ(s.w.kept_sats, (c.kept_away ? Kept{{away, c.kept_away}} : Kept{}));

        // The owner comes back: paid once, told once.
        PlayerRecord back;
        back.owner = away;
        // The returning owner is second in the list, so the payment has to find them by owner, and
        // the notice must carry slot 1 and not 0.
        edits::pay_kept_sats(*s.sim, {&s.p, &back}, 2);
        const auto paid = std::exchange(s.sim->notices, {});
        EXPECT_EQ(back.sats_tally, c.kept_away);
        EXPECT_TRUE(s.w.kept_sats.empty());
        // Stops the test before paid[0] is read if no notice came. Cases with nothing kept must
        // give none, not one about 0 sats.
        ASSERT_EQ(paid.size(), c.kept_away ? 1u : 0u);
        if (c.kept_away) {
            EXPECT_EQ(paid[0].slot, 1u);
            EXPECT_EQ(paid[0].text, fmt::format("{} sats kept for you while you were away.", c.kept_away));
        }
        // The first call paid the pot out and removed it, so the same owner coming in again hears
        // nothing.
        edits::pay_kept_sats(*s.sim, {&back}, 1);
        EXPECT_TRUE(s.sim->notices.empty());
    }
}

TEST(KeptSats, OnePotPerOwnerThatSaturates) {
    const auto sim = std::make_unique<SimState>();
    World& w = sim->world;
    const TradeOwner a = TradeOwner::local(4), b = TradeOwner::npub("npub1b");
    // Two payments for one owner go into one entry, and the entries keep the order in which the
    // owners came. 10 plus the maximum less 2 would wrap round to 7; the pot stops at the maximum
    // instead.
    edits::keep_sats_for(w, a, 10);
    edits::keep_sats_for(w, b, 0);
    edits::keep_sats_for(w, b, 3);
    edits::keep_sats_for(w, a, UINT64_MAX - 2);
    using Kept = std::vector<std::pair<TradeOwner, std::uint64_t>>;
    EXPECT_EQ(w.kept_sats, (Kept{{a, UINT64_MAX}, {b, 3}}));
    PlayerRecord pa;
    pa.owner = a;
    pa.sats_tally = 9;
    // The tally of 9 stops at the maximum too. The pot is still removed as a whole, with no
    // remainder left for later, and b, who is not in the list, keeps theirs.
    edits::pay_kept_sats(*sim, {&pa}, 1);
    EXPECT_EQ(pa.sats_tally, UINT64_MAX);
    EXPECT_EQ(w.kept_sats, (Kept{{b, 3}}));
}

// A creative player may clear an auction whose owner is away; the proceeds
// are not theirs.
TEST(CreativeBreak, AnAwayOwnersProceedsAreKeptForThem) {
    Site s;
    s.sim->play_mode = PlayMode::Creative;
    s.p.position = {0.5f, static_cast<float>(Y), 2.5f};
    const BlockPos at = s.put({0, Y, 0}, block::AUCTION_BLOCK);
    AuctionData a;
    a.owner = TradeOwner::local(5);
    a.offering = blk(1, 4);
    a.proceeds = 70;
    s.w.insert_auction(at, a);
    auto ctx = s.ctx();
    // Filled in by break_allowed, which needs somewhere to write; the value is not looked at here.
    bool own_jar = false;
    // Asked first, since permission and the break itself are separate calls. ASSERT ends the test
    // here, because the checks below mean nothing if the break is refused.
    ASSERT_TRUE(edits::break_allowed(ctx, 0, at, own_jar));
    edits::creative_break(ctx, 0, at);
    EXPECT_EQ(s.p.sats_tally, 0u);
    using Kept = std::vector<std::pair<TradeOwner, std::uint64_t>>;
    // The breaker is told about the sats, yet the 70 wait under local(5) and the breaker's own
    // tally stays at 0.
    EXPECT_EQ(s.w.kept_sats, (Kept{{TradeOwner::local(5), 70}}));
    EXPECT_EQ(s.notices(), (std::vector<std::string>{"Auction removed — 70 sats of proceeds kept for its owner.",
                                                     "The lot waits for its owner in a grave at 0, 40, 0."}));
    EXPECT_TRUE(s.lying().empty());
    // The block is gone but the cell is not empty: a grave with just the lot stands in its place.
    ASSERT_TRUE(s.w.grave_at(at));
    EXPECT_EQ(s.w.grave_at(at)->slots, (std::vector<Slot>{blk(1, 4)}));
}

// An unsold lot taken back by breaking its block reaches its owner: their
// bag, or, for what the bag cannot hold or an owner who is away, a grave
// where the block stood, sent like any edit. Nothing lies loose for a save
// to lose.
TEST(AuctionBreak, TheLotReachesItsOwnerOrAGrave) {
    const ItemStack lot = mat(MaterialId::Diamond, 5);
    struct Case {
        const char* name;
        bool creative;
        TradeOwner owner;  // the breaker owns as local(0), the other player as local(1)
        bool bag_full;     // the owner's
        // The 5 diamonds are expected in exactly one of these three places in each case, so the
        // other two counts catch a lot handed out twice.
        unsigned in_breaker_bag, in_other_bag, in_grave;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"the owner takes it back", false, TradeOwner::local(0), false, 5, 0, 0, {"Your unsold lot is back in your bag."}},
        {"the owner's bag is full", false, TradeOwner::local(0), true, 0, 0, 5,
         {"Your bag is full — your lot lies in a grave at 0, 40, 0."}},
        {"creative, the owner is here", true, TradeOwner::local(1), false, 0, 5, 0,
         {"Your unsold lot is back in your bag.", "The lot went back to its owner."}},
        {"creative, the owner's bag is full", true, TradeOwner::local(1), true, 0, 0, 5,
         {"Your bag is full — your lot lies in a grave at 0, 40, 0.",
          "The lot waits for its owner in a grave at 0, 40, 0."}},
        {"creative, the owner is away", true, TradeOwner::local(7), false, 0, 0, 5,
         {"The lot waits for its owner in a grave at 0, 40, 0."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site s;
        PlayerRecord other;
        s.p.owner = TradeOwner::local(0);
        other.owner = TradeOwner::local(1);
        // Both players stand at the same spot, so being closer to the block cannot decide who gets
        // the lot.
        other.position = s.p.position;
        if (c.bag_full)
            for (Slot& slot : (c.owner == other.owner ? other : s.p).inventory.slots) slot = blk(block::DIRT, 64);
        s.sim->play_mode = c.creative ? PlayMode::Creative : PlayMode::Survival;
        const BlockPos at = s.put({0, Y, 0}, block::AUCTION_BLOCK);
        AuctionData a;
        a.owner = c.owner;
        a.offering = lot;
        s.w.insert_auction(at, a);
        // Built by hand because Site::ctx() lists a single player. The breaker is slot 0 and the
        // other player slot 1.
        EditContext ctx{*s.sim, {&s.p, &other}, s.changes, &s.events};
        if (c.creative) edits::creative_break(ctx, 0, at);
        else (void)edits::survival_break(ctx, 0, at, true);
        auto diamonds = [&](const Inventory& inv) {
            // Counts over all slots, as the lot may land anywhere in the bag.
            unsigned n = 0;
            for (const Slot& slot : inv.slots)
                if (slot && slot->item == lot.item) n += slot->count;
            return n;
        };
        EXPECT_EQ(diamonds(s.p.inventory), c.in_breaker_bag);
        EXPECT_EQ(diamonds(other.inventory), c.in_other_bag);
        EXPECT_FALSE(s.lying().contains(Site::fmt_item(lot.item)));
        // The order counts: the owner's own notice comes first, then the one for the creative
        // player who broke the block.
        EXPECT_EQ(s.notices(), c.told);
        if (c.in_grave) {
            ASSERT_EQ(s.w.get_block(at.x, at.y, at.z), block::GRAVE);
            ASSERT_TRUE(s.w.grave_at(at));
            EXPECT_EQ(s.w.grave_at(at)->slots, (std::vector<Slot>{lot}));
            ASSERT_FALSE(s.changes.empty());
            // The last change is the one checked, since changes are applied in order: an air
            // change sent after the grave would hide it from the guests.
            EXPECT_EQ(s.changes.back().new_block, block::GRAVE) << "the guests see the grave";
        } else {
            EXPECT_EQ(s.w.get_block(at.x, at.y, at.z), block::AIR);
            // With the lot back in a bag, neither the auction's record nor a grave may be left in
            // the world.
            EXPECT_EQ(s.w.block_entities.size(), 0u);
        }
    }
}

// A jar or vendor whose record or owner is gone belongs to nobody: any
// player may break it, in any mode, and keeps what it held.
TEST(SurvivalBreak, OwnerlessJarsAndVendorsAreAnyonesToClear) {
    struct Case {
        const char* name;
        std::uint16_t block;
        std::function<void(World&, BlockPos)> fill;
        PlayMode mode;
        // What the breaker's tally must hold afterwards. With no owner to keep the sats for, they
        // go to whoever clears the block.
        std::uint64_t sats;
    };
    const Case cases[] = {
        {"tip jar without record", block::TIP_JAR, [](World&, BlockPos) {}, PlayMode::Survival, 0},
        {"tip jar without owner", block::TIP_JAR,
         [](World& w, BlockPos p) { w.insert_tip_jar(p, TipJarData{std::nullopt, 6, 0, 6}); }, PlayMode::Creative, 6},
        {"vendor without record", block::VENDOR_BLOCK, [](World&, BlockPos) {}, PlayMode::Creative, 0},
        {"vendor without owner", block::VENDOR_BLOCK,
         [](World& w, BlockPos p) {
             // The escrow is 9 and the stock 3, so the expected 9 cannot come from paying out the
             // stock.
             VendorData v = selling(blk(9, 3), 3, 9);
             v.owner.reset();
             w.insert_vendor(p, v);
         },
         PlayMode::Survival, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site s;
        s.sim->play_mode = c.mode;
        // Not slot 0's own identity, so the player cannot be taken for an owner by their place in
        // the list.
        s.p.owner = TradeOwner::local(2);
        s.p.position = {0.5f, static_cast<float>(Y), 2.5f};
        const BlockPos at = s.put({0, Y, 0}, c.block);
        c.fill(s.w, at);
        auto ctx = s.ctx();
        bool own_jar = false;
        ASSERT_TRUE(edits::break_allowed(ctx, 0, at, own_jar));
        // The two breaks are separate functions, and play_mode does not choose between them here;
        // the test has to call the one that fits the case.
        if (c.mode == PlayMode::Creative) edits::creative_break(ctx, 0, at);
        else (void)edits::survival_break(ctx, 0, at, true);
        EXPECT_EQ(s.w.get_block(at.x, at.y, at.z), block::AIR);
        EXPECT_EQ(s.p.sats_tally, c.sats);
        // Nothing may be kept either: without an owner there is nobody who could come back for it.
        EXPECT_TRUE(s.w.kept_sats.empty());
    }
    // An owned one stays its owner's, whatever the mode.
    for (PlayMode mode : {PlayMode::Survival, PlayMode::Creative}) {
        Site s;
        s.sim->play_mode = mode;
        // The player is first in the list, but the jar belongs to local(0) and they are local(2).
        // Taking the list position for the identity would wrongly let them through.
        s.p.owner = TradeOwner::local(2);
        const BlockPos at = s.put({0, Y, 0}, block::TIP_JAR);
        s.w.insert_tip_jar(at, TipJarData{TradeOwner::local(0), 6, 0, 6});
        auto ctx = s.ctx();
        bool own_jar = false;
        EXPECT_FALSE(edits::break_allowed(ctx, 0, at, own_jar));
        EXPECT_EQ(s.notices(), std::vector<std::string>{"Only the owner can mine this tip jar."});
    }
}

TEST(DispenserIgnite, AFirestarterLightsOnceAndFlintAndSteelWears) {
    struct Case {
        const char* name;
        ItemStack item;
        // Decides the rest of the test too: an item that is kept has to light a second fire, and
        // one that is used up must not.
        bool kept;  // the item is back in the dispenser after the first fire
    };
    const Item flint = Item::tool_new(ToolType::FlintAndSteel, ToolMaterial::Iron);
    // Read from a new tool instead of written as a number, so the test holds if the durability is
    // changed.
    const std::uint16_t full = flint.as_tool()->durability;
    const Case cases[] = {
        {"one firestarter", mat(MaterialId::MagnesiumFirestarter, 1), false},
        {"flint and steel", ItemStack{flint, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site s;
        // The lever stands behind the dispenser, at -x, which leaves the cell in front at +x free
        // for the fire.
        const BlockPos at{0, Y, 0}, lever{-1, Y, 0};
        s.put(at, dispenser::DISPENSER);
        s.w.set_meta(at, 5);  // facing +x
        DispenserData d;
        d.contents.slots[0] = c.item;
        s.w.insert_dispenser(at, d);
        s.put(lever, power::LEVER);
        s.w.insert_power_device(lever, PowerDeviceData{.kind = PowerDeviceKind::Lever, .facing = Facing::North});
        // Kept outside flip, so the ticks go on rising from one flip to the next and are never
        // handed out twice.
        std::uint64_t t = 0;
        auto flip = [&] {
            power::use_device(s.w, lever, 0);
            // Using the lever is followed by marking it dirty and queuing its neighbours, and then
            // by power ticks, so that the change reaches the dispenser. Dispensers run last, once
            // the signal has arrived and the clock agrees with the ticks.
            s.w.mark_dirty(lever);
            s.w.update_scheduler.enqueue_neighbours(lever);
            for (int i = 0; i < 3; ++i) power::power_tick(s.w, ++t, {});
            s.sim->clock.tick_count = t;
            return sim::run_dispensers(*s.sim);
        };
        flip();
        EXPECT_EQ(s.w.get_block(1, Y, 0), block::FIRE) << "lit";
        EXPECT_EQ(s.lying().size(), 0u) << "nothing thrown out";
        // Refers to the slot in the world's record, so it shows the item as the dispenser left it.
        const Slot& back = s.w.dispenser_at(at)->contents.slots[0];
        ASSERT_EQ(back.has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(back->item.as_tool()->durability, full - 1);
        }

        // The first fire has to go, or the check at the end would see it and pass without a second
        // one.
        s.w.set_block(1, Y, 0, block::AIR);
        // A lever toggles, so it takes one flip to switch the signal off and another to give the
        // dispenser a new start.
        flip();  // off
        flip();  // on again
        // Holds both ways: the worn flint and steel lights the cell again, and the dispenser whose
        // firestarter is used up leaves it without fire.
        EXPECT_EQ(s.w.get_block(1, Y, 0) == block::FIRE, c.kept);
    }
}

TEST(PlacingWakesPower, OnlyDevicesAndCables) {
    struct Case {
        std::uint16_t block;
        bool wakes;
    };
    for (auto [id, wakes] : {Case{block::STONE, false}, Case{block::OAK_PLANKS, false}, Case{block::CABLE, true},
                             Case{power::LEVER, true}, Case{power::LAMP, true}}) {
        SCOPED_TRACE(id);
        // A new Site each time, since entries queued by a cable would still be pending when the
        // next block is checked. Its own floor is laid without queuing anything, or the stone case
        // could not pass.
        Site s;
        s.p.position = {3.5f, static_cast<float>(Y), 3.5f};
        s.p.inventory.set_slot(0, blk(id, 1));
        auto ctx = s.ctx();
        // Clicks the top face of the floor block: (0, Y - 1, 0) plus the face direction (0, 1, 0)
        // puts the new block at (0, Y, 0).
        ASSERT_EQ(edits::place_block(ctx, 0, {{0, Y - 1, 0}, {0, 1, 0}, id, true, {}}), edits::PlaceOutcome::Placed);
        EXPECT_EQ(s.w.update_scheduler.pending.empty(), !wakes);
    }
}

TEST(KegBlast, APlayerItKillsReadsWhatKilledThem) {
    Site s;
    const BlockPos keg = s.put({0, Y, 0}, block::BLASTING_KEG);
    s.p.position = {1.5f, static_cast<float>(Y), 0.5f};
    // Next to the keg with 1 health left, so the blast is sure to kill and the test does not
    // depend on the exact damage.
    s.p.health = 1.0f;
    sim::KegBlasts out;
    sim::set_off_blast(*s.sim, {&s.p}, keg, out);
    // Checked before the text, because hurt_by matters here as the cause of a death and not of a
    // wound.
    ASSERT_TRUE(s.p.dead);
    EXPECT_EQ(s.p.hurt_by, sim::KEG_BLAST_DEATH_TEXT);
}
