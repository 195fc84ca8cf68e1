/*
 * Draws small scenes with the renderer into an off-screen target and compares the pixels read back
 * with values worked out by hand, with a stored picture, or with another spot of the same frame.
 * The Gl tests share one 64 by 64 renderer. SetUp clears its chunks and the entities of slot 0 but
 * leaves the camera as the last test wrote it, so a test that looks at pixels must write its own.
 * Tests that need another size, other textures or a second player build their own renderer. Saved
 * pictures go to a folder named after the process, which is removed when the program ends.
 */
#include "test_paths.hpp"
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "render/png_output.hpp"
#include "render/renderer.hpp"
#include "render/screenshot.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

// Quads using this layer show the computed light itself, since white texels do not tint it. It is
// the last of the 506 layers that ConstructionAndTargets expects.
constexpr std::uint32_t WHITE_LAYER = 505;

// Built on the first call and then shared, so the tests agree on one set of block ids and texture
// layers.
const BlockRegistry& reg() {
    static BlockRegistry r;
    return r;
}

// The index below is unchecked, so flat_block_layers must return more than 505 layers. The
// replaced layer holds 16 by 16 opaque white RGBA texels.
std::vector<Layer> test_layers() {
    auto layers = flat_block_layers(reg());
    layers[WHITE_LAYER].assign(16 * 16 * 4, 255);
    return layers;
}

