/*
 * Checks the mob catalogue and what is built from it: definitions, names, drops, spawn weights,
 * spawned components, genetics and the stored records of animals. The numeric value of MobType
 * ties these together, since it is the position in the definition tables and also the number in
 * the binary form. Changing the order of the kinds therefore breaks both the tables and stored
 * data. Definition text passes through parse and then resolve, and spawn_mob copies values such as
 * health and height from the result into components.
 */
#include <gtest/gtest.h>

#include <set>

#include "entities/animal_product_state.hpp"
#include "entities/bear_ai.hpp"
#include "entities/bee_ai.hpp"
#include "entities/health.hpp"
#include "entities/companion.hpp"
#include "entities/entity.hpp"
#include "entities/genetics.hpp"
#include "entities/goat_ai.hpp"
#include "entities/horse_ai.hpp"
#include "entities/hyena_ai.hpp"
#include "entities/mob.hpp"
#include "entities/mob_ai.hpp"
#include "entities/rabbit_ai.hpp"
#include "entities/squid_ai.hpp"
#include "entities/villager.hpp"
#include "entities/virurare.hpp"
#include "entities/wolf.hpp"

namespace morvatel {
namespace {

TEST(MobCatalogue, AllDefinitionsParse) {
    const auto& defs = all_mob_defs();
    // Stops the test here if the count is off, as the loop below indexes the table by kind.
    ASSERT_EQ(defs.size(), 30u);
    for (std::uint32_t i = 0; i < MOB_TYPE_COUNT; ++i) {
        auto t = static_cast<MobType>(i);
        EXPECT_EQ(defs[i].mob_type, t);
        // Comparing addresses shows that mob_def hands out the table's own entry and not a copy,
        // so references to it can be compared and kept.
        EXPECT_EQ(&mob_def(t), &defs[i]);
        EXPECT_EQ(builtin_mob_texts()[i].first, mob_type_id(t));
    }
    const MobDef& knight = mob_def(MobType::Knight);
    EXPECT_FALSE(knight.hostile);
    EXPECT_EQ(knight.health, 60);
    EXPECT_EQ(mob_def(MobType::PolarBear).name, "Polar Bear");
    EXPECT_TRUE(mob_def(MobType::Shark).hostile);
    const MobDef& cow = mob_def(MobType::Cow);
    EXPECT_FLOAT_EQ(cow.width, 0.9f);
    EXPECT_FLOAT_EQ(cow.speed, 0.7f);
    EXPECT_FLOAT_EQ(cow.color[2], 0.07f);
    EXPECT_FLOAT_EQ(mob_def(MobType::Crab).color[1], 0.3f);
}

// Errors come in two stages. Parse rejects broken text, missing keys and values of the wrong type
// or range; resolve rejects ids and categories that are well formed but unknown.
TEST(MobCatalogue, DefinitionErrors) {
    // The width is a whole number and the key extra is unknown to the catalogue; both must be
    // accepted, so this text also shows what parse tolerates.
    const std::string good = "id = \"cow\"\ncategory = \"passive\"\nwidth = 1\nheight = 1.4\n"
                             "color = [0.5, 0.2, 0]\nhealth = 10\nspeed = 0.7\nname = \"Cow\"\nextra = 3\n";
    auto raw = RawMobDef::parse(good);
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_FLOAT_EQ(raw->width, 1.0f);  // integers accepted as floats
    ASSERT_TRUE(raw->resolve());

    struct Case {
        std::string text;
        std::string needle;
    };
    // The text to replace must occur in the good definition. Otherwise find returns npos and
    // replace throws, so a mistyped case can't pass unnoticed.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // Each case spoils one thing: a number too large, a fraction where a whole number is needed, a
    // missing key, two colour parts instead of three, and text that isn't valid TOML.
    const Case parse_fails[] = {
        {replaced("health = 10", "health = 70000"), "health"},
        {replaced("health = 10", "health = 1.5"), "health"},
        {replaced("speed = 0.7\n", ""), "speed"},
        {replaced("color = [0.5, 0.2, 0]", "color = [0.5, 0.2]"), "color"},
        {"id = ", ""},
    };
    for (const auto& c : parse_fails) {
        auto r = RawMobDef::parse(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_NE(r.error().find(c.needle), std::string::npos) << r.error();
    }
    // The altered text still parses, which is why the result is dereferenced at once; the unknown
    // id is caught only in resolve.
    auto bad_id = RawMobDef::parse(replaced("\"cow\"", "\"unicorn\""))->resolve();
    ASSERT_FALSE(bad_id);
    EXPECT_EQ(bad_id.error(), "unknown mob id in data/mobs/*.toml: unicorn");
    auto bad_cat = RawMobDef::parse(replaced("passive", "neutral"))->resolve();
    ASSERT_FALSE(bad_cat);
    EXPECT_EQ(bad_cat.error(), "unknown category in data/mobs/*.toml: neutral");
}

TEST(MobCatalogue, NamesAndStoredForms) {
    // Names are lower case, and the underscore may be left out. Capitals and spaces aren't folded,
    // so "Cow" and "polar bear" find nothing.
    EXPECT_EQ(mob_type::from_name("glow_squid"), MobType::GlowSquid);
    EXPECT_EQ(mob_type::from_name("glowsquid"), MobType::GlowSquid);
    EXPECT_EQ(mob_type::from_name("polarbear"), MobType::PolarBear);
    EXPECT_EQ(mob_type::from_name("Cow"), std::nullopt);
    EXPECT_EQ(mob_type::from_name("polar bear"), std::nullopt);
    EXPECT_EQ(mob_type::from_name("crab"), MobType::Crab);

    // The stored form is four bytes, lowest first. 29 is the last of the 30 kinds.
    std::vector<std::uint8_t> crab = {29, 0, 0, 0};
    Reader r(crab);
    EXPECT_EQ(read_mob_type(r), MobType::Crab);
    std::vector<std::uint8_t> bad = {30, 0, 0, 0};
    Reader rb(bad);
    // The returned kind is ignored because the failure is recorded in the reader, which callers
    // have to check.
    read_mob_type(rb);
    EXPECT_NE(rb.error().find("variant index 0 <= i < 30"), std::string::npos);

    for (std::uint32_t i = 0; i < MOB_TYPE_COUNT; ++i) {
        auto t = static_cast<MobType>(i);
        EXPECT_EQ(mob_type_from_json(mob_type_to_json(t)), t);
    }
    EXPECT_EQ(mob_type_to_json(MobType::GlowSquid), "\"GlowSquid\"");
    // A kind is also accepted as an object with the name as its key and null as the value.
    EXPECT_EQ(mob_type_from_json(R"({"PolarBear": null})"), MobType::PolarBear);
    auto unknown = mob_type_from_json("\"Dragon\"");
    ASSERT_FALSE(unknown);
    // The message lists the accepted names, so the last kind has to appear in it.
    EXPECT_NE(unknown.error().find("Crab"), std::string::npos);
}

ItemStack mat(MaterialId m, std::uint8_t n) { return {Item::material(m), n}; }

// Drops depend on the kind and the seed alone, so exact lists can be expected for fixed seeds and
// shares can be counted over a range of seeds.
TEST(MobCatalogue, Drops) {
    EXPECT_EQ(drops_for(MobType::Cow, 0), (std::vector<ItemStack>{mat(MaterialId::RawBeef, 2)}));
    EXPECT_EQ(drops_for(MobType::Cow, 12345),
              (std::vector<ItemStack>{mat(MaterialId::Leather, 1), mat(MaterialId::RawBeef, 1), mat(MaterialId::Bone, 1)}));

    int chainmail = 0;
    for (std::uint32_t seed = 0; seed < 2000; ++seed) {
        for (auto kind : {MobType::Villager, MobType::Peddler, MobType::Cat}) EXPECT_TRUE(drops_for(kind, seed).empty());

        auto berserker = drops_for(MobType::Berserker, seed);
        // Must hold before the two entries are indexed. The ingots come first and the trophy
        // second for every seed tried.
        ASSERT_GE(berserker.size(), 2u);
        EXPECT_EQ(berserker[0].item.material_id(), MaterialId::IronIngot);
        EXPECT_GE(berserker[0].count, 2);
        EXPECT_EQ(berserker[1], mat(MaterialId::BrigandChieftainTrophy, 1));

        auto sheep = drops_for(MobType::Sheep, seed);
        EXPECT_EQ(sheep[0], mat(MaterialId::Wool, 1));
        EXPECT_EQ(sheep[1].item.material_id(), MaterialId::RawMutton);
        EXPECT_TRUE(sheep[1].count == 1 || sheep[1].count == 2);

        for (const auto& s : drops_for(MobType::Marauder, seed)) {
            // The pointer is null for items that aren't armour, so the marauder's other drops are
            // passed over.
            if (const ArmourItem* a = s.item.as_armour()) {
                ++chainmail;
                EXPECT_EQ(a->material, ArmourMaterial::Chainmail);
                EXPECT_EQ(a->durability, armour_max_durability(a->slot, ArmourMaterial::Chainmail));
            }
        }
        // The remainder walks through all 30 kinds, giving each 66 or 67 seeds. A drop that rolls
        // zero must be left out, not listed with count 0.
        for (const auto& s : drops_for(static_cast<MobType>(seed % MOB_TYPE_COUNT), seed)) EXPECT_GT(s.count, 0);
    }
    // With 2000 seeds the bounds stand for 6 and 14 pieces per hundred marauders. The seeds are
    // fixed, so the count is the same on each run and the test can't fail by chance.
    EXPECT_GT(chainmail, 120);
    EXPECT_LT(chainmail, 280);
    EXPECT_EQ(armour_max_durability(ArmourSlot::Chestplate, ArmourMaterial::Chainmail), 165);

    EXPECT_EQ(biome_passive_spawn_weights(Biome::Desert),
              (std::vector<std::pair<MobType, std::uint8_t>>{{MobType::Rabbit, 30}}));
    // The totals run from 95 to 111, so a weight is a share of its own biome's sum and not a
    // percentage.
    const std::pair<Biome, int> totals[] = {{Biome::Plains, 100}, {Biome::Forest, 111},     {Biome::Ocean, 110},
                                            {Biome::Taiga, 98},   {Biome::SnowyTundra, 98}, {Biome::Savanna, 95}};
    for (auto [biome, total] : totals) {
        int sum = 0;
        for (auto [kind, w] : biome_passive_spawn_weights(biome)) sum += w;
        EXPECT_EQ(sum, total);
    }
}

// The component set of each kind after spawn_mob, as names.
std::set<std::string> components_of(EntityStore& s, Entity e) {
    std::set<std::string> out;
    // No argument carries the type T, so it can't be deduced and each call has to name it through
    // operator().
    auto check = [&]<class T>(const char* name) {
        if (s.has<T>(e)) out.insert(name);
    };
    check.template operator()<Position>("Position");
    check.template operator()<Velocity>("Velocity");
    check.template operator()<MobKind>("MobKind");
    check.template operator()<Hitbox>("Hitbox");
    check.template operator()<OnGround>("OnGround");
    check.template operator()<MobAi>("MobAi");
    check.template operator()<Health>("Health");
    check.template operator()<AnimalProductState>("AnimalProductState");
    check.template operator()<Genetics>("Genetics");
    check.template operator()<VillagerComponent>("VillagerComponent");
    check.template operator()<WolfData>("WolfData");
    check.template operator()<HorseData>("HorseData");
    check.template operator()<RabbitData>("RabbitData");
    check.template operator()<GoatData>("GoatData");
    check.template operator()<BeeData>("BeeData");
    check.template operator()<Flying>("Flying");
    check.template operator()<SquidData>("SquidData");
    check.template operator()<VirurareData>("VirurareData");
    check.template operator()<BearData>("BearData");
    check.template operator()<HyenaData>("HyenaData");
    check.template operator()<CompanionData>("CompanionData");
    check.template operator()<Scattered>("Scattered");
    // No row of the table expects this one or Lifetime; they are checked so that a mob spawned
    // with item components would be caught.
    check.template operator()<ItemEntity>("ItemEntity");
    check.template operator()<Lifetime>("Lifetime");
    return out;
}

TEST(SpawnMob, ComponentSetsByKind) {
    const std::set<std::string> bundle = {"Position", "Velocity", "MobKind", "Hitbox", "OnGround", "MobAi", "Health"};
    // Works on a copy, so the shared bundle stays as it is for the rows that use it unchanged.
    auto with = [&](std::initializer_list<const char*> extra) {
        auto s = bundle;
        s.insert(extra.begin(), extra.end());
        return s;
    };
    using T = MobType;
    // One row for each kind, compared as a whole set, so an extra component fails just as a
    // missing one does. A new kind needs a row here, or the size check stops the test.
    const std::vector<std::pair<MobType, std::set<std::string>>> table = {
        {T::Cow, with({"AnimalProductState", "Genetics"})},
        {T::Chicken, with({"AnimalProductState", "Genetics"})},
        {T::Pig, with({"Genetics"})},
        {T::Sheep, with({"AnimalProductState", "Genetics"})},
        {T::Villager, with({"VillagerComponent"})},
        {T::Peddler, with({"VillagerComponent"})},
        {T::Wolf, with({"WolfData"})},
        {T::Horse, with({"HorseData", "Genetics"})},
        {T::Rabbit, with({"RabbitData", "Genetics"})},
        {T::Goat, with({"GoatData", "Genetics"})},
        {T::Bee, with({"BeeData", "Flying"})},
        {T::Squid, with({"SquidData"})},
        {T::Virurare, with({"VirurareData"})},
        {T::Bear, with({"BearData"})},
        {T::Hyena, with({"HyenaData"})},
        {T::Brigand, bundle},
        {T::Marauder, bundle},
        {T::Berserker, bundle},
        {T::Knight, bundle},
        {T::Fish, with({"SquidData"})},
        {T::Shark, bundle},
        {T::GlowSquid, with({"SquidData"})},
        {T::Fox, with({"CompanionData"})},
        {T::PolarBear, bundle},
        {T::Reindeer, bundle},
        {T::Cat, with({"CompanionData"})},
        {T::Parrot, with({"Flying", "CompanionData"})},
        {T::Donkey, with({"HorseData", "Genetics"})},
        {T::Mule, with({"HorseData", "Genetics"})},
        {T::Crab, bundle},
    };
    ASSERT_EQ(table.size(), MOB_TYPE_COUNT);
    EntityStore store;
    for (const auto& [kind, want] : table) {
        Entity e = spawn_mob(store, kind, {1.5f, 70.0f, -2.5f});
        EXPECT_EQ(components_of(store, e), want) << mob_type_name(kind);
        EXPECT_EQ(store.get<MobKind>(e)->kind, kind);
        const MobDef& def = mob_def(kind);
        // The catalogue keeps health as a whole number and the component as a float, hence the
        // cast.
        EXPECT_EQ(store.get<Health>(e)->current, static_cast<float>(def.health));
        EXPECT_EQ(store.get<Health>(e)->max, static_cast<float>(def.health));
        EXPECT_EQ(store.get<Hitbox>(e)->height, def.height);
        EXPECT_EQ(*store.get<Position>(e), (Position{1.5f, 70.0f, -2.5f}));
        const MobAi& ai = *store.get<MobAi>(e);
        // Every mob starts idle with a count of 40, no attack on record and not on the ground;
        // that last flag is false whatever the height of the spawn point.
        EXPECT_EQ(ai.state, AiState{ai_state::Idle{40}});
        EXPECT_FALSE(ai.last_attack_tick);
        EXPECT_FALSE(store.get<OnGround>(e)->value);
    }

    Entity v = spawn_mob(store, T::Virurare, {0, 0, 0});
    // Both timers start full and not at zero, so a newly spawned virurare has a wait ahead of it.
    EXPECT_EQ(store.get<VirurareData>(v)->lay_ticks_remaining, 24000u);
    EXPECT_EQ(store.get<VirurareData>(v)->feather_ticks_remaining, 3000u);
    EXPECT_TRUE(store.get<VirurareData>(v)->ownership.owner_pubkey.empty());

    // The Scattered marker is what sets this apart from spawn_mob, whose rows above must not have
    // it.
    Entity s = spawn_scattered_mob(store, T::Sheep, {0, 0, 0});
    EXPECT_TRUE(store.has<Scattered>(s));
}

// Genetics come from the spawn point and not from a running random source, so mobs spawned in the
// same place are alike. The first two points both reduce to x 10, y 64 and the same z; the third
// has x 11 and must differ.
TEST(SpawnMob, GeneticsFollowTheTruncatedSpawnPoint) {
    EntityStore store;
    Entity a = spawn_mob(store, MobType::Cow, {10.9f, 64.0f, -3.2f});
    Entity b = spawn_mob(store, MobType::Cow, {10.1f, 64.5f, -3.9f});
    Entity c = spawn_mob(store, MobType::Cow, {11.0f, 64.0f, -3.2f});
    EXPECT_EQ(*store.get<Genetics>(a), *store.get<Genetics>(b));
    EXPECT_NE(*store.get<Genetics>(a), *store.get<Genetics>(c));
    // Coordinates that don't fit an int are clamped, and NaN counts as 0. As a float, 2147483647
    // rounds up to 2147483648, so it is itself clamped to the largest int, just like 1e20.
    EXPECT_EQ(genetics_spawn_seed(NAN, 1e20f, -1e20f), genetics_spawn_seed(0, 2147483647.0f, -2147483648.0f));
    for (std::uint32_t seed = 0; seed < 500; ++seed) {
        // The factor spreads 500 small numbers over a wider range of seeds; the largest product,
        // 499 * 7919 = 3951581, fits easily in 32 bits.
        Genetics g = Genetics::wild(seed * 7919u);
        EXPECT_GE(g.scale, 0.8f);
        EXPECT_LE(g.scale, 1.2f);
        for (auto t : g.tint) EXPECT_GE(t, 235);
        EXPECT_GE(g.yield_trait, 98);
        EXPECT_LE(g.yield_trait, 158);
    }
}

// These sizes and offsets belong to the stored format. A change that moves them makes existing
// records unreadable, even if encoding and decoding still agree with each other.
TEST(PetRecords, StoredForms) {
    WolfData wild;
    // An untamed wolf is 28 bytes: 4 for the kind, 8 for the key length and 16 for the two numbers
    // of the ownership.
    EXPECT_EQ(encode_to_bytes(wild), std::vector<std::uint8_t>(28, 0));
    WolfData tame{{WolfAiKind::Follow}, {"local-player-0", 0, 0}};
    // The 14 characters of the key are added to those 28 bytes; Follow stores nothing beyond its
    // kind.
    EXPECT_EQ(encode_to_bytes(tame).size(), 42u);
    // This kind carries two numbers of its own, so the round trip covers a state with a payload
    // and an ownership whose numbers aren't zero.
    WolfData angry{{WolfAiKind::AttackRecentAttacker, 77, 900}, {"local-player-1", 5, 6}};
    EXPECT_EQ(decode_file<WolfData>(encode_to_bytes(angry)), angry);

    VirurareData sit{{"local-player-1", 0, 0}, {VirurareAiKind::Sit}, 100, 50};
    auto bytes = encode_to_bytes(sit);
    // Here the ownership comes first: 8 + 14 + 16 = 38 bytes, then 4 for the kind and 4 for each
    // of the two timers.
    EXPECT_EQ(bytes.size(), 50u);
    EXPECT_EQ(sit.encoded_size(), 50u);
    VirurareData kick{{}, {VirurareAiKind::Kick, 3, 4}, 1, 2};
    // encoded_size is worked out apart from the encoder, so it is compared again for a state that
    // carries numbers.
    EXPECT_EQ(kick.encoded_size(), encode_to_bytes(kick).size());
    EXPECT_EQ(decode_file<VirurareData>(encode_to_bytes(kick)), kick);

    HorseData horse;
    EXPECT_EQ(encode_to_bytes(horse).size(), 14u);
    horse.state = {HorseAiKind::Flee, 1, 2};
    horse.wander_target = std::array<float, 3>{1, 2, 3};
    horse.kept_by = 2;
    horse.pack = ChestData::for_tier(ChestTier::Basic);
    bytes = encode_to_bytes(horse);
    EXPECT_EQ(bytes.size(), 43u);  // the pack is not part of the record
    auto back = decode_file<HorseData>(bytes);
    ASSERT_TRUE(back);
    // The pack was set before encoding and is empty afterwards, so whoever saves a horse has to
    // store its pack separately.
    EXPECT_FALSE(back->pack);
    EXPECT_EQ(back->kept_by, 2);

    struct Bad {
        std::vector<std::uint8_t> bytes;
        const char* range;
    };
    std::vector<std::uint8_t> wolf5(28, 0);
    // The first byte is the low byte of the kind. A wolf has five kinds, 0 to 4, so 5 is the first
    // invalid one; for the horse that is 3.
    wolf5[0] = 5;
    std::vector<std::uint8_t> horse3 = encode_to_bytes(HorseData{});
    horse3[0] = 3;
    EXPECT_NE(decode_file<WolfData>(wolf5).error().find("0 <= i < 5"), std::string::npos);
    EXPECT_NE(decode_file<HorseData>(horse3).error().find("0 <= i < 3"), std::string::npos);
    auto presence2 = encode_to_bytes(HorseData{});
    // Byte 12 tells whether an optional value follows. It may be 0 or 1, and any other value is
    // refused instead of being read as true.
    presence2[12] = 2;
    EXPECT_FALSE(decode_file<HorseData>(presence2));
    auto cut = encode_to_bytes(tame);
    // One missing byte at the end is enough to refuse the record; no partly filled wolf is
    // returned.
    cut.pop_back();
    EXPECT_FALSE(decode_file<WolfData>(cut));
    auto bad_key = encode_to_bytes(tame);
    // The key's text starts at byte 12, after 4 bytes of kind and 8 of length. The byte 0xFF can't
    // occur in UTF-8, so the key is refused.
    bad_key[12] = 0xFF;
    EXPECT_FALSE(decode_file<WolfData>(bad_key));
}

}  // namespace
}  // namespace morvatel
