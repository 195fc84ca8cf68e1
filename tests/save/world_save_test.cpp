/*
 * Pins the binary world record byte by byte and checks how its readers treat old, cut and damaged
 * data. A record is a fixed head followed by tail fields in a set order, so a file that ends on a
 * field boundary is simply older and the rest takes defaults. Damage inside a field is fatal in
 * the earlier fields, while in the late ones it drops that field and those after it. When the
 * newer layout fails, read_world_save tries the legacy one. Most damage tests find their byte
 * through field_ends, so they depend on the field order.
 */
#include "test_paths.hpp"
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common/encoding.hpp"
#include "record_fixture.hpp"
#include "save/world_save.hpp"

using namespace morvatel;

namespace {

template <class T>
std::vector<std::uint8_t> bytes_of(const T& v) {
    Writer w;
    w.put(v);
    return w.bytes;
}

std::string hex(const std::vector<std::uint8_t>& b) {
    std::string out;
    for (auto c : b) out += fmt::format("{:02x}", c);
    return out;
}

std::vector<std::uint8_t> encode(const WorldSave& s) { return *encode_world_save(s); }

// Byte offsets just after the head and after each tail field.
std::vector<std::size_t> field_ends(const WorldSave& s) {
    // Entry 0 is the end of the head and entry i the end of tail field i, counted from 1, so field
    // i starts at entry i - 1. Only widths matter to the Sizer, which is why zeros stand for the
    // position, health and hotbar slot: with the seed they take 4 + 16 + 8 = 28 bytes before the
    // inventory.
    std::vector<std::size_t> ends;
    Sizer z;
    z.u32(s.seed);
    z.f32(0), z.f32(0), z.f32(0), z.f32(0);
    z.u64(0);
    z.put(s.inventory);
    ends.push_back(z.size);
    WorldSave::for_each_tail(s, [&](int, const char*, const auto& f) {
        z.put(f);
        ends.push_back(z.size);
    });
    return ends;
}

}  // namespace

TEST(SavedRecords, GoldenBytes) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* hex;
    };
    // The strings are split where one value ends and the next begins. A variant is a four-byte
    // index, lowest byte first, followed by its content: block 3 with count 64 is index 1, then
    // 0300, then 40. In the same way the tool's 0x0102 becomes 0201.
    const Case cases[] = {
        {"block slot", bytes_of(SavedSlot::block(3, 64)), "01000000030040"},
        {"empty slot", bytes_of(SavedSlot::empty()), "00000000"},
        {"tool slot", bytes_of(SavedSlot{Tool{ToolType::Axe, ToolMaterial::Iron, 0x0102}}),
         "02000000" "01000000" "02000000" "0201"},
        {"material slot", bytes_of(SavedSlot{SavedSlot::Material{MaterialId::Feather, 5}}), "03000000" "02000000" "05"},
        {"armour slot", bytes_of(SavedSlot{ArmourItem{ArmourSlot::Boots, ArmourMaterial::Iron, 7}}),
         "05000000" "03000000" "01000000" "0700"},
        {"face overlay", bytes_of(SavedFaceOverlay{1, 2, -1, 5, 12}), "0100000002000000ffffffff050c00"},
        {"authored pet", bytes_of(SavedTamedPet{0, 0, 0, {SavedTamedPetData::Authored{MobType::Cow}}}),
         "000000000000000000000000" "03000000" "00000000"},
        {"scheduler", bytes_of(RaidScheduler{}), "01000000" "0000000000000000"},
        {"local plot", bytes_of(PlotData{PlotOwner::local(2), {1, 2, 3}, -15, 17, -14, 18}),
         "00000000" "0200000000000000" "010000000200000003000000" "f1ffffff11000000f2ffffff12000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(c.bytes), c.hex) << c.name;

    PlayerSaveData bare;
    auto b = bytes_of(bare);
    // No armour: four absent entries of one byte each and no count before them.
    EXPECT_EQ(b.size(), 6 * 4 + 8 + 8 + 1 + 1 + 8 + 8 + 4 + 8 + 8u);
    Raid raid;
    EXPECT_EQ(bytes_of(raid).size(), 66u);
}

TEST(WorldSaveCodec, SizePassAndRoundTrip) {
    WorldSave s = full_fixture();
    auto bytes = encode(s);
    // The size comes from a separate pass over the fields, so it has to agree with the writer on
    // each of them.
    EXPECT_EQ(encoded_size(s), bytes.size());
    auto back = deserialize_world_save_tolerant(bytes);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
    EXPECT_EQ(*read_world_save(bytes), s);
    bytes.insert(bytes.end(), {1, 2, 3});  // bytes after the last field are ignored
    EXPECT_EQ(*read_world_save(bytes), s);
}

// The all-empty record pins the layout: 7 head and 48 tail fields.
TEST(WorldSaveCodec, EmptyRecordMatchesGolden) {
    WorldSave s;
    s.seed = 42;
    auto bytes = encode(s);
    std::ifstream in(std::string(test::source_dir()) + "/tests/save/golden/empty_world.dat", std::ios::binary);
    // Stops here if the file cannot be opened; otherwise the comparison would run against no bytes
    // and hide the cause.
    ASSERT_TRUE(in) << "golden file missing";
    std::vector<std::uint8_t> golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compared as hex so that a failure shows which bytes moved.
    EXPECT_EQ(hex(bytes), hex(golden));
    EXPECT_EQ(*read_world_save(golden), s);
}

TEST(WorldSaveCodec, SteedKeepersBeyondAByteSurviveAndOlderFilesRead) {
    WorldSave s;
    HorseData wide, narrow;
    // 300 does not fit in the single byte that the pet's own record has for its keeper, while 7
    // does.
    wide.kept_by = 300;
    narrow.kept_by = 7;
    // The cow between the two steeds shows that the separately stored keepers find their way back
    // to the right pets.
    s.tamed_pets = {{0, 64, 0, {SavedTamedPetData::Steed2{MobType::Horse, narrow, std::nullopt}}},
                    {1, 64, 0, {SavedTamedPetData::Authored{MobType::Cow}}},
                    {2, 64, 0, {SavedTamedPetData::Steed2{MobType::Mule, wide, std::nullopt}}}};
    auto bytes = encode(s);
    auto back = read_world_save(bytes);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);

    // A file from before the keepers' field: its steeds keep their byte.
    const auto ends = field_ends(s);
    // The third entry from the end leaves off the last two tail fields, the wide keepers among
    // them.
    std::vector<std::uint8_t> older(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(ends[ends.size() - 3]));
    auto old = read_world_save(older);
    ASSERT_TRUE(old) << old.error();
    const auto keeper = [&](std::size_t i) {
        // std::get throws if the pet is not a steed, so this is asked only for pets 0 and 2.
        return std::get<SavedTamedPetData::Steed2>(old->tamed_pets[i].data.value).data.kept_by;
    };
    EXPECT_EQ(keeper(0), std::optional<std::uint64_t>(7));
    // The byte holds the capped value 255, not 300 wrapped round to 44.
    EXPECT_EQ(keeper(2), std::optional<std::uint64_t>(255));
}

