// Owned animals through the game's own save and load, in a real world folder:
// each comes back once, with its record, its pack and its timed state cut to
// the new run's tick counter.
#include <gtest/gtest.h>

#include "entered_world.hpp"
#include "server/fixtures.hpp"
#include "temp_worlds.hpp"

#include "app/game_state.hpp"
#include "entities/companion.hpp"
#include "entities/entity.hpp"
#include "entities/horse_ai.hpp"
#include "entities/virurare.hpp"
#include "entities/wolf.hpp"
#include "save/world_meta.hpp"
#include "save/worlds_folder.hpp"

namespace morvatel {
namespace {

// Both the saving game and the loading one are entered through here, so the two differ by the
// saved folder and not by how they were set up.
std::unique_ptr<GameState> entered(const std::string& folder) { return test::entered_world(folder, 1); }

// The owned ones of a kind; wild animals the world spawns itself do not count.
template <class C, class Owned>
std::vector<Entity> owned(GameState& gs, MobType kind, Owned is_owned) {
    std::vector<Entity> out;
    // Visits the entities that carry both a MobKind and a C, then keeps those whose kind matches
    // and whose record the caller's test accepts, so two kinds sharing one record type are told
    // apart.
    gs.sim.entities.each<const MobKind, const C>([&](Entity e, const MobKind& k, const C& c) {
        if (k.kind == kind && is_owned(c)) out.push_back(e);
    });
    return out;
}

// One GameState saves four pets and a second one loads them. Whatever is compared afterwards is
// looked up afresh in the second store, not through the first store's handles.
TEST(PetsGameState, AWolfAPackedDonkeyAPerchedParrotAndAFleeingVirurareComeBackOnceEach) {
    test::TempWorlds worlds;
    ASSERT_TRUE(save::save_world_meta("kennel", WorldMeta::create_at("Kennel", 0, 7)));
    auto gs = entered("kennel");
    const std::string key = gs->players.slots[0].owner_key();
    // A clock this far on makes a saved deadline such as 900100 far larger than the count a new
    // run begins with.
    gs->sim.clock.tick_count = 900000;

    // Spawned by a command, then tamed: saved as a pet and not again as a plain mob.
    Entity wolf = spawn_mob(gs->sim.entities, MobType::Wolf, {1.5f, 90, 1.5f});
    gs->sim.entities.insert(wolf, Authored{});
    *gs->sim.entities.get<WolfData>(wolf) = {{WolfAiKind::Sit}, {key, 0, 0}};

    Entity donkey = spawn_mob(gs->sim.entities, MobType::Donkey, {3.5f, 90, 1.5f});
    HorseData& d = *gs->sim.entities.get<HorseData>(donkey);
    // Index 0 is a real keeper: the field is optional, and the check after the load asks
    // has_value(), not whether the number is non-zero.
    d.kept_by = 0;
    d.pack = ChestData::for_tier(ChestTier::Basic);
    // The gaps between the stacks matter: a load that kept the items but closed them up would fail
    // the comparison of packs.
    d.pack->slots[0] = ItemStack{Item::material(MaterialId::Coal), 12};
    d.pack->slots[7] = ItemStack{Item::block(3), 64};
    d.pack->slots[26] = ItemStack{Item::material(MaterialId::Bone), 1};
    const ChestData pack = *d.pack;

    Entity parrot = spawn_mob(gs->sim.entities, MobType::Parrot, {5.5f, 92, 1.5f});
    *gs->sim.entities.get<CompanionData>(parrot) = {{key, 0, 0}, CompanionState::Perch};

    Entity vir = spawn_mob(gs->sim.entities, MobType::Virurare, {7.5f, 90, 1.5f});
    VirurareData& v = *gs->sim.entities.get<VirurareData>(vir);
    v.ownership = {key, 0, 0};
    // The flee has 100 ticks left at the save. The load has to keep that remainder, not the
    // absolute tick 900100.
    v.state = {VirurareAiKind::Flee, 0, 900000 + 100};

    ASSERT_TRUE(gs->save_current_world());
    // Capturing has to begin before the entry, because the restore line is logged during that
    // call.
    test::LogCapture log("morvatel_engine::chunk_stream");
    auto back = entered("kennel");
    EXPECT_EQ(log.count_containing("Restored saved world 'kennel' (4 entities)"), 1u) << "the four pets are counted";
    const std::uint64_t load_tick = back->sim.clock.tick_count;
    ASSERT_LT(load_tick, 900000u) << "the new run counts again from its start";

    auto wolves = owned<WolfData>(*back, MobType::Wolf, [&](const WolfData& w) { return w.ownership.is_owned(); });
    ASSERT_EQ(wolves.size(), 1u);
    EXPECT_EQ(back->sim.entities.get<WolfData>(wolves[0])->state.kind, WolfAiKind::Sit);
    std::size_t authored_wolves = 0;
    back->sim.entities.each<const MobKind, const Authored>(
        [&](Entity, const MobKind& k, const Authored&) { authored_wolves += k.kind == MobType::Wolf; });
    EXPECT_EQ(authored_wolves, 0u) << "the tamed wolf is not loaded a second time as a plain mob";

    auto donkeys = owned<HorseData>(*back, MobType::Donkey, [](const HorseData& h) { return h.kept_by.has_value(); });
    ASSERT_EQ(donkeys.size(), 1u);
    const HorseData& bd = *back->sim.entities.get<HorseData>(donkeys[0]);
    ASSERT_TRUE(bd.pack);
    EXPECT_EQ(*bd.pack, pack) << "all three stacks, in their slots";

    auto parrots =
        owned<CompanionData>(*back, MobType::Parrot, [](const CompanionData& c) { return c.ownership.is_owned(); });
    ASSERT_EQ(parrots.size(), 1u);
    EXPECT_EQ(back->sim.entities.get<CompanionData>(parrots[0])->state, CompanionState::Perch);

    auto virs =
        owned<VirurareData>(*back, MobType::Virurare, [](const VirurareData& c) { return c.ownership.is_owned(); });
    ASSERT_EQ(virs.size(), 1u);
    EXPECT_EQ(back->sim.entities.get<VirurareData>(virs[0])->state.kind, VirurareAiKind::Flee);
    // This is one tick more than the 100 left at the save. With 900100 carried over unchanged, a
    // run starting at 0 would stand at 101 here and the virurare would still be fleeing.
    for (int i = 0; i < 101; ++i) back->tick();
    // Ticks can remove an entity, so its presence is checked before the record is dereferenced.
    ASSERT_TRUE(back->sim.entities.contains(virs[0]));
    EXPECT_NE(back->sim.entities.get<VirurareData>(virs[0])->state.kind, VirurareAiKind::Flee)
        << "the flee ends within 100 ticks of the load";
}

}  // namespace
}  // namespace morvatel
