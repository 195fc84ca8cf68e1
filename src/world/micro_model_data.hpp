// The shape of a micro model as designs store it: sub-voxels of ordinary
// blocks in an 8³ or 16³ grid, with where the shape came from.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/binary.hpp"
#include "world/item.hpp"

namespace morvatel {

struct MicroVoxel {
    std::uint8_t mx = 0;
    std::uint8_t my = 0;  // up
    std::uint8_t mz = 0;
    std::uint16_t block_id = 0;  // 0 leaves the cell empty
    bool operator==(const MicroVoxel&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &MicroVoxel::mx, &MicroVoxel::my, &MicroVoxel::mz, &MicroVoxel::block_id};
};

// Why a plan cannot become a micro model, in the order they are checked.
enum class BakeRefusal : std::uint8_t { BadScale, EmptyVolume, TooLarge, OutOfBounds };
std::string_view bake_refusal_name(BakeRefusal r);

struct MicroModelData {
    std::uint8_t version = 1;
    std::uint8_t resolution = 16;    // 8 or 16 sub-voxels an edge
    std::vector<MicroVoxel> voxels;  // a later voxel at the same cell wins
    std::string author_npub;
    std::vector<DerivationLink> derivation_chain;

    bool operator==(const MicroModelData&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &MicroModelData::version, &MicroModelData::resolution, &MicroModelData::voxels,
        Via<&MicroModelData::author_npub, Utf8Text>{}, &MicroModelData::derivation_chain};

    // The plan's cells as sub-voxels, keeping its author and lineage.
    static std::expected<MicroModelData, BakeRefusal> from_plan(const PlanData& plan, std::uint8_t resolution);
};

}  // namespace morvatel
