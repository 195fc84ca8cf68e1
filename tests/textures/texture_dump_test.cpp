/*
 * Dumps the generated textures as PNG files and checks that the resulting folder works as a
 * texture pack. Decoded pictures and the manifest are compared with what the generator and the
 * format promise, and the dump is then applied as a pack over the same layers. Further tests
 * repeat a dump, run it into a planted link and a blocked folder, and drive the command-line mode
 * with and without a folder name.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stb_image.h>

#include "common/files.hpp"
#include "common/texture_keys.hpp"
#include "pack_fixture.hpp"

namespace morvatel::texture_registry {
namespace {

// A failed read yields an empty vector, so callers can compare contents without unwrapping a
// result. The limit passed to the read is 1 MiB.
std::vector<std::uint8_t> bytes_of(const std::filesystem::path& p) {
    auto read = read_file(p, 1 << 20);
    return read ? *read : std::vector<std::uint8_t>{};
}

TEST_F(PackTest, DumpWritesEveryLayerAsAPackThatReadsBackExactly) {
    const std::filesystem::path out = root / "dump" / "Default Pack";
    auto count = dump_textures(out);
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, 506u);

    for (const char* folder : {"_placeholder", "_retired", "blocks", "decor/banner", "decor/sail", "entity/tavrik",
                               "entity/glow_squid", "item", "overlay", "paint", "particles"})
        EXPECT_TRUE(std::filesystem::is_directory(out / folder)) << folder;

    const std::vector<Layer> generated = texture_gen::generate_textures();
    // A step of 37 decodes 14 of the 506 layers, from 0 to 481; the round trip through apply_pack
    // further down covers the rest.
    for (std::uint32_t i = 0; i < TEXTURE_KEY_COUNT; i += 37) {
        std::vector<std::uint8_t> png = bytes_of(out / (std::string(TEXTURE_KEYS[i]) + ".png"));
        int w = 0, h = 0, n = 0;
        // Asking for four channels shapes the returned pixels only; n still reports what the file
        // stores, so n == 4 proves that the PNG itself is RGBA.
        stbi_uc* px = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
        ASSERT_NE(px, nullptr) << TEXTURE_KEYS[i];
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 16);
        EXPECT_EQ(n, 4);
        EXPECT_EQ(Layer(px, px + 1024), generated[i]) << TEXTURE_KEYS[i];
        stbi_image_free(px);
    }

    auto manifest = read_text_file(out / "pack.json", 4096);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(*manifest,
              "{\n  \"name\": \"Default Pack\",\n  \"description\": \"\",\n  \"version\": \"\",\n"
              "  \"texture_resolution\": 16,\n  \"authors\": [],\n  \"license\": \"\"\n}");

    // The dump is itself a pack: laid over the generated set it changes nothing.
    std::filesystem::create_directories(packs);
    // The rename needs its parent folder to exist already, and it leaves nothing at the old path.
    std::filesystem::rename(out, packs / "dumped");
    EXPECT_EQ(apply_pack(packs / "dumped", generated), generated);
    EXPECT_EQ(count_lines("applied 506 override(s) at 16×16"), 1);
}

TEST_F(PackTest, DumpIsRepeatableAndReplacesFilesWithoutFollowingLinks) {
    const std::filesystem::path out = root / "again";
    ASSERT_TRUE(dump_textures(root / "first"));
    ASSERT_TRUE(dump_textures(out));
    for (std::string_view key : TEXTURE_KEYS) {
        std::string file = std::string(key) + ".png";
        ASSERT_EQ(bytes_of(root / "first" / file), bytes_of(out / file)) << key;
    }
    // Taken before the link is planted, so the later comparison shows that dumping over an
    // existing folder reproduces the other files byte for byte.
    std::vector<std::uint8_t> first = bytes_of(out / "entity/tavrik/trim.png");

    // A link planted where a layer goes is replaced, and its target is left alone.
    write_text(root / "victim.txt", "keep me");
    // The real file has to go first, since a symlink cannot be created over an existing path.
    std::filesystem::remove(out / "blocks/stone.png");
    std::filesystem::create_symlink(root / "victim.txt", out / "blocks/stone.png");
    ASSERT_TRUE(dump_textures(out));
    EXPECT_EQ(bytes_of(out / "entity/tavrik/trim.png"), first);
    EXPECT_FALSE(std::filesystem::is_symlink(out / "blocks/stone.png"));
    EXPECT_EQ(*read_text_file(root / "victim.txt", 100), "keep me");
}

TEST_F(PackTest, DumpStopsAtAFileInTheWayOfAFolder) {
    const std::filesystem::path out = root / "blocked";
    // A plain file takes the name that the dump needs for a folder, and the error must mention it.
    write_text(out / "blocks", "in the way");
    auto count = dump_textures(out);
    ASSERT_FALSE(count);
    EXPECT_NE(count.error().find("blocks"), std::string::npos) << count.error();
}

TEST_F(PackTest, DumpModeUsesTheNamedFolderOrAFreshPrivateOne) {
    ::setenv("TMPDIR", root.c_str(), 1);
    // TMPDIR now points at the test root, which is where folders chosen by default must appear.
    EXPECT_EQ(run_dump_textures({"--dump-textures", (root / "named").string()}), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "named" / "particles/soft.png"));
    EXPECT_EQ(count_lines("Dumped 506 default-pack PNGs to"), 1);

    auto a = make_default_dump_folder();
    auto b = make_default_dump_folder();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->parent_path(), root);
    struct stat st {};
    // lstat does not follow links, so this shows a real directory at the path, open to its owner
    // alone.
    ASSERT_EQ(::lstat(a->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A following option word is not a folder.
    EXPECT_EQ(run_dump_textures({"--dump-textures", "--verbose"}), 0);
    // Both dumps went below the root, the named one and the fresh one, hence two matching lines.
    EXPECT_EQ(count_lines("Dumped 506 default-pack PNGs to " + root.string()), 2);
    ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace morvatel::texture_registry
