/*
 * Ends breeding timers and turns pairs of animals in love into babies. tick_breeding works in
 * stages: expired timers go, the remaining lovers are copied into a list, pairs are chosen from
 * that list, and only then are parents and babies changed in the store. Timers hold absolute end
 * ticks, so every call has to use the clock they were set by.
 */
#include <cmath>
#include <limits>

#include "entities/entity.hpp"
#include "entities/genetics.hpp"
#include "sim/creatures/pets.hpp"

namespace morvatel::sim::breeding {

namespace {

template <class Timer>
void end_timers(EntityStore& store, std::uint64_t tick) {
    // Removal waits until the walk is over, so the timers are not taken out from under it.
    std::vector<Entity> done;
    store.each<const Timer>([&](Entity e, const Timer& t) {
        if (tick >= t.until) done.push_back(e);
    });
    for (Entity e : done) store.remove<Timer>(e);
}

std::uint32_t truncate_u32(float v) {
    // Casting NaN or a float out of range to an integer is undefined, so those cases are settled
    // before the cast. Otherwise the fraction is dropped: 12.9 gives 12, and -3.7 gives -3 wrapped
    // to unsigned.
    if (std::isnan(v)) return 0;
    // As a float this limit rounds up to 2147483648; the next float below it is 2147483520, which
    // fits.
    if (v >= 2147483647.0f) return static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    if (v <= -2147483648.0f) return static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::min());
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
}

}  // namespace

std::optional<MaterialId> breeding_food(MobType kind) {
    switch (kind) {
        case MobType::Cow:
        case MobType::Sheep:
        case MobType::Horse:
        case MobType::Donkey: return MaterialId::Wheat;
        case MobType::Pig:
        case MobType::Rabbit: return MaterialId::Carrot;
        case MobType::Chicken: return MaterialId::WheatSeeds;
        default: return std::nullopt;
    }
}

bool may_pair(MobType a, MobType b) {
    // Equal kinds pass without a look at breeding_food, so this does not tell whether a kind
    // breeds at all.
    if (a == b) return true;
    return (a == MobType::Horse && b == MobType::Donkey) || (a == MobType::Donkey && b == MobType::Horse);
}

std::vector<Birth> tick_breeding(EntityStore& store, std::uint64_t tick) {
    end_timers<Baby>(store, tick);
    // Runs before the lovers are gathered, so love that ends on this tick no longer makes a pair.
    end_timers<InLove>(store, tick);
    end_timers<BreedCooldown>(store, tick);

    struct Lover {
        Entity e;
        MobType kind;
        std::array<float, 3> at;
        Genetics genes;
        bool paired = false;
    };
    std::vector<Lover> lovers;
    store.each<const Position, const MobKind, const InLove>([&](Entity e, const Position& p, const MobKind& k,
                                                                const InLove&) {
        const Genetics* g = store.get<Genetics>(e);
        lovers.push_back({e, k.kind, {p.x, p.y, p.z}, g ? *g : Genetics{}});
    });
    struct Pending {
        std::array<float, 3> at;
        MobType kind;
        Genetics genes;
    };
    std::vector<Pending> births;
    std::vector<Entity> parents;
    for (std::size_t i = 0; i < lovers.size(); ++i) {
        Lover& a = lovers[i];
        if (a.paired) continue;
        // Starting after i tries each pair once, and the first fitting partner wins, not the
        // nearest. Of three cows within reach of each other, the first two pair and the third
        // stays in love.
        for (std::size_t j = i + 1; j < lovers.size(); ++j) {
            Lover& b = lovers[j];
            if (b.paired || !may_pair(a.kind, b.kind)) continue;
            const float dx = b.at[0] - a.at[0], dy = b.at[1] - a.at[1], dz = b.at[2] - a.at[2];
            if (std::sqrt(dx * dx + dy * dy + dz * dz) > PAIR_WITHIN) continue;
            a.paired = b.paired = true;
            const std::array<float, 3> mid{(a.at[0] + b.at[0]) * 0.5f, (a.at[1] + b.at[1]) * 0.5f,
                                           (a.at[2] + b.at[2]) * 0.5f};
            // Unsigned arithmetic, so overflow simply wraps. Births on one tick whose midpoints
            // truncate to the same x and z get the same seed.
            const std::uint32_t seed = (truncate_u32(mid[0]) * 0x9e37u) ^ (truncate_u32(mid[2]) * 0x466f45du) ^
                                       (static_cast<std::uint32_t>(tick) * 0x9e3779b1u);
            // The only unlike kinds may_pair lets through are horse and donkey, so a mixed pair
            // means a mule.
            const MobType child = a.kind == b.kind ? a.kind : MobType::Mule;
            births.push_back({mid, child, genetics::breed(a.genes, b.genes, seed)});
            parents.push_back(a.e);
            parents.push_back(b.e);
            break;
        }
    }
    for (Entity p : parents) {
        store.remove<InLove>(p);
        // Parents pairing at tick 1000 rest until 7000.
        store.insert(p, BreedCooldown{tick + PARENT_REST_TICKS});
    }
    std::vector<Birth> out;
    for (const Pending& b : births) {
        Entity baby = spawn_mob(store, b.kind, b.at);
        store.insert(baby, Baby{tick + BABY_TICKS});
        // Ends on the same tick as Baby, 13000 for a birth at 1000, so growing up and being free
        // to breed coincide.
        store.insert(baby, BreedCooldown{tick + BABY_TICKS});
        store.insert(baby, b.genes);
        out.push_back({b.at, b.kind, baby});
    }
    return out;
}

}  // namespace morvatel::sim::breeding
