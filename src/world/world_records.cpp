/*
 * Writes and reads plot, hub and position records, and reads waypoints, as fields in a fixed
 * order. No names go with the values, so encode and decode must list the same fields in the same
 * sequence; changing one alone would put values in the wrong fields.
 */
#include "world/world_records.hpp"
#include "common/read_text.hpp"

namespace morvatel {

void put_block_pos(Writer& w, const BlockPos& p) {
    w.i32(p.x);
    w.i32(p.y);
    w.i32(p.z);
}

BlockPos get_block_pos(Reader& r) {
    BlockPos p;
    p.x = r.i32();
    p.y = r.i32();
    p.z = r.i32();
    return p;
}

Waypoint Waypoint::decode(Reader& r) {
    Waypoint w;
    w.id = r.u32();
    w.name = read_utf8_text(r);
    w.pos = get_block_pos(r);
    w.colour = r.get<std::array<std::uint8_t, 3>>();
    w.kind = r.get<WaypointKind>();
    return w;
}

void PlotData::encode(Writer& w) const {
    w.put(owner);
    put_block_pos(w, marker);
    // The bounds go out in axis pairs, x then z, rather than as two corners.
    w.i32(min_x);
    w.i32(max_x);
    w.i32(min_z);
    w.i32(max_z);
}

PlotData PlotData::decode(Reader& r) {
    PlotData p;
    p.owner = r.get<PlotOwner>();
    p.marker = get_block_pos(r);
    p.min_x = r.i32();
    p.max_x = r.i32();
    p.min_z = r.i32();
    p.max_z = r.i32();
    return p;
}

void MarketHubData::encode(Writer& w) const {
    w.put(owner);
    put_block_pos(w, bell);
    w.i32(radius);
}

MarketHubData MarketHubData::decode(Reader& r) {
    MarketHubData h;
    h.owner = r.get<HubOwner>();
    h.bell = get_block_pos(r);
    h.radius = r.i32();
    return h;
}

}  // namespace morvatel
