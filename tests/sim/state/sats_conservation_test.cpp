// A seeded play of a shared screen through the ways sats move between its
// players and the world, counting them after every step: tallies,
// treasuries, raid stakes, jars, shops, lots' proceeds, fees a Builder holds
// and sats kept for those away add up to what was there at the start and
// what each named rule made or took since. Nothing resets that count: a
// reload must hold exactly what the world held at the save it goes back to.
// The raids, the Builder's walk and his death run through the desktop
// game's own tick phases.
//
// A new seam is one more row of the action table below.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "entities/entity.hpp"
#include "entities/health.hpp"
#include "entities/raid.hpp"
#include "entities/villager.hpp"
#include "sim/creatures/combat.hpp"
#include "sim/economy/auctions.hpp"
#include "sim/economy/economy.hpp"
#include "sim/economy/tip_jars.hpp"
#include "sim/economy/treasury.hpp"
#include "sim/economy/vendors.hpp"
#include "sim/plans/builder.hpp"
#include "sim/state/leaving.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"
#include "sim/step/phases.hpp"
#include "sim/step/saving.hpp"
#include "sim/villages/raids.hpp"
#include "sim/villages/village_life.hpp"
#include "temp_worlds.hpp"
#include "world/block_ids.hpp"
#include "worldgen/villages.hpp"

namespace morvatel::sats_conservation {
namespace {

constexpr BlockPos ANCHOR{0, 65, 0}, TABLE{0, 64, 0}, SITE{-10, 64, 10}, SHOP{8, 65, 2}, HIDEOUT{16, 64, 16};
constexpr std::size_t MOST_PLAYERS = 4;
constexpr std::uint32_t FOLK = 5;  // a village busy enough to draw raids
const std::string FOLDER = "screen";

// A world that takes its cut, so the rules that destroy sats have something to count.
EconomyRates rates() { return {.skim_bps = 300, .reserve_bps = 200, .server_bitcoin = true}; }

// A cell whose generated layout is a village big enough to be raided; the
// anchor stands by the players whatever the cell, as the scheduler looks at both.
GridCell raid_village(const BiomeGenerator& gen) {
    static std::map<std::uint32_t, GridCell> found;
    if (auto it = found.find(gen.seed); it != found.end()) return it->second;
    for (std::int32_t r = 0; r < 16; ++r)
        for (std::int32_t gx = -r; gx <= r; ++gx)
            for (std::int32_t gz = -r; gz <= r; ++gz) {
                if (std::max(std::abs(gx), std::abs(gz)) != r) continue;
                if (auto l = village_gen::layout_for_cell(gen.seed, gx, gz, gen); l && l->houses.size() >= 5)
                    return found[gen.seed] = GridCell{gx, gz};
            }
    ADD_FAILURE() << "no village big enough to raid near the origin";
    return {};
}

using Places = std::map<std::string, std::uint64_t>;

Places sats_places(const SimState& sim, const std::vector<std::unique_ptr<PlayerRecord>>& players) {
    Places out;
    auto add = [&](std::string where, std::uint64_t n) {
        if (n != 0) out[std::move(where)] += n;
    };
    // A fee in flight is the patron's, held by the Builder until he reaches the site.
    const_cast<EntityStore&>(sim.entities).each<const VillagerComponent>([&](Entity, const VillagerComponent& v) {
        if (v.commission && v.commission->phase == CommissionPhase::WalkingToSite)
            add(fmt::format("fee held for {}", v.commission->patron), v.commission->fee);
    });
    for (std::size_t i = 0; i < players.size(); ++i) add(fmt::format("tally of slot {}", i), players[i]->sats_tally);
    const World& w = sim.world;
    for (const auto& [v, s] : w.village_treasuries) add(fmt::format("treasury ({}, {})", v.x, v.z), s);
    for (const auto& [owner, s] : w.kept_sats) add("kept for an owner away", s);
    for (const Raid& r : w.raids) add(fmt::format("stake of raid {}", r.id), r.treasury_drain);
    for (const auto& [key, s] : w.architect_tips) add("architect tips", s);
    for (const auto& [c, rec] : w.block_entities) {
        if (const auto* jar = rec.get_if<TipJarData>()) add(fmt::format("jar at {} {} {}", c.x, c.y, c.z), jar->in_jar);
        if (const auto* shop = rec.get_if<VendorData>())
            add(fmt::format("shop at {} {} {}", c.x, c.y, c.z), shop->escrow);
        if (const auto* lot = rec.get_if<AuctionData>())
            add(fmt::format("lot at {} {} {}", c.x, c.y, c.z), lot->proceeds);
    }
    return out;
}

std::uint64_t total(const Places& places) {
    std::uint64_t n = 0;
    for (const auto& [where, s] : places) n += s;
    return n;
}

// What a named rule made (above 0) or took out of the world (below 0).
using Ledger = std::map<std::string, std::int64_t>;

// Moments the check must see at least once in its fixed seeds: each is where
// an earlier fault lost or made sats.
const std::vector<std::string_view> MOMENTS = {
    "a save holds a Builder's fee in flight",
    "a save holds a raid's stake",
    "a reload calls off an active raid",
    "a Builder dies with his fee in flight",
    "a Builder's fee reaches the village at the site",
    "a raid is repelled and its bounty shared",
    "a raid falls and its stake goes home",
    "a hideout bleeds the village",
    "a player leaves with a Builder walking for them",
};

struct Step {
    std::string name;
    std::uint64_t salt = 0;
};

class Screen {
public:
    test::TempWorlds worlds;
    std::unique_ptr<SimState> sim;
    std::vector<std::unique_ptr<PlayerRecord>> players;
    std::uint64_t next_owner = 0;
    std::mt19937_64 rng;
    std::vector<BlockPos> jars, lots;
    GridCell village;
    // The count: what was there at the start and what each rule made or took since.
    std::uint64_t start = 0;
    Ledger ruled;
    // The same at the last save, which a reload goes back to.
    bool saved_once = false;
    Ledger ruled_at_save;
    std::map<std::string, std::size_t> moments;

