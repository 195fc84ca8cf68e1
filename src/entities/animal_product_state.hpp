#pragma once

#include <cstdint>
#include <optional>

namespace morvatel {

// Tick at which the animal last gave an egg, milk or wool; empty until then.
struct AnimalProductState {
    std::optional<std::uint64_t> last_tick;
};

}  // namespace morvatel
