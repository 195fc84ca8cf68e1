// Designs on screen: real worlds saved in a temp folder, entered as the
// lobby enters them and drawn by the real renderer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/camera_frame.hpp"
#include "app/game_state.hpp"
#include "finish_meshing.hpp"
#include "app/sky.hpp"
#include "app/viewport_models.hpp"
#include "entered_world.hpp"
#include "models/entity_vertices.hpp"
#include "render/screenshot.hpp"
#include "save/native_world_io.hpp"
#include "save/save.hpp"
#include "save/world_meta.hpp"
#include "temp_worlds.hpp"
#include "world/block_ids.hpp"
#include "world/wardrobe_store.hpp"

namespace morvatel {
namespace designed_world_render {

namespace fs = std::filesystem;

constexpr std::uint32_t SIZE = 64;
constexpr std::uint32_t MAGENTA = 0xffff00ffu;  // 0xAABBGGRR

OverrideSet stone_design(std::uint32_t rgba) {
    OverrideSet s;
    DesignLibrary lib;
    NamedDesign d;
    d.name = "Design 1";
    d.faces = AuthoredFaces::solid(rgba);
    lib.push_design(std::move(d));
    s.block_designs.emplace_back(block::STONE, std::move(lib));
    return s;
}

// A game with a renderer, its profile and worlds in a folder of its own.
struct Fixture {
    fs::path old_cwd = fs::current_path();
    fs::path dir = fs::temp_directory_path() / ("morvatel-designed-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    test::TempWorlds worlds;
    std::unique_ptr<GameState> gs;

    Fixture() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        gs = GameState::create(nullptr);
        gs->display.settings.render_distance = 1;
        auto made = Renderer::new_headless(SIZE, SIZE, flat_block_layers(gs->sim.registry));
        if (made) gs->renderer = std::move(*made);
        else ADD_FAILURE() << made.error();
    }
    ~Fixture() {
        fs::current_path(old_cwd);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static void new_world(const std::string& name, std::optional<std::vector<std::uint8_t>> designs = {}) {
        WorldMeta meta = WorldMeta::create_at(name, 0, 7);
        meta.world_type = "flat";
        meta.time_lock = "day";
        meta.world_override = std::move(designs);
        ASSERT_TRUE(save::save_world_meta(name, meta));
    }
    void enter(const std::string& name) {
        gs->enter_world(name);
        test::load_fully(*gs);
        test::finish_meshing(*gs);
    }
    // A wall facing the player from `z`, the block chosen by the cell's x.
    void wall(std::int32_t z, std::int32_t y0, std::int32_t y1, auto block_at) {
        for (std::int32_t x = -8; x <= 8; ++x)
            for (std::int32_t y = y0; y <= y1; ++y) gs->sim.world.set_block(x, y, z, block_at(x));
    }
    // The first player's view from `eye` along -z, drawn as a frame draws it.
    std::vector<std::uint8_t> look_from(std::array<float, 3> eye) {
        PlayerSlot& p = gs->players.slots[0];
        p.position = {eye[0], eye[1] - EYE_HEIGHT, eye[2]};
        p.camera.eye = eye;
        p.camera.yaw = 0;
        p.camera.pitch = 0;
        Renderer& r = *gs->renderer;
        const auto screens = compute_screen_layout(1, r.frame.width, r.frame.height);
        const SkyLight sky = compute_sky_light(gs->sim.world.time_lock, gs->sim.clock.time_of_day, 0);
        r.frame.clear_color = sky.clear_colour;
        r.hud.hide_primary_crosshair = true;
        CameraUniform cam = camera_frame::viewport_uniform(*gs, screens[0]);
        cam.sun_dir = {sky.sun_dir[0], sky.sun_dir[1], sky.sun_dir[2], sky.sky_factor};
        cam.fog = fog_distances(false, gs->display.settings.render_distance);
        cam.params[0] = 1;
        r.write_camera(0, cam);
        auto entities = build_viewport_entity_vertices(gs->sim.entities, gs->sim.world, gs->sim.registry, nullptr,
                                                       static_cast<std::uint32_t>(gs->sim.clock.tick_count), eye);
        viewport_models::draw_viewport(*gs, 0, sky.sky_factor, 1.0f, entities);
        r.render(screens);
        return r.read_color_target();
    }
};

struct Rgb {
    int r, g, b;
};
Rgb at(const std::vector<std::uint8_t>& px, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * SIZE + x) * 4;
    return {px[i], px[i + 1], px[i + 2]};
}
bool magenta(Rgb c) { return c.r > 120 && c.b > 120 && c.g < c.r / 3 && c.g < c.b / 3; }
bool grey(Rgb c) { return std::abs(c.r - c.g) < 16 && std::abs(c.g - c.b) < 16 && c.r > 40; }
std::size_t count(const std::vector<std::uint8_t>& px, std::uint32_t x0, std::uint32_t x1, bool (*is)(Rgb)) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < SIZE; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) n += is(at(px, x, y));
    return n;
}
std::size_t changed(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::uint32_t x0,
                    std::uint32_t x1) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < SIZE; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
            const Rgb p = at(a, x, y), q = at(b, x, y);
            n += p.r != q.r || p.g != q.g || p.b != q.b;
        }
    return n;
}

