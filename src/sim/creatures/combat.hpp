// Combat: what hurts players (hostile mobs, lava and fire), how a player's
// swing lands on mobs, and how struck mobs react. Both hosts tick the
// players' vitals; only the world that runs mobs runs the rest.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/player_intent.hpp"
#include "entities/ecs.hpp"
#include "entities/mob.hpp"
#include "world/item.hpp"

namespace morvatel {

struct World;
struct PlayerRecord;
struct SimState;

namespace combat {

inline constexpr float REACH = 3.0f;
inline constexpr std::uint32_t SWING_COOLDOWN = 10;
inline constexpr std::uint64_t VILLAGER_WARNING_TICKS = 600;

// Damage of a swing with what is held; an empty hand and non-weapons deal 1.
float melee_damage(const std::optional<Tool>& held);

// Eye and aim of a player body.
std::array<float, 3> eye_of(const PlayerRecord& p);
std::array<float, 3> aim_of(float yaw, float pitch);

bool is_prey(MobType kind);
// How the death screen names a creature that killed the player.
std::string killed_by(MobType kind);

// Every 10th tick, lava (2.0) or else fire (1.0) at the feet or one above,
// through armour. True when damage landed.
// Lava and fire hurt on every this many ticks.
inline constexpr std::uint64_t ENVIRONMENT_HURT_EVERY = 10;
bool environmental_damage(PlayerRecord& p, const World& world, std::uint64_t tick);
// The hit counters of every mob run down by one.
void tick_mob_hit_counters(EntityStore& store);
// Hostile mobs in reach hit the player for 3.0 and push them off; the mobs
// whose hit landed, in query order.
std::vector<Entity> tick_mob_attacks(EntityStore& store, PlayerRecord& p);

struct Target {
    Entity entity;
    std::optional<MobType> kind;
};
// A player's own pets, spared by a swing or a shot that is not meant for them.
struct OwnPets {
    std::string key;
    std::uint64_t owner_number = 0;
};
// The nearest living creature in reach and within the aim cone; the first met
// wins ties. Dropped items, projectiles and carts are never targets, nor a
// companion perched on its owner, nor with `spare` that player's own pets.
std::optional<Target> find_attack_target(EntityStore& store, std::array<float, 3> eye, std::array<float, 3> aim,
                                         const std::optional<OwnPets>& spare = std::nullopt);
// The nearest creature in reach and within the aim cone that a use can act
// on, so one that cannot does not stand in the way of one that can.
std::optional<Target> find_use_target(EntityStore& store, const PlayerRecord& p,
                                      const std::function<bool(Entity, MobType)>& acts_on);
// Nothing in reach for the action, but a creature it could act on is in the
// crosshair a little farther off: the player is told to come closer.
inline constexpr float SIGN_REACH = 8.0f;
inline constexpr const char* TOO_FAR_TEXT = "Too far away — come closer.";
bool aimed_beyond_reach(EntityStore& store, const PlayerRecord& p, const std::function<bool(Entity, MobType)>& acts_on);

// A hit on a mob: refused while its hit cooldown runs. True when it landed.
bool hit_mob(EntityStore& store, Entity e, float damage);
void spook_if_prey(EntityStore& store, Entity e);
void notify_hit_bear_or_hyena(EntityStore& store, Entity e, std::uint64_t attacker);

// One swing: false when on cooldown, dead or nothing in reach. Without
// `spare` (a sneaking player) the player's own pets can be hit.
bool player_attack(EntityStore& store, std::array<float, 3> eye, std::array<float, 3> aim, bool on_ground,
                   bool sprinting, float damage, PlayerRecord& p, std::uint64_t slot,
                   const std::optional<OwnPets>& spare = std::nullopt);

// The attack action as a player presses it: the villager warning, the swing
// and the virurare's kick. `notice` is what the status line shows, with its
// seconds.
// A landed swing also turns the player's wolves on the target; a sneaking
// player's swing at an own pet marks it as meant.
struct SwingOutcome {
    bool swung = false;  // a swing or a warning: the press is spent, the held tool wears
    std::optional<Entity> target;
    std::optional<std::pair<std::string, double>> notice;
};
SwingOutcome attack_action(SimState& sim, PlayerRecord& p, std::uint64_t slot, bool sprinting, bool sneaking);

// Whether a player's shot or swing leaves `target` alone: their own pet,
// unless they sneak.
bool spares_own_pet(const EntityStore& store, const PlayerRecord& p, bool sneaking, Entity target);

// Mobs that hurt a player: the player's wolves turn on each attacker that is
// not one of the player's own pets. (The perched parrots fly off with any hurt.)
void answer_attackers(SimState& sim, const PlayerRecord& p, const std::vector<Entity>& attackers);

// The players' part of a world step, in this order: vitals, then, outside
// Creative and Spectator, lava and fire; the mobs' hit counters; contact
// attacks unless Creative or peaceful, and Creative players at 0 healed at once.
// Both keep Creative players whole (keep_whole_in_creative).
void tick_players(SimState& sim, const std::vector<PlayerRecord*>& players);
void run_mob_attacks(SimState& sim, const std::vector<PlayerRecord*>& players, bool peaceful);
// Nothing wears a Creative player down: one at 0 is up again, and a living one
// is kept at full health and food, so a switch to Survival finds them whole; a
// spectator is kept whole too. Every host's step runs it over its players.
void keep_whole_in_creative(PlayMode mode, PlayerRecord& p);

}  // namespace combat

}  // namespace morvatel
