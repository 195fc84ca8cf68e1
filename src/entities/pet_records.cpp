// Stored forms of the pet records.
#include <algorithm>

#include "entities/companion.hpp"
#include "entities/horse_ai.hpp"
#include "entities/tameable.hpp"
#include "entities/virurare.hpp"
#include "entities/wolf.hpp"

namespace morvatel {

namespace {
std::string read_utf8_key(Reader& r) {
    std::string s = r.str();
    std::size_t i = 0;
    while (r.ok() && i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool ok = n != 0 && i + n <= s.size() && !(n == 2 && c < 0xC2);
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (!ok) r.set_error("decode: owner key is not valid UTF-8");
        i += n ? n : 1;
    }
    return s;
}
}  // namespace

void OwnershipData::encode(Writer& w) const {
    w.str(owner_pubkey);
    w.u64(last_owner_damage_tick);
    w.u64(last_owner_attack_tick);
}

OwnershipData OwnershipData::decode(Reader& r) {
    OwnershipData o;
    o.owner_pubkey = read_utf8_key(r);
    o.last_owner_damage_tick = r.u64();
    o.last_owner_attack_tick = r.u64();
    return o;
}

void WolfData::encode(Writer& w) const {
    w.variant(static_cast<std::uint32_t>(state.kind));
    if (state.kind == WolfAiKind::AttackHostile || state.kind == WolfAiKind::AttackRecentAttacker) {
        w.u64(state.target);
        w.u64(state.until);
    }
    ownership.encode(w);
}

WolfData WolfData::decode(Reader& r) {
    WolfData d;
    d.state.kind = static_cast<WolfAiKind>(read_variant_index(r, 5));
    if (d.state.kind == WolfAiKind::AttackHostile || d.state.kind == WolfAiKind::AttackRecentAttacker) {
        d.state.target = r.u64();
        d.state.until = r.u64();
    }
    d.ownership = OwnershipData::decode(r);
    return d;
}

namespace {
bool virurare_has_payload(VirurareAiKind k) {
    return k == VirurareAiKind::Flee || k == VirurareAiKind::Kick || k == VirurareAiKind::Charge;
}
}  // namespace

void VirurareData::encode(Writer& w) const {
    ownership.encode(w);
    w.variant(static_cast<std::uint32_t>(state.kind));
    if (virurare_has_payload(state.kind)) {
        w.u64(state.target);
        w.u64(state.until);
    }
    w.u32(lay_ticks_remaining);
    w.u32(feather_ticks_remaining);
}

VirurareData VirurareData::decode(Reader& r) {
    VirurareData d;
    d.ownership = OwnershipData::decode(r);
    d.state.kind = static_cast<VirurareAiKind>(read_variant_index(r, 6));
    if (virurare_has_payload(d.state.kind)) {
        d.state.target = r.u64();
        d.state.until = r.u64();
    }
    d.lay_ticks_remaining = r.u32();
    d.feather_ticks_remaining = r.u32();
    return d;
}

std::uint64_t VirurareData::encoded_size() const {
    return 36 + ownership.owner_pubkey.size() + (virurare_has_payload(state.kind) ? 16 : 0);
}

void HorseData::encode(Writer& w) const {
    w.variant(static_cast<std::uint32_t>(state.kind));
    if (state.kind == HorseAiKind::Flee) {
        w.u64(state.target);
        w.u64(state.until);
    }
    w.u64(last_retarget_tick);
    w.put(wander_target);
    // The stored keeper is one byte; a world save carries larger numbers beside it.
    std::optional<std::uint8_t> stored;
    if (kept_by) stored = static_cast<std::uint8_t>(std::min<std::uint64_t>(*kept_by, UINT8_MAX));
    w.put(stored);
}

HorseData HorseData::decode(Reader& r) {
    HorseData d;
    d.state.kind = static_cast<HorseAiKind>(read_variant_index(r, 3));
    if (d.state.kind == HorseAiKind::Flee) {
        d.state.target = r.u64();
        d.state.until = r.u64();
    }
    d.last_retarget_tick = r.u64();
    d.wander_target = r.get<std::optional<std::array<float, 3>>>();
    if (auto stored = r.get<std::optional<std::uint8_t>>()) d.kept_by = *stored;
    return d;
}

void write_companion_state(Writer& w, CompanionState s) { w.variant(static_cast<std::uint32_t>(s)); }

CompanionState read_companion_state(Reader& r) { return static_cast<CompanionState>(read_variant_index(r, 4)); }

}  // namespace morvatel
