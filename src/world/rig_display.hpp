// A posed rigged model standing in the world; the world keeps a list of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/binary.hpp"

namespace morvatel {

enum class SkeletonKind : std::uint8_t { Biped, Quadruped, Bird, Fish, SwayingPlant };
constexpr std::uint32_t variant_count(SkeletonKind) { return 5; }

struct RiggedPart {
    std::uint64_t skeleton_part = 0;        // index into the skeleton's part table
    std::uint16_t micro_model_block = 0;    // 0: bare, not drawn
    std::optional<std::array<float, 3>> pivot_override;

    bool operator==(const RiggedPart&) const = default;
    void encode(Writer& w) const;
    static RiggedPart decode(Reader& r);
};

struct RiggedModel {
    SkeletonKind kind = SkeletonKind::Biped;
    std::string name;
    std::vector<RiggedPart> parts;

    bool operator==(const RiggedModel&) const = default;
    void encode(Writer& w) const;
    static RiggedModel decode(Reader& r);
};

struct RigDisplay {
    std::array<float, 3> pos{};
    float yaw = 0.0f;  // radians
    RiggedModel rig;

    bool operator==(const RigDisplay&) const = default;
    void encode(Writer& w) const;
    static RigDisplay decode(Reader& r);
};

}  // namespace morvatel