// Above the flat ground, so every view is of the walls alone.
constexpr std::array<float, 3> EYE{0.5f, 90.5f, 0.5f};
// Stone and planks meet at x 1 on the wall, some 41 pixels across; the
// empty hand is at the bottom right.
constexpr std::uint32_t LEFT_END = 24, RIGHT_START = 44;

// The player's stone design is worn by the stone of a world saved and loaded
// again, and not by its planks; with remember off the stone is grey again.
TEST(DesignedWorldRender, PlayersStoneDesignShowsWhereStoneIsUnlessRememberIsOff) {
    Fixture f;
    ASSERT_TRUE(f.gs->renderer);
    ASSERT_TRUE(wardrobe_store::save(stone_design(MAGENTA)));
    Fixture::new_world("w");
    f.enter("w");
    f.wall(-3, 86, 95, [](std::int32_t x) { return x < 1 ? block::STONE : block::OAK_PLANKS; });
    ASSERT_TRUE(f.gs->save_current_world());

    f.enter("w");
    ASSERT_EQ(f.gs->sim.world.get_block(-2, 90, -3), block::STONE) << "the wall came back from disk";
    auto px = f.look_from(EYE);
    EXPECT_EQ(count(px, 0, LEFT_END, magenta), std::size_t{LEFT_END} * SIZE) << "all the stone wears the design";
    EXPECT_EQ(count(px, RIGHT_START, SIZE, magenta), 0u) << "the planks keep their look";

    save_remember(false);
    f.enter("w");
    px = f.look_from(EYE);
    EXPECT_EQ(count(px, 0, SIZE, magenta), 0u);
    EXPECT_EQ(count(px, 0, LEFT_END, grey), std::size_t{LEFT_END} * SIZE) << "stone at its stock look";
    EXPECT_EQ(f.gs->renderer->frame.gl_errors, 0u);
}

// A world carrying its own design and two creatures from the Rig Studio,
// saved and loaded: its stone wears the world's design rather than the
// player's, and both creatures stand where they were left.
TEST(DesignedWorldRender, WorldDesignsAndTwoRigsComeBackTogether) {
    Fixture f;
    ASSERT_TRUE(f.gs->renderer);
    ASSERT_TRUE(wardrobe_store::save(stone_design(0xff0000ffu)));  // the player's red, under the world's magenta
    Fixture::new_world("rigs", stone_design(MAGENTA).to_blob_bytes().value());
    f.enter("rigs");
    f.wall(-6, 85, 95, [](std::int32_t) { return block::STONE; });
    const auto planks = [](SkeletonKind k, std::string name) {
        RiggedModel m{k, std::move(name), {}};
        for (std::uint64_t i = 0; i < 7; ++i) m.parts.push_back({i, block::OAK_PLANKS, std::nullopt});
        return m;
    };
    f.gs->sim.world.rig_displays = {{{-1.2f, 89, -3.5f}, 0, planks(SkeletonKind::Biped, "left")},
                                    {{2.2f, 89, -3.5f}, 0, planks(SkeletonKind::Quadruped, "right")}};
    ASSERT_TRUE(f.gs->save_current_world());

    f.enter("rigs");
    ASSERT_EQ(f.gs->sim.world.rig_displays.size(), 2u);
    ASSERT_TRUE(f.gs->workshop.world_override) << "the metadata kept the world's designs";
    const auto both = f.look_from(EYE);
    const auto shown = f.gs->sim.world.rig_displays;
    f.gs->sim.world.rig_displays.clear();
    const auto none = f.look_from(EYE);
    f.gs->sim.world.rig_displays = shown;

    EXPECT_GT(count(none, 0, SIZE, magenta), std::size_t{SIZE} * SIZE * 9 / 10) << "the wall wears the world's design";
    EXPECT_GT(changed(none, both, 0, LEFT_END), 40u) << "the left creature";
    EXPECT_GT(changed(none, both, RIGHT_START, SIZE), 40u) << "the right creature";
    EXPECT_EQ(f.gs->renderer->frame.gl_errors, 0u);
}

// A world made elsewhere travels as an archive: imported here, its stone
// wears the designs its metadata brought, with nothing in the wardrobe.
TEST(DesignedWorldRender, AnImportedWorldWearsItsOwnDesigns) {
    Fixture f;
    ASSERT_TRUE(f.gs->renderer);
    World made;
    for (std::int32_t x = -8; x <= 8; ++x)
        for (std::int32_t y = 86; y <= 95; ++y) made.set_block(x, y, -3, block::STONE);
    WorldMeta meta = WorldMeta::create_at("Painted", 0, 0);
    meta.world_type = "flat";
    meta.time_lock = "day";
    meta.world_override = stone_design(MAGENTA).to_blob_bytes().value();
    ASSERT_TRUE(save::write_world_folder("painted", meta, WorldSave{}, made));
    auto archive = native_world_io::export_world_native("painted");
    ASSERT_TRUE(archive) << archive.error();
    std::error_code ec;
    fs::remove_all(f.worlds.dir() / "painted", ec);

    auto folder = native_world_io::import_world_native(*archive);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(save::load_world_meta(*folder).world_override, meta.world_override);
    f.enter(*folder);
    const auto px = f.look_from(EYE);
    EXPECT_EQ(count(px, 0, LEFT_END, magenta), std::size_t{LEFT_END} * SIZE);
    EXPECT_EQ(f.gs->renderer->frame.gl_errors, 0u);
}

}  // namespace designed_world_render
}  // namespace morvatel
