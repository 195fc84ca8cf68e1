#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "entities/tameable.hpp"
#include "world/item.hpp"

namespace morvatel {

enum class HorseAiKind : std::uint8_t { Idle, Wander, Flee };
constexpr std::uint32_t variant_count(HorseAiKind) { return 3; }
constexpr bool horse_kind_has_target(HorseAiKind k) { return k == HorseAiKind::Flee; }

// The stored keeper is one byte; a world save carries larger numbers beside it.
struct KeeperByteRule {
    template <class W>
    static void put(W& w, const std::optional<std::uint64_t>& kept_by) {
        std::optional<std::uint8_t> stored;
        if (kept_by) stored = static_cast<std::uint8_t>(std::min<std::uint64_t>(*kept_by, UINT8_MAX));
        w.put(stored);
    }
    static std::optional<std::uint64_t> get(Reader& r) {
        if (auto stored = r.get<std::optional<std::uint8_t>>()) return *stored;
        return std::nullopt;
    }
};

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
    std::optional<std::uint64_t> kept_by;  // the keeper's owner number
    std::optional<ChestData> pack;

    bool operator==(const HorseData&) const = default;
    // The pack is not in the list: it is saved beside the record.
    static constexpr auto FIELDS = std::tuple{
        Via<&HorseData::state, AiStateRule<HorseAiState, horse_kind_has_target>>{}, &HorseData::last_retarget_tick,
        &HorseData::wander_target, Via<&HorseData::kept_by, KeeperByteRule>{}};
};

namespace horse_ai {

enum class HorseOrder : std::uint8_t { WalkTo, FleeFrom, Hold };
struct HorseStep {
    HorseData data;
    HorseOrder order = HorseOrder::Hold;
    std::array<float, 3> point{};
};
// A horse that was hit (slot, where the attacker stands, tick of the hit).
struct HorseThreat {
    std::uint64_t slot = 0;
    std::array<float, 3> position{};
    std::uint64_t hit_tick = 0;
};

// One step of a horse, donkey or mule; pure.
HorseStep tick_horse(HorseData horse, std::array<float, 3> position, std::optional<HorseThreat> threat,
                     std::uint64_t tick);

}  // namespace horse_ai

}  // namespace morvatel
