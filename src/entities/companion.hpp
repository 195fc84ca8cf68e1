// Cats, parrots and foxes.
#pragma once

#include <cstdint>

#include "entities/tameable.hpp"

namespace morvatel {

enum class CompanionState : std::uint8_t { Follow, Stay, Wander, Perch };
// Must be raised together with the enum when a state is added.
constexpr std::uint32_t variant_count(CompanionState) { return 4; }

// Starts out as Follow, but dispatch_companions passes over a companion with no owner, whatever
// its state.
struct CompanionData {
    OwnershipData ownership;
    CompanionState state = CompanionState::Follow;
    bool operator==(const CompanionData&) const = default;
};

void write_companion_state(Writer& w, CompanionState s);
CompanionState read_companion_state(Reader& r);

}  // namespace morvatel
