// The "Your look" window keeps its place while notices and status lines come
// and go, so no button moves out from under the pointer.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/support/headless_gui.hpp"
#include "render/gl_context.hpp"
#include "ui/gui_integration.hpp"
#include "ui/skin_panel.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel {
namespace {

using menu::SkinPanelState;

// Draws the panel on the headless GUI and measures it. The cards stay the same between draws, so a
// difference in the rectangle can only come from the state passed in.
struct SkinPanel : testing::HeadlessGui {
    struct Rect {
        float x, y, w, h;
        bool operator==(const Rect&) const = default;
    };
    // Two frames so that the auto-sized window settles; its rect in the last.
    Rect draw(SkinPanelState& state) {
        Rect r{};
        for (int frame = 0; frame < 2; ++frame) {
            // Cleared in each frame, so that after the loop the list holds the texts of the last
            // frame alone and a notice can be counted exactly.
            texts.clear();
            gui->begin_frame(1280, 720, 1.0 / 60);
            ui::record_texts(&texts);
            (void)menu::draw_skin_panel(*gui, state, cards);
            ui::record_texts(nullptr);
            // Beginning a window by the name of one already drawn this frame appends to it, which
            // gives access to its position and size. The name has to match the panel's title
            // exactly, or another window would be measured.
            ImGui::Begin("Your look");
            r = {ImGui::GetWindowPos().x, ImGui::GetWindowPos().y, ImGui::GetWindowSize().x, ImGui::GetWindowSize().y};
            ImGui::End();
            // Rendering also ends the frame, which must happen before the next one can begin.
            ImGui::Render();
        }
        return r;
    }
    std::vector<menu::WardrobeCell> cards{{"Steve", std::nullopt, nullptr, 1, true}, {"Red", std::nullopt, nullptr, 2, false}};
    std::vector<std::string> texts;
};

TEST_F(SkinPanel, NoticesAndStatusLinesLeaveTheWindowWhereItWas) {
    SkinPanelState idle;
    idle.selected = 2;
    // The reference rectangle, taken with neither notice nor status line.
    const Rect still = draw(idle);
    struct Case {
        const char* what;
        std::optional<std::string> notice;
        menu::SkinPanelStatus status;
    };
    const Case cases[] = {
        {"short notice", "⟳ Checking Minecraft for changes…", menu::SkinStatusIdle{}},
        {"longest notice, wrapped",
         "😬 That player's skin is an unusual size we can't use yet — kept your saved one.", menu::SkinStatusIdle{}},
        {"picking a file", std::nullopt, menu::SkinStatusPicking{}},
        {"saved", std::nullopt, menu::SkinStatusSaved{}},
        {"refusal", std::nullopt, menu::SkinStatusMessage{"Wear another skin first"}},
        {"notice and refusal together", "✅ Got Kestrel_Builds's skin! It's in your wardrobe.",
         menu::SkinStatusMessage{"Couldn't open that skin — try a different file."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a copy of the idle state, so nothing carries over from the case
        // before.
        SkinPanelState state = idle;
        state.notice = c.notice;
        state.status = c.status;
        EXPECT_EQ(draw(state), still);
        if (c.notice) {
            EXPECT_EQ(std::ranges::count(texts, *c.notice), 1) << "the notice still shows";
        }
    }
}

}  // namespace
}  // namespace morvatel
