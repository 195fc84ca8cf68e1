// The creature part of a desktop tick (spawning check, salt licks, generic
// behaviour, species dispatch, physics, item lifetimes and pickups) with
// 1,000 mobs and 1,000 items on a flat 32 x 32 world, and 1,000 land mobs
// stranded in open water, where each searches 33 x 33 columns for land.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "entities/danger_species.hpp"
#include "entities/entity.hpp"
#include "entities/projectile.hpp"
#include "entities/species_ai.hpp"
#include "sim/creatures/combat.hpp"
#include "sim/villages/deaths.hpp"
#include "sim/state/player_record.hpp"
#include "sim/creatures/creatures.hpp"
#include "sim/creatures/pet_beds.hpp"
#include "sim/creatures/pets.hpp"
#include "sim/step/phases.hpp"
#include "sim/creatures/tethers.hpp"
#include "entities/pet_care.hpp"
#include "entities/wolf.hpp"
#include "world/block_ids.hpp"

namespace {

using namespace morvatel;

// p50 and p99 of the iterations, as counters beside the mean.
struct Percentiles {
    std::vector<double> ms;
    void add(std::chrono::steady_clock::duration d) { ms.push_back(std::chrono::duration<double, std::milli>(d).count()); }
    void report(benchmark::State& state) {
        if (ms.empty()) return;
        std::sort(ms.begin(), ms.end());
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
};

std::unique_ptr<SimState> flat_world(std::uint16_t ground, std::uint16_t fill) {
    auto sim = std::make_unique<SimState>();
    for (std::int32_t cx = -1; cx <= 0; ++cx)
        for (std::int32_t cz = -1; cz <= 0; ++cz) sim->world.mark_column_loaded(cx, cz);
    for (std::int32_t x = -16; x < 16; ++x)
        for (std::int32_t z = -16; z < 16; ++z) {
            sim->world.set_block(x, 63, z, ground);
            sim->world.set_block(x, 64, z, fill);
        }
    sim->clock.time_of_day = 6001;  // no night spawn on these ticks
    return sim;
}

// The 1,000 mobs and 1,000 items of the creature tick; with pets, 200 of the
// mobs are in love, 50 are tied to posts where they stand and the last 50
// are tamed wolves following player 1.
struct ThousandMobs {
    std::unique_ptr<SimState> sim = flat_world(block::STONE, block::AIR);
    std::vector<std::array<float, 3>> players{{0.5f, 64, 0.5f}, {8.5f, 64, -8.5f}};
    std::vector<sim::tether::Holder> holders{{0, players[0]}, {1, players[1]}};
    Inventory inv0, inv1;
    std::vector<Entity> lovers;
    bool pets = false;

