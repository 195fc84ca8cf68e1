// Owned animals across a save: the entity store rebuilt from the saved pets
// list, shared by the desktop load and the dedicated server's load.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "entities/ecs.hpp"
#include "entities/mob.hpp"
#include "entities/wolf.hpp"
#include "world/item.hpp"
#include "save/world_save.hpp"

namespace morvatel::sim {

// How long each timed state lasts when it starts; a stored end tick is never
// further away than this from the load tick.
inline constexpr std::uint64_t VIRURARE_FLEE_TICKS = 100;
inline constexpr std::uint64_t VIRURARE_KICK_TICKS = 4;
inline constexpr std::uint64_t VIRURARE_CHARGE_TICKS = 100;
inline constexpr std::uint64_t HORSE_FLEE_TICKS = 60;

// The tick counter restarts at world entry while stored end ticks are
// absolute: cut each to at most `now` plus that state's own length.
void cut_stored_until(VirurareAiState& s, std::uint64_t now);
void cut_stored_until(HorseAiState& s, std::uint64_t now);

// Spawns every saved pet and authored mob in list order; returns how many.
std::size_t restore_tamed_pets(EntityStore& store, const std::vector<SavedTamedPet>& saved, std::uint64_t now);

}  // namespace morvatel::sim

namespace morvatel::sim::wolves {

enum class OrderKind : std::uint8_t { MoveToOwner, AttackTarget, Stand, LostOwner };
struct Order {
    OrderKind kind = OrderKind::Stand;
    std::array<float, 3> owner{};  // MoveToOwner
    std::uint64_t target = 0;      // AttackTarget: entity id bits
};

inline constexpr float FOLLOW_WITHIN = 8.0f;
inline constexpr float GIVE_UP_BEYOND = 32.0f;
inline constexpr float CLOSE_ENOUGH = 2.0f;
inline constexpr float BITE_REACH = 1.8f;
inline constexpr float BITE_DAMAGE = 3.0f;
inline constexpr std::uint64_t BITE_EVERY = 20;

// One tamed wolf's decision; pure. Owner position none: its owner is not here.
std::pair<WolfData, Order> tick_wolf(const WolfData& wolf, std::array<float, 3> at,
                                     std::optional<std::array<float, 3>> owner, std::uint64_t tick);

enum class OwnerEvent : std::uint8_t { Attacked, Hurt };
// The owner hit something, or something hurt the owner: the owner's standing
// wolves turn on it.
void pivot_owner_wolves(EntityStore& store, const std::string& key, Entity target, bool target_is_own_pet,
                        std::uint64_t now, OwnerEvent event);
// Runs at the target and bites it within reach every 20 ticks.
void tick_wolf_attack(EntityStore& store, Entity wolf, std::array<float, 3> at, std::optional<Entity> target,
                      std::uint64_t now, float speed);

struct Owner {
    std::string key;
    std::array<float, 3> position{};
};
// Every owned wolf follows, sits or fights; a key of nobody present leaves it standing.
void run_tamed_wolves(EntityStore& store, const std::vector<Owner>& owners, std::uint64_t tick);

}  // namespace morvatel::sim::wolves

namespace morvatel::sim::breeding {

inline constexpr std::uint64_t IN_LOVE_TICKS = 600;
inline constexpr std::uint64_t PARENT_REST_TICKS = 6000;
inline constexpr std::uint64_t BABY_TICKS = 12000;
inline constexpr float PAIR_WITHIN = 8.0f;

// The food that puts an animal in love; none for animals that do not breed.
std::optional<MaterialId> breeding_food(MobType kind);
bool may_pair(MobType a, MobType b);

struct Birth {
    std::array<float, 3> at{};
    MobType kind = MobType::Cow;
    Entity baby;
};
// Ends the timers that ran out, pairs lovers within reach in store order and
// spawns their babies.
std::vector<Birth> tick_breeding(EntityStore& store, std::uint64_t tick);

}  // namespace morvatel::sim::breeding
