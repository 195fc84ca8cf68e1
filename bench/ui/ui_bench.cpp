// CPU cost of building one frame of the HUD and of the lobby (headless GUI, so
// only the layout and draw-list work is measured), and of listing the worlds.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <unistd.h>

#include <filesystem>

#include "save/save.hpp"
#include "save/worlds_folder.hpp"
#include "ui/gui_integration.hpp"
#include "ui/hud_ui.hpp"
#include "ui/menu.hpp"
#include "world/block.hpp"
#include "world/world.hpp"
#include "common/process_settings.hpp"

using namespace morvatel;
namespace fs = std::filesystem;

namespace {

struct Worlds {
    fs::path root;
    Worlds() {
        root = fs::temp_directory_path() / ("morvatel-ui-bench-" + std::to_string(::getpid()));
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

Worlds& worlds() {
    static Worlds w;
    return w;
}

void BM_ListWorlds200(benchmark::State& state) {
    worlds();
    for (auto _ : state) benchmark::DoNotOptimize(save::list_world_entries());
}
BENCHMARK(BM_ListWorlds200)->Unit(benchmark::kMillisecond);

void BM_LobbyFrame200(benchmark::State& state) {
    worlds();
    GuiIntegration gui(nullptr, nullptr, 1440, 900);
    MenuState lobby = MenuState::create();
    lobby.selected_world = lobby.worlds[3].folder;
    for (auto _ : state) {
        gui.begin_frame(1440, 900, 1.0 / 60);
        benchmark::DoNotOptimize(menu::draw_main_menu(gui, lobby));
        ImGui::Render();
    }
}
BENCHMARK(BM_LobbyFrame200)->Unit(benchmark::kMicrosecond);

void BM_HudFrame(benchmark::State& state) {
    GuiIntegration gui(nullptr, nullptr, 1280, 720);
    BlockRegistry blocks;
    Inventory inv;
    for (std::size_t i = 0; i < 9; ++i) inv.slots[i] = ItemStack{Item::block(1), static_cast<std::uint8_t>(i + 1)};
    inv.slots[1] = ItemStack{Item::tool(ToolType::Pickaxe, ToolMaterial::Iron, 5), 1};
    hud_ui::HudInputs in;
    in.viewport = {0, 0, 1280, 720};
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

}  // namespace
