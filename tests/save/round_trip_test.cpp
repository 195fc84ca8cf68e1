/*
 * Checks that a filled world record comes back unchanged by each route: through bytes in memory,
 * through a live world, and through a world folder on disk. The shared record is decoded, applied
 * to a world, gathered again with the inputs the world does not hold, and compared field by field.
 * Further tests take the binary reader and the JSON text of exhibits on their own, including
 * values that must be refused. Tests that touch the disk use a fixture that gives each its own
 * worlds folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/files.hpp"
#include "record_fixture.hpp"
#include "save/exhibits_json.hpp"
#include "save/save.hpp"
#include "save_fixture.hpp"

using namespace morvatel;
namespace fs = std::filesystem;

namespace {

// What the game hands a save of the world it loaded from this record.
save::SaveInputs inputs_of(const WorldSave& s) {
    // These lists travel beside the World, because gathering takes them from here. A list left out
    // would come back empty and fail the comparison, even though the file format kept it.
    save::SaveInputs in;
    in.players = s.players;
    in.locked_slots = s.locked_slots;
    in.seed = s.seed;
    in.pets = s.tamed_pets;
    in.exhibits = s.exhibits;
    in.sats_tallies = s.sats_tallies;
    in.workshop_projects = s.workshop_projects;
    return in;
}

// Names the first field that differs, so a lost list is obvious.
void expect_same_record(const WorldSave& a, const WorldSave& b) {
    // Seed and inventory are compared by hand, as they are named apart from the walk over the tail
    // fields.
    EXPECT_EQ(a.seed, b.seed);
    EXPECT_EQ(a.inventory, b.inventory);
    // The inner walk finds the partner of each field by its index. The type check has to be if
    // constexpr, since comparing two fields of different types would not compile.
    WorldSave::for_each_tail(a, [&](int i, const char* name, const auto& fa) {
        WorldSave::for_each_tail(b, [&](int j, const char*, const auto& fb) {
            if constexpr (std::is_same_v<decltype(fa), decltype(fb)>)
                if (i == j) {
                    EXPECT_TRUE(fa == fb) << "field " << name << " changed";
                }
        });
    });
    // Catches a difference in whatever the checks above do not name.
    EXPECT_TRUE(a == b);
}

}  // namespace

// Every record world.dat holds survives decode -> live world -> gather -> encode.
TEST(WorldFileRoundTrip, LoadThenSaveKeepsEveryRecord) {
    // The comparison is between two decoded records, so what the reader itself settles on the
    // first pass is the same on both sides.
    auto bytes = encode_world_save(full_fixture());
    ASSERT_TRUE(bytes);
    auto decoded = read_world_save(*bytes);
    ASSERT_TRUE(decoded) << decoded.error();

    World world;
    save::apply_world_save_state(world, *decoded);
    EXPECT_TRUE(world.pending_drops.empty());  // no raw meat in the fixture's furnace
    auto again = encode_world_save(save::gather_world_save(world, inputs_of(*decoded)));
    ASSERT_TRUE(again);
    auto redecoded = read_world_save(*again);
    ASSERT_TRUE(redecoded) << redecoded.error();
    expect_same_record(*decoded, *redecoded);
}

using StoredCounts = WorldsDirTest;

// Counts above a stack are legitimate where the record allows them.
TEST_F(StoredCounts, VendorGoodsAndOtherFullSlotsSurviveSaveAndLoad) {
    // Goes through the files on disk, where the test above stays in memory.
    WorldSave fixture = full_fixture();
    World world;
    save::apply_world_save_state(world, fixture);
    ASSERT_TRUE(save::save_world("shop", world, inputs_of(fixture)));

    World loaded_world;
    auto loaded = save::load_world("shop", loaded_world);
    ASSERT_TRUE(loaded) << loaded.error();
    const auto* vendor = loaded_world.block_entities.at({3, 64, 1}).get_if<VendorData>();
    ASSERT_TRUE(vendor);
    ASSERT_TRUE(vendor->goods);
    EXPECT_EQ(vendor->goods->count, 200);
    EXPECT_EQ(vendor->barter_request->count, 255);
    EXPECT_EQ(loaded_world.furnace_at({2, 64, 1})->fuel->count, 150);
    EXPECT_EQ(loaded_world.block_entities, world.block_entities);

    // Player 1 is the second one, whose first slot holds 200 blocks. Restoring must not cut that
    // down to a stack.
    std::vector<Slot> hotbar(36);
    save::restore_inventory(hotbar, loaded->save.players[1].inventory);
    EXPECT_EQ(hotbar[0], (ItemStack{Item::block(5), 200}));
}

TEST(StoredCountsOnRead, OnlyItemsThatNeverStackReadAsOne) {
    // The tool goes in with a count of 7 and reads back as 1, while the block keeps 255. The
    // reader changes the count without failing, so ok() stays true to the end.
    Writer w;
    w.put(ItemStack{Item::tool(ToolType::Axe, ToolMaterial::Iron, 9), 7});
    w.put(ItemStack{Item::block(3), 255});
    Reader r(w.bytes);
    EXPECT_EQ(r.get<ItemStack>().count, 1);
    EXPECT_EQ(r.get<ItemStack>().count, 255);
    EXPECT_TRUE(r.ok());
}

// ---- exhibits ----------------------------------------------------------------------

namespace {

Exhibit sample_exhibit() { return full_fixture().exhibits[0]; }

// Wrapped in a list of one because the tests read a whole list, not a lone exhibit.
std::vector<std::uint8_t> exhibit_bytes(const Exhibit& e) {
    Writer w;
    w.put(std::vector<Exhibit>{e});
    return w.bytes;
}

}  // namespace

// Every case starts from a fresh good exhibit and spoils a single field, so a refusal can only
// come from that field. The value read is ignored; the reader's ok() carries the verdict.
TEST(ExhibitRecord, BinaryReaderRefusesWhatNoPeerShouldSend) {
    struct Case {
        const char* name;
        void (*change)(Exhibit&);
    };
    const Case cases[] = {
        {"presentation 2", [](Exhibit& e) { e.presentation = static_cast<Presentation>(2); }},
        {"presentation max", [](Exhibit& e) { e.presentation = static_cast<Presentation>(0xffffffffu); }},
        {"NaN width", [](Exhibit& e) { e.width = std::numeric_limits<float>::quiet_NaN(); }},
        {"infinite height", [](Exhibit& e) { e.height = std::numeric_limits<float>::infinity(); }},
        {"negative infinite yaw", [](Exhibit& e) { e.yaw = -std::numeric_limits<float>::infinity(); }},
    };
    for (const auto& c : cases) {
        Exhibit e = sample_exhibit();
        c.change(e);
        auto bytes = exhibit_bytes(e);
        Reader r(bytes);
        (void)r.get<std::vector<Exhibit>>();
        EXPECT_FALSE(r.ok()) << c.name;
    }
    // The same exhibit unspoiled reads back whole, which shows that the refusals above are not
    // caused by the sample.
    auto good = exhibit_bytes(sample_exhibit());
    Reader r(good);
    EXPECT_EQ(r.get<std::vector<Exhibit>>(), std::vector<Exhibit>{sample_exhibit()});
    EXPECT_TRUE(r.ok());
}

TEST(ExhibitRecord, JsonTextInFieldOrderWithShortestFloats) {
    // The text is matched to the letter: two-space indent, fixed field order, whole floats with a
    // trailing .0, and null for a link, sku or price that is not set. 3.14159274f becomes
    // 3.1415927, the fewest digits that still give the same float.
    auto text = save::exhibits_json_text(full_fixture().exhibits);
    EXPECT_EQ(text, R"([
  {
    "x": 4,
    "y": 65,
    "z": -2,
    "presentation": "Wall",
    "image_ref": "sunset.png",
    "width": 2.0,
    "height": 1.5,
    "yaw": 3.1415927,
    "label": "Sunset",
    "link": "https://example.org/s",
    "sku": "SKU-1",
    "price": 2100
  },
  {
    "x": -1,
    "y": 70,
    "z": 9,
    "presentation": "Standing",
    "image_ref": "bust.png",
    "width": 1.0,
    "height": 2.0,
    "yaw": 0.7853982,
    "label": "",
    "link": null,
    "sku": null,
    "price": null
  }
])");
    EXPECT_EQ(save::exhibits_json_text({}), "[]");

    Exhibit odd = sample_exhibit();
    // JSON does not allow a bare control character, quote or backslash inside a string, so each of
    // these needs its escape. Parsing runs without exceptions, and bad text gives a discarded
    // value.
    odd.label = "quote \" slash \\ line\n tab\t bell\x07 ✓";
    // Any JSON reader gets the awkward label back as it was.
    const auto back = nlohmann::json::parse(save::exhibits_json_text({odd}), nullptr, false);
    ASSERT_FALSE(back.is_discarded());
    EXPECT_EQ(back.at(0).at("label").get<std::string>(), odd.label);
}

using ExhibitFiles = WorldsDirTest;

TEST_F(ExhibitFiles, SavesWriteTheSidecarAndLoadsGiveTheExhibitsBack) {
    WorldSave fixture = full_fixture();
    World world;
    world.set_block(1, 20, 1, 5);
    auto in = inputs_of(fixture);
    ASSERT_TRUE(save::save_world("gallery", world, in));
    auto sidecar = read_text_file(root / "gallery" / "exhibits.json", 1 << 20);
    ASSERT_TRUE(sidecar) << sidecar.error();
    EXPECT_EQ(*sidecar, save::exhibits_json_text(fixture.exhibits));

    World loaded_world;
    auto loaded = save::load_world("gallery", loaded_world);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->save.exhibits, fixture.exhibits);

    // One exhibit fewer than in the main save, so the two sidecars differ and a write to the wrong
    // folder would show.
    in.exhibits.pop_back();
    ASSERT_TRUE(save::autosave_world("gallery", world, in));
    auto auto_sidecar = read_text_file(root / "gallery" / "autosave" / "exhibits.json", 1 << 20);
    ASSERT_TRUE(auto_sidecar);
    EXPECT_EQ(*auto_sidecar, save::exhibits_json_text(in.exhibits));
    EXPECT_EQ(*read_text_file(root / "gallery" / "exhibits.json", 1 << 20), *sidecar);  // main files untouched
}
