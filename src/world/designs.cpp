#include "world/designs.hpp"

#include <algorithm>

namespace morvatel {

AuthoredFaces AuthoredFaces::blank() {
    AuthoredFaces f;
    for (auto& face : f.faces) face.assign(FACE_BYTES, 0);
    return f;
}

AuthoredFaces AuthoredFaces::decode(Reader& r) {
    AuthoredFaces f;
    for (auto& face : f.faces) {
        face = r.blob();
        if (r.ok() && face.size() != FACE_BYTES) {
            r.set_error("decode: a design face is not 16 × 16 RGBA");
            return AuthoredFaces::blank();
        }
    }
    if (!r.ok()) return AuthoredFaces::blank();
    return f;
}

std::optional<std::uint32_t> DesignLibrary::push_design(NamedDesign design) {
    design.id = next_id++;
    const std::uint32_t id = design.id;
    std::optional<std::uint32_t> dropped;
    if (designs.size() >= CAPACITY) {
        // The oldest design that is not the one in use makes room.
        auto it = std::find_if(designs.begin(), designs.end(),
                               [&](const NamedDesign& d) { return !active || d.id != *active; });
        if (it != designs.end()) {
            dropped = it->id;
            designs.erase(it);
        }
    }
    designs.push_back(std::move(design));
    active = id;
    return dropped;
}

const NamedDesign* DesignLibrary::active_design() const {
    if (!active) return nullptr;
    for (const NamedDesign& d : designs)
        if (d.id == *active) return &d;
    return nullptr;
}

std::optional<std::uint32_t> OverrideRegistry::add_block_design(NamedDesign design, std::uint16_t block,
                                                                std::uint32_t first_layer) {
    auto dropped = blocks[block].push_design(std::move(design));
    rebuild_layers(first_layer);
    return dropped;
}

void OverrideRegistry::rebuild_layers(std::uint32_t first_layer) {
    layers.clear();
    layer_images.clear();
    for (const auto& [block, library] : blocks) {
        const NamedDesign* d = library.active_design();
        if (!d || !d->faces) continue;
        for (std::uint8_t face = 0; face < 6; ++face) {
            const auto& image = d->faces->faces[face];
            if (image.size() != AuthoredFaces::FACE_BYTES) continue;
            auto same = std::find(layer_images.begin(), layer_images.end(), image);
            std::uint32_t index = static_cast<std::uint32_t>(same - layer_images.begin());
            if (same == layer_images.end()) layer_images.push_back(image);
            layers[{block, face}] = first_layer + index;
        }
    }
}

}  // namespace morvatel