    Screen() {
        sim = std::make_unique<SimState>();
        sim->economy_rates = rates();
        village = raid_village(sim->biomes);
        World& w = sim->world;
        for (std::int32_t cx = -2; cx <= 2; ++cx)
            for (std::int32_t cz = -2; cz <= 2; ++cz) w.mark_column_loaded(cx, cz);
        for (std::int32_t x = -28; x <= 28; ++x)
            for (std::int32_t z = -28; z <= 28; ++z) w.set_block(x, 64, z, block::STONE);
        for (int k = 0; k < 3; ++k) join();
        w.village_anchors[village] = ANCHOR;
        // Its generated villagers live far off; these are the ones it has here.
        w.populated_villages.insert(village);
        w.village_treasuries[village] = 200;
        // Each player's jar and lot.
        for (std::uint64_t k = 0; k < 3; ++k) {
            const BlockPos jar{static_cast<std::int32_t>(2 + k), 65, 2}, lot{static_cast<std::int32_t>(2 + k), 65, 4};
            w.set_block(jar.x, jar.y, jar.z, block::TIP_JAR);
            w.insert_tip_jar(jar, TipJarData{.owner = TradeOwner::local(k)});
            w.set_block(lot.x, lot.y, lot.z, block::AUCTION_BLOCK);
            w.insert_auction(lot, AuctionData{.owner = TradeOwner::local(k),
                                              .offering = ItemStack{Item::block(block::DIRT), 4}});
            jars.push_back(jar);
            lots.push_back(lot);
        }
        // The first player's shop sells stone.
        w.set_block(SHOP.x, SHOP.y, SHOP.z, block::VENDOR_BLOCK);
        w.block_entities[SHOP] = BlockEntityData{VendorData{.owner = TradeOwner::local(0),
                                                            .mode = VendorMode::Sell,
                                                            .goods = ItemStack{Item::block(block::STONE), 40},
                                                            .price = 6,
                                                            .stock = 40}};
        // A brigand hideout within reach of the village, its band gone and its chest stocked.
        w.hideouts[{1, 1}] = HideoutData{.centre = HIDEOUT, .max_brigands = 0};
        ChestData stock = ChestData::for_tier(ChestTier::Basic);
        stock.slots[0] = ItemStack{Item::block(block::DIRT), 3};
        w.insert_chest({HIDEOUT.x, HIDEOUT.y + 1, HIDEOUT.z}, std::move(stock));
        people_the_village();
        start = total(sats_places(*sim, players));
        ruled.clear();
    }

