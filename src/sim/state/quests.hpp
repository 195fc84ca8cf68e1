// Villager quests: the pools by profession, progress against what a player
// carries or has killed, the hand-in, and a player's book of accepted quests.
// Quests live only in the running game; no save holds them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "entities/ecs.hpp"
#include "entities/mob.hpp"
#include "entities/villager.hpp"
#include "items/inventory.hpp"
#include "sim/state/reputation.hpp"
#include "world/item.hpp"

namespace morvatel {

enum class QuestKind : std::uint8_t { Fetch, Make, Kill };

struct Quest {
    std::vector<ItemStack> reward_items;
    std::uint64_t reward_sats = 0;
    std::int16_t reputation_bonus = 0;
    std::optional<std::uint32_t> accepted_by;
    QuestKind kind = QuestKind::Fetch;
    std::uint8_t count = 0;
    std::uint8_t target = 0;  // a MaterialId, or a MobType for kills

    bool operator==(const Quest&) const = default;
};

using Slots = std::array<Slot, INVENTORY_SLOTS>;

namespace quest {

std::optional<Quest> generate_quest(Profession profession, std::uint32_t selector);
// (progress, needed); kills are those of the target kind since acceptance.
std::pair<std::uint32_t, std::uint32_t> progress_against(const Quest& q, const Slots& slots, std::uint32_t kills);
bool is_complete(const Quest& q, const Slots& slots, std::uint32_t kills);
// Takes what a fetch or make quest asks for; false (and nothing taken) when short.
bool fetch_make_consume(const Quest& q, Slots& slots);
std::string summarise(const Quest& q);
std::string_view item_name(MaterialId m);

// The sats factor of a standing; 1.0 outside villages.
float tier_factor(std::optional<ReputationTier> tier);

}  // namespace quest

// One player's quests, keyed by the villager's entity. Kill quests count
// against a lifetime tally that only grows, so spending kills on bounties
// never takes a quest's progress away.
struct QuestBook {
    std::map<Entity, Quest> accepted;
    std::map<Entity, std::pair<MobType, std::uint32_t>> kill_start;
    std::map<Entity, std::uint64_t> declined_until;
    std::map<MobType, std::uint32_t> lifetime_kills;

    void count_kill(MobType kind);
    std::uint32_t kills_since_accepted(Entity villager) const;
};

}  // namespace morvatel
