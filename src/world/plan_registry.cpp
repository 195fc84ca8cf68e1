#include "world/plan_registry.hpp"

#include <openssl/evp.h>

#include "common/text.hpp"

#include <algorithm>

namespace morvatel {

void PlanRegistry::add(PlanData plan, PlanCategory category) {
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
        if (e.category == category && e.plan.width <= max_width && e.plan.depth <= max_depth) candidates.push_back(&e);
    if (candidates.empty()) return nullptr;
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
    w.len(0);  // derivation_chain
    w.boolean(p.is_master);
    w.u8(p.width);
    w.u8(p.depth);
    w.u8(p.height);
    w.len(p.cells.size());
    for (const CapturedCell& c : p.cells) {
        std::uint8_t cell[5] = {c.rx, c.ry, c.rz, static_cast<std::uint8_t>(c.block_id & 0xFF),
                                static_cast<std::uint8_t>(c.block_id >> 8)};
        w.raw(cell);
    }
    w.str("");                                                    // authored_in
    w.variant(0);                                                 // Developed
    w.variant(static_cast<std::uint32_t>(PlanKind::Building));
    std::array<std::uint8_t, 32> out{};
    unsigned int len = 0;
    EVP_Digest(w.bytes.data(), w.bytes.size(), out.data(), &len, EVP_sha256(), nullptr);
    return out;
}

}  // namespace plan

PlanData PlanData::from_imported(std::string name, std::uint8_t width, std::uint8_t depth, std::uint8_t height,
                                 std::vector<CapturedCell> cells) {
    PlanData p;
    p.version = 1;
    p.name = std::move(name);
    p.license = PlanLicense::AllRightsReserved;
    p.is_master = true;
    p.width = width;
    p.depth = depth;
    p.height = height;
    p.cells = std::move(cells);
    p.authored_in = "creative";
    p.develop_state = DevelopState::developed();
    p.kind = PlanKind::Building;
    p.derivation_chain.push_back({"", p.name, PlanLicense::AllRightsReserved, 0, plan::content_hash(p)});
    return p;
}

// ---- plaques ------------------------------------------------------------------------

namespace {

std::string read_text(Reader& r) {
    std::string s = r.str();
    if (r.ok() && !valid_utf8(s)) r.set_error("decode: string is not valid UTF-8");
    return s;
}

bool read_presence(Reader& r) {
    std::uint8_t b = r.u8();
    if (r.ok() && b > 1) r.set_error("decode: invalid tag: presence byte is not 0 or 1");
    return r.ok() && b == 1;
}

}  // namespace

void BuilderCredit::encode(Writer& w) const {
    w.str(builder_name);
    w.put(village);
    w.str(patron);
}

BuilderCredit BuilderCredit::decode(Reader& r) {
    BuilderCredit c;
    c.builder_name = read_text(r);
    if (read_presence(r)) c.village = read_text(r);
    c.patron = read_text(r);
    return c;
}

void ArchitectPlaqueData::encode(Writer& w) const {
    w.put(derivation_chain);
    w.str(authored_in);
    w.put(builder);
}

ArchitectPlaqueData ArchitectPlaqueData::decode(Reader& r) {
    ArchitectPlaqueData d;
    // Each link is at least two empty strings, a variant, a tick and a hash.
    std::size_t links = r.len(60);
    for (std::size_t i = 0; i < links && r.ok(); ++i) d.derivation_chain.push_back(DerivationLink::decode(r));
    d.authored_in = read_text(r);
    if (read_presence(r)) d.builder = BuilderCredit::decode(r);
    if (!r.ok()) return {};
    return d;
}

}  // namespace morvatel
