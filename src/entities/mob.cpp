/*
 * Turns the embedded TOML mob definitions into a lookup table and answers questions about mob
 * kinds: names, ids, stored forms, drops and spawn weights. On first use each text is parsed into
 * a RawMobDef, resolved into a MobDef and indexed by kind; a failure there ends the process.
 * Called directly, parsing and JSON reading report errors through Result and leave the decision to
 * the caller. Drops depend only on kind and seed, spawn weights only on the biome.
 */
#include "entities/mob.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "common/hash.hpp"

namespace morvatel {

namespace {

// Indexed by the MobType number, so the order must match the enum. A kind moved in one place but
// not the other would be written under the wrong name.
constexpr std::array<std::string_view, MOB_TYPE_COUNT> NAMES = {
    "Cow", "Chicken", "Pig", "Sheep", "Villager", "Peddler", "Wolf", "Horse", "Rabbit", "Goat",
    "Bee", "Squid", "Virurare", "Bear", "Hyena", "Brigand", "Marauder", "Berserker", "Knight", "Fish",
    "Shark", "GlowSquid", "Fox", "PolarBear", "Reindeer", "Cat", "Parrot", "Donkey", "Mule", "Crab",
};
// Same order as NAMES. A definition's id field is matched against these spellings.
constexpr std::array<std::string_view, MOB_TYPE_COUNT> IDS = {
    "cow", "chicken", "pig", "sheep", "villager", "peddler", "wolf", "horse", "rabbit", "goat",
    "bee", "squid", "virurare", "bear", "hyena", "brigand", "marauder", "berserker", "knight", "fish",
    "shark", "glow_squid", "fox", "polar_bear", "reindeer", "cat", "parrot", "donkey", "mule", "crab",
};

// The definition texts, embedded at build time from data/mobs/.
#include "mob_texts.inc"

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

// by_type points into mobs, so mobs must not grow or be copied once the index is built. Moving the
// struct keeps the pointers valid, since a moved vector keeps its elements in place.
struct Catalogue {
    std::vector<MobDef> mobs;
    std::vector<const MobDef*> by_type;
};

const Catalogue& catalogue() {
    // A function-local static is built once, on the first call, even when several threads arrive
    // together. The first bad text aborts, so callers do not see a half-filled table.
    static const Catalogue cat = [] {
        Catalogue c;
        for (const auto& [stem, text] : builtin_mob_texts()) {
            auto raw = RawMobDef::parse(text);
            if (!raw) die(fmt::format("parse data/mobs/{}.toml: {}", stem, raw.error()));
            auto def = raw->resolve();
            if (!def) die(def.error());
            c.mobs.push_back(std::move(*def));
        }
        // The index is sized by the highest kind present, and slots without a definition stay null
        // for mob_def to catch. Pointers are taken only after the loop above, because push_back
        // can move the elements.
        std::size_t len = 1;
        for (const auto& m : c.mobs) len = std::max(len, static_cast<std::size_t>(m.mob_type) + 1);
        c.by_type.assign(len, nullptr);
        for (const auto& m : c.mobs) c.by_type[static_cast<std::size_t>(m.mob_type)] = &m;  // later wins
        return c;
    }();
    return cat;
}

template <class T>
Result<T> toml_number(const toml::table& t, std::string_view key) {
    const toml::node* n = t.get(key);
    if (!n) return fail("missing field", key);
    // value_exact does not convert between types, so both are tried: a definition may write 1 or
    // 1.0 for the same field. Strings and booleans fail.
    if (auto f = n->value_exact<double>()) return static_cast<T>(*f);
    if (auto i = n->value_exact<std::int64_t>()) return static_cast<T>(*i);
    return fail("invalid type for field", key);
}

Result<std::string> toml_string(const toml::table& t, std::string_view key) {
    const toml::node* n = t.get(key);
    if (!n) return fail("missing field", key);
    if (auto s = n->value_exact<std::string>()) return *s;
    return fail("invalid type for field", key);
}

}  // namespace

const std::vector<std::pair<std::string_view, std::string_view>>& builtin_mob_texts() {
    static const std::vector<std::pair<std::string_view, std::string_view>> texts(std::begin(MOB_TEXTS),
                                                                                  std::end(MOB_TEXTS));
    return texts;
}

std::string_view mob_type_name(MobType t) {
    // A number past the table gives an empty view instead of an out-of-bounds read.
    auto i = static_cast<std::size_t>(t);
    return i < NAMES.size() ? NAMES[i] : std::string_view{};
}

std::string_view mob_type_id(MobType t) {
    auto i = static_cast<std::size_t>(t);
    return i < IDS.size() ? IDS[i] : std::string_view{};
}

namespace mob_type {
std::optional<MobType> from_name(std::string_view name) {
    for (std::size_t i = 0; i < IDS.size(); ++i)
        if (IDS[i] == name) return static_cast<MobType>(i);
    // The two ids with an underscore are also accepted without it. Matching is case-sensitive, so
    // "cow" is found and "Cow" is not.
    if (name == "glowsquid") return MobType::GlowSquid;
    if (name == "polarbear") return MobType::PolarBear;
    return std::nullopt;
}
}  // namespace mob_type

// The enum number itself is what gets stored, so renumbering MobType changes the meaning of data
// already written.
void write_mob_type(Writer& w, MobType t) { w.variant(static_cast<std::uint32_t>(t)); }

MobType read_mob_type(Reader& r) { return static_cast<MobType>(read_variant_index(r, MOB_TYPE_COUNT)); }

std::string mob_type_to_json(MobType t) { return nlohmann::json(std::string(mob_type_name(t))).dump(); }

Result<MobType> mob_type_from_json(std::string_view json_text) {
    // The false argument turns exceptions off, so bad input comes back as a discarded value.
    auto j = nlohmann::json::parse(json_text, nullptr, false);
    if (j.is_discarded()) return fail("mob type json", "not valid JSON");
    std::string name;
    // Accepts both "Cow" and {"Cow": null}; an object with more keys or a non-null value is
    // refused. The lookup goes through NAMES, so "cow" is unknown here.
    if (j.is_string()) name = j.get<std::string>();
    else if (j.is_object() && j.size() == 1 && j.begin().value().is_null()) name = j.begin().key();
    else return fail("mob type json", "expected a mob type name");
    for (std::size_t i = 0; i < NAMES.size(); ++i)
        if (NAMES[i] == name) return static_cast<MobType>(i);
    std::string known;
    for (std::size_t i = 0; i < NAMES.size(); ++i) known += fmt::format("{}`{}`", i ? ", " : "", NAMES[i]);
    return fail("mob type json", fmt::format("unknown variant `{}`, expected one of {}", name, known));
}

Result<RawMobDef> RawMobDef::parse(std::string_view toml_text) {
    // Syntax errors arrive as exceptions and are turned into a Result. After that the fields are
    // checked in turn and the first failure is returned; the strings are moved into d only once
    // every check has passed.
    toml::table t;
    try {
        t = toml::parse(toml_text);
    } catch (const toml::parse_error& e) {
        return fail(std::string(e.description()));
    }
    RawMobDef d;
    auto id = toml_string(t, "id");
    if (!id) return fail(id.error());
    auto category = toml_string(t, "category");
    if (!category) return fail(category.error());
    auto width = toml_number<float>(t, "width");
    if (!width) return fail(width.error());
    auto height = toml_number<float>(t, "height");
    if (!height) return fail(height.error());
    const toml::array* color = t.get_as<toml::array>("color");
    if (!color) return fail("missing or invalid field", "color");
    if (color->size() != 3) return fail("invalid length for field", "color");
    for (std::size_t i = 0; i < 3; ++i) {
        const toml::node& n = *color->get(i);
        if (auto f = n.value_exact<double>()) d.color[i] = static_cast<float>(*f);
        else if (auto k = n.value_exact<std::int64_t>()) d.color[i] = static_cast<float>(*k);
        else return fail("invalid type for field", "color");
    }
    const toml::node* health = t.get("health");
    if (!health) return fail("missing field", "health");
    // Only an integer is accepted, so 20.0 fails here although width would take it. The range test
    // makes the later narrowing to 16 bits lossless.
    auto hp = health->value_exact<std::int64_t>();
    if (!hp || *hp < 0 || *hp > 65535) return fail("invalid value for field", "health");
    auto speed = toml_number<float>(t, "speed");
    if (!speed) return fail(speed.error());
    auto name = toml_string(t, "name");
    if (!name) return fail(name.error());
    d.id = std::move(*id);
    d.category = std::move(*category);
    d.width = *width;
    d.height = *height;
    d.health = static_cast<std::uint16_t>(*hp);
    d.speed = *speed;
    d.name = std::move(*name);
    return d;
}

Result<MobDef> RawMobDef::resolve() const {
    auto kind = mob_type::from_name(id);
    if (!kind) return fail(fmt::format("unknown mob id in data/mobs/*.toml: {}", id));
    // Once this passes, anything not hostile must be passive, so a bool is enough in MobDef.
    if (category != "passive" && category != "hostile")
        return fail(fmt::format("unknown category in data/mobs/*.toml: {}", category));
    return MobDef{name, width, height, color, speed, health, category == "hostile", *kind};
}

const std::vector<MobDef>& all_mob_defs() { return catalogue().mobs; }

// The reference points into the static table and stays valid as the program runs. A missing
// definition is fatal, so callers get no null to check for.
const MobDef& mob_def(MobType kind) {
    const auto& by_type = catalogue().by_type;
    auto i = static_cast<std::size_t>(kind);
    if (i >= by_type.size() || !by_type[i]) die(fmt::format("mob_def: no definition for {}", mob_type_name(kind)));
    return *by_type[i];
}

// A pure hash: the same seed and k give the same roll. Different k values separate the rolls, so
// one mob's drops do not all follow a single number.
std::uint32_t drop_roll(std::uint32_t seed, std::uint32_t k) { return mix32((seed * 374761393u) ^ (k * 668265263u)); }

std::vector<ItemStack> drops_for(MobType kind, std::uint32_t seed) {
    using M = MaterialId;
    std::vector<ItemStack> out;
    auto r = [&](std::uint32_t k) { return drop_roll(seed, k); };
    // A zero count adds nothing, which lets the cases below pass a remainder or a bool directly.
    auto add = [&](M m, std::uint32_t count) {
        if (count > 0) out.push_back({Item::material(m), static_cast<std::uint8_t>(count)});
    };
    auto odd = [&](std::uint32_t k) { return (r(k) & 1) != 0; };
    switch (kind) {
        case MobType::Cow:
            // A remainder by 3 gives 0 to 2, and adding 1 makes it 1 to 3. If r(1) is 7 and r(2)
            // is 5, the cow drops 7 % 3 = 1 leather and 5 % 3 + 1 = 3 beef.
            add(M::Leather, r(1) % 3);
            add(M::RawBeef, r(2) % 3 + 1);
            // The comparison becomes 0 or 1, so a bone falls about one time in eight.
            add(M::Bone, r(30) % 8 == 0);
            break;
        case MobType::Chicken:
            add(M::Feather, r(5) % 3);
            add(M::RawChicken, 1);
            break;
        case MobType::Pig:
            add(M::RawPorkchop, r(3) % 3 + 1);
            add(M::Bone, r(31) % 8 == 0);
            break;
        case MobType::Sheep:
            add(M::Wool, 1);
            add(M::RawMutton, r(4) % 2 + 1);
            add(M::Bone, r(32) % 8 == 0);
            break;
        case MobType::Villager:
        case MobType::Peddler:
        case MobType::Cat: break;
        case MobType::Wolf:
            add(M::Leather, 1);
            add(M::Bone, r(13) % 2 + 1);
            break;
        case MobType::Horse: add(M::Leather, r(14) % 3); break;
        case MobType::Rabbit:
            add(M::RawRabbit, 1);
            add(M::RabbitHide, r(15) % 7 == 0);
            break;
        case MobType::Goat: add(M::Wool, r(16) % 3); break;
        case MobType::Bee: add(M::BeeStinger, 1); break;
        case MobType::Squid: add(M::InkSac, r(17) % 3 + 1); break;
        case MobType::Virurare:
            add(M::VirurareFeather, r(21) % 3 + 1);
            add(M::RawVirurareMeat, odd(22));
            break;
        case MobType::Bear:
            add(M::Bone, r(23) % 3 + 1);
            add(M::Leather, odd(24));
            break;
        case MobType::Hyena: add(M::Bone, r(25) % 2 + 1); break;
        case MobType::Brigand:
            add(M::Wool, odd(26));
            add(M::Bread, odd(27));
            add(M::IronIngot, odd(28));
            break;
        case MobType::Marauder:
            add(M::IronIngot, r(29) % 2 + 1);
            add(M::Bread, odd(30));
            add(M::Leather, odd(31));
            // About one marauder in ten also leaves a chainmail piece, with a separate roll
            // choosing among four slots. It is pushed directly because add builds only material
            // items.
            if (r(40) % 10 == 0) {
                auto slot = static_cast<ArmourSlot>(r(41) % 4);
                out.push_back({Item::armour(slot, ArmourMaterial::Chainmail,
                                            armour_max_durability(slot, ArmourMaterial::Chainmail)),
                               1});
            }
            break;
        case MobType::Berserker:
            // An even roll gives 2 ingots and an odd one 3, while the trophy below does not depend
            // on a roll.
            add(M::IronIngot, r(32) % 2 + 2);
            add(M::BrigandChieftainTrophy, 1);
            add(M::Leather, odd(33));
            break;
        case MobType::Knight:
            add(M::IronIngot, r(34) % 2 + 2);
            add(M::Leather, odd(35));
            break;
        case MobType::Fish: add(M::RawFish, 1); break;
        case MobType::Shark: add(M::SharkTooth, r(30) % 2 + 1); break;
        case MobType::GlowSquid: add(M::GlowInk, r(31) % 3 + 1); break;
        case MobType::Fox: add(M::Leather, odd(32)); break;
        case MobType::PolarBear:
            add(M::Bone, r(33) % 3 + 1);
            add(M::Leather, odd(34));
            break;
        case MobType::Reindeer:
            add(M::Leather, r(35) % 3);
            add(M::RawBeef, r(36) % 2 + 1);
            break;
        case MobType::Parrot: add(M::Feather, r(37) % 3); break;
        case MobType::Donkey:
        case MobType::Mule: add(M::Leather, r(38) % 3); break;
        case MobType::Crab: add(M::CrabClaw, r(50) % 2 + 1); break;
    }
    return out;
}

// A weight has meaning only against the total of its own list, and totals differ: Plains adds up
// to 100, Forest to 111. A cow therefore holds 20 parts in 100 on plains but 15 in 111 in forest.
// Some kinds, such as Villager and Brigand, are in no list.
std::vector<std::pair<MobType, std::uint8_t>> biome_passive_spawn_weights(Biome biome) {
    using T = MobType;
    switch (biome) {
        case Biome::Plains:
            return {{T::Cow, 20}, {T::Sheep, 16}, {T::Pig, 15}, {T::Chicken, 15}, {T::Horse, 10},
                    {T::Bee, 8}, {T::Donkey, 8}, {T::Rabbit, 5}, {T::Mule, 3}};
        case Biome::Forest:
            return {{T::Cow, 15}, {T::Sheep, 15}, {T::Pig, 15}, {T::Chicken, 10}, {T::Wolf, 10},
                    {T::Rabbit, 15}, {T::Bee, 15}, {T::Horse, 5}, {T::Fox, 8}, {T::Bear, 3}};
        case Biome::Desert: return {{T::Rabbit, 30}};
        case Biome::Mountains: return {{T::Goat, 30}, {T::Sheep, 20}, {T::Rabbit, 10}};
        case Biome::Ocean:
            return {{T::Fish, 50}, {T::Squid, 30}, {T::GlowSquid, 12}, {T::Shark, 8}, {T::Crab, 10}};
        case Biome::BirchForest:
            return {{T::Cow, 20}, {T::Sheep, 15}, {T::Wolf, 15}, {T::Rabbit, 20}, {T::Chicken, 10}};
        case Biome::Taiga:
            return {{T::Wolf, 30}, {T::Sheep, 15}, {T::Rabbit, 25}, {T::Chicken, 5},
                    {T::Bear, 3}, {T::Fox, 12}, {T::Reindeer, 8}};
        case Biome::Jungle:
            return {{T::Chicken, 25}, {T::Pig, 20}, {T::Parrot, 15}, {T::Cat, 10}, {T::Rabbit, 5}};
        case Biome::Savanna:
            return {{T::Horse, 35}, {T::Cow, 20}, {T::Sheep, 10}, {T::Chicken, 10},
                    {T::Virurare, 5}, {T::Hyena, 5}, {T::Donkey, 10}};
        case Biome::SnowyTundra:
            return {{T::Rabbit, 35}, {T::Wolf, 25}, {T::Reindeer, 22}, {T::Sheep, 10}, {T::PolarBear, 6}};
    }
    // Reached only by a value that matches no case above, which then gets an empty list.
    return {};
}

}  // namespace morvatel
