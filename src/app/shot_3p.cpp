/*
 * Renders a small world off screen to PNG files, reads the pictures back and judges them by
 * counting colours and magenta pixels. The pixel helpers work on any picture, while the run
 * function drives one renderer, world, camera and body through all the checks, so each step
 * inherits what the steps before it left behind. The order matters: the night check needs the
 * over-the-shoulder picture as its daylight reference, and the fade check needs the walled one as
 * its opaque reference. A failed check is logged and the run goes on, but a picture that can't be
 * read ends it at once with status 1.
 */
#include "app/shot_3p.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <span>

#include <fmt/format.h>
#include <stb_image.h>

#include "app/run_mode.hpp"
#include "common/log.hpp"
#include "models/avatar.hpp"
#include "render/mesh.hpp"
#include "render/renderer.hpp"
#include "render/screenshot.hpp"
#include "textures/texture_gen.hpp"
#include "world/block.hpp"
#include "world/raycast.hpp"
#include "world/world.hpp"

namespace morvatel::shot_3p {

namespace {

struct Picture {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
};

Result<Picture> read_picture(const std::string& path) {
    int w = 0, h = 0, n = 0;
    // The last argument forces four channels whatever the file holds, so the size below is always
    // w * h * 4; n only receives the file's own channel count.
    stbi_uc* px = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!px) return fail(fmt::format("read {}", path), stbi_failure_reason() ? stbi_failure_reason() : "unreadable");
    Picture p{std::vector<std::uint8_t>(px, px + static_cast<std::size_t>(w) * h * 4), static_cast<std::uint32_t>(w),
              static_cast<std::uint32_t>(h)};
    stbi_image_free(px);
    return p;
}

}  // namespace

Assessment assess_pixels(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height) {
    Assessment out;
    // Taking the smaller of the two sizes keeps a buffer shorter than width * height from being
    // read past its end.
    const std::size_t count = std::min<std::size_t>(rgba.size() / 4, std::size_t{width} * height);
    std::set<std::uint32_t> keys;
    // Each channel is cut to 16 levels and packed into one key, so slight shading doesn't count as
    // a new colour: (255, 0, 255) gives 15 + 0 + 65536 * 15 = 983055. Alpha is ignored. The loop
    // stops at the 13th key, which is enough for the callers' "> 12" test.
    for (std::size_t i = 0; i < count && keys.size() <= 12; ++i)
        keys.insert(rgba[i * 4] / 16u + 256u * (rgba[i * 4 + 1] / 16u) + 65536u * (rgba[i * 4 + 2] / 16u));
    out.colours = static_cast<std::uint32_t>(keys.size());
    // Magenta against anything the land or sky can show.
    for (std::uint32_t y = height * 35 / 100; y < height * 98 / 100; ++y)
        for (std::uint32_t x = width / 5; x < width * 4 / 5; ++x) {
            // Only the middle of the picture is searched: at 1280x720 that is columns 256 to 1023
            // and rows 252 to 704.
            const std::size_t at = (std::size_t{y} * width + x) * 4;
            if (at + 3 >= rgba.size()) continue;
            const int r = rgba[at], g = rgba[at + 1], b = rgba[at + 2];
            // Red and blue must both exceed 60, so the test depends on brightness too: (128, 0,
            // 128) counts, (51, 0, 51) does not. The night check relies on this.
            if (g < 60 && r > 60 && b > 60 && r - g > 25 && b - g > 25) ++out.avatar_px;
        }
    return out;
}

Result<Assessment> assess(const std::string& path) {
    auto p = read_picture(path);
    if (!p) return fail(p.error());
    return assess_pixels(p->rgba, p->width, p->height);
}

// Weights the stored channel values directly, without undoing any gamma; full magenta comes to
// about 72.6.
Result<float> image_luma(const std::string& path) {
    auto p = read_picture(path);
    if (!p) return fail(p.error());
    const std::size_t n = p->rgba.size() / 4;
    if (n == 0) return std::numeric_limits<float>::quiet_NaN();
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += 0.2126 * p->rgba[i * 4] + 0.7152 * p->rgba[i * 4 + 1] + 0.0722 * p->rgba[i * 4 + 2];
    return static_cast<float>(sum / static_cast<double>(n));
}

