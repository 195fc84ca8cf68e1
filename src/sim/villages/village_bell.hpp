// The village bell's houses: one per architect plaque near the bell, whose
// architects players tip a sat each. Every tip is a sat from the tipper's
// tally, paid into the architect's in-game tally kept with the world.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/state/payout.hpp"
#include "world/plan_registry.hpp"
#include "world/world.hpp"

namespace morvatel {
struct SimState;
struct PlayerRecord;
}

namespace morvatel::village_bell_ui {

inline constexpr std::int32_t HOUSE_RADIUS = 32;

struct HouseEntry {
    std::string plan_name;    // "(unknown plan)" without a lineage
    std::string author_npub;  // empty: the architect is unsigned
    std::int32_t x = 0, y = 0, z = 0;
    bool operator==(const HouseEntry&) const = default;
};

// Plaques within the radius on x and z (height never counts), by x, y, z.
std::vector<HouseEntry> collect_houses_near_bell(BlockPos bell, const std::map<BlockPos, ArchitectPlaqueData>& plaques,
                                                 std::int32_t radius);

struct TipAllResult {
    std::uint64_t credited_total = 0;
    std::uint32_t paid = 0;
    std::uint32_t blocked = 0;
    std::uint32_t unsigned_houses = 0;
    bool operator==(const TipAllResult&) const = default;
};

// One sat from `tipper` to the architect `author`, from a plaque or a bell:
// refused with sats off for the tipper or the server, or with an empty tally,
// and then nothing is taken.
enum class TipRefusal : std::uint8_t { None, SatsOff, TooFewSats };
struct ArchitectTip {
    TipRefusal refusal = TipRefusal::None;
    std::uint64_t credited = 0;  // what reached the architect
};
ArchitectTip tip_architect(World& w, PlayerRecord& tipper, const std::string& author, const EconomyRates& rates,
                           std::uint64_t now);

// One sat to every signed architect, in list order; the credited sats are
// returned per key in `tips` when given.
TipAllResult tip_all_pool(const std::vector<HouseEntry>& houses, const EconomyRates& rates, bool payee_enabled,
                          std::map<std::string, std::uint64_t>* tips = nullptr);

// The first n characters, never splitting one.
std::string first_chars(const std::string& s, std::size_t n);

// A tip by `tipper` in `slot` to one house (index) or, without one, to all,
// a sat from the tally for each architect paid, told to the tipper; nothing
// happens for an index outside the list. A tally short of the whole tip pays
// nobody.
void tip_from_bell(SimState& sim, std::size_t slot, PlayerRecord& tipper, const std::vector<HouseEntry>& houses,
                   std::optional<std::size_t> index, const EconomyRates& rates);

}  // namespace morvatel::village_bell_ui
