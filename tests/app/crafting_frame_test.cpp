/*
 * Drives the crafting panel with no window. Each test builds a GameState, sends clicks, gifts or
 * key presses in by the calls a frame makes, then checks the player's panel, bag and message line.
 * Clicks and explorer gifts are gathered with a slot number in a Requests value for
 * crafting_frame::apply, while key presses go into hud.play.input and take effect when
 * play_frame::interact runs. The panel, explorer and bag belong to the player's slot but the toast
 * belongs to hud.play, so a toast stays from one step to the next unless it is reset or replaced.
 */
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include "app/crafting_frame.hpp"
#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "app/play_frame.hpp"
#include "commands/builtins.hpp"
#include "items/crafting_catalogue.hpp"
#include "scenario/builtins.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace crafting_frame_test {

using K = ClickTarget::Kind;

// A headless game state with one player standing on a stone floor, looking
// along -z at CELL, and a 1280-pixel screen.
struct Fixture {
    // In the player's line of sight: x 3.5 lies within 3..4, and the near face at z -1 is 2.5
    // blocks ahead of z 1.5. The cell starts empty; a test that needs a target puts one there.
    static constexpr BlockPos CELL{3, 64, -2};
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    // Must stay below gs: members are initialised in order of declaration, and this one reads
    // through gs.
    PlayWorld pw{gs->sim, gs->players.slots, gs->hud.play, gs->sim.changes};

    Fixture() {
        // There are no meshes to refresh here, so both hooks get bodies that do nothing rather
        // than being left unset.
        pw.rebuild_chunk_at = [](BlockPos) {};
        pw.queue_light_remesh = [](BlockPos) {};
        // The floor runs from x -4 to 11 and z -8 to 7, on both sides of the origin, so the
        // columns on both sides are marked before blocks go in.
        for (std::int32_t cx = -1; cx <= 0; ++cx)
            for (std::int32_t cz = -1; cz <= 0; ++cz) gs->sim.world.mark_column_loaded(cx, cz);
        for (int x = -4; x < 12; ++x)
            for (int z = -8; z < 8; ++z) gs->sim.world.set_block(x, 62, z, block::STONE);
        // Floor blocks at y 62 have their tops at y 63, so the feet rest exactly on them.
        slot().position = {3.5f, 63.0f, 1.5f};
        // toggle_crafting looks at the screen before it opens the panel, so without a wide enough
        // one the tests could not open it by key.
        gs->display.screens = {Screen{0, 0, 1280, 720, 0}};
    }
    PlayerSlot& slot() { return gs->players.slots[0]; }
    // Puts all the clicks into one request for player 0, in order, so a whole gesture such as pick
    // up, place, take and put down goes through a single apply.
    void apply(std::initializer_list<ClickTarget> clicks) {
        crafting_frame::Requests r;
        for (const auto& c : clicks) r.clicks.emplace_back(0, c);
        crafting_frame::apply(gs->players.slots, gs->hud.play, gs->sim.registry, r);
    }
    // No toast reads as an empty string, so comparing with "" checks that nothing was said.
    std::string toast() const { return gs->hud.play.toast ? gs->hud.play.toast->text : ""; }
};

TEST(CraftingFrame, InventoryKeyOpensTheSmallGridAndALogCraftsPlanks) {
    Fixture f;
    play_frame::toggle_crafting(*f.gs, 0);
    ASSERT_TRUE(f.slot().crafting.open);
    EXPECT_FALSE(f.slot().crafting.table_mode);
    f.slot().inventory.slots[0] = ItemStack{Item::block(block::OAK_LOG), 1};
    // Picks the log up from bag slot 0, lays it in grid cell 1,1, takes the result and puts it
    // down in bag slot 5. Cell 1,1 is grid[4], as 1 * 3 + 1: rows are three wide in storage even
    // while the small grid shows. One log gives four planks and is used up.
    f.apply({{K::InventoryCell, false, 0, 0}, {K::GridCell, false, 1, 1}, {K::ResultCell}, {K::InventoryCell, false, 5, 0}});
    EXPECT_EQ(f.slot().inventory.slots[5], (ItemStack{Item::block(block::OAK_PLANKS), 4}));
    EXPECT_FALSE(f.slot().crafting.grid[4]);
    play_frame::toggle_crafting(*f.gs, 0);
    EXPECT_FALSE(f.slot().crafting.open);
    // A narrow screen refuses.
    f.gs->display.screens = {Screen{0, 0, 599, 720, 0}};
    // The panel is closed here, so this call asks to open it; the refusal must leave it closed and
    // say why.
    play_frame::toggle_crafting(*f.gs, 0);
    EXPECT_FALSE(f.slot().crafting.open);
    EXPECT_EQ(f.toast(), "Window too small for crafting — make the window bigger");
}