    std::optional<Entity> the_builder() {
        std::optional<Entity> found;
        sim->entities.each<const VillagerComponent>([&](Entity e, const VillagerComponent& v) {
            if (!found && v.profession == Profession::Builder) found = e;
        });
        return found;
    }
    // Villagers are not kept with the world: the village has its folk and its Builder again.
    void people_the_village() {
        std::uint32_t folk = 0;
        sim->entities.each<const VillagerComponent>([&](Entity, const VillagerComponent&) { ++folk; });
        if (!the_builder()) {
            const Entity b = spawn_mob(sim->entities, MobType::Villager, {0.5f, 65.0f, 0.5f});
            sim->entities.get<VillagerComponent>(b)->profession = Profession::Builder;
            sim->entities.get<VillagerComponent>(b)->workstation = TABLE;
            ++folk;
        }
        for (; folk < FOLK; ++folk)
            spawn_mob(sim->entities, MobType::Villager, {-2.5f + static_cast<float>(folk), 65.0f, -3.5f});
    }

    PlayerList list() {
        PlayerList out;
        for (auto& p : players) out.push_back(p.get());
        return out;
    }
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
    std::uint64_t now() const { return sim->clock.tick_count; }
    void rule(const std::string& name, std::int64_t sats) {
        if (sats != 0) ruled[name] += sats;
    }
    void moment(std::string_view name) { ++moments[std::string(name)]; }
    std::uint64_t expected() const {
        std::int64_t n = static_cast<std::int64_t>(start);
        for (const auto& [name, s] : ruled) n += s;
        return static_cast<std::uint64_t>(n);
    }

    void join() {
        if (players.size() >= MOST_PLAYERS) return;
        auto p = std::make_unique<PlayerRecord>();
        p->owner = TradeOwner::local(next_owner++);
        p->position = {1.5f + static_cast<float>(players.size()), 65.0f, 6.5f};
        p->sats_tally = 300;
        p->inventory.set_slot(1, ItemStack{Item::block(block::STONE), 16});
        rule("a player joins with their sats", 300);
        players.push_back(std::move(p));
    }

    // Saves the world and reads it back, as a quit and a load do.
    void reload(bool save_first) {
        if (save_first) {
            bool fee = false;
            sim->entities.each<const VillagerComponent>([&](Entity, const VillagerComponent& v) {
                fee = fee || (v.commission && v.commission->phase == CommissionPhase::WalkingToSite && v.commission->fee);
            });
            if (fee) moment("a save holds a Builder's fee in flight");
            for (const Raid& r : sim->world.raids) {
                if (r.treasury_drain != 0) moment("a save holds a raid's stake");
                if (r.status == RaidStatus::Active) moment("a reload calls off an active raid");
            }
            ASSERT_TRUE(sim::save_world(*sim, list(), FOLDER, std::nullopt));
            saved_once = true;
            ruled_at_save = ruled;
        }
        if (!saved_once) return;
        auto back = std::make_unique<SimState>();
        auto loaded = sim::load_world(*back, FOLDER, false);
        ASSERT_TRUE(loaded) << loaded.error();
        back->economy_rates = rates();
        // The players the save holds come back; one who joined since is not in it.
        players.resize(std::min(players.size(), loaded->players.size()));
        while (players.size() < loaded->players.size()) players.push_back(std::make_unique<PlayerRecord>());
        sim::restore_players(list(), *loaded, {0.5f, 80.0f, 0.5f});
        sim = std::move(back);
        people_the_village();
        // What happened since the save is gone with it, and so is what its rules made or took.
        ruled = ruled_at_save;
    }

