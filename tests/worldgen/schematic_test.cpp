#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "world/block_ids.hpp"
#include "worldgen/nbt.hpp"
#include "worldgen/schem.hpp"
#include "worldgen/worldtool.hpp"

using namespace morvatel;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A tiny big-endian NBT writer for fixtures.
struct NbtOut {
    Bytes b;
    void u8(std::uint8_t v) { b.push_back(v); }
    void u16(std::uint16_t v) { u8(v >> 8), u8(v & 0xFF); }
    void u32(std::uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); }
    void name(std::string_view s) {
        u16(static_cast<std::uint16_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
    void tag(std::uint8_t t, std::string_view n) { u8(t), name(n); }
    void short_entry(std::string_view n, std::int16_t v) { tag(nbt::TAG_SHORT, n), u16(static_cast<std::uint16_t>(v)); }
    void int_entry(std::string_view n, std::int32_t v) { tag(nbt::TAG_INT, n), u32(static_cast<std::uint32_t>(v)); }
    void bytes_entry(std::string_view n, const Bytes& data) {
        tag(nbt::TAG_BYTE_ARRAY, n), u32(static_cast<std::uint32_t>(data.size()));
        b.insert(b.end(), data.begin(), data.end());
    }
    void end() { u8(0); }
};

Bytes gzip(const Bytes& raw, int level = 6) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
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

struct Schem {
    std::int16_t w = 1, h = 1, l = 1;
    std::vector<std::pair<std::string, std::int32_t>> palette;
    Bytes data;
    bool version3 = false;
};

Bytes schem_file(const Schem& s) {
    NbtOut o;
    o.tag(nbt::TAG_COMPOUND, "");
    if (s.version3) o.tag(nbt::TAG_COMPOUND, "Schematic");
    o.short_entry("Width", s.w);
    o.short_entry("Height", s.h);
    o.short_entry("Length", s.l);
    if (s.version3) o.tag(nbt::TAG_COMPOUND, "Blocks");
    o.tag(nbt::TAG_COMPOUND, "Palette");
    for (const auto& [n, i] : s.palette) o.int_entry(n, i);
    o.end();
    o.bytes_entry(s.version3 ? "Data" : "BlockData", s.data);
    if (s.version3) o.end(), o.end();
    o.end();
    return gzip(o.b);
}

nbt::NbtResult<nbt::Nbt> read_payload(const Bytes& b, std::uint8_t tag) {
    nbt::Reader r(b);
    return r.payload(tag);
}

nbt::NbtResult<nbt::Nbt> read_document(const Bytes& b) {
    nbt::Reader r(b);
    auto t = r.byte();
    if (!t) return std::unexpected(t.error());
    auto n = r.string();
    if (!n) return std::unexpected(n.error());
    return r.payload(*t);
}

std::string nbt_error(const nbt::NbtResult<nbt::Nbt>& r) { return r ? "ok" : r.error().debug_text(); }

}  // namespace

TEST(NbtReader, ValuesAndEmptyCompound) {
    auto empty = read_document({0x0A, 0x00, 0x00, 0x00});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(std::get<nbt::Compound>(empty->value).empty());
    EXPECT_EQ(empty->get("a"), nullptr);

    auto a = read_document({0x0A, 0x00, 0x00, 0x02, 0x00, 0x01, 'a', 0x00, 0x05, 0x00});
    ASSERT_TRUE(a);
    ASSERT_NE(a->get("a"), nullptr);
    EXPECT_EQ(std::get<std::int16_t>(a->get("a")->value), 5);
    EXPECT_EQ(a->get("a")->get("a"), nullptr);  // not a compound

    auto empty_list = read_payload({0x00, 0x00, 0x00, 0x00, 0x00}, nbt::TAG_LIST);
    ASSERT_TRUE(empty_list);
    EXPECT_TRUE(std::get<std::vector<nbt::Nbt>>(empty_list->value).empty());
    auto negative = read_payload({0xFF, 0xFF, 0xFF, 0xFD}, nbt::TAG_INT_ARRAY);
    ASSERT_TRUE(negative);
    EXPECT_TRUE(std::get<std::vector<std::int32_t>>(negative->value).empty());
}

