/*
 * Pins the byte layout of small world records, a whole world save and a design set against stored
 * bytes. Values are built in code, encoded, compared with the golden hex or file, then read back
 * and compared with what they came from. The two checks differ in reach: a change made alike to
 * writer and reader still reads back equal, but no longer matches the stored bytes. A further test
 * alters single bytes to pin what the reader refuses. The small records share one buffer, so they
 * must be read in the order they were written.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/binary.hpp"
#include "common/encoding.hpp"
#include "record_fixture.hpp"
#include "save/world_save.hpp"
#include "test_paths.hpp"
#include "world/designs.hpp"

namespace morvatel {
namespace {

// The bytes of the fixture below, as written before the records listed their
// fields once.
constexpr std::string_view GOLDEN_HEX =
    "07000000090000000000000003000000ffffffff020000000a00000040000000f6ffffff02000000f401000000000000"
    "0200000000000000000000000000000002000000010000000000000005000000010100000000000000e8030000000000"
    "0001b00400000000000001000000040000000900000000000000fdffffff28000000050000004d000000000000000400"
    "00000200000000000000d204000000000000010700000046000000f9ffffff00010001e11000000000000000feffffff"
    "06000000d3ff010000000200000003000000040102040000000500000006000000010103000000000000004875740600"
    "0000000000006e707562317801000000010000000000000006000000000000006e707562317904000000000000005368"
    "656403000000370000000000000001020300000000000000000000000000000000000000000000000000000000000102"
    "0103020000000000000000010011000102002c010800000000000000737572766976616c0000000000000000f7ffffff"
    "08000000f9ffffff0205000000faffffff640000004000000038ffffff03000000fcffffff63000000000000000c0000"
    "000a000000140000001e0000000702000000000000000001000001020000000c000000030001020000000e0000000228"
    "000000c800000040060000012c0100000000000000010500000078000000000000000000000000000000000006000000"
    "010001000000000c0005005800000000000000010100000006000000000000006e707562317601020000000100000000"
    "030040010200000000000000040c0000001e000000bc0200000000000028230000000000000800000001000000000200"
    "0000000000000f0000000000000010000000000000001100000000000000000000000100000000000000010100000000"
    "00000002000000fa000132000000000000003c00000000000000010300000000000000bc020000000000002003000000"
    "00000001000900000000000000030000000000000000010000000001000200701700000104030000000500000001fbff"
    "ffff0101020000000c000000030001020000000e0000000228000000c8000000400600000103000000011b0000000000"
    "000000000001020000000000000009000000000000000000000000000000000000000000000000000000010300000002"
    "000000410101030000000000000048757406000000000000006e70756231780100000001000000000000000600000000"
    "0000006e7075623179040000000000000053686564030000003700000000000000010203000000000000000000000000"
    "000000000000000000000000000000000001020103020000000000000000010011000102002c01080000000000000073"
    "7572766976616c0000000000000000";

// Every record below is filled with values that differ field to field, so a
// field list out of order or a reading rule lost changes these bytes.
template <class... Records>
std::vector<std::uint8_t> encode_all(const Records&... records) {
    // The comma fold runs left to right, so the argument order is the byte order.
    Writer w;
    (w.put(records), ...);
    // A member of a local is not moved on return by itself; without std::move the buffer would be
    // copied.
    return std::move(w.bytes);
}

// ASSERT_TRUE leaves this helper but not the test that called it, so after one failed read the
// later calls still run on the same reader and may fail as a consequence. Look at the first
// failure.
template <class T>
void expect_round_trip(Reader& r, const T& want) {
    T got = r.get<T>();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(got == want);
}

// One value of each small record. Member order has no bearing on the bytes, which follow the list
// in bytes(). Changing a value here changes GOLDEN_HEX too.
struct Fixture {
    PlanData plan;
    RaidScheduler scheduler{7, 9};
    Raid raid;
    HostileAct act{HostileActKind::CartRobbery, -3, 40, 5, 77};
    ActiveBounty bounty{4, 2, 1234};
    TavrikState tavrik;
    // Negative values show width and sign: -2 is written as fe ff ff ff, and -45 in two bytes as
    // d3 ff.
    SavedReputation reputation{{-2, 6}, -45};
    // 513 is 0x0201 and is written low byte first as 01 02, so a swapped order or a single byte
    // would show.
    SavedFaceOverlay overlay{1, 2, 3, 4, 513};
    SavedFaceBlueprint blueprint;
    SavedFaceBlankPaper paper{-9, 8, -7, 2};
    SavedVillageAnchor village{5, -6, {100, 64, -200}};
    SavedLeaderboardEntry board{{3, -4}, 99, 12};
    SavedMetaByte meta{10, 20, 30, 7};
    // 1 << 40 sets a bit above the low 32, so a field cut to four bytes would read back as 0.
    SavedSteedKeeper keeper{2, 1ull << 40};
    FurnaceData furnace;
    CampfireData campfire;
    WorkstationState composter;
    VendorData vendor;
    TipJarData jar;
    AuctionData auction;
    GraveData grave;
    HiveData hive{1, 4};
    PowerDeviceData device;
    DispenserData dispenser;
    ArmourItem armour{ArmourSlot::Boots, ArmourMaterial::Diamond, 321};

    Fixture() {
        plan.name = "Hut";
        plan.author_npub = "npub1x";
        plan.license = PlanLicense::CC0;
        plan.derivation_chain = {DerivationLink{"npub1y", "Shed", PlanLicense::CCBYND, 55, {1, 2, 3}}};
        // The three sizes differ, so a swap shows: they are written as 02 01 03 for width, depth
        // and height. The second cell stands at the far corner, 1, 2, 0, and its 300 needs two
        // bytes, 2c 01.
        plan.width = 2;
        plan.depth = 1;
        plan.height = 3;
        plan.cells = {{0, 1, 0, 17}, {1, 2, 0, 300}};
        raid.id = 3;
        raid.village_id = {-1, 2};
        raid.village_anchor = {10, 64, -10};
        raid.wave_kind = WaveKind::Large;
        raid.treasury_drain = 500;
        raid.contribution_table = {{0, 2}, {1, 5}};
        raid.killing_blow = 1;
        raid.warning_at_tick = 1000;
        raid.spawn_at_tick = 1200;
        raid.status = RaidStatus::Active;
        raid.mobs_alive = 4;
        raid.mobs_total = 9;
        tavrik.home = BlockPos{7, 70, -7};
        tavrik.has_gifted = true;
        tavrik.waved_off = true;
        tavrik.last_initiated_tick = 4321;
        // Copies the plan, so the plan must be complete by now. The same plan bytes thus appear
        // twice in the golden text, inside the blueprint and alone at the end.
        blueprint = {4, 5, 6, 1, plan};
        furnace.input = ItemStack{Item::material(MaterialId::RawIron), 3};
        furnace.output = ItemStack{Item::material(MaterialId::IronIngot), 2};
        furnace.cook_progress = 40;
        furnace.cook_time = 200;
        furnace.burn_ticks = 1600;
        furnace.lit = true;
        campfire.fuel_ticks = 300;
        campfire.slots[1] = CookSlot{MaterialId::RawBeef, 120};
        campfire.ember_ticks = 6;
        campfire.raid_warning = true;
        composter.secondary = ItemStack{Item::block(12), 5};
        composter.progress = 88;
        // This owner is a text key and those of the jar and the auction are local numbers, so both
        // forms of TradeOwner are written.
        vendor.owner = TradeOwner::npub("npub1v");
        vendor.mode = VendorMode::Barter;
        vendor.goods = ItemStack{Item::block(3), 64};
        vendor.barter_request = ItemStack{Item::material(MaterialId::Stick), 4};
        vendor.price = 12;
        vendor.stock = 30;
        vendor.escrow = 700;
        vendor.last_sale_tick = 9000;
        vendor.bundle_size = 8;
        jar.owner = TradeOwner::local(2);
        jar.in_jar = 15;
        jar.last_tip_tick = 16;
        jar.lifetime_received = 17;
        auction.owner = TradeOwner::local(1);
        auction.offering = ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron), 1};
        auction.reserve = 50;
        auction.high_bid = 60;
        auction.high_bidder = 3;
        auction.last_bid = 700;
        auction.end_tick = 800;
        auction.started = true;
        auction.proceeds = 9;
        // Empty slots keep their place: after the count of 3 come 00, then 01 with the stack, then
        // 00.
        grave.slots = {std::nullopt, ItemStack{Item::block(1), 2}, std::nullopt};
        grave.time_of_day = 6000;
        device.kind = PowerDeviceKind::LogicGate;
        device.facing = Facing::East;
        device.active = true;
        device.timer = -5;
        // A copy of the furnace filled above; taken any earlier, it would hold default values. It
        // is written as 01 followed by the furnace's own bytes.
        device.burner = furnace;
        device.gate_op = GateOp::Xor;
        device.aimed = true;
        // Slot 3 rather than slot 0 proves that position is kept: three 00 bytes stand before the
        // 01 that opens this stack.
        dispenser.contents.slots[3] = ItemStack{Item::material(MaterialId::Stick), 9};
        dispenser.was_powered = true;
    }

    // Nothing marks where one record ends and the next begins, so this order must match both
    // GOLDEN_HEX and the reads in the test below. A new record needs its place in all three.
    std::vector<std::uint8_t> bytes() const {
        return encode_all(scheduler, raid, act, bounty, tavrik, reputation, overlay, blueprint, paper, village,
                          board, meta, keeper, furnace, campfire, composter, vendor, jar, auction, grave, hive,
                          device, dispenser, armour, plan);
    }
};

TEST(RecordBytes, WorldRecordsKeepTheirBytes) {
    Fixture f;
    const auto bytes = f.bytes();
    // EXPECT rather than ASSERT, so the reading back is still tried when the bytes differ. That
    // tells a layout changed on both sides from a reader that fell out of step.
    EXPECT_EQ(hex_encode(bytes), GOLDEN_HEX);

    Reader r(bytes);
    expect_round_trip(r, f.scheduler);
    expect_round_trip(r, f.raid);
    expect_round_trip(r, f.act);
    expect_round_trip(r, f.bounty);
    expect_round_trip(r, f.tavrik);
    expect_round_trip(r, f.reputation);
    expect_round_trip(r, f.overlay);
    expect_round_trip(r, f.blueprint);
    expect_round_trip(r, f.paper);
    expect_round_trip(r, f.village);
    expect_round_trip(r, f.board);
    expect_round_trip(r, f.meta);
    expect_round_trip(r, f.keeper);
    expect_round_trip(r, f.furnace);
    expect_round_trip(r, f.campfire);
    expect_round_trip(r, f.composter);
    expect_round_trip(r, f.vendor);
    expect_round_trip(r, f.jar);
    expect_round_trip(r, f.auction);
    expect_round_trip(r, f.grave);
    expect_round_trip(r, f.hive);
    expect_round_trip(r, f.device);
    expect_round_trip(r, f.dispenser);
    expect_round_trip(r, f.armour);
    expect_round_trip(r, f.plan);
    // Catches a last record that reads equal but leaves some of its bytes behind.
    EXPECT_EQ(r.remaining(), 0u);

    // The save's size pass walks the same lists.
    Sizer s;
    s.put(f.raid);
    s.put(f.vendor);
    s.put(f.device);
    // A raid's killing blow, a vendor's barter request and a device's burner take up more bytes
    // when set, so the counted size has to follow the values and not just the types.
    EXPECT_EQ(s.size, encode_all(f.raid, f.vendor, f.device).size());
}

// The reading rules the lists name still refuse what they refused.
TEST(RecordBytes, ReadingRulesStillRefuse) {
    // The function pointer lets each case name its own record type; a lambda converts to it as
    // long as it captures nothing. A failed read is seen through r.ok() and not through the value
    // returned.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool (*read)(Reader&);
    };
    auto bad_enum = encode_all(ArmourItem{});
    bad_enum[0] = 9;  // armour slot index past the end
    // The text's length fills bytes 0 to 7, so index 8 is the 'a' of "ab". 0xFF occurs nowhere in
    // valid UTF-8, so no neighbouring byte could make it good.
    auto bad_text = encode_all(DerivationLink{"ab", "c", PlanLicense::CC0, 0, {}});
    bad_text[8] = 0xFF;  // first byte of the author key
    // The first slot is written as 01 for present, four bytes for the kind of item, two for the
    // block id 4 and one for the count, which puts the count at index 1 + 4 + 2 = 7.
    auto zero_count = encode_all(WorkstationState{ItemStack{Item::block(4), 1}, {}, {}, 0});
    const Case cases[] = {
        {"enum out of range", bad_enum, [](Reader& r) { r.get<ArmourItem>(); return r.ok(); }},
        {"text not UTF-8", bad_text, [](Reader& r) { r.get<DerivationLink>(); return r.ok(); }},
    };
    for (const auto& c : cases) {
        Reader r(c.bytes);
        EXPECT_FALSE(c.read(r)) << c.name;
    }
    // A stored count of 0 reads as an empty slot, not a stack of nothing.
    zero_count[1 + 4 + 2] = 0;
    // Unlike the two cases above, this input is accepted: the read succeeds and the slot comes
    // back with no value.
    Reader r(zero_count);
    auto s = r.get<WorkstationState>();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(s.input.has_value());
}

// A file that can't be opened gives an empty vector and no error, so a wrong path shows up as a
// mismatch against empty text. Binary mode and istreambuf_iterator keep newlines and spaces as
// they are.
std::vector<std::uint8_t> golden_file(const char* name) {
    std::ifstream in(std::string(test::source_dir()) + "/tests/save/golden/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A world record past the common fixture: the older pet forms, every AI state
// with a payload, a latent plan, carts, a plan rising at a site, a posed rig
// and items of every kind in a trade block.
WorldSave whole_world() {
    // Lists assigned with = below replace whatever full_fixture put there, while push_back adds
    // after it. Both the order and the content count, since the golden file holds the result.
    WorldSave s = full_fixture();
    PlanData latent = small_plan();
    latent.develop_state = DevelopState::latent_with(77);
    latent.kind = PlanKind::Art;
    latent.license = PlanLicense::CCBYND;
    latent.is_master = false;
    latent.derivation_chain = {DerivationLink{"npub1z", "Barn", PlanLicense::CC0, 9, {4, 5}}};
    s.latent_prints.push_back({-4, 66, 12, latent});
    ConstructionAnchorData site;
    // site, its plan item and the vendor's goods further down take copies of latent, so edits to
    // latent belong above this line.
    site.plan = latent;
    site.rotation = 3;
    site.origin = {40, 63, -41};
    site.next_cell = 5;
    site.materials = {ItemStack{Item::plan(latent), 1}, ItemStack{Item::armour(ArmourSlot::Helmet, ArmourMaterial::Iron, 9), 1},
                      ItemStack{Item::block(7), 33}};
    site.skip_materials = true;
    site.step_interval = 4;
    site.step_counter = 123456;
    site.builder = BuilderCredit{"Villager #2", std::nullopt, "npub1patron"};
    // The second site is all defaults, so fields left unset have their bytes pinned as well; the
    // second cart does the same.
    s.construction_anchors = {{40, 63, -41, site}, {1, 2, 3, ConstructionAnchorData{}}};
    CartData cart;
    cart.cell = {3, 64, -9};
    cart.came_from = CartCell{2, 64, -9};
    cart.progress = 0.25f;
    cart.speed = 0.08f;
    cart.facing = 1.5f;
    cart.cargo.slots[5] = ItemStack{Item::material(MaterialId::Coal), 12};
    cart.hull = Hull::Iron;
    s.carts = {cart, CartData{}};
    // These pets go straight into the record and not through tamed_mobs_to_saved, so the states
    // and their targets and times reach the bytes.
    WolfData hunter;
    hunter.state.kind = WolfAiKind::AttackRecentAttacker;
    hunter.state.target = 71;
    hunter.state.until = 8000;
    hunter.ownership = {"npub1w", 3, 4};
    VirurareData bird;
    bird.state.kind = VirurareAiKind::Flee;
    bird.state.target = 5;
    bird.state.until = 600;
    bird.lay_ticks_remaining = 11;
    bird.feather_ticks_remaining = 12;
    bird.ownership.owner_pubkey = "npub1b";
    HorseData colt;
    colt.state.kind = HorseAiKind::Flee;
    colt.state.target = 2;
    colt.state.until = 99;
    colt.last_retarget_tick = 44;
    colt.wander_target = std::array<float, 3>{1, 2, 3};
    // Cut to one byte, 1000 would become 232; the comparison after reading wants the full number
    // back.
    colt.kept_by = 1000;  // past the steed record's byte
    s.tamed_pets.push_back({5, 64, 5, {hunter}});
    s.tamed_pets.push_back({6, 64, 6, {bird}});
    // Companion and Steed are written as they stand, and the final comparison expects them back in
    // these forms, not as Companion2 and Steed2.
    s.tamed_pets.push_back({7, 64, 7, {SavedTamedPetData::Companion{MobType::Cat, {"npub1c", 7, 8}}}});
    s.tamed_pets.push_back({8, 64, 8, {SavedTamedPetData::Steed{MobType::Mule, colt}}});
    // Designated initializers must follow the order in which VendorData declares its fields; those
    // not named keep their defaults.
    s.vendors.push_back({3, 65, 1,
                         VendorData{.owner = TradeOwner::local(4),
                                    .mode = VendorMode::SellPlanMaster,
                                    .goods = ItemStack{Item::plan(latent), 1},
                                    .barter_request = ItemStack{Item::armour(ArmourSlot::Boots, ArmourMaterial::Zedaru, 5), 1},
                                    .price = 50}});
    RigDisplay rig;
    rig.pos = {1.5f, 65, -2};
    rig.yaw = 0.75f;
    rig.rig.kind = SkeletonKind::Bird;
    rig.rig.name = "heron";
    // One part has the three floats and the other has none, so the present and absent forms are
    // both written.
    rig.rig.parts = {RiggedPart{3, 17, std::array<float, 3>{0.5f, 1, 0}}, RiggedPart{4, 0, std::nullopt}};
    s.rig_displays.push_back(rig);
    s.item_frames.push_back({9, 65, 1, ItemFrameData{std::nullopt, 5}});
    return s;
}

// The world record's bytes, as written before the records listed their fields
// once; a field out of order or a rule lost changes them.
TEST(RecordBytes, WholeWorldKeepsItsBytes) {
    const WorldSave s = whole_world();
    auto bytes = encode_world_save(s);
    ASSERT_TRUE(bytes) << bytes.error();
    // Compared as hex text because gtest prints a string in full but cuts a long byte vector
    // short, which could hide where the two part.
    EXPECT_EQ(hex_encode(*bytes), hex_encode(golden_file("whole_world.dat")));

    std::string damage;
    auto back = read_world_save(*bytes, &damage);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(damage.empty()) << damage;
    // Compares with the value built in code and not with a second encoding, so a field that was
    // never written would show if it differs from its default.
    EXPECT_TRUE(*back == s);
}

// A design set with a painted and a reshaped design in a block library and a
// mob part's library, in the blob it travels in.
TEST(RecordBytes, DesignSetKeepsItsBytes) {
    OverrideSet set;
    set.version = 2;
    set.author_npub = "npub1painter";
    set.derivation_chain = {OverrideDerivation{"npub1first", {9, 8, 7}}};
    NamedDesign painted;
    painted.name = "Brick red";
    // The four bytes 80, 40, 20 and 10 all differ, so a changed channel order would show.
    painted.faces = AuthoredFaces::solid(0x80402010u);
    painted.author_npub = "npub1painter";
    painted.derivation_chain = {OverrideDerivation{"npub1first", {1}}};
    NamedDesign shaped;
    shaped.name = "Stair";
    MicroModelData model;
    model.resolution = 8;
    // At resolution 8 an index runs from 0 to 7, so the second voxel sits on the edge. Its 300 is
    // too large for one byte.
    model.voxels = {MicroVoxel{1, 2, 3, 45}, MicroVoxel{7, 0, 7, 300}};
    model.author_npub = "npub1carver";
    model.derivation_chain = {DerivationLink{"npub1y", "Shed", PlanLicense::CCBYSA, 55, {1, 2, 3}}};
    shaped.micro_model = model;
    DesignLibrary blocks;
    blocks.push_design(painted);
    blocks.push_design(shaped);
    DesignLibrary mobs;
    mobs.push_design(painted);
    // Set after the push, so whatever push_design left there is overwritten: this library is
    // stored with a design in it but none active.
    mobs.active = std::nullopt;
    // The libraries are copied into the set here, so designs pushed to blocks or mobs afterwards
    // would not be part of it.
    set.block_designs = {{12, blocks}};
    set.mob_designs = {{MobPartKey{5, 2}, mobs}};

    auto bytes = set.to_blob_bytes();
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(hex_encode(*bytes), hex_encode(golden_file("design_set.bin")));
    auto back = OverrideSet::from_blob_bytes(*bytes);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(*back == set);
}

}  // namespace
}  // namespace morvatel