TEST(CraftingFrame, UsingAWorkbenchOpensTheLargeGrid) {
    Fixture f;
    f.gs->sim.world.set_block(Fixture::CELL.x, Fixture::CELL.y, Fixture::CELL.z, 14);
    PlayerIntent use;
    use.cursor_captured = true;
    use.secondary_held = true;
    // One call with a step of 0.002 is enough: the panel opens as soon as the held button is seen,
    // with no time to build up.
    interaction::run_slot(f.pw, 0, use, 0.002f);
    EXPECT_TRUE(f.slot().crafting.open);
    EXPECT_TRUE(f.slot().crafting.table_mode);
}

TEST(CraftingFrame, HintShowsOnceAWhistleIsCrafted) {
    Fixture f;
    f.slot().crafting.open_player_crafting();
    const std::string hint = "Recall Whistle: right-click to call your pets and mounts to you.";
    for (int round = 0; round < 2; ++round) {
        // Without the reset, the hint from round 0 would still be there in round 1 and hide
        // whether it was shown again.
        f.gs->hud.play.toast.reset();
        f.slot().crafting.grid[0] = ItemStack{Item::material(MaterialId::Bone), 1};
        f.slot().crafting.grid[3] = ItemStack{Item::material(MaterialId::String), 1};
        // The grid is filled directly and not by clicks, so the result has to be worked out by
        // hand before it can be taken.
        f.slot().crafting.update_result();
        f.apply({{K::ResultCell}});
        // The hand is not emptied between rounds, so the second click lands with the first whistle
        // still held.
        EXPECT_EQ(f.slot().crafting.held->item, Item::material(MaterialId::RecallWhistle));
        EXPECT_EQ(f.toast(), round == 0 ? hint : "") << round;
    }
}

TEST(CraftingFrame, ARunningScenarioShowsItsFirstCraftableHint) {
    // Gives the index of the recipe that makes the named item. Both lookups are dereferenced
    // unchecked, so pass only names that resolve and have a recipe.
    const auto card = [](std::string_view name) {
        return static_cast<std::uint32_t>(
            *crafting_catalogue::recipe_index_for_output(commands::give::resolve_item(name, 1)->item));
    };
    EXPECT_EQ(crafting_frame::first_hinted_card({"no_such_thing", "iron_pickaxe"}), card("iron_pickaxe"))
        << "a name that does not resolve is passed over";
    EXPECT_EQ(crafting_frame::first_hinted_card({"no_such_thing"}), std::nullopt);
    EXPECT_EQ(crafting_frame::first_hinted_card({}), std::nullopt);

    struct Case {
        const char* scenario;  // none: no scenario runs
        std::vector<std::uint32_t> trail;
    };
    const Case cases[] = {
        {"craft", {card("crafting_table")}},
        {"smelt", {card("iron_pickaxe")}},
        {"test", {}},  // a scenario without hints
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.scenario) f.gs->scenario.state = ScenarioState::make(*named_builtin_def(c.scenario));
        // The scenario has to be in place before this call, because the guide trail is filled when
        // the panel opens. A new Fixture for each case keeps one trail from reaching the next.
        play_frame::toggle_crafting(*f.gs, 0);
        ASSERT_TRUE(f.slot().crafting.open);
        EXPECT_EQ(f.slot().crafting.guide_trail, c.trail) << (c.scenario ? c.scenario : "none");
    }
}

TEST(CraftingFrame, EscapeClosesExplorerThenBookThenPanel) {
    Fixture f;
    f.slot().crafting.open_player_crafting();
    f.apply({{K::OpenRecipeBook}});
    crafting_frame::toggle_explorer(f.slot());
    ASSERT_TRUE(f.slot().explorer && f.slot().crafting.book_open);
    // Each call closes one layer, the topmost, and answers true. False means nothing was left to
    // close.
    EXPECT_TRUE(crafting_frame::escape(*f.gs));
    EXPECT_FALSE(f.slot().explorer);
    EXPECT_TRUE(f.slot().crafting.book_open);
    EXPECT_TRUE(crafting_frame::escape(*f.gs));
    EXPECT_FALSE(f.slot().crafting.book_open);
    EXPECT_TRUE(f.slot().crafting.open);
    EXPECT_TRUE(crafting_frame::escape(*f.gs));
    EXPECT_FALSE(f.slot().crafting.open);
    EXPECT_FALSE(crafting_frame::escape(*f.gs));  // now Escape pauses
}

// A full bag never traps the player in the panel: Escape and the inventory
// key both close it, the grid keeps what the bag could not take and a line
// says where it is.
TEST(CraftingFrame, AFullBagClosesThePanelAndSaysWhereTheGridWent) {
    for (const bool by_escape : {true, false}) {
        Fixture f;
        // Full stacks of stone leave no free slot and nothing for logs or dirt to join.
        for (Slot& s : f.slot().inventory.slots) s = ItemStack{Item::block(block::STONE), 64};
        f.slot().crafting.open_player_crafting();
        f.slot().crafting.grid[0] = ItemStack{Item::block(block::OAK_LOG), 2};
        f.slot().crafting.held = ItemStack{Item::block(block::DIRT), 1};
        if (by_escape) {
            EXPECT_TRUE(crafting_frame::escape(*f.gs));
        } else {
            f.gs->hud.play.input.key_pressed(SDL_SCANCODE_E, InputClock::now());
            play_frame::interact(*f.gs);
        }
        EXPECT_FALSE(f.slot().crafting.open) << by_escape;
        // Items are counted, not stacks: two logs plus the one dirt that was in the hand make 3.
        EXPECT_EQ(f.slot().crafting.items_kept(), 3u) << by_escape;
        EXPECT_EQ(f.toast(), crafting_frame::kept_in_grid_line(3)) << by_escape;
        EXPECT_FALSE(crafting_frame::escape(*f.gs)) << by_escape << ": the next Escape pauses";
    }
}

