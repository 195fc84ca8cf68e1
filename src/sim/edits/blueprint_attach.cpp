/*
 * Lays blank paper or a blueprint on the top face of a solid block and finds such paper again.
 * Both lay functions make the same check and then share one step that swaps the attachment and
 * returns the one it replaced. The inventory is not touched here, so the caller takes the paper
 * and gives back what was covered.
 */
#include "sim/edits/blueprint_attach.hpp"

#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {

namespace blueprint_attach {

namespace {

bool lays_on(const World& world, const BlockRegistry& reg, BlockPos p, std::array<std::int32_t, 3> normal) {
    return normal == std::array<std::int32_t, 3>{0, 1, 0} && reg.is_solid(world.get_block(p.x, p.y, p.z));
}

Laid lay(World& world, BlockPos p, FaceAttachment a) {
    Laid out{true, std::nullopt};
    // Copied out before set_face_attachment overwrites the face; afterwards the old sheet could no
    // longer be returned.
    if (const FaceAttachment* old = world.face_attachment_at(p, TOP_FACE)) out.replaced = *old;
    world.set_face_attachment(p, TOP_FACE, std::move(a));
    return out;
}

}  // namespace

Laid lay_blank_blueprint_paper(World& world, const BlockRegistry& reg, BlockPos p, std::array<std::int32_t, 3> normal) {
    if (!lays_on(world, reg, p, normal)) return {};
    return lay(world, p, FaceAttachment::blank_paper());
}

Laid lay_blueprint_on_floor(World& world, const BlockRegistry& reg, BlockPos p, std::array<std::int32_t, 3> normal,
                            PlanData plan) {
    if (!lays_on(world, reg, p, normal)) return {};
    return lay(world, p, FaceAttachment::blueprint(std::move(plan)));
}

ItemStack recovered_item_for(const FaceAttachment& a) {
    switch (a.kind()) {
        case FaceAttachmentKind::Overlay: return {Item::block(std::get<OverlayAttachment>(a.value).block), 1};
        case FaceAttachmentKind::BlankPaper: return {Item::block(block::BLUEPRINT_PAPER), 1};
        case FaceAttachmentKind::Blueprint: return {Item::plan(std::get<BlueprintAttachment>(a.value).plan.get()), 1};
    }
    return {Item::block(block::BLUEPRINT_PAPER), 1};
}

bool is_paper(const World& world, BlockPos p) {
    const FaceAttachment* a = world.face_attachment_at(p, TOP_FACE);
    return a && a->kind() == FaceAttachmentKind::BlankPaper;
}

std::optional<BlockPos> paper_tile_under(const World& world, BlockPos p) {
    // Keeps p.y - d from overflowing: the loop goes down at most MAX_PAPER_DROP, so a lower start
    // is turned away.
    if (p.y < std::numeric_limits<std::int32_t>::min() + MAX_PAPER_DROP) return std::nullopt;
    // Starts at p itself and goes down, so the first hit is the highest.
    for (std::int32_t d = 0; d <= MAX_PAPER_DROP; ++d) {
        BlockPos q{p.x, p.y - d, p.z};
        if (is_paper(world, q)) return q;
    }
    return std::nullopt;
}

}  // namespace blueprint_attach

}  // namespace morvatel
