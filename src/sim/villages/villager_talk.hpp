// What a conversation with a villager settles: the offer a player reads, its
// acceptance or refusal, the village's raid news and heroes, and the hand-in
// with its reward scaled by the player's standing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "entities/ecs.hpp"
#include "sim/state/quests.hpp"

namespace morvatel {

struct SimState;
struct World;
struct PlayerRecord;

namespace villager_talk {

inline constexpr std::uint64_t DECLINE_TICKS = 6000;
inline constexpr std::string_view ACCEPTED_NOTICE = "Quest accepted. Come back when you've finished.";
inline constexpr std::string_view MISSING_NOTICE = "You're missing something the quest needs";

// "12v1": index, the letter v, generation.
std::string short_text(Entity e);
std::string villager_label(Entity e, Profession profession);

// The quest this villager offers this player now; none while a refusal
// lasts or for a profession without quests.
std::optional<Quest> offer(const QuestBook& book, Entity villager, Profession profession, std::uint64_t tick);

// Stores the offer the player read, with a kill baseline for kill quests.
void accept(QuestBook& book, std::uint32_t slot, Entity villager, Quest offered);
void decline(QuestBook& book, Entity villager, std::uint64_t tick);

struct VillageLines {
    std::optional<std::string> raid;
    std::optional<std::string> heroes;
};
VillageLines village_lines(const World& world, std::array<float, 3> at);

struct TurnIn {
    bool settled = false;
    std::string notice;
    double seconds = 0;
};
// Settles a complete quest: items taken, rewards given (what does not fit is
// dropped at the villager), sats through the payout, village tax and standing.
TurnIn turn_in(SimState& sim, PlayerRecord& player, Entity villager);

// Reward after the standing factor, rounded half away from zero, saturating.
std::uint64_t scaled_reward(std::uint64_t sats, float factor);

}  // namespace villager_talk
}  // namespace morvatel
