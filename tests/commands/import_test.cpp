// /import: schematic files become plans in the world's registry.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "command_fixture.hpp"
#include "world/block_ids.hpp"
#include "worldgen/nbt.hpp"

namespace morvatel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own. The buffer
// is at least deflateBound long, so one deflate call with Z_FINISH completes the stream. The
// const_cast is needed only for the type of next_in; the input is not written to. total_out then
// cuts the buffer to the bytes produced.
Bytes gzip(const Bytes& raw) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, raw.size()) + 64);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A w × h × l box of stone, given as a schematic with one palette entry.
Bytes stone_schem(std::int16_t w, std::int16_t h, std::int16_t l) {
    Bytes b;
    auto u8 = [&](std::uint8_t v) { b.push_back(v); };
    // NBT stores numbers with the high byte first, so these helpers split values from the top
    // down.
    auto u16 = [&](std::uint16_t v) { u8(v >> 8), u8(v & 0xFF); };
    auto u32 = [&](std::uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); };
    // Writes a named tag's head: type byte, 16-bit name length, name. The caller must add the
    // payload right after it.
    auto tag = [&](std::uint8_t t, std::string_view n) {
        u8(t), u16(static_cast<std::uint16_t>(n.size()));
        b.insert(b.end(), n.begin(), n.end());
    };
    tag(nbt::TAG_COMPOUND, "");
    for (auto [n, v] : {std::pair{"Width", w}, {"Height", h}, {"Length", l}}) tag(nbt::TAG_SHORT, n), u16(v);
    tag(nbt::TAG_COMPOUND, "Palette");
    // Stone gets palette index 0, so the block data can be plain zeros.
    tag(nbt::TAG_INT, "minecraft:stone"), u32(0);
    // Ends the palette compound; without it the block data would be read as a palette entry. The
    // zero after the data ends the root in the same way.
    u8(0);
    std::size_t n = static_cast<std::size_t>(w) * h * l;
    tag(nbt::TAG_BYTE_ARRAY, "BlockData"), u32(static_cast<std::uint32_t>(n));
    // One byte per block, each holding palette index 0.
    b.insert(b.end(), n, 0);
    u8(0);
    return gzip(b);
}

// Loads the bundled plans, 18 of them, which is the number the tests count from. The process id in
// the folder name keeps parallel runs apart, and the destructor removes the folder even when a
// test stops early.
struct ImportFixture : test::CommandFixture {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("morvatel-import-" + std::to_string(::getpid()));
    ImportFixture() {
        world.load_bundled_plans();
        std::filesystem::create_directories(dir);
    }
    ~ImportFixture() { std::filesystem::remove_all(dir); }
    // Returns the full path for use in a command line. A subfolder in the name must exist already,
    // since ofstream does not create folders.
    std::string write(const std::string& name, const Bytes& bytes) {
        auto p = dir / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p.string();
    }
};

TEST(ImportCommand, ASchematicBecomesAPlanNamedByItsStem) {
    ImportFixture f;
    std::string path = f.write("my house.schem", stone_schem(5, 1, 4));
    // The path holds a space and is not quoted, so the command has to put its arguments back
    // together.
    EXPECT_TRUE(test::is_changed(f.run("/import " + path)));
    // 5 by 1 by 4 stone makes 20 blocks, and the plan takes the file name without its extension.
    EXPECT_EQ(f.last(), "Imported 'my house' (20 blocks). Use /buildguide my house");
    const RegistryEntry& last = f.world.plans.entries.back();
    EXPECT_EQ(last.plan.name, "my house");
    EXPECT_EQ(last.plan.license, PlanLicense::AllRightsReserved);
    EXPECT_TRUE(last.category == PlanCategory{PlanCategory::Kind::Decoration});

    // The same stem again replaces it, at the end; the alias works too.
    std::filesystem::create_directories(f.dir / "old");
    std::string again = f.write("old/my house.schem", stone_schem(2, 1, 1));
    EXPECT_TRUE(test::is_changed(f.run("/importschem " + again)));
    // 18 bundled plans plus one import: a second entry with the same name would make 20. The two
    // cells show that the newer file's content won.
    EXPECT_EQ(f.world.plans.entries.size(), 19u);
    EXPECT_EQ(f.world.plans.entries.back().plan.cells.size(), 2u);

    // Only the last extension is removed, so the name keeps its inner dot.
    f.write("castle.old.schem", stone_schem(1, 1, 1));
    f.run("/import " + (f.dir / "castle.old.schem").string());
    EXPECT_EQ(f.world.plans.entries.back().plan.name, "castle.old");
}

