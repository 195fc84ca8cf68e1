// Player designs of block looks: six painted faces a design, a library of
// designs a block, and the texture layers the active ones take after the
// generated textures.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/binary.hpp"

namespace morvatel {

// Six 16 × 16 RGBA faces in the order +Y, −Y, −Z, +Z, +X, −X.
struct AuthoredFaces {
    static constexpr std::size_t FACE_BYTES = 16 * 16 * 4;
    std::array<std::vector<std::uint8_t>, 6> faces;

    // Every face transparent, each the full 1024 bytes.
    static AuthoredFaces blank();
    bool operator==(const AuthoredFaces&) const = default;
    template <class W>
    void encode(W& w) const {
        for (const auto& f : faces) w.blob(f);
    }
    // A face of any other length than 1024 fails the read: the painter and
    // the texture upload index it as a full image.
    static AuthoredFaces decode(Reader& r);
};

struct NamedDesign {
    std::uint32_t id = 0;
    std::string name;
    std::optional<AuthoredFaces> faces;
    std::string author_npub;
};

// One block's designs; the newest pushed is active.
struct DesignLibrary {
    static constexpr std::size_t CAPACITY = 16;
    std::vector<NamedDesign> designs;
    std::optional<std::uint32_t> active;
    std::uint32_t next_id = 1;

    // Returns the id of the oldest design dropped to make room, if any.
    std::optional<std::uint32_t> push_design(NamedDesign design);
    const NamedDesign* active_design() const;
};

// The designs in force and the texture layers their faces take.
struct OverrideRegistry {
    std::map<std::uint16_t, DesignLibrary> blocks;
    // (block id, face index) -> texture layer, for meshing.
    std::map<std::pair<std::uint16_t, std::uint8_t>, std::uint32_t> layers;
    // The images of the layers from the first layer on, in layer order.
    std::vector<std::vector<std::uint8_t>> layer_images;

    std::optional<std::uint32_t> add_block_design(NamedDesign design, std::uint16_t block, std::uint32_t first_layer);
    // Identical faces share one layer.
    void rebuild_layers(std::uint32_t first_layer);
};

}  // namespace morvatel
