// A posed rigged model standing in the world; the world keeps a list of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/binary.hpp"
#include "common/read_text.hpp"

namespace morvatel {

enum class SkeletonKind : std::uint8_t { Biped, Quadruped, Bird, Fish, SwayingPlant };
constexpr std::uint32_t variant_count(SkeletonKind) { return 5; }

struct RiggedPart {
    std::uint64_t skeleton_part = 0;        // index into the skeleton's part table
    std::uint16_t micro_model_block = 0;    // 0: bare, not drawn
    std::optional<std::array<float, 3>> pivot_override;

    bool operator==(const RiggedPart&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &RiggedPart::skeleton_part, &RiggedPart::micro_model_block, &RiggedPart::pivot_override};
};

struct RiggedModel {
    SkeletonKind kind = SkeletonKind::Biped;
    std::string name;
    std::vector<RiggedPart> parts;

    bool operator==(const RiggedModel&) const = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&RiggedModel::kind, CheckedEnum<SkeletonKind>>{}, Via<&RiggedModel::name, Utf8Text>{},
        &RiggedModel::parts};
};

struct RigDisplay {
    std::array<float, 3> pos{};
    float yaw = 0.0f;  // radians
    RiggedModel rig;

    bool operator==(const RigDisplay&) const = default;
    static constexpr auto FIELDS = std::tuple{&RigDisplay::pos, &RigDisplay::yaw, &RigDisplay::rig};
};

}  // namespace morvatel
