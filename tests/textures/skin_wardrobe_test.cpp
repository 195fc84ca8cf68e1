/*
 * Tests the path a skin takes from a PNG to the saved wardrobe: decoding and its refusals,
 * widening of old 64 by 32 skins, the wardrobe's own rules for ids and removal, and the file on
 * disk. Pictures are encoded in memory by png_of, and stored writes wardrobe files field by field,
 * so that broken ones can be made too. Refusals are compared by their exact text, since that is
 * what the player gets to read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <stb_image_write.h>

#include "common/binary.hpp"
#include "common/files.hpp"
#include "common/kept_copies.hpp"
#include "textures/skin_wardrobe.hpp"
#include "textures/texture_gen.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The encoder takes a plain function pointer, so the lambda can't capture and gets the output
// vector through ctx. It appends, so the data may arrive in several pieces.
Bytes png_of(int w, int h, int channels, const Bytes& px) {
    Bytes out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = static_cast<Bytes*>(ctx);
            o->insert(o->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &out, w, h, channels, px.data(), w * channels);
    return out;
}

// The value fills alpha as well, so solid(64, 64, 0) is fully transparent.
Bytes solid(int w, int h, std::uint8_t v) { return Bytes(static_cast<std::size_t>(w) * h * 4, v); }

TEST(SkinPictures, DecodeCases) {
    const std::string not_picture = "That file isn't a picture we can read — try a PNG.";
    EXPECT_EQ(cosmetics::decode_skin_64(png_of(64, 64, 4, solid(64, 64, 7)))->size(), 16384u);
    EXPECT_EQ((*cosmetics::decode_skin_64(png_of(64, 64, 1, Bytes(64 * 64, 200))))[3], 255) << "grey gains alpha";
    EXPECT_EQ(cosmetics::decode_skin_64(png_of(128, 128, 4, solid(128, 128, 1))).error(),
              "Your skin must be 64×64 pixels (this one is 128×128).");
    EXPECT_EQ(cosmetics::decode_skin_64(png_of(64, 32, 4, solid(64, 32, 1))).error(),
              "Your skin must be 64×64 pixels (this one is 64×32).");
    // The same 64 by 32 shape that decode_skin_64 refuses is accepted here and flagged as legacy,
    // for the caller to widen.
    auto legacy = cosmetics::decode_skin_any(png_of(64, 32, 4, solid(64, 32, 9)));
    ASSERT_TRUE(legacy);
    EXPECT_TRUE(legacy->legacy);
    EXPECT_EQ(cosmetics::decode_skin_64(Bytes{}).error(), not_picture);
    EXPECT_EQ(cosmetics::decode_skin_64(Bytes{1, 2, 3, 4, 5}).error(), not_picture);

    // A header claiming 60000×60000 is refused before any pixel is decoded.
    Bytes huge = png_of(64, 64, 4, solid(64, 64, 0));
    // PNG stores numbers with the high byte first, so 60000 becomes 0, 0, 234, 96.
    auto put_be = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // In a PNG, 8 bytes of signature and 8 of chunk length and type come before the width at 16
    // and the height at 20. At four bytes a pixel the claimed size would need over 14 GB.
    put_be(16, 60000);
    put_be(20, 60000);
    EXPECT_EQ(cosmetics::decode_skin_64(huge).error(), "Your skin must be 64×64 pixels (this one is 60000×60000).");
}

TEST(SkinPictures, EncodeWideningAndClothes) {
    // One byte to either side of 16384, which is 64 * 64 * 4.
    for (std::size_t n : {16383u, 16385u})
        EXPECT_EQ(cosmetics::encode_skin_png(Bytes(n)).error(), "That skin isn't the right size to save.");
    const Bytes skin = texture_gen::tinted_default_skin_rgba(3);
    EXPECT_EQ(*cosmetics::decode_skin_64(*cosmetics::encode_skin_png(skin)), skin);

    Bytes top(8192);
    // This fill gives the 64 pixels of a row different values, so a column copied without
    // mirroring would show.
    for (std::size_t i = 0; i < top.size(); ++i) top[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const Bytes wide = mc_import::expand_legacy_skin(top);
    EXPECT_TRUE(std::equal(top.begin(), top.end(), wide.begin())) << "rows 0-31 unchanged";
    auto at = [&](const Bytes& b, int x, int y) { return Bytes(b.begin() + (y * 64 + x) * 4, b.begin() + (y * 64 + x) * 4 + 4); };
    // Faces are four pixels wide and change column order when mirrored: the first source column,
    // 48, lands on the last target column, 35. The row moves down by 32, from 20 to 52.
    EXPECT_EQ(at(wide, 32 + 3, 52), at(top, 48, 20)) << "the arm's inner side, mirrored";
    EXPECT_EQ(at(wide, 20, 52 + 11), at(top, 4 + 3, 20 + 11)) << "the leg's front, mirrored";
    EXPECT_EQ(at(wide, 20, 40), Bytes(4, 0)) << "the jacket stays empty";
    EXPECT_EQ(at(wide, 50, 60), Bytes(4, 0)) << "the left sleeve stays empty";

    Bytes corner(16384, 0);
    // Pixel (32, 0) lies in the hat's area but on no face of the head, so even full alpha there
    // doesn't count as clothes.
    corner[(0 * 64 + 32) * 4 + 3] = 255;
    EXPECT_FALSE(skin_layers::clothes_layer_has_content(corner)) << "an unused corner of the head net";
    EXPECT_FALSE(skin_layers::clothes_layer_has_content(texture_gen::default_skin_rgba()));
    Bytes trouser(16384, 0);
    // Pixel (0, 63) is on a trouser face, and an alpha of 1 is already enough.
    trouser[(63 * 64 + 0) * 4 + 3] = 1;
    EXPECT_TRUE(skin_layers::clothes_layer_has_content(trouser));
}

TEST(SkinWardrobe, Operations) {
    SkinWardrobe w = SkinWardrobe::starting();
    // Skin 1 is both the last and the worn one here. The same call further down, with other skins
    // present, shows that being worn is enough to keep it.
    EXPECT_FALSE(w.remove(1)) << "the last skin stays";
    EXPECT_EQ(w.add_blank(5), 2u);
    EXPECT_EQ(w.find(2)->name, "Skin 2");
    EXPECT_EQ(w.duplicate(2, 6), 3u);
    EXPECT_EQ(w.duplicate(3, 6), 4u);
    EXPECT_EQ(w.find(4)->name, "Skin 2 copy copy");
    // Copying an unknown id fails without using one up, so next_id is still 5 after ids 2 to 4
    // were handed out.
    EXPECT_FALSE(w.duplicate(99, 6));
    EXPECT_EQ(w.next_id, 5u);
    EXPECT_FALSE(w.remove(1)) << "the worn skin stays";
    EXPECT_TRUE(w.remove(4));
    EXPECT_EQ(w.add_from_rgba("x", Bytes(16384), 7), 5u) << "ids are never reused";
    EXPECT_TRUE(w.rename(5, "  spaced  "));
    EXPECT_EQ(w.find(5)->name, "  spaced  ");
    const std::uint32_t mc = w.add_from_minecraft("Steve", "0123", Bytes(16384), 8);
    // A copy keeps the link to the Minecraft account its skin came from.
    EXPECT_EQ(w.find(*w.duplicate(mc, 9))->mc_uuid, "0123");
}

class WardrobeFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder. The
        // profile folder isn't created, so saving has to make it.
        dir = fs::temp_directory_path() / ("morvatel_skins_" + std::to_string(getpid()));
        fs::remove_all(dir);
        path = dir / "profile" / "skins.blob";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir, path;
};

TEST_F(WardrobeFile, StartingWardrobeBytes) {
    ASSERT_TRUE(skin_wardrobe_store::save_to_path(path, SkinWardrobe::starting()));
    std::ifstream in(path, std::ios::binary);
    Bytes got((std::istreambuf_iterator<char>(in)), {});
    // The layout, low bytes first: version, a 64-bit count, then for the entry its id, the name
    // with a 64-bit length, and the default flag.
    Bytes want{1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 'D', 'e', 'f', 'a', 'u', 'l', 't', 1};
    // Eight zeros are the length of the absent picture, followed by two single bytes and two
    // 64-bit numbers. The worn id 1 and next id 2 close the file, 63 bytes in all.
    want.resize(want.size() + 8 + 1 + 1 + 16, 0);
    for (std::uint8_t b : {1, 0, 0, 0, 2, 0, 0, 0}) want.push_back(b);
    EXPECT_EQ(got, want);
    EXPECT_EQ(*skin_wardrobe_store::load_from_path(path), SkinWardrobe::starting());
}

// Writes the same layout by hand. An entry without a picture gets the default flag, and a claimed
// count other than 0 replaces the true one.
Bytes stored(std::uint8_t version, const std::vector<std::pair<std::uint32_t, Bytes>>& entries, std::uint32_t equipped,
             std::uint32_t next_id, std::uint64_t claimed = 0) {
    Writer w;
    w.u8(version);
    w.u64(claimed ? claimed : entries.size());
    for (const auto& [id, png] : entries) {
        w.u32(id);
        w.str("s");
        w.u8(png.empty() ? 1 : 0);
        w.blob(png);
        w.u8(0);
        w.u8(0);
        w.u64(0);
        w.u64(0);
    }
    w.u32(equipped);
    w.u32(next_id);
    return w.bytes;
}

TEST_F(WardrobeFile, LoadCases) {
    auto load = [](const Bytes& b) { return skin_wardrobe_store::decode(b); };
    // A file without entries gives the starting wardrobe, and its worn id 4 and next id 9 are
    // dropped.
    EXPECT_EQ(*load(stored(1, {}, 4, 9)), SkinWardrobe::starting());
    auto w = load(stored(1, {{5, {}}, {9, {}}}, 7, 3));
    ASSERT_TRUE(w);
    // Nothing has id 7, so the first entry is worn instead. A next id of 3 would collide later, so
    // it is raised to one past the highest id, 9 + 1.
    EXPECT_EQ(w->equipped, 5u);
    EXPECT_EQ(w->next_id, 10u);
    // Neither version byte leads to a refusal.
    for (std::uint8_t v : {0, 200}) EXPECT_TRUE(load(stored(v, {{5, {}}}, 5, 6))) << int(v);

    // A default entry ignores stray picture bytes.
    Writer one;
    one.u8(1);
    one.u64(1);
    one.u32(5);
    one.str("s");
    one.u8(1);
    one.blob(Bytes{1, 2, 3});
    one.u8(0);
    one.u8(0);
    one.u64(0);
    one.u64(0);
    one.u32(5);
    one.u32(6);
    EXPECT_FALSE(load(one.bytes)->entries[0].rgba);

    const Bytes half = png_of(64, 32, 4, solid(64, 32, 3));
    // One bad picture fails the whole load, although entry 5 is sound.
    EXPECT_EQ(load(stored(1, {{5, {}}, {6, half}}, 5, 7)).error(),
              "Your skin must be 64×64 pixels (this one is 64×32).");
    // The count promises 2^60 entries that the file doesn't hold. It has to end in an error, not
    // in an attempt to reserve room for them.
    auto huge = load(stored(1, {}, 1, 2, 1ull << 60));
    ASSERT_FALSE(huge);
    EXPECT_TRUE(huge.error().starts_with("deserialize skin wardrobe: ")) << huge.error();
}

TEST_F(WardrobeFile, AFailedWriteLeavesTheOldFileAndABadFileIsSetAside) {
    SkinWardrobe w = SkinWardrobe::starting();
    ASSERT_TRUE(skin_wardrobe_store::save_to_path(path, w));
    const auto before = *read_file(path, 1 << 20);
    w.add_from_rgba("Red", texture_gen::tinted_default_skin_rgba(1), 1);
    // The write stops part-way through its temporary file.
    auto short_write = [](const fs::path& p, std::span<const std::uint8_t> data) -> Status {
        fs::path tmp = p;
        tmp += ".tmp";
        std::ofstream(tmp, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 10);
        return fail("disk full");
    };
    EXPECT_EQ(skin_wardrobe_store::save_to_path(path, w, short_write).error(), "write skins: disk full");
    // The partial bytes went to the .tmp name, so the saved wardrobe is still complete.
    EXPECT_EQ(*read_file(path, 1 << 20), before);

    std::ofstream(path, std::ios::binary | std::ios::trunc) << "torn";
    ASSERT_FALSE(skin_wardrobe_store::load_from_path(path));
    auto aside = keep_aside(path);
    ASSERT_TRUE(aside);
    EXPECT_EQ(aside->filename(), "skins.blob.bad");
    std::ofstream(path, std::ios::binary) << "torn again";
    // A second bad file gets a number, so the copy kept first isn't overwritten.
    EXPECT_EQ(keep_aside(path)->filename(), "skins.blob.bad.1");
}

}  // namespace
}  // namespace morvatel