TEST(TolerantReader, RecordsCutAfterAnyFieldReadWithDefaults) {
    WorldSave s = full_fixture();
    auto bytes = encode(s);
    auto ends = field_ends(s);
    // One end for the head and one for each of the 48 tail fields. A new field changes this number
    // and may shift the indexes used in the tests below.
    ASSERT_EQ(ends.size(), 49u);
    ASSERT_EQ(ends.back(), bytes.size());
    // Cut 0 leaves only the head; the last cut leaves the whole record.
    for (std::size_t cut = 0; cut < ends.size(); ++cut) {
        std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(ends[cut]));
        auto back = deserialize_world_save_tolerant(part);
        ASSERT_TRUE(back) << "cut after field " << cut << ": " << back.error();
        WorldSave expect;
        // The head is not part of for_each_tail, so its fields are copied by hand.
        expect.seed = s.seed;
        expect.player_x = s.player_x, expect.player_y = s.player_y, expect.player_z = s.player_z;
        expect.player_health = s.player_health;
        expect.hotbar_slot = s.hotbar_slot;
        expect.inventory = s.inventory;
        WorldSave::for_each_tail(expect, [&](int index, const char*, auto& f) {
            // After cut 3, for example, fields 1 to 3 come from the fixture and the others keep
            // their defaults.
            if (index <= static_cast<int>(cut)) {
                WorldSave::for_each_tail(s, [&](int j, const char*, const auto& g) {
                    // The inner visitor is compiled for each pairing of field types, and the
                    // assignment exists only where both are the same. Several fields can share a
                    // type, so the index still has to pick the right one.
                    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f)>, std::remove_cvref_t<decltype(g)>>)
                        if (j == index) f = g;
                });
            }
        });
        EXPECT_EQ(*back, expect) << "cut after field " << cut;
    }
}

