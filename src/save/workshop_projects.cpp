/*
 * Turns workshop projects into save bytes and back. encode_project and decode_project must agree
 * field by field, since nothing in the bytes names a field. Read errors collect in the Reader, and
 * WorkshopProjects::decode checks them once at the end.
 */
#include "save/workshop_projects.hpp"

namespace morvatel {

EditBuffer EditBuffer::filled(std::uint16_t block) {
    EditBuffer b;
    b.cells.fill(block);
    return b;
}

void encode_project(Writer& w, const WorkshopProject& p) {
    w.u32(p.id);
    // The alternative's index is the stored tag, so reordering the variant would change what
    // existing saves mean. Block and mob add a payload; an avatar is the tag alone.
    w.variant(static_cast<std::uint32_t>(p.target.v.index()));
    if (auto* b = std::get_if<WorkshopTarget::Block>(&p.target.v)) w.u16(b->block_id);
    if (auto* m = std::get_if<WorkshopTarget::Mob>(&p.target.v)) write_mob_type(w, m->mob);
    w.u32(p.mode);
    for (std::int32_t c : p.origin) w.i32(c);
    w.u8(p.inflation);
    w.u32(static_cast<std::uint32_t>(p.state));
    w.variant(static_cast<std::uint32_t>(p.paint.v.index()));
    if (auto* f = std::get_if<WorkshopPaint::Faces>(&p.paint.v)) w.put(f->faces);
    if (auto* m = std::get_if<WorkshopPaint::Mob>(&p.paint.v)) {
        w.len(m->parts.size());
        for (const auto& [part, faces] : m->parts) {
            w.u8(part);
            w.put(faces);
        }
    }
}

// Does a full encode into a throwaway Writer, so the size cannot drift from the format but costs
// as much as encoding.
std::size_t encoded_project_size(const WorkshopProject& p) {
    Writer w;
    encode_project(w, p);
    return w.bytes.size();
}

namespace {

WorkshopProject decode_project(Reader& r) {
    WorkshopProject p;
    p.id = r.u32();
    switch (r.variant(3)) {
        case 0: p.target.v = WorkshopTarget::Block{r.u16()}; break;
        case 1: p.target.v = WorkshopTarget::Mob{read_mob_type(r)}; break;
        default: p.target.v = WorkshopTarget::Avatar{}; break;
    }
    p.mode = static_cast<std::uint8_t>(r.variant(2));
    for (std::int32_t& c : p.origin) c = r.i32();
    p.inflation = r.u8();
    p.state = static_cast<ProjectState>(r.variant(3));
    switch (r.variant(3)) {
        case 0: break;
        case 1: p.paint.v = WorkshopPaint::Faces{r.get<AuthoredFaces>()}; break;
        default: {
            WorkshopPaint::Mob m;
            // A pair is at least a part byte and six empty face lengths.
            std::size_t n = r.len(1 + 6 * 8);
            for (std::size_t i = 0; i < n && r.ok(); ++i) {
                std::uint8_t part = r.u8();
                m.parts.emplace_back(part, r.get<AuthoredFaces>());
            }
            p.paint.v = std::move(m);
        }
    }
    return p;
}

}  // namespace

WorkshopProjects WorkshopProjects::decode(Reader& r) {
    WorkshopProjects out;
    // The smallest project: id, target, mode, origin, inflation, state, paint.
    std::size_t n = r.len(4 + 4 + 4 + 12 + 1 + 4 + 4);
    // The minimum passed above is 33 bytes, with target and paint counted as bare tags. The loop
    // also stops at the first failed read.
    for (std::size_t i = 0; i < n && r.ok(); ++i) {
        WorkshopProject p = decode_project(r);
        // An avatar project is dropped only after being decoded in full, which leaves the reader
        // at the next project.
        if (!p.target.is_avatar()) out.projects.push_back(std::move(p));
    }
    out.next_id = r.u32();
    // One failed read discards the whole set, including projects that decoded well.
    if (!r.ok()) return {};
    return out;
}

}  // namespace morvatel
