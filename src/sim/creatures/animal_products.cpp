/*
 * Makes animals give their products, either by themselves as ticks pass or when a player uses a
 * bucket or shears. Laying walks the entities, collects the drops in lists and spawns them after
 * the walk. Milking and shearing find the aimed animal, check its last_tick against the waiting
 * time, hand out the product and stamp the new tick. Virurarees instead count down in their own
 * data.
 */
#include "sim/creatures/animal_products.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "entities/animal_product_state.hpp"
#include "entities/entity.hpp"
#include "entities/genetics.hpp"
#include "entities/mob.hpp"
#include "entities/virurare.hpp"
#include "sim/creatures/combat.hpp"
#include "sim/state/effects.hpp"

namespace morvatel::sim::animal_products {

namespace {

// Truncated toward zero into i32, saturating, NaN as 0; read as u32 so the
// seeds wrap.
std::uint32_t trunc_bits(float f) {
    // Casting NaN or a float outside the i32 range is undefined, so those cases are settled first.
    // As a float, 2147483647 rounds up to 2^31, so >= catches the first value that no longer fits.
    // A plain value such as -3.7 becomes -3 and reads as 4294967293.
    if (std::isnan(f)) return 0;
    if (f >= 2147483647.0f) return static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    if (f <= -2147483648.0f) return static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::min());
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(f));
}

// A product waiting to be spawned, kept aside because adding entities while the store is being
// walked could disturb the walk.
struct Drop {
    std::array<float, 3> at;
    std::uint32_t seed;
};

void spawn_drops(EntityStore& store, const std::vector<Drop>& drops, MaterialId m) {
    for (const Drop& d : drops) (void)spawn_item(store, d.at, ItemStack{Item::material(m), 1}, d.seed);
}

// Counts down; true when the count is spent, which starts it again at `reset`.
bool due(std::uint32_t& left, std::uint32_t reset) {
    // A count of 3 comes due on the third call. Testing for 0 first makes a zero count due at once
    // and keeps the decrement from wrapping.
    if (left == 0 || --left == 0) {
        left = reset;
        return true;
    }
    return false;
}

const ItemStack* held(const PlayerRecord& p) {
    // Null for a slot outside the inventory or an empty one. The pointer leads into the inventory,
    // so read it before the slot changes.
    if (p.hotbar_slot >= p.inventory.slots.size() || !p.inventory.slots[p.hotbar_slot]) return nullptr;
    return &*p.inventory.slots[p.hotbar_slot];
}

bool ready(const AnimalProductState* s, std::uint64_t tick) {
    // True also promises that the state exists, which lets milk_or_shear write last_tick without
    // another check.
    if (!s) return false;
    // An animal never used before is ready. With last_tick 10000, tick 15999 is too early and
    // 16000 is ready. The min turns a last_tick ahead of the clock into a wait of 0 ticks instead
    // of a huge wrapped number.
    return !s->last_tick || tick - std::min(*s->last_tick, tick) >= MILK_OR_WOOL_TICKS;
}

taming::CreatureUse acted(const char* text) { return {true, false, std::pair{std::string(text), 2.0}, 8}; }

// Not ready: the player is told, and the use ends there.
taming::CreatureUse not_ready(const char* text) { return {true, false, std::pair{std::string(text), 2.0}, 0}; }

}  // namespace

void lay_virurare_products(EntityStore& store, std::uint64_t tick) {
    const auto t = static_cast<std::uint32_t>(tick);
    std::vector<Drop> eggs, feathers;
    store.each<const Position, VirurareData>([&](Entity, const Position& p, VirurareData& v) {
        const std::uint32_t x = trunc_bits(p.x), z = trunc_bits(p.z);
        // The feather seed below swaps the multipliers of x and z, so an egg and a feather from
        // the same bird in one tick usually get different seeds.
        if (due(v.lay_ticks_remaining, VIRURARE_LAY_TICKS)) eggs.push_back({{p.x, p.y, p.z}, x * 374761393u + t + z * 668265263u});
        // Ownership is tested first, so the feather count stands still while the bird has no
        // owner.
        if (v.ownership.is_owned() && due(v.feather_ticks_remaining, VIRURARE_FEATHER_TICKS))
            feathers.push_back({{p.x, p.y, p.z}, z * 374761393u + t + x * 668265263u});
    });
    spawn_drops(store, eggs, MaterialId::VirurareEgg);
    spawn_drops(store, feathers, MaterialId::VirurareFeather);
}

