// Who owns a pet. An empty key means wild; local players are "local-player-{slot}".
#pragma once

#include <cstdint>
#include <string>

#include "common/binary.hpp"

namespace morvatel {

struct OwnershipData {
    std::string owner_pubkey;
    std::uint64_t last_owner_damage_tick = 0;
    std::uint64_t last_owner_attack_tick = 0;

    bool is_owned() const { return !owner_pubkey.empty(); }
    bool operator==(const OwnershipData&) const = default;
    void encode(Writer& w) const;
    static OwnershipData decode(Reader& r);
};

}  // namespace morvatel
