/*
 * Renders two Workshop pictures to PNG with no window, each from its own run function that returns
 * 0 on success and 1 on failure. Both take the output path from the argument after their flag, or
 * a default under /tmp, and build a headless renderer first, since the rest draws through it. The
 * room shot generates a small world, adds two projects, and uploads chunk meshes and mannequin
 * vertices before the camera is set. The painter shot opens the face painter on one block and
 * draws its panel through the GUI. The local helpers supply fixed sample content for both.
 */
#include "app/workshop_shots.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include "app/run_mode.hpp"
#include "common/log.hpp"
#include "render/renderer.hpp"
#include "textures/texture_gen.hpp"
#include "ui/gui_integration.hpp"
#include "ui/workshop_painter.hpp"
#include "app/workshop_displays.hpp"
#include "render/mesh.hpp"
#include "render/screenshot.hpp"
#include "sim/plans/workshop.hpp"
#include "world/block.hpp"
#include "world/lighting.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/column_gen.hpp"

namespace morvatel {

namespace {

// A ring of colour 5 with colour 9 sides on the top face: easy to find in the picture.
void paint_test_outline(WorkshopPainterUi& painter) {
    // paint_pixel takes no colour of its own, so the painter's current colour has to be set before
    // each group of pixels.
    painter.colour = 5;
    for (std::int32_t row : {5, 10})
        for (std::int32_t col = 5; col <= 10; ++col) painter.paint_pixel(0, col, row);
    painter.colour = 9;
    // Rows 6 to 9 leave out the corners, which keep colour 5: 12 pixels of colour 5 and 8 of
    // colour 9 in all.
    for (std::int32_t row = 6; row <= 9; ++row)
        for (std::int32_t col : {5, 10}) painter.paint_pixel(0, col, row);
}

// Grows a project the way /ws pump does: up to inflation 6, blown up.
void pump(WorkshopProject& p, int steps) {
    // A project at inflation 5 still takes one step to 6; the steps left over then do nothing. A
    // pinned project keeps both its state and its inflation.
    for (int i = 0; i < steps; ++i)
        if (p.state != ProjectState::Pinned && p.inflation <= 5) {
            ++p.inflation;
            p.state = ProjectState::BlownUp;
        }
}

// A banded block with a corner cut from its top: edits that show at a glance.
EditBuffer sample_edits() {
    EditBuffer b = EditBuffer::filled(131);
    // Walks just the 16 by 4 cells at z 0 and relies on AllSides symmetry for the rest of the
    // band; the two loops below turn symmetry off and name their cells themselves.
    for (std::int32_t x = 0; x < 16; ++x)
        for (std::int32_t y = 6; y <= 9; ++y) workshop::apply(b, {x, y, 0}, EditOp::Paint, 147, Symmetry::AllSides);
    for (std::int32_t x = 0; x < 16; ++x)
        for (std::int32_t z = 0; z < 16; ++z) workshop::apply(b, {x, 15, z}, EditOp::Paint, 149, Symmetry::Off);
    // Cuts 4 by 4 by 4 cells, 64 in all. The 16 at y 15 were painted just above, so the cut goes
    // through the painted layer.
    for (std::int32_t x = 0; x < 4; ++x)
        for (std::int32_t y = 12; y < 16; ++y)
            for (std::int32_t z = 0; z < 4; ++z) workshop::apply(b, {x, y, z}, EditOp::Remove, 0, Symmetry::Off);
    return b;
}

}  // namespace

int run_shot_workshop(const std::vector<std::string>& args) {
    auto log = log::get("morvatel_engine");
    const std::string path = following_argument(args, "--shot-workshop", "/tmp/workshop-inworld.png");
    const BlockRegistry blocks;
    auto made = Renderer::new_headless(1280, 720, texture_gen::generate_textures());
    if (!made) {
        log->error("{}", made.error());
        return 1;
    }
    Renderer& r = **made;
    World world;
    // Set before the first generate_column call, because generation works on this same world.
    world.is_workshop = true;
    BiomeGenerator gen(1);
    for (std::int32_t cx = -3; cx <= 3; ++cx)
        for (std::int32_t cz = -3; cz <= 3; ++cz) {
            worldgen::generate_column(world, cx, cz, gen, worldgen::loader_steps());
            lighting::run_initial_pass_for_column(world, cx, cz, blocks);
        }

    WorkshopProjects projects;
    // Both projects stand at y 79, the Workshop's FLOOR_Y, three blocks apart along x.
    const std::uint32_t a = workshop::add(projects, WorkshopTarget{WorkshopTarget::Block{131}}, 0, {0, 79, 0});
    const std::uint32_t b = workshop::add(projects, WorkshopTarget{WorkshopTarget::Mob{MobType::Cow}}, 0, {3, 79, 0});
    // Projects are looked up by id for each change, so no pointer is held across the second add.
    pump(*workshop::find(projects, a), 4);
    pump(*workshop::find(projects, b), 2);
    workshop::find(projects, a)->edit = sample_edits();

    // Meshing waits until all 7 by 7 columns are generated and lit, since each chunk's mesh is
    // built with the whole world at hand.
    for (const auto& [key, chunk] : world.chunks) r.upload_chunk(key, mesh::build_chunk_meshes(key, world, blocks, {}));
    const auto vertices = entity_model::build_workshop_inworld_vertices(projects, world.overrides, blocks, false, 0.0f);
    r.upload_entity_vertices(0, vertices);
    log->info("Workshop in-world: {} mannequin vertices", vertices.size());
    r.write_camera(0, fixed_shot_camera({-2, 83.5f, 7}, {1.5f, 81, 0}));
    r.frame.clear_color = {0.53f, 0.72f, 0.90f};
    if (!r.render_to_png(path)) return 1;
    log->info("Workshop in-world shot written to {}", path);
    return 0;
}

int run_shot_painter(const std::vector<std::string>& args) {
    auto log = log::get("morvatel_engine");
    const std::string path = following_argument(args, "--shot-painter", "/tmp/workshop-painter.png");
    const BlockRegistry blocks;
    // Kept in a variable because the renderer, the painter and the GUI are all given the same
    // layers.
    const std::vector<std::vector<std::uint8_t>> layers = texture_gen::generate_textures();
    auto made = Renderer::new_headless(1280, 800, layers);
    if (!made) {
        log->error("{}", made.error());
        return 1;
    }
    Renderer& r = **made;
    WorkshopPainterUi painter;
    painter.open_for(PainterTarget{PainterTarget::Block{131}}, layers, blocks);
    paint_test_outline(painter);

    GuiIntegration gui(nullptr, nullptr, 1280, 800);
    if (!gui.attach_painter()) {
        log->error("The GUI cannot paint headless");
        return 1;
    }
    gui.upload_block_textures(layers);
    auto written = r.render_menu_to_png(path, [&](std::uint32_t w, std::uint32_t h) {
        // Sizes settle on the second frame; only that one is kept.
        // The panel's colours are written as they are, like the game's own GUI pass.
        glDisable(GL_FRAMEBUFFER_SRGB);
        // Each begin_frame needs its own end: pass 0 lays the panel out and is discarded, pass 1
        // reaches the picture.
        for (int frame = 0; frame < 2; ++frame) {
            gui.begin_frame(static_cast<float>(w), static_cast<float>(h), 1.0 / 60.0);
            (void)workshop_painter::draw_workshop_painter(gui, painter, static_cast<float>(w), static_cast<float>(h));
            if (frame == 0) gui.end_frame_discard();
            else gui.end_frame();
        }
        // This switch is context state and outlasts the callback, so it is turned back on for
        // whatever is drawn next.
        glEnable(GL_FRAMEBUFFER_SRGB);
    });
    if (!written) {
        log->error("{}: {}", path, written.error());
        return 1;
    }
    log->info("Workshop painter shot written to {}", path);
    return 0;
}

}  // namespace morvatel
