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

RaidScheduler RaidScheduler::decode(Reader& r) {
    RaidScheduler s;
    s.next_raid_id = r.u32();
    s.last_run_period = r.u64();
    return s;
}

Raid Raid::decode(Reader& r) {
    Raid raid;
    raid.id = r.u32();
    raid.village_id.x = r.i32();
    raid.village_id.z = r.i32();
    raid.village_anchor = get_block_pos(r);
    raid.wave_kind = r.get<WaveKind>();
    raid.treasury_drain = r.u64();
    raid.contribution_table = r.get<std::vector<std::pair<std::uint64_t, std::uint32_t>>>();
    raid.killing_blow = r.get<std::optional<std::uint64_t>>();
    raid.warning_at_tick = r.u64();
    raid.spawn_at_tick = r.get<std::optional<std::uint64_t>>();
    raid.status = r.get<RaidStatus>();
    raid.mobs_alive = r.u32();
    raid.mobs_total = r.u32();
    return raid;
}

HostileAct HostileAct::decode(Reader& r) {
    HostileAct a;
    a.kind = r.get<HostileActKind>();
    a.x = r.i32();
    a.y = r.i32();
    a.z = r.i32();
    a.tick = r.u64();
    return a;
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

ActiveBounty ActiveBounty::decode(Reader& r) {
    ActiveBounty b;
    b.id = r.u32();
    b.template_idx = r.u64();
    b.issued_tick = r.u64();
    return b;
}

TavrikState TavrikState::decode(Reader& r) {
    TavrikState t;
    if (r.boolean()) t.home = get_block_pos(r);
    t.has_greeted = r.boolean();
    t.has_gifted = r.boolean();
    t.schematic_gifted = r.boolean();
    t.waved_off = r.boolean();
    t.last_initiated_tick = r.u64();
    t.enabled = r.boolean();
    return t;
}

void PlotData::encode(Writer& w) const {
    w.put(owner);
    put_block_pos(w, marker);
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
