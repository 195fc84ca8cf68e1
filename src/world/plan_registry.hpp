// The plans a world offers by name, and the architect plaque records that
// buildings made from them leave behind. Both live in the world (village
// generation samples the registry, saves carry the plaques), so the types sit
// here rather than with the plan logic.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "common/binary.hpp"
#include "common/geom.hpp"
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

    // The plans compiled into the program. A document that cannot be read,
    // or whose licence keeps it out of villages, is logged and left out.
    static PlanRegistry load_bundled();
    // The same from any (key, document) pairs; the key names a document in
    // warnings only.
    static PlanRegistry load_documents(std::span<const std::pair<std::string_view, std::string_view>> documents);

    // Replaces every entry of the same name, moving the name to the end.
    void add(PlanData plan, PlanCategory category);
    const RegistryEntry* find_by_plan_name(std::string_view name) const;
    // A candidate of the category that fits max_width × max_depth, picked by
    // the seed; nothing when none fits. Only freely licensed plans are
    // candidates, so an import never changes what a village column becomes.
    const RegistryEntry* sample_plan_for_slot(PlanCategory category, std::uint8_t max_width, std::uint8_t max_depth,
                                              std::uint64_t seed) const;
};

namespace plan_registry {
// What a set of cells looks like it is for: a workshop by its marker block,
// a house by its bed, anything else decoration.
PlanCategory infer_category(std::span<const CapturedCell> cells);
// The built-in documents, in loading order.
std::span<const std::pair<std::string_view, std::string_view>> bundled_documents();
}  // namespace plan_registry

// ---- identity -----------------------------------------------------------------

namespace plan {
// SHA-256 of the binary form of the plan with lineage, origin, development
// and kind normalised away.
std::array<std::uint8_t, 32> content_hash(const PlanData& p);
// The link that names a plan in lineages; `author` is empty for everything
// but the built-in plans, which name their own author.
DerivationLink identity_link(const PlanData& p, std::string author = {});
std::string default_authored_in();
// How a licence is spelled in log lines.
std::string_view license_log_name(PlanLicense l);
}  // namespace plan

// ---- architect plaques ------------------------------------------------------------

// An optional part of a plaque or a site: a presence byte that must be 0 or 1.
template <class Rule>
struct PresentRule {
    template <class W, class V>
    static void put(W& w, const std::optional<V>& v) {
        w.boolean(v.has_value());
        if (v) Rule::put(w, *v);
    }
    static auto get(Reader& r) -> std::optional<std::remove_cvref_t<decltype(Rule::get(r))>> {
        std::uint8_t b = r.u8();
        if (r.ok() && b > 1) r.set_error("decode: invalid tag: presence byte is not 0 or 1");
        if (!r.ok() || b == 0) return std::nullopt;
        return Rule::get(r);
    }
    static constexpr std::size_t MIN_SIZE = 1;
};

struct BuilderCredit {
    std::string builder_name;
    std::optional<std::string> village;
    std::string patron;
    bool operator==(const BuilderCredit&) const = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&BuilderCredit::builder_name, Utf8Text>{}, Via<&BuilderCredit::village, PresentRule<Utf8Text>>{},
        Via<&BuilderCredit::patron, Utf8Text>{}};
};

struct ArchitectPlaqueData {
    std::vector<DerivationLink> derivation_chain;
    std::string authored_in = "survival";
    std::optional<BuilderCredit> builder;
    bool operator==(const ArchitectPlaqueData&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &ArchitectPlaqueData::derivation_chain, Via<&ArchitectPlaqueData::authored_in, Utf8Text>{},
        Via<&ArchitectPlaqueData::builder, PresentRule<AsIs<BuilderCredit>>>{}};
};

// ---- plans being built ------------------------------------------------------------

// One plan rising at a site: how far it has got and the blocks held for it.
struct ConstructionAnchorData {
    PlanData plan;
    std::uint8_t rotation = 0;
    BlockPos origin;
    std::uint64_t next_cell = 0;
    std::vector<ItemStack> materials;
    bool skip_materials = false;
    std::uint8_t step_interval = 1;
    std::uint64_t step_counter = 0;
    std::optional<BuilderCredit> builder;

    bool operator==(const ConstructionAnchorData& o) const {
        return plan == o.plan && rotation == o.rotation && origin == o.origin && next_cell == o.next_cell &&
               materials == o.materials && skip_materials == o.skip_materials && step_interval == o.step_interval &&
               step_counter == o.step_counter && builder == o.builder;
    }
    static constexpr auto FIELDS = std::tuple{
        &ConstructionAnchorData::plan, &ConstructionAnchorData::rotation, &ConstructionAnchorData::origin,
        &ConstructionAnchorData::next_cell, &ConstructionAnchorData::materials,
        &ConstructionAnchorData::skip_materials, &ConstructionAnchorData::step_interval,
        &ConstructionAnchorData::step_counter,
        Via<&ConstructionAnchorData::builder, PresentRule<AsIs<BuilderCredit>>>{}};

    // The cells in build order, worked out once per plan and turn: a big
    // plan would otherwise be re-sorted on every step.
    const std::vector<CapturedCell>& build_order() const;

private:
    mutable std::shared_ptr<const std::vector<CapturedCell>> order_;
    mutable std::uint8_t order_rotation_ = 0;
    mutable const CapturedCell* order_source_ = nullptr;
    mutable std::size_t order_size_ = 0;
};

namespace plan {
// Quarter turns about the vertical axis; odd turns trade width and depth.
std::vector<CapturedCell> rotate_cells(std::span<const CapturedCell> cells, std::uint8_t width, std::uint8_t depth,
                                       std::uint8_t rotation);
// Bottom layer first, then by x, then by z; stable.
void order_cells_for_build(std::vector<CapturedCell>& cells);
}  // namespace plan

}  // namespace morvatel
