#include "world/block_entity_records.hpp"
#include "common/read_text.hpp"

namespace morvatel {

namespace {

template <class E>
E read_enum(Reader& r) {
    return static_cast<E>(read_variant_index(r, variant_count(E{})));
}

void write_enum(Writer& w, auto e) { w.variant(static_cast<std::uint32_t>(e)); }

}  // namespace

void FurnaceData::encode(Writer& w) const {
    write_slot(w, input);
    write_slot(w, fuel);
    write_slot(w, output);
    w.u32(cook_progress);
    w.u32(cook_time);
    w.u32(burn_ticks);
    w.boolean(lit);
}

FurnaceData FurnaceData::decode(Reader& r) {
    FurnaceData f;
    f.input = read_slot(r);
    f.fuel = read_slot(r);
    f.output = read_slot(r);
    f.cook_progress = r.u32();
    f.cook_time = r.u32();
    f.burn_ticks = r.u32();
    f.lit = r.boolean();
    return f;
}

void CookSlot::encode(Writer& w) const {
    w.boolean(material.has_value());
    if (material) write_enum(w, *material);
    w.u32(progress);
}

CookSlot CookSlot::decode(Reader& r) {
    CookSlot s;
    if (r.boolean()) s.material = read_enum<MaterialId>(r);
    s.progress = r.u32();
    return s;
}

void CampfireData::encode(Writer& w) const {
    w.u32(fuel_ticks);
    for (const auto& s : slots) s.encode(w);
    w.u32(smoke_ticks);
    w.u32(ember_ticks);
    w.boolean(raid_warning);
}

CampfireData CampfireData::decode(Reader& r) {
    CampfireData c;
    c.fuel_ticks = r.u32();
    for (auto& s : c.slots) s = CookSlot::decode(r);
    c.smoke_ticks = r.u32();
    c.ember_ticks = r.u32();
    c.raid_warning = r.boolean();
    return c;
}

void WorkstationState::encode(Writer& w) const {
    write_slot(w, input);
    write_slot(w, secondary);
    write_slot(w, output);
    w.u64(progress);
}

WorkstationState WorkstationState::decode(Reader& r) {
    WorkstationState s;
    s.input = read_slot(r);
    s.secondary = read_slot(r);
    s.output = read_slot(r);
    s.progress = r.u64();
    return s;
}

void TradeOwner::encode(Writer& w) const {
    w.variant(static_cast<std::uint32_t>(value.index()));
    if (const auto* slot = std::get_if<std::uint64_t>(&value)) w.u64(*slot);
    else w.str(std::get<std::string>(value));
}

TradeOwner TradeOwner::decode(Reader& r) {
    if (read_variant_index(r, 2) == 0) return local(r.u64());
    return npub(read_utf8_text(r));
}

void VendorData::encode(Writer& w) const {
    w.put(owner);
    w.boolean(mode.has_value());
    if (mode) write_enum(w, *mode);
    write_slot(w, goods);
    write_slot(w, barter_request);
    w.u32(price);
    w.u32(stock);
    w.u64(escrow);
    w.u64(last_sale_tick);
    w.u32(bundle_size);
}

VendorData VendorData::decode(Reader& r) {
    VendorData v;
    v.owner = r.get<std::optional<VendorOwner>>();
    if (r.boolean()) v.mode = read_enum<VendorMode>(r);
    v.goods = read_slot(r);
    v.barter_request = read_slot(r);
    v.price = r.u32();
    v.stock = r.u32();
    v.escrow = r.u64();
    v.last_sale_tick = r.u64();
    v.bundle_size = r.u32();
    return v;
}

void TipJarData::encode(Writer& w) const {
    w.put(owner);
    w.u64(in_jar);
    w.u64(last_tip_tick);
    w.u64(lifetime_received);
}

TipJarData TipJarData::decode(Reader& r) {
    TipJarData t;
    t.owner = r.get<std::optional<TipJarOwner>>();
    t.in_jar = r.u64();
    t.last_tip_tick = r.u64();
    t.lifetime_received = r.u64();
    return t;
}

void AuctionData::encode(Writer& w) const {
    owner.encode(w);
    write_slot(w, offering);
    w.u64(reserve);
    w.u64(high_bid);
    w.put(high_bidder);
    w.u64(last_bid);
    w.u64(end_tick);
    w.boolean(started);
    w.boolean(ended);
    w.u64(proceeds);
}

AuctionData AuctionData::decode(Reader& r) {
    AuctionData a;
    a.owner = AuctionOwner::decode(r);
    a.offering = read_slot(r);
    a.reserve = r.u64();
    a.high_bid = r.u64();
    a.high_bidder = r.get<std::optional<std::uint64_t>>();
    a.last_bid = r.u64();
    a.end_tick = r.u64();
    a.started = r.boolean();
    a.ended = r.boolean();
    a.proceeds = r.u64();
    return a;
}

void GraveData::encode(Writer& w) const {
    write_slots(w, slots);
    w.u32(time_of_day);
}

GraveData GraveData::decode(Reader& r) {
    GraveData g;
    g.slots = read_slots(r);
    g.time_of_day = r.u32();
    return g;
}

void HiveData::encode(Writer& w) const {
    w.u8(reserved);
    w.u8(honey);
}

HiveData HiveData::decode(Reader& r) {
    HiveData h;
    h.reserved = r.u8();
    h.honey = r.u8();
    return h;
}

void PowerDeviceData::encode(Writer& w) const {
    write_enum(w, kind);
    write_enum(w, facing);
    w.boolean(active);
    w.i32(timer);
    w.put(burner);
    write_enum(w, gate_op);
    w.boolean(aimed);
}

PowerDeviceData PowerDeviceData::decode(Reader& r) {
    PowerDeviceData d;
    d.kind = read_enum<PowerDeviceKind>(r);
    d.facing = read_enum<Facing>(r);
    d.active = r.boolean();
    d.timer = r.i32();
    d.burner = r.get<std::optional<FurnaceData>>();
    d.gate_op = read_enum<GateOp>(r);
    d.aimed = r.boolean();
    return d;
}

void DispenserData::encode(Writer& w) const {
    contents.encode(w);
    w.boolean(was_powered);
}

DispenserData DispenserData::decode(Reader& r) {
    DispenserData d;
    d.contents = ChestData::decode(r);
    d.was_powered = r.boolean();
    return d;
}

}  // namespace morvatel
