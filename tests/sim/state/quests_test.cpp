/*
 * Follows a quest from its draw to its reward. A profession and a selector yield a quest, progress
 * is read from inventory slots or a kill count, and a turn-in takes the items, pays player and
 * village, and changes standing. The turn-in tests share a fixture in which a quest must be
 * accepted from the farmer before it is handed in to him. The last tests cover offers, names, raid
 * news and heroes.
 */
#include "sim/state/quests.hpp"

#include <gtest/gtest.h>

#include "entities/entity.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"
#include "sim/villages/villager_talk.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

ItemStack mat(MaterialId m, std::uint8_t n) { return ItemStack{Item::material(m), n}; }

// Selectors 1 and 5 draw the same quest while 1 and 3 differ, which fits a pool of four indexed by
// remainder (5 mod 4 = 1). A profession without quests gives an empty result, to be tested before
// dereferencing.
TEST(QuestPools, DrawByProfessionAndSelector) {
    EXPECT_FALSE(quest::generate_quest(Profession::Builder, 0));
    EXPECT_FALSE(quest::generate_quest(Profession::None, 7));
    const Quest fifth = *quest::generate_quest(Profession::Baker, 5);
    EXPECT_EQ(fifth, *quest::generate_quest(Profession::Baker, 1));
    EXPECT_EQ(fifth.kind, QuestKind::Fetch);
    EXPECT_EQ(fifth.target, static_cast<std::uint8_t>(MaterialId::Bread));
    EXPECT_EQ(fifth.count, 3);
    const Quest third = *quest::generate_quest(Profession::Baker, 3);
    EXPECT_EQ(std::tie(third.kind, third.count, third.reward_sats, third.reputation_bonus),
              std::make_tuple(QuestKind::Make, 6, 32u, 14));
    const Quest raider = *quest::generate_quest(Profession::Scribe, 1);
    EXPECT_EQ(raider.kind, QuestKind::Kill);
    EXPECT_EQ(raider.target, static_cast<std::uint8_t>(MobType::Marauder));
    EXPECT_FALSE(raider.accepted_by);
}

TEST(QuestProgress, HeldOrKilledAgainstTheCount) {
    const Quest wheat = *quest::generate_quest(Profession::Baker, 0);  // 6 Wheat
    struct Case {
        std::vector<std::pair<std::size_t, ItemStack>> held;
        std::uint32_t have;
        bool complete;
    };
    // Stacks of one material add up across slots and the sum is capped at the quest's count: 4 + 3
    // wheat is 7 but reads as 6. Blocks and other materials add nothing.
    const Case cases[] = {
        {{{2, mat(MaterialId::Wheat, 4)}, {7, mat(MaterialId::Wheat, 3)}}, 6, true},
        {{{0, mat(MaterialId::Wheat, 2)}}, 2, false},
        {{{0, mat(MaterialId::Wheat, 40)}}, 6, true},
        {{{0, ItemStack{Item::block(3), 64}}, {1, mat(MaterialId::Bread, 9)}}, 0, false},
    };
    for (const Case& c : cases) {
        Slots slots{};
        for (const auto& [i, s] : c.held) slots[i] = s;
        // The 99 is a kill count, which must not count toward a fetch quest; otherwise the last
        // case would not read 0.
        EXPECT_EQ(quest::progress_against(wheat, slots, 99), std::make_pair(c.have, 6u));
        EXPECT_EQ(quest::is_complete(wheat, slots, 99), c.complete);
    }
    const Quest brigands = *quest::generate_quest(Profession::Farmer, 3);  // kill 3
    Slots none{};
    EXPECT_EQ(quest::progress_against(brigands, none, 0), std::make_pair(0u, 3u));
    EXPECT_EQ(quest::progress_against(brigands, none, 5), std::make_pair(3u, 3u));
    EXPECT_TRUE(quest::is_complete(brigands, none, 5));
    // A kill quest has no items to take, so this succeeds on empty slots and proves nothing about
    // the kills; those need their own check.
    EXPECT_TRUE(quest::fetch_make_consume(brigands, none));
}

