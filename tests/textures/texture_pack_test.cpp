/*
 * Follows a texture pack from the name remembered on disk to the finished layers. The first tests
 * cover finding, choosing and resolving packs, including the environment setting that takes
 * precedence. The rest lay packs over the generated layers and check resolution, resizing and the
 * refusal of unusable pictures, where the generated layer stays and a warning is logged. The
 * scaling function is tested directly at the end.
 */
#include <gtest/gtest.h>

#include <stb_image.h>

#include "common/texture_keys.hpp"
#include "pack_fixture.hpp"
#include "textures/texture_gen.hpp"

namespace morvatel::texture_registry {
namespace {

// Built once and shared as the base that packs are laid over, and as the reference for layers that
// must stay unchanged.
const std::vector<Layer>& generated() {
    static const std::vector<Layer> layers = texture_gen::generate_textures();
    return layers;
}

// The side is passed in because layers grow with the pack's resolution. The coordinates must lie
// inside that square.
std::array<int, 4> texel(const Layer& layer, int side, int x, int y) {
    const std::uint8_t* p = layer.data() + 4 * (side * y + x);
    return {p[0], p[1], p[2], p[3]};
}

TEST_F(PackTest, NoPackGivesTheGeneratedLayersSilently) {
    EXPECT_EQ(base_textures(std::nullopt), generated());
    // Running without a pack is the normal case and must not log anything.
    EXPECT_TRUE(lines().empty());
}

TEST_F(PackTest, ActiveNameIsTrimmedAndDefaultMeansNone) {
    make_pack("oak", R"({"name": "Oak"})");
    write_text(packs / "active.txt", "  oak \n");
    EXPECT_EQ(load_active_pack_name(), "oak");
    EXPECT_EQ(load_active_pack(), packs / "oak");

    // The word Default stands for having no pack, so it gives no name and no folder, just as a
    // file holding only white space or bytes that are not valid UTF-8 gives no name.
    write_text(packs / "active.txt", "Default");
    EXPECT_EQ(load_active_pack_name(), std::nullopt);
    EXPECT_EQ(load_active_pack(), std::nullopt);

    write_text(packs / "active.txt", " \n\t");
    EXPECT_EQ(load_active_pack_name(), std::nullopt);
    write_text(packs / "active.txt", "\xff\xfe");
    EXPECT_EQ(load_active_pack_name(), std::nullopt);
}

TEST_F(PackTest, DiscoveryListsOnlyPacksInByteOrder) {
    make_pack("a", "{}");
    make_pack("B", "{}");
    write_text(packs / "stray.txt", "x");
    std::filesystem::create_directories(packs / "no_manifest");
    // Byte order puts capitals first: B is 0x42 and a is 0x61. The stray file and the folder
    // without a manifest are left out.
    EXPECT_EQ(discover_packs(packs), (std::vector<std::string>{"B", "a"}));
    EXPECT_TRUE(discover_packs(root / "missing").empty());
}

TEST_F(PackTest, ResolveNeedsAManifestAndStaysInsideThePacksFolder) {
    make_pack("oak", "{}");
    // This folder has a manifest, so a lookup of ../outside cannot be refused for lack of one; the
    // name itself has to be rejected. The same goes for oak/, which would lead to a real pack.
    write_text(root / "outside" / "pack.json", "{}");
    EXPECT_EQ(resolve_pack_dir_in(packs, "oak"), packs / "oak");
    for (std::string_view name : {"", "Default", "missing", "../outside", "..", "oak/"})
        EXPECT_EQ(resolve_pack_dir_in(packs, name), std::nullopt) << name;
}

TEST_F(PackTest, SelectRemembersTheNameAndReportsAWriteFailure) {
    make_pack("oak", "{}");
    std::optional<std::filesystem::path> active;
    ASSERT_TRUE(select_pack("oak", active));
    EXPECT_EQ(active, packs / "oak");
    std::ifstream in(packs / "active.txt");
    // The name is stored bare, without a line break.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "oak");

    // A name without a pack is still remembered but leaves no pack in force.
    ASSERT_TRUE(select_pack("ghost", active));
    EXPECT_EQ(active, std::nullopt);

    // Putting a plain file where the packs folder belongs makes the write of active.txt fail,
    // which must both return an error and log it once.
    std::filesystem::remove_all(packs);
    write_text(packs, "a file where the folder should be");
    auto result = select_pack("oak", active);
    EXPECT_FALSE(result);
    EXPECT_EQ(count_lines("not remembered"), 1);
}

TEST_F(PackTest, EnvironmentFolderWinsAndNeedsNoManifest) {
    make_pack("oak", "{}");
    const std::optional<std::filesystem::path> active = packs / "oak";
    std::filesystem::create_directories(root / "env_pack");
    ::setenv("MORVATEL_TEXTURE_PACK", (root / "env_pack").c_str(), 1);
    // The environment is read when the settings are built, so each change to the variable has to
    // be followed by building and installing them again.
    set_process_settings(settings_from_environment());
    EXPECT_EQ(pack_in_force(active), root / "env_pack");
    ::setenv("MORVATEL_TEXTURE_PACK", (root / "not_there").c_str(), 1);
    set_process_settings(settings_from_environment());
    // A folder that does not exist is passed over, and the selected pack applies again.
    EXPECT_EQ(pack_in_force(active), packs / "oak");
}

TEST_F(PackTest, ManifestResolutionAndItsWarnings) {
    struct Case {
        std::string manifest;
        std::size_t layer_bytes;
        std::string warning;
    };
    // Layer sizes show which side was used: 32 × 32 × 4 = 4096 bytes, or 1024 for the default side
    // of 16. The second manifest asks for 32 but has no name, so it is rejected as a whole and its
    // resolution is lost with it. An empty warning means that none is looked for.
    const Case cases[] = {
        {R"({"name": "Big", "texture_resolution": 32})", 4096, ""},
        {R"({"texture_resolution": 32})", 1024, "pack.json parse error"},
        {R"({"name": "Odd", "texture_resolution": 48})", 1024, "texture_resolution 48 not in {16,32,64,128}"},
        {R"({"name": "Zero", "texture_resolution": 0})", 1024, "texture_resolution 0 not in"},
        {R"({"name": "Typed", "texture_resolution": "32"})", 1024, "pack.json parse error"},
        {"not json", 1024, "pack.json parse error"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new ring buffer for each case starts the line counts from zero; otherwise the summary
        // line would add up from one manifest to the next.
        sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        logger->sinks().back() = sink;
        std::filesystem::path dir = make_pack("p" + std::to_string(n++), c.manifest);
        std::vector<Layer> layers = apply_pack(dir, generated());
        ASSERT_EQ(layers.size(), 506u);
        for (const Layer& l : layers) ASSERT_EQ(l.size(), c.layer_bytes) << c.manifest;
        if (!c.warning.empty()) {
            EXPECT_EQ(count_lines(c.warning), 1) << c.manifest;
        }
        EXPECT_EQ(count_lines("applied 0 override(s)"), 1) << c.manifest;
    }
}

TEST_F(PackTest, DoubledResolutionTurnsTexelsIntoBlocks) {
    std::filesystem::path dir = make_pack("big", R"({"name": "Big", "texture_resolution": 32})");
    std::vector<Layer> layers = apply_pack(dir, generated());
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(texel(layers[0], 32, x, y), texel(generated()[0], 16, x / 2, y / 2));
}

TEST_F(PackTest, OverridesAreResizedToThePackSide) {
    std::filesystem::path dir = make_pack("res", R"({"name": "Res"})");
    // 64×64 bands of sixteen rows: the tent filter (radius four) keeps inner rows pure.
    std::vector<std::uint8_t> big;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Rows 0 to 15 are 40, rows 16 to 31 are 200, and the two bands then repeat.
            std::uint8_t v = (y / 16) % 2 ? 200 : 40;
            big.insert(big.end(), {v, v, v, 255});
        }
    write_png(dir / "blocks/stone.png", 64, 64, big);
    // 8×8 with distinct texels: enlarging doubles every texel.
    std::vector<std::uint8_t> small;
    for (int i = 0; i < 64; ++i) small.insert(small.end(), {static_cast<std::uint8_t>(i * 4), 10, 20, 255});
    write_png(dir / "blocks/dirt.png", 8, 8, small);

    std::vector<Layer> layers = apply_pack(dir, generated());
    EXPECT_EQ(layers[0], scale_layer(big, 64, 16));
    // Output row y is centred at source position 4y + 2 and reaches four rows each way. Row 1
    // covers 2 to 10, all dark, and row 5 covers 18 to 26, all light. Row 4 covers 14 to 22, so
    // source rows 14 and 15 weigh in with 0.125 and 0.375 out of a total of 4, giving 40 / 8 + 200
    // × 7 / 8 = 180.
    EXPECT_EQ(texel(layers[0], 16, 5, 1)[0], 40);
    EXPECT_EQ(texel(layers[0], 16, 5, 5)[0], 200);
    EXPECT_EQ(texel(layers[0], 16, 5, 4)[0], 180);  // 1/8 of the dark band, 7/8 of the light
    // The expected red is rebuilt from the source index: output (5, 3) reads source (2, 1), index
    // 10, value 40.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(texel(layers[1], 16, x, y)[0], ((y / 2) * 8 + x / 2) * 4);
    // A layer for which the pack has no picture keeps its generated content.
    EXPECT_EQ(layers[2], generated()[2]);
    EXPECT_EQ(count_lines("applied 2 override(s) at 16×16"), 1);
}

TEST_F(PackTest, ImagesAreRecognisedByContent) {
    std::filesystem::path dir = make_pack("jpeg", R"({"name": "Jpeg"})");
    std::filesystem::create_directories(dir / "blocks");
    std::vector<std::uint8_t> rgb(16 * 16 * 3, 0);
    for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 250;
    // The file holds JPEG data under a .png name, so a decoder chosen by extension would fail.
    // JPEG is lossy and has no alpha, hence the loose colour bounds and the alpha of 255.
    ASSERT_TRUE(stbi_write_jpg((dir / "blocks/stone.png").c_str(), 16, 16, 3, rgb.data(), 95));
    write_text(dir / "blocks/dirt.png", "this is not a picture");

    std::vector<Layer> layers = apply_pack(dir, generated());
    auto t = texel(layers[0], 16, 8, 8);
    EXPECT_GT(t[0], 230);
    EXPECT_LT(t[1], 20);
    EXPECT_EQ(t[3], 255);
    EXPECT_EQ(layers[1], generated()[1]);
    EXPECT_EQ(count_lines("texture pack: blocks/dirt.png failed to decode"), 1);
}

TEST_F(PackTest, StripsNeedTheirAnimationFileToCountAsSquare) {
    std::filesystem::path dir = make_pack("strip", R"({"name": "Strip"})");
    std::vector<std::uint8_t> strip = solid(16, 16, {10, 20, 30, 255});
    std::vector<std::uint8_t> rest = solid(16, 32, {90, 90, 90, 255});
    // The first 16 rows differ in colour from the 32 below them, so an exact match with the first
    // frame shows that nothing from later frames was mixed in.
    strip.insert(strip.end(), rest.begin(), rest.end());
    write_png(dir / "blocks/water.png", 16, 48, strip);
    write_png(dir / "blocks/sand.png", 16, 48, strip);
    // Water and sand hold the same 16 × 48 picture; this file alone decides that water is cut to
    // its first frame and sand is skipped as not square.
    write_text(dir / "blocks/water.png.anim", "{}");

    std::vector<Layer> layers = apply_pack(dir, generated());
    EXPECT_EQ(layers[11], solid(16, 16, {10, 20, 30, 255}));
    EXPECT_EQ(layers[5], generated()[5]);
    EXPECT_EQ(count_lines("texture pack: 'blocks/sand' is 16×48 (must be square) — skipping"), 1);
}

TEST_F(PackTest, OversizedImagesAreRefusedBeforeDecoding) {
    std::filesystem::path dir = make_pack("huge", R"({"name": "Huge"})");
    // One texel too wide but a single row high, so the limit has to apply to each side and not to
    // the total area.
    write_png(dir / "blocks/stone.png", 4097, 1, solid(4097, 1, {1, 2, 3, 255}));
    std::vector<Layer> layers = apply_pack(dir, generated());
    EXPECT_EQ(layers[0], generated()[0]);
    EXPECT_EQ(count_lines("blocks/stone.png is 4097×1, over the 4096×4096 limit"), 1);
}

TEST_F(PackTest, VanishedPackAppliesNothing) {
    std::filesystem::path dir = make_pack("gone", R"({"name": "Gone", "texture_resolution": 32})");
    // With the folder gone its manifest cannot be read, so the side falls back to 16 although the
    // pack had asked for 32.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(base_textures(dir), generated());
    EXPECT_EQ(count_lines("applied 0 override(s) at 16×16 from"), 1);
}

TEST_F(PackTest, ScaleLayerRefusesBadInput) {
    std::vector<std::uint8_t> short_buffer(100, 7);
    EXPECT_EQ(scale_layer(short_buffer, 16, 32), short_buffer);
    EXPECT_EQ(count_lines("scale_layer: buffer is not 16×16 RGBA — left unscaled"), 1);
    // A square of side zero needs no bytes, so a length check alone would accept it; the zero side
    // has to be refused in its own right.
    EXPECT_EQ(scale_layer(short_buffer, 0, 16), short_buffer);
    EXPECT_EQ(count_lines("scale_layer: buffer is not 0×0 RGBA"), 1);
    // Same side: a plain copy of the square, extra bytes dropped.
    std::vector<std::uint8_t> exact(16 * 16 * 4 + 3, 9);
    EXPECT_EQ(scale_layer(exact, 16, 16).size(), 1024u);
}

TEST_F(PackTest, ShrinkingFiltersAllFourChannelsAlike) {
    // Alternating columns of opaque white and transparent black average to grey at half alpha.
    std::vector<std::uint8_t> stripes;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            std::uint8_t v = x % 2 ? 255 : 0;
            stripes.insert(stripes.end(), {v, v, v, v});
        }
    Layer half = scale_layer(stripes, 32, 16);
    ASSERT_EQ(half.size(), 1024u);
    auto t = texel(half, 16, 7, 7);
    // Equal colour and alpha show that transparent black counts fully in the average. With
    // weighting by alpha the colour would stay at 255 while alpha fell to about 128.
    EXPECT_EQ(t[0], t[3]);
    // The exact mean is 127.5, so the tolerance leaves room for rounding.
    EXPECT_NEAR(t[0], 128, 2);
}

}  // namespace
}  // namespace morvatel::texture_registry