// The process id keeps two runs at the same time out of each other's files. Creating a folder that
// already exists is no error, so tests may call this as often as they like.
std::filesystem::path temp_dir() {
    auto d = std::filesystem::temp_directory_path() / ("morvatel_render_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
}

// The temp folder goes when the test program ends.
class TempCleanup : public ::testing::Environment {
public:
    void TearDown() override { std::filesystem::remove_all(temp_dir()); }
};
// The initialiser is what matters: it registers the clean-up before main runs. GoogleTest takes
// ownership of the object, so nothing here deletes it.
const auto* const temp_cleanup = ::testing::AddGlobalTestEnvironment(new TempCleanup);

// One renderer shared by the tests that only draw.
class Gl : public ::testing::Test {
protected:
    // If construction fails, the assertion returns early and renderer_ stays null; SetUp then
    // fails each test before its body can use the pointer. On success release() hands ownership to
    // renderer_, and TearDownTestSuite deletes it.
    static void SetUpTestSuite() {
        auto r = Renderer::new_headless(64, 64, test_layers(), true);
        ASSERT_TRUE(r.has_value()) << r.error();
        renderer_ = r->release();
    }
    static void TearDownTestSuite() {
        delete renderer_;
        renderer_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(renderer_, nullptr);
        // Geometry left by an earlier test would otherwise show up in the next one's pixels.
        r().clear_chunks();
        r().upload_entity_vertices(0, {});
        // The crosshair sits in the middle of the view, just where centre_pixel reads.
        r().hud.hide_primary_crosshair = true;
        // With a black background, a centre pixel above zero means that something was drawn there.
        r().frame.clear_color = {0, 0, 0};
    }
    static Renderer& r() { return *renderer_; }
    static inline Renderer* renderer_ = nullptr;
};

// Encodes a linear light value with the sRGB curve, because expected colours are worked out in
// linear light while the bytes read back are encoded. For example 0.05 gives about 0.248, which is
// byte 63. The clamp keeps the result within a byte.
std::uint8_t srgb_byte(float linear) {
    linear = std::clamp(linear, 0.0f, 1.0f);
    float s = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
    return static_cast<std::uint8_t>(std::lround(s * 255));
}

// A screen-filling quad at depth 0.5 (identity camera), white, with the given
// light channels; its world position sits `distance` from the eye.
std::vector<mesh::Vertex> fullscreen_quad(float light, float sky, std::array<float, 3> normal = {0, 0, 0}) {
    std::vector<mesh::Vertex> v;
    // Two triangles that share a diagonal, with the shared corners repeated, since entity vertices
    // are uploaded without an index list.
    std::array<std::array<float, 2>, 6> c = {{{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}}};
    for (auto p : c) v.push_back({{p[0], p[1], 0.5f}, normal, WHITE_LAYER, {0.5f, 0.5f}, light, sky});
    return v;
}

// Reads the texel at half width and half height from tightly packed RGBA rows. In a 64 by 64 frame
// that is byte (32 * 64 + 32) * 4 = 8320.
std::array<std::uint8_t, 4> centre_pixel(Renderer& r) {
    auto px = r.read_color_target();
    std::size_t i = (std::size_t{r.frame.height / 2} * r.frame.width + r.frame.width / 2) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

// Checks the lighting formula one term at a time. The cases share a white quad and differ only in
// light, camera values and distance, so a failing case name points at the term that changed.
TEST_F(Gl, ShadingModel) {
    const std::array<float, 3> A0 = {0.12f, 0.13f, 0.18f};  // ambient at night
    struct Case {
        const char* name;
        // sun_w is the daylight factor, put in the fourth part of sun_dir: 0 is night and 1 is
        // full day. brightness goes to params[0], where 0 must act like 1 and 2 takes the square
        // root, so 0.12 becomes about 0.346. cam_w is 1 when the eye is under water.
        float light, sky, sun_w, brightness, cam_w, distance;
        // The first two numbers are where fog starts and ends. With 10 and 20, a quad at distance
        // 15 is half fog, so its red is (0.4 + 0.53) / 2 = 0.465.
        std::array<float, 4> fog;
        // Linear colour before encoding. At light 1.5 the glow mixes in 85 percent white, so night
        // red 0.12 becomes 0.12 * 0.15 + 0.85 = 0.868, while 1.49 must still give plain 0.12.
        std::array<float, 3> expect;
    } cases[] = {
        {"unset brightness is neutral", 1, 0, 0, 0, 0, 0.5f, {128, 160, 96, 140}, A0},
        {"brightness 2 lifts", 1, 0, 0, 2, 0, 0.5f, {128, 160, 96, 140}, {std::sqrt(A0[0]), std::sqrt(A0[1]), std::sqrt(A0[2])}},
        {"glow at 1.5", 1.5f, 0, 0, 1, 0, 0.5f, {128, 160, 96, 140}, {A0[0] * 0.15f + 0.85f, A0[1] * 0.15f + 0.85f, A0[2] * 0.15f + 0.85f}},
        {"no glow at 1.49", 1.49f, 0, 0, 1, 0, 0.5f, {128, 160, 96, 140}, A0},
        {"sky light floors at night", 0, 1, 0, 1, 0, 0.5f, {128, 160, 96, 140}, {A0[0] * 0.08f, A0[1] * 0.08f, A0[2] * 0.08f}},
        {"before fog start", 1, 0, 1, 1, 0, 5, {10, 20, 96, 140}, {0.4f, 0.42f, 0.5f}},
        {"beyond fog end", 1, 0, 1, 1, 0, 25, {10, 20, 96, 140}, {0.53f, 0.72f, 0.90f}},
        {"half way into fog", 1, 0, 1, 1, 0, 15, {10, 20, 96, 140}, {(0.4f + 0.53f) / 2, (0.42f + 0.72f) / 2, (0.5f + 0.9f) / 2}},
        {"under water far", 1, 0, 1, 1, 1, 60, {128, 160, 96, 140}, {0.1f * 0.4f, 0.3f * 0.6f, 0.6f * 0.9f}},
        {"under water near", 1, 0, 1, 1, 1, 8, {128, 160, 96, 140}, {0.4f * 0.4f, 0.42f * 0.6f, 0.5f * 0.9f}},
    };
    for (const auto& c : cases) {
        auto cam = CameraUniform::initial();
        cam.sun_dir = {0, 1, 0, c.sun_w};
        cam.params = {c.brightness, 0, 0, 0};
        cam.fog = c.fog;
        // The quad lies at z = 0.5 on the eye's axis, so this puts its centre exactly c.distance
        // away. The position feeds the fog and water terms only; the view matrix stays as
        // initial() made it, and the quad still fills the screen.
        cam.camera_pos = {0, 0, 0.5f + c.distance, c.cam_w};
        r().write_camera(0, cam);
        r().upload_entity_vertices(0, fullscreen_quad(c.light, c.sky));
        // A screen is x, y, width, height and player slot, so this draws slot 0 over the whole
        // target.
        r().render({{0, 0, 64, 64, 0}});
        auto px = centre_pixel(r());
        // Two steps of slack allow for rounding in the shader and in the target's 8-bit encoding.
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(px[ch], srgb_byte(c.expect[ch]), 2) << c.name << " channel " << ch;
        EXPECT_EQ(px[3], 255) << c.name;
    }
    EXPECT_EQ(r().frame.gl_errors, 0u);
}

// Tries two saves that must fail, one into a folder that does not exist and one with an extension
// that is refused, then a good one. The last save shows that a failure leaves no state behind that
// blocks later drawing.
TEST_F(Gl, FailedSaveLeavesRendererUsable) {
    EXPECT_FALSE(r().render_to_png((temp_dir() / "no/such/dir/x.png").string()));
    EXPECT_FALSE(r().render_to_png((temp_dir() / "x.bmp").string()));
    auto ok = temp_dir() / "after_failure.png";
    EXPECT_TRUE(r().render_to_png(ok.string()));
    EXPECT_TRUE(std::filesystem::exists(ok));
}

TEST_F(Gl, ChunkFacesCullTheirBacksEntitiesDoNot) {
    mesh::ChunkMeshes m;
    // One upward-facing quad, 16 blocks on a side, serves both paths. Whatever differs between the
    // cases therefore comes from how it is drawn and not from its shape.
    mesh::emit_quad_frac(0, 0, 0, 0, 16, 16, {0, 0, 0}, 1, 0, 1, WHITE_LAYER, {0, 1, 0}, m.opaque_mesh.vertices,
                         m.opaque_mesh.indices);
    struct Case {
        const char* name;
        bool as_entity;
        // Pitch is in radians and negative looks down; 1.5 is just short of a right angle, so the
        // view is almost vertical.
        float eye_y, pitch;
        bool visible;
    } cases[] = {
        {"chunk from above", false, 6, -1.5f, true},
        {"chunk from below", false, -5, 1.5f, false},
        {"entity from below", true, -5, 1.5f, true},
    };
    for (const auto& c : cases) {
        // Both kinds of geometry are dropped before each case, or the chunk of an earlier case
        // would still be there when the entity is tested.
        r().clear_chunks();
        r().upload_entity_vertices(0, {});
        if (c.as_entity) {
            std::vector<mesh::Vertex> tris;
            // Entities are drawn as a plain triangle list, so the indices are written out as
            // repeated vertices. Their order is kept, and with it the winding that culling depends
            // on.
            for (auto i : m.opaque_mesh.indices) tris.push_back(m.opaque_mesh.vertices[i]);
            r().upload_entity_vertices(0, tris);
        } else {
            r().upload_chunk({0, 0, 0}, m);
        }
        // The eye hangs over or under the middle of the quad, so the centre pixel hits it whenever
        // it is drawn at all.
        r().write_camera(0, camera_uniform_for_view({8, c.eye_y, 8}, 0, c.pitch, 70, 1));
        r().render({{0, 0, 64, 64, 0}});
        EXPECT_EQ(centre_pixel(r())[0] > 0, c.visible) << c.name;
    }
}

// A track under open sky darkens at night as the stone around it does.
TEST_F(Gl, TrackUnderOpenSkyFollowsTheDaylight) {
    // Puts one track on a stone floor, looks down at it and compares how much each darkens from
    // day to night.
    World w;
    for (int x = 0; x < 16; ++x)
        for (int z = 0; z < 16; ++z) w.set_block(x, 0, z, block::STONE);
    w.set_block(8, 1, 8, block::TRACK);
    for (auto& [k, c] : w.chunks) c.light.fill(0xF0);  // full sky, no block light
    r().upload_chunk({0, 0, 0}, mesh::build_chunk_meshes({0, 0, 0}, w, reg()));
    // Draws the scene with the given daylight and returns the sum of red, green and blue at one
    // column of the middle row.
    auto brightness = [&](float sky_factor, std::size_t px_x) {
        auto cam = camera_uniform_for_view({8.5f, 4, 8.5f}, 0, -1.5f, 40, 1);
        cam.sun_dir = {0, 1, 0, sky_factor};
        // Fog this far away cannot tint the picture, which leaves daylight as the only thing that
        // varies.
        cam.fog = {1e9f, 1e9f, 1e9f, 1e9f};
        cam.params = {1, 0, 0, 0};
        r().write_camera(0, cam);
        r().render({{0, 0, 64, 64, 0}});
        auto px = r().read_color_target();
        std::size_t i = (std::size_t{32} * 64 + px_x) * 4;
        return int(px[i]) + px[i + 1] + px[i + 2];
    };
    // Column 32 is the middle, over the track. The floor is 3 blocks below the eye and the view 40
    // degrees wide, so the picture reaches about 1.09 blocks to each side; column 2 then lies
    // about one block out, past the edge of the track's cell half a block away.
    const std::size_t track = 32, stone = 2;
    int track_day = brightness(1.0f, track), track_night = brightness(0.05f, track);
    int stone_day = brightness(1.0f, stone), stone_night = brightness(0.05f, stone);
    // Stone is the yardstick: unless it darkens by more than a factor of three, the track check
    // below proves nothing, so the test stops here.
    ASSERT_GT(stone_day, 3 * stone_night);
    EXPECT_GT(track_day, 3 * track_night) << "day " << track_day << " night " << track_night;
}

// The callback draws nothing and only notes the size it was given, so the saved picture must be
// bare background from edge to edge.
TEST_F(Gl, EmptyMenuFrameIsTheMenuBackground) {
    auto path = temp_dir() / "menu.png";
    bool called = false;
    ASSERT_TRUE(r().render_menu_to_png(path.string(), [&](std::uint32_t w, std::uint32_t h) {
        called = w == 64 && h == 64;
    }));
    EXPECT_TRUE(called);
    int w, h, n;
    // Asking for 4 channels makes stb_image return RGBA whatever the file holds, so the index
    // arithmetic below stays valid.
    stbi_uc* px = stbi_load(path.string().c_str(), &w, &h, &n, 4);
    ASSERT_TRUE(px);
    for (int i = 0; i < w * h; ++i) {
        // The background is given in linear light: red 0.05 must be stored as byte 63, give or
        // take one. A fatal assertion stops at the first wrong pixel instead of reporting
        // thousands.
        ASSERT_NEAR(px[i * 4], srgb_byte(0.05f), 1);
        ASSERT_NEAR(px[i * 4 + 1], srgb_byte(0.07f), 1);
        ASSERT_NEAR(px[i * 4 + 2], srgb_byte(0.12f), 1);
        ASSERT_EQ(px[i * 4 + 3], 255);
    }
    stbi_image_free(px);
}

TEST_F(Gl, EveryPipelineLinks) {
    // Pipelines are looked up by label, and a null result means there is none under that name. The
    // count below catches the opposite case: a new pipeline must be added to this list and the
    // number raised.
    for (const char* label : {"chunk_render_pipeline", "entity_render_pipeline", "water_render_pipeline",
                              "transparent_render_pipeline", "avatar_render_pipeline", "painting_render_pipeline",
                              "painting_alpha_render_pipeline", "crosshair_pipeline", "wire_pipeline",
                              "marker_pipeline", "crack_render_pipeline", "decal_render_pipeline", "plant_instanced_pipeline",
                              "particle_pipeline", "micro_model_pipeline", "blit_pipeline"})
        EXPECT_NE(r().pipeline(label), nullptr) << label;
    EXPECT_EQ(r().pipeline_count(), 16u);
    EXPECT_EQ(r().frame.gl_errors, 0u);
}

// Uploads a section, replaces it and then empties it, checking at each step that the renderer's
// tables hold an entry only for the kinds of mesh that have something to draw.
TEST_F(Gl, ChunkTablesFollowUploads) {
    mesh::ChunkMeshes m;
    // Four default vertices and six indices are the smallest quad. What they look like does not
    // matter, because nothing is drawn here.
    m.opaque_mesh.vertices.resize(4);
    m.opaque_mesh.indices = {0, 1, 2, 0, 2, 3};
    m.water_mesh = m.opaque_mesh;
    // Id 7 appears twice, so the four instances must end up in three groups.
    m.micro_instances = {{7, {}}, {8, {}}, {9, {}}, {7, {}}};
    r().upload_chunk({1, 2, 3}, m);
    EXPECT_TRUE(r().sections.chunk_meshes.contains({1, 2, 3}));
    EXPECT_TRUE(r().sections.water_meshes.contains({1, 2, 3}));
    EXPECT_FALSE(r().sections.transparent_meshes.contains({1, 2, 3}));
    ASSERT_TRUE(r().micro.instances.contains({1, 2, 3}));
    EXPECT_EQ(r().micro.instances.at({1, 2, 3}).size(), 3u);
    unsigned old_buffer = r().sections.chunk_meshes.at({1, 2, 3}).vertex_buffer.id;
    r().upload_chunk({1, 2, 3}, m);
    // Only a live buffer is asked for. GL may hand out a deleted name again, so comparing the new
    // id with the old one would prove nothing.
    EXPECT_NE(r().sections.chunk_meshes.at({1, 2, 3}).vertex_buffer.id, 0u);
    (void)old_buffer;
    // Uploading an empty mesh is how a section is taken out: its entries must go and not linger
    // with zero indices.
    r().upload_chunk({1, 2, 3}, mesh::ChunkMeshes{});
    EXPECT_TRUE(r().sections.chunk_meshes.empty());
    EXPECT_TRUE(r().sections.water_meshes.empty());
    EXPECT_TRUE(r().micro.instances.empty());

    std::unordered_map<std::uint16_t, std::pair<std::vector<mesh::Vertex>, std::vector<std::uint32_t>>> models;
    models[5] = {std::vector<mesh::Vertex>(3), {0, 1, 2}};
    models[6] = {std::vector<mesh::Vertex>(3), {}};  // no indices: never uploaded
    r().sync_micro_models(models);
    ASSERT_EQ(r().micro.geometry.size(), 1u);
    unsigned id = r().micro.geometry.at(5).vertex_buffer.id;
    // A second sync with the same models must keep the buffer already there, which the unchanged
    // id shows.
    r().sync_micro_models(models);
    EXPECT_EQ(r().micro.geometry.at(5).vertex_buffer.id, id);
}

TEST_F(Gl, SlotBuffersGrowAndClear) {
    // This reference stays valid only while the vector does not grow, which the size check after
    // the slot 3 calls also confirms.
    auto& res = r().players.resources[0];
    r().upload_entity_vertices(0, std::vector<mesh::Vertex>(1));
    ASSERT_TRUE(res.slot(SlotBuffer::Entity).buffer);
    // One vertex is 44 bytes. A quarter is added for growth, giving 55, and that is rounded up to
    // a multiple of four: 56.
    EXPECT_EQ(res.slot(SlotBuffer::Entity).buffer->size, 56u);
    unsigned id = res.slot(SlotBuffer::Entity).buffer->id;
    r().upload_entity_vertices(0, std::vector<mesh::Vertex>(1));
    EXPECT_EQ(res.slot(SlotBuffer::Entity).buffer->id, id);  // reused
    // An empty upload drops the buffer and sets the count to zero, so nothing old can be drawn.
    r().upload_entity_vertices(0, {});
    EXPECT_FALSE(res.slot(SlotBuffer::Entity).buffer);
    EXPECT_EQ(res.slot(SlotBuffer::Entity).count, 0u);
    // Slots past the players change nothing.
    r().upload_entity_vertices(3, std::vector<mesh::Vertex>(1));
    r().set_spawn_markers(3, {{0, 0, 0}});
    EXPECT_EQ(r().players.resources.size(), 1u);

    // Each block outline has 12 edges of 6 vertices, so three blocks make 3 * 72 = 216.
    r().set_ghost_wireframe(0, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {1, 0, 0});
    EXPECT_EQ(res.slot(SlotBuffer::GhostWire).count, 216u);
    r().set_ghost_wireframe(0, {}, {1, 0, 0});
    EXPECT_FALSE(res.slot(SlotBuffer::GhostWire).buffer);
    // A crack covers the six faces of one block with two triangles each, hence 36 vertices.
    // Passing nullopt removes it again.
    r().set_crack_overlay(0, std::pair{BlockPos{0, 0, 0}, std::uint8_t{9}});
    EXPECT_EQ(res.slot(SlotBuffer::Crack).count, 36u);
    r().set_crack_overlay(0, std::nullopt);
    EXPECT_FALSE(res.slot(SlotBuffer::Crack).buffer);
}

// Stone blocks and a pool of water seen from a fixed camera.
void build_golden_scene(World& w) {
    // A floor 13 blocks square with a pool 5 blocks square in its middle: stone is laid first and
    // water then replaces it near the centre.
    for (int x = -6; x <= 6; ++x)
        for (int z = -6; z <= 6; ++z) {
            w.set_block(x, 10, z, block::STONE);
            if (std::abs(x) <= 2 && std::abs(z) <= 2) w.set_block(x, 10, z, block::WATER);
        }
    // A pillar two blocks high and a single block opposite give the picture vertical faces as
    // well.
    w.set_block(4, 11, -3, block::STONE);
    w.set_block(4, 12, -3, block::STONE);
    w.set_block(-4, 11, 2, block::STONE);
    // Runs last because it reaches only chunks that exist, and placing the blocks is what creates
    // them. The byte means full sky light and no block light.
    for (auto& [k, c] : w.chunks) c.light.fill(0xF0);
}

// Draws a fixed scene at a fixed time of day and compares it with the picture stored in the source
// tree, allowing for small differences between drivers.
TEST_F(Gl, GoldenImage) {
    auto made = Renderer::new_headless(160, 90, test_layers(), true);
    ASSERT_TRUE(made) << made.error();
    auto& gr = **made;
    World w;
    build_golden_scene(w);
    // The floor crosses x = 0 and z = 0, so it is spread over several sections, each of which
    // needs its own upload.
    for (auto& [k, c] : w.chunks) gr.upload_chunk(k, mesh::build_chunk_meshes(k, w, reg()));
    auto cam = camera_uniform_for_view({9, 17, 11}, 0.7f, -0.55f, 70, 160 / 90.0f);
    cam.sun_dir = compute_sun(10000);
    gr.write_camera(0, cam);
    auto out = temp_dir() / "golden.png";
    ASSERT_TRUE(gr.render_to_png(out.string()));
    EXPECT_EQ(gr.frame.gl_errors, 0u);

    const auto golden = std::filesystem::path(test::source_dir()) / "tests/render/golden/stone_and_water.png";
    // Setting this variable, to whatever value, replaces the stored picture with the one just
    // drawn. The comparison below then sees two equal pictures, so look at the new file before
    // keeping it.
    if (std::getenv("MORVATEL_UPDATE_GOLDEN")) std::filesystem::copy_file(out, golden, std::filesystem::copy_options::overwrite_existing);
    int w1, h1, n1, w2, h2, n2;
    stbi_uc* got = stbi_load(out.string().c_str(), &w1, &h1, &n1, 4);
    stbi_uc* want = stbi_load(golden.string().c_str(), &w2, &h2, &n2, 4);
    ASSERT_TRUE(got);
    ASSERT_TRUE(want) << "missing " << golden;
    // The loop indexes both pictures with the first one's size, so the sizes must agree before it
    // starts.
    ASSERT_EQ(w1, w2);
    ASSERT_EQ(h1, h2);
    // Counts colour bytes, not pixels, that are more than 3 steps off. At 160 by 90 the limit is
    // 14400 / 200 = 72 bytes out of 57600.
    int bad = 0;
    for (int i = 0; i < w1 * h1 * 4; ++i)
        if (std::abs(int(got[i]) - int(want[i])) > 3) ++bad;
    EXPECT_LE(bad, w1 * h1 / 200) << "pixels differ from the golden picture";
    stbi_image_free(got);
    stbi_image_free(want);
}

TEST_F(Gl, LeavesAtNoonAreLitLikeStone) {
    // Every layer white, so only the light tells the two halves apart.
    auto layers = test_layers();
    for (auto& l : layers) l.assign(16 * 16 * 4, 255);
    auto made = Renderer::new_headless(64, 64, std::move(layers), true);
    ASSERT_TRUE(made) << made.error();
    auto& lr = **made;
    World w;
    for (int x = -8; x <= 8; ++x)
        for (int z = -8; z <= 8; ++z) {
            // On a stone floor, so the leaves' bottom faces are hidden and only
            // their tops are seen.
            w.set_block(x, 10, z, block::STONE);
            // Stone fills the half with negative x and leaves the other, so one frame shows both
            // under the same light.
            w.set_block(x, 11, z, x < 0 ? block::STONE : block::OAK_LEAVES);
        }
    for (auto& [k, c] : w.chunks) c.light.fill(0xF0);  // open sky, no block light
    for (auto& [k, c] : w.chunks) lr.upload_chunk(k, mesh::build_chunk_meshes(k, w, reg()));
    // The tops are 18 blocks below the eye and the view is 40 degrees wide, so it reaches about
    // 6.5 blocks to each side and the sampled middle row stays on the floor.
    auto cam = camera_uniform_for_view({0.5f, 30, 0.5f}, 0, -1.5f, 40, 1);
    cam.sun_dir = compute_sun(12000);
    lr.write_camera(0, cam);
    lr.hud.hide_primary_crosshair = true;
    lr.render({{0, 0, 64, 64, 0}});
    auto px = lr.read_color_target();
    auto luma = [&](int x, int y) {
        const auto* p = &px[(std::size_t(y) * 64 + x) * 4];
        return int(p[0]) + int(p[1]) + int(p[2]);
    };
    // Columns 16 and 48 lie about three blocks to either side of the middle, well away from the
    // seam between the halves.
    const int stone = luma(16, 32), leaves = luma(48, 32);
    // A black frame would pass the ratio below with 0 >= 0, so stone must be lit first.
    EXPECT_GT(stone, 0);
    // Leaves must reach at least 80 percent of stone's summed colour; whole-number multiplication
    // avoids rounding.
    EXPECT_GE(leaves * 10, stone * 8) << "leaves " << leaves << " stone " << stone;
    EXPECT_EQ(lr.frame.gl_errors, 0u);
}

TEST_F(Gl, SplitScreenDrawsEachSlotInItsHalf) {
    auto made = Renderer::new_headless(128, 64, test_layers(), true);
    ASSERT_TRUE(made) << made.error();
    auto& sr = **made;
    // A new renderer has resources for one player only, so slot 1 needs its own before a camera is
    // written to it.
    sr.players.resources.push_back(sr.create_player_resources());
    World w;
    // From -20 to 20 the floor touches sections -2 to 1 on both axes, 16 in all, enough for
    // culling to have something to drop.
    for (int x = -20; x <= 20; ++x)
        for (int z = -20; z <= 20; ++z) w.set_block(x, 0, z, block::STONE);
    for (auto& [k, c] : w.chunks) {
        c.light.fill(0xF0);
        sr.upload_chunk(k, mesh::build_chunk_meshes(k, w, reg()));
    }
    // Slot 0 looks at the sky, slot 1 straight down at the floor.
    sr.write_camera(0, camera_uniform_for_view({0, 5, 0}, 0, 1.2f, 70, 1));
    sr.write_camera(1, camera_uniform_for_view({0, 5, 0}, 0, -1.5f, 70, 1));
    // Pure blue stands for sky: a pixel no block covers reads as 0 red and 255 blue.
    sr.frame.clear_color = {0, 0, 1};
    sr.hud.hide_primary_crosshair = true;
    auto screens = compute_screen_layout(2, 128, 64);
    ASSERT_EQ(screens, (std::vector<Screen>{{0, 0, 64, 64, 0}, {64, 0, 64, 64, 1}}));
    sr.render(screens);
    auto px = sr.read_color_target();
    auto at = [&](int x, int y) { return &px[(std::size_t(y) * 128 + x) * 4]; };
    EXPECT_EQ(at(10, 10)[2], 255);  // sky in the left half
    EXPECT_EQ(at(10, 10)[0], 0);
    EXPECT_LT(at(118, 10)[2], 250);  // floor in the right half
    EXPECT_GT(at(118, 10)[0], 0);
    // The counters add up over both views, and a section is either drawn or culled in each, so 16
    // floor sections give 32.
    EXPECT_EQ(sr.frame.chunks_culled + sr.frame.chunks_drawn, 2 * sr.sections.chunk_meshes.size());
    EXPECT_GT(sr.frame.chunks_culled, 0u);  // the sky view sees no floor section
    EXPECT_EQ(sr.frame.gl_errors, 0u);
}

TEST(Renderer, ConstructionAndTargets) {
    auto made = Renderer::new_headless(320, 180, test_layers(), true);
    ASSERT_TRUE(made) << made.error();
    auto& rr = **made;
    EXPECT_EQ(rr.textures.layers, 506u);
    EXPECT_EQ(rr.textures.resolution, 16u);
    EXPECT_EQ(rr.players.resources.size(), 1u);
    EXPECT_FALSE(rr.frame.offscreen);

    struct Case {
        float scale;
        // Off-screen sizes round to the nearest pixel: 320 * 0.998 = 319.36 gives 319 and 180 *
        // 0.998 = 179.64 gives 180. A scale of 0.9995 counts as full size and needs no extra
        // target, and a 1 by 1 window stays 1 by 1 at half scale.
        std::uint32_t w, h;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> expect;
    } cases[] = {
        {0.9995f, 320, 180, std::nullopt}, {0.998f, 320, 180, std::pair{319u, 180u}},
        {0.5f, 1280, 720, std::pair{640u, 360u}}, {0.5f, 1, 1, std::pair{1u, 1u}},
    };
    for (const auto& c : cases) {
        rr.frame.render_scale = c.scale;
        rr.resize(c.w, c.h);
        ASSERT_EQ(rr.frame.offscreen.has_value(), c.expect.has_value()) << c.scale;
        if (c.expect) {
            EXPECT_EQ((std::pair{rr.frame.offscreen->color.width, rr.frame.offscreen->color.height}), *c.expect);
        }
    }
    rr.resize(0, 500);  // a minimised window keeps everything
    EXPECT_EQ(rr.frame.width, 1u);
    EXPECT_EQ(rr.frame.headless_target->color.width, 1u);
    rr.set_render_scale(1.0f);
    EXPECT_FALSE(rr.frame.offscreen);

    // A device that holds fewer layers drops designs, never base layers.
    rr.textures.max_layers = 508;
    rr.rebuild_block_textures(std::vector<Layer>(4, Layer(32 * 32 * 4, 9)));
    EXPECT_EQ(rr.textures.layers, 508u);
    rr.textures.max_layers = 4096;
    // With ample room both designs fit, 506 + 2 = 508. Their sides of 8 texels, like the 32 above,
    // differ from the base layers' 16, so designs need not match that size.
    rr.rebuild_block_textures(std::vector<Layer>(2, Layer(8 * 8 * 4, 9)));
    EXPECT_TRUE(rr.textures.frames_shown.empty());  // no pack in force
    EXPECT_EQ(rr.textures.layers, 508u);
    EXPECT_EQ(rr.frame.gl_errors, 0u);

    // The byte count is right here, so it is the width of 4097 that must be refused. The next call
    // has an allowed size but 15 bytes where 2 * 2 * 4 = 16 are needed.
    EXPECT_FALSE(rr.upload_painting_image(1, 4097, 1, std::vector<std::uint8_t>(4097 * 4)));
    EXPECT_FALSE(rr.upload_painting_image(1, 2, 2, std::vector<std::uint8_t>(15)));
    EXPECT_FALSE(rr.pictures.textures.contains(1));
    // In 32-bit arithmetic 0x10000 * 0x10000 wraps to 0, so a size check done that way could be
    // fooled; the upload must still be refused.
    EXPECT_FALSE(rr.upload_painting_image(1, 0x10000, 0x10000, std::vector<std::uint8_t>(4)));
    EXPECT_TRUE(rr.upload_painting_image(1, 2, 2, std::vector<std::uint8_t>(16)));
    EXPECT_EQ(rr.pictures.textures.at(1).width, 2u);
}

TEST(Renderer, PureHelpers) {
    // Sizes grow by a quarter and round up to a multiple of four: 60 + 15 = 75 becomes 76, and 4 +
    // 1 = 5 becomes 8.
    struct Grow {
        std::uint64_t len, size;
    } grow[] = {{44, 56}, {56, 72}, {60, 76}, {3, 4}, {4, 8}, {1584, 1980}};
    for (auto g : grow) EXPECT_EQ(dynamic_buffer_size(g.len), g.size) << g.len;

    auto cross = crosshair_vertices(640, 360);
    // Clip space spans 2 over the window, so on 640 by 360 these are 6 / 320 = 0.01875 and 1 / 180
    // = 0.00556: six pixels along an arm and one across it.
    EXPECT_NEAR(cross[1].position[0], 0.01875f, 1e-6);
    EXPECT_NEAR(cross[2].position[1], 0.00556f, 1e-5);

    // The side follows from the byte count: 4096 / 4 = 1024 texels, which is 32 squared. An empty
    // list falls back to 16.
    EXPECT_EQ(layer_side({Layer(4096)}), 32u);
    EXPECT_EQ(layer_side({Layer(1024)}), 16u);
    EXPECT_EQ(layer_side({}), 16u);
    EXPECT_EQ(design_layers_that_fit(4, 508), 2u);
    // A limit below the 506 base layers must give zero, not a wrapped-around unsigned number.
    EXPECT_EQ(design_layers_that_fit(4, 256), 0u);

    EXPECT_EQ(viewport_for_screen({960, 0, 960, 1080, 1}, 0.5f), (Viewport{480, 0, 480, 540}));

    auto m = viewmodel_projection(0);
    // The argument divides this entry, and 0 is raised to 0.0001 to avoid a division by zero. The
    // numerator is the cotangent of 27.5 degrees, so the field of view is 55 degrees.
    EXPECT_FLOAT_EQ(m[0], 1.9209821f / 0.0001f);
    // Applies the depth and w rows of the column-major matrix to a point on the view axis. Depth
    // must run from 0 at 0.01 in front of the eye to 1 at 10.
    auto depth = [&](float z) { return (m[10] * z + m[14]) / (m[11] * z); };
    EXPECT_NEAR(depth(-0.01f), 0.0f, 1e-5);
    EXPECT_NEAR(depth(-10.0f), 1.0f, 1e-5);

    auto edge = thick_edge({0, 0, 0}, {1, 0, 0}, {1, 1, 1, 1}, 0.01f);
    // An edge is one quad of two triangles, widened by the thickness in both directions across the
    // edge. Vertices 0, 2 and 5 are three of its corners.
    EXPECT_EQ(edge[0].position, (std::array<float, 3>{0, -0.01f, -0.01f}));
    EXPECT_EQ(edge[2].position, (std::array<float, 3>{1, 0.01f, 0.01f}));
    EXPECT_EQ(edge[5].position, (std::array<float, 3>{0, 0.01f, 0.01f}));
    auto box = build_wireframe_cube_colored_t({0, 0, 0}, {1, 1, 1, 1}, 0.01f);
    ASSERT_EQ(box.size(), 72u);
    // The box stands 0.002 outside the block on each side, which keeps its lines off the block's
    // own faces.
    EXPECT_FLOAT_EQ(box[0].position[0], -0.002f);
    EXPECT_FLOAT_EQ(box[1].position[0], 1.002f);
    auto crack = build_crack_cube({0, 0, 0}, 9);
    ASSERT_EQ(crack.size(), 36u);
    EXPECT_EQ(crack[0].tex_layer, 216u);

    auto screens = compute_screen_layout(3, 101, 51);
    ASSERT_EQ(screens.size(), 3u);
    // Odd sizes leave a spare pixel: 51 rows split into 25 above and 51 - 25 = 26 below, while the
    // left column is 101 / 2 = 50 wide.
    EXPECT_EQ(screens[2], (Screen{0, 25, 50, 26, 2}));
    // More players than the layout can split gives a single full screen for slot 0.
    EXPECT_EQ(compute_screen_layout(5, 10, 10), (std::vector<Screen>{{0, 0, 10, 10, 0}}));

    // A box straddling a plane is inside; one wholly behind the eye is not.
    auto f = Frustum::from_view_proj(camera_uniform_for_view({0, 0, 0}, 0, 0, 70, 1).view_proj);
    EXPECT_TRUE(f.contains_aabb({-1, -1, -10}, {1, 1, 10}));
    // With yaw and pitch 0 the eye looks toward negative z, so a box from z = 5 to 10 lies behind
    // it.
    EXPECT_FALSE(f.contains_aabb({-1, -1, 5}, {1, 1, 10}));
    auto sun = compute_sun(12000);
    EXPECT_FLOAT_EQ(sun[3], 1.0f);
    // Daylight never reaches zero at time 0: a floor of 0.05 remains, the night value the track
    // test uses.
    EXPECT_NEAR(compute_sun(0)[3], 0.05f, 1e-6);
}

TEST(Png, WriteFailuresAreErrors) {
    // 64 bytes are right for 4 by 4 RGBA. The 4 by 5 call below would need 80 and must fail
    // without leaving a file behind.
    std::vector<std::uint8_t> px(4 * 4 * 4, 200);
    auto dir = temp_dir();
    EXPECT_TRUE(write_png((dir / "ok.png").string(), 4, 4, px));
    EXPECT_TRUE(std::filesystem::exists(dir / "ok.png"));
    EXPECT_FALSE(write_png((dir / "missing/x.png").string(), 4, 4, px));
    EXPECT_FALSE(write_png((dir / "x.jpg").string(), 4, 4, px));
    EXPECT_FALSE(write_png((dir / "short.png").string(), 4, 5, px));
    EXPECT_FALSE(std::filesystem::exists(dir / "short.png"));
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

// Runs the whole screenshot command and checks the result only roughly, since the landscape itself
// may change: blue sky above, and something clearly different below.
TEST(Screenshot, WritesRecognisableLandscape) {
    auto path = temp_dir() / "world.png";
    ASSERT_EQ(run_screenshot({"--screenshot", path.string()}), 0);
    int w, h, n;
    stbi_uc* px = stbi_load(path.string().c_str(), &w, &h, &n, 4);
    ASSERT_TRUE(px);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    // Sky at the top, land below it.
    auto at = [&](int x, int y) { return px + (std::size_t(y) * w + x) * 4; };
    EXPECT_GT(at(640, 2)[2], at(640, 2)[0]);
    // Looks at every 16th column, 80 in all, and wants more than half of them to differ in blue by
    // over 20 between a row near the bottom and one near the top.
    int differing = 0;
    for (int x = 0; x < w; x += 16)
        if (std::abs(int(at(x, h - 5)[2]) - int(at(x, 2)[2])) > 20) ++differing;
    EXPECT_GT(differing, 40);
    stbi_image_free(px);
}

}  // namespace
}  // namespace morvatel
