/*
 * Works the block windows of two local players without a mouse, from chests and shops to the
 * village bell. A test puts a block at one fixed position, opens its panel with use_block, sends
 * actions through block_panels and checks slots, tallies and toasts. An open panel is kept in the
 * player's slot as the block's position, so both players can have the same block open at once.
 * What a panel shows is checked by recording the texts drawn over a few real ImGui frames.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "app/block_panels.hpp"
#include "app/desktop.hpp"
#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "entities/entity.hpp"
#include "items/chest.hpp"
#include "sim/economy/auctions.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace block_panel_cases {

// Later tests put a bazaar, a vendor, a bell and other blocks at this same position, because the
// fixture aims both players at it.
constexpr BlockPos CHEST{3, 63, -2};

// Two local players on a stone floor, both looking at a chest.
struct Fixture {
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    PlayState play;
    // Declared after gs and play because it is built from both, and members are initialised in
    // declaration order.
    PlayWorld pw;

    Fixture() : pw{gs->sim, gs->players.slots, play, gs->sim.changes} {
        // The columns are marked as loaded before blocks are set in them.
        for (std::int32_t cx = -1; cx <= 0; ++cx)
            for (std::int32_t cz = -1; cz <= 0; ++cz) gs->sim.world.mark_column_loaded(cx, cz);
        for (int x = -4; x < 12; ++x)
            for (int z = -8; z < 8; ++z) gs->sim.world.set_block(x, 62, z, block::STONE);
        gs->sim.world.set_block(CHEST.x, CHEST.y, CHEST.z, block::IRON_CHEST);
        // The second player is added before the loop so that both get the same position and
        // target.
        gs->players.slots.push_back(PlayerSlot::create(1, {}, 1.0f));
        for (PlayerSlot& s : gs->players.slots) {
            s.position = {3.5f, 63.0f, 1.5f};
            // The pick is written by hand, so use() works without a frame that looks for the block
            // under the crosshair.
            s.pick_target = CHEST;
            s.pick_normal = {0, 0, 1};
        }
    }
    void use(std::size_t slot) { interaction::use_block(pw, slot); }
    // Dereferences the record without a check, so call it only while the chest has one: after the
    // first use and before the chest is broken.
    ChestData& chest() { return *gs->sim.world.block_entity_mut<ChestData>(CHEST); }
    // Counts coal in the chest, in the players' inventories and lying in the world. Comparing the
    // sum with what a test put in shows both lost and duplicated items.
    unsigned coal_everywhere() {
        unsigned n = 0;
        auto add = [&](const Slot& s) {
            if (s && s->item == Item::material(MaterialId::Coal)) n += s->count;
        };
        // A broken or never opened chest has no record and adds nothing.
        if (const ChestData* c = gs->sim.world.chest_at(CHEST))
            for (const Slot& s : c->slots) add(s);
        for (const PlayerSlot& p : gs->players.slots)
            for (const Slot& s : p.inventory.slots) add(s);
        gs->sim.entities.each<ItemEntity>([&](Entity, ItemEntity& i) { add(i.stack); });
        return n;
    }
};

TEST(ChestPanel, FirstUseMakesTheTierRecordAndOpensTheWindow) {
    Fixture f;
    // Placing the block alone makes no record; the first use does.
    ASSERT_EQ(f.gs->sim.world.chest_at(CHEST), nullptr);
    f.use(0);
    ASSERT_NE(f.gs->sim.world.chest_at(CHEST), nullptr);
    EXPECT_EQ(f.chest().slots.size(), 45u);
    EXPECT_EQ(f.gs->players.slots[0].chest_panel, CHEST);
    EXPECT_TRUE(f.gs->p0_ui_modal_open());
    EXPECT_EQ(block_panels::container_title(f.gs->sim.world, CHEST), "Iron Chest");
    // a second use keeps what is inside
    f.chest().slots[0] = ItemStack{Item::material(MaterialId::Coal), 3};
    // The other player opens it this time, and the coal shows that the existing record was kept
    // and not made anew.
    f.use(1);
    EXPECT_EQ(f.chest().slots[0]->count, 3);
}

// The chest holds 20 coal and the second player 7, so 27 must exist at the end. The first player
// empties slot 0, the second finds nothing to withdraw there and then deposits 7 into it.
TEST(ChestPanel, TwoPlayersClickingOneChestInOneFrameConserveItems) {
    Fixture f;
    f.use(0);
    f.use(1);
    f.chest().slots[0] = ItemStack{Item::material(MaterialId::Coal), 20};
    f.gs->players.slots[1].inventory.slots[0] = ItemStack{Item::material(MaterialId::Coal), 7};
    using K = chest_ui::Action::Kind;
    EXPECT_TRUE(block_panels::apply_container_action(*f.gs, 0, {K::Withdraw, 0, true}));
    // the second window sees the slot the first one emptied
    EXPECT_FALSE(block_panels::apply_container_action(*f.gs, 1, {K::Withdraw, 0, true}));
    EXPECT_TRUE(block_panels::apply_container_action(*f.gs, 1, {K::Deposit, 0, true}));
    EXPECT_EQ(f.coal_everywhere(), 27u);
    EXPECT_EQ(f.gs->players.slots[0].inventory.slots[0]->count, 20);
    EXPECT_EQ(f.chest().slots[0]->count, 7);
}

TEST(ChestPanel, ABrokenChestClosesItsWindowAndWritesNothingBack) {
    Fixture f;
    f.use(0);
    f.chest().slots[2] = ItemStack{Item::material(MaterialId::Coal), 5};
    {
        // The braces end the edit before the checks look at its results.
        EditScope edit(f.pw);
        edits::creative_break(edit.ctx, 1, CHEST);
    }
    EXPECT_FALSE(f.gs->players.slots[0].chest_panel);
    f.gs->players.slots[0].chest_panel = CHEST;  // a window that missed the news
    // The action finds no chest at the remembered position, so it returns false and clears the
    // panel. It must not make the record again, which the next check confirms.
    EXPECT_FALSE(block_panels::apply_container_action(*f.gs, 0, {chest_ui::Action::Kind::TakeAll}));
    EXPECT_FALSE(f.gs->players.slots[0].chest_panel);
    EXPECT_EQ(f.gs->sim.world.chest_at(CHEST), nullptr);
    // With the record gone, the five coal have to be in an inventory or on the ground. A window
    // that wrote its old contents back would change this sum.
    EXPECT_EQ(f.coal_everywhere(), 5u);
}

TEST(ChestPanel, EscapeClosesTheWindowAndOnlyTheNextOnePauses) {
    Fixture f;
    f.use(0);
    ASSERT_TRUE(f.gs->players.slots[0].chest_panel);
    f.gs->mode = PlayingMode{};
    SDL_KeyboardEvent esc{};
    esc.keysym.scancode = SDL_SCANCODE_ESCAPE;
    // One press does one thing: the first closes the panel and leaves the game in PlayingMode, and
    // the second finds no panel and pauses.
    handle_key_down(*f.gs, esc, true);
    EXPECT_FALSE(f.gs->players.slots[0].chest_panel);
    EXPECT_TRUE(std::holds_alternative<PlayingMode>(f.gs->mode));
    handle_key_down(*f.gs, esc, false);
    EXPECT_TRUE(std::holds_alternative<PausedMode>(f.gs->mode));
}


// Texts one frame of a player's block panel drew (a few frames first, so
// auto-sized windows have settled).
std::vector<std::string> panel_texts(GameState& gs, std::size_t slot) {
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) {
        // Cleared on each pass, so the texts returned are those of the last frame alone.
        texts.clear();
        ui::record_texts(&texts);
        gs.gui->begin_frame(1280, 720, 1.0 / 60);
        // Tries the rows in order and stops at the first that draws something, so at most one
        // row's panel is recorded per frame.
        for (int row = 0; row <= static_cast<int>(block_panels::Row::Capture); ++row)
            if (block_panels::draw(gs, slot, {0, 0, 1280, 720}, static_cast<block_panels::Row>(row))) break;
        // Ends the ImGui frame, which has to happen before the next pass begins another.
        ImGui::Render();
        // The recorder points at a local vector and must be unhooked before this function returns.
        ui::record_texts(nullptr);
    }
    return texts;
}

// Compares whole texts, so a longer text that merely contains t does not count.
bool has(const std::vector<std::string>& texts, std::string_view t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

TEST(BazaarPanel, EachPlayerSellsTheirOwnHeldStack) {
    Fixture f;
    GameState& gs = *f.gs;
    gs.sim.world.set_block(CHEST.x, CHEST.y, CHEST.z, block::BAZAAR_BLOCK);
    // Stone sells at one sat apiece. The different counts, 64 and 5, show whose stack a sale took
    // and whose tally it paid.
    gs.players.slots[0].inventory.set_slot(0, ItemStack{Item::block(block::STONE), 64});
    gs.players.slots[1].inventory.set_slot(0, ItemStack{Item::block(block::STONE), 5});
    f.use(0);
    f.use(1);
    ASSERT_EQ(gs.players.slots[0].bazaar_panel, CHEST);
    ASSERT_EQ(gs.players.slots[1].bazaar_panel, CHEST);

    const auto texts = panel_texts(gs, 0);
    for (const char* t : {"Bazaar", "Stone ×64", "Sells for 64 sats", "Sell", "Your sats (in-game tally): 0",
                          "In-game sats — no real money moves."})
        EXPECT_TRUE(has(texts, t)) << t;

    block_panels::apply_bazaar(gs, 1, economy_panels::BazaarAction::Sell);
    EXPECT_EQ(gs.players.slots[1].sats_tally, 5u);
    EXPECT_FALSE(gs.players.slots[1].inventory.slots[0]);
    EXPECT_EQ(gs.players.slots[0].sats_tally, 0u) << "the other player's stack and tally stay";
    EXPECT_EQ(gs.players.slots[0].inventory.slots[0]->count, 64);
    block_panels::apply_bazaar(gs, 0, economy_panels::BazaarAction::Sell);
    EXPECT_EQ(gs.players.slots[0].sats_tally, 64u);
    // The first player's message is read from toast and the second player's from slot_toasts[1].
    // The other tests in this file follow the same split.
    ASSERT_TRUE(gs.hud.play.toast);
    EXPECT_EQ(gs.hud.play.toast->text, "Sold 64 for 64 sats.");
    EXPECT_EQ(gs.hud.play.slot_toasts[1].text, "Sold 5 for 5 sats.");

    // The first player's stack was sold above, so the panel now shows the hint for an empty hand.
    EXPECT_TRUE(has(panel_texts(gs, 0), "Hold a stack to sell it (anything tradeable)."));
    // Changing the block does not touch the panel here. The next draw notices that the bazaar is
    // gone and closes it, so the panel_texts call is made for that effect and its texts are
    // dropped.
    gs.sim.world.set_block(CHEST.x, CHEST.y, CHEST.z, block::STONE);
    (void)panel_texts(gs, 0);
    EXPECT_FALSE(gs.players.slots[0].bazaar_panel) << "a broken bazaar closes its panel";
}

TEST(VendorPanel, OwnerRestocksFromTheDepotAndAnotherPlayerBuysALot) {
    Fixture f;
    GameState& gs = *f.gs;
    World& w = gs.sim.world;
    w.set_block(CHEST.x, CHEST.y, CHEST.z, block::VENDOR_BLOCK);
    VendorData v;
    v.owner = VendorOwner::local(0);
    v.mode = VendorMode::Bulk;
    // The vendor starts with 4 units of stone and sells lots of 8 at 2 sats a unit, so one lot
    // costs 16 sats.
    v.goods = ItemStack{Item::block(block::STONE), 4};
    v.stock = 4;
    v.bundle_size = 8;
    v.price = 2;
    w.insert_vendor(CHEST, v);
    // The depot is a chest directly beside the vendor. It holds the same item as the goods, as the
    // restock below needs.
    const BlockPos depot{CHEST.x + 1, CHEST.y, CHEST.z};
    w.set_block(depot.x, depot.y, depot.z, block::IRON_CHEST);
    ChestData& chest = *chest::ensure_chest_record(w, depot);
    chest.slots[5] = ItemStack{Item::block(block::STONE), 20};

    f.use(0);
    ASSERT_EQ(gs.players.slots[0].vendor_panel, CHEST);
    // The owner's use pulled the depot's stone into the vendor, 4 + 20 = 24, and left the chest
    // slot empty.
    EXPECT_EQ(w.vendor_at(CHEST)->stock, 24u);
    EXPECT_FALSE(w.chest_at(depot)->slots[5]);
    const auto owner = panel_texts(gs, 0);
    for (const char* t : {"Vendor — Owner View", "[Bulk]", "Slot: rivoder:stone ×4", "Per-unit price: 2 sats",
                          "Per-lot total: 16 sats (8 × 2 sats)", "Your sats (in-game tally): 0",
                          "In-game sats — no real money moves."})
        EXPECT_TRUE(has(owner, t)) << t;

    // The same block opens a different view for a player who does not own it, with a buy button
    // instead of the owner's settings.
    f.use(1);
    ASSERT_EQ(gs.players.slots[1].vendor_panel, CHEST);
    const auto buyer = panel_texts(gs, 1);
    for (const char* t : {"Vendor", "Stock: 24 units", "Buy 8", "Paid from your in-game tally.",
                          "In-game sats — no real money moves."})
        EXPECT_TRUE(has(buyer, t)) << t;

    // One sat short of the 16 for a lot. The trade is refused with a message and no goods are
    // handed over.
    gs.players.slots[1].sats_tally = 15;
    block_panels::apply_vendor(gs, 1, {vendor::ActionCode::Trade});
    EXPECT_EQ(gs.hud.play.slot_toasts[1].text, "Not enough sats — this costs 16 sats, you have 15.");
    EXPECT_FALSE(gs.players.slots[1].inventory.slots[0]);
    gs.players.slots[1].sats_tally = 20;
    // With 20 sats the trade goes through: the buyer gets 8 stone and keeps 4 sats, stock falls
    // from 24 to 16, and the 16 sats wait in escrow instead of going straight to the owner.
    block_panels::apply_vendor(gs, 1, {vendor::ActionCode::Trade});
    ASSERT_TRUE(gs.players.slots[1].inventory.slots[0]);
    EXPECT_EQ(gs.players.slots[1].inventory.slots[0]->count, 8);
    EXPECT_EQ(w.vendor_at(CHEST)->stock, 16u);
    EXPECT_EQ(w.vendor_at(CHEST)->escrow, 16u);
    block_panels::apply_vendor(gs, 1, {vendor::ActionCode::WithdrawEscrow});
    EXPECT_EQ(gs.players.slots[1].sats_tally, 4u) << "the buyer paid; only the owner withdraws";
    // The escrow must still be full after the buyer's attempt, so the owner receives the whole 16.
    block_panels::apply_vendor(gs, 0, {vendor::ActionCode::WithdrawEscrow});
    EXPECT_EQ(gs.players.slots[0].sats_tally, 16u);
    EXPECT_EQ(gs.hud.play.toast->text, "Withdrew 16 sats.");

    w.set_block(CHEST.x, CHEST.y, CHEST.z, block::STONE);
    (void)panel_texts(gs, 1);
    EXPECT_FALSE(gs.players.slots[1].vendor_panel) << "a broken vendor closes its panel";
}

TEST(AuctionPanel, OwnerSetsUpAnotherPlayerBidsAndWinsTheLot) {
    Fixture f;
    GameState& gs = *f.gs;
    World& w = gs.sim.world;
    w.set_block(CHEST.x, CHEST.y, CHEST.z, block::AUCTION_BLOCK);
    // The record is inserted directly with the first player as owner, so that player gets the
    // setup view and the second can bid.
    w.insert_auction(CHEST, AuctionData{.owner = AuctionOwner::local(0)});
    gs.players.slots[0].inventory.set_slot(0, ItemStack{Item::block(block::STONE), 30});
    f.use(0);
    ASSERT_EQ(gs.players.slots[0].auction_panel, CHEST);
    for (const char* t : {"Auction", "Lot: (no lot set)", "Set lot from held: Stone", "Reserve: 0 sats",
                          "Start auction", "Set a lot before starting.", "In-game sats — no real money moves."})
        EXPECT_TRUE(has(panel_texts(gs, 0), t)) << t;
    using auction::ActionCode;
    // Takes the lot from the stack the owner holds, here 30 stone.
    block_panels::apply_auction(gs, 0, {ActionCode::SetOffering});
    const auto lot_set = panel_texts(gs, 0);
    EXPECT_TRUE(has(lot_set, "Lot: Stone ×30"));
    // Searches by prefix because the rest of that label names the held item.
    EXPECT_FALSE(std::ranges::any_of(lot_set, [](const std::string& t) { return t.starts_with("Set lot from held"); }))
        << "a lot is set";
    // Four raises of 10 bring the reserve to the 40 sats that the bidder sees below.
    for (int i = 0; i < 4; ++i) block_panels::apply_auction(gs, 0, {ActionCode::ChangeReserve, 10});
    block_panels::apply_auction(gs, 0, {ActionCode::Start});
    EXPECT_EQ(gs.hud.play.toast->text, "Auction started — bids open!");

    f.use(1);
    ASSERT_EQ(gs.players.slots[1].auction_panel, CHEST);
    gs.players.slots[1].sats_tally = 50;
    const auto bidder = panel_texts(gs, 1);
    // With no bids yet the buttons count up from the reserve of 40 by 1, 5, 25 and 100, which
    // gives 41, 45, 65 and 140.
    for (const char* t : {"Lot: Stone ×30", "Reserve: 40 sats", "No bids yet", "Time left: 600s", "Bid 41", "Bid 45",
                          "Bid 65", "Bid 140", "The winning bid is paid from your in-game tally at the end.",
                          "Your sats (in-game tally): 50"})
        EXPECT_TRUE(has(bidder, t)) << t;
    // A bid above the bidder's tally is refused, 65 against 50, although the sats are not due
    // until the end.
    block_panels::apply_auction(gs, 1, {ActionCode::Bid, 65});
    EXPECT_EQ(gs.hud.play.slot_toasts[1].text, "Not enough sats — this costs 65 sats, you have 50.");
    block_panels::apply_auction(gs, 1, {ActionCode::Bid, 45});
    EXPECT_EQ(gs.hud.play.slot_toasts[1].text, "Bid placed: 45 sats.");
    EXPECT_TRUE(has(panel_texts(gs, 0), "High bid: 45 sats"));
    EXPECT_FALSE(has(panel_texts(gs, 0), "Bid 46")) << "the owner never sees bid buttons";

    // Jumps the world's age to the stored end tick instead of running 600 seconds of ticks. The
    // call below then settles the one auction.
    w.age_ticks = w.auction_at(CHEST)->end_tick;
    EXPECT_EQ(auction::tick_auctions(gs.sim, {&gs.players.slots[0], &gs.players.slots[1]}), 1u);
    unsigned won = 0;
    for (const Slot& held : gs.players.slots[1].inventory.slots)
        if (held && held->item == Item::block(block::STONE)) won += held->count;
    EXPECT_EQ(won, 30u) << "the lot goes to the winner's inventory";
    // The bid was still unpaid until settlement. Now 45 of the 50 sats are taken, and they wait in
    // the auction until the owner withdraws them.
    EXPECT_EQ(gs.players.slots[1].sats_tally, 5u) << "the winner pays the bid";
    EXPECT_TRUE(has(panel_texts(gs, 0), "Auction ended."));
    block_panels::apply_auction(gs, 0, {ActionCode::Withdraw});
    EXPECT_EQ(gs.players.slots[0].sats_tally, 45u);
}

TEST(TipJarPanel, TitlesNoticesAndTipsForEachPlayer) {
    Fixture f;
    GameState& gs = *f.gs;
    World& w = gs.sim.world;
    w.set_block(CHEST.x, CHEST.y, CHEST.z, block::TIP_JAR);
    // The jar belongs to slot 1, shown as "Player 2" because the title counts from one. Slot 0 is
    // therefore the visitor who tips, and slot 1 sees the owner's view.
    w.insert_tip_jar(CHEST, TipJarData{TipJarOwner::local(1), 0, 0, 0});
    f.use(0);
    f.use(1);
    for (const char* t : {"Tip Jar — Player 2", "1 sats", "100 sats", "Tips are paid from your in-game tally.",
                          "In-game sats — no real money moves."})
        EXPECT_TRUE(has(panel_texts(gs, 0), t)) << t;
    gs.players.slots[0].sats_tally = 30;
    // The tipper pays at once, 30 - 25 = 5, and the jar shows 25 both as its contents and as its
    // lifetime total.
    block_panels::apply_tip_jar(gs, 0, {tip_jar::ActionCode::Tip, 25});
    EXPECT_EQ(gs.hud.play.toast->text, "Tipped 25 sats.");
    EXPECT_EQ(gs.players.slots[0].sats_tally, 5u);
    const auto owner = panel_texts(gs, 1);
    for (const char* t : {"Your Tip Jar", "In jar: 25 sats", "Lifetime received: 25 sats", "Withdraw"})
        EXPECT_TRUE(has(owner, t)) << t;
    gs.sim.economy_rates.server_bitcoin = false;
    EXPECT_TRUE(has(panel_texts(gs, 0), "Bitcoin disabled on this server."));

    // Erases the record but leaves the block standing, so the panel stays open and has to draw
    // without an owner. In the bazaar and vendor tests the block itself goes, and there the panel
    // closes.
    w.block_entities.erase(CHEST);
    EXPECT_TRUE(has(panel_texts(gs, 0), "Tip Jar — (no owner)")) << "a jar without a record is drawn empty";
}

TEST(BountyPanel, ProgressAndClaimButtons) {
    Fixture f;
    GameState& gs = *f.gs;
    World& w = gs.sim.world;
    w.set_block(CHEST.x, CHEST.y, CHEST.z, block::BOUNTY_BOARD);
    w.bounties = {{1, 0, 0}, {2, 2, 0}};
    // Seven kills fall short of the goal of 10 and pass the goal of 3, so one frame shows both a
    // locked bounty and a claimable one. The progress text is not capped: it reads 7 / 3.
    gs.players.slots[0].kill_counter[MobType::Brigand] = 7;
    f.use(0);
    ASSERT_EQ(gs.players.slots[0].bounty_panel, CHEST);
    const auto texts = panel_texts(gs, 0);
    for (const char* t : {"Bounty Board", "Refreshes at dawn", "Kill 10 Brigands", "Progress: 7 / 10", "Locked",
                          "Kill 3 Brigands", "Progress: 7 / 3", "Claim", "150 sats", "Your sats (in-game tally): 0"})
        EXPECT_TRUE(has(texts, t)) << t;
    // The 2 matches the first number of the second entry in w.bounties, the one whose goal is met.
    block_panels::apply_bounty(gs, 0, {economy_panels::BountyCode::Claim, 2});
    EXPECT_EQ(gs.hud.play.toast->text, "Bounty claimed: +150 sats (3 kills)");
    EXPECT_TRUE(has(panel_texts(gs, 0), "Claimed"));
    // For a player with bitcoin turned off, the panel offers village reputation as the reward.
    gs.players.slots[0].bitcoin_enabled = false;
    EXPECT_TRUE(has(panel_texts(gs, 0), "+50 village rep"));
}

TEST(MarketHubPanel, ListsVendorsAndClosesWithTheBell) {
    Fixture f;
    GameState& gs = *f.gs;
    World& w = gs.sim.world;
    w.set_block(CHEST.x, CHEST.y, CHEST.z, block::MARKET_BELL);
    w.market_hubs.push_back({HubOwner::local(0), CHEST, 32});
    f.use(0);
    ASSERT_EQ(gs.players.slots[0].market_panel, CHEST);
    // Checked before a vendor exists, so the empty directory shows its hint.
    EXPECT_TRUE(has(panel_texts(gs, 0), "(No vendors here yet — place Vendor Blocks nearby.)"));
    VendorData v;
    v.owner = VendorOwner::local(1);
    v.goods = ItemStack{Item::block(block::STONE), 2};
    v.price = 9;
    // The record alone is enough to be listed; no vendor block is set at that position. Stock was
    // never filled in, which is why the row reads "x0".
    w.insert_vendor({CHEST.x + 5, CHEST.y, CHEST.z}, v);
    const auto texts = panel_texts(gs, 0);
    for (const char* t : {"Market Hub — Directory", "1 vendor(s) in range — walk over to buy", "Stone", "9 sats",
                          "x0", "Player 2", "In-game sats — no real money moves."})
        EXPECT_TRUE(has(texts, t)) << t;
    // With the server's bitcoin turned off, the row shows "barter".
    gs.sim.economy_rates.server_bitcoin = false;
    EXPECT_TRUE(has(panel_texts(gs, 0), "barter"));
    w.set_block(CHEST.x, CHEST.y, CHEST.z, block::STONE);
    (void)panel_texts(gs, 0);
    // As with the other shops, the draw after the block is replaced is what closes the panel.
    EXPECT_FALSE(gs.players.slots[0].market_panel);
}

TEST(VillageBellDialog, ListsHousesAndTipsTheirArchitects) {
    Fixture f;
    GameState& gs = *f.gs;
    World& w = gs.sim.world;
    w.set_block(CHEST.x, CHEST.y, CHEST.z, block::VILLAGE_BELL);
    ArchitectPlaqueData signed_plaque;
    // One link gives this house a plan name and an architect. The other plaque has an empty chain
    // and must be shown as an unknown, unsigned plan.
    signed_plaque.derivation_chain.push_back(DerivationLink{"npub1architectxyz", "Tall House"});
    w.architect_plaques[{CHEST.x + 3, CHEST.y, CHEST.z}] = signed_plaque;
    w.architect_plaques[{CHEST.x - 3, CHEST.y, CHEST.z}] = ArchitectPlaqueData{};
    f.use(0);
    ASSERT_EQ(gs.players.slots[0].bell_panel, CHEST);
    EXPECT_EQ(gs.players.slots[0].use_cooldown, 8u);
    const auto texts = panel_texts(gs, 0);
    // The architect's key is cut to its first twelve characters and an ellipsis.
    for (const char* t : {"🔔 Village Bell", "Houses", "Tall House", "by npub1archite…", "(unknown plan)",
                          "(unsigned)", "Tip 1 sat", "Tip all architects", "Close",
                          "In-game sats — no real money moves."})
        EXPECT_TRUE(has(texts, t)) << t;
    EXPECT_FLOAT_EQ(village_bell_ui::bell_panel_height(3), 308.0f);
    EXPECT_FLOAT_EQ(village_bell_ui::bell_panel_height(20), 600.0f);
}

}  // namespace block_panel_cases
}  // namespace morvatel