TEST(CraftingFrame, ExplorerKeyOpensAndClosesTheExplorer) {
    Fixture f;
    f.gs->hud.play.input.key_pressed(SDL_SCANCODE_B, InputClock::now());
    play_frame::interact(*f.gs);
    ASSERT_TRUE(f.slot().explorer);
    EXPECT_EQ(f.slot().explorer->tab, inventory_explorer::TAB_ALL);
    EXPECT_TRUE(f.slot().modal_panel_open());
    // Ends the first frame of input, so the next B counts as a press of its own.
    f.gs->hud.play.input.end_frame();
    f.gs->hud.play.input.key_pressed(SDL_SCANCODE_B, InputClock::now());
    play_frame::interact(*f.gs);
    EXPECT_FALSE(f.slot().explorer);
}

// The face painter holds player 1's screen: E and B open nothing behind it.
TEST(CraftingFrame, InventoryAndExplorerKeysWaitWhileThePainterIsOpen) {
    Fixture f;
    f.gs->workshop.painter.open = true;
    for (auto key : {SDL_SCANCODE_E, SDL_SCANCODE_B}) {
        f.gs->hud.play.input.key_pressed(key, InputClock::now());
        play_frame::interact(*f.gs);
        f.gs->hud.play.input.end_frame();
    }
    EXPECT_FALSE(f.slot().crafting.open);
    EXPECT_FALSE(f.slot().explorer);
}

TEST(CraftingFrame, ExplorerGivesOneOrSaysTheBagIsFull) {
    Fixture f;
    crafting_frame::Requests r;
    const ItemStack boots{Item::armour(ArmourSlot::Boots, ArmourMaterial::Iron, 110), 1};
    r.explorer.emplace_back(0, inventory_explorer::Give{boots});
    crafting_frame::apply(f.gs->players.slots, f.gs->hud.play, f.gs->sim.registry, r);
    EXPECT_EQ(f.slot().inventory.slots[0], boots);
    EXPECT_EQ(f.toast(), "Added Iron Boots to inventory");
    for (auto& s : f.slot().inventory.slots) s = ItemStack{Item::block(block::STONE), 64};
    const auto before = f.slot().inventory.slots;
    // The same request again, now against a bag with no room: nothing may change but the message.
    crafting_frame::apply(f.gs->players.slots, f.gs->hud.play, f.gs->sim.registry, r);
    EXPECT_EQ(f.slot().inventory.slots, before);
    EXPECT_EQ(f.toast(), "Inventory full — can't add Iron Boots");

    // What fits goes in; the notice says how much of it.
    f.slot().inventory.slots[4] = ItemStack{Item::block(block::STONE), 60};
    crafting_frame::Requests some;
    some.explorer.emplace_back(0, inventory_explorer::Give{ItemStack{Item::block(block::STONE), 10}});
    crafting_frame::apply(f.gs->players.slots, f.gs->hud.play, f.gs->sim.registry, some);
    // Slot 4 had room for 64 - 60 = 4 of the 10, and the notice gives both numbers.
    EXPECT_EQ(f.slot().inventory.slots[4]->count, 64);
    EXPECT_EQ(f.toast(), "Inventory full — added 4 of 10 Stone");
}

// What a second player's window says is on that player's own line.
TEST(CraftingFrame, AnotherPlayersStatusIsOnTheirOwnLine) {
    Fixture f;
    f.gs->players.slots.push_back(PlayerSlot::create(1, {}, 1.0f));
    f.gs->players.slots[1].crafting.held = ItemStack{Item::block(block::STONE), 3};
    crafting_frame::Requests r;
    r.clicks.emplace_back(1, ClickTarget{K::Trash});
    r.explorer.emplace_back(1, inventory_explorer::Give{ItemStack{Item::block(block::STONE), 1}});
    crafting_frame::apply(f.gs->players.slots, f.gs->hud.play, f.gs->sim.registry, r);
    // toast() reads hud.play.toast, the first player's line; the others are kept in slot_toasts
    // under their slot number.
    EXPECT_EQ(f.toast(), "") << "player 1's line stays clear";
    ASSERT_TRUE(f.gs->hud.play.slot_toasts.contains(1));
    EXPECT_EQ(f.gs->hud.play.slot_toasts.at(1).text, "Added Stone to inventory");
}

}  // namespace crafting_frame_test
}  // namespace morvatel
