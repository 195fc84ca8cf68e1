// The mob catalogue: the 30 kinds, their definitions (read once from the
// built-in TOML texts), loot and the animals that belong to each biome.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/binary.hpp"
#include "common/error.hpp"
#include "world/item.hpp"
#include "worldgen/biome.hpp"

namespace morvatel {

enum class MobType : std::uint8_t {
    Cow, Chicken, Pig, Sheep, Villager, Peddler, Wolf, Horse, Rabbit, Goat,
    Bee, Squid, Virurare, Bear, Hyena, Brigand, Marauder, Berserker, Knight, Fish,
    Shark, GlowSquid, Fox, PolarBear, Reindeer, Cat, Parrot, Donkey, Mule, Crab,
};
inline constexpr std::uint32_t MOB_TYPE_COUNT = 30;
constexpr std::uint32_t variant_count(MobType) { return MOB_TYPE_COUNT; }

// The variant name ("GlowSquid"), used in JSON and messages.
std::string_view mob_type_name(MobType t);
// The snake_case id of the definition texts and commands ("glow_squid").
std::string_view mob_type_id(MobType t);

namespace mob_type {
// Exact id match, plus "glowsquid" and "polarbear".
std::optional<MobType> from_name(std::string_view name);
}  // namespace mob_type

// Stored form: u32 index; 30 or more fails with "variant index 0 <= i < 30".
void write_mob_type(Writer& w, MobType t);
MobType read_mob_type(Reader& r);
std::string mob_type_to_json(MobType t);
Result<MobType> mob_type_from_json(std::string_view json_text);

struct RawMobDef {
    std::string id;
    std::string category;
    float width = 0;
    float height = 0;
    std::array<float, 3> color{};
    std::uint16_t health = 0;
    float speed = 0;
    std::string name;

    // Reads one definition text; the error names what was wrong.
    static Result<RawMobDef> parse(std::string_view toml_text);
    Result<struct MobDef> resolve() const;
};

struct MobDef {
    std::string name;
    float width = 0;
    float height = 0;
    std::array<float, 3> color{};
    float speed = 0;  // blocks per second
    std::uint16_t health = 0;
    bool hostile = false;
    MobType mob_type = MobType::Cow;
};

// The built-in (stem, text) pairs, in table order.
const std::vector<std::pair<std::string_view, std::string_view>>& builtin_mob_texts();
// All definitions in text order; built on first use.
const std::vector<MobDef>& all_mob_defs();
// The kind's definition; stops the program when the kind has none.
const MobDef& mob_def(MobType kind);

// Loot of a dead mob, rolled from the seed.
std::vector<ItemStack> drops_for(MobType kind, std::uint32_t seed);
std::uint32_t drop_roll(std::uint32_t seed, std::uint32_t k);

// The animals that column scatter places in a biome, with their weights.
std::vector<std::pair<MobType, std::uint8_t>> biome_passive_spawn_weights(Biome biome);

}  // namespace morvatel
