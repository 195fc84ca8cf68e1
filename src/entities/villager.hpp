// Villagers and peddlers: professions claimed from workstations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/geom.hpp"
#include "entities/builder_commission.hpp"

namespace morvatel {

enum class Profession : std::uint8_t {
    None, Farmer, Blacksmith, Cook, Scribe, Carpenter, Builder, Miller, Baker, Brewer,
};
constexpr std::uint32_t variant_count(Profession) { return 10; }

std::string_view profession_name(Profession p);
std::string profession_to_json(Profession p);
Result<Profession> profession_from_json(std::string_view json_text);

// Not saved.
// The world's guide, a villager; at most one entity carries it.
struct TavrikMarker {};
// On the guide while he follows the first player.
struct Summoned {};

struct VillagerComponent {
    Profession profession = Profession::None;
    std::optional<BlockPos> workstation;
    std::optional<std::string> gossip;
    std::uint64_t gossip_tick = 0;
    std::optional<BuilderCommission> commission;
};

}  // namespace morvatel
