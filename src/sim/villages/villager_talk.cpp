/*
 * Carries a villager quest from offer to payment and builds the news lines a village shows. The
 * player's quest book holds the state between calls: a refusal blocks offers for a time, an
 * acceptance stores the quest with a kill baseline, and the hand-in removes both and pays out. The
 * hand-in also touches the inventory, the village treasury and the player's reputation, so the
 * order of its steps matters.
 */
#include "sim/villages/villager_talk.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "entities/entity.hpp"
#include "sim/economy/economy.hpp"
#include "sim/state/player_record.hpp"
#include "sim/villages/raids.hpp"
#include "sim/state/reputation.hpp"
#include "sim/state/sim_state.hpp"
#include "sim/economy/treasury.hpp"
#include "world/world.hpp"

namespace morvatel::villager_talk {

std::string short_text(Entity e) { return fmt::format("{}v{}", e.index, e.generation); }

std::string villager_label(Entity e, Profession profession) {
    if (profession == Profession::None) return fmt::format("Villager #{}", short_text(e));
    return fmt::format("Villager #{}, {}", short_text(e), profession_name(profession));
}

std::optional<Quest> offer(const QuestBook& book, Entity villager, Profession profession, std::uint64_t tick) {
    // The refusal ends at the stored tick itself: declined at tick 1000, the villager offers again
    // from tick 7000.
    if (auto d = book.declined_until.find(villager); d != book.declined_until.end() && tick < d->second)
        return std::nullopt;
    // The selector moves with the tick, so asking again later may bring another quest. That is why
    // accepting takes the offer already read instead of generating it anew. For "12v1" at tick 100
    // the selector is 104.
    const std::uint32_t selector =
        static_cast<std::uint32_t>(tick) + static_cast<std::uint32_t>(short_text(villager).size());
    return quest::generate_quest(profession, selector);
}

void accept(QuestBook& book, std::uint32_t slot, Entity villager, Quest offered) {
    offered.accepted_by = slot;
    if (offered.kind == QuestKind::Kill) {
        const MobType kind = static_cast<MobType>(offered.target);
        auto now = book.lifetime_kills.find(kind);
        // Remembers the lifetime count at acceptance, 0 if this kind was never killed, so earlier
        // kills can be told from later ones.
        book.kill_start[villager] = {kind, now == book.lifetime_kills.end() ? 0u : now->second};
    } else {
        // Clears a baseline left by an earlier kill quest from the same villager.
        book.kill_start.erase(villager);
    }
    book.accepted[villager] = std::move(offered);
}

void decline(QuestBook& book, Entity villager, std::uint64_t tick) {
    // Near the end of the tick range the sum would wrap to a small number and end the refusal at
    // once, so it stops at the maximum.
    book.declined_until[villager] =
        tick > std::numeric_limits<std::uint64_t>::max() - DECLINE_TICKS ? std::numeric_limits<std::uint64_t>::max()
                                                                        : tick + DECLINE_TICKS;
}

// Both lines stay empty away from any village. The first warned or active raid in list order
// supplies the news, and raids in another state are passed over.
VillageLines village_lines(const World& world, std::array<float, 3> at) {
    VillageLines out;
    const auto village = reputation::village_at_position(world.village_anchors, at);
    if (!village) return out;
    for (const Raid& r : world.raids) {
        if (r.village_id != *village) continue;
        if (r.status == RaidStatus::Warned) {
            out.raid = fmt::format(
                "RAID INCOMING \u2014 a {} wave hits the village in moments. Defenders earn a share of the {}-sat "
                "bounty.",
                raid::wave_name(r.wave_kind), r.treasury_drain);
            break;
        }
        if (r.status == RaidStatus::Active) {
            out.raid = fmt::format(
                "RAID IN PROGRESS \u2014 defend the village! {} sats bounty splits among defenders by kill count.",
                r.treasury_drain);
            break;
        }
    }
    const auto top = raid::top_defenders(world.raid_leaderboard, village->x, village->z, 3);
    if (!top.empty()) {
        std::string names;
        for (const auto& [slot, kills] : top) {
            if (!names.empty()) names += ", ";
            // Slots count from 0 but players are shown from 1, so slot 3 reads "Player 4".
            names += fmt::format("Player {}", slot + 1);
        }
        out.heroes = "Heroes here: " + names;
    }
    return out;
}

std::uint64_t scaled_reward(std::uint64_t sats, float factor) {
    const float v = static_cast<float>(sats) * factor;
    // NaN needs its own test, as it compares false with everything and would reach the cast.
    if (std::isnan(v) || v <= 0.0f) return 0;
    const float r = std::round(v);
    // The literal rounds to 2^64 as a float, the first value a 64-bit integer can't hold. Casting
    // it or anything larger would be undefined.
    if (r >= 18446744073709551615.0f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

// Does nothing without an accepted quest, and leaves an incomplete one in the book with a notice.
// Past those checks the quest is settled for good, even if the payout is blocked.
TurnIn turn_in(SimState& sim, PlayerRecord& player, Entity villager) {
    TurnIn out;
    QuestBook& book = player.quests;
    auto it = book.accepted.find(villager);
    if (it == book.accepted.end()) return out;
    // Read before the baseline is erased further down.
    const std::uint32_t kills = book.kills_since_accepted(villager);
    if (!quest::is_complete(it->second, player.inventory.slots, kills)) {
        out.notice = std::string(MISSING_NOTICE);
        out.seconds = 2.0;
        return out;
    }
    // A copy, because erasing the entry destroys the quest that `it` refers to, while its rewards
    // are still needed.
    const Quest q = it->second;
    book.accepted.erase(it);
    book.kill_start.erase(villager);
    (void)quest::fetch_make_consume(q, player.inventory.slots);

    const Position* at = sim.entities.get<Position>(villager);
    bool dropped = false;
    for (const ItemStack& s : q.reward_items) {
        auto rest = player.inventory.add_item(s);
        if (!rest) continue;
        dropped = true;
        if (at) spawn_item(sim.entities, {at->x, at->y, at->z}, *rest, static_cast<std::uint32_t>(sim.clock.tick_count));
    }

    std::optional<GridCell> village;
    if (at) village = reputation::village_at_position(sim.world.village_anchors, {at->x, at->y, at->z});
    // The tier is read before this quest's bonus is added, so the bonus can only affect later
    // rewards.
    const float factor = quest::tier_factor(village ? std::optional(player.reputation.tier(*village)) : std::nullopt);
    const std::uint64_t reward = scaled_reward(q.reward_sats, factor);
    // The tax is 20 percent, rounded down: a reward of 12 gives 240, so 2 go to the village and 10
    // to the player. A reward of 4 gives 80, below 100, and is not taxed. The product saturates
    // instead of wrapping.
    const std::uint64_t twenty = reward > std::numeric_limits<std::uint64_t>::max() / 20
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : reward * 20;
    // The village's share is only taken where a village treasury receives it,
    // and only out of a reward the player is actually paid.
    const std::uint64_t tax = village && twenty >= 100 ? twenty / 100 : 0;
    const std::uint64_t payee = reward > tax ? reward - tax : 0;
    const PayoutSplit split = economy::apply_sats_payout(payee, PayoutSource::QuestReward, sim.economy_rates,
                                                         economy::payee_enabled(player, sim.clock.tick_count));
    if (tax > 0 && !split.blocked) raid::credit_treasury(sim.world.village_treasuries, village->x, village->z, tax);
    payout::credit(player.sats_tally, split);
    if (village) player.reputation.adjust(*village, q.reputation_bonus);

    out.settled = true;
    out.seconds = 3.0;
    out.notice = fmt::format("Quest complete! {:+} rep", q.reputation_bonus);
    // Shows what the payout credited, which is after tax and may differ from the quest's stated
    // reward.
    if (split.credited > 0 && !split.blocked) out.notice += fmt::format(" + {} sats (sandbox)", split.credited);
    if (dropped) out.notice += " \u2014 bag full, items dropped at the villager";
    return out;
}

}  // namespace morvatel::villager_talk
