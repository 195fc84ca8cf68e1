/*
 * Checks which player figures, arms and held items are built for a player's view, by counting
 * vertices instead of drawing. The fixture sets up two local players, and each test changes a
 * camera, a block, a held item or the server's records and builds the lists again. A figure takes
 * 432 vertices, a held item 36 and the bare arm 72, so a list's size tells how much is shown. The
 * texture layers tell whose figure it is, since a local player's layer is the slot number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/remote_play.hpp"
#include "app/viewport_models.hpp"
#include "entered_world.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using viewport_models::avatar_lists;
using viewport_models::viewmodel;

// A fresh world with two local players three blocks apart, both in first person.
class TwoSlots : public ::testing::Test {
protected:
    void SetUp() override {
        gs = test::entered_world("", 2);
        // Cutting back to one slot first makes the pushed player land in slot 1, whatever the
        // entered world held there.
        gs->players.slots.resize(1);
        gs->players.slots.push_back(PlayerSlot::create(1, {}, 1.0f));
        gs->players.slots[0].position = {0.5f, 90.0f, 0.5f};
        gs->players.slots[1].position = {3.5f, 90.0f, 0.5f};
        for (auto& s : gs->players.slots) s.camera.mode = CameraMode::FirstPerson;
    }
    // Reduces a list to its distinct texture layers: one figure gives a single value, two figures
    // give two.
    static std::set<std::uint32_t> layers(const std::vector<Vertex>& v) {
        std::set<std::uint32_t> out;
        for (const Vertex& x : v) out.insert(x.tex_layer);
        return out;
    }
    std::unique_ptr<GameState> gs;
};

TEST_F(TwoSlots, EachSeesTheOtherAndItselfOnlyFromOutside) {
    auto a = avatar_lists(*gs, 0, 1.0f);
    ASSERT_EQ(a.skins.size(), 432u) << "player 2's figure, not player 1's own";
    EXPECT_EQ(layers(a.skins), std::set<std::uint32_t>{1});
    // The viewer stands at x 0.5 and the other player at 3.5, so a vertex beyond 2 belongs to the
    // other.
    EXPECT_GT(a.skins[0].position[0], 2.0f);
    auto b = avatar_lists(*gs, 1, 1.0f);
    ASSERT_EQ(b.skins.size(), 432u);
    EXPECT_EQ(layers(b.skins), std::set<std::uint32_t>{0});

    gs->players.slots[0].camera.mode = CameraMode::OrbitBehind;
    gs->players.slots[0].camera.collision_fraction = 0.3f;
    gs->display.settings.avatar_fade = true;
    a = avatar_lists(*gs, 0, 1.0f);
    ASSERT_EQ(a.skins.size(), 864u) << "its own body joins in third person";
    // The viewer's own figure comes first, in vertices 0 to 431, so index 500 in the next check
    // falls in the other player's figure.
    EXPECT_NEAR(a.skins[0].light, 0.56f, 1e-5f) << "pulled in close, the body fades";
    EXPECT_EQ(a.skins[500].light, 1.0f) << "others never fade";
    EXPECT_FALSE(viewmodel(*gs, 0, 1.0f)) << "no arm outside first person";
    gs->display.settings.avatar_fade = false;
    EXPECT_EQ(avatar_lists(*gs, 0, 1.0f).skins[0].light, 1.0f);
}

// Among trees the third-person camera is pulled in before the trunk behind
// the player; pulled in so far that it would look out of the player's own
// head, the player's figure is not drawn at all.
TEST_F(TwoSlots, ACameraPulledIntoThePlayerDrawsNoOwnFigure) {
    // The other player is drawn in each case, so 864 vertices mean both figures and 432 mean that
    // only the viewer's own is left out.
    struct Case {
        const char* name;
        std::optional<float> trunk_z;  // a log at head height this far behind the player
        bool own_figure;
    };
    const Case cases[] = {
        {"open air", std::nullopt, true},
        {"trunk three blocks back", 3.5f, true},
        {"trunk right behind the head", 1.2f, false},
    };
    PlayerSlot& me = gs->players.slots[0];
    me.camera.mode = CameraMode::OrbitBehind;
    me.camera.yaw = 0.0f;  // looking north (-z): the camera stands to the south
    me.camera.eye = {me.position[0], me.position[1] + EYE_HEIGHT, me.position[2]};
    me.camera.collision_fraction = 1.0f;  // the record still easing out: the view must not wait for it
    const std::int32_t head_y = static_cast<std::int32_t>(std::floor(me.camera.eye[1]));
    for (const Case& c : cases) {
        // Clears the row behind the head, so neither terrain nor the previous case's trunk can
        // stop the camera.
        for (std::int32_t z = 1; z <= 5; ++z) gs->sim.world.set_block(0, head_y, z, block::AIR);
        // The cast picks the block: 3.5 gives z 3 and 1.2 gives z 1, whose near face is half a
        // block behind the eye at z 0.5.
        if (c.trunk_z) gs->sim.world.set_block(0, head_y, static_cast<std::int32_t>(*c.trunk_z), block::OAK_LOG);
        const auto skins = avatar_lists(*gs, 0, 1.0f).skins;
        EXPECT_EQ(skins.size(), c.own_figure ? 864u : 432u) << c.name;
    }
}

// The holder's first-person view and the figure seen by player 2 must agree on whether an item is
// shown; the arm stays at 72 vertices whatever is held.
TEST_F(TwoSlots, TheHandShowsWhatIsHeld) {
    struct Case {
        const char* name;
        Slot held;
        std::size_t item_vertices;
    };
    const Case cases[] = {
        {"empty hand", std::nullopt, 0},
        {"a block", ItemStack{Item::block(1), 4}, 36},
        {"a tool", ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron), 1}, 36},
        {"armour shows the bare arm", ItemStack{Item::armour(ArmourSlot::Helmet, ArmourMaterial::Iron, 10), 1}, 0},
        {"a plan shows the bare arm", ItemStack{Item::plan(PlanData{}), 1}, 0},
    };
    for (const Case& c : cases) {
        // Slot 2 is both selected and filled, so a view that read the first slot would show
        // nothing.
        gs->players.slots[0].hotbar_slot = 2;
        gs->players.slots[0].inventory.slots[2] = c.held;
        auto v = viewmodel(*gs, 0, 1.0f);
        ASSERT_TRUE(v) << c.name;
        EXPECT_EQ(v->arm.size(), 72u) << c.name;
        EXPECT_EQ(v->item.size(), c.item_vertices) << c.name;
        EXPECT_EQ(avatar_lists(*gs, 1, 1.0f).items.size(), c.item_vertices) << c.name << ", seen by player 2";
    }
}

TEST_F(TwoSlots, ServerPlayersSkipTheOwnRecordAndBrokenOnes) {
    // With one local slot left, each figure counted below comes from the server's records.
    gs->players.slots.resize(1);
    gs->net.remote_game = std::make_shared<RemoteGame>();
    gs->net.remote_game->own_index = 3;
    auto at = [](std::uint32_t index, float x) {
        PlayerState p;
        p.player_index = index;
        p.x = x, p.y = 90, p.z = 0.5f;
        p.held_kind = 1, p.held_id = 1;
        return p;
    };
    // Index 3 equals own_index and is skipped as the viewer; index 4 is skipped because its x is
    // not a number. Players 0 and 7 remain.
    gs->net.remote_game->entities.players = {at(0, 6), at(3, 9), at(4, std::numeric_limits<float>::quiet_NaN()), at(7, 12)};
    auto a = avatar_lists(*gs, 0, 1.0f);
    ASSERT_EQ(a.skins.size(), 2 * 432u) << "players 0 and 7; not the own record, not the broken one";
    // Layers do not follow the server's numbers: players 0 and 7 get 1 and 2, because 0 is taken
    // by the local viewer.
    EXPECT_EQ(layers(a.skins), (std::set<std::uint32_t>{1, 2})) << "player 0 never wears the viewer's own layer";
    EXPECT_EQ(a.items.size(), 2 * 36u);
    EXPECT_NEAR(a.items[0].position[0], 6.0f, 1.0f) << "the item sits in its holder's hand";
}

}  // namespace
}  // namespace morvatel
