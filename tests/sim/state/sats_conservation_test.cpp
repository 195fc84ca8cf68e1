// A seeded play of a shared screen through the ways sats move between its
// players and the world, counting them after every step: tallies,
// treasuries, raid stakes, jars, shops, lots' proceeds and sats kept for
// those away add up to what was there at the start, as no step here mints
// or burns any. Saving and reloading, and quitting without saving, are steps
// like any other.
//
// A new seam is one more row of the action table below.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "entities/entity.hpp"
#include "entities/health.hpp"
#include "entities/villager.hpp"
#include "sim/economy/auctions.hpp"
#include "sim/economy/tip_jars.hpp"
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

namespace morvatel::sats_conservation {
namespace {

constexpr GridCell VILLAGE{0, 0};
constexpr BlockPos TABLE{0, 64, 0}, SITE{10, 64, 10}, SHOP{8, 65, 2};
constexpr std::size_t MOST_PLAYERS = 4;
const std::string FOLDER = "screen";

std::uint64_t sats_held(const SimState& sim, const std::vector<std::unique_ptr<PlayerRecord>>& players) {
    std::uint64_t n = 0;
    // A fee in flight is the patron's until the Builder reaches the site.
    const_cast<EntityStore&>(sim.entities).each<const VillagerComponent>([&](Entity, const VillagerComponent& v) {
        if (v.commission && v.commission->phase == CommissionPhase::WalkingToSite) n += v.commission->fee;
    });
    for (const auto& p : players) n += p->sats_tally;
    const World& w = sim.world;
    for (const auto& [v, s] : w.village_treasuries) n += s;
    for (const auto& [owner, s] : w.kept_sats) n += s;
    for (const Raid& r : w.raids) n += r.treasury_drain;
    for (const auto& [key, s] : w.architect_tips) n += s;
    for (const auto& [cell, rec] : w.block_entities) {
        if (const auto* jar = rec.get_if<TipJarData>()) n += jar->in_jar;
        if (const auto* shop = rec.get_if<VendorData>()) n += shop->escrow;
        if (const auto* lot = rec.get_if<AuctionData>()) n += lot->proceeds;
    }
    return n;
}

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
    std::uint64_t start = 0;
    std::vector<BlockPos> jars, lots;
    std::optional<Entity> builder;
    bool saved_once = false;

    Screen() {
        sim = std::make_unique<SimState>();
        World& w = sim->world;
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) w.mark_column_loaded(cx, cz);
        for (std::int32_t x = -8; x <= 20; ++x)
            for (std::int32_t z = -8; z <= 20; ++z) w.set_block(x, 64, z, block::STONE);
        for (int k = 0; k < 3; ++k) join();
        w.village_anchors[VILLAGE] = {0, 65, 0};
        w.village_treasuries[VILLAGE] = 200;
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
        hire_a_builder();
        start = sats_held(*sim, players);
    }
    void hire_a_builder() {
        builder = spawn_mob(sim->entities, MobType::Villager, {0.5f, 65.0f, 0.5f});
        villager().profession = Profession::Builder;
        villager().workstation = TABLE;
    }

    VillagerComponent& villager() { return *sim->entities.get<VillagerComponent>(*builder); }
    PlayerList list() {
        PlayerList out;
        for (auto& p : players) out.push_back(p.get());
        return out;
    }
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
    std::uint64_t now() const { return sim->clock.tick_count; }

    void join() {
        if (players.size() >= MOST_PLAYERS) return;
        auto p = std::make_unique<PlayerRecord>();
        p->owner = TradeOwner::local(next_owner++);
        p->position = {1.5f + static_cast<float>(players.size()), 65.0f, 6.5f};
        p->sats_tally = 300;
        p->inventory.set_slot(1, ItemStack{Item::block(block::STONE), 16});
        start += 300;  // a player who joins brings their sats
        players.push_back(std::move(p));
    }

    // Saves the world and reads it back, as a quit and a load do.
    void reload(bool save_first) {
        if (save_first) {
            ASSERT_TRUE(sim::save_world(*sim, list(), FOLDER, std::nullopt));
            saved_once = true;
        }
        if (!saved_once) return;
        auto back = std::make_unique<SimState>();
        auto loaded = sim::load_world(*back, FOLDER, false);
        ASSERT_TRUE(loaded) << loaded.error();
        // The players the save holds come back; one who joined since is not in it.
        players.resize(std::min(players.size(), loaded->players.size()));
        while (players.size() < loaded->players.size()) players.push_back(std::make_unique<PlayerRecord>());
        sim::restore_players(list(), *loaded, {0.5f, 80.0f, 0.5f});
        (void)raid::settle_after_load(back->world, back->clock.tick_count);
        sim = std::move(back);
        builder.reset();
        sim->entities.each<VillagerComponent>([&](Entity e, VillagerComponent& v) {
            if (v.profession == Profession::Builder) builder = e;
        });
        // Villagers are not kept with the world: the village has its Builder again.
        if (!builder) hire_a_builder();
        saved_count = sats_held(*sim, players);
    }
    std::uint64_t saved_count = 0;

