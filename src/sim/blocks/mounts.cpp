/*
 * Puts a player on an animal, turns the controls into the animal's motion each tick and takes the
 * player off again. A ride lives in two places: the mount, speed and heading in the PlayerRecord,
 * and the Ridden mark on the animal, which keeps others from choosing it. Getting on sets both,
 * and every way off in steer goes through dismount so that both are undone. A mount that is no
 * live rideable animal, such as a cart, is passed on to ride_turn.
 */
#include "sim/blocks/mounts.hpp"

#include <cmath>

#include "entities/entity.hpp"
#include "entities/horse_ai.hpp"
#include "entities/mob_ai.hpp"
#include "entities/virurare_ride.hpp"
#include "sim/blocks/carts.hpp"
#include "sim/creatures/combat.hpp"
#include "sim/creatures/taming.hpp"
#include "sim/creatures/pet_owners.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel::sim::mounts {

namespace {

// Compared with a squared speed, so it stands for 0.001 blocks per tick.
constexpr float NO_DIRECTION = 0.000001f;

bool water_at(const World& world, std::int32_t x, std::int32_t y, std::int32_t z) {
    return world.get_block(x, y, z) == block::WATER;
}

// Speed and heading carry over from tick to tick, so they are cleared on getting on and off;
// otherwise a new ride would start with the last one's momentum.
void clear_ride(PlayerRecord& p) {
    p.ride_speed = 0.0f;
    p.ride_heading = {};
}

}  // namespace

bool is_steed(MobType kind) { return kind == MobType::Horse || kind == MobType::Donkey || kind == MobType::Mule; }

bool is_rideable(MobType kind) { return is_steed(kind) || kind == MobType::Virurare; }

void keep_steed_on_first_mount(EntityStore& store, Entity e, MobType kind, std::uint64_t owner_number) {
    if (!is_steed(kind)) return;
    HorseData* h = store.get<HorseData>(e);
    // An existing keeper stays, so a later rider may ride the steed but does not take it over.
    if (!h || h->kept_by) return;
    h->kept_by = owner_number;
    store.remove<Scattered>(e);
}

// Checks neither that the player is on foot nor that the animal is free; mount_aimed does both
// before calling.
void mount(SimState& sim, PlayerRecord& p, Entity e, MobType kind, std::size_t slot) {
    p.mount = e;
    p.riding = true;
    clear_ride(p);
    sim.entities.insert(e, Ridden{});
    sim::note_challenge(sim, slot, ChallengeEvent::Kind::RideEntity, true);
    // A player without an owner number still rides, but the steed stays unkept.
    if (const auto owner = pet_owners::owner_number_of(p)) keep_steed_on_first_mount(sim.entities, e, kind, *owner);
}

taming::CreatureUse mount_aimed(SimState& sim, PlayerRecord& p, std::size_t slot) {
    if (p.mount || p.dead) return {};
    // Someone else already up there leaves the click to the next animal.
    auto target = combat::find_use_target(sim.entities, p, [&](Entity e, MobType kind) {
        return is_rideable(kind) && !sim.entities.has<Ridden>(e);
    });
    if (!target) return {};
    mount(sim, p, target->entity, *target->kind, slot);
    taming::CreatureUse used;
    used.taken = true;
    used.cooldown = MOUNT_COOLDOWN;
    used.notice = {*target->kind == MobType::Virurare ? VIRURARE_MOUNT_TEXT : STEED_MOUNT_TEXT, 4.0};
    return used;
}

void dismount(SimState& sim, PlayerRecord& p) {
    // The mark is removed before leave_mount, while p.mount still names the animal. The animal may
    // have despawned meanwhile, hence the contains check.
    if (p.mount && sim.entities.contains(*p.mount)) sim.entities.remove<Ridden>(*p.mount);
    clear_ride(p);
    leave_mount(sim, p);
}

std::optional<MobType> ridden_animal(const SimState& sim, const PlayerRecord& p) {
    if (!p.mount || !sim.entities.contains(*p.mount)) return std::nullopt;
    const MobKind* k = sim.entities.get<MobKind>(*p.mount);
    // A mount of another kind gives none here, and frame_turn relies on that to choose between the
    // animal and cart rules.
    if (!k || !is_rideable(k->kind)) return std::nullopt;
    return k->kind;
}

