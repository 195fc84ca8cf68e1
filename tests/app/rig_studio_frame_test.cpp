// The Rig Studio in a running game: Y, the block in hand, and where a
// spawned creature stands.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/game_state.hpp"
#include "app/rig_studio_frame.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace rig_studio_cases {

using rig_studio_ui::RigStudioResponse;

struct StudioGame {
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    PlayerSlot& me() { return gs->players.slots[0]; }
    // Selects hotbar slot 2 and fills that same slot, so the item is really the one in hand. No
    // item empties the slot.
    void hold(std::optional<Item> item) {
        me().hotbar_slot = 2;
        me().inventory.set_slot(2, item ? std::optional<ItemStack>(ItemStack{*item, 1}) : std::nullopt);
    }
    // Raises the key flag for one handle_keys call and lowers it again, so each call of this
    // helper counts as a single press.
    void press_y() {
        gs->hud.play.input.rig_studio_pressed = true;
        rig_studio_frame::handle_keys(*gs);
        gs->hud.play.input.rig_studio_pressed = false;
    }
    const std::vector<RigDisplay>& displays() { return gs->sim.world.rig_displays; }
};

// The first press comes while the chat is open and must change nothing. The same press then opens
// the studio, which frees the cursor and counts as a modal screen, and the next one closes it.
TEST(RigStudioFrame, YOpensAndClosesButNotWhileChatting) {
    StudioGame f;
    f.gs->hud.screens_ui.chat.open = true;
    f.press_y();
    EXPECT_FALSE(f.gs->rig_studio.open);
    f.gs->hud.screens_ui.chat.open = false;
    f.press_y();
    EXPECT_TRUE(f.gs->rig_studio.open);
    EXPECT_FALSE(f.gs->display.cursor_captured);
    EXPECT_TRUE(f.gs->p0_ui_modal_open());
    f.press_y();
    EXPECT_FALSE(f.gs->rig_studio.open);
}

TEST(RigStudioFrame, OnlyABlockOrAPlaceableMaterialDressesAPart) {
    StudioGame f;
    const struct {
        const char* what;
        std::optional<Item> held;
        std::uint16_t worn;
    } cases[] = {
        {"planks", Item::block(block::OAK_PLANKS), block::OAK_PLANKS},
        {"a log material", Item::material(MaterialId::GreenLog), block::OAK_LOG},
        {"a stick", Item::material(MaterialId::Stick), 0},
        {"a tool", Item::tool_new(ToolType::Pickaxe, ToolMaterial::Stone), 0},
        {"nothing", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        // A fresh studio for each case, or a part dressed by the case before would still show.
        f.gs->rig_studio.studio = RigStudioState{};
        f.hold(c.held);
        // The log material is worn as its block, oak log, while an item with no block to place
        // leaves the part at 0, which means bare.
        rig_studio_frame::apply(*f.gs, RigStudioResponse{.assign_part = 1});
        rig_studio_frame::apply(*f.gs, RigStudioResponse{.assign_part = 6});  // past a biped
        // A biped has six parts, numbered 0 to 5, so the request for part 6 must neither write nor
        // lengthen the list.
        EXPECT_EQ(f.gs->rig_studio.studio.blocks, (std::vector<std::uint16_t>{0, c.worn, 0, 0, 0, 0})) << c.what;
    }
}

TEST(RigStudioFrame, SpawnStandsTwoBlocksAheadFacingThePlayerAndKeepsTheStudio) {
    StudioGame f;
    f.me().position = {5.5f, 70, 5.5f};
    f.me().yaw = std::numbers::pi_v<float> / 2;  // looking along -x
    f.me().pitch = 0;
    f.hold(Item::block(block::STONE));
    f.press_y();
    rig_studio_frame::apply(*f.gs, RigStudioResponse{.new_skeleton = SkeletonKind::Quadruped});
    rig_studio_frame::apply(*f.gs, RigStudioResponse{.assign_part = 1});
    rig_studio_frame::apply(*f.gs, RigStudioResponse{.spawn = true});
    ASSERT_EQ(f.displays().size(), 1u);
    const RigDisplay& d = f.displays()[0];
    // Two blocks along -x from 5.5 gives 3.5, with z unchanged.
    EXPECT_NEAR(d.pos[0], 3.5f, 1e-5f);
    EXPECT_EQ(d.pos[1], 70);
    EXPECT_NEAR(d.pos[2], 5.5f, 1e-5f);
    // The player's yaw of half pi plus a half turn of pi gives 1.5 pi, so the creature looks back
    // at the player.
    EXPECT_NEAR(d.yaw, 1.5f * std::numbers::pi_v<float>, 1e-5f);
    // The saved rig lists just the dressed part with its index, not the bare ones around it.
    EXPECT_EQ(d.rig, (RiggedModel{SkeletonKind::Quadruped, "My Creature", {{1, block::STONE, std::nullopt}}}));
    ASSERT_TRUE(f.gs->hud.play.toast);
    EXPECT_EQ(f.gs->hud.play.toast->text, rig_studio_frame::SPAWNED);
    // Spawning closes the studio and gives the cursor back to the game.
    EXPECT_FALSE(f.gs->rig_studio.open);
    EXPECT_TRUE(f.gs->display.cursor_captured);
    // Reopened, the studio shows the same creature.
    f.press_y();
    EXPECT_EQ(f.gs->rig_studio.studio.skeleton, SkeletonKind::Quadruped);
    EXPECT_EQ(f.gs->rig_studio.studio.blocks[1], block::STONE);

    // Looking straight down it stands at the player's feet.
    f.me().pitch = -std::numbers::pi_v<float> / 2;
    // With the pitch straight down, the two-block reach has no horizontal share, so x and z stay
    // at 5.5. No part is assigned again: the reopened studio still holds the stone one.
    rig_studio_frame::apply(*f.gs, RigStudioResponse{.spawn = true});
    ASSERT_EQ(f.displays().size(), 2u);
    EXPECT_NEAR(f.displays()[1].pos[0], 5.5f, 1e-5f);
    EXPECT_NEAR(f.displays()[1].pos[2], 5.5f, 1e-5f);
}

// With no part dressed, the spawn request adds no display and raises no toast, but it still closes
// the studio.
TEST(RigStudioFrame, SpawningABareCreatureOnlyCloses) {
    StudioGame f;
    f.press_y();
    rig_studio_frame::apply(*f.gs, RigStudioResponse{.spawn = true});
    EXPECT_TRUE(f.displays().empty());
    EXPECT_FALSE(f.gs->hud.play.toast);
    EXPECT_FALSE(f.gs->rig_studio.open);
}

}  // namespace rig_studio_cases
}  // namespace morvatel
