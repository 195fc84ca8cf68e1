/*
 * Writes an item frame as its slot followed by one rotation byte, and reads them back in that
 * order.
 */
#include "world/item_frame.hpp"

namespace morvatel {

void ItemFrameData::encode(Writer& w) const {
    write_slot(w, item);
    w.u8(rotation);
}

ItemFrameData ItemFrameData::decode(Reader& r) {
    ItemFrameData f;
    f.item = read_slot(r);
    f.rotation = r.u8() & 7;  // only eighths exist
    return f;
}

}  // namespace morvatel
