/*
 * Covers graphics settings from the panel to the renderer and the saved file, along with the GUI
 * behaviour around them. A draw of the panel hands back a SettingsPanelResult, carry_out_settings
 * acts on it, and apply_graphics_settings clamps the values, passes them on and writes
 * settings.json. The fixture tests go through a GameState and read the file back, while the
 * drawing tests run a GuiIntegration without a window and inspect its results or its draw data.
 * The last test feeds pad input through the GUI's own navigation.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <fstream>
#include <string_view>

#include "app/game_state.hpp"
#include "app/menu_flow.hpp"
#include "common/log.hpp"
#include "render/renderer.hpp"
#include "render/screenshot.hpp"
#include "ui/gui_integration.hpp"
#include "ui/settings_panel.hpp"
#include "ui_fixture.hpp"

namespace morvatel {
namespace {

class SettingsPanel : public TempWorldsTest {};

// Reads the file back from disk, so a test sees what was really written and not the values still
// in memory. The path is relative and depends on the working directory.
GraphicsSettings saved_settings() { return GraphicsSettings::load("settings.json"); }

TEST_F(SettingsPanel, ApplyingPushesClampsAndSaves) {
    auto gs = GameState::create(nullptr);
    auto r = Renderer::new_headless(64, 64, flat_block_layers(gs->sim.registry));
    ASSERT_TRUE(r.has_value()) << r.error();
    gs->renderer = std::move(*r);
    gs->players.slots.push_back(PlayerSlot::create(1, {}, 1.0f));

    gs->display.settings.render_scale = 0.3f;
    gs->display.settings.render_distance = 10;
    gs->display.settings.fov_y = 85.0f;
    gs->display.settings.frame_limit = FrameLimit::cap(60);
    gs->apply_graphics_settings();
    // The requested 0.3 is raised to 0.5, and the clamped value must land in the settings
    // themselves as well as in the renderer, or the panel would show a scale that is not in use.
    EXPECT_EQ(gs->display.settings.render_scale, 0.5f);
    EXPECT_EQ(gs->renderer->frame.render_scale, 0.5f);
    EXPECT_FLOAT_EQ(gs->display.fog_distance, 88.0f);
    // A frame cap takes the place of vsync, so the present mode must not wait for the display.
    EXPECT_EQ(gs->renderer->frame.present_mode, PresentMode::AutoNoVsync);
    for (const PlayerSlot& s : gs->players.slots) EXPECT_EQ(s.camera.fov_y, 85.0f);
    EXPECT_EQ(saved_settings().render_distance, 10);

    // A rebuilt target is made before the old one goes, so it has another name.
    auto target = [&] { return gs->renderer->frame.offscreen ? gs->renderer->frame.offscreen->fbo : 0u; };
    // Zero means that there is no offscreen target, since OpenGL reserves that name for the
    // default framebuffer. The comparisons below need a real name to start from.
    const unsigned first = target();
    ASSERT_NE(first, 0u);
    gs->apply_graphics_settings();
    EXPECT_EQ(target(), first) << "the same scale rebuilds nothing";
    gs->display.settings.render_scale = 0.75f;
    gs->apply_graphics_settings();
    EXPECT_NE(target(), first);
}

TEST_F(SettingsPanel, AChangeInTheFrameOfBackIsAppliedAndSaved) {
    auto gs = GameState::create(nullptr);
    gs->hud.ui.settings_open = true;
    gs->display.settings.render_distance = 12;
    gs->display.settings.show_debug_hud = true;
    menu::SettingsPanelResult r;
    r.changed = true;
    r.back = true;
    // Code 3 reports the closing and says nothing of the change made in the same frame, which must
    // still be applied and saved before the panel is gone.
    EXPECT_EQ(r.code(), 3);
    carry_out_settings(*gs, r);
    EXPECT_FALSE(gs->hud.ui.settings_open);
    EXPECT_EQ(saved_settings().render_distance, 12);
    // The overlay switch is held twice, in the settings and in the HUD, and applying copies it
    // across.
    EXPECT_TRUE(gs->hud.debug_hud);

    gs->hud.ui.settings_open = true;
    carry_out_settings(*gs, menu::SettingsPanelResult{});
    EXPECT_TRUE(gs->hud.ui.settings_open) << "nothing happened, nothing closes";
}

TEST_F(SettingsPanel, AFailedWriteIsSaidNotSwallowed) {
    std::filesystem::create_directory("settings.json");  // a folder where the file should go
    // Keeps the last eight log lines in memory. It has to be attached before the settings are
    // applied, or the warning would be missed.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
    auto logger = log::get("morvatel_engine::settings");
    logger->sinks().push_back(sink);
    auto gs = GameState::create(nullptr);
    gs->apply_graphics_settings();
    // Detached again so that later users of this logger do not write into the test's sink. The
    // local pointer keeps the sink alive for reading below.
    std::erase(logger->sinks(), sink);
    std::string all;
    for (const auto& line : sink->last_formatted()) all += line;
    EXPECT_NE(all.find("warning"), std::string::npos) << all;
    EXPECT_NE(all.find("Failed to save settings"), std::string::npos) << all;
}

TEST(SettingsPanelDraw, UntouchedFramesHandBackNothing) {
    GuiIntegration gui(nullptr, nullptr, 1280, 720);
    GraphicsSettings s;
    s.minimap_enabled = false;
    s.third_person_freelook = true;
    const GraphicsSettings before = s;
    for (int frame = 0; frame < 2; ++frame) {
        gui.begin_frame(1280, 720, 1.0 / 60);
        auto r = menu::draw_settings_panel(gui, s, {{"Crisp"}, "Crisp"});
        gui.end_frame_discard();
        EXPECT_EQ(r.code(), 0);
    }
    // Comparing the whole serialised text also catches a field that drawing altered without
    // reporting a change.
    EXPECT_EQ(s.to_json_text(), before.to_json_text());
}

// A window that settles its size over its first frames moves under the
// pointer: a click in between lands on another control.
TEST(SettingsPanelDraw, OpensWhereItStays) {
    // Two screen sizes, because a position derived from the screen could settle at one and shift
    // at the other.
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{800, 600}}) {
        GuiIntegration gui(nullptr, nullptr, static_cast<float>(w), static_cast<float>(h));
        GraphicsSettings s;
        std::vector<ImVec4> shown;
        for (int frame = 0; frame < 12; ++frame) {
            gui.begin_frame(static_cast<float>(w), static_cast<float>(h), 1.0 / 60);
            // Drawn, then closed for a while, then opened again.
            if (frame < 5 || frame >= 8) (void)menu::draw_settings_panel(gui, s, {{}, "Default"});
            // The frame is finished properly here and not discarded, because the draw data read
            // below exists only after rendering.
            gui.end_frame();
            // Where the window's drawing lies, when it was drawn at all.
            const ImDrawData* dd = ImGui::GetDrawData();
            for (int i = 0; dd && i < dd->CmdListsCount; ++i) {
                const ImDrawList* l = dd->CmdLists[i];
                // Dear ImGui labels each draw list with its window's name. Other windows and lists
                // without vertices are skipped, since an empty list would leave the box inverted.
                if (!l->_OwnerName || std::string_view(l->_OwnerName) != "Graphics" || l->VtxBuffer.empty()) continue;
                // Starts inside out, so the first vertex sets all four sides and later ones can
                // only widen it.
                ImVec4 box(1e9f, 1e9f, -1e9f, -1e9f);
                for (const ImDrawVert& v : l->VtxBuffer) {
                    box.x = std::min(box.x, v.pos.x);
                    box.y = std::min(box.y, v.pos.y);
                    box.z = std::max(box.z, v.pos.x);
                    box.w = std::max(box.w, v.pos.y);
                }
                shown.push_back(box);
            }
        }
        // Without this the loop below would pass on an empty list. Frames 0 to 4 and 8 to 11 draw
        // the panel, so up to nine boxes are expected.
        ASSERT_GE(shown.size(), 4u) << w;
        for (const ImVec4& v : shown) {
            // Exact equality is intended: even a shift of a fraction of a pixel would mean the
            // window is still settling. Left, top and right edges are compared.
            EXPECT_EQ(v.x, shown.front().x) << w << "x" << h;
            EXPECT_EQ(v.y, shown.front().y) << w << "x" << h;
            EXPECT_EQ(v.z, shown.front().z) << w << "x" << h;
        }
    }
}

TEST(Presets, HighFromCustomKeepsTheFieldOfViewSensitivityAndDebugOverlay) {
    GraphicsSettings s;
    s.render_distance = 8;
    s.fov_y = 95.0f;
    s.mouse_sensitivity = 0.007f;
    s.show_debug_hud = true;
    s.third_person_freelook = true;
    s.zoom_fov = 40.0f;
    // Index 5 stands for settings that match no preset, which is where the click has to start
    // from.
    ASSERT_EQ(s.preset(), 5);
    EXPECT_TRUE(menu::click_preset(s, 3));
    EXPECT_EQ(s.render_distance, 10);
    EXPECT_EQ(s.frame_limit, FrameLimit::vsync());
    EXPECT_TRUE(s.smooth_lighting);
    EXPECT_TRUE(s.show_debug_hud) << "a preset leaves F3's overlay as the player set it";
    EXPECT_FALSE(s.third_person_freelook);
    // Zoom and freelook belong to the preset and are overwritten, unlike the field of view and
    // sensitivity checked next.
    EXPECT_EQ(s.zoom_fov, 20.0f);
    EXPECT_EQ(s.fov_y, 95.0f);
    EXPECT_EQ(s.mouse_sensitivity, 0.007f);
    // The settings count as High although the field of view and the overlay were kept, so matching
    // a preset has to ignore the fields that a preset leaves alone.
    EXPECT_STREQ(preset_name(s.preset()), "High");
    EXPECT_FALSE(menu::click_preset(s, 3)) << "the matching preset changes nothing";
}

TEST(SettingsPanelResult, OneCodeForSeveralEvents) {
    // The highest event wins: 3 for back, then 2 for a chosen pack, then 1 for a change, and 0
    // when nothing happened.
    const std::tuple<bool, bool, bool, int> cases[] = {
        {false, false, false, 0}, {true, false, false, 1}, {true, true, false, 2}, {true, true, true, 3}, {false, false, true, 3}};
    for (auto [changed, pack, back, code] : cases) {
        menu::SettingsPanelResult r;
        r.changed = changed;
        if (pack) r.pack = "Default";
        r.back = back;
        EXPECT_EQ(r.code(), code);
    }
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

// The pad's presses reach the GUI's own navigation: focus comes in, moves, activates.
TEST(PadNavigationInGui, FocusMovesAndConfirmClicks) {
    GuiIntegration gui(nullptr, nullptr, 640, 480);
    int clicked = -1;
    auto frame = [&](std::vector<int> nav) {
        // Presses are queued before the frame begins, because Dear ImGui evaluates navigation
        // input at the start of a frame.
        for (int n : nav) gui.press_nav_input(n);
        gui.begin_frame(640, 480, 1.0 / 60);
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::Begin("nav", nullptr, ImGuiWindowFlags_NoSavedSettings);
        for (int i = 0; i < 3; ++i)
            if (ImGui::Button(("Button " + std::to_string(i)).c_str())) clicked = i;
        ImGui::End();
        gui.end_frame_discard();
    };
    frame({});
    EXPECT_FALSE(gui.nav_focused());
    // The request needs drawn widgets to act on, so focus is checked only after further frames
    // have run.
    gui.focus_first_widget();
    frame({});
    frame({});
    EXPECT_TRUE(gui.nav_focused());
    frame({});
    // Down moves the focus from button 0 to button 1. The empty frame after it lets the move take
    // effect before the activation, which is why button 1 is the one clicked.
    frame({ImGuiNavInput_DpadDown});
    frame({});
    frame({ImGuiNavInput_Activate});
    frame({});
    EXPECT_EQ(clicked, 1);
}

}  // namespace
}  // namespace morvatel
