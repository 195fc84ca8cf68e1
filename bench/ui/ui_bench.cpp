// CPU cost of building one frame of the HUD and of the lobby (headless GUI, so
// only the layout and draw-list work is measured), and of listing the worlds.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <unistd.h>

#include <filesystem>

#include "save/save.hpp"
#include "save/worlds_folder.hpp"
#include "ui/gui_integration.hpp"
#include "render/minimap.hpp"
#include "ui/chat_ui.hpp"
#include "ui/hud_pieces.hpp"
#include "ui/hud_ui.hpp"
#include "ui/minimap_ui.hpp"
#include "ui/menu.hpp"
#include "world/block.hpp"
#include "world/world.hpp"
#include "common/process_settings.hpp"

using namespace morvatel;
namespace fs = std::filesystem;

namespace {

// A temporary folder of 200 saved worlds for the listing and lobby benchmarks, removed again by
// the destructor. The constructor's order matters: the variable has to be set before the settings
// are read from the environment, and the settings have to be in place before the first world is
// written, or the worlds would land in another folder.
struct Worlds {
    fs::path root;
    Worlds() {
        // The process id keeps two benchmark runs at the same time out of each other's folder.
        root = fs::temp_directory_path() / ("morvatel-ui-bench-" + std::to_string(::getpid()));
        // An id can come round again after a run that was cut short, so whatever it left is
        // cleared to keep the count at 200.
        fs::remove_all(root);
        ::setenv("MORVATEL_WORLDS_DIR", root.c_str(), 1);
        set_process_settings(settings_from_environment());
        World world;
        world.set_block(0, 64, 0, 1);
        for (int i = 0; i < 200; ++i) {
            WorldMeta meta = WorldMeta::create_at("World " + std::to_string(i), 1700000000, static_cast<std::uint32_t>(i));
            meta.description = "A world for measuring";
            (void)save::write_world_folder("w" + std::to_string(i), meta, WorldSave{}, world);
        }
    }
    ~Worlds() { fs::remove_all(root); }
};

// Built on the first call and destroyed at normal exit. A run filtered to the HUD or map
// benchmarks doesn't call it, so it writes no folders and leaves the settings alone.
Worlds& worlds() {
    static Worlds w;
    return w;
}

void BM_ListWorlds200(benchmark::State& state) {
    // Called ahead of the loop so that writing the 200 worlds isn't timed.
    worlds();
    for (auto _ : state) benchmark::DoNotOptimize(save::list_world_entries());
}
BENCHMARK(BM_ListWorlds200)->Unit(benchmark::kMillisecond);

void BM_LobbyFrame200(benchmark::State& state) {
    worlds();
    GuiIntegration gui(nullptr, nullptr, 1440, 900);
    MenuState lobby = MenuState::create();
    // Index 3 needs at least four listed worlds, so worlds() has to run before the menu state is
    // created.
    lobby.selected_world = lobby.worlds[3].folder;
    for (auto _ : state) {
        gui.begin_frame(1440, 900, 1.0 / 60);
        benchmark::DoNotOptimize(menu::draw_main_menu(gui, lobby));
        // ImGui wants each frame closed before the next begins. Render closes it and builds the
        // draw data, which is part of the cost measured; nothing is sent to a GPU.
        ImGui::Render();
    }
}
BENCHMARK(BM_LobbyFrame200)->Unit(benchmark::kMicrosecond);

void BM_HudFrame(benchmark::State& state) {
    GuiIntegration gui(nullptr, nullptr, 1280, 720);
    BlockRegistry blocks;
    Inventory inv;
    for (std::size_t i = 0; i < 9; ++i) inv.slots[i] = ItemStack{Item::block(1), static_cast<std::uint8_t>(i + 1)};
    // Replaces the stack of two put there by the loop, so the bar mixes a tool with block stacks.
    inv.slots[1] = ItemStack{Item::tool(ToolType::Pickaxe, ToolMaterial::Iron, 5), 1};
    hud_ui::HudInputs in;
    in.viewport = {0, 0, 1280, 720};
    // The inputs hold pointers to the inventory and registry, so both must outlive the loop.
    in.inventory = &inv;
    in.blocks = &blocks;
    in.health = 13.5f;
    in.armour = 4;
    in.show_debug = true;
    for (auto _ : state) {
        gui.begin_frame(1280, 720, 1.0 / 60);
        hud_ui::draw_hud(gui, in);
        ImGui::Render();
    }
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);

// Stone columns with a little relief, so the shading has work to do.
World& mapped_world() {
    // Shared by the three map benchmarks and built once, since it sets 102,400 blocks. Callers
    // should only read it, or their results would depend on the order they run in.
    static World w = [] {
        World world;
        // The mask keeps the relief within 0 to 7 for negative coordinates too, where a remainder
        // could go below zero: x 1, z 1 gives 10 & 7 = 2, so y 42, and x -1, z 0 gives -7 & 7 = 1,
        // so y 41.
        for (int x = -160; x < 160; ++x)
            for (int z = -160; z < 160; ++z) world.set_block(x, 40 + ((x * 7 + z * 3) & 7), z, 1);
        return world;
    }();
    return w;
}

// One HUD frame with everything a busy player sees: debug overlay, minimap,
// sign text, vow badge, speed badge, gauge and 8 chat lines.
void BM_HudFrameEverything(benchmark::State& state) {
    GuiIntegration gui(nullptr, nullptr, 1280, 720);
    BlockRegistry blocks;
    Inventory inv;
    for (std::size_t i = 0; i < 9; ++i) inv.slots[i] = ItemStack{Item::block(1), static_cast<std::uint8_t>(i + 1)};
    hud_ui::HudInputs in;
    in.viewport = {0, 0, 1280, 720};
    in.inventory = &inv;
    in.blocks = &blocks;
    in.show_debug = true;
    in.target = BlockPos{3, 64, 5};
    in.stats = {16.7f, 2.1f, 33.0f, 845u, 2160u};
    in.probe = {"Forest", 1.2f, 12};
    minimap::MinimapCache cache;
    cache.update(mapped_world(), 0, 0, 6, 1, 1000);
    // Composited and uploaded once, so the frames time only the drawing of a finished picture. The
    // size given to the upload must match the composite's 160.
    void* tex = gui.upload_image("minimap", 160, 160, minimap::composite_rgba(160, cache, blocks, 0, 0, 1));
    std::vector<Waypoint> pins = {{0, "Home", {10, 64, 10}, {255, 210, 64}, WaypointKind::Manual},
                                  {1, "Mine", {-30, 40, 5}, {255, 210, 64}, WaypointKind::Manual}};
    ChatState chat;
    for (int i = 0; i < 12; ++i) chat.push_log({"/give stone 64 — given 64 of rivoder:stone", 100, ChatKind::Success});
    for (auto _ : state) {
        gui.begin_frame(1280, 720, 1.0 / 60);
        hud_ui::draw_hud(gui, in);
        hud_ui::draw_rain_overlay(gui, in.viewport, 120, true);
        hud_ui::draw_sign_text(gui, in.viewport, 0, "Welcome\nto the harbour");
        hud_ui::draw_minimap(gui, in.viewport, 0, tex, {0.5f, 64, 0.5f}, pins, 1.2f, 1.0f);
        hud_ui::draw_virurare_vow_badge(gui, in.viewport, 0, 2400u);
        hud_ui::draw_virurare_speed(gui, in.viewport, 0, 15.0f);
        (void)hud_ui::draw_reserve_gauge(gui, in.viewport, 0, hud_ui::ReserveStatus{}, true);
        benchmark::DoNotOptimize(chat_ui::draw_chat(gui, chat, 150));
        ImGui::Render();
    }
}
BENCHMARK(BM_HudFrameEverything)->Unit(benchmark::kMicrosecond);

// A walk into unmapped land: 24 new tiles sampled, then the 160-pixel composite.
void BM_MinimapRefresh24(benchmark::State& state) {
    BlockRegistry blocks;
    const World& w = mapped_world();
    for (auto _ : state) {
        // A new cache for each iteration; one kept outside the loop would already hold its tiles
        // after the first pass, and little sampling would be left to time.
        minimap::MinimapCache cache;
        cache.update(w, 0, 0, 6, 1, 24);
        benchmark::DoNotOptimize(minimap::composite_rgba(160, cache, blocks, 0.5f, 0.5f, 1.0f));
    }
}
BENCHMARK(BM_MinimapRefresh24)->Unit(benchmark::kMicrosecond);

// The full map's 512 × 512 picture at the opening zoom, over a mapped area.
void BM_FullMapImage(benchmark::State& state) {
    BlockRegistry blocks;
    minimap::MinimapCache cache;
    // Sampled ahead of the loop, so only the composite is timed: 262,144 pixels, about ten times
    // the minimap's 25,600.
    cache.update(mapped_world(), 0, 0, 10, 10, 100000);
    for (auto _ : state) benchmark::DoNotOptimize(minimap::composite_rgba(512, cache, blocks, 0.5f, 0.5f, 3.0f));
}
BENCHMARK(BM_FullMapImage)->Unit(benchmark::kMillisecond);

}  // namespace