    // Ticks of the desktop game's own world, every rule it runs. The rules
    // that make or take sats on the way are counted by name.
    struct Host : sim::TickHost {
        void own_step(sim::HostStep, sim::TickContext&) override {}
    };
    void play_ticks(int n) {
        Host host;
        for (int i = 0; i < n; ++i) {
            const std::set<BlockPos> open = open_lots();
            sim::TickContext ctx{*sim, host, list(), list(), {}, false};
            std::size_t watched = 0;
            for (const sim::Phase& phase : sim::desktop_phases()) {
                if (phase.name == "villages and raids") {
                    ++watched;
                    // The phase credits the fallen raiders before it settles raids;
                    // crediting them first here leaves it nothing to credit again.
                    (void)raid::credit_fallen_raiders(*sim, ctx.players);
                    std::vector<Raid> running;
                    for (const Raid& r : sim->world.raids)
                        if (r.status == RaidStatus::Active) running.push_back(r);
                    phase.run(ctx);
                    count_raids_settled(running);
                } else if (phase.name == "builder commissions") {
                    ++watched;
                    std::map<std::uint64_t, std::uint32_t> walking;  // Builder, fee
                    sim->entities.each<const VillagerComponent>([&](Entity e, const VillagerComponent& v) {
                        if (v.commission && v.commission->phase == CommissionPhase::WalkingToSite)
                            walking[e.to_bits()] = v.commission->fee;
                    });
                    phase.run(ctx);
                    count_fees_earned(walking);
                } else {
                    phase.run(ctx);
                }
            }
            ASSERT_EQ(watched, 2u) << "the tick no longer has the phases this check counts around";
            count_lots_sold(open);
        }
    }
    void count_fees_earned(const std::map<std::uint64_t, std::uint32_t>& walking) {
        for (const auto& [bits, fee] : walking) {
            const auto* v = sim->entities.get<VillagerComponent>(Entity::from_bits(bits));
            if (!v || !v->commission || v->commission->phase == CommissionPhase::WalkingToSite) continue;
            // At the site the fee has bought its build: the village gets what the payout leaves.
            const PayoutSplit split =
                economy::apply_sats_payout(fee, PayoutSource::BuilderCommission, sim->economy_rates, true);
            rule("a Builder's fee pays the server's cut at the site", -static_cast<std::int64_t>(fee - split.credited));
            moment("a Builder's fee reaches the village at the site");
        }
    }
    void count_raids_settled(const std::vector<Raid>& running) {
        for (const Raid& r : running) {
            if (std::ranges::any_of(sim->world.raids, [&](const Raid& now) { return now.id == r.id; })) continue;
            // One with no raider left is repelled; one that ran out of time fell.
            if (r.mobs_alive != 0) {
                moment("a raid falls and its stake goes home");
                continue;
            }
            moment("a raid is repelled and its bounty shared");
            for (const auto& [slot, amount] : raid::bounty_shares(r.contribution_table, r.treasury_drain).shares) {
                if (slot >= players.size()) continue;  // stays with the village
                const PayoutSplit paid = economy::apply_sats_payout(amount, PayoutSource::RaidBounty,
                                                                    sim->economy_rates, players[slot]->bitcoin_enabled);
                if (!paid.blocked)
                    rule("a raid bounty pays the server's cut", -static_cast<std::int64_t>(amount - paid.credited));
            }
        }
    }
    // Jumps the clock to just before `tick` and plays it.
    void play_at(std::uint64_t tick) {
        if (tick > now() + 1) sim->clock.tick_count = tick - 1;
        play_ticks(1);
    }

