#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "world/item.hpp"

namespace morvatel {

enum class HorseAiKind : std::uint8_t { Idle, Wander, Flee };

struct HorseAiState {
    HorseAiKind kind = HorseAiKind::Idle;
    std::uint64_t target = 0;  // player index, Flee only
    std::uint64_t until = 0;
    bool operator==(const HorseAiState&) const = default;
};

// Horses, donkeys and mules. The pack is saved beside the record, not in it.
struct HorseData {
    HorseAiState state;
    std::uint64_t last_retarget_tick = 0;
    std::optional<std::array<float, 3>> wander_target;
    std::optional<std::uint8_t> kept_by;
    std::optional<ChestData> pack;

    bool operator==(const HorseData&) const = default;
    void encode(Writer& w) const;
    static HorseData decode(Reader& r);
};

}  // namespace morvatel