void lay_chicken_eggs(EntityStore& store, std::uint64_t tick) {
    const auto t = static_cast<std::uint32_t>(tick);
    std::vector<Drop> eggs;
    store.each<AnimalProductState, const Position, const MobKind>(
        [&](Entity, AnimalProductState& s, const Position& p, const MobKind& k) {
            // Cows and sheep keep their last milking or shearing in the same component, so the
            // kind must be checked before last_tick is touched.
            if (k.kind != MobType::Chicken) return;
            if (s.last_tick && tick - std::min(*s.last_tick, tick) < CHICKEN_LAY_TICKS) return;
            eggs.push_back({{p.x, p.y, p.z}, trunc_bits(p.x) * 2246822519u + t + trunc_bits(p.z) * 668265263u});
            s.last_tick = tick;
        });
    spawn_drops(store, eggs, MaterialId::Egg);
}

void run_laying(SimState& sim) {
    // A named local lasts to the end of the function and so spans both laying calls; a temporary
    // would be gone before them.
    NaturalChanges natural(sim.world);
    lay_virurare_products(sim.entities, sim.clock.tick_count);
    lay_chicken_eggs(sim.entities, sim.clock.tick_count);
}

std::uint32_t wool_yield(const Genetics* genes, std::uint32_t t) {
    // A yield_trait of 200 gives 200 / 80 + 1 = 3, and the tick adds 0 to 2, so 3 to 5 wool.
    // Without genes it is 2 to 4.
    return (genes ? genes->yield_trait / 80u + 1u : 2u) + t % 3u;
}

taming::CreatureUse milk_or_shear(SimState& sim, PlayerRecord& p, std::size_t slot) {
    const ItemStack* hand = held(p);
    if (!hand) return {};
    const bool bucket = hand->item == Item::material(MaterialId::Bucket);
    const Tool* tool = hand->item.as_tool();
    const bool shears = tool && tool->tool_type == ToolType::Shears;
    // Any other item in hand returns an empty result before an animal is searched for.
    if (!bucket && !shears) return {};
    const MobType wanted = bucket ? MobType::Cow : MobType::Sheep;
    auto target = combat::find_use_target(sim.entities, p, [&](Entity, MobType kind) { return kind == wanted; });
    if (!target) return {};

    const Entity e = target->entity;
    const std::uint64_t tick = sim.clock.tick_count;
    const auto t = static_cast<std::uint32_t>(tick);
    AnimalProductState* state = sim.entities.get<AnimalProductState>(e);
    const Position* pos = sim.entities.get<Position>(e);
    // An animal without a Position falls back to the player's, so the product still has a place to
    // appear.
    const std::array<float, 3> at = pos ? std::array<float, 3>{pos->x, pos->y, pos->z} : p.position;
    if (bucket) {
        if (!ready(state, tick)) return not_ready("This cow needs time before it can be milked again.");
        (void)p.inventory.take_one_from_hotbar(p.hotbar_slot);
        // The bucket is taken first, so using up the last one frees its slot for the milk. If
        // there is still no room, the milk drops at the player's feet.
        if (auto left = p.inventory.add_item(ItemStack{Item::material(MaterialId::MilkBucket), 1}))
            (void)spawn_item(sim.entities, p.position, *left, t);
        state->last_tick = tick;
        emit_effect(sim.effects, {SimEffect::Kind::UseTone, p.position, 0, 0});
        emit_effect(sim.effects, {SimEffect::Kind::PoofGreen, at, (std::uint64_t{e.index} * 668265263u) ^ tick, 3});
        sim::note_challenge(sim, slot, ChallengeEvent::Kind::ShearOrMilk, true);
        return acted("Milked the cow.");
    }
    if (!ready(state, tick)) return not_ready("This sheep's wool is still growing back.");
    const auto wool = static_cast<std::uint8_t>(wool_yield(sim.entities.get<Genetics>(e), t));
    (void)spawn_item(sim.entities, at, ItemStack{Item::material(MaterialId::Wool), wool}, t);
    // Stamped only once the wool is out, so a use that was turned away does not restart the wait.
    state->last_tick = tick;
    emit_effect(sim.effects, {SimEffect::Kind::UseTone, p.position, 0, 0});
    emit_effect(sim.effects, {SimEffect::Kind::PoofGreen, at, (std::uint64_t{e.index} * 374761393u) ^ tick, 3});
    sim::note_challenge(sim, slot, ChallengeEvent::Kind::ShearOrMilk, true);
    return acted("Sheared the sheep.");
}

}  // namespace morvatel::sim::animal_products
