/*
 * Turns picture files into 64×64 RGBA skins and back, and inspects a skin's pixels. Both public
 * decoders run the same private decode, which checks the size before and after decoding and hands
 * back the height with the pixels. A height of 32 sends the pixels on through expand_legacy_skin,
 * so callers receive the full net either way. Failures travel back as a Result with a sentence a
 * player can read. No state is kept between calls.
 */
#include "textures/skin_pictures.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <stb_image_write.h>

#include "common/picture_reader.hpp"
#include "textures/texture_gen.hpp"

namespace morvatel {

std::vector<std::uint8_t> CosmeticDescriptor::skin_rgba() const {
    return skin ? *skin : texture_gen::default_skin_rgba();
}

namespace cosmetics {

namespace {

constexpr const char* NOT_A_PICTURE = "That file isn't a picture we can read — try a PNG.";

std::string wrong_size(std::uint32_t w, std::uint32_t h) { return fmt::format("Your skin must be 64×64 pixels (this one is {}×{}).", w, h); }

// The width is 64 in both layouts; allow_legacy adds 64×32, so 32×32 is refused either way.
bool skin_sized(std::uint32_t w, std::uint32_t h, bool allow_legacy) {
    return w == 64 && (h == 64 || (allow_legacy && h == 32));
}

// Decodes a 64×64 or (when allowed) 64×32 picture. The size in the header is
// checked before any pixel is decoded, so a picture claiming to be huge costs
// nothing.
Result<std::pair<std::vector<std::uint8_t>, int>> decode(std::span<const std::uint8_t> bytes, bool allow_legacy) {
    // The size a PNG's header claims names a wrong size even when the reader
    // would refuse the picture for being far too large.
    static constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // A PNG has 8 signature bytes, then the header chunk's length and type, then width at byte 16
    // and height at byte 20, so 24 bytes cover all that is read here. The length test must come
    // first, because std::equal and be() do no bounds checks.
    if (bytes.size() >= 24 && std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), bytes.begin())) {
        // PNG numbers are big-endian: bytes 0, 0, 0, 64 give 64. The cast comes before the shift
        // so that a high first byte does not land in the sign bit of an int.
        auto be = [&](std::size_t at) {
            return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
                   static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        };
        const std::uint32_t pw = be(16), ph = be(20);
        if (!skin_sized(pw, ph, allow_legacy)) return fail(wrong_size(pw, ph));
    }
    // Pictures without a PNG signature arrive here with their size still unchecked, hence the
    // second size test.
    auto size = picture_reader::probe(bytes);
    if (!size) return fail(NOT_A_PICTURE);
    if (!skin_sized(size->width, size->height, allow_legacy)) return fail(wrong_size(size->width, size->height));
    auto picture = picture_reader::decode(bytes, 64);
    // The decoded size is tested again because the height returned below decides how the caller
    // reads the buffer.
    if (!picture || !skin_sized(picture->width, picture->height, allow_legacy)) return fail(NOT_A_PICTURE);
    return std::pair{std::move(picture->rgba), static_cast<int>(picture->height)};
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_skin_64(std::span<const std::uint8_t> bytes) {
    auto d = decode(bytes, false);
    if (!d) return fail(d.error());
    return std::move(d->first);
}

Result<DecodedSkin> decode_skin_any(std::span<const std::uint8_t> bytes) {
    auto d = decode(bytes, true);
    if (!d) return fail(d.error());
    // Height 32 means the buffer holds half a net, so it is expanded before it leaves as a skin.
    if (d->second == 32) return DecodedSkin{mc_import::expand_legacy_skin(d->first), true};
    return DecodedSkin{std::move(d->first), false};
}

Result<std::vector<std::uint8_t>> encode_skin_png(std::span<const std::uint8_t> rgba) {
    if (rgba.size() != texture_gen::SKIN_BYTES) return fail("That skin isn't the right size to save.");
    std::vector<std::uint8_t> out;
    // The encoder may deliver its output in several pieces, so each call appends. The lambda
    // captures nothing, as it must convert to a plain function pointer; the vector comes in
    // through ctx.
    auto sink = [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
        const auto* b = static_cast<const std::uint8_t*>(data);
        o->insert(o->end(), b, b + size);
    };
    // 256 is the row stride: 64 texels of 4 bytes.
    if (!stbi_write_png_to_func(sink, &out, 64, 64, 4, rgba.data(), 256) || out.empty())
        return fail("encode skin png", "the encoder refused the picture");
    return out;
}

}  // namespace cosmetics

namespace mc_import {

std::vector<std::uint8_t> expand_legacy_skin(std::span<const std::uint8_t> rgba) {
    std::vector<std::uint8_t> out(texture_gen::SKIN_BYTES, 0);
    // 8192 bytes are 64×32 texels, the upper half of the net. Longer input is cut there, and
    // whatever shorter input lacks stays transparent.
    std::copy_n(rgba.begin(), std::min<std::size_t>(rgba.size(), 8192), out.begin());
    struct Copy {
        int sx, sy, dx, dy, w, h;
    };
    // Sources lie in rows 16–31 and targets in rows 48–63, so no copy reads what another has
    // written.
    constexpr std::array<Copy, 12> COPIES{{
        {48, 20, 32, 52, 4, 12}, {40, 20, 40, 52, 4, 12}, {44, 16, 36, 48, 4, 4},
        {48, 16, 40, 48, 4, 4},  {52, 20, 44, 52, 4, 12}, {44, 20, 36, 52, 4, 12},
        {8, 20, 16, 52, 4, 12},  {0, 20, 24, 52, 4, 12},  {4, 16, 20, 48, 4, 4},
        {8, 16, 24, 48, 4, 4},   {12, 20, 28, 52, 4, 12}, {4, 20, 20, 52, 4, 12},
    }};
    // Columns are reversed within each rectangle: in the last one, source column 4 lands in column
    // 23 and column 7 in column 20.
    for (const Copy& c : COPIES)
        for (int k = 0; k < c.h; ++k)
            for (int t = 0; t < c.w; ++t)
                std::copy_n(out.begin() + ((c.sy + k) * 64 + c.sx + t) * 4, 4,
                            out.begin() + ((c.dy + k) * 64 + c.dx + c.w - 1 - t) * 4);
    return out;
}

}  // namespace mc_import

namespace skin_layers {

bool clothes_layer_has_content(std::span<const std::uint8_t> rgba) {
    if (rgba.size() != texture_gen::SKIN_BYTES) return false;
    struct Area {
        int x0, x1, y0, y1;
    };
    // x1 and y1 are one past the end: the first area covers columns 40–55 of rows 0–7.
    constexpr std::array<Area, 12> CLOTHES{{
        {40, 56, 0, 8},   {32, 64, 8, 16},  {20, 36, 32, 36}, {16, 40, 36, 48},
        {44, 52, 32, 36}, {40, 56, 36, 48}, {52, 60, 48, 52}, {48, 64, 52, 64},
        {4, 12, 32, 36},  {0, 16, 36, 48},  {4, 12, 48, 52},  {0, 16, 52, 64},
    }};
    for (const Area& a : CLOTHES)
        for (int y = a.y0; y < a.y1; ++y)
            for (int x = a.x0; x < a.x1; ++x)
                if (rgba[(y * 64 + x) * 4 + 3] != 0) return true;
    return false;
}

}  // namespace skin_layers

}  // namespace morvatel