TEST(QuestProgress, HandInTakesFromTheFirstSlotsOrNothing) {
    const Quest wheat = *quest::generate_quest(Profession::Baker, 0);
    Slots slots{};
    slots[2] = mat(MaterialId::Wheat, 4);
    slots[7] = mat(MaterialId::Wheat, 3);
    // Six are owed: slot 2 gives its 4 and is emptied, then slot 7 gives the other 2 and keeps 1.
    ASSERT_TRUE(quest::fetch_make_consume(wheat, slots));
    EXPECT_FALSE(slots[2]);
    ASSERT_TRUE(slots[7]);
    EXPECT_EQ(slots[7]->count, 1);

    // With 2 of 6 wheat the call must leave every slot as it was, or the player would lose items
    // for a quest still open.
    Slots short_of{};
    short_of[0] = mat(MaterialId::Wheat, 2);
    const Slots before = short_of;
    EXPECT_FALSE(quest::fetch_make_consume(wheat, short_of));
    EXPECT_EQ(short_of, before);
}

TEST(QuestText, Summaries) {
    Quest q = *quest::generate_quest(Profession::Baker, 0);
    EXPECT_EQ(quest::summarise(q), "Bring me 6 \u00d7 Wheat. Reward: 12 sats + +5 rep.");
    // Reward parts worth zero drop out along with their joining plus, and the text falls back to
    // (no reward) when no part is left.
    q.reward_sats = 0;
    q.reputation_bonus = -3;
    EXPECT_EQ(quest::summarise(q), "Bring me 6 \u00d7 Wheat. Reward: -3 rep.");
    q.reputation_bonus = 0;
    EXPECT_EQ(quest::summarise(q), "Bring me 6 \u00d7 Wheat. Reward: (no reward).");
    q.reward_items = {mat(MaterialId::HoneyBottle, 2)};
    EXPECT_EQ(quest::summarise(q), "Bring me 6 \u00d7 Wheat. Reward: 2\u00d7 Honey Jar.");
    EXPECT_EQ(quest::summarise(*quest::generate_quest(Profession::Scribe, 1)),
              "Kill 4 \u00d7 Marauder. Reward: 22 sats + +10 rep.");
    EXPECT_EQ(quest::summarise(*quest::generate_quest(Profession::Cook, 2)),
              "Make me 3 \u00d7 Bread. Reward: 20 sats + +10 rep.");
    EXPECT_EQ(quest::item_name(MaterialId::Diamond), "Mystery Item");
}

// A village with its anchor at the origin and one farmer standing in it.
struct VillageFixture {
    SimState sim;
    PlayerRecord player;
    Entity farmer;
    GridCell village{0, 0};

    VillageFixture() {
        sim.world.village_anchors[village] = {0, 64, 0};
        farmer = spawn_mob(sim.entities, MobType::Villager, {2.5f, 64.0f, 2.5f});
        sim.entities.get<VillagerComponent>(farmer)->profession = Profession::Farmer;
    }
    void give_quest(Quest q) { villager_talk::accept(player.quests, 0, farmer, std::move(q)); }
};

Quest sats_quest(std::uint64_t sats, std::vector<ItemStack> items = {}) {
    Quest q;
    q.kind = QuestKind::Fetch;
    q.count = 1;
    q.target = static_cast<std::uint8_t>(MaterialId::Wheat);
    q.reward_sats = sats;
    q.reputation_bonus = 5;
    q.reward_items = std::move(items);
    return q;
}

