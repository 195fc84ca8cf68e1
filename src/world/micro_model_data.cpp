#include "world/micro_model_data.hpp"

#include "common/read_text.hpp"

namespace morvatel {

void MicroVoxel::encode(Writer& w) const {
    w.u8(mx);
    w.u8(my);
    w.u8(mz);
    w.u16(block_id);
}

MicroVoxel MicroVoxel::decode(Reader& r) {
    MicroVoxel v;
    v.mx = r.u8();
    v.my = r.u8();
    v.mz = r.u8();
    v.block_id = r.u16();
    return v;
}

std::string_view bake_refusal_name(BakeRefusal r) {
    switch (r) {
        case BakeRefusal::BadScale: return "BadScale";
        case BakeRefusal::EmptyVolume: return "EmptyVolume";
        case BakeRefusal::TooLarge: return "TooLarge";
        case BakeRefusal::OutOfBounds: return "OutOfBounds";
    }
    return "BadScale";
}

void MicroModelData::encode(Writer& w) const {
    w.u8(version);
    w.u8(resolution);
    w.len(voxels.size());
    for (const MicroVoxel& v : voxels) v.encode(w);
    w.str(author_npub);
    w.len(derivation_chain.size());
    for (const DerivationLink& l : derivation_chain) w.put(l);
}

MicroModelData MicroModelData::decode(Reader& r) {
    MicroModelData m;
    m.version = r.u8();
    m.resolution = r.u8();
    std::size_t n = r.len(5);
    m.voxels.reserve(n);
    for (std::size_t i = 0; i < n && r.ok(); ++i) m.voxels.push_back(MicroVoxel::decode(r));
    m.author_npub = read_utf8_text(r);
    // A link is at least two lengths, a variant, a time and a digest.
    std::size_t links = r.len(8 + 8 + 4 + 8 + 32);
    m.derivation_chain.reserve(links);
    for (std::size_t i = 0; i < links && r.ok(); ++i) m.derivation_chain.push_back(r.get<DerivationLink>());
    return m;
}

std::expected<MicroModelData, BakeRefusal> MicroModelData::from_plan(const PlanData& plan, std::uint8_t resolution) {
    if (resolution != 8 && resolution != 16) return std::unexpected(BakeRefusal::BadScale);
    if (plan.cells.empty()) return std::unexpected(BakeRefusal::EmptyVolume);
    if (plan.width > resolution || plan.depth > resolution || plan.height > resolution)
        return std::unexpected(BakeRefusal::TooLarge);
    MicroModelData m;
    m.resolution = resolution;
    m.voxels.reserve(plan.cells.size());
    for (const CapturedCell& c : plan.cells) {
        if (c.rx >= resolution || c.ry >= resolution || c.rz >= resolution)
            return std::unexpected(BakeRefusal::OutOfBounds);
        m.voxels.push_back({c.rx, c.ry, c.rz, c.block_id});
    }
    m.author_npub = plan.author_npub;
    m.derivation_chain = plan.derivation_chain;
    return m;
}

}  // namespace morvatel
