/*
 * Runs a villager's building commission from hire to settlement. hire_builder takes blocks and fee
 * and stores a BuilderCommission on the villager; process_builder_commissions moves it from
 * WalkingToSite through Constructing and Returning to Done, or to Cancelled with a refund intent
 * for give_refund to pay. Until arrival the commission itself holds the blocks and the fee; on
 * arrival the blocks pass to the site's anchor and any treasury credit is paid. patron_left and
 * settle_fallen_builders release what a walking commission holds when its patron leaves or its
 * builder falls. Patrons are stored as text keys made from their slot.
 */
#include "sim/plans/builder.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "common/log.hpp"
#include "entities/entity.hpp"
#include "entities/health.hpp"
#include "entities/mob_ai.hpp"
#include "entities/villager.hpp"
#include "items/inventory.hpp"
#include "items/item_info.hpp"
#include "sim/economy/economy.hpp"
#include "sim/edits/edits.hpp"
#include "sim/plans/plan_build.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"
#include "sim/villages/deaths.hpp"
#include "sim/villages/villager_talk.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel::builder {

namespace {

// Summed in 64 bits and capped at the 32-bit maximum, so a huge total cannot wrap round and look
// like a shortage.
std::uint32_t blocks_in(const Inventory& inv, std::uint16_t id) {
    std::uint64_t n = 0;
    for (const Slot& s : inv.slots)
        if (s && s->item.is_block() && s->item.block_id() == id) n += s->count;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

float horizontal_distance(const std::array<float, 3>& from, float tx, float tz) {
    const float dx = tx - from[0], dz = tz - from[2];
    return std::sqrt(dx * dx + dz * dz);
}

// Measured to the centre of the cell's floor, so height counts here, unlike in
// horizontal_distance.
float distance_to(const std::array<float, 3>& from, BlockPos target) {
    const float dx = static_cast<float>(target.x) + 0.5f - from[0];
    const float dy = static_cast<float>(target.y) - from[1];
    const float dz = static_cast<float>(target.z) + 0.5f - from[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The creatures' physics step takes this off a body's speed before it moves it.
constexpr float BODY_DRAG = 0.91f;

// He walks as the other creatures do: he sets his pace and the physics step
// moves him, against the blocks and up single steps. Where the way ahead is
// shut he tries a quarter or an eighth to either side, else he waits.
void walk_towards(EntityStore& entities, Entity e, const World& world, const BlockRegistry& registry,
                  BlockPos target) {
    const Position* at = entities.get<Position>(e);
    Velocity* v = entities.get<Velocity>(e);
    const Hitbox* box = entities.get<Hitbox>(e);
    if (!at || !v || !box) return;
    // The old pace is dropped before any early return, so a builder who is there already, or finds
    // every way shut, does not keep walking. The vertical speed is left to the physics.
    v->x = v->z = 0;
    const float tx = static_cast<float>(target.x) + 0.5f, tz = static_cast<float>(target.z) + 0.5f;
    const float d = horizontal_distance({at->x, at->y, at->z}, tx, tz);
    // Written as a negated comparison so that a distance that is not a number stops him too.
    if (!(d >= 0.1f)) return;
    // The last step is cut to the distance left, so he does not overshoot the target and turn
    // back.
    const float step = std::min(d, WALK_STEP);
    const float heading = std::atan2(tz - at->z, tx - at->x);
    constexpr float EIGHTH = std::numbers::pi_v<float> / 4;
    // Smaller turns come first, so he leaves the straight line no further than he must: 0, 45,
    // -45, 90, then -90 degrees, and the first open way wins.
    for (float turn : {0.0f, EIGHTH, -EIGHTH, 2 * EIGHTH, -2 * EIGHTH}) {
        const float sx = std::cos(heading + turn) * step, sz = std::sin(heading + turn) * step;
        const auto open = [&](float lift) {
            return can_walk_to({at->x + sx, at->y + lift, at->z + sz}, world, registry, false, box->width, box->height);
        };
        if (!open(0) && !open(1)) continue;
        // Dividing by the drag cancels it: a wanted step of 0.091 is set as 0.1, and 0.91 of that
        // is 0.091 again.
        v->x = sx / BODY_DRAG;
        v->z = sz / BODY_DRAG;
        if (MobAi* ai = entities.get<MobAi>(e)) ai->yaw = heading + turn;
        return;
    }
}

// A stack's count has 8 bits, so larger amounts are split: 600 blocks become stacks of 255, 255
// and 90. A count of zero yields no stack.
std::vector<ItemStack> as_stacks(const BlockCounts& counts) {
    std::vector<ItemStack> out;
    for (auto [id, n] : counts)
        for (std::uint32_t left = n; left > 0;) {
            const auto c = static_cast<std::uint8_t>(std::min<std::uint32_t>(left, 255));
            out.push_back({Item::block(id), c});
            left -= c;
        }
    return out;
}

// Blocks no bag took lie in a grave there, which a save keeps.
std::optional<BlockChange> lay_stacks(SimState& sim, const BlockCounts& counts, std::array<float, 3> at) {
    // The seed depends on the tick alone, so graves laid in the same tick share it.
    return deaths::lay_grave(sim, at, as_stacks(counts), static_cast<std::uint32_t>(sim.clock.tick_count * 2654435761u));
}

}  // namespace

// Air is left out, so empty cells of a plan are neither asked of the patron nor able to cause a
// shortage.
BlockCounts cell_block_counts(const PlanData& plan) {
    BlockCounts out;
    for (auto [id, n] : plan::cell_block_counts(plan.cells))
        if (id != block::AIR) out.emplace_back(id, n);
    return out;
}

bool is_special_block(std::uint16_t id) {
    return id == 18 || id == 20 || id == 21 || id == 22 || id == 28 || id == 29;
}

// Each cell costs 2, each special one 20 more, on top of a flat 100. A plan of 50 cells with 3
// special ones comes to 60 + 100 + 100 = 260; a tier 3 builder asks 234 of it, tier 4 and above
// 195.
std::uint32_t fee_for_commission(const PlanData& plan, std::uint8_t tier) {
    std::uint32_t special = 0;
    for (const CapturedCell& c : plan.cells) special += is_special_block(c.block_id) ? 1 : 0;
    const std::uint32_t base = 20u * special + 2u * static_cast<std::uint32_t>(plan.cells.size()) + 100u;
    const float factor = tier == 3 ? 0.9f : tier >= 4 ? 0.75f : 1.0f;
    const float fee = std::round(static_cast<float>(base) * factor);
    // This is the largest float below 2^32. A rounded fee beyond it would not fit the integer, and
    // that cast is undefined, so the cap must come first.
    if (fee >= 4294967040.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(fee);
}

// Every count is checked before any slot is touched, so a shortage leaves the inventory as it was.
std::variant<BlockCounts, Shortage> lock_materials_for_commission(const PlanData& plan, Inventory& inv) {
    BlockCounts counts = cell_block_counts(plan);
    for (auto [id, need] : counts)
        if (const std::uint32_t have = blocks_in(inv, id); have < need) return Shortage{id, need, have};
    for (auto [id, need] : counts) {
        std::uint32_t left = need;
        for (Slot& s : inv.slots) {
            if (left == 0) break;
            if (!s || !s->item.is_block() || s->item.block_id() != id) continue;
            // Takes from the slots in order: a need of 70 against two stacks of 64 empties the
            // first slot, then takes 6 from the second and leaves 58. An emptied slot is reset so
            // no stack of zero stays behind.
            const auto take = static_cast<std::uint8_t>(std::min<std::uint32_t>(left, s->count));
            s->count = static_cast<std::uint8_t>(s->count - take);
            left -= take;
            if (s->count == 0) s.reset();
        }
    }
    return counts;
}

// Returns what the inventory had no room for, and leaves the locked list itself unchanged.
BlockCounts refund_locked_materials(const BlockCounts& locked, Inventory& inv) {
    BlockCounts kept_out;
    for (auto [id, count] : locked) {
        while (count > 0) {
            const auto offer = static_cast<std::uint8_t>(std::min<std::uint32_t>(count, 255));
            count -= offer;
            if (auto rest = inv.add_item({Item::block(id), offer}); rest && rest->count > 0) {
                // count has already lost this offer, so the leftover and the part not yet offered
                // add up to the whole rest. Of 300 blocks 255 are offered first; if 20 come back,
                // 20 + 45 = 65 are kept out.
                kept_out.emplace_back(id, rest->count + count);
                break;
            }
        }
    }
    return kept_out;
}

// Checks run before anything is taken for good: the villager must be free, the tally must cover
// the fee, then the blocks must all be there. Since a shortage takes nothing, each refusal leaves
// the patron's bag and sats untouched.
HireOutcome hire_builder(SimState& sim, PlayerRecord& patron, std::size_t slot, Entity builder,
                         const CommissionOrder& order) {
    auto* v = sim.entities.get<VillagerComponent>(builder);
    if (!v || v->commission) return {};
    // A fee the payout refuses (sats off for the patron or the server)
    // reaches nobody, so nobody pays it: the tally is asked for what it pays.
    const bool patron_enabled = economy::payee_enabled(patron, sim.clock.tick_count);
    const std::uint32_t due = patron_enabled && sim.economy_rates.server_bitcoin ? order.fee : 0;
    if (patron.sats_tally < due) return {false, TOO_FEW_SATS_TEXT};
    BlockCounts locked;
    // Creative builds take no blocks, as the hand build does; the fee is paid all the same.
    if (sim.play_mode != PlayMode::Creative) {
        auto taken = lock_materials_for_commission(order.plan, patron.inventory);
        if (auto* s = std::get_if<Shortage>(&taken))
            return {false, fmt::format("Short on {} (need {}, have {}).", item_name(Item::block(s->block), sim.registry),
                                       s->need, s->have)};
        locked = std::move(std::get<BlockCounts>(taken));
    }
    const PayoutSplit split =
        economy::apply_sats_payout(order.fee, PayoutSource::BuilderCommission, sim.economy_rates, patron_enabled);
    // This amount, not order.fee, is stored as the commission's fee, so a later refund returns
    // what was really paid, which is 0 when the payout is blocked.
    const std::uint32_t paid = split.blocked ? 0 : order.fee;
    (void)economy::charge(patron.sats_tally, paid);
    BuilderCommission c;
    c.plan = order.plan;
    c.locked = std::move(locked);
    c.patron = patron_key(slot);
    c.phase_started = sim.clock.tick_count;
    if (order.village) c.village = std::pair{order.village->x, order.village->z};
    c.site = order.site;
    c.fee = paid;
    // The credit only waits here; the treasury gets it on arrival. A refund before then has
    // nothing to take back from the village.
    if (order.village && !split.blocked) c.treasury_credit = split.credited;
    c.table = order.table;
    c.rotation = order.rotation;
    v->commission = std::move(c);
    if (!order.village) return {true, fmt::format("Commission confirmed — {} sats paid.", paid)};
    return {true,
            fmt::format("Commission confirmed — the Builder carries {} sats to the site for the village treasury.", paid)};
}

std::string_view refund_reason_text(RefundReason r) {
    switch (r) {
        case RefundReason::CouldNotReachSite: return "Builder couldn't reach the site";
        case RefundReason::LostOnWayBack: return "Builder lost on the way back";
        case RefundReason::SiteTaken: return "Build site was taken";
        case RefundReason::BuilderDied: return "Builder died on the way to the site";
    }
    return "Builder couldn't reach the site";
}

// Gives each commission one tick in three steps. The first switch picks an action from the phase,
// the second carries it out and moves the phase on, and the walk follows the phase the tick began
// with. A refund is only reported here: the caller must pay it, because the commission is gone
// when this returns.
std::vector<TickOutcome> process_builder_commissions(EntityStore& entities, World& world, const BlockRegistry& registry,
                                                     std::uint64_t tick,
                                                     const std::function<bool(std::string_view)>& patron_present) {
    struct Hired {
        Entity e;
        std::array<float, 3> at;
    };
    // Builders are listed with their positions first, so the work below runs outside the walk over
    // the store. Their components are looked up again by entity, and one that has lost them is
    // skipped.
    std::vector<Hired> hired;
    entities.each<const Position, const VillagerComponent>([&](Entity e, const Position& p, const VillagerComponent& v) {
        if (v.commission) hired.push_back({e, {p.x, p.y, p.z}});
    });
    std::vector<TickOutcome> outcomes;
    outcomes.reserve(hired.size());
    for (const Hired& h : hired) {
        auto* v = entities.get<VillagerComponent>(h.e);
        auto* pos = entities.get<Position>(h.e);
        if (!v || !pos || !v->commission) continue;
        BuilderCommission& c = *v->commission;
        TickOutcome out;
        out.villager = h.e;
        // A phase that seems to start in the future counts as 0 ticks old; a plain subtraction
        // would wrap to a huge number and make the builder give up at once.
        const std::uint64_t in_phase = tick > c.phase_started ? tick - c.phase_started : 0;
        const CommissionPhase started_in = c.phase;
        auto refund = [&](BlockCounts materials, std::uint32_t sats, RefundReason why) {
            out.action = TickAction::Refund;
            out.refund = RefundIntent{c.patron, std::move(materials), sats, why};
        };
        switch (c.phase) {
            case CommissionPhase::Constructing:
                // The builder lays cells while the patron is here; the site
                // rises on its own step as well, and its end frees the builder
                // whether or not the patron is still in the world.
                if (patron_present(c.patron)) out.placed = plan::tick_build(world, c.site);
                if (plan::build_is_complete(world, c.site)) out.action = TickAction::BuildFinished;
                break;
            case CommissionPhase::WalkingToSite:
                // Arrival is tested before the time limit, so a builder who gets there on the last
                // tick still starts the build.
                if (distance_to(h.at, c.site) <= ARRIVAL_DISTANCE) {
                    // Someone else's build stands there now: the patron gets everything back.
                    if (world.construction_anchors.contains(c.site))
                        refund(c.locked, c.fee, RefundReason::SiteTaken);
                    else
                        out.action = TickAction::ArrivedAtSite;
                } else if (in_phase >= GIVE_UP_TICKS) {
                    refund(c.locked, c.fee, RefundReason::CouldNotReachSite);
                }
                break;
            case CommissionPhase::Returning:
                // The refund on the way back is empty, since blocks and fee were settled at the
                // site. It only reports the loss and lets the commission end.
                if (distance_to(h.at, c.table) <= ARRIVAL_DISTANCE)
                    out.action = TickAction::ReturnedToTable;
                else if (in_phase >= GIVE_UP_TICKS)
                    refund({}, 0, RefundReason::LostOnWayBack);
                break;
            case CommissionPhase::Done:
            case CommissionPhase::Cancelled: break;
        }
        // Phase and start tick change together, so the give-up limit counts from the start of each
        // walk and not from the hire.
        auto enter = [&](CommissionPhase next) {
            c.phase = next;
            c.phase_started = tick;
        };
        switch (out.action) {
            case TickAction::ArrivedAtSite: {
                ConstructionAnchorData a;
                a.plan = c.plan;
                a.rotation = c.rotation;
                a.origin = c.site;
                // The locked blocks go with the site: a saved world finishes it, and
                // what a taken cell did not use is dropped at the plaque.
                a.materials = as_stacks(c.locked);
                // Nothing locked, as after a Creative hire, marks the site as one that needs no
                // materials.
                a.skip_materials = c.locked.empty();
                a.step_interval = 2;
                a.builder = BuilderCredit{"Villager #" + villager_talk::short_text(h.e),
                                          c.village ? std::optional<std::string>(fmt::format(
                                                          "Village ({}, {})", c.village->first, c.village->second))
                                                    : std::nullopt,
                                          c.patron};
                // The anchor goes in while the loop still runs, so when two builders reach one
                // site in the same tick, the second finds it taken and is refunded.
                world.construction_anchors.insert_or_assign(c.site, std::move(a));
                // The build is sure now: the site finishes even without him, so the fee is earned.
                if (c.village && c.treasury_credit != 0) {
                    std::uint64_t& t = world.village_treasuries[{c.village->first, c.village->second}];
                    t = payout::add(t, c.treasury_credit);
                }
                enter(CommissionPhase::Constructing);
                break;
            }
            case TickAction::BuildFinished:
                out.plaque = plan::complete_build(world, c.site);
                // The plaque is listed with the placed cells, so a caller that handles those
                // covers it as well.
                if (out.plaque) out.placed.push_back({out.plaque->x, out.plaque->y, out.plaque->z, block::ARCHITECT_PLAQUE, 0});
                enter(CommissionPhase::Returning);
                break;
            case TickAction::ReturnedToTable: enter(CommissionPhase::Done); break;
            case TickAction::Refund: enter(CommissionPhase::Cancelled); break;
            case TickAction::None: break;
        }
        // The starting phase decides, since c.phase may have changed above: a builder whose build
        // ends this tick sets off for his table on the next one.
        if (started_in == CommissionPhase::WalkingToSite) walk_towards(entities, h.e, world, registry, c.site);
        if (started_in == CommissionPhase::Returning) walk_towards(entities, h.e, world, registry, c.table);
        outcomes.push_back(std::move(out));
    }
    // Ended commissions are cleared only after the loop, because its body still reads the
    // commission after the phase has changed. From here on the villager can be hired again.
    entities.each<VillagerComponent>([](Entity, VillagerComponent& v) {
        if (v.commission && (v.commission->phase == CommissionPhase::Done || v.commission->phase == CommissionPhase::Cancelled))
            v.commission.reset();
    });
    return outcomes;
}

std::string patron_key(std::size_t slot) { return fmt::format("local-player-{}", slot); }

// The inverse of patron_key: "local-player-2" gives 2, and one leading plus sign is accepted. A
// different prefix, no digits, trailing text such as "2x" or a number too large for size_t gives
// none.
std::optional<std::size_t> patron_slot(std::string_view key) {
    constexpr std::string_view prefix = "local-player-";
    if (!key.starts_with(prefix)) return std::nullopt;
    std::string_view digits = key.substr(prefix.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::size_t slot = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), slot);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return slot;
}

GivenRefund give_refund(SimState& sim, PlayerRecord& player, const RefundIntent& refund) {
    GivenRefund out;
    // The bag is filled first, and only what it cannot hold goes into a grave at the player's
    // position.
    if (auto grave = lay_stacks(sim, refund_locked_materials(refund.materials, player.inventory), player.position))
        out.changes.push_back(*grave);
    std::uint64_t blocks = 0;
    // Counted from the refund itself, so the message includes blocks that ended up in the grave.
    for (auto [id, n] : refund.materials) blocks += n;
    // Exactly what the fee took, past the payout: a refund is no earning, and
    // one that could be refused or skimmed would lose the patron's sats.
    player.sats_tally = payout::add(player.sats_tally, refund.sats);
    out.text = fmt::format("{} — {} material{} and {} sats refunded.", refund_reason_text(refund.reason), blocks,
                           blocks == 1 ? "" : "s", refund.sats);
    if (!out.changes.empty())
        out.text += fmt::format(" What your bag had no room for lies in a grave at {}, {}, {}.", out.changes[0].x,
                                out.changes[0].y, out.changes[0].z);
    return out;
}

// Call once for each departure, because every call moves the later slots down by one. The caller
// owes the leaver what is returned: the walking commissions it came from are already removed.
HeldForPatron patron_left(SimState& sim, std::size_t slot) {
    HeldForPatron held;
    sim.entities.each<VillagerComponent>([&](Entity, VillagerComponent& v) {
        if (!v.commission) return;
        BuilderCommission& c = *v.commission;
        // The slot is read before the key is rewritten, and the test below uses this old value.
        // When slot 1 leaves, "local-player-2" becomes "local-player-1" but is still seen as slot
        // 2, so it is not taken for the leaver's.
        const auto patron = patron_slot(c.patron);
        if (patron && *patron > slot) c.patron = patron_key(*patron - 1);
        if (!patron || *patron != slot) return;
        // A build under way keeps its blocks at the site; one that is done owes nothing.
        if (c.phase != CommissionPhase::WalkingToSite) {
            // An empty key matches no slot, so the player who moves into this slot does not
            // inherit the commission.
            c.patron.clear();
            return;
        }
        held.fee = payout::add(held.fee, c.fee);
        // Amounts are appended, not merged, so an id can appear twice when two builders were
        // walking for the same patron.
        held.blocks.insert(held.blocks.end(), c.locked.begin(), c.locked.end());
        v.commission.reset();
    });
    return held;
}

// Must run while the fallen builder is still in the store, as his commission is read from there.
// Debts are copied out during the walk and paid after it; clearing the commission keeps a second
// call from paying again for the same body.
std::vector<BlockChange> settle_fallen_builders(SimState& sim, const PlayerList& players) {
    std::vector<std::pair<RefundIntent, std::array<float, 3>>> owed;
    sim.entities.each<const Health, const Position, VillagerComponent>(
        [&](Entity, const Health& h, const Position& p, VillagerComponent& v) {
            if (!(h.current <= 0.0f) || !v.commission) return;
            const BuilderCommission& c = *v.commission;
            // Past the walk the site holds the blocks and builds on alone; the fee bought it.
            if (c.phase == CommissionPhase::WalkingToSite) {
                owed.push_back({RefundIntent{c.patron, c.locked, c.fee, RefundReason::BuilderDied}, {p.x, p.y, p.z}});
            }
            v.commission.reset();
        });
    std::vector<BlockChange> graves;
    for (const auto& [refund, at] : owed) {
        const auto slot = patron_slot(refund.patron);
        // The key may name a slot that no longer exists or holds no player, so both are checked
        // before the refund is handed over.
        if (slot && *slot < players.size() && players[*slot]) {
            GivenRefund given = give_refund(sim, *players[*slot], refund);
            sim::tell(sim, *slot, std::move(given.text), 5.0);
            graves.insert(graves.end(), given.changes.begin(), given.changes.end());
            continue;
        }
        // No patron in this world to hand it to: the blocks lie where he fell.
        if (auto grave = lay_stacks(sim, refund.materials, at)) graves.push_back(*grave);
        if (refund.sats != 0)
            log::get("morvatel_engine::world")
                ->warn("{} sats of a fallen builder's commission had no patron ('{}') to go back to", refund.sats,
                       refund.patron);
    }
    return graves;
}

// Adds up the same holdings as patron_left for the slot, but changes nothing: the commissions stay
// and their builders walk on.
HeldForPatron held_by_walking_commissions(EntityStore& entities, std::size_t slot) {
    HeldForPatron held;
    entities.each<const VillagerComponent>([&](Entity, const VillagerComponent& v) {
        // Past the walk the blocks are the site's, which is saved, and the fee bought its build.
        if (!v.commission || v.commission->phase != CommissionPhase::WalkingToSite) return;
        // A key that names no slot gives an empty optional, which equals no slot number and is
        // skipped.
        if (patron_slot(v.commission->patron) != slot) return;
        held.fee = payout::add(held.fee, v.commission->fee);
        held.blocks.insert(held.blocks.end(), v.commission->locked.begin(), v.commission->locked.end());
    });
    return held;
}

// Puts the blocks into inv itself, as a refund would, and returns those that did not fit.
BlockCounts stow_for_save(const BlockCounts& blocks, Inventory& inv) {
    BlockCounts left;
    for (auto [id, n] : refund_locked_materials(blocks, inv))
        if (n > 0) left.emplace_back(id, n);
    return left;
}

// With several builders at one table, the first in the store's order is returned; the walk goes on
// to the end, so the check on found keeps later ones from replacing it.
std::optional<Entity> builder_at_table(EntityStore& entities, BlockPos table) {
    std::optional<Entity> found;
    entities.each<const MobKind, const VillagerComponent>([&](Entity e, const MobKind& k, const VillagerComponent& v) {
        if (!found && k.kind == MobType::Villager && v.profession == Profession::Builder && v.workstation == table)
            found = e;
    });
    return found;
}

}  // namespace morvatel::builder