// The reward is scaled by standing, then shared with the village. At score 20 a reward of 10
// becomes 11: 2 to the treasury, 9 to the player. At 60, 100 becomes 125, split 25 and 100. The
// figures fit a fifth for the village, rounded down, so a reward of 4 leaves it nothing.
TEST(QuestTurnIn, RewardScaledByStandingWithVillageTax) {
    enum class Bar { None, Vow, Account, Server };
    struct Case {
        std::int16_t score;
        std::uint64_t sats;
        std::uint64_t treasury, paid;
        Bar bar = Bar::None;
    };
    // A reward nobody is paid leaves the village nothing to take its share of.
    const Case cases[] = {{60, 100, 25, 100},        {-60, 100, 0, 0},          {0, 4, 0, 4},
                          {0, 10, 2, 8},             {20, 10, 2, 9},            {60, 100, 0, 0, Bar::Vow},
                          {0, 10, 0, 0, Bar::Account}, {0, 10, 0, 0, Bar::Server}};
    for (const Case& c : cases) {
        VillageFixture f;
        f.sim.clock.tick_count = 5000;
        // The vow is 1000 ticks old at the turn-in. Like a switched-off account or server, it
        // stops the sats for player and treasury alike, yet the quest still settles with its
        // reputation.
        if (c.bar == Bar::Vow) f.player.vow_since = 4000;
        f.player.bitcoin_enabled = c.bar != Bar::Account;
        f.sim.economy_rates.server_bitcoin = c.bar != Bar::Server;
        f.player.reputation.scores[f.village] = c.score;
        f.player.inventory.slots[3] = mat(MaterialId::Wheat, 2);
        f.give_quest(sats_quest(c.sats));
        const auto done = villager_talk::turn_in(f.sim, f.player, f.farmer);
        ASSERT_TRUE(done.settled) << c.score << " " << c.sats;
        EXPECT_EQ(f.sim.world.village_treasuries[f.village], c.treasury) << c.score << " " << c.sats;
        EXPECT_EQ(f.player.sats_tally, c.paid) << c.score << " " << c.sats;
        EXPECT_EQ(f.player.reputation.score(f.village), c.score + 5);
        EXPECT_EQ(f.player.inventory.slots[3]->count, 1);
        EXPECT_TRUE(f.player.quests.accepted.empty());
        // The notice names the sats credited after the village's share, not the promised reward,
        // and drops that clause when nothing was paid.
        const std::string want = c.paid ? fmt::format("Quest complete! +5 rep + {} sats (sandbox)", c.paid)
                                        : std::string("Quest complete! +5 rep");
        EXPECT_EQ(done.notice, want);
    }
}

TEST(QuestTurnIn, MissingItemsKeepTheQuestAndAFullBagDropsRewards) {
    VillageFixture f;
    f.give_quest(sats_quest(0, {mat(MaterialId::Bread, 3)}));
    // No wheat has been given yet. The refusal keeps the quest accepted, so the same one can be
    // handed in below.
    auto missing = villager_talk::turn_in(f.sim, f.player, f.farmer);
    EXPECT_FALSE(missing.settled);
    EXPECT_EQ(missing.notice, "You're missing something the quest needs");
    EXPECT_EQ(missing.seconds, 2.0);
    EXPECT_EQ(f.player.quests.accepted.size(), 1u);

    // Other items fill the bag so the bread has nowhere to go. Slot 0 needs 2 wheat because a
    // single one would be used up by the hand-in and free its slot for the reward.
    for (auto& s : f.player.inventory.slots) s = mat(MaterialId::Stick, 64);
    f.player.inventory.slots[0] = mat(MaterialId::Wheat, 2);  // still full after the hand-in
    const auto done = villager_talk::turn_in(f.sim, f.player, f.farmer);
    ASSERT_TRUE(done.settled);
    EXPECT_EQ(done.notice, "Quest complete! +5 rep \u2014 bag full, items dropped at the villager");
    std::vector<ItemStack> on_ground;
    f.sim.entities.each<const ItemEntity>([&](Entity, const ItemEntity& i) { on_ground.push_back(i.stack); });
    EXPECT_EQ(on_ground, std::vector<ItemStack>{mat(MaterialId::Bread, 3)});
}

