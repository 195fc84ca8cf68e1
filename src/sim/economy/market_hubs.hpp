// Market hubs: a market bell lists the vendors with goods in the square
// around it, and /market points a player to the nearest bell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "world/block.hpp"
#include "world/world.hpp"

namespace morvatel::market_hub {

struct VendorListing {
    std::string item_name;
    std::string owner_label;  // "Player 2", "—" without owner, or a key's first 10 characters
    std::int32_t x = 0, y = 0, z = 0;
    std::uint32_t price = 0;
    std::uint32_t stock = 0;
    bool operator==(const VendorListing&) const = default;
};

// North is -z, east is +x.
enum class CompassDir : std::uint8_t { North, NorthEast, East, SouthEast, South, SouthWest, West, NorthWest };

// "north", "north-east", ... as /market words them.
std::string_view compass_word(CompassDir d);

// Vendors with goods within the hub's radius on x and z (height never counts).
std::vector<VendorListing> vendors_in_hub(const MarketHubData& hub, const World& world, const BlockRegistry& names);

struct Nearest {
    std::size_t index = 0;
    float distance = 0;  // horizontal
    CompassDir direction = CompassDir::North;
};
// The first of the nearest hubs; none without hubs.
std::optional<Nearest> nearest_hub(const std::vector<MarketHubData>& hubs, float x, float y, float z);

// The hub whose bell stands at the cell.
const MarketHubData* hub_at(const World& world, BlockPos bell);

}  // namespace morvatel::market_hub
