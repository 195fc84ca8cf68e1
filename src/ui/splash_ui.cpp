/*
 * Computes and draws the title splash purely from the time since it started, so nothing is stored
 * between frames. draw_splash passes the elapsed time to splash_frame, which turns it into
 * opacities and a bar fill, then paints back to front: backdrop, glow, title, tagline, bar. Its
 * result comes from splash_done, so the caller learns from the same call when the time is up.
 */
#include "ui/splash_ui.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "ui/gui_integration.hpp"

namespace morvatel {

namespace {
// Clamping first keeps the cast within a byte, and fractions are cut, so 0.5 gives 127.
std::uint8_t alpha_of(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f); }
constexpr const char* TITLE = "MORVATEL";
constexpr const char* LINE = "PROOF  OF  PLAY";
}  // namespace

SplashFrame splash_frame(std::chrono::steady_clock::duration since_start) {
    SplashFrame f;
    // A negative time yields the all-zero frame, with the texts fully transparent and no bar.
    if (since_start.count() < 0) return f;
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_start);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_start - secs);
    float s = static_cast<float>(secs.count()) + static_cast<float>(nanos.count()) / 1e9f;
    f.u = std::min(0.5f * s, 1.0f);
    f.title_alpha = alpha_of(f.u / 0.3f);
    f.line_alpha = alpha_of((f.u - 0.2f) / 0.3f);
    // Times five rather than over 0.2, so the bar is fully opaque at u = 0.5.
    f.bar_alpha = alpha_of(f.u * 5.0f - 1.5f);
    // Filling starts at u = 0.4, while the bar is still fading in. At u = 0.7 the share is 0.3 /
    // 0.6 = 0.5, so 120 of the 240 units are filled.
    f.fill = std::clamp((f.u - 0.4f) / 0.6f, 0.0f, 1.0f);
    return f;
}

bool splash_done(std::chrono::steady_clock::duration since_start) {
    return since_start >= std::chrono::seconds(2);
}

bool draw_splash(GuiIntegration& gui, std::chrono::steady_clock::time_point started,
                 std::chrono::steady_clock::time_point now) {
    auto since = now - started;
    SplashFrame f = splash_frame(since);
    ImGuiViewport* vp = ImGui::GetMainViewport();
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    bg->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), IM_COL32(10, 14, 22, 255));

    float cx = vp->Pos.x + vp->Size.x / 2;
    float top = vp->Pos.y + std::round((vp->Size.y / 2 - 60) * 32.0f) / 32.0f;
    // The glow is premultiplied, so it lightens what lies under it.
    float gy = top + 10;
    bg->AddRectFilled(ImVec2(cx - 200, gy - 50), ImVec2(cx + 200, gy + 50), IM_COL32(212 * 8 / 255, 160 * 8 / 255, 68 * 8 / 255, 8), 50.0f);

    ImFont* title_font = gui.font(FontFace::Bold, 56);
    float tw = spaced_text_width(title_font, 56, TITLE, 4);
    draw_spaced_text(bg, title_font, 56, ImVec2(cx - tw / 2, top), TITLE, 4, IM_COL32(212, 160, 68, f.title_alpha));
    float y = top + 56 + 10;
    ImFont* line_font = gui.font(FontFace::Regular, 14);
    float lw = spaced_text_width(line_font, 14, LINE, 8);
    draw_spaced_text(bg, line_font, 14, ImVec2(cx - lw / 2, y), LINE, 8, IM_COL32(102, 112, 128, f.line_alpha));
    y += 14 + 44;
    // Both rectangles share one opacity, so track and filling fade in together.
    if (f.bar_alpha > 0) {
        bg->AddRectFilled(ImVec2(cx - 120, y - 1.5f), ImVec2(cx + 120, y + 1.5f), IM_COL32(26, 29, 40, f.bar_alpha), 2);
        if (f.fill > 0)
            bg->AddRectFilled(ImVec2(cx - 120, y - 1.5f), ImVec2(cx - 120 + 240 * f.fill, y + 1.5f),
                              IM_COL32(212, 160, 68, f.bar_alpha), 2);
    }
    return splash_done(since);
}

}  // namespace morvatel
