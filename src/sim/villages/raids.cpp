/*
 * Carries a village raid from its daily roll to its settlement. A Raid in world.raids goes from
 * Warned to Active to Repelled or Fell, and its stake, taken from the treasury when it is created,
 * is held in treasury_drain until it is paid out or returned. run_raid_step drives this:
 * tick_raids changes only the records and reports spawns and resolutions, which the step then
 * carries out. Between steps credit_fallen_raiders lowers mobs_alive, the count that decides
 * whether a raid is repelled; it must see dead raiders before they leave the store.
 */
#include "sim/villages/raids.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "common/log.hpp"
#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/raid.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/reputation.hpp"
#include "sim/economy/treasury.hpp"
#include "sim/creatures/vow.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/villages.hpp"
#include "common/cell_centre.hpp"

namespace morvatel::raid {

namespace {

auto loop_log() { return log::get("morvatel_engine::game_loop"); }

// Stops at the largest value instead of wrapping. A deadline that wrapped would become a small
// tick and count as already passed.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

float distance(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The most a raid of this kind may hold; the scheduler takes less when the treasury has less.
std::uint64_t stake_of(WaveKind kind) {
    switch (kind) {
        case WaveKind::Small: return 100;
        case WaveKind::Medium: return 500;
        case WaveKind::Large: return 2000;
    }
    return 100;
}

// While this holds, the village gets no second raid and run_raid_step keeps the record.
bool unresolved(const Raid& r) { return r.status == RaidStatus::Warned || r.status == RaidStatus::Active; }

// The same cell, seed and period give the same roll, so a day's outcome does not hang on when or
// how often it is asked for. Negative cells wrap to unsigned, and the last line folds the high
// half into the low one before the caller takes a remainder.
std::uint32_t raid_roll(std::int32_t cx, std::int32_t cz, std::uint32_t seed, std::uint64_t period) {
    std::uint32_t h = static_cast<std::uint32_t>(cx) * 0x85EBCA77u ^ seed * 0x9E3779B1u;
    h = std::rotl(h, 11) * 0xC2B2AE3Du;
    h = static_cast<std::uint32_t>(cz) * 0x27D4EB2Fu ^ h;
    h = std::rotl(h, 7) * 0x165667B1u;
    h ^= static_cast<std::uint32_t>(period) * 0xD3A2646Cu;
    h = std::rotl(h, 13) * 0xCA9B53FBu;
    return h ^ (h >> 16);
}

// Points into the vector, so the result is good only until raids are added or erased.
Raid* find_raid(std::vector<Raid>& raids, std::uint32_t id) {
    auto it = std::ranges::find(raids, id, &Raid::id);
    return it == raids.end() ? nullptr : &*it;
}

void merge(std::set<ChunkKey>& into, const std::set<ChunkKey>& more) { into.insert(more.begin(), more.end()); }

}  // namespace

std::string_view wave_name(WaveKind kind) {
    switch (kind) {
        case WaveKind::Small: return "Small";
        case WaveKind::Medium: return "Medium";
        case WaveKind::Large: return "Large";
    }
    return "Small";
}

// The one list behind both the count and the spawning: wave_size adds it up to 5, 10 or 20 for
// mobs_total, and tick_raids spawns from it. If the two differed, mobs_alive would not reach 0
// with the last raider.
std::vector<std::pair<MobType, std::uint32_t>> wave_raiders(WaveKind kind) {
    switch (kind) {
        case WaveKind::Small: return {{MobType::Brigand, 4}, {MobType::Marauder, 1}};
        case WaveKind::Medium: return {{MobType::Brigand, 6}, {MobType::Marauder, 3}, {MobType::Berserker, 1}};
        case WaveKind::Large: return {{MobType::Brigand, 10}, {MobType::Marauder, 7}, {MobType::Berserker, 3}};
    }
    return {};
}

std::uint32_t wave_size(WaveKind kind) {
    std::uint32_t n = 0;
    for (const auto& [type, count] : wave_raiders(kind)) n += count;
    return n;
}

// The lower bounds belong to the larger wave: 499 is Small, 500 and 4999 are Medium, 5000 is
// Large.
WaveKind wave_for_treasury(std::uint64_t sats) {
    return sats < 500 ? WaveKind::Small : sats < 5000 ? WaveKind::Medium : WaveKind::Large;
}

std::vector<std::uint32_t> tick_scheduler_daily(World& world, EntityStore& entities, const BiomeGenerator& gen,
                                                std::uint64_t period, std::uint64_t tick) {
    RaidScheduler& sched = world.raid_scheduler;
    // A period runs once, however often it is asked for. Period 0 is exempt, because a
    // last_run_period of 0 would otherwise block the very first day.
    if (period != 0 && period == sched.last_run_period) return {};
    sched.last_run_period = period;

    std::vector<std::array<float, 3>> folk;
    entities.each<const Position, const MobKind>([&](Entity, const Position& p, const MobKind& k) {
        if (k.kind == MobType::Villager || k.kind == MobType::Peddler) folk.push_back({p.x, p.y, p.z});
    });

    std::vector<std::uint32_t> created;
    for (const auto& [cell, anchor] : world.village_anchors) {
        if (std::ranges::any_of(world.raids, [&](const Raid& r) { return r.village_id == cell && unresolved(r); }))
            continue;
        const auto centre = cell_centre(anchor);
        std::size_t near = 0;
        // Each comparison adds 0 or 1. A raid needs five villagers or peddlers within 24 blocks of
        // the centre; the layout, with its own minimum of five houses, is worked out only after
        // that.
        for (const auto& p : folk) near += distance(p, centre) <= 24.0f;
        if (near < 5) continue;
        auto layout = village_gen::layout_for_cell(gen.seed, cell.x, cell.z, gen);
        if (!layout || layout->houses.size() < 5) continue;
        auto treasury = world.village_treasuries.find(cell);
        if (treasury == world.village_treasuries.end() || treasury->second == 0) continue;
        const WaveKind kind = wave_for_treasury(treasury->second);
        const auto tier = static_cast<std::uint32_t>(kind);
        // The chance grows with the enum's number: 2000 in 10000 at 0, 4000 at 1, 6000 at 2.
        // Reordering WaveKind would change the odds.
        if (raid_roll(cell.x, cell.z, gen.seed, period) % 10000 >= 2000 * (tier + 1)) continue;

        // The smaller of the two keeps the unsigned subtraction from going below 0: a treasury of
        // 60 stakes 60 and is left empty, one of 3200 stakes 500 and keeps 2700.
        const std::uint64_t stake = std::min(treasury->second, stake_of(kind));
        treasury->second -= stake;
        const std::uint32_t id = sched.next_raid_id;
        // Skips 0 when the counter wraps: after 4294967295 comes 1.
        sched.next_raid_id = id + 1 == 0 ? 1 : id + 1;
        Raid r;
        r.id = id;
        r.village_id = cell;
        r.village_anchor = anchor;
        r.wave_kind = kind;
        r.treasury_drain = stake;
        r.warning_at_tick = tick;
        r.status = RaidStatus::Warned;
        r.mobs_total = wave_size(kind);
        world.raids.push_back(std::move(r));
        created.push_back(id);
    }
    return created;
}

RaidProgress tick_raids(std::vector<Raid>& raids, std::uint64_t tick) {
    RaidProgress out;
    for (Raid& r : raids) {
        if (r.status == RaidStatus::Warned) {
            // The warning lasts 6000 ticks. A raid that turns Active in this call is first checked
            // for its end in the next one.
            if (tick < add_sat(r.warning_at_tick, 6000)) continue;
            RaidSpawn spawn{r.id, {}};
            std::uint32_t k = 0;
            for (const auto& [type, count] : wave_raiders(r.wave_kind))
                for (std::uint32_t i = 0; i < count; ++i, ++k) {
                    const std::uint32_t h = k * 0x9E3779B9u + r.id * 0x9E3779B1u;
                    const float radius = 16.0f + 4.0f * (static_cast<float>(std::rotl(h, 7) % 1000) / 1000.0f);
                    // Raiders stand π/16 apart, 11.25 degrees, and the jitter stays below 0.1
                    // radians, about half a step, so no two of a wave's at most 20 share an angle.
                    // The five of a Small wave start their steps at 0 to 45 degrees, at a radius
                    // from 16 to just under 20.
                    const float angle = static_cast<float>(h % 100) / 1000.0f +
                                        static_cast<float>(k % 32) * std::numbers::pi_v<float> / 16.0f;
                    spawn.raiders.emplace_back(type, std::array<float, 3>{r.village_anchor.x + 0.5f + radius * std::cos(angle),
                                                                          static_cast<float>(r.village_anchor.y + 1),
                                                                          r.village_anchor.z + 0.5f + radius * std::sin(angle)});
                }
            // Has to be set along with Active: left at 0, it would make the next call report the
            // raid as Repelled at once.
            r.mobs_alive = r.mobs_total;
            r.spawn_at_tick = tick;
            r.status = RaidStatus::Active;
            out.spawns.push_back(std::move(spawn));
        } else if (r.status == RaidStatus::Active) {
            // Tested before the time limit, so a raid whose last raider is gone by the deadline
            // tick still counts as repelled. The limit is 12000 ticks from the spawn; without a
            // spawn tick, time does not end the raid.
            if (r.mobs_alive == 0) r.status = RaidStatus::Repelled;
            else if (r.spawn_at_tick && tick >= add_sat(*r.spawn_at_tick, 12000)) r.status = RaidStatus::Fell;
            else continue;
            out.resolutions.push_back(RaidResolution{r.killing_blow, r.contribution_table, r.village_id, r.village_anchor,
                                                     r.wave_kind, r.treasury_drain, r.id, r.status});
        }
    }
    return out;
}

// Credit goes by nearness, not by who struck: among living players within 24 blocks of the village
// centre, the one closest to where the raider fell gets it, the lower slot on a tie.
void credit_raid_kill(World& world, std::uint32_t id, const std::array<float, 3>& where, const PlayerList& players) {
    Raid* r = find_raid(world.raids, id);
    if (!r) return;
    const auto centre = cell_centre(r->village_anchor);
    std::optional<std::uint64_t> slot;
    float best = 0;
    for (std::size_t i = 0; i < players.size(); ++i) {
        const PlayerRecord* p = players[i];
        if (!p || p->dead || distance(p->position, centre) > 24.0f) continue;
        const float d = distance(p->position, where);
        if (!slot || d < best) slot = i, best = d;
    }
    const std::uint32_t before = r->mobs_alive;
    if (r->mobs_alive > 0) --r->mobs_alive;
    // The raider has been counted off by now, so a raid can be repelled with no defender near;
    // only the credit is lost.
    if (!slot) return;
    auto entry = std::ranges::find(r->contribution_table, *slot, &std::pair<std::uint64_t, std::uint32_t>::first);
    if (entry == r->contribution_table.end()) r->contribution_table.emplace_back(*slot, 1);
    else if (entry->second != std::numeric_limits<std::uint32_t>::max()) ++entry->second;
    // The count from before the decrement is used: 1 means this was the last raider.
    if (before <= 1) r->killing_blow = *slot;
}

std::uint32_t credit_fallen_raiders(SimState& sim, const PlayerList& players) {
    std::vector<std::pair<Entity, std::pair<std::uint32_t, std::array<float, 3>>>> fallen;
    sim.entities.each<const RaidMember, const Health, const Position>(
        [&](Entity e, const RaidMember& m, const Health& h, const Position& p) {
            if (h.current <= 0) fallen.push_back({e, {m.id, {p.x, p.y, p.z}}});
        });
    for (const auto& [e, death] : fallen) {
        credit_raid_kill(sim.world, death.first, death.second, players);
        // Without its RaidMember the body is not found again, so a raider is counted once even if
        // it is still in the store at the next call. Removal waits until the walk over the store
        // is done.
        sim.entities.remove<RaidMember>(e);
    }
    return static_cast<std::uint32_t>(fallen.size());
}

// The RaidMember is what credit_fallen_raiders looks for; a raider spawned without it would not
// lower mobs_alive.
Entity spawn_raider(EntityStore& entities, std::uint32_t id, MobType kind, const std::array<float, 3>& at) {
    Entity e = spawn_mob(entities, kind, at);
    entities.insert(e, RaidMember{id});
    return e;
}

namespace {

// The whole stake goes back to the village. The loss is in reputation: 10 points for each player
// in the list, wherever they stood.
void settle_fallen(SimState& sim, const PlayerList& players, const RaidResolution& r) {
    if (r.treasury_drain != 0)
        credit_treasury(sim.world.village_treasuries, r.village_id.x, r.village_id.z, r.treasury_drain);
    for (PlayerRecord* p : players)
        if (p) p->reputation.adjust(r.village_id, -10);
    sim::tell_everyone(sim, "The village fell. Reputation lost with every player.", 4.0);
}

void settle_repelled(SimState& sim, const PlayerList& players, const RaidResolution& r) {
    World& world = sim.world;
    auto split = bounty_shares(r.contribution_table, r.treasury_drain);
    // Collects what no player gets: the remainder of the split, then shares with no taker or a
    // blocked payout. If shares of 300 and 200 are due and the second player is gone, 200 is added
    // here.
    std::uint64_t back = split.remainder;
    std::uint64_t paid_total = 0;
    auto player_at = [&](std::uint64_t slot) -> PlayerRecord* { return slot < players.size() ? players[slot] : nullptr; };

    for (const auto& [slot, amount] : split.shares) {
        PlayerRecord* p = player_at(slot);
        // A share nobody can take stays with the village rather than vanish.
        if (!p) {
            back = add_sat(back, amount);
            continue;
        }
        // A player with a vow still running is treated as having payouts switched off.
        const bool enabled = p->bitcoin_enabled && !virurare_vow::remaining(*p, sim.clock.tick_count);
        const PayoutSplit paid =
            economy::apply_sats_payout(amount, PayoutSource::RaidBounty, sim.economy_rates, enabled);
        if (paid.blocked) {
            loop_log()->info("raid bounty for player {} suppressed (Charter/Bitcoin gate)", slot);
            back = add_sat(back, amount);
        } else {
            payout::credit(p->sats_tally, paid);
            paid_total = add_sat(paid_total, paid.credited);
        }
    }
    if (back != 0) credit_treasury(world.village_treasuries, r.village_id.x, r.village_id.z, back);

    // Given to each defender present, even when the payout was blocked: 20 for the killing blow,
    // 10 for the others. With no killing blow recorded, everyone gets 10.
    for (const auto& [slot, amount] : split.shares)
        if (PlayerRecord* p = player_at(slot)) p->reputation.adjust(r.village_id, r.killing_blow == slot ? 20 : 10);

    // A Small wave leaves this empty, so its defenders get no item.
    std::optional<Item> reward;
    if (r.wave_kind == WaveKind::Medium) reward = Item::material(MaterialId::IronIngot);
    if (r.wave_kind == WaveKind::Large)
        reward = sim.economy_rates.server_bitcoin ? Item::material(MaterialId::Diamond) : Item::tool(ToolType::Sword, ToolMaterial::Iron, 250);
    if (reward)
        for (const auto& [slot, amount] : split.shares) {
            PlayerRecord* p = player_at(slot);
            if (!p) continue;
            // Returns what did not fit; empty means the item is in the inventory.
            auto left = p->inventory.add_item(ItemStack{*reward, 1});
            if (!left) continue;
            // Dropped at the raid's own village, so it is never lost.
            const BlockPos& a = r.village_anchor;
            spawn_item(sim.entities, {a.x + 0.5f, a.y + 1.0f, a.z + 0.5f}, *left,
                       static_cast<std::uint32_t>(slot) + r.id);
        }

    tally_raid_kills_into_leaderboard(world.raid_leaderboard, r.village_id.x, r.village_id.z, r.contribution_table);
    std::string toast = "Raid defended! +10 rep with the village";
    if (paid_total > 0) toast += fmt::format(" + {} sats split among defenders (sandbox)", paid_total);
    sim::tell_everyone(sim, std::move(toast), 4.0);
}

}  // namespace

RaidStepOutcome run_raid_step(SimState& sim, const PlayerList& players) {
    RaidStepOutcome out;
    World& world = sim.world;
    const std::uint64_t tick = sim.clock.tick_count;
    if (tick % RAID_DAY_TICKS == 0) {
        for (std::uint32_t id : tick_scheduler_daily(world, sim.entities, sim.biomes, tick / RAID_DAY_TICKS, tick)) {
            // Looked up by id because the scheduler may have moved the records while adding to the
            // vector.
            const Raid* r = find_raid(world.raids, id);
            if (!r) continue;
            merge(out.remesh, set_warning_on_village_campfires(world, r->village_id.x, r->village_id.z, true));
            // The campfires show the warning in any case; the message goes out if at least one
            // player has bitcoin_enabled, and then to everyone.
            if (std::ranges::any_of(players, [](const PlayerRecord* p) { return p && p->bitcoin_enabled; }))
                sim::tell_everyone(sim,
                                   fmt::format("A {} incursion is coming for the village at ({}, {})!",
                                               wave_name(r->wave_kind), r->village_id.x, r->village_id.z),
                                   4.0);
        }
    }

    // A raid created just above passes through unchanged, since its warning starts at this very
    // tick.
    RaidProgress progress = tick_raids(world.raids, tick);
    for (const RaidSpawn& wave : progress.spawns) {
        for (const auto& [kind, at] : wave.raiders) spawn_raider(sim.entities, wave.id, kind, at);
        sim::tell_everyone(sim, "The raid has begun! Defend the village!", 3.0);
    }
    for (const RaidResolution& r : progress.resolutions) {
        if (r.outcome == RaidStatus::Fell) settle_fallen(sim, players, r);
        else settle_repelled(sim, players, r);
    }

    // The cells are noted before the records are erased, since the campfires are reset afterwards.
    // The scheduler allows one open raid per village, so this does not put out another raid's
    // warning.
    std::vector<GridCell> finished;
    for (const Raid& r : world.raids)
        if (!unresolved(r)) finished.push_back(r.village_id);
    std::erase_if(world.raids, [](const Raid& r) { return !unresolved(r); });
    for (const GridCell& c : finished) merge(out.remesh, set_warning_on_village_campfires(world, c.x, c.z, false));
    return out;
}

std::set<ChunkKey> settle_after_load(World& world, std::uint64_t tick) {
    std::set<ChunkKey> remesh;
    std::vector<GridCell> called_off;
    for (Raid& r : world.raids) {
        if (r.status == RaidStatus::Warned) {
            // The warning starts over, giving players the full 6000 ticks after a load.
            r.warning_at_tick = tick;
        } else if (r.status == RaidStatus::Active) {
            // A raid under way is called off: the stake returns and nobody's reputation changes.
            if (r.treasury_drain != 0)
                credit_treasury(world.village_treasuries, r.village_id.x, r.village_id.z, r.treasury_drain);
            called_off.push_back(r.village_id);
        }
    }
    std::erase_if(world.raids, [](const Raid& r) { return r.status != RaidStatus::Warned; });
    // A village that still has a warned raid keeps its campfires in the warning state.
    for (const GridCell& c : called_off)
        if (std::ranges::none_of(world.raids, [&](const Raid& r) { return r.village_id == c; }))
            merge(remesh, set_warning_on_village_campfires(world, c.x, c.z, false));
    return remesh;
}

std::optional<std::string> discover_villages(const World& world, const PlayerList& players,
                                             std::vector<std::set<GridCell>*> visited) {
    std::optional<std::string> toast;
    // The two lists are matched by index, and the shorter one sets the end.
    for (std::size_t i = 0; i < players.size() && i < visited.size(); ++i) {
        if (!players[i] || !visited[i]) continue;
        for (const auto& [cell, a] : world.village_anchors) {
            const std::array<float, 3> anchor{static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z)};
            if (distance(players[i]->position, anchor) > 24.0f) continue;
            // insert reports true on the first visit alone, so a village is announced once. Other
            // slots are recorded silently, and if slot 0 finds several at once, the last in map
            // order is named.
            if (visited[i]->insert(cell).second && i == 0)
                toast = fmt::format("You've found a village! ({}, {})", cell.x, cell.z);
        }
    }
    return toast;
}

void decay_reputation(const PlayerList& players) {
    for (PlayerRecord* p : players) {
        if (!p) continue;
        // One point towards 0 per call, from either side, so a score of 20 takes 20 calls to fade.
        // An entry that reaches 0 stays in the map.
        for (auto& [cell, score] : p->reputation.scores)
            score = static_cast<std::int16_t>(score > 0 ? score - 1 : score < 0 ? score + 1 : 0);
    }
}

}  // namespace morvatel::raid
