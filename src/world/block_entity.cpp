#include "world/block_entity.hpp"

#include <algorithm>

namespace morvatel {

namespace {

template <std::size_t I = 0>
void decode_alternative(BlockEntityData& out, std::uint32_t index, Reader& r) {
    using Variant = decltype(BlockEntityData::value);
    if constexpr (I < std::variant_size_v<Variant>) {
        if (index != I) return decode_alternative<I + 1>(out, index, r);
        using T = std::variant_alternative_t<I, Variant>;
        if constexpr (std::is_same_v<T, LatentPrint>) out.value = LatentPrint{r.get<PlanData>()};
        else out.value = r.get<T>();
    }
}

}  // namespace

void BlockEntityData::encode(Writer& w) const {
    w.variant(static_cast<std::uint32_t>(value.index()));
    std::visit(
        [&](const auto& payload) {
            if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, LatentPrint>) w.put(payload.plan);
            else w.put(payload);
        },
        value);
}

BlockEntityData BlockEntityData::decode(Reader& r) {
    BlockEntityData d;
    std::uint32_t index = read_variant_index(r, variant_count(BlockEntityKind{}));
    if (!r.ok()) return d;
    decode_alternative(d, index, r);
    if (!r.ok()) d = BlockEntityData{};
    return d;
}

void FaceAttachment::encode(Writer& w) const {
    w.variant(static_cast<std::uint32_t>(value.index()));
    if (const auto* o = std::get_if<OverlayAttachment>(&value)) w.u16(o->block);
    else if (const auto* b = std::get_if<BlueprintAttachment>(&value)) w.put(b->plan.get());
}

FaceAttachment FaceAttachment::decode(Reader& r) {
    switch (static_cast<FaceAttachmentKind>(read_variant_index(r, variant_count(FaceAttachmentKind{})))) {
    case FaceAttachmentKind::Overlay: return overlay(r.u16());
    case FaceAttachmentKind::BlankPaper: return blank_paper();
    case FaceAttachmentKind::Blueprint: return blueprint(r.get<PlanData>());
    }
    return blank_paper();
}

CampfireData& WorldBlockEntities::campfire_at_mut_or_default(BlockPos p) {
    auto& entry = block_entities[p];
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
    if (const auto* sheet = std::get_if<BlueprintAttachment>(&attachment.value);
        sheet && sheet->plan.get().develop_state.latent)
        latent_sites.insert(p);
    face_attachments[p][slot] = std::move(attachment);
}

std::optional<FaceAttachment> WorldBlockEntities::remove_face_attachment(BlockPos p, std::size_t slot) {
    if (slot >= FACE_SLOTS) return std::nullopt;
    auto it = face_attachments.find(p);
    if (it == face_attachments.end()) return std::nullopt;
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
