// A drying rack's eight places, where green logs season under open sky.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/binary.hpp"
#include "common/read_text.hpp"

namespace morvatel {

// The kind of log lying on a place; green logs are the only kind placed.
enum class LogSpecies : std::uint8_t { Green };
constexpr std::uint32_t variant_count(LogSpecies) { return 1; }

inline constexpr std::uint32_t RACK_DRY_STEPS = 6000;
inline constexpr std::size_t RACK_PLACES = 8;

struct RackSlot {
    std::optional<LogSpecies> species{};
    std::uint32_t progress = 0;  // stops growing at RACK_DRY_STEPS
    bool mature() const { return species && progress >= RACK_DRY_STEPS; }
    bool operator==(const RackSlot&) const = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&RackSlot::species, OptionalRule<CheckedEnum<LogSpecies>>>{}, &RackSlot::progress};
};

struct DryingRackData {
    std::array<RackSlot, RACK_PLACES> slots{};

    std::optional<std::size_t> empty_slot() const;
    bool try_place_green();
    // Frees the first mature place.
    bool take_mature();
    // The furthest place along, 0..1; 0 for an empty rack.
    float max_progress() const;

    bool operator==(const DryingRackData&) const = default;
    static constexpr auto FIELDS = std::tuple{&DryingRackData::slots};
};

namespace drying_rack {
// One drying step; the places that matured in it, in index order.
std::vector<std::size_t> tick_one(DryingRackData& rack, bool open_above);
}  // namespace drying_rack

}  // namespace morvatel
