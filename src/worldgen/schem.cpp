/*
 * Turns the bytes of a gzipped schematic into the cells of a building plan. parse_schem drives it:
 * it inflates everything, parses the NBT tree, checks the box, maps the palette to blocks, then
 * unpacks one palette index per cell straight into plan cells. The pointers it holds on the way
 * (schem, palette, data, packed) lead into the parsed root, which must stay alive and unchanged
 * until the cells are built. Cheap checks run before the work they can spare, and a failure
 * returns at once with its text.
 */
#include "worldgen/schem.hpp"

#include <zlib.h>

#include <array>
#include <unordered_map>

#include "world/block_ids.hpp"
#include "worldgen/nbt.hpp"

namespace morvatel::schematic {

namespace {

// Empty input gives empty output, not an error. Once inflateInit2 has succeeded, every way out has
// to pass inflateEnd, or zlib's state leaks.
Result<std::vector<std::uint8_t>> gunzip(std::span<const std::uint8_t> in) {
    std::vector<std::uint8_t> out;
    if (in.empty()) return out;
    // The trailer's size (mod 2^32) refuses an honest bomb before a byte is
    // inflated and sizes the buffer once; a lie only costs regrowth, and the
    // inflating below still stops at the cap.
    if (in.size() >= 18) {
        // The last four bytes, lowest first: 00 00 01 00 tells 65536. The top byte is widened
        // before its shift because 0x80 << 24 does not fit an int. 18 bytes is a bare gzip header
        // (10) plus trailer (8).
        std::size_t told = in[in.size() - 4] | in[in.size() - 3] << 8 | in[in.size() - 2] << 16 |
                           static_cast<std::size_t>(in[in.size() - 1]) << 24;
        if (told > MAX_INFLATED) return fail("gunzip failed: larger than 64 MiB");
        out.reserve(told);
    }
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // wrapper.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return fail("gunzip failed: out of memory");
    z.next_in = const_cast<Bytef*>(in.data());
    // avail_in is narrower than size_t, so input beyond UINT32_MAX goes in by slices; `fed` counts
    // the bytes handed over so far.
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT32_MAX));
    std::size_t fed = z.avail_in;
    std::array<std::uint8_t, 32 * 1024> buf;
    for (;;) {
        z.next_out = buf.data();
        z.avail_out = buf.size();
        int rc = inflate(&z, Z_NO_FLUSH);
        std::size_t got = buf.size() - z.avail_out;
        // Tested before the append, so `out` never grows past the cap; exactly MAX_INFLATED bytes
        // still pass.
        if (out.size() + got > MAX_INFLATED) {
            inflateEnd(&z);
            return fail("gunzip failed: larger than 64 MiB");
        }
        out.insert(out.end(), buf.data(), buf.data() + got);
        if (rc == Z_STREAM_END) break;
        if (z.avail_in == 0 && fed < in.size()) {
            std::size_t more = std::min<std::size_t>(in.size() - fed, UINT32_MAX);
            z.next_in = const_cast<Bytef*>(in.data() + fed);
            z.avail_in = static_cast<uInt>(more);
            fed += more;
            continue;
        }
        // Z_OK may only mean that the 32 KiB buffer is full. If the input has run out before the
        // stream's end, a later call can make no progress and returns Z_BUF_ERROR, which is how a
        // truncated file shows.
        if (rc == Z_OK) continue;
        std::string why = rc == Z_BUF_ERROR ? "unexpected end of file" : (z.msg ? z.msg : "corrupt deflate stream");
        inflateEnd(&z);
        return fail("gunzip failed", why);
    }
    inflateEnd(&z);
    return out;
}

struct NameRule {
    std::string_view name;
    std::uint16_t block;
};

// Whole names, tried before the suffix rules of block_for_state_name. Block 0 marks a name that
// leaves its cell empty.
constexpr NameRule NAMES[] = {
    {"air", 0},           {"cave_air", 0},          {"void_air", 0},
    {"stone", block::STONE}, {"granite", block::STONE}, {"diorite", block::STONE}, {"andesite", block::STONE},
    {"smooth_stone", block::STONE}, {"polished_granite", block::STONE}, {"polished_diorite", block::STONE},
    {"polished_andesite", block::STONE},
    {"dirt", block::DIRT}, {"podzol", block::DIRT}, {"farmland", block::DIRT}, {"dirt_path", block::DIRT},
    {"coarse_dirt", block::DIRT}, {"rooted_dirt", block::DIRT},
    {"grass_block", block::GRASS},
    {"bedrock", block::BEDROCK},
    {"sand", block::SAND}, {"red_sand", block::SAND}, {"soul_sand", block::SAND}, {"soul_soil", block::SAND},
    {"water", block::WATER},
    {"cobblestone", block::COBBLESTONE}, {"mossy_cobblestone", block::COBBLESTONE}, {"bricks", block::COBBLESTONE},
    {"gravel", block::GRAVEL},
    {"glass", block::GLASS}, {"tinted_glass", block::GLASS}, {"white_stained_glass", block::GLASS},
};

}  // namespace