    // Ticks of the desktop game's own world, every rule it runs.
    struct Host : sim::TickHost {
        void own_step(sim::HostStep, sim::TickContext&) override {}
    };
    void play_ticks(int n) {
        Host host;
        for (int i = 0; i < n; ++i) {
            std::map<Entity, std::uint64_t> spent;
            sim->entities.each<const VillagerComponent>([&](Entity e, const VillagerComponent& v) {
                if (v.commission && v.commission->phase == CommissionPhase::WalkingToSite)
                    spent[e] = v.commission->fee - std::min<std::uint64_t>(v.commission->fee, v.commission->treasury_credit);
            });
            sim::TickContext ctx{*sim, host, list(), list(), {}, false};
            sim::run_phases(sim::desktop_phases(), ctx);
            // At the site the fee has bought its build: the village's share is in
            // its treasury, the rest spent by rule.
            for (const auto& [e, n] : spent)
                if (const auto* v = sim->entities.get<VillagerComponent>(e);
                    v && v->commission && v->commission->phase != CommissionPhase::WalkingToSite)
                    start -= n;
        }
    }
};

struct Action {
    std::string_view name;
    bool mended_elsewhere = false;
    std::function<void(Screen&)> run;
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
        {"tip", false, [](Screen& s) {
             const std::size_t slot = s.pick(s.players.size());
             const BlockPos jar = s.jars[s.pick(s.jars.size())];
             tip_jar::apply(*s.sim, jar, slot, *s.players[slot], s.sim->economy_rates, s.now(), 7,
                            {tip_jar::ActionCode::Tip, 1 + s.pick(20)});
         }},
        {"empty a jar", false, [](Screen& s) {
             const std::size_t slot = s.pick(s.players.size());
             for (const BlockPos& jar : s.jars)
                 tip_jar::apply(*s.sim, jar, slot, *s.players[slot], s.sim->economy_rates, s.now(), 7,
                                {tip_jar::ActionCode::Withdraw, 0});
         }},
        {"start a lot", false, [](Screen& s) {
             const std::size_t slot = s.pick(s.players.size());
             for (const BlockPos& lot : s.lots)
                 auction::apply(*s.sim, lot, slot, *s.players[slot], s.sim->economy_rates, s.now(),
                                {auction::ActionCode::Start, 0});
         }},
        {"bid", false, [](Screen& s) {
             const std::size_t slot = s.pick(s.players.size());
             const BlockPos lot = s.lots[s.pick(s.lots.size())];
             const AuctionData* a = s.sim->world.auction_at(lot);
             if (!a) return;
             const auto bid = static_cast<std::int64_t>(auction::minimum_bid(*a) + s.pick(30));
             auction::apply(*s.sim, lot, slot, *s.players[slot], s.sim->economy_rates, s.now(),
                            {auction::ActionCode::Bid, bid});
         }},
        {"lots end", false, [](Screen& s) {
             s.sim->world.age_ticks += auction::BIDDING_TICKS + auction::ANTI_SNIPING_TICKS + 1;
             (void)auction::tick_auctions(*s.sim, s.list());
         }},
        {"hire the builder", false, [](Screen& s) {
             if (!s.builder || !s.sim->entities.get<VillagerComponent>(*s.builder) || s.villager().commission) return;
             const std::size_t slot = s.pick(s.players.size());
             const builder::CommissionOrder order{
                 .plan = hut(), .site = SITE, .table = TABLE, .fee = static_cast<std::uint32_t>(20 + s.pick(100)),
                 .village = VILLAGE};
             (void)builder::hire_builder(*s.sim, *s.players[slot], slot, *s.builder, order);
         }},
        {"builder killed", false, [](Screen& s) {
             Health* h = s.builder ? s.sim->entities.get<Health>(*s.builder) : nullptr;
             if (!h) return;
             h->current = 0;
             (void)builder::settle_fallen_builders(*s.sim, s.list());
             h->current = h->max;
         }},
        // A raid's wave takes its stake out of the treasury while it runs.
        {"raid stake", false, [](Screen& s) {
             auto& treasury = s.sim->world.village_treasuries[VILLAGE];
             const std::uint64_t stake = std::min<std::uint64_t>(treasury, 150);
             treasury -= stake;
             Raid r;
             r.id = static_cast<std::uint32_t>(s.sim->world.raids.size() + 1);
             r.village_id = VILLAGE;
             r.village_anchor = {0, 65, 0};
             r.treasury_drain = stake;
             r.status = RaidStatus::Active;
             s.sim->world.raids.push_back(r);
         }},
        // A sale's server skim is spent by rule; the rest is the shop's and its village's.
        {"buy at a shop", false, [](Screen& s) {
             const std::size_t slot = s.pick(s.players.size());
             const VendorData* v = s.sim->world.vendor_at(SHOP);
             if (!v || v->stock == 0 || s.players[slot]->sats_tally < v->price) return;
             const std::uint64_t before = sats_held(*s.sim, s.players);
             vendor::apply(*s.sim, SHOP, slot, *s.players[slot], s.sim->economy_rates, s.now(),
                           {vendor::ActionCode::Trade});
             if (sats_held(*s.sim, s.players) != before)
                 s.start -= economy::apply_sats_payout(v->price, PayoutSource::VendorSale, s.sim->economy_rates, true)
                                .server_skim;
         }},
        {"empty the shop", false, [](Screen& s) {
             vendor::apply(*s.sim, SHOP, 0, *s.players[0], s.sim->economy_rates, s.now(),
                           {vendor::ActionCode::WithdrawEscrow});
         }},
        // The world goes on: the Builder walks to the site and builds, raids come and go.
        {"time passes", false, [](Screen& s) { s.play_ticks(20 + static_cast<int>(s.pick(200))); }},
        // A hideout restocked long after it was emptied bleeds the village nearby: spent by rule.
        {"hideout restocks", false, [](Screen& s) {
             World& w = s.sim->world;
             const std::uint64_t tick = s.now() + 48000;
             w.hideouts[{1, 1}] = HideoutData{.centre = {16, 64, 16}, .max_brigands = 0, .emptied_at = s.now()};
             const std::uint64_t before = w.village_treasuries[VILLAGE];
             (void)village_life::tick_hideout_spawning(w, s.sim->entities, tick);
             s.start -= before - w.village_treasuries[VILLAGE];
             w.hideouts.clear();
         }},
        {"leave", false, [](Screen& s) {
             if (s.players.size() < 2) return;
             const std::size_t slot = s.pick(s.players.size());
             (void)leaving::hand_over(*s.sim, s.list(), slot);
             s.players.erase(s.players.begin() + static_cast<std::ptrdiff_t>(slot));
         }},
        {"join", false, [](Screen& s) { s.join(); }},
        {"save and reload", false, [](Screen& s) { s.reload(true); }},
        // What happened since the last save is gone with the quit.
        {"quit without saving", false, [](Screen& s) { s.reload(false); }},
    };
    return table;
}