TEST(ImportCommand, RefusalsLeaveTheRegistryAlone) {
    ImportFixture f;
    // Just over the limit of 32768, which is 32 by 32 by 32.
    std::string big = f.write("big.schem", stone_schem(33, 33, 31));  // 33,759 blocks
    // 100 MiB of zeros shrink to a small file, so the refusal has to come from unpacking and not
    // from the size on disk.
    Bytes bomb_raw(100u << 20, 0);
    std::string bomb = f.write("bomb.schem", gzip(bomb_raw));
    std::string junk = f.write("junk.schem", {1, 2, 3});
    struct Case {
        std::string line;
        std::string starts;
    };
    // A folder and an endless device must be refused as unreadable; reading /dev/zero to its end
    // would never finish. Only the start of each message is compared, since the rest gives a cause
    // that may differ between systems.
    const Case cases[] = {
        {"/import", "usage: /import <path-to.schem>"},
        {"/import " + (f.dir / "missing.schem").string(), "Can't read '" + (f.dir / "missing.schem").string() + "': "},
        {"/import /", "Can't read '/': "},
        {"/import /dev/zero", "Can't read '/dev/zero': "},
        {"/import " + big, "Import failed: too many blocks for a plan (at most 32768)"},
        {"/import " + bomb, "Import failed: gunzip failed: "},
        {"/import " + junk, "Import failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(test::is_error(f.run(c.line)));
        EXPECT_TRUE(f.last().starts_with(c.starts)) << f.last();
        EXPECT_EQ(f.world.plans.entries.size(), 18u);
    }
}

TEST(BuildGuideCommand, ListsProjectsAndTurnsOff) {
    ImportFixture f;
    // The anchor rounds down, not towards zero: 10.7 becomes 10 and -3.2 becomes -4.
    f.player.position = {10.7f, 64.0f, -3.2f};
    EXPECT_TRUE(test::is_changed(f.run("/bg")));
    EXPECT_TRUE(f.last().starts_with("Blueprints: Oak Cottage, Cobblestone Hut, ")) << f.last();
    auto r = f.run("/buildguide Oak Cottage");
    const auto* start = std::get_if<commands::result::StartBuildGuide>(&r);
    // Must stop the test on failure, because get_if gives null for any other result and the next
    // line dereferences it.
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->plan, "Oak Cottage");
    EXPECT_EQ(start->anchor, (BlockPos{10, 64, -4}));
    EXPECT_EQ(f.last(), "Build-guide 'Oak Cottage' projected at (10, 64, -4) — 82 blocks. White ghosts = place here.");
    // Plan names are matched with their capitals, unlike the word "off" below, which is accepted
    // as "Off" and with a further word after it.
    EXPECT_TRUE(test::is_error(f.run("/buildguide oak cottage")));
    EXPECT_EQ(f.last(), "No blueprint named 'oak cottage' (try /buildguide list)");
    EXPECT_TRUE(std::holds_alternative<commands::result::StopBuildGuide>(f.run("/bg Off now")));
    EXPECT_EQ(f.last(), "Build-guide off.");
    f.world.plans.entries.clear();
    f.run("/bg list");
    EXPECT_EQ(f.last(), "No blueprints available.");
}

}  // namespace
}  // namespace morvatel