TEST(QuestTurnIn, KillsCountFromAcceptanceAndSurviveBountyClaims) {
    VillageFixture f;
    // These seven kills come before acceptance, so the quest must start at 0 of 3 despite them.
    for (int i = 0; i < 7; ++i) f.player.quests.count_kill(MobType::Brigand);
    f.player.kill_counter[MobType::Brigand] = 7;
    f.give_quest(*quest::generate_quest(Profession::Farmer, 3));  // kill 3 brigands
    EXPECT_EQ(f.player.quests.kills_since_accepted(f.farmer), 0u);
    f.player.quests.count_kill(MobType::Brigand);
    f.player.quests.count_kill(MobType::Brigand);
    f.player.kill_counter[MobType::Brigand] = 0;  // a bounty claim spent them all
    EXPECT_EQ(f.player.quests.kills_since_accepted(f.farmer), 2u);
    EXPECT_FALSE(villager_talk::turn_in(f.sim, f.player, f.farmer).settled);
    f.player.quests.count_kill(MobType::Brigand);
    EXPECT_TRUE(villager_talk::turn_in(f.sim, f.player, f.farmer).settled);
}

TEST(QuestOffer, DeclineSilencesThatVillagerForAWhile) {
    VillageFixture f;
    const Entity other = spawn_mob(f.sim.entities, MobType::Villager, {3.5f, 64.0f, 3.5f});
    EXPECT_TRUE(villager_talk::offer(f.player.quests, f.farmer, Profession::Farmer, 100));
    // The silence lasts 6000 ticks from the decline: 100 + 6000 = 6100, so 6099 is still refused
    // and 6100 is not. It belongs to the villager, not the profession, as the other farmer still
    // offers.
    villager_talk::decline(f.player.quests, f.farmer, 100);
    EXPECT_FALSE(villager_talk::offer(f.player.quests, f.farmer, Profession::Farmer, 6099));
    EXPECT_TRUE(villager_talk::offer(f.player.quests, other, Profession::Farmer, 6099));
    EXPECT_TRUE(villager_talk::offer(f.player.quests, f.farmer, Profession::Farmer, 6100));
}

TEST(VillagerLines, LabelRaidAndHeroes) {
    EXPECT_EQ(villager_talk::villager_label(Entity{12, 1}, Profession::Farmer), "Villager #12v1, Farmer");
    EXPECT_EQ(villager_talk::villager_label(Entity{3, 0}, Profession::None), "Villager #3v0");

    World w;
    w.village_anchors[{0, 0}] = {0, 64, 0};
    w.village_anchors[{5, 5}] = {500, 64, 500};
    EXPECT_FALSE(villager_talk::village_lines(w, {1, 64, 1}).raid);
    Raid r;
    r.village_id = {5, 5};  // another village's raid says nothing here
    r.treasury_drain = 900;
    w.raids.push_back(r);
    // Reusing r keeps the 900 drain set above, which is the bounty the text quotes.
    r.village_id = {0, 0};
    r.wave_kind = WaveKind::Medium;
    w.raids.push_back(r);
    EXPECT_EQ(villager_talk::village_lines(w, {1, 64, 1}).raid,
              "RAID INCOMING \u2014 a Medium wave hits the village in moments. Defenders earn a share of the "
              "900-sat bounty.");
    w.raids.back().status = RaidStatus::Active;
    EXPECT_EQ(villager_talk::village_lines(w, {1, 64, 1}).raid,
              "RAID IN PROGRESS \u2014 defend the village! 900 sats bounty splits among defenders by kill count.");
    // Once repelled, this raid is silent, and the other village's raid, still in the list, does
    // not take its place.
    w.raids.back().status = RaidStatus::Repelled;
    EXPECT_FALSE(villager_talk::village_lines(w, {1, 64, 1}).raid);

    // Counts run 10, 9, 8, 7 for players 0 to 3. The top three are named, numbered from 1, so the
    // last is left out.
    for (std::uint64_t p = 0; p < 4; ++p) w.raid_leaderboard[{{0, 0}, p}] = static_cast<std::uint32_t>(10 - p);
    EXPECT_EQ(villager_talk::village_lines(w, {1, 64, 1}).heroes, "Heroes here: Player 1, Player 2, Player 3");
    EXPECT_FALSE(villager_talk::village_lines(w, {499, 64, 499}).heroes);
}

}  // namespace
}  // namespace morvatel