TEST(TolerantReader, BrokenHeadsAndEarlyFieldsFail) {
    WorldSave s = full_fixture();
    auto bytes = encode(s);
    auto ends = field_ends(s);
    struct Case {
        const char* name;
        std::size_t length;
    };
    // Each length ends inside a field, not on a boundary. Field 29, the workshop projects, is the
    // last one tried here, and losing a single byte of it still fails the read.
    const Case cases[] = {
        {"empty buffer", 0},
        {"inside the seed", 3},
        {"inside the inventory", ends[0] - 2},
        {"inside players", ends[1] - 5},
        {"inside workshop projects", ends[29] - 1},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.length));
        EXPECT_FALSE(deserialize_world_save_tolerant(part)) << c.name;
        auto r = read_world_save(part);
        ASSERT_FALSE(r) << c.name;
        // The prefix belongs to the second attempt: the newer layout failed, the legacy one was
        // tried, and that failed too.
        EXPECT_TRUE(r.error().starts_with("deserialize (legacy fallback): ")) << r.error();
    }
}

TEST(TolerantReader, DamageInLateFieldDropsItAndEverythingAfter) {
    WorldSave s = full_fixture();
    auto bytes = encode(s);
    auto ends = field_ends(s);
    // The waypoint kind (last u32 of the waypoints) set out of range.
    std::size_t kind_at = ends[32] - 4;
    bytes[kind_at] = 9;
    std::string damage;
    auto back = deserialize_world_save_tolerant(bytes, &damage);
    ASSERT_TRUE(back) << back.error();
    // The read succeeds, so this text is the caller's only sign that something was lost. It begins
    // with the name of the field where reading stopped.
    EXPECT_TRUE(damage.starts_with("`waypoints`")) << damage;
    EXPECT_TRUE(back->waypoints.empty());
    EXPECT_TRUE(back->block_meta.empty());
    EXPECT_TRUE(back->signs.empty());
    EXPECT_EQ(back->tavrik, TavrikState{});
    EXPECT_EQ(back->raids, s.raids);  // earlier fields untouched
    EXPECT_EQ(back->workshop_projects, s.workshop_projects);

    // The same damage before the carts field is fatal.
    auto early = encode(s);
    early[ends[19] - 12] = 7;  // the raid's status
    EXPECT_FALSE(deserialize_world_save_tolerant(early));
}

// A tally list that disagrees with the players cannot say whose sats are
// whose: it is dropped, the rest of the record stays.
TEST(TolerantReader, TalliesNotMatchingThePlayersAreDropped) {
    WorldSave s = full_fixture();
    // A single tally does not match the fixture's number of players. The bytes themselves decode
    // well; it is the comparison with the players that fails.
    s.sats_tallies = {500};
    s.architect_tips.clear();
    std::string damage;
    auto back = read_world_save(encode(s), &damage);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(damage.starts_with("`sats_tallies`")) << damage;
    EXPECT_TRUE(back->sats_tallies.empty());
    EXPECT_EQ(back->players, s.players);
    EXPECT_EQ(back->dispensers, s.dispensers);
}

TEST(TolerantReader, HugeClaimedCountsFailWithoutAllocating) {
    WorldSave s;
    auto bytes = encode(s);
    auto ends = field_ends(s);
    for (int field : {1, 7, 33}) {  // players, chests, block_meta
        auto b = bytes;
        // No file could hold this many entries. A reader that reserved room for the claimed count
        // would fail in the allocator before it noticed that the bytes run out.
        std::uint64_t claim = 1ull << 60;
        // Overwrites the eight-byte count at the start of the field, lowest byte first: seven
        // zeros, then 0x10.
        for (int i = 0; i < 8; ++i)
            b[ends[static_cast<std::size_t>(field) - 1] + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(claim >> (8 * i));
        std::string damage;
        auto r = deserialize_world_save_tolerant(b, &damage);
        // Early fields fail the read; a late one is dropped as damage.
        if (field <= 29) EXPECT_FALSE(r) << field;
        else EXPECT_TRUE(r && r->block_meta.empty() && damage.starts_with("`block_meta`")) << damage;
    }
}

TEST(LegacyRecord, UpgradesSlotsAndPlayers) {
    LegacyWorldSave l;
    l.seed = 77;
    l.player_x = 1, l.player_y = 2, l.player_z = 3, l.player_health = 9;
    l.hotbar_slot = 2;
    // Old slots are plain pairs of block and count. Either one being zero means an empty slot, so
    // {5, 0} and {0, 3} both upgrade to empty and only {5, 12} stays a block.
    l.inventory = {{5, 12}, {5, 0}, {0, 3}};
    l.players = {{1, 2, 3, 0.5f, 0.25f, 9, 2, {{7, 1}}}};
    // Old files come in through the same call as new ones; the caller does not have to know the
    // layout.
    auto r = read_world_save(l.encode());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->seed, 77u);
    EXPECT_EQ(r->inventory, (std::vector<SavedSlot>{SavedSlot::block(5, 12), SavedSlot::empty(), SavedSlot::empty()}));
    ASSERT_EQ(r->players.size(), 1u);
    const auto& p = r->players[0];
    // Values the old layout never had, such as hunger, spawn point and armour, take the defaults
    // of a new player.
    EXPECT_EQ(p.hunger, 20);
    EXPECT_FALSE(p.spawn_pos);
    EXPECT_EQ(p.armour_slots, (std::array<std::optional<SavedArmourPiece>, 4>{}));
    EXPECT_EQ(p.inventory, std::vector<SavedSlot>{SavedSlot::block(7, 1)});
    EXPECT_EQ(r->raid_scheduler, RaidScheduler{});  // a new world's, not zero
}