RideOutcome steer(SimState& sim, PlayerRecord& p, const RideControls& c) {
    const std::optional<MobType> kind = ridden_animal(sim, p);
    if (!kind) return RideOutcome::NoAnimal;
    const Entity e = *p.mount;
    Position* at = sim.entities.get<Position>(e);
    Velocity* v = sim.entities.get<Velocity>(e);
    if (!at || !v || p.dead) {
        dismount(sim, p);
        return RideOutcome::Dismounted;
    }
    const bool virurare = *kind == MobType::Virurare;
    // A running bird cannot be left: crouching makes it drift instead.
    if (c.sneak && (!virurare || p.ride_speed < virurare_ride::HOP_OFF_SPEED)) {
        dismount(sim, p);
        return RideOutcome::Dismounted;
    }
    const float cy = std::cos(p.yaw), sy = std::sin(p.yaw);
    // Turns the controls from the rider's view into world axes: at yaw 0, forward 1 gives (0, -1)
    // and right 1 gives (1, 0).
    const float wish_x = c.right * cy - c.forward * sy;
    const float wish_z = -c.right * sy - c.forward * cy;
    const OnGround* ground = sim.entities.get<OnGround>(e);
    // An animal without an OnGround component counts as airborne and cannot jump.
    const bool jump = c.jump && ground && ground->value;
    float vx = 0.0f, vz = 0.0f;
    if (!virurare) {
        const float len = std::sqrt(wish_x * wish_x + wish_z * wish_z);
        // Dividing by the length keeps diagonals at the same pace: forward 1 and right 1 have
        // length 1.41 but still move 0.3. With no input, or with NaN, the steed stops.
        if (std::isfinite(len) && len > 0.0f) {
            vx = wish_x / len * STEED_PACE;
            vz = wish_z / len * STEED_PACE;
        }
        if (jump) v->y = MOUNT_JUMP;
    } else {
        // Floored rather than cut toward zero, so x -0.5 is cell -1 and not cell 0.
        const std::int32_t x = floor_to_i32(at->x), y = floor_to_i32(at->y), z = floor_to_i32(at->z);
        // The cell below the feet counts too, so a bird resting on the surface is still over
        // water.
        const bool over_water = water_at(sim.world, x, y, z) || water_at(sim.world, x, y - 1, z);
        const auto r = virurare_ride::step(p.ride_speed, c.sneak, over_water, p.ride_heading[0], p.ride_heading[1],
                                           wish_x, wish_z, virurare_ride::STEP_SECONDS);
        p.ride_speed = r.speed;
        p.ride_heading = {r.heading_x, r.heading_z};
        // Checked before any velocity is written, so the animal left behind keeps the motion it
        // had.
        if (r.sink) {
            dismount(sim, p);
            return RideOutcome::Sank;
        }
        // The ride step works in blocks per second and Velocity in blocks per tick, at 20 ticks a
        // second.
        vx = r.velocity_x / 20.0f;
        vz = r.velocity_z / 20.0f;
        if (r.skim) {
            v->y = 0.0f;
            // Up onto the surface: the first cell above the feet that is not water.
            std::int32_t top = y + 1;
            while (top < y + 64 && water_at(sim.world, x, top, z)) ++top;
            // The search above stops after 64 cells, and the max means this never lowers the bird.
            at->y = std::max(at->y, static_cast<float>(top));
        } else if (jump) {
            v->y = MOUNT_JUMP;
        }
    }
    // Only the horizontal part is replaced; without a jump or a skim, v->y is kept and a fall goes
    // on.
    v->x = vx;
    v->z = vz;
    // Standing still keeps the old facing, since atan2(0, 0) would snap it to 0. This yaw has 0
    // along +x, unlike the rider's yaw.
    if (vx * vx + vz * vz > NO_DIRECTION)
        if (MobAi* ai = sim.entities.get<MobAi>(e)) ai->yaw = std::atan2(vz, vx);
    return RideOutcome::Riding;
}

// On a live animal the jump is ignored here, because steer handles both jumping and getting off.
bool frame_turn(SimState& sim, PlayerRecord& p, bool jump) {
    if (!p.mount) return false;
    if (ridden_animal(sim, p)) return true;
    return ride_turn(sim, p, jump);
}

}  // namespace morvatel::sim::mounts
