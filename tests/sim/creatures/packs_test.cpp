// Taking a pack off: only an empty pack of a kept animal comes off.
#include <gtest/gtest.h>

#include "entities/entity.hpp"
#include "entities/horse_ai.hpp"
#include "sim/creatures/packs.hpp"

namespace morvatel {
namespace {

using sim::packs::Unequip;

// Each case gets a fresh store and one animal, and the flags shape that animal before the single
// call under test.
TEST(PackRemoval, ResultsForEachStateOfTheAnimal) {
    struct Case {
        const char* name;
        MobType kind;
        bool kept, packed, filled, gone;
        Unequip want;
    };
    for (const Case& c : {Case{"empty pack", MobType::Donkey, true, true, false, false, Unequip::Removed},
                          Case{"one stack left", MobType::Mule, true, true, true, false, Unequip::NotEmpty},
                          Case{"no pack", MobType::Donkey, true, false, false, false, Unequip::NoPack},
                          Case{"not kept", MobType::Donkey, false, true, false, false, Unequip::NoPack},
                          Case{"no horse record", MobType::Cow, true, false, false, false, Unequip::NoPack},
                          Case{"despawned", MobType::Donkey, true, true, false, true, Unequip::NoPack}}) {
        EntityStore store;
        Entity e = spawn_mob(store, c.kind, {0.5f, 64.0f, 0.5f});
        // Null for the cow, so its kept flag is never written and the call sees an animal without
        // a horse record.
        if (HorseData* h = store.get<HorseData>(e)) {
            if (c.kept) h->kept_by = 1;
            if (c.packed) h->pack = ChestData::for_tier(ChestTier::Basic);
            // Must follow the line that makes the pack, since it writes through the optional.
            // Using index 26 means an emptiness check that stopped at the front slots would miss
            // the coal.
            if (c.filled) h->pack->slots[26] = ItemStack{Item::material(MaterialId::Coal), 1};
        }
        if (c.gone) store.despawn(e);
        EXPECT_EQ(sim::packs::try_unequip_pack(store, e), c.want) << c.name;
        if (c.gone) continue;
        const HorseData* h = store.get<HorseData>(e);
        if (h) {
            // A refusal must leave the pack alone: the animal that is not kept starts with a pack,
            // gets NoPack and still has it afterwards.
            EXPECT_EQ(h->pack.has_value(), c.packed && c.want != Unequip::Removed) << c.name;
        }
    }
}

}  // namespace
}  // namespace morvatel