int run_shot_3p(const std::vector<std::string>& args, Options options) {
    namespace fs = std::filesystem;
    auto log = log::get("morvatel_engine");
    const std::string path = following_argument(args, "--shot-3p", "tools/smoke/out/play-3p.png");
    const fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    // A bare file name has an empty parent, so there is nothing to create. Taking ec keeps a
    // failure from throwing; a missing folder then shows up when the picture can't be read back.
    if (!folder.empty()) fs::create_directories(folder, ec);
    auto beside = [&](const char* name) { return (folder / name).string(); };
    log->info("Morvatel -- Headless third-person (Phase 1) smoke → {}", path);

    BlockRegistry reg;
    World world;
    auto made = Renderer::new_headless(1280, 720, texture_gen::generate_textures());
    if (!made) {
        log->error("{}", made.error());
        return 1;
    }
    Renderer& r = **made;
    build_shot_world(world, r, reg);
    const float h = static_cast<float>(surface_height(world));
    // Magenta tells the figure apart from anything in the land.
    std::vector<std::uint8_t> magenta(texture_gen::SKIN_BYTES);
    // Green stays at the zero the vector was filled with.
    for (std::size_t i = 0; i < magenta.size(); i += 4) {
        magenta[i] = 255;
        magenta[i + 2] = 255;
        magenta[i + 3] = 255;
    }
    // Every layer is painted, so the figure is magenta whichever one it samples.
    for (std::uint32_t layer = 0; layer < Renderer::SKIN_LAYERS; ++layer) r.write_skin_layer(layer, magenta);

    PlayerState body{};
    body.x = 0.5f;
    body.y = h;
    body.z = 0.5f;
    body.yaw = -1.5707964f;
    body.health = 20.0f;
    auto figure = [&](float alpha) {
        return build_player_avatar_vertices_with(body, 0, 0, reg, {}, 0.0f, alpha).skin;
    };
    // With upload_avatar off an empty span goes out instead, so the checks that expect more than
    // 200 figure pixels can be seen to fail.
    auto upload = [&](const std::vector<Vertex>& v) {
        r.upload_avatar_vertices(0, options.upload_avatar ? std::span<const Vertex>(v) : std::span<const Vertex>());
    };

    Camera cam;
    cam.eye = {0.5f, h + 1.62f, 0.5f};
    cam.yaw = 0;
    cam.pitch = -0.18f;
    cam.fov_y = 70;
    cam.aspect = 16.0f / 9.0f;
    cam.z_near = 0.1f;
    cam.z_far = 1000;

    bool all_pass = true;
    // Pictures it just wrote must read back; anything else is a broken renderer.
    auto measure = [&](const std::string& file) -> std::optional<Assessment> {
        auto a = assess(file);
        if (!a) log->error("{}", a.error());
        return a ? std::optional(*a) : std::nullopt;
    };
    auto render = [&](const std::string& file) { (void)r.render_to_png(file); };

    struct ModeShot {
        const char* label;
        CameraMode mode;
        std::string file;
        bool expect_avatar;
    };
    const ModeShot modes[] = {
        {"first-person", CameraMode::FirstPerson, beside("play-3p-first.png"), false},
        {"over-the-shoulder", CameraMode::OverShoulder, path, true},
        {"orbit-behind", CameraMode::OrbitBehind, beside("play-3p-orbit.png"), true},
    };
    for (const ModeShot& m : modes) {
        cam.mode = m.mode;
        // First person leaves the figure out here, by uploading an empty list.
        upload(m.mode == CameraMode::FirstPerson ? std::vector<Vertex>{} : figure(1.0f));
        r.write_camera(0, CameraUniform::from_camera(cam));
        render(m.file);
        auto a = measure(m.file);
        if (!a) return 1;
        const bool colours = a->colours > 12;
        // The gap between 50 and 200 lets a few stray pixels pass without being taken for a
        // figure.
        const bool pass = colours && (m.expect_avatar ? a->avatar_px > 200 : a->avatar_px < 50);
        all_pass = all_pass && pass;
        log->info("{:>17}: {} | non_blank={} ({} colours) avatar_px={} (expect_avatar={}) → {}", m.label, m.file,
                  colours, a->colours, a->avatar_px, m.expect_avatar, pass ? "PASS" : "FAIL");
    }

    {  // Night: the figure takes the dark light of where it stands.
        cam.mode = CameraMode::OverShoulder;
        auto v = figure(1.0f);
        // Samples the light at about the middle of the body, 0.9 above its feet.
        const auto ly = static_cast<std::int32_t>(std::floor(h + 0.9f));
        const float b = world.block_light_at(0, ly, 0), s = world.sky_light_at(0, ly, 0);
        // Sky light is scaled to 5 percent while block light keeps its full strength: sky 15 with
        // no block light gives 0.05, but block light 12 gives 0.8.
        for (Vertex& x : v) x.sky_light = std::max(b / 15.0f, s / 15.0f * 0.05f);
        upload(v);
        CameraUniform u = CameraUniform::from_camera(cam);
        // Dims the scene by the same 0.05. The change is made to this local uniform only, so later
        // uniforms built from cam are not affected.
        u.sun_dir[3] = 0.05f;
        r.write_camera(0, u);
        const std::string file = beside("play-3p-night.png");
        render(file);
        auto a = measure(file);
        auto day = image_luma(path), night = image_luma(file);
        if (!a || !day || !night) {
            if (!day) log->error("{}", day.error());
            if (!night) log->error("{}", night.error());
            return 1;
        }
        // By example, a day luma of 120 needs a night luma below 72. The pixel count must also
        // drop, since a figure still lit as by day would be counted. A NaN luma fails the
        // comparison.
        const bool pass = *night < 0.6f * *day && a->avatar_px < 50;
        all_pass = all_pass && pass;
        log->info("       night-dim: {} | day_luma={:.1f} night_luma={:.1f} avatar_px={} → {}", file, *day, *night,
                  a->avatar_px, pass ? "PASS" : "FAIL");
    }

    // A wall in the orbit camera's way pulls it in.
    const auto eye_y = static_cast<std::int32_t>(std::floor(h + 1.62f));
    // The wall stands at z = 2, three blocks wide and four high around eye level: with h = 64,
    // eye_y is 65 and the rows are 64 to 67.
    for (std::int32_t x = -1; x <= 1; ++x)
        for (std::int32_t y = eye_y - 1; y <= eye_y + 2; ++y) world.set_block(x, y, 2, 1);
    // Changing blocks alters only the world, so the chunks on both sides of x = 0 need new meshes
    // before the wall can appear.
    for (const auto& [key, chunk] : world.chunks)
        if ((key.x == -1 || key.x == 0) && key.z == 0) r.upload_chunk(key, mesh::build_chunk_meshes(key, world, reg, {}));
    cam.mode = CameraMode::OrbitBehind;
    // Needs the wall and the orbit mode in place first, and must come before the uniform is built
    // from cam.
    cam.collision_fraction = camera_collision_fraction(cam, world, reg);
    r.write_camera(0, CameraUniform::from_camera(cam));
    upload(figure(1.0f));
    const std::string walled_file = beside("play-3p-walled.png");
    render(walled_file);
    auto walled = measure(walled_file);
    if (!walled) return 1;
    const float frac = cam.collision_fraction;
    const bool walled_pass = frac < 1.0f && walled->colours > 12 && walled->avatar_px > 200;
    all_pass = all_pass && walled_pass;
    log->info("    walled-orbit: {} | clamped={} (frac={:.3f}) non_blank={} ({} colours) avatar_px={} → {}", walled_file,
              frac < 1.0f, frac, walled->colours > 12, walled->colours, walled->avatar_px,
              walled_pass ? "PASS" : "FAIL");

    float alpha = std::clamp(frac, 0.0f, 1.0f);
    // Below 0.6 the opacity falls linearly to 0.12, meeting 1.0 at the threshold without a jump: a
    // fraction of 0.3 gives 0.56. From 0.6 up the figure stays opaque, and the fade check then
    // fails.
    alpha = alpha < 0.6f ? alpha / 0.6f * 0.88f + 0.12f : 1.0f;
    // The camera and wall stay as they were, so only opacity differs from the walled picture and
    // the two counts can be compared.
    upload(figure(alpha));
    const std::string fade_file = beside("play-3p-fade.png");
    render(fade_file);
    auto faded = measure(fade_file);
    if (!faded) return 1;
    // Both bounds are needed: one rejects a figure that didn't fade, the other one that vanished.
    const bool thinned = faded->avatar_px < walled->avatar_px, visible = faded->avatar_px > 200;
    const bool fade_pass = alpha < 1.0f && thinned && visible && faded->colours > 12;
    all_pass = all_pass && fade_pass;
    log->info("     faded-orbit: {} | faded={} (alpha={:.3f}) thinned={} ({} vs opaque {}) still_visible={} → {}",
              fade_file, alpha < 1.0f, alpha, thinned, faded->avatar_px, walled->avatar_px, visible,
              fade_pass ? "PASS" : "FAIL");

    if (all_pass) {
        log->info("PASS — all camera modes rendered correctly (avatar shown only in third-person; no-snap collision "
                  "clamps before a wall; fade thins the body when pulled in).");
        return 0;
    }
    log->error("FAIL — see the per-mode lines above.");
    return 1;
}

}  // namespace morvatel::shot_3p
