// Who owns a pet. An empty key means wild; local players are "local-player-{slot}".
#pragma once

#include <cstdint>
#include <string>

#include "common/binary.hpp"
#include "common/read_text.hpp"

namespace morvatel {

// An owner key: any text whose bytes group as UTF-8 sequences.
struct OwnerKeyRule {
    template <class W>
    static void put(W& w, const std::string& key) {
        w.str(key);
    }
    static std::string get(Reader& r);
};

// A pet's AI state: its kind, then the target and the tick it lasts until only
// for the kinds that chase or flee something.
template <class State, bool (*HasTarget)(decltype(State::kind))>
struct AiStateRule {
    using Kind = decltype(State::kind);
    template <class W>
    static void put(W& w, const State& s) {
        w.variant(static_cast<std::uint32_t>(s.kind));
        if (HasTarget(s.kind)) {
            w.u64(s.target);
            w.u64(s.until);
        }
    }
    static State get(Reader& r) {
        State s;
        s.kind = static_cast<Kind>(read_variant_index(r, variant_count(Kind{})));
        if (HasTarget(s.kind)) {
            s.target = r.u64();
            s.until = r.u64();
        }
        return s;
    }
    static constexpr std::size_t MIN_SIZE = 4;
};

struct OwnershipData {
    std::string owner_pubkey;
    std::uint64_t last_owner_damage_tick = 0;
    std::uint64_t last_owner_attack_tick = 0;

    bool is_owned() const { return !owner_pubkey.empty(); }
    bool operator==(const OwnershipData&) const = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&OwnershipData::owner_pubkey, OwnerKeyRule>{}, &OwnershipData::last_owner_damage_tick,
        &OwnershipData::last_owner_attack_tick};
};

}  // namespace morvatel
