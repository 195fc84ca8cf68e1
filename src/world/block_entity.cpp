/*
 * Changes the block entity and face attachment maps, keeping latent_sites a superset of where
 * latent plans lie. Laying a latent sheet adds its position, while a removal drops it only if the
 * other map holds nothing there.
 */
#include "world/block_entity.hpp"

#include <algorithm>

namespace morvatel {

CampfireData& WorldBlockEntities::campfire_at_mut_or_default(BlockPos p) {
    auto& entry = block_entities[p];
    // A fresh entry already holds a default campfire, the first alternative, so only another kind
    // is replaced.
    if (!std::holds_alternative<CampfireData>(entry.value)) entry.value = CampfireData{};
    return std::get<CampfireData>(entry.value);
}

const FaceAttachment* WorldBlockEntities::face_attachment_at(BlockPos p, std::size_t slot) const {
    if (slot >= FACE_SLOTS) return nullptr;
    auto it = face_attachments.find(p);
    if (it == face_attachments.end() || !it->second[slot]) return nullptr;
    return &*it->second[slot];
}

void WorldBlockEntities::set_face_attachment(BlockPos p, std::size_t slot, FaceAttachment attachment) {
    if (slot >= FACE_SLOTS) return;
    // Must come before the move below, which empties the attachment.
    if (const auto* sheet = std::get_if<BlueprintAttachment>(&attachment.value);
        sheet && sheet->plan.get().develop_state.latent)
        latent_sites.insert(p);
    face_attachments[p][slot] = std::move(attachment);
}

std::optional<FaceAttachment> WorldBlockEntities::remove_face_attachment(BlockPos p, std::size_t slot) {
    if (slot >= FACE_SLOTS) return std::nullopt;
    auto it = face_attachments.find(p);
    if (it == face_attachments.end()) return std::nullopt;
    // A plain move would leave the optional engaged, and the check below would count it as filled.
    std::optional<FaceAttachment> taken = std::exchange(it->second[slot], std::nullopt);
    if (std::ranges::none_of(it->second, [](const auto& s) { return s.has_value(); })) face_attachments.erase(it);
    return taken;
}

FaceSlots WorldBlockEntities::remove_face_attachments_at(BlockPos p) {
    auto node = face_attachments.extract(p);
    if (!block_entities.contains(p)) latent_sites.erase(p);
    return node ? std::move(node.mapped()) : FaceSlots{};
}

}  // namespace morvatel