// "minecraft:birch_log[axis=y]" loses its prefix and its state, misses the table as "birch_log",
// and becomes OAK_LOG by its suffix. An unknown name becomes stone rather than a gap, so the
// building keeps its outline.
std::uint16_t block_for_state_name(std::string_view name) {
    if (name.starts_with("minecraft:")) name.remove_prefix(10);
    if (auto cut = name.find('['); cut != std::string_view::npos) name = name.substr(0, cut);
    for (const auto& r : NAMES)
        if (r.name == name) return r.block;
    if (name.ends_with("_planks")) return block::OAK_PLANKS;
    if (name.ends_with("_log") || name.ends_with("_wood") || name.ends_with("_stem")) return block::OAK_LOG;
    if (name.ends_with("_leaves")) return block::OAK_LEAVES;
    return block::STONE;
}

// AC 02 gives 0x2C | 2 << 7 = 300. The shift is taken modulo 32 because shifting a 32-bit value by
// 32 or more is undefined; an overlong value therefore folds its extra groups back onto the low
// bits. parse_schem does the same arithmetic in its own loop so that it can stop midway.
std::vector<std::uint32_t> decode_varints(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint32_t> out;
    std::uint32_t value = 0;
    std::uint32_t shift = 0;
    for (std::uint8_t b : bytes) {
        value |= static_cast<std::uint32_t>(b & 0x7F) << (shift % 32);
        if (b & 0x80) {
            shift += 7;
        } else {
            out.push_back(value);
            value = 0;
            shift = 0;
        }
    }
    return out;
}