    std::set<BlockPos> open_lots() {
        std::set<BlockPos> open;
        for (const BlockPos& lot : lots)
            if (const AuctionData* a = sim->world.auction_at(lot); a && a->started && !a->ended) open.insert(lot);
        return open;
    }
    void count_lots_sold(const std::set<BlockPos>& open) {
        for (const BlockPos& lot : open)
            if (const AuctionData* a = sim->world.auction_at(lot); a && a->ended) {
                const PayoutSplit split =
                    economy::apply_sats_payout(a->high_bid, PayoutSource::VendorSale, sim->economy_rates, true);
                rule("a lot's sale pays the server's cut", -static_cast<std::int64_t>(a->high_bid - split.credited));
            }
    }
    Raid* raid_in(RaidStatus status) {
        for (Raid& r : sim->world.raids)
            if (r.status == status) return &r;
        return nullptr;
    }
};

struct Action {
    std::string_view name;
    std::function<void(Screen&)> run;
    // How often a script picks it: the raid and the Builder take a few steps in a row to reach.
    std::size_t weight = 1;
};

PlanData hut() {
    PlanData p;
    p.name = "Hut";
    p.width = 4, p.depth = 1, p.height = 1;
    for (std::uint8_t i = 0; i < 2; ++i) p.cells.push_back({i, 0, 0, block::STONE});
    return p;
}

const std::vector<Action>& actions() {
    static const std::vector<Action> table = {
        {"tip", [](Screen& s) {
             const std::size_t slot = s.pick(s.players.size());
             const BlockPos jar = s.jars[s.pick(s.jars.size())];
             const std::uint64_t tip = 1 + s.pick(20), had = s.players[slot]->sats_tally;
             tip_jar::apply(*s.sim, jar, slot, *s.players[slot], s.sim->economy_rates, s.now(), 7,
                            {tip_jar::ActionCode::Tip, tip});
             if (s.players[slot]->sats_tally != had)
                 s.rule("a tip pays the server's cut",
                        -static_cast<std::int64_t>(
                            tip - economy::apply_sats_payout(tip, PayoutSource::Tip, s.sim->economy_rates, true).credited));
         }},
        {"empty a jar", [](Screen& s) {
             const std::size_t slot = s.pick(s.players.size());
             for (const BlockPos& jar : s.jars)
                 tip_jar::apply(*s.sim, jar, slot, *s.players[slot], s.sim->economy_rates, s.now(), 7,
                                {tip_jar::ActionCode::Withdraw, 0});
         }},
        {"start a lot", [](Screen& s) {
             const std::size_t slot = s.pick(s.players.size());
             for (const BlockPos& lot : s.lots)
                 auction::apply(*s.sim, lot, slot, *s.players[slot], s.sim->economy_rates, s.now(),
                                {auction::ActionCode::Start, 0});
         }, 2},
        {"bid", [](Screen& s) {
             const std::size_t slot = s.pick(s.players.size());
             const BlockPos lot = s.lots[s.pick(s.lots.size())];
             const AuctionData* a = s.sim->world.auction_at(lot);
             if (!a) return;
             const auto bid = static_cast<std::int64_t>(auction::minimum_bid(*a) + s.pick(30));
             auction::apply(*s.sim, lot, slot, *s.players[slot], s.sim->economy_rates, s.now(),
                            {auction::ActionCode::Bid, bid});
         }, 3},
        {"lots end", [](Screen& s) {
             const std::set<BlockPos> open = s.open_lots();
             s.sim->world.age_ticks += auction::BIDDING_TICKS + auction::ANTI_SNIPING_TICKS + 1;
             (void)auction::tick_auctions(*s.sim, s.list());
             s.count_lots_sold(open);
         }},
        {"hire the builder", [](Screen& s) {
             const auto b = s.the_builder();
             if (!b || s.sim->entities.get<VillagerComponent>(*b)->commission) return;
             const std::size_t slot = s.pick(s.players.size());
             const builder::CommissionOrder order{
                 .plan = hut(), .site = SITE, .table = TABLE, .fee = static_cast<std::uint32_t>(20 + s.pick(100)),
                 .village = s.village};
             (void)builder::hire_builder(*s.sim, *s.players[slot], slot, *b, order);
         }, 4},
        // Struck down on his way by the combat rules; the death step settles his job.
        {"builder killed on his way", [](Screen& s) {
             const auto b = s.the_builder();
             if (!b) return;
             const auto* v = s.sim->entities.get<VillagerComponent>(*b);
             if (!v->commission || v->commission->phase != CommissionPhase::WalkingToSite) return;
             if (!combat::hit_mob(s.sim->entities, *b, 1000.0f)) return;
             s.play_ticks(1);
             s.moment("a Builder dies with his fee in flight");
             s.people_the_village();
         }, 2},
        // A raid day: the scheduler picks the village by its own roll, taking the stake.
        {"a raid day comes", [](Screen& s) {
             if (!s.sim->world.raids.empty()) return;
             for (int day = 0; day < 30 && s.sim->world.raids.empty(); ++day)
                 s.play_at((s.now() / raid::RAID_DAY_TICKS + 1) * raid::RAID_DAY_TICKS);
         }, 2},
        {"the raid's wave comes", [](Screen& s) {
             if (const Raid* r = s.raid_in(RaidStatus::Warned)) s.play_at(r->warning_at_tick + 6000);
         }, 2},
        {"raiders are cut down", [](Screen& s) {
             if (!s.raid_in(RaidStatus::Active)) return;
             std::vector<Entity> raiders;
             s.sim->entities.each<const RaidMember>([&](Entity e, const RaidMember&) { raiders.push_back(e); });
             for (Entity e : raiders) (void)combat::hit_mob(s.sim->entities, e, 1000.0f);
             s.play_ticks(2);
         }, 2},
        {"the raid outlasts the village", [](Screen& s) {
             if (const Raid* r = s.raid_in(RaidStatus::Active); r && r->spawn_at_tick)
                 s.play_at(*r->spawn_at_tick + 12000);
         }, 1},
        {"buy at a shop", [](Screen& s) {
             const std::size_t slot = s.pick(s.players.size());
             const VendorData* v = s.sim->world.vendor_at(SHOP);
             if (!v) return;
             const std::uint64_t price = v->price, stock = v->stock;
             const PayoutSplit split = economy::apply_sats_payout(
                 price, PayoutSource::VendorSale, s.sim->economy_rates,
                 economy::payee_enabled(*s.players[slot], s.now()));
             vendor::apply(*s.sim, SHOP, slot, *s.players[slot], s.sim->economy_rates, s.now(),
                           {vendor::ActionCode::Trade});
             if (s.sim->world.vendor_at(SHOP)->stock != stock)
                 s.rule("a shop's sale pays the server's cut", -static_cast<std::int64_t>(price - split.credited));
         }},
        {"empty the shop", [](Screen& s) {
             vendor::apply(*s.sim, SHOP, 0, *s.players[0], s.sim->economy_rates, s.now(),
                           {vendor::ActionCode::WithdrawEscrow});
         }},
        // The world goes on: the Builder walks to the site and builds, raids come and go.
        {"time passes", [](Screen& s) { s.play_ticks(20 + static_cast<int>(s.pick(200))); }, 2},
        // A hideout restocked long after it was emptied bleeds the nearest village.
        {"hideout restocks", [](Screen& s) {
             World& w = s.sim->world;
             w.hideouts[{1, 1}].emptied_at = s.now();
             const std::uint64_t bled =
                 std::min(w.village_treasuries[s.village], village_life::HIDEOUT_BLEED_SATS);
             (void)village_life::tick_hideout_spawning(w, s.sim->entities, s.now() + 48000);
             s.rule("a hideout bleeds the village", -static_cast<std::int64_t>(bled));
             if (bled != 0) s.moment("a hideout bleeds the village");
         }},
        {"leave", [](Screen& s) {
             if (s.players.size() < 2) return;
             const std::size_t slot = s.pick(s.players.size());
             if (builder::held_by_walking_commissions(s.sim->entities, slot).fee != 0)
                 s.moment("a player leaves with a Builder walking for them");
             (void)leaving::hand_over(*s.sim, s.list(), slot);
             s.players.erase(s.players.begin() + static_cast<std::ptrdiff_t>(slot));
         }, 2},
        {"join", [](Screen& s) { s.join(); }},
        {"save and reload", [](Screen& s) { s.reload(true); }, 2},
        // What happened since the last save is gone with the quit.
        {"quit without saving", [](Screen& s) { s.reload(false); }},
    };
    return table;
}

// Per row, the steps where it moved some sat; a reload moves none, so it
// counts when it brought back a world that held something in flight.
using Reached = std::map<std::string, std::size_t>;

struct Outcome {
    bool ok = true;
    std::size_t at = 0;
    std::string what;
    Reached rows, moments;
};

// What the rows change besides sats: lots, raids and the Builder's job.
std::string shape_of(Screen& s) {
    std::string out;
    for (const BlockPos& lot : s.lots)
        if (const AuctionData* a = s.sim->world.auction_at(lot)) {
            const auto bids = s.sim->auction_bids.find(lot);
            out += fmt::format("lot {} {} {} {};", a->started, a->ended, a->high_bid,
                               bids == s.sim->auction_bids.end() ? 0 : bids->second.size());
        }
    for (const Raid& r : s.sim->world.raids) out += fmt::format("raid {} {};", r.id, static_cast<int>(r.status));
    s.sim->entities.each<const VillagerComponent>([&](Entity e, const VillagerComponent& v) {
        if (v.profession == Profession::Builder)
            out += fmt::format("builder {} {};", e.to_bits(), v.commission ? static_cast<int>(v.commission->phase) : -1);
    });
    return out;
}

bool in_flight(const Places& places) {
    return std::ranges::any_of(places, [](const auto& p) {
        return p.first.starts_with("fee held") || p.first.starts_with("stake of raid");
    });
}

std::string listed(const Places& places, const Ledger& ruled) {
    std::string out;
    for (const auto& [where, s] : places) out += fmt::format("    {}: {}\n", where, s);
    for (const auto& [name, s] : ruled) out += fmt::format("    by rule, {}: {:+}\n", name, s);
    return out;
}

Outcome play(const std::vector<Step>& steps) {
    Screen s;
    Outcome out;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        s.rng.seed(steps[i].salt);
        const Places before = sats_places(*s.sim, s.players);
        const std::string shape = shape_of(s);
        for (const Action& a : actions())
            if (a.name == steps[i].name) a.run(s);
        if (::testing::Test::HasFatalFailure()) return {false, i + 1, "a step failed"};
        const Places after = sats_places(*s.sim, s.players);
        const bool reloaded = steps[i].name == "save and reload" && s.saved_once;
        if (reloaded ? in_flight(after) : before != after || shape != shape_of(s)) ++out.rows[steps[i].name];
        if (const std::uint64_t held = total(after), want = s.expected(); held != want)
            return {false, i + 1,
                    fmt::format("{} sats held, {} expected; before the step:\n{}after it:\n{}", held, want,
                                listed(before, {}), listed(after, s.ruled))};
    }
    out.moments = s.moments;
    return out;
}

std::vector<Step> script(std::uint32_t seed, std::size_t length) {
    std::mt19937_64 rng(seed);
    std::vector<std::size_t> weights;
    for (const Action& a : actions()) weights.push_back(a.weight);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::vector<Step> out;
    for (std::size_t i = 0; i < length; ++i) out.push_back({std::string(actions()[pick(rng)].name), rng()});
    return out;
}

std::vector<Step> shortened(std::vector<Step> steps) {
    if (Outcome o = play(steps); !o.ok) steps.resize(o.at);
    for (std::size_t i = 0; i < steps.size();) {
        std::vector<Step> fewer = steps;
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
        if (!play(fewer).ok) steps = std::move(fewer);
        else ++i;
    }
    return steps;
}

// Plays one seed; what it reached is added to `reached` and printed.
// The first failing seed of a run is shortened to the steps that still fail.
void expect_kept(std::uint32_t seed, std::size_t length, Reached& rows, Reached& moments, bool& shorten) {
    const auto steps = script(seed, length);
    const Outcome o = play(steps);
    if (!o.ok) {
        std::string list;
        if (std::exchange(shorten, false))
            for (const Step& st : shortened(steps)) list += fmt::format("  {} (salt {})\n", st.name, st.salt);
        ADD_FAILURE() << "seed " << seed << ": after step " << o.at << " (" << steps[o.at - 1].name << "), " << o.what
                      << (list.empty() ? "" : "shortened script:\n") << list;
        return;
    }
    std::string line = fmt::format("seed {}:", seed);
    for (const auto& [name, n] : o.rows) {
        line += fmt::format(" {} {},", name, n);
        rows[name] += n;
    }
    for (const auto& [name, n] : o.moments) moments[name] += n;
    fmt::print("{}\n", line);
}

void expect_all_reached(const Reached& rows, const Reached& moments) {
    for (const Action& a : actions()) {
        const auto it = rows.find(std::string(a.name));
        fmt::print("{}: {} steps with effect\n", a.name, it == rows.end() ? 0 : it->second);
        EXPECT_NE(it, rows.end()) << "no seed reached '" << a.name << "' with effect";
    }
    for (std::string_view m : MOMENTS) {
        const auto it = moments.find(std::string(m));
        fmt::print("{}: {}\n", m, it == moments.end() ? 0 : it->second);
        EXPECT_NE(it, moments.end()) << "no seed reached '" << m << "'";
    }
}

TEST(SatsConservation, SharedScreenKeepsEverySat) {
    Reached rows, moments;
    bool shorten = true;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) expect_kept(seed, 60, rows, moments, shorten);
    expect_all_reached(rows, moments);
}

// MORVATEL_CONSERVATION_SOAK=<seeds> plays that many more, longer.
TEST(SatsConservation, Soak) {
    const char* soak = std::getenv("MORVATEL_CONSERVATION_SOAK");
    if (!soak) GTEST_SKIP() << "MORVATEL_CONSERVATION_SOAK=<seeds> runs the soak";
    const auto n = static_cast<std::uint32_t>(std::strtoul(soak, nullptr, 10));
    Reached rows, moments;
    bool shorten = true;
    for (std::uint32_t seed = 1000; seed < 1000 + n; ++seed) expect_kept(seed, 120, rows, moments, shorten);
    expect_all_reached(rows, moments);
}

}  // namespace
}  // namespace morvatel::sats_conservation
