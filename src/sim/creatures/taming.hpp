// Owning animals: taming with the right food, the owner's orders with an
// empty hand, and the recall whistle. The frame calls these for one local
// player with its use cooldown at 0; the game server never tames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "entities/companion.hpp"
#include "entities/ecs.hpp"
#include "entities/virurare.hpp"
#include "entities/wolf.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel::sim::taming {

enum class TameOutcome : std::uint8_t { Tamed, Refused, AlreadyOwned };

inline constexpr float WOLF_TAME_CHANCE = 0.33f;
inline constexpr float FOOD_TAME_CHANCE = 1.0f / 3.0f;

// A value in [0, 1) from the seed; the same seed always rolls the same.
float roll(std::uint64_t seed);
std::uint64_t seed_for(std::uint64_t tick, std::uint32_t entity_index);

TameOutcome attempt_tame(WolfData& wolf, const std::string& key, std::uint64_t seed);
TameOutcome attempt_tame_with_berry(VirurareData& v, const std::string& key, std::uint64_t seed);
TameOutcome attempt_tame_with_food(CompanionData& c, const std::string& key, std::uint64_t seed, bool guaranteed);
// Sit when the owner asks, follow when already sitting; none for anyone else.
std::optional<WolfAiState> try_toggle_sit(WolfData& wolf, const std::string& key);

struct CreatureUse {
    bool taken = false;             // false: the use goes on as if no creature were there
    bool first_tame = false;        // tamed: the caller shows the long hint the first time
    std::optional<std::pair<std::string, double>> notice;
    std::uint32_t cooldown = 0;
    std::optional<Entity> leash;    // tamed onto a lead: the caller ties it to the player's slot
};

inline constexpr const char* FIRST_TAME_TEXT =
    "Tamed! Right-click it with an empty hand to set Follow / Stay / Wander.";

// The use input on the creature the player aims at.
CreatureUse use_on_creature(SimState& sim, PlayerRecord& p, const std::string& key);
// The recall whistle in hand: every pet not ridden comes to the player's side.
CreatureUse recall_pets(SimState& sim, const PlayerRecord& p, const std::string& key, std::uint64_t owner_number,
                        const std::vector<Entity>& ridden);

}  // namespace morvatel::sim::taming

namespace morvatel::sim::taming {
// Breeding food to the aimed animal; a horse or donkey only while sneaking.
CreatureUse feed_for_breeding(SimState& sim, PlayerRecord& p, bool sneaking);
}  // namespace morvatel::sim::taming