Result<PlanData> parse_schem(std::span<const std::uint8_t> bytes, std::string plan_name) {
    auto raw = gunzip(bytes);
    if (!raw) return std::unexpected(raw.error());

    nbt::Reader reader(*raw);
    auto nbt_fail = [](const nbt::NbtError& e) { return fail("NBT parse failed", e.debug_text()); };
    auto root_tag = reader.byte();
    if (!root_tag) return nbt_fail(root_tag.error());
    // Tag 0 is NBT's end marker, which carries neither name nor payload, so it is refused before
    // either is read.
    if (*root_tag == 0) return nbt_fail({nbt::NbtError::Kind::BadTag, 0});
    if (auto name = reader.string(); !name) return nbt_fail(name.error());
    auto root = reader.payload(*root_tag);
    if (!root) return nbt_fail(root.error());
    // clear() alone would keep the capacity, which can be up to 64 MiB, through the rest of the
    // import.
    raw->clear();
    raw->shrink_to_fit();

    const nbt::Nbt* schem = &*root;
    // The fields may sit in a "Schematic" compound or directly in the root; both are accepted.
    if (const nbt::Nbt* wrapped = root->get("Schematic"); wrapped && wrapped->tag() == nbt::TAG_COMPOUND)
        schem = wrapped;
    const auto* body = std::get_if<nbt::Compound>(&schem->value);
    if (!body || body->empty()) return fail("missing Width");

    // Only a 16-bit tag counts; a size stored as any other type is reported as missing.
    auto dim = [&](std::string_view key) -> std::optional<std::int16_t> {
        const nbt::Nbt* v = schem->get(key);
        if (!v) return std::nullopt;
        if (const auto* s = std::get_if<std::int16_t>(&v->value)) return *s;
        return std::nullopt;
    };
    auto width = dim("Width");
    if (!width) return fail("missing Width");
    auto height = dim("Height");
    if (!height) return fail("missing Height");
    auto length = dim("Length");
    if (!length) return fail("missing Length");
    // Zero has to go here because w and l are divisors below. A stored size above 32767 reads as
    // negative and is refused too.
    if (*width <= 0 || *height <= 0 || *length <= 0) return fail("non-positive dimensions");
    // At most 255 per axis, so every coordinate and size fits the uint8_t it is cast to further
    // down.
    if (*width >= 256 || *height >= 256 || *length >= 256) return fail(fmt::format("schematic too large (max {} per axis)", 255));

    const nbt::Nbt* palette = nullptr;
    const nbt::Nbt* data = nullptr;
    // With a "Blocks" entry both parts must be inside it; there is no falling back to the flat
    // keys.
    if (const nbt::Nbt* blocks = schem->get("Blocks")) {
        palette = blocks->get("Palette");
        if (!palette) return fail("missing Blocks.Palette");
        data = blocks->get("Data");
        if (!data) return fail("missing Blocks.Data");
    } else {
        palette = schem->get("Palette");
        if (!palette) return fail("missing Palette");
        data = schem->get("BlockData");
        if (!data) return fail("missing BlockData");
    }
    const auto* entries = std::get_if<nbt::Compound>(&palette->value);
    if (!entries) return fail("Palette is not a compound");
    // Palette indices are small in practice: a dense table for those, a map for the rest.
    constexpr std::int32_t DENSE = 1 << 16;
    // The same value as the air names map to, so air and an index absent from the palette are both
    // dropped.
    constexpr std::uint16_t NO_CELL = 0;
    std::vector<std::uint16_t> dense(DENSE, NO_CELL);
    std::unordered_map<std::int32_t, std::uint16_t> sparse;
    for (const auto& [name, v] : *entries)
        if (const auto* index = std::get_if<std::int32_t>(&v.value)) {
            std::uint16_t b = block_for_state_name(name);
            if (*index >= 0 && *index < DENSE) dense[static_cast<std::size_t>(*index)] = b;
            else sparse[*index] = b;
        }
    // A negative palette index is stored in `sparse` under its signed key, and the cast back finds
    // it: the varint 0xFFFFFFFF looks up -1.
    auto block_of = [&](std::uint32_t index) -> std::uint16_t {
        if (index < static_cast<std::uint32_t>(DENSE)) return dense[index];
        auto it = sparse.find(static_cast<std::int32_t>(index));
        return it == sparse.end() ? NO_CELL : it->second;
    };

    const auto* packed = std::get_if<std::vector<std::int8_t>>(&data->value);
    if (!packed) return fail("block data is not a byte array");
    // NBT bytes are signed; the view makes them unsigned without a copy.
    auto data_bytes = std::span(reinterpret_cast<const std::uint8_t*>(packed->data()), packed->size());
    const std::size_t w = static_cast<std::size_t>(*width);
    const std::size_t h = static_cast<std::size_t>(*height);
    const std::size_t l = static_cast<std::size_t>(*length);
    // Every value ends at a byte below 0x80: count them before decoding, so
    // data for cells outside the box is refused without being unpacked.
    std::size_t values = 0;
    for (std::uint8_t b : data_bytes) values += (b & 0x80) == 0;
    if (values > w * h * l) return fail("block data longer than Width·Height·Length");

    std::vector<CapturedCell> cells;
    cells.reserve(std::min(values, MAX_CELLS));
    std::size_t i = 0;
    std::uint32_t value = 0;
    std::uint32_t shift = 0;
    for (std::uint8_t b : data_bytes) {
        value |= static_cast<std::uint32_t>(b & 0x7F) << (shift % 32);
        if (b & 0x80) {
            shift += 7;
            continue;
        }
        // x runs fastest, then z, then y. With w = 4 and l = 3, cell 17 is x = 17 % 4 = 1, y = 17
        // / 12 = 1, z = (17 / 4) % 3 = 1. The count check above keeps i below w * h * l, so y
        // stays below h. Data that ends early leaves the remaining cells empty.
        if (std::uint16_t b = block_of(value); b != NO_CELL) {
            if (cells.size() == MAX_CELLS)
                return fail(fmt::format("too many blocks for a plan (at most {})", MAX_CELLS));
            cells.push_back({static_cast<std::uint8_t>(i % w), static_cast<std::uint8_t>(i / (w * l)),
                             static_cast<std::uint8_t>((i / w) % l), b});
        }
        // Empty cells advance the index too, or everything after them would shift.
        ++i;
        value = 0;
        shift = 0;
    }
    // Length goes before height here; all three are uint8_t, so a swap would compile unnoticed.
    return PlanData::from_imported(std::move(plan_name), static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(l),
                                   static_cast<std::uint8_t>(h), std::move(cells));
}

}  // namespace morvatel::schematic
