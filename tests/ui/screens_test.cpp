/*
 * Checks splash timing, loading cards, section meshes and the change of world without opening a
 * window. The timing tests pass chosen durations and time points into the functions, so they never
 * wait. The meshing tests fill a World, call chunk_meshes::build for one section and compare the
 * vertex counts and texture layers that come back. The last test drives a GameState with a
 * headless renderer through meshing, upload and entering another world, so its steps depend on
 * their order.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/chunk_meshes.hpp"
#include "app/game_state.hpp"
#include "finish_meshing.hpp"
#include "render/renderer.hpp"
#include "render/screenshot.hpp"
#include "ui/loading_screen.hpp"
#include "ui/splash_ui.hpp"
#include "ui_fixture.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;

TEST(Splash, FadeTable) {
    auto f = splash_frame(300ms);
    EXPECT_EQ(f.title_alpha, 127);
    EXPECT_EQ(f.line_alpha, 0);
    EXPECT_EQ(f.bar_alpha, 0);
    f = splash_frame(1000ms);
    EXPECT_EQ(f.title_alpha, 255);
    EXPECT_EQ(f.line_alpha, 255);
    EXPECT_EQ(f.bar_alpha, 255);
    // The three fill samples lie on one line of 0.2 units per millisecond over a 240-unit bar: 40
    // at 1000 ms, 120 at 1400 ms and the full 240 at 2000 ms, the moment splash_done turns true.
    EXPECT_NEAR(240 * f.fill, 40, 1e-3);
    EXPECT_NEAR(240 * splash_frame(1400ms).fill, 120, 1e-3);
    EXPECT_FALSE(splash_done(1990ms));
    EXPECT_TRUE(splash_done(2000ms));
    EXPECT_FLOAT_EQ(splash_frame(2000ms).fill, 1.0f);
    // A negative elapsed time must clamp to the start of the animation instead of running it
    // backwards.
    EXPECT_EQ(splash_frame(-5ms).u, 0.0f);
}

TEST(LoadingScreen, CardsSeedAndShuffle) {
    auto cards = builtin_loading_cards();
    ASSERT_EQ(cards.size(), 21u);
    EXPECT_EQ(cards[0].title, "Hold to mine");
    EXPECT_EQ(cards[17].kind, CardKind::New);
    EXPECT_EQ(std::count_if(cards.begin(), cards.end(), [](auto& c) { return c.kind == CardKind::Tip; }), 17);

    // Spells out the hash for "abc": start from the constant, then for each character multiply by
    // 31 and add its code (97, 98, 99). The ull suffix keeps the arithmetic in 64 bits. A changed
    // hash gives worlds another card order.
    std::uint64_t want = ((0xabcd1234ull * 31 + 97) * 31 + 98) * 31 + 99;
    EXPECT_EQ(loading_seed("abc"), want);

    EXPECT_TRUE(shuffle_no_repeat(0, 1, std::nullopt).empty());
    // With a single card there is nothing else to open with, so the card to avoid is returned all
    // the same.
    EXPECT_EQ(shuffle_no_repeat(1, 1, 0), (std::vector<std::size_t>{0}));
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        auto o = shuffle_no_repeat(21, seed, std::nullopt);
        auto sorted = o;
        std::sort(sorted.begin(), sorted.end());
        // Sorted, the order must read 0 to 20, which proves that no card is dropped or dealt
        // twice.
        for (std::size_t i = 0; i < 21; ++i) ASSERT_EQ(sorted[i], i);
        EXPECT_NE(shuffle_no_repeat(21, seed, o[0])[0], o[0]) << "the avoided card must not open the next cycle";
    }
}

TEST(LoadingScreen, RotationEverySixSecondsAndReshuffle) {
    auto t0 = Clock::now();
    auto s = LoadingState::create("world", t0);
    ASSERT_EQ(s.order.size(), 21u);
    EXPECT_EQ(s.order, LoadingState::create("world", t0).order) << "a world always starts with the same cards";
    auto first = s.order[0];
    s.maybe_rotate(t0 + 5900ms);
    EXPECT_EQ(s.position, 0u);
    s.maybe_rotate(t0 + 6s);
    EXPECT_EQ(s.position, 1u);
    auto t = t0 + 6s;
    // One rotation has happened already, so 19 more bring the position to 20, the last of the 21
    // cards.
    for (int i = 0; i < 19; ++i) {
        t += 6s;
        s.maybe_rotate(t);
    }
    EXPECT_EQ(s.position, 20u);
    // Copied before the next rotation, because wrapping round replaces the order. The new cycle
    // must not open with the card that was just on screen.
    auto last = s.order[20];
    t += 6s;
    s.maybe_rotate(t);
    EXPECT_EQ(s.position, 0u);
    EXPECT_NE(s.order[0], last);
    (void)first;
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

// Reduces a mesh to its distinct texture layers. Comparing the result with a one-element set shows
// both that the layer is used and that no other is.
std::set<std::uint32_t> layers_of(const std::vector<mesh::Vertex>& v) {
    std::set<std::uint32_t> out;
    for (const auto& x : v) out.insert(x.tex_layer);
    return out;
}

PlanData plan_in_state(bool latent) {
    PlanData p;
    p.develop_state = latent ? DevelopState::latent_with(3) : DevelopState::developed();
    return p;
}

// Sheets on faces, blocks in item frames and the smoke of a warning campfire
// come from the world's records when a section is meshed in play.
TEST(PlayMeshing, SheetsOnFacesTakeTheirLayers) {
    const BlockRegistry reg;
    struct Case {
        const char* name;
        FaceAttachment sheet;
        std::uint32_t layer;
    };
    // A latent print must look like blank paper, hence the same layer 166 for both; once developed
    // it takes 291. An overlay borrows the side texture of the block it imitates.
    const Case cases[] = {
        {"blank paper", FaceAttachment::blank_paper(), 166},
        {"developed print", FaceAttachment::blueprint(plan_in_state(false)), 291},
        {"latent print", FaceAttachment::blueprint(plan_in_state(true)), 166},
        {"overlay", FaceAttachment::overlay(block::GRASS), reg.tex_side(block::GRASS)},
    };
    for (const Case& c : cases) {
        World w;
        w.set_block(1, 1, 1, block::STONE);
        w.set_face_attachment({1, 1, 1}, FACE_TOP, c.sheet);
        w.set_face_attachment({1, 1, 1}, 4, c.sheet);
        auto m = chunk_meshes::build({0, 0, 0}, w, reg);
        // The same sheet lies on two faces of the stone, and the 12 vertices cover both.
        EXPECT_EQ(m.decal_vertices.size(), 12u) << c.name;
        EXPECT_EQ(layers_of(m.decal_vertices), std::set<std::uint32_t>{c.layer}) << c.name;
        // A sheet in another section is that section's.
        w.set_block(1, 17, 1, block::STONE);
        // The stone at y 17 gives the upper section something to mesh, so the absence of decals
        // there is not just the result of an empty section.
        EXPECT_TRUE(chunk_meshes::build({0, 1, 0}, w, reg).decal_vertices.empty()) << c.name;
    }
}

TEST(PlayMeshing, ItemFramesShowOnlyHeldBlocks) {
    const BlockRegistry reg;
    World w;
    w.set_block(5, 5, 5, 292);
    w.set_meta({5, 5, 5}, 3);
    // Baseline with the block placed but no record of a held item; the later counts are measured
    // against it.
    const std::size_t empty = chunk_meshes::build({0, 0, 0}, w, reg).opaque_mesh.vertices.size();
    w.insert_item_frame({5, 5, 5}, ItemFrameData{ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron), 1}});
    // A held tool adds no block geometry, so the count stays at the baseline.
    EXPECT_EQ(chunk_meshes::build({0, 0, 0}, w, reg).opaque_mesh.vertices.size(), empty);
    w.insert_item_frame({5, 5, 5}, ItemFrameData{ItemStack{Item::block(block::STONE), 1}});
    auto held = chunk_meshes::build({0, 0, 0}, w, reg).opaque_mesh.vertices;
    ASSERT_EQ(held.size(), empty + 24);
    // The held block's vertices come after the baseline ones, so skipping the first `empty`
    // vertices leaves just the 24 new ones. The assertion above keeps that slice within the
    // vector.
    EXPECT_TRUE(layers_of({held.begin() + static_cast<std::ptrdiff_t>(empty), held.end()}).contains(reg.tex_side(block::STONE)));
}

TEST(PlayMeshing, WarningCampfireColoursItsSmokeAcrossSections) {
    const BlockRegistry reg;
    // The fire near the top of section 0, its smoke rising into section 1.
    World w;
    w.set_block(8, 14, 8, block::CAMPFIRE);
    // The smoke at y 15 to 18 crosses the border between the sections, so meshing the upper one
    // has to find a fire that lies outside it.
    for (int y = 15; y <= 18; ++y) w.set_block(8, y, 8, block::CAMPFIRE_SMOKE);
    CampfireData fire;
    w.insert_campfire({8, 14, 8}, fire);
    for (ChunkKey k : {ChunkKey{0, 0, 0}, ChunkKey{0, 1, 0}}) {
        auto layers = layers_of(chunk_meshes::build(k, w, reg).opaque_mesh.vertices);
        EXPECT_TRUE(layers.contains(136)) << k.y;
        EXPECT_FALSE(layers.contains(179)) << k.y;
    }
    fire.raid_warning = true;
    // Only the record changes here, not a block. The second insert has to replace the first, and
    // both sections must then swap layer 136 for 179.
    w.insert_campfire({8, 14, 8}, fire);
    for (ChunkKey k : {ChunkKey{0, 0, 0}, ChunkKey{0, 1, 0}}) {
        auto layers = layers_of(chunk_meshes::build(k, w, reg).opaque_mesh.vertices);
        EXPECT_TRUE(layers.contains(179)) << k.y;
        EXPECT_FALSE(layers.contains(136)) << k.y;
    }
}

class WorldEntry : public TempWorldsTest {};

// Nothing of the world left behind stays on screen in the next one.
TEST_F(WorldEntry, EnteringAnotherWorldDropsEveryMeshOfTheOldOne) {
    auto gs = GameState::create(nullptr);
    auto r = Renderer::new_headless(64, 64, flat_block_layers(gs->sim.registry));
    ASSERT_TRUE(r.has_value()) << r.error();
    gs->renderer = std::move(*r);
    World& w = gs->sim.world;
    w.set_block(1, 1, 1, block::STONE);
    w.set_block(3, 1, 1, block::WATER);
    w.set_block(5, 1, 1, block::GLASS);
    w.set_block(7, 1, 1, block::CORNFLOWER);
    w.set_block(9, 1, 1, block::TALL_GRASS);
    w.set_face_attachment({1, 1, 1}, FACE_TOP, FaceAttachment::blank_paper());
    gs->mesh_and_upload({0, 0, 0});
    test::finish_meshing(*gs);
    // This reference is read again after enter_world, so that call has to keep the same renderer
    // object and empty it in place.
    const Renderer& gpu = *gs->renderer;
    // Each container must hold one entry first; otherwise the checks for emptiness below could
    // pass without anything having been dropped.
    for (std::size_t n :
         {gpu.sections.chunk_meshes.size(), gpu.sections.water_meshes.size(), gpu.sections.transparent_meshes.size(),
          gpu.sections.plant_instances.size(), gpu.sections.decal_meshes.size(), gpu.micro.instances.size()})
        ASSERT_EQ(n, 1u);

    gs->enter_world("another");
    EXPECT_TRUE(gpu.sections.chunk_meshes.empty());
    EXPECT_TRUE(gpu.sections.water_meshes.empty());
    EXPECT_TRUE(gpu.sections.transparent_meshes.empty());
    EXPECT_TRUE(gpu.sections.plant_instances.empty());
    EXPECT_TRUE(gpu.sections.decal_meshes.empty());
    EXPECT_TRUE(gpu.micro.instances.empty());
    EXPECT_TRUE(gpu.micro.billboards.empty());
}

}  // namespace
}  // namespace morvatel