    explicit ThousandMobs(bool with_pets) : pets(with_pets) {
        const MobType kinds[] = {MobType::Cow, MobType::Sheep, MobType::Pig, MobType::Rabbit, MobType::Goat,
                                 MobType::Horse, MobType::Brigand, MobType::Chicken};
        for (int i = 0; i < 1000; ++i) {
            const float x = static_cast<float>(i % 31 - 15) + 0.5f, z = static_cast<float>(i / 31 % 31 - 15) + 0.5f;
            const bool wolf = pets && i >= 950;
            Entity e = spawn_mob(sim->entities, wolf ? MobType::Wolf : kinds[i % 8], {x, 64, z});
            spawn_item(sim->entities, {z, 64.5f, x}, {Item::block(block::STONE), 1}, static_cast<std::uint32_t>(i));
            if (!pets) continue;
            if (wolf) {
                WolfData& w = *sim->entities.get<WolfData>(e);
                w.ownership.owner_pubkey = "local-player-0";
                w.state = WolfAiState{WolfAiKind::Follow};
            } else if (lovers.size() < 200 && kinds[i % 8] != MobType::Brigand) {
                lovers.push_back(e);
            } else if (sim->entities.count<Tethered>() < 50) {
                sim->entities.insert(e, Tethered{tethered::Post{floor_to_i32(x), 64, floor_to_i32(z)}});
            }
        }
    }
    // Lovers fall in love again and last tick's babies go, so every tick pairs.
    void rekindle() {
        std::vector<Entity> babies;
        sim->entities.each<const Baby>([&](Entity e, const Baby&) { babies.push_back(e); });
        for (Entity e : babies) sim->entities.despawn(e);
        for (Entity e : lovers) {
            sim->entities.remove<BreedCooldown>(e);
            sim->entities.insert(e, InLove{sim->clock.tick_count + 600});
        }
    }
    void tick() {
        ++sim->clock.tick_count;
        sim::spawn_at_night(*sim, players);
        sim::run_salt_licks(*sim);
        sim::run_mob_ai(*sim, players);
        if (pets) {
            benchmark::DoNotOptimize(sim::breeding::tick_breeding(sim->entities, sim->clock.tick_count));
            sim::wolves::run_tamed_wolves(sim->entities, {{"local-player-0", players[0]}, {"local-player-1", players[1]}},
                                          sim->clock.tick_count);
        }
        species_ai::dispatch_rabbits(sim->entities, players, sim->clock.tick_count);
        benchmark::DoNotOptimize(species_ai::dispatch_goats(sim->entities, players, sim->clock.tick_count));
        species_ai::dispatch_horses(sim->entities, sim->clock.tick_count);
        if (pets) sim::tether::run_tethers(sim->entities, holders);
        sim::run_entities(*sim);
        benchmark::DoNotOptimize(sim::run_pickups(*sim, {{0, players[0], &inv0}, {1, players[1], &inv1}}));
    }
};

void BM_CreatureTick1000Mobs1000Items(benchmark::State& state) {
    ThousandMobs field(false);
    Percentiles p;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        field.tick();
        p.add(std::chrono::steady_clock::now() - t0);
    }
    p.report(state);
}
BENCHMARK(BM_CreatureTick1000Mobs1000Items)->Unit(benchmark::kMillisecond);

// Goal: under 2 ms, with a hundred births on every tick.
void BM_CreatureTick1000MobsWithLoversLeadsAndWolves(benchmark::State& state) {
    ThousandMobs field(true);
    Percentiles p;
    for (auto _ : state) {
        state.PauseTiming();
        field.rekindle();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        field.tick();
        p.add(std::chrono::steady_clock::now() - t0);
    }
    p.report(state);
}
BENCHMARK(BM_CreatureTick1000MobsWithLoversLeadsAndWolves)->Unit(benchmark::kMillisecond);

// One rescue search around a dying pet with every chunk of the 65 x 65 x 33
// box loaded and no bed in it. Goal: under 2 ms.
void BM_PetBedScanFullyLoadedArea(benchmark::State& state) {
    SimState sim;
    for (std::int32_t x = -40; x < 40; x += 16)
        for (std::int32_t z = -40; z < 40; z += 16)
            for (std::int32_t y = 40; y < 88; y += 16) sim.world.set_block(x, y, z, block::STONE);
    for (auto _ : state) benchmark::DoNotOptimize(sim::pet_bed::find_pet_bed_near(sim.world, {0.5f, 64.0f, 0.5f}));
}
BENCHMARK(BM_PetBedScanFullyLoadedArea)->Unit(benchmark::kMillisecond);

// The same tick with the dangers: 100 hostiles in contact range of the
// players, 200 arrows in flight (topped up as they land) and 20 bears
// foraging over wheat, with combat, deaths and projectiles run.
void BM_CombatTick100Hostiles200Arrows20Bears(benchmark::State& state) {
    auto sim = flat_world(block::STONE, block::AIR);
    for (std::int32_t x = -16; x < 16; x += 3) sim->world.set_block(x, 64, 12, 34);  // ripe wheat
    const MobType kinds[] = {MobType::Cow, MobType::Sheep, MobType::Pig, MobType::Rabbit, MobType::Goat,
                             MobType::Horse, MobType::Chicken};
    for (int i = 0; i < 1000; ++i) {
        const float x = static_cast<float>(i % 31 - 15) + 0.5f, z = static_cast<float>(i / 31 % 31 - 15) + 0.5f;
        const MobType kind = i < 100 ? (i % 2 ? MobType::Brigand : MobType::Berserker) : i < 120 ? MobType::Bear : kinds[i % 7];
        spawn_mob(sim->entities, kind, {x, 64, z});
    }
    std::vector<std::array<float, 3>> players{{0.5f, 64, 0.5f}, {8.5f, 64, -8.5f}};
    PlayerRecord p0, p1;
    const PlayerList records{&p0, &p1};
    Percentiles p;
    for (auto _ : state) {
        std::size_t arrows = sim->entities.count<ProjectileEntity>();
        for (std::size_t i = arrows; i < 200; ++i)
            projectile::spawn_unowned(sim->entities, {static_cast<float>(i % 30) - 15.0f, 75.0f, -15.0f}, {0.0f, 0.1f, 0.5f}, 4.0f);
        for (PlayerRecord* r : records) {
            r->health = 20.0f;
            r->dead = r->death_pending = false;
        }
        const auto t0 = std::chrono::steady_clock::now();
        const std::uint64_t tick = ++sim->clock.tick_count;
        sim::run_salt_licks(*sim);
        sim::run_mob_ai(*sim, players);
        species_ai::dispatch_rabbits(sim->entities, players, tick);
        benchmark::DoNotOptimize(species_ai::dispatch_bees(sim->entities, players, tick));
        benchmark::DoNotOptimize(species_ai::dispatch_goats(sim->entities, players, tick));
        species_ai::dispatch_horses(sim->entities, tick);
        benchmark::DoNotOptimize(species_ai::dispatch_bears(sim->entities, sim->world, players, tick));
        combat::tick_players(*sim, records);
        combat::tick_mob_hit_counters(sim->entities);
        combat::run_mob_attacks(*sim, records, false);
        deaths::run_mob_deaths(*sim, records, true);
        sim->notices.clear();
        benchmark::DoNotOptimize(projectile::tick_projectiles(sim->entities, sim->world, sim->registry));
        sim::run_entities(*sim);
        p.add(std::chrono::steady_clock::now() - t0);
    }
    p.report(state);
}
BENCHMARK(BM_CombatTick100Hostiles200Arrows20Bears)->Unit(benchmark::kMillisecond);

void BM_StrandedMobsInOpenWater(benchmark::State& state) {
    auto sim = flat_world(block::SAND, block::WATER);
    // Water reaches past the search: make the whole 48 x 48 around it water.
    for (std::int32_t cx = -2; cx <= 1; ++cx)
        for (std::int32_t cz = -2; cz <= 1; ++cz) sim->world.mark_column_loaded(cx, cz);
    for (std::int32_t x = -32; x < 32; ++x)
        for (std::int32_t z = -32; z < 32; ++z) {
            sim->world.set_block(x, 63, z, block::SAND);
            sim->world.set_block(x, 64, z, block::WATER);
        }
    for (int i = 0; i < 1000; ++i)
        spawn_mob(sim->entities, MobType::Cow,
                  {static_cast<float>(i % 31 - 15) + 0.5f, 64.2f, static_cast<float>(i / 31 % 31 - 15) + 0.5f});
    std::vector<std::array<float, 3>> players{{0.5f, 70, 0.5f}};
    Percentiles p;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        sim::run_mob_ai(*sim, players);
        p.add(std::chrono::steady_clock::now() - t0);
    }
    p.report(state);
}
BENCHMARK(BM_StrandedMobsInOpenWater)->Unit(benchmark::kMillisecond);

}  // namespace
