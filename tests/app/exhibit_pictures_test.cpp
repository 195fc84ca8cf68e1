/*
 * Takes exhibit pictures from numbering and fitting, through reading files, to textures and quads
 * in a headless renderer, and ends with a kiosk click on a hung picture. The drawing tests name
 * the world by hand instead of entering it, give the game a worker pool and a renderer, then call
 * exhibit_pictures::after_step several times before looking at the renderer's picture lists. A
 * picture's key ties the two halves together: it comes from the exhibit's place in the world's
 * list, so editing that list can change which picture a key stands for. The kiosk tests need no
 * renderer and drive play_frame::interact frame by frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/exhibit_pictures.hpp"
#include "app/game_state.hpp"
#include "app/play_frame.hpp"
#include "common/worker_pool.hpp"
#include "render/png_output.hpp"
#include "render/screenshot.hpp"
#include "save/worlds_folder.hpp"
#include "temp_worlds.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;
using exhibit_pictures::EXHIBIT_KEY_BASE;

// Position and yaw stay at their defaults; tests that draw or pick the exhibit set them
// afterwards.
Exhibit exhibit(std::string ref, float w, float h, Presentation p = Presentation::Wall) {
    Exhibit e;
    e.image_ref = std::move(ref);
    e.width = w;
    e.height = h;
    e.presentation = p;
    return e;
}

TEST(ExhibitPictures, KeysCountSkippedExhibitsAndPicturesKeepTheirShape) {
    // The second exhibit has a blank reference and the fourth a width of 0, so only the first and
    // third are kept. Their keys are base + 0 and base + 2, the index in the full list and not in
    // the filtered one.
    auto drawn = exhibit_pictures::renderable_exhibits(
        {exhibit("a.png", 1, 1), exhibit("  ", 1, 1), exhibit("c.png", 1, 1), exhibit("d.png", 0, 1)});
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].first, EXHIBIT_KEY_BASE);
    EXPECT_EQ(drawn[1].first, EXHIBIT_KEY_BASE + 2) << "a skipped exhibit still takes its number";

    struct Case {
        const char* name;
        float w, h;
        std::optional<float> aspect;
        float want_h, want_aspect;
    } cases[] = {
        {"2:1 picture in a square frame is W wide, W/2 high", 2, 2, 2.0f, 1, 2},
        {"1:2 picture in a square frame fills the height", 2, 2, 0.5f, 2, 0.5f},
        {"picture not yet decoded draws the frame", 3, 1.5f, std::nullopt, 1.5f, 2},
        {"an aspect of 0 counts as unknown", 3, 1.5f, 0.0f, 1.5f, 2},
    };
    for (const auto& c : cases) {
        // The quad keeps the picture's shape inside the frame. A 2 × 2 frame with aspect 2 gives
        // height 2 / 2 = 1, while aspect 0.5 keeps height 2 and narrows the width to 1. With no
        // usable aspect the frame's own is taken: 3 / 1.5 = 2.
        auto q = exhibit_pictures::fit_quad(c.w, c.h, c.aspect);
        EXPECT_FLOAT_EQ(q.height, c.want_h) << c.name;
        EXPECT_FLOAT_EQ(q.aspect, c.want_aspect) << c.name;
    }
}

// Tightly packed RGBA, four bytes a pixel with no row padding, so a 4 × 2 picture is 32 bytes.
std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
    std::vector<std::uint8_t> px;
    for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), c.begin(), c.end());
    return px;
}

// Files a world folder may hold in place of a picture: each is refused with
// its warning before anything is decoded, and none makes the reader wait.
TEST(ExhibitPictures, HostileFilesAreRefused) {
    test::TempWorlds worlds;
    const fs::path dir = save::exhibit_image_path("w", "x.png").parent_path();
    fs::create_directories(dir);
    ASSERT_TRUE(write_png((dir / "ok.png").string(), 4, 2, solid(4, 2, {9, 9, 9, 255})));
    // The link leads to a good picture in the same folder, so a refusal can only come from its
    // being a link.
    fs::create_symlink(dir / "ok.png", dir / "link.png");
    // Nothing ever writes to this pipe. An ordinary blocking open for reading would wait for a
    // writer, and the test would hang instead of failing.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    {
        // Seeking far past the end and writing one byte gives a length of 10 GiB plus one, and on
        // file systems with sparse files it takes almost no disk space.
        std::ofstream huge(dir / "huge.png");
        huge.seekp(10LL * 1024 * 1024 * 1024);
        huge.put('\0');
    }
    {
        // A real PNG signature and header chunk claiming 100000 × 100000 pixels.
        const unsigned char header[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                        0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
        // Each side is 0x000186A0, which is 65536 + 34464 = 100000. At four bytes a pixel these 33
        // bytes of file would ask for a 40 GB buffer, so the size has to be judged from the
        // header.
        std::ofstream f(dir / "wide.png", std::ios::binary);
        f.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    std::ofstream(dir / "text.png") << "not a picture";
    // A 16-bit grey picture whose pixels are missing: the picture reader would
    // read past the file's end, so it never sees formats beyond PNG and JPEG.
    std::ofstream(dir / "grey.pgm") << "P5 2555 2555 10255 ";

    // The two kinds of warning tell where a file was stopped: "cannot read" for a path or file
    // that is not accepted as a source, "decode" for one whose contents are turned down. Only the
    // start is compared, which leaves the rest of the message free to change.
    struct Case {
        const char* ref;
        const char* warning;
    } cases[] = {
        {"../../x", "exhibit: cannot read"}, {"link.png", "exhibit: cannot read"}, {"pipe.png", "exhibit: cannot read"},
        {"huge.png", "exhibit: cannot read"}, {"wide.png", "exhibit: decode wide.png failed"},
        {"text.png", "exhibit: decode text.png failed"}, {"gone.png", "exhibit: cannot read"},
        {"grey.pgm", "exhibit: decode grey.pgm failed: not a PNG or JPEG picture"},
    };
    for (const auto& c : cases) {
        auto got = exhibit_pictures::load_picture(save::exhibit_image_path("w", c.ref), c.ref, 1);
        ASSERT_FALSE(got) << c.ref;
        EXPECT_TRUE(got.error().starts_with(c.warning)) << c.ref << ": " << got.error();
    }
    // The control case: an ordinary file in the same folder still loads, carries the key it was
    // asked for, and holds 4 × 2 pixels of four bytes.
    auto ok = exhibit_pictures::load_picture(save::exhibit_image_path("w", "ok.png"), "ok.png", 5);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->key, 5u);
    EXPECT_EQ(ok->width, 4u);
    EXPECT_EQ(ok->rgba.size(), 4u * 2 * 4);
}

// A world with a red picture on a wall, a blue one standing and one whose file
// is missing: the two pictures are read, uploaded under their keys and drawn
// in their colours; the missing one draws nothing.
TEST(ExhibitPictures, AWorldsExhibitsAreDrawnAndGoWithTheWorld) {
    test::TempWorlds worlds;
    auto gs = GameState::create(nullptr);
    auto made = Renderer::new_headless(64, 32, flat_block_layers(gs->sim.registry));
    ASSERT_TRUE(made.has_value()) << made.error();
    gs->renderer = std::move(*made);
    WorkerPool here(0);
    gs->showcase.exhibit_pictures.pool = &here;
    gs->world_session.name = "w";
    const fs::path dir = save::exhibit_image_path("w", "x.png").parent_path();
    fs::create_directories(dir);
    ASSERT_TRUE(write_png((dir / "red.png").string(), 2, 2, solid(2, 2, {255, 0, 0, 255})));
    ASSERT_TRUE(write_png((dir / "blue.png").string(), 4, 2, solid(4, 2, {0, 0, 255, 255})));

    Exhibit red = exhibit("red.png", 2, 2), blue = exhibit("blue.png", 2, 2, Presentation::Standing),
            gone = exhibit("gone.png", 1, 1);
    red.x = -3, red.y = 79, red.z = 0;
    blue.x = 1, blue.y = 79, blue.z = 0;
    gone.x = 0, gone.y = 90, gone.z = 0;
    gs->sim.exhibits = {red, blue, gone};
    exhibit_pictures::after_step(*gs);
    exhibit_pictures::after_step(*gs);
    Renderer& r = *gs->renderer;
    // The missing file has no texture but still has its quad: the two paintings are the red
    // exhibit and the missing one, both on walls, and the standing blue one is the single
    // billboard.
    EXPECT_EQ(r.pictures.textures.size(), 2u);
    EXPECT_TRUE(r.pictures.textures.contains(EXHIBIT_KEY_BASE + 1));
    ASSERT_EQ(r.pictures.paintings.size(), 2u);
    ASSERT_EQ(r.pictures.billboards.size(), 1u);
    EXPECT_FLOAT_EQ(r.pictures.billboards[0].height, 1.0f) << "the 2:1 picture fits its square frame";

    exhibit_pictures::reorient(*gs);  // toward the first player, however far
    r.hud.hide_primary_crosshair = true;
    // A black background without a crosshair leaves the pictures as the source of any strong red
    // or blue found below.
    r.frame.clear_color = {0, 0, 0};
    auto cam = camera_uniform_for_view({0, 80, 5}, 0, 0, 70, 2.0f);
    // The pictures are about five blocks from the eye, far nearer than these fog distances, so fog
    // does not tint them.
    cam.fog = {500, 600, 500, 600};
    cam.sun_dir = {0, 1, 0, 1};
    r.write_camera(0, cam);
    // The standing picture was last turned toward the first player, who is not where this camera
    // is. Turning it to the camera's eye shows its face.
    r.reorient_billboards({0, 80, 5});
    r.render({{0, 0, 64, 32, 0}});
    auto px = r.read_color_target();
    bool saw_red = false, saw_blue = false;
    // Light may darken the colours, so a pixel counts from 100 upward in its own channel as long
    // as the opposite one stays near zero.
    for (std::size_t i = 0; i < px.size(); i += 4) {
        saw_red |= px[i] > 100 && px[i + 2] < 20;
        saw_blue |= px[i + 2] > 100 && px[i] < 20;
    }
    EXPECT_TRUE(saw_red);
    EXPECT_TRUE(saw_blue);

    // An edit re-reads only what changed; deleting the first moves the others' keys.
    gs->sim.exhibits.erase(gs->sim.exhibits.begin());
    // Blue moves from base + 1 to base, and the missing exhibit from base + 2 to base + 1. If
    // blue's old texture stayed under base + 1, the missing exhibit would show it.
    exhibit_pictures::after_step(*gs);
    exhibit_pictures::after_step(*gs);
    EXPECT_TRUE(r.pictures.textures.contains(EXHIBIT_KEY_BASE));
    EXPECT_FALSE(r.pictures.textures.contains(EXHIBIT_KEY_BASE + 1)) << "the old picture under a reused key goes";
    EXPECT_EQ(r.pictures.billboards.size(), 1u);

    gs->reset_for_new_world("other");
    EXPECT_TRUE(r.pictures.paintings.empty() && r.pictures.billboards.empty() && r.pictures.textures.empty());
    // A further step in the new world must not hang the old world's pictures again.
    exhibit_pictures::after_step(*gs);
    EXPECT_TRUE(r.pictures.paintings.empty() && r.pictures.billboards.empty());
    EXPECT_EQ(r.frame.gl_errors, 0u);
}

// A gallery world hangs its collection and plaques once per visit, draws a
// piece named by its key without a file, and takes it all down elsewhere.
TEST(ExhibitPictures, GalleryHangsItsCollectionOncePerVisit) {
    test::TempWorlds worlds;
    auto gs = GameState::create(nullptr);
    auto made = Renderer::new_headless(64, 32, flat_block_layers(gs->sim.registry));
    ASSERT_TRUE(made.has_value()) << made.error();
    gs->renderer = std::move(*made);
    WorkerPool here(0);
    gs->showcase.exhibit_pictures.pool = &here;
    gs->world_session.name = "w";
    gs->sim.world.world_type = "gallery";
    Renderer& r = *gs->renderer;
    // Three steps in one visit must still leave a single set of quads; hanging the collection on
    // every step would give a multiple of it.
    for (int step = 0; step < 3; ++step) exhibit_pictures::after_step(*gs);
    ASSERT_EQ(r.pictures.paintings.size(), 52u);
    EXPECT_EQ(r.pictures.textures.size(), 52u);
    EXPECT_TRUE(r.pictures.textures.contains(25) && r.pictures.textures.contains(1025));
    const PaintingQuad& plaque = r.pictures.paintings[1];
    EXPECT_EQ(plaque.image_id, 1000u);
    EXPECT_NEAR((plaque.bounds_min[1] + plaque.bounds_max[1]) / 2, 80.62f, 1e-4f);

    // No file is written in this test, so the picture can only come from the built-in pieces. The
    // edit gives 52 + 1 = 53 quads; hanging the gallery a second time would give 105.
    gs->sim.exhibits = {exhibit("stone-circle.png", 2, 2)};
    for (int step = 0; step < 2; ++step) exhibit_pictures::after_step(*gs);
    EXPECT_EQ(r.pictures.paintings.size(), 53u) << "an exhibit edit keeps the gallery's quads, once";
    EXPECT_TRUE(r.pictures.textures.contains(EXHIBIT_KEY_BASE)) << "a built-in piece needs no file";

    // The world type changes in place, without reset_for_new_world, so after_step itself has to
    // notice that the gallery is gone.
    gs->sim.world.world_type = "normal";
    gs->sim.exhibits.clear();
    exhibit_pictures::after_step(*gs);
    EXPECT_TRUE(r.pictures.paintings.empty());
    EXPECT_TRUE(r.pictures.textures.empty());
    EXPECT_EQ(r.frame.gl_errors, 0u);
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

// A kiosk visitor facing a stone wall, with a picture hung on the wall's
// west face between them.
struct Kiosk {
    static constexpr BlockPos WALL{3, 80, 0};
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    Kiosk() {
        gs->showcase.kiosk = true;
        gs->sim.play_mode = PlayMode::Creative;
        World& w = gs->sim.world;
        // The visitor at x -0.5 is in column -1 and the wall at x 3 in column 0, so the line of
        // sight crosses from one column to the other.
        for (std::int32_t cx = -1; cx <= 0; ++cx)
            for (std::int32_t cz = -1; cz <= 0; ++cz) w.mark_column_loaded(cx, cz);
        w.set_block(WALL.x, WALL.y, WALL.z, block::STONE);
        Exhibit e = exhibit("a.png", 1, 1);
        e.x = WALL.x - 1, e.y = WALL.y, e.z = WALL.z;
        e.yaw = -1.5707964f;
        gs->sim.exhibits = {e};
        PlayerSlot& s = gs->players.slots[0];
        // The position is that of the feet. Taking off EYE_HEIGHT puts the eye at y 80.5 and z
        // 0.5, level with the middle of the wall block.
        s.position = {-0.5f, WALL.y + 0.5f - EYE_HEIGHT, 0.5f};
        s.yaw = -1.5707964f;  // looking along +x
        s.pitch = 0;
        gs->display.cursor_captured = gs->hud.play.input.cursor_captured = true;
    }
    // One frame with the left button pressed this frame, held on, or let go.
    void frame(bool press, bool hold) {
        // Input is changed before interact reads it, and end_frame comes last to close the frame,
        // so a press counts as new in one frame only. With press false and hold true nothing is
        // sent and the button stays down.
        if (press) gs->hud.play.input.mouse_pressed(1);
        if (!hold) gs->hud.play.input.mouse_released(1);
        play_frame::interact(*gs);
        gs->hud.play.input.end_frame();
    }
    bool wall_stands() const { return gs->sim.world.get_block(WALL.x, WALL.y, WALL.z) == block::STONE; }
};

TEST(ExhibitPictures, AKioskClickTakesThePictureAndBreaksNothingBehindIt) {
    Kiosk k;
    k.frame(true, true);
    EXPECT_EQ(k.gs->showcase.basket.items.size(), 1u);
    EXPECT_TRUE(k.wall_stands()) << "the click that picked the picture";
    for (int i = 0; i < 30; ++i) k.frame(false, true);
    EXPECT_TRUE(k.wall_stands()) << "the same click held on";
    // Letting go ends the first click, so that the press below is a new one.
    k.frame(false, false);

    // Without a picture there the same click breaks the wall.
    k.gs->sim.exhibits.clear();
    // Up to 30 frames, as many as the button was held above, are enough to break the wall. This
    // shows that the earlier hold was long enough to have broken it, had the click not been taken
    // by the picture.
    for (int i = 0; i < 30 && k.wall_stands(); ++i) k.frame(i == 0, true);
    EXPECT_FALSE(k.wall_stands());
    EXPECT_EQ(k.gs->showcase.basket.items.size(), 1u);
}

}  // namespace
}  // namespace morvatel
