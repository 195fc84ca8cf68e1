// Owned animals saved to a real world folder come back once each, with their
// timed states cut to the new tick counter.
#include <gtest/gtest.h>

#include "entities/companion.hpp"
#include "entities/entity.hpp"
#include "entities/horse_ai.hpp"
#include "entities/virurare.hpp"
#include "entities/wolf.hpp"
#include "save/save_fixture.hpp"
#include "sim/creatures/pets.hpp"
#include "sim/step/saving.hpp"

using namespace morvatel;

namespace {

// Finds animals by kind and record, because a loaded store spawns its own entities and handles
// from the saved store mean nothing in it. Requiring C as well means an animal that came back
// without its record is not counted.
template <class C>
std::vector<Entity> with(SimState& sim, MobType kind) {
    std::vector<Entity> out;
    sim.entities.each<const MobKind, const C>([&](Entity e, const MobKind& k, const C&) {
        if (k.kind == kind) out.push_back(e);
    });
    return out;
}

OwnershipData owner(std::string key) { return {std::move(key), 0, 0}; }

}  // namespace

class PetsSave : public WorldsDirTest {
protected:
    // Saves one store and loads it into another, leaving the first untouched so that tests can
    // compare records between the two. A failed save is returned as an error too, so a caller's
    // check on the result covers both halves.
    Result<sim::LoadedSim> round_trip(SimState& live, SimState& back) {
        PlayerRecord player;
        player.position = {0.5f, 70.0f, 0.5f};
        if (auto ok = sim::save_world(live, {&player}, "pets", std::nullopt); !ok) return fail(ok.error());
        // Must be set before the load, which measures the stored end ticks against this counter.
        back.clock.tick_count = 7;  // a new run's counter starts again near zero
        return sim::load_world(back, "pets", false);
    }
};

// One animal of each record type is saved beside a wild wolf, and each is then looked up again by
// kind. The sizes are asserted before the first element is read, since an empty list would make
// that read invalid.
TEST_F(PetsSave, EveryKindOfPetComesBackOnceWithItsRecord) {
    SimState live;
    live.world.mark_column_loaded(0, 0);
    live.clock.tick_count = 900000;

    Entity wolf = spawn_mob(live.entities, MobType::Wolf, {1.5f, 64, 1.5f});
    live.entities.get<WolfData>(wolf)->ownership = owner("local-player-0");
    live.entities.get<WolfData>(wolf)->state = {WolfAiKind::Sit};

    Entity donkey = spawn_mob(live.entities, MobType::Donkey, {3.5f, 64, 1.5f});
    HorseData& d = *live.entities.get<HorseData>(donkey);
    // Zero is a real owner number here, distinct from an empty optional, so the donkey counts as
    // kept and the load must not turn the value into "no owner".
    d.kept_by = 0;
    d.pack = ChestData::for_tier(ChestTier::Basic);
    d.pack->slots[2] = ItemStack{Item::block(3), 3};

    Entity parrot = spawn_mob(live.entities, MobType::Parrot, {5.5f, 66, 1.5f});
    *live.entities.get<CompanionData>(parrot) = {owner("local-player-1"), CompanionState::Perch};

    Entity vir = spawn_mob(live.entities, MobType::Virurare, {7.5f, 64, 1.5f});
    VirurareData& v = *live.entities.get<VirurareData>(vir);
    v.ownership = owner("local-player-0");
    // Ends at 900100 on the old counter. A flight lasts at most 100 ticks, so with the new counter
    // at 7 the end may be no later than 107.
    v.state = {VirurareAiKind::Flee, 0, 900000 + 100};

    spawn_mob(live.entities, MobType::Wolf, {9.5f, 64, 1.5f});  // wild: not kept

    SimState back;
    auto loaded = round_trip(live, back);
    ASSERT_TRUE(loaded) << loaded.error();

    auto wolves = with<WolfData>(back, MobType::Wolf);
    // Exactly one covers two faults at once: a pet restored twice, and the wild wolf being saved
    // along with it.
    ASSERT_EQ(wolves.size(), 1u);
    EXPECT_EQ(*back.entities.get<WolfData>(wolves[0]), *live.entities.get<WolfData>(wolf));
    EXPECT_FLOAT_EQ(back.entities.get<Position>(wolves[0])->x, 1.5f);

    auto donkeys = with<HorseData>(back, MobType::Donkey);
    ASSERT_EQ(donkeys.size(), 1u);
    const HorseData& dd = *back.entities.get<HorseData>(donkeys[0]);
    EXPECT_EQ(dd.kept_by, std::optional<std::uint64_t>{0});
    ASSERT_TRUE(dd.pack);
    EXPECT_EQ(dd.pack->slots[2], (ItemStack{Item::block(3), 3}));

    auto parrots = with<CompanionData>(back, MobType::Parrot);
    ASSERT_EQ(parrots.size(), 1u);
    EXPECT_EQ(*back.entities.get<CompanionData>(parrots[0]), *live.entities.get<CompanionData>(parrot));
    // Flying is a component of its own, outside CompanionData, so the comparison above would not
    // notice its loss.
    EXPECT_TRUE(back.entities.has<Flying>(parrots[0]));

    auto virs = with<VirurareData>(back, MobType::Virurare);
    ASSERT_EQ(virs.size(), 1u);
    const VirurareData& bv = *back.entities.get<VirurareData>(virs[0]);
    EXPECT_EQ(bv.state.kind, VirurareAiKind::Flee);
    EXPECT_LE(bv.state.until, 7u + 100u) << "a stored end tick from the old run would flee for hours";
}