TEST(LegacyRecord, SpansTheBufferAndNeedsItsPlayers) {
    LegacyWorldSave l;
    l.inventory = {{5, 12}};
    l.players = {{1, 2, 3, 0, 0, 9, 0, {}}};
    auto exact = l.encode();
    auto with_tail = exact;
    // The newer reader ignores bytes after its last field, but the legacy one must use up the
    // whole buffer. Otherwise the start of a damaged newer file could pass for an old world.
    with_tail.insert(with_tail.end(), {0xff, 0x00, 0x7f});
    // A record that stops after its inventory.
    l.players.clear();
    auto none = l.encode();
    // An empty players list is just its eight-byte count, so removing those bytes ends the record
    // right after the inventory.
    std::vector<std::uint8_t> no_players(none.begin(), none.end() - 8);

    EXPECT_TRUE(LegacyWorldSave::read(exact));
    EXPECT_FALSE(read_world_save(with_tail)) << "a damaged newer record must not load as an old one";
    EXPECT_FALSE(LegacyWorldSave::read(no_players)) << "a record ends with its players list";

    // Ten bytes cover the seed, one coordinate and half of the next, too few for either layout.
    auto shorter = read_world_save(std::vector<std::uint8_t>(10, 0));
    ASSERT_FALSE(shorter);
    EXPECT_TRUE(shorter.error().starts_with("deserialize (legacy fallback): ")) << shorter.error();
}

TEST(TolerantReader, CartsRoundTripAndABadHullFailsTheLoad) {
    WorldSave s;
    CartData c;
    c.cell = {4, 65, -2};
    c.came_from = CartCell{3, 65, -2};
    c.progress = 0.5f;
    c.speed = 0.08f;
    // One filled slot among empty ones shows that cargo keeps its slot position.
    c.cargo.slots[2] = ItemStack{Item::block(1), 12};
    c.hull = Hull::Iron;
    // The default cart comes second and so ends the field, which puts its hull index in the last
    // four bytes.
    s.carts = {c, CartData{}};
    auto bytes = encode(s);
    auto back = read_world_save(bytes);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->carts, s.carts);

    auto ends = field_ends(s);
    auto bad = bytes;
    // Carts are field 30. Unlike the waypoints two fields later, a bad value here fails the load
    // and is not dropped as damage.
    bad[ends[30] - 4] = 3;  // the last cart's hull index
    auto r = read_world_save(bad);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("variant index out of range"), std::string::npos) << r.error();
}

namespace morvatel {
namespace rack_record_cases {

// A stored rack whose place is malformed fails the whole load.
TEST(DryingRackRecord, MalformedPlacesFailTheLoad) {
    WorldSave s;
    DryingRackData rack;
    rack.slots[0] = {LogSpecies::Green, 3000};
    s.drying_racks = {{1, 2, 3, rack}};
    auto good = encode_world_save(s);
    ASSERT_TRUE(good);
    auto back = read_world_save(*good);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->drying_racks, s.drying_racks);
    // find the place's presence byte: it follows the rack's three coordinates
    Writer w;
    // The rack is encoded on its own and its bytes are searched for in the full record, so the
    // test needs no field number.
    w.put(SavedDryingRack{1, 2, 3, rack});
    auto at = std::search(good->begin(), good->end(), w.bytes.begin(), w.bytes.end());
    ASSERT_NE(at, good->end());
    // The three coordinates take four bytes each, hence 12.
    const auto presence = static_cast<std::size_t>(at - good->begin()) + 12;
    for (auto [offset, value] : {std::pair<std::size_t, std::uint8_t>{0, 2}, {1, 1}}) {  // presence 2, species 1
        // A fresh copy each time, so that exactly one byte is wrong per attempt.
        auto bad = *good;
        bad[presence + offset] = value;
        EXPECT_FALSE(read_world_save(bad)) << offset;
    }
}

}  // namespace rack_record_cases
}  // namespace morvatel
