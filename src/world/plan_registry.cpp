/*
 * Keeps a list of building plans, each with a category, filled from documents or one at a time and
 * searched by name or by a seeded pick. Plans built in code here get a lineage link holding a hash
 * of their content, pushed once the hashed fields are set. For a plan under construction, the
 * cells are turned by quarter turns, sorted from the bottom up and cached. Lookups return pointers
 * into the list, so a pointer must not be kept across a change to it.
 */
#include "world/plan_registry.hpp"

#include <openssl/evp.h>

#include "common/log.hpp"
#include "common/text.hpp"
#include "world/block_ids.hpp"
#include "world/plan_json.hpp"

#include <algorithm>
#include <tuple>

namespace morvatel {

void PlanRegistry::add(PlanData plan, PlanCategory category) {
    // Erasing has to come first: the comparison reads plan.name, which the move below takes away,
    // and a later erase would also remove the new entry.
    std::erase_if(entries, [&](const RegistryEntry& e) { return e.plan.name == plan.name; });
    entries.push_back({std::move(plan), category});
}

const RegistryEntry* PlanRegistry::find_by_plan_name(std::string_view name) const {
    for (const auto& e : entries)
        if (e.plan.name == name) return &e;
    return nullptr;
}

const RegistryEntry* PlanRegistry::sample_plan_for_slot(PlanCategory category, std::uint8_t max_width,
                                                        std::uint8_t max_depth, std::uint64_t seed) const {
    std::vector<const RegistryEntry*> candidates;
    for (const auto& e : entries)
        if ((e.plan.license == PlanLicense::CC0 || e.plan.license == PlanLicense::CCBYSA) && e.category == category && e.plan.width <= max_width && e.plan.depth <= max_depth) candidates.push_back(&e);
    if (candidates.empty()) return nullptr;
    // The product wraps at 64 bits, and the remainder picks by position, so the same seed gives
    // the same plan only while the candidates and their order stay the same. Seed 6 with four
    // candidates gives index 2; seed 0 takes the first.
    std::uint64_t mixed = seed * 0x9E3779B97F4A7C15ull;
    return candidates[mixed % candidates.size()];
}

namespace plan {

std::array<std::uint8_t, 32> content_hash(const PlanData& p) {
    // The binary form of the normalised copy, written without copying the
    // plan: imported plans hold millions of cells.
    Writer w;
    w.bytes.reserve(64 + p.name.size() + p.author_npub.size() + p.cells.size() * 5);
    w.u8(p.version);
    w.str(p.name);
    w.str(p.author_npub);
    w.variant(static_cast<std::uint32_t>(p.license));
    // Written as an empty chain whatever the plan holds, so pushing a link later leaves the hash
    // unchanged. Otherwise a link could not carry the hash of the plan whose chain it joins.
    w.len(0);  // derivation_chain
    w.boolean(p.is_master);
    w.u8(p.width);
    w.u8(p.depth);
    w.u8(p.height);
    w.len(p.cells.size());
    for (const CapturedCell& c : p.cells) {
        // Five bytes a cell, with the block id low byte first: 0x0102 goes out as 02 01. Cells are
        // hashed in stored order, so the same cells in another order give another hash.
        std::uint8_t cell[5] = {c.rx, c.ry, c.rz, static_cast<std::uint8_t>(c.block_id & 0xFF),
                                static_cast<std::uint8_t>(c.block_id >> 8)};
        w.raw(cell);
    }
    // From here on fixed values stand in for the plan's own, so plans that differ only in origin,
    // development state or kind share a hash.
    w.str("");                                                    // authored_in
    w.variant(0);                                                 // Developed
    w.variant(static_cast<std::uint32_t>(PlanKind::Building));
    std::array<std::uint8_t, 32> out{};
    unsigned int len = 0;
    EVP_Digest(w.bytes.data(), w.bytes.size(), out.data(), &len, EVP_sha256(), nullptr);
    return out;
}

DerivationLink identity_link(const PlanData& p, std::string author) {
    return {std::move(author), p.name, p.license, 0, content_hash(p)};
}

std::string default_authored_in() { return "survival"; }

std::string_view license_log_name(PlanLicense l) {
    switch (l) {
        case PlanLicense::AllRightsReserved: return "AllRightsReserved";
        case PlanLicense::CC0: return "CC0";
        case PlanLicense::CCBYSA: return "Ccbysa";
        case PlanLicense::CCBYND: return "Ccbynd";
    }
    return "?";
}

}  // namespace plan

PlanData PlanData::debug_3x3_stone() {
    PlanData p;
    p.name = "Test Plan 3×3";
    p.license = PlanLicense::CCBYSA;
    p.width = 3;
    p.depth = 3;
    p.height = 1;
    for (std::uint8_t x = 0; x < 3; ++x)
        for (std::uint8_t z = 0; z < 3; ++z) p.cells.push_back({x, 0, z, block::STONE});
    p.authored_in = plan::default_authored_in();
    // Comes last because the link copies the name and licence and hashes the cells as they are
    // now.
    p.derivation_chain.push_back(plan::identity_link(p));
    return p;
}

namespace plan_registry {

PlanCategory infer_category(std::span<const CapturedCell> cells) {
    using K = PlanCategory::Kind;
    // Marker blocks in order of precedence: the first present decides.
    static constexpr std::pair<std::uint16_t, std::uint8_t> MARKERS[] = {
        {block::MILL, 7},          {block::OVEN, 8},           {block::AGING_RACK, 9},
        {block::FURNACE, 2},       {block::FURNACE_LIT, 2},    {block::CAMPFIRE, 3},
        {block::CAMPFIRE_UNLIT, 3}, {block::TILLED_SOIL, 1},   {block::DRAFTING_TABLE, 6},
        {block::CRAFTING_TABLE, 5},
    };
    auto has = [&](std::uint16_t id) {
        return std::ranges::any_of(cells, [&](const CapturedCell& c) { return c.block_id == id; });
    };
    // The table is walked in order, not the cells, so a plan with both an oven and a crafting
    // table becomes workshop 8 wherever the two blocks sit.
    for (auto [id, profession] : MARKERS)
        if (has(id)) return PlanCategory::workshop(profession);
    // Reached only without a marker block. The count covers every cell in the list: 60 is still a
    // small house, 61 a large one.
    if (has(block::BED)) return {cells.size() > 60 ? K::LargeHouse : K::SmallHouse, 0};
    return {K::Decoration, 0};
}

}  // namespace plan_registry

PlanRegistry PlanRegistry::load_bundled() { return load_documents(plan_registry::bundled_documents()); }

PlanRegistry PlanRegistry::load_documents(std::span<const std::pair<std::string_view, std::string_view>> documents) {
    auto logger = log::get("morvatel_engine::plan_registry");
    PlanRegistry out;
    for (const auto& [key, text] : documents) {
        auto doc = bundled_plan_from_json_text(text);
        if (!doc) {
            logger->warn("PlanRegistry: failed to parse bundled '{}': {}", key, doc.error());
            continue;
        }
        // A document that brings its own lineage keeps it; otherwise the plan becomes the start of
        // its own chain.
        if (doc->plan.derivation_chain.empty())
            doc->plan.derivation_chain.push_back(plan::identity_link(doc->plan, doc->plan.author_npub));
        if (doc->plan.license != PlanLicense::CC0 && doc->plan.license != PlanLicense::CCBYSA) {
            logger->warn("PlanRegistry: dropping '{}' — licence {} not eligible for procgen", doc->plan.name,
                         plan::license_log_name(doc->plan.license));
            continue;
        }
        // Must be settled before the plan is moved into the list, since inferring reads its cells.
        PlanCategory category = doc->category ? *doc->category : plan_registry::infer_category(doc->plan.cells);
        out.entries.push_back({std::move(doc->plan), category});
    }
    return out;
}

PlanData PlanData::from_imported(std::string name, std::uint8_t width, std::uint8_t depth, std::uint8_t height,
                                 std::vector<CapturedCell> cells) {
    PlanData p;
    p.version = 1;
    p.name = std::move(name);
    // This licence keeps imports out of sample_plan_for_slot, though they can still be found by
    // name.
    p.license = PlanLicense::AllRightsReserved;
    p.is_master = true;
    p.width = width;
    p.depth = depth;
    p.height = height;
    p.cells = std::move(cells);
    p.authored_in = "creative";
    p.develop_state = DevelopState::developed();
    p.kind = PlanKind::Building;
    p.derivation_chain.push_back(plan::identity_link(p));
    return p;
}

const std::vector<CapturedCell>& ConstructionAnchorData::build_order() const {
    // The plan of an anchor is set whole, never edited in place, so its cell
    // buffer names it; hashing 32,768 cells every tick would cost more than the sort.
    if (!order_ || order_rotation_ != rotation || order_source_ != plan.cells.data() ||
        order_size_ != plan.cells.size()) {
        // Sorting follows the turn because turning changes x and z, which are part of the sort
        // key. The returned reference holds until a later call rebuilds the order.
        auto cells = plan::rotate_cells(plan.cells, plan.width, plan.depth, rotation);
        plan::order_cells_for_build(cells);
        order_ = std::make_shared<const std::vector<CapturedCell>>(std::move(cells));
        order_rotation_ = rotation;
        order_source_ = plan.cells.data();
        order_size_ = plan.cells.size();
    }
    return *order_;
}

namespace plan {

std::vector<CapturedCell> rotate_cells(std::span<const CapturedCell> cells, std::uint8_t width, std::uint8_t depth,
                                       std::uint8_t rotation) {
    std::vector<CapturedCell> out(cells.begin(), cells.end());
    const auto w = static_cast<std::uint8_t>(width - 1), d = static_cast<std::uint8_t>(depth - 1);
    for (CapturedCell& c : out) {
        // Both old coordinates are saved first, as each case overwrites c.rx before it works out
        // c.rz.
        const std::uint8_t rx = c.rx, rz = c.rz;
        // Only the low two bits count, so 5 turns like 1. With width 3 and depth 5, the cell at x
        // 2, z 0 goes to (4, 2) for one turn, (0, 4) for two and (0, 0) for three.
        switch (rotation & 3) {
            case 1: c.rx = static_cast<std::uint8_t>(d - rz), c.rz = rx; break;
            case 2: c.rx = static_cast<std::uint8_t>(w - rx), c.rz = static_cast<std::uint8_t>(d - rz); break;
            case 3: c.rx = rz, c.rz = static_cast<std::uint8_t>(w - rx); break;
            default: break;
        }
    }
    return out;
}

void order_cells_for_build(std::vector<CapturedCell>& cells) {
    // Cells sharing one position keep their stored order.
    std::ranges::stable_sort(cells, {}, [](const CapturedCell& c) { return std::tuple(c.ry, c.rx, c.rz); });
}

}  // namespace plan
}  // namespace morvatel
