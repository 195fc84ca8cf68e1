// The plans a world offers by name, and the architect plaque records that
// buildings made from them leave behind. Both live in the world (village
// generation samples the registry, saves carry the plaques), so the types sit
// here rather than with the plan logic.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/binary.hpp"
#include "world/item.hpp"

namespace morvatel {

// What a plan is for in a village. Only Workshop carries a payload: the
// villager profession index (0 None .. 9 Brewer).
struct PlanCategory {
    enum class Kind : std::uint8_t { SmallHouse, LargeHouse, Workshop, TownHall, Decoration, Storage };
    Kind kind = Kind::SmallHouse;
    std::uint8_t profession = 0;  // meaningful only for Workshop

    static PlanCategory workshop(std::uint8_t profession) { return {Kind::Workshop, profession}; }
    friend bool operator==(const PlanCategory& a, const PlanCategory& b) {
        return a.kind == b.kind && (a.kind != Kind::Workshop || a.profession == b.profession);
    }
};

struct RegistryEntry {
    PlanData plan;
    PlanCategory category;
};

// In memory only: never saved, never sent.
struct PlanRegistry {
    std::vector<RegistryEntry> entries;  // loading and adding order

    // Replaces every entry of the same name, moving the name to the end.
    void add(PlanData plan, PlanCategory category);
    const RegistryEntry* find_by_plan_name(std::string_view name) const;
    // A candidate of the category that fits max_width × max_depth, picked by
    // the seed; nothing when none fits.
    const RegistryEntry* sample_plan_for_slot(PlanCategory category, std::uint8_t max_width, std::uint8_t max_depth,
                                              std::uint64_t seed) const;
};

// ---- identity -----------------------------------------------------------------

namespace plan {
// SHA-256 of the binary form of the plan with lineage, origin, development
// and kind normalised away.
std::array<std::uint8_t, 32> content_hash(const PlanData& p);
}  // namespace plan

// ---- architect plaques ------------------------------------------------------------

struct BuilderCredit {
    std::string builder_name;
    std::optional<std::string> village;
    std::string patron;
    bool operator==(const BuilderCredit&) const = default;
    void encode(Writer& w) const;
    static BuilderCredit decode(Reader& r);
};

struct ArchitectPlaqueData {
    std::vector<DerivationLink> derivation_chain;
    std::string authored_in = "survival";
    std::optional<BuilderCredit> builder;
    bool operator==(const ArchitectPlaqueData&) const = default;
    void encode(Writer& w) const;
    static ArchitectPlaqueData decode(Reader& r);
};

}  // namespace morvatel
