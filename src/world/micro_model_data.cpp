/*
 * Turns a captured plan into a voxel model on a grid of 8 or 16 a side, or returns the first
 * reason for refusal it meets, which can also be given as text.
 */
#include "world/micro_model_data.hpp"

#include "common/read_text.hpp"

namespace morvatel {

std::string_view bake_refusal_name(BakeRefusal r) {
    switch (r) {
        case BakeRefusal::BadScale: return "BadScale";
        case BakeRefusal::EmptyVolume: return "EmptyVolume";
        case BakeRefusal::TooLarge: return "TooLarge";
        case BakeRefusal::OutOfBounds: return "OutOfBounds";
    }
    // A value that matches no case above also reads as BadScale.
    return "BadScale";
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
        // The plan's stated size doesn't bound its cells, so each one is checked too: at
        // resolution 8, coordinate 7 passes and 8 refuses the whole plan, dropping the voxels
        // gathered so far.
        if (c.rx >= resolution || c.ry >= resolution || c.rz >= resolution)
            return std::unexpected(BakeRefusal::OutOfBounds);
        m.voxels.push_back({c.rx, c.ry, c.rz, c.block_id});
    }
    m.author_npub = plan.author_npub;
    m.derivation_chain = plan.derivation_chain;
    return m;
}

}  // namespace morvatel
