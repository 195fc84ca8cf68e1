#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <SDL.h>

#include "app/desktop.hpp"
#include "app/game_state.hpp"
#include "app/talk_frame.hpp"
#include "common/process_settings.hpp"
#include "entities/entity.hpp"
#include "entities/villager.hpp"
#include "save/world_meta.hpp"
#include "sim/tavrik.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

struct GuideWorld : ::testing::Test {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("morvatel_guide_worlds_" + std::to_string(::getpid()));
    void SetUp() override {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
        set_process_settings(settings_from_environment());
    }
    void TearDown() override {
        ::unsetenv("MORVATEL_WORLDS_DIR");
        set_process_settings(settings_from_environment());
        std::filesystem::remove_all(dir);
    }
    static void make_world(const std::string& name, bool guide) {
        WorldMeta meta;
        meta.display_name = name;
        meta.world_type = "normal";
        meta.tavrik_enabled = guide;
        ASSERT_TRUE(save::save_world_meta(name, meta));
    }
    static std::unique_ptr<GameState> enter(const std::string& name) {
        auto gs = GameState::create(nullptr);
        gs->settings.render_distance = 2;
        gs->enter_world(name);
        gs->begin_load();
        while (gs->step_load(64) > 0) {
        }
        for (int t = 0; t < 40; ++t) gs->tick();
        return gs;
    }
    static std::vector<Entity> guides(GameState& gs) { return gs.sim.entities.collect<const TavrikMarker>(); }
};

TEST_F(GuideWorld, HutGuideSummonGiftsAndTheirSave) {
    make_world("guide", true);
    {
        auto gs = enter("guide");
        const TavrikState& st = gs->sim.world.tavrik;
        ASSERT_TRUE(st.home);
        EXPECT_EQ(gs->sim.world.get_block(st.home->x, st.home->y, st.home->z), block::OAK_PLANKS);
        ASSERT_EQ(guides(*gs).size(), 1u);

        gs->slots[0].position = {20.5f, gs->slots[0].position[1], 14.5f};
        gs->play.input.summon_pressed = true;
        talk_frame::handle_keys(*gs);
        gs->play.input.summon_pressed = false;
        ASSERT_TRUE(gs->play.toast);
        EXPECT_EQ(gs->play.toast->text, "Tavrik is on his way.");
        for (int t = 0; t < 400; ++t) gs->tick();
        const Position at = *gs->sim.entities.get<Position>(guides(*gs).at(0));
        const auto& me = gs->slots[0].position;
        EXPECT_LE(std::hypot(at.x - me[0], at.z - me[2]), 1.8f + 1e-3f);

        Inventory& bag = gs->slots[0].inventory;
        TavrikState& state = gs->sim.world.tavrik;
        EXPECT_TRUE(tavrik::give_welcome_gift(state, bag));
        EXPECT_TRUE(tavrik::give_schematic(state, bag));
        ASSERT_TRUE(gs->save_current_world());
    }
    auto gs = enter("guide");
    const TavrikState& st = gs->sim.world.tavrik;
    EXPECT_TRUE(st.home);
    EXPECT_TRUE(st.has_gifted && st.schematic_gifted && st.has_greeted);
    ASSERT_EQ(guides(*gs).size(), 1u) << "back in his hut after the load";
}

TEST_F(GuideWorld, TheWorldsFlagDecidesOverTheSave) {
    make_world("flag", true);
    {
        auto gs = enter("flag");
        ASSERT_TRUE(gs->sim.world.tavrik.enabled);
        ASSERT_TRUE(gs->save_current_world());
    }
    make_world("flag", false);
    auto off = enter("flag");
    EXPECT_FALSE(off->sim.world.tavrik.enabled);
    EXPECT_TRUE(guides(*off).empty());
    EXPECT_EQ(tavrik::toggle_summon(off->sim.entities), 2);
}

// Escape ends an open conversation the way Close would; only the next one pauses.
TEST(Conversation, EscapeClosesItBeforeItPauses) {
    auto gs = GameState::create(nullptr);
    gs->mode = PlayingMode{};
    const Entity villager = spawn_mob(gs->sim.entities, MobType::Villager, {2.5f, 64.0f, 0.5f});
    SDL_KeyboardEvent esc{};
    esc.keysym.scancode = SDL_SCANCODE_ESCAPE;
    for (const bool guide : {false, true}) {
        SCOPED_TRACE(guide ? "guide" : "villager");
        PlayerSlot& s = gs->slots[0];
        (guide ? s.talking_to_tavrik : s.talking_to_villager) = villager;
        gs->test_board.note = "half a thought";
        handle_key_down(*gs, esc, true);
        EXPECT_FALSE(s.talking_to_tavrik || s.talking_to_villager);
        EXPECT_TRUE(std::holds_alternative<PlayingMode>(gs->mode));
        if (guide) EXPECT_TRUE(gs->test_board.note.empty()) << "left like \"I'll come back\"";
    }
    handle_key_down(*gs, esc, false);
    EXPECT_TRUE(std::holds_alternative<PausedMode>(gs->mode));
}

}  // namespace
}  // namespace morvatel