TEST(NbtReader, ErrorsEndTheRead) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint8_t tag;
        const char* error;
    };
    const Case cases[] = {
        {"string runs out", {0xFF, 0xFF, 'a', 'b', 'c'}, nbt::TAG_STRING, "Eof"},
        {"list of End with an element", {0x00, 0x00, 0x00, 0x00, 0x01}, nbt::TAG_LIST, "BadTag(0)"},
        {"entry tag 13", {0x0D, 0x00, 0x00}, nbt::TAG_COMPOUND, "BadTag(13)"},
        {"modified UTF-8 NUL", {0x00, 0x02, 0xC0, 0x80}, nbt::TAG_STRING, "BadUtf8"},
        {"compound never closed", {0x01, 0x00, 0x01, 'x', 0x07}, nbt::TAG_COMPOUND, "Eof"},
        {"array claims more than there is", {0x7F, 0xFF, 0xFF, 0xFF, 0x01}, nbt::TAG_LONG_ARRAY, "Eof"},
        {"payload of tag 0", {}, 0, "BadTag(0)"},
    };
    for (const auto& c : cases) EXPECT_EQ(nbt_error(read_payload(c.bytes, c.tag)), c.error) << c.what;
}

TEST(NbtReader, DeepNestingIsAnErrorNotACrash) {
    // Lists of lists, the innermost holding one byte.
    auto nested = [](std::size_t levels) {
        Bytes b;
        for (std::size_t i = 1; i < levels; ++i) b.insert(b.end(), {nbt::TAG_LIST, 0x00, 0x00, 0x00, 0x01});
        b.insert(b.end(), {nbt::TAG_BYTE, 0x00, 0x00, 0x00, 0x01, 0x00});
        return b;
    };
    EXPECT_EQ(nbt_error(read_payload(nested(100'000), nbt::TAG_LIST)), "TooDeep");
    EXPECT_EQ(nbt_error(read_payload(nested(512), nbt::TAG_LIST)), "ok");
    EXPECT_EQ(nbt_error(read_payload(nested(513), nbt::TAG_LIST)), "TooDeep");
}

TEST(Schematic, VarintsDropAnOpenValue) {
    EXPECT_EQ(schematic::decode_varints(Bytes{0x81, 0x01}), (std::vector<std::uint32_t>{129}));
    EXPECT_EQ(schematic::decode_varints(Bytes{0x05, 0x80}), (std::vector<std::uint32_t>{5}));
    EXPECT_EQ(schematic::decode_varints(Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}),
              (std::vector<std::uint32_t>{0, 0xFFFFFFFFu}));
}

TEST(Schematic, NameTable) {
    struct Case {
        const char* name;
        std::uint16_t block;
    };
    const Case cases[] = {
        {"minecraft:oak_stairs[facing=east,half=bottom]", block::STONE},
        {"minecraft:spruce_planks", block::OAK_PLANKS},
        {"minecraft:birch_log[axis=y]", block::OAK_LOG},
        {"minecraft:stripped_crimson_stem", block::OAK_LOG},
        {"minecraft:azalea_leaves", block::OAK_LEAVES},
        {"minecraft:cave_air", 0},
        {"minecraft:bricks", block::COBBLESTONE},
        {"minecraft:grass_block[snowy=false]", block::GRASS},
        {"other:oak_log", block::OAK_LOG},
        {"other:sand", block::STONE},
    };
    for (const auto& c : cases) EXPECT_EQ(schematic::block_for_state_name(c.name), c.block) << c.name;
}

TEST(Schematic, CellIndexMapsToXThenZThenY) {
    // Width 3, Height 2, Length 4: palette 1 is stone, 0 is air; only indices 0, 3, 12 and 23 hold stone.
    Schem s{3, 2, 4, {{"minecraft:air", 0}, {"minecraft:stone", 1}}, Bytes(24, 0)};
    for (int i : {0, 3, 12, 23}) s.data[static_cast<std::size_t>(i)] = 1;
    for (bool v3 : {false, true}) {
        s.version3 = v3;
        auto plan = schematic::parse_schem(schem_file(s), "box");
        ASSERT_TRUE(plan) << plan.error();
        EXPECT_EQ(plan->name, "box");
        EXPECT_EQ(plan->width, 3);
        EXPECT_EQ(plan->height, 2);
        EXPECT_EQ(plan->depth, 4);
        EXPECT_EQ(plan->license, PlanLicense::AllRightsReserved);
        EXPECT_EQ(plan->derivation_chain.size(), 1u);
        std::vector<CapturedCell> want{{0, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {2, 1, 3, 1}};
        EXPECT_EQ(plan->cells, want);
    }
}

TEST(Schematic, ErrorTextsInStepOrder) {
    auto with = [](auto edit) {
        Schem s{2, 1, 1, {{"minecraft:stone", 0}}, Bytes{0, 0}};
        edit(s);
        return schem_file(s);
    };
    auto text_of = [](const Bytes& file) {
        auto r = schematic::parse_schem(file, "x");
        return r ? std::string("ok") : r.error();
    };
    NbtOut int_width;
    int_width.tag(nbt::TAG_COMPOUND, "");
    int_width.int_entry("Width", 2);
    int_width.end();
    NbtOut no_palette;
    no_palette.tag(nbt::TAG_COMPOUND, "");
    for (auto key : {"Width", "Height", "Length"}) no_palette.short_entry(key, 1);
    no_palette.end();
    NbtOut palette_list;
    palette_list.tag(nbt::TAG_COMPOUND, "");
    for (auto key : {"Width", "Height", "Length"}) palette_list.short_entry(key, 1);
    palette_list.tag(nbt::TAG_INT, "Palette"), palette_list.u32(0);
    palette_list.bytes_entry("BlockData", {0});
    palette_list.end();

    struct Case {
        Bytes file;
        const char* error;
    };
    const Case cases[] = {
        {with([](Schem&) {}), "ok"},
        {with([](Schem& s) { s.w = 256; }), "schematic too large (max 255 per axis)"},
        {with([](Schem& s) { s.w = 0; }), "non-positive dimensions"},
        {with([](Schem& s) { s.l = -1; }), "non-positive dimensions"},
        {with([](Schem& s) { s.data = {0, 0, 0}; }), "block data longer than Width·Height·Length"},
        {gzip(int_width.b), "missing Width"},
        {gzip({0x0A, 0x00, 0x00, 0x00}), "missing Width"},
        {gzip(no_palette.b), "missing Palette"},
        {gzip(palette_list.b), "Palette is not a compound"},
        {gzip({}), "NBT parse failed: Eof"},
        {gzip({0x00}), "NBT parse failed: BadTag(0)"},
        {Bytes{'n', 'o', 't', ' ', 'g', 'z'}, "gunzip failed: incorrect header check"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.file), c.error);
    auto truncated = with([](Schem&) {});
    truncated.resize(truncated.size() / 2);
    EXPECT_TRUE(text_of(truncated).starts_with("gunzip failed: ")) << text_of(truncated);
}

// Bombs and boxes too full for a plan stop at their limits: a declared size
// refuses before inflating, a lying one at the inflate cap, and a full box as
// soon as it holds one block more than a plan may.
TEST(Schematic, OversizedFilesStopAtTheirLimits) {
    auto bomb = gzip(Bytes(100u << 20, 0), 1);
    EXPECT_LT(bomb.size(), 1u << 20);
    auto lying = bomb;
    std::fill(lying.end() - 4, lying.end(), 0);  // the trailer claims nothing inflates
    auto stone = [](std::int16_t w, std::int16_t h, std::int16_t l) {
        const auto cells = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(l);
        return schem_file({w, h, l, {{"minecraft:stone", 1}}, Bytes(cells, 1)});
    };
    const std::string too_many = "too many blocks for a plan (at most 32768)";
    struct Case {
        const char* name;
        Bytes file;
        std::string error;  // empty: reads
    };
    const Case cases[] = {
        {"a bomb that says its size", bomb, "gunzip failed: larger than 64 MiB"},
        {"a bomb that hides its size", lying, "gunzip failed: larger than 64 MiB"},
        {"a full 255³ box", stone(255, 255, 255), too_many},
        {"one block too many", stone(255, 1, 129), too_many},
        {"exactly as many as a plan holds", stone(128, 2, 128), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = schematic::parse_schem(c.file, "big");
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->cells.size(), schematic::MAX_CELLS);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(Worldtool, SchemPrintsThePlanOrTheError) {
    auto dir = std::filesystem::temp_directory_path() / ("schem_tool_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const Bytes& b) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                          static_cast<std::streamsize>(b.size()));
        return (dir / name).string();
    };
    Schem s{3, 2, 4, {{"minecraft:stone", 1}, {"minecraft:air", 0}}, Bytes(24, 0)};
    for (std::size_t i = 0; i < 5; ++i) s.data[i] = 1;
    auto good = write("hut.schem", schem_file(s));
    auto bad = write("bad.schem", Bytes{'h', 'i'});
    auto run = [](std::string path, std::string& out, std::string& err) {
        std::ostringstream o, e;
        std::vector<std::string_view> args{"schem", path};
        int rc = worldgen::run_worldtool(args, o, e);
        out = o.str(), err = e.str();
        return rc;
    };
    std::string out, err;
    EXPECT_EQ(run(good, out, err), 0);
    EXPECT_EQ(out, "schem hut 3 2 4 5\n");
    EXPECT_EQ(run(bad, out, err), 1);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(err.starts_with("gunzip failed: ")) << err;
    std::filesystem::remove_all(dir);
}