struct Outcome {
    bool ok = true;
    std::size_t at = 0;
    std::string what;
};

Outcome play(const std::vector<Step>& steps) {
    Screen s;
    s.reload(true);
    if (::testing::Test::HasFatalFailure()) return {false, 0, "the first save failed"};
    s.start = s.saved_count;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        s.rng.seed(steps[i].salt);
        for (const Action& a : actions())
            if (a.name == steps[i].name) a.run(s);
        if (::testing::Test::HasFatalFailure()) return {false, i + 1, "a step failed"};
        // A reload goes back to the count of the save.
        if (steps[i].name == "quit without saving" || steps[i].name == "save and reload") s.start = s.saved_count;
        if (const std::uint64_t held = sats_held(*s.sim, s.players); held != s.start)
            return {false, i + 1, fmt::format("{} sats held, {} at the start", held, s.start)};
    }
    return {};
}

std::vector<Step> script(std::uint32_t seed, std::size_t length, bool all) {
    std::mt19937_64 rng(seed);
    std::vector<const Action*> pool;
    for (const Action& a : actions())
        if (all || !a.mended_elsewhere) pool.push_back(&a);
    std::vector<Step> out;
    for (std::size_t i = 0; i < length; ++i)
        out.push_back({std::string(pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)]->name),
                       rng()});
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

void expect_kept(std::uint32_t seed, std::size_t length, bool all) {
    const auto steps = script(seed, length, all);
    const Outcome o = play(steps);
    if (o.ok) return;
    std::string listed;
    for (const Step& st : shortened(steps)) listed += fmt::format("  {} (salt {})\n", st.name, st.salt);
    ADD_FAILURE() << "seed " << seed << ": after step " << o.at << ", " << o.what << "\nshortened script:\n" << listed;
}

TEST(SatsConservation, SharedScreenKeepsEverySat) {
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        expect_kept(seed, 40, false);
    }
}

// MORVATEL_CONSERVATION_SOAK=<seeds> plays that many more; MORVATEL_CONSERVATION_ALL
// takes in the seams still being mended.
TEST(SatsConservation, Soak) {
    const char* soak = std::getenv("MORVATEL_CONSERVATION_SOAK");
    if (!soak) GTEST_SKIP() << "MORVATEL_CONSERVATION_SOAK=<seeds> runs the soak";
    const bool all = std::getenv("MORVATEL_CONSERVATION_ALL") != nullptr;
    const auto n = static_cast<std::uint32_t>(std::strtoul(soak, nullptr, 10));
    for (std::uint32_t seed = 1000; seed < 1000 + n; ++seed) expect_kept(seed, 80, all);
}

}  // namespace
}  // namespace morvatel::sats_conservation
