/*
 * Converts rigged models and their placement to and from bytes; each decode must read fields in
 * exactly the order its encode writes them, and leaves checking the reader for errors to its
 * caller.
 */
#include "world/rig_display.hpp"

#include "world/item.hpp"
#include "common/read_text.hpp"

namespace morvatel {

void RiggedPart::encode(Writer& w) const {
    w.u64(skeleton_part);
    w.u16(micro_model_block);
    w.put(pivot_override);
}

RiggedPart RiggedPart::decode(Reader& r) {
    RiggedPart p;
    p.skeleton_part = r.u64();
    p.micro_model_block = r.u16();
    p.pivot_override = r.get<std::optional<std::array<float, 3>>>();
    return p;
}

void RiggedModel::encode(Writer& w) const {
    w.variant(static_cast<std::uint32_t>(kind));
    w.str(name);
    w.put(parts);
}

RiggedModel RiggedModel::decode(Reader& r) {
    RiggedModel m;
    // The stored index becomes an enum by a plain cast, so the number of kinds is passed along as
    // its bound.
    m.kind = static_cast<SkeletonKind>(read_variant_index(r, variant_count(SkeletonKind{})));
    m.name = read_utf8_text(r);
    m.parts = r.get<std::vector<RiggedPart>>();
    return m;
}

void RigDisplay::encode(Writer& w) const {
    w.put(pos);
    w.f32(yaw);
    rig.encode(w);
}

RigDisplay RigDisplay::decode(Reader& r) {
    RigDisplay d;
    d.pos = r.get<std::array<float, 3>>();
    d.yaw = r.f32();
    d.rig = RiggedModel::decode(r);
    return d;
}

}  // namespace morvatel