// This wolf has two reasons to be saved, its Authored mark and its owner, and must still yield one
// record. The cow has only the mark, so the expected two records are one for each animal.
TEST_F(PetsSave, ACommandSpawnedWolfTamedLaterLoadsAsOneWolf) {
    SimState live;
    Entity wolf = spawn_mob(live.entities, MobType::Wolf, {1.5f, 64, 1.5f});
    live.entities.insert(wolf, Authored{});
    live.entities.get<WolfData>(wolf)->ownership = owner("local-player-0");
    Entity cow = spawn_mob(live.entities, MobType::Cow, {2.5f, 64, 1.5f});
    live.entities.insert(cow, Authored{});

    auto saved = save::tamed_mobs_to_saved(live.entities);
    ASSERT_EQ(saved.size(), 2u);

    SimState back;
    ASSERT_TRUE(round_trip(live, back));
    EXPECT_EQ(with<WolfData>(back, MobType::Wolf).size(), 1u);
    std::size_t cows = 0;
    back.entities.each<const MobKind, const Authored>([&](Entity, const MobKind& k, const Authored&) {
        // The comparison adds 1 or 0. Since the loop also asks for Authored, a cow that lost its
        // mark in the save would not be counted.
        cows += k.kind == MobType::Cow;
    });
    EXPECT_EQ(cows, 1u);
}

TEST_F(PetsSave, AnOwnerKeyThatIsNotUtf8FailsTheWholeLoad) {
    SimState live;
    Entity good = spawn_mob(live.entities, MobType::Wolf, {1.5f, 64, 1.5f});
    live.entities.get<WolfData>(good)->ownership = owner("local-player-0");
    Entity bad = spawn_mob(live.entities, MobType::Cat, {2.5f, 64, 1.5f});
    // The bytes 0xFF and 0xFE never occur in valid UTF-8.
    live.entities.get<CompanionData>(bad)->ownership = owner("\xff\xfe");

    SimState back;
    auto loaded = round_trip(live, back);
    ASSERT_FALSE(loaded);
    // The player is told the record is damaged; the decoder's reason goes to the log.
    EXPECT_NE(loaded.error().find("world.dat is damaged"), std::string::npos) << loaded.error();
    // The wolf's record is sound, yet it must not appear either: the load has to decode every
    // record before it spawns anything, or a failure would leave half the animals behind.
    EXPECT_EQ(back.entities.size(), 0u) << "no pet of a failed load is spawned";
}

// A stored end is lowered to now plus the longest run of its state, never raised. With now at 50,
// Flee and Charge allow 100 ticks and give 150, and Kick allows 4 and gives 54. An end of 60 is
// already below 150 and stays, and Follow has no limit, so its value passes through.
TEST(PetsRestore, StoredEndTicksAreCutToTheStatesOwnLength) {
    struct Case {
        VirurareAiKind kind;
        std::uint64_t stored, want;
    };
    const std::uint64_t now = 50;
    for (const Case& c : {Case{VirurareAiKind::Flee, 999999, 150}, Case{VirurareAiKind::Kick, 999999, 54},
                          Case{VirurareAiKind::Charge, 999999, 150}, Case{VirurareAiKind::Flee, 60, 60},
                          Case{VirurareAiKind::Follow, 999999, 999999}}) {
        VirurareAiState s{c.kind, 0, c.stored};
        sim::cut_stored_until(s, now);
        EXPECT_EQ(s.until, c.want) << static_cast<int>(c.kind) << " stored " << c.stored;
    }
    // The horse's Flee has its own length, 60 ticks, so the same stored value becomes 50 + 60 =
    // 110.
    HorseAiState h{HorseAiKind::Flee, 0, 999999};
    sim::cut_stored_until(h, now);
    EXPECT_EQ(h.until, 110u);
}
