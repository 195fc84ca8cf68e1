// The HUD of a running race and of a running challenge with the guide's brief
// up, drawn by the play screens of a headless game at full size and in split
// screen: none of the race and challenge pieces lies over another area, and
// at full size none lies over the crosshair or the line up to the goal.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "app/game_state.hpp"
#include "app/play_screens.hpp"
#include "app/race_play.hpp"
#include "app/scenario_play.hpp"
#include "scenario/builtins.hpp"

namespace morvatel {
namespace {

struct Area {
    std::string name;
    ImRect rect;
};

// The areas shown after a few frames of the play screens at that size.
std::vector<Area> shown_areas(GameState& gs, int w, int h) {
    gs.display.headless_size = {w, h};
    for (int i = 0; i < 4; ++i) {
        gs.gui->begin_frame(static_cast<float>(w), static_cast<float>(h), 1.0 / 60);
        play_screens::run(gs);
        ImGui::Render();
    }
    std::vector<Area> out;
    for (const ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
        if (win->Active && !win->Hidden && win->Name[0] == '#')
            out.push_back({win->Name, ImRect(win->Pos, ImVec2(win->Pos.x + win->Size.x, win->Pos.y + win->Size.y))});
    return out;
}

bool is_trial_piece(const std::string& name) {
    for (const char* piece : {"##trial_clock", "##objectives", "##tavrik_brief", "##scenario_hud", "##mission_banner"})
        if (name.starts_with(piece)) return true;
    return false;
}

bool shows(const std::vector<Area>& areas, std::string_view name) {
    for (const Area& a : areas)
        if (a.name == name) return true;
    return false;
}

std::string listing(const std::vector<Area>& areas) {
    std::string out;
    for (const Area& a : areas)
        out += a.name + " (" + std::to_string(int(a.rect.Min.x)) + "," + std::to_string(int(a.rect.Min.y)) + ")-(" +
               std::to_string(int(a.rect.Max.x)) + "," + std::to_string(int(a.rect.Max.y)) + ")\n";
    return out;
}

void expect_apart(const std::vector<Area>& areas, const std::string& where) {
    for (std::size_t i = 0; i < areas.size(); ++i)
        for (std::size_t j = i + 1; j < areas.size(); ++j) {
            if (!is_trial_piece(areas[i].name) && !is_trial_piece(areas[j].name)) continue;
            EXPECT_FALSE(areas[i].rect.Overlaps(areas[j].rect))
                << where << ": " << areas[i].name << " meets " << areas[j].name;
        }
}

// The crosshair and the strip above it, where the beacon's pillar stands
// straight ahead of a runner on the start line.
void expect_sightline_clear(const std::vector<Area>& areas, int w, int h, const std::string& where) {
    const ImRect sightline(ImVec2(w / 2.0f - 40, 0), ImVec2(w / 2.0f + 40, h / 2.0f + 20));
    for (const Area& a : areas) {
        if (!is_trial_piece(a.name)) continue;
        EXPECT_FALSE(a.rect.Overlaps(sightline)) << where << ": " << a.name << "\n" << listing(areas);
    }
}

std::unique_ptr<GameState> playing(std::size_t players) {
    auto gs = GameState::create(nullptr);
    gs->mode = PlayingMode{};
    gs->hud.debug_hud = false;
    for (std::size_t i = gs->players.slots.size(); i < players; ++i)
        gs->players.slots.push_back(PlayerSlot::create(static_cast<std::uint32_t>(i), {3.0f * static_cast<float>(i), 80, 0}, 1.0f));
    return gs;
}

struct Size {
    int w, h;
    std::size_t players;
};
// Full size, a small window, and four players in quadrants of 640 x 360.
constexpr Size SIZES[] = {{1280, 720, 1}, {640, 360, 1}, {1280, 720, 4}};

std::string where_of(const Size& size) {
    return std::to_string(size.w) + "x" + std::to_string(size.h) + " with " + std::to_string(size.players) +
           " players";
}

// Everything up at once; then the start notice gone (a small view shows the
// brief now); then the brief gone too (the panel has its room).
TEST(HudLayout, ARaceWithTheGuidesBriefKeepsItsPiecesApart) {
    for (const Size& size : SIZES) {
        auto gs = playing(size.players);
        race_play::start_trial(*gs, "sprint");
        ASSERT_TRUE(gs->scenario.guide_brief);
        ASSERT_TRUE(gs->scenario.objectives_open);
        const std::string where = where_of(size);
        const auto areas = shown_areas(*gs, size.w, size.h);
        EXPECT_TRUE(shows(areas, "##trial_clock")) << where;
        if (size.w == 1280 && size.players == 1) {
            EXPECT_TRUE(shows(areas, "##tavrik_brief")) << where;
            EXPECT_TRUE(shows(areas, "##objectives")) << where;
            expect_sightline_clear(areas, size.w, size.h, where);
        }
        expect_apart(areas, where);

        gs->hud.play.toast.reset();
        gs->hud.screens_ui.chat.log.clear();
        const auto briefed = shown_areas(*gs, size.w, size.h);
        EXPECT_TRUE(shows(briefed, "##tavrik_brief")) << where << "\n" << listing(briefed);
        expect_apart(briefed, where + ", notice gone");

        gs->scenario.guide_brief.reset();
        const auto later = shown_areas(*gs, size.w, size.h);
        EXPECT_TRUE(shows(later, "##objectives")) << where << "\n" << listing(later);
        expect_apart(later, where + ", brief gone");
        if (size.w == 1280 && size.players == 1) expect_sightline_clear(later, size.w, size.h, where + ", brief gone");
    }
}

TEST(HudLayout, AChallengeWithTheGuidesBriefKeepsItsPiecesApart) {
    for (const Size& size : SIZES) {
        auto gs = playing(size.players);
        auto def = named_builtin_def("eat");
        ASSERT_TRUE(def);
        scenario_play::start_scenario(*gs, std::move(*def));
        ASSERT_TRUE(gs->scenario.guide_brief);
        const std::string where = where_of(size);
        const auto areas = shown_areas(*gs, size.w, size.h);
        EXPECT_TRUE(shows(areas, "##scenario_hud0")) << where << "\n" << listing(areas);
        expect_apart(areas, where);

        gs->hud.play.toast.reset();
        gs->hud.screens_ui.chat.log.clear();
        const auto briefed = shown_areas(*gs, size.w, size.h);
        EXPECT_TRUE(shows(briefed, "##tavrik_brief")) << where << "\n" << listing(briefed);
        expect_apart(briefed, where + ", notice gone");
        if (size.w == 1280 && size.players == 1) {
            EXPECT_TRUE(shows(briefed, "##objectives")) << where << "\n" << listing(briefed);
            expect_sightline_clear(briefed, size.w, size.h, where + ", notice gone");
        }
    }
}

}  // namespace
}  // namespace morvatel
