// Riding horses, donkeys, mules and the virurare: getting on with the use
// button, steering in the tick, getting off with sneak (or into the water
// when the bird runs too slowly). Carts have their own boarding in carts.hpp;
// both share the carrying of the rider and the setting down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "entities/ecs.hpp"
#include "entities/mob.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"
#include "sim/creatures/taming.hpp"

namespace morvatel::sim::mounts {

inline constexpr const char* VIRURARE_MOUNT_TEXT =
    "Yeehaw! Hold forward to wind up, hold Crouch to DRIFT, go FAST to skim water. Crouch when stopped to hop off.";
inline constexpr const char* STEED_MOUNT_TEXT = "Mounted! WASD to ride, Space to jump, Sneak to dismount.";
inline constexpr const char* SANK_TEXT = "Too slow — SPLASH! The Virurare sank and you fell off.";
inline constexpr std::uint32_t MOUNT_COOLDOWN = 10;
inline constexpr float STEED_PACE = 0.3f;  // blocks per tick
inline constexpr float MOUNT_JUMP = 0.42f;

bool is_steed(MobType kind);     // the horse family
bool is_rideable(MobType kind);  // the horse family and the virurare

// A horse, donkey or mule nobody kept yet becomes this player's for good, and
// no longer leaves with its column. It is kept under the player's owner
// number, which stays theirs when other players join and leave.
void keep_steed_on_first_mount(EntityStore& store, Entity e, MobType kind, std::uint64_t owner_number);

// The use button on the aimed creature: a player on foot gets on anything
// rideable, owned or wild, and is told so.
taming::CreatureUse mount_aimed(SimState& sim, PlayerRecord& p, std::size_t slot);
void mount(SimState& sim, PlayerRecord& p, Entity e, MobType kind, std::size_t slot);
// Off the mount and down on the first solid block below (9 at most).
void dismount(SimState& sim, PlayerRecord& p);

// The kind of the live creature the player rides; none on foot, in a cart or
// when the mount is gone.
std::optional<MobType> ridden_animal(const SimState& sim, const PlayerRecord& p);

struct RideControls {
    float forward = 0.0f, right = 0.0f;
    bool jump = false;
    bool sneak = false;
};
enum class RideOutcome : std::uint8_t { NoAnimal, Riding, Dismounted, Sank };

// One tick of a rider's steering: the mount's velocity and facing follow the
// controls. Carts and vanished mounts are left to the cart rules.
RideOutcome steer(SimState& sim, PlayerRecord& p, const RideControls& controls);

// The frame's part of a rider's turn: a rider does nothing else; jumping out
// of a cart (or off a vanished mount) leaves it. True while still riding.
bool frame_turn(SimState& sim, PlayerRecord& p, bool jump);

}  // namespace morvatel::sim::mounts
