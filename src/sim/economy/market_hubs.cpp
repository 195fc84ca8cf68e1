/*
 * Gathers what a market bell shows and finds the bell nearest to a player. vendors_in_hub turns
 * the vendors with goods near a bell into plain listings, while nearest_hub gives an index into
 * the caller's list and a direction that compass_word can put into words. Nothing here changes the
 * world; hub_at hands out a pointer into world.market_hubs, valid only while that element stays in
 * place.
 */
#include "sim/economy/market_hubs.hpp"

#include <array>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "items/item_info.hpp"

namespace morvatel::market_hub {

namespace {

std::string owner_label(const std::optional<VendorOwner>& owner) {
    if (!owner) return "\u2014";
    if (const auto* slot = std::get_if<std::uint64_t>(&owner->value)) return fmt::format("Player {}", *slot + 1);
    const std::string& key = std::get<std::string>(owner->value);
    std::size_t i = 0;
    // Counts characters, not bytes: the inner loop skips UTF-8 continuation bytes, so the cut does
    // not split a multi-byte character.
    for (int chars = 0; i < key.size() && chars < 10; ++chars) {
        ++i;
        while (i < key.size() && (static_cast<unsigned char>(key[i]) & 0xC0) == 0x80) ++i;
    }
    return key.substr(0, i);
}

}  // namespace

std::string_view compass_word(CompassDir d) {
    static constexpr std::array<std::string_view, 8> WORDS = {"north", "north-east", "east", "south-east",
                                                             "south", "south-west", "west", "north-west"};
    return WORDS[static_cast<std::size_t>(d) & 7];
}

std::vector<VendorListing> vendors_in_hub(const MarketHubData& hub, const World& world, const BlockRegistry& names) {
    std::vector<VendorListing> out;
    const std::int64_t r = hub.radius;
    for (const auto& [pos, v] : world.iter_vendors()) {
        if (!v.goods) continue;
        if (std::abs(std::int64_t{pos.x} - hub.bell.x) > r || std::abs(std::int64_t{pos.z} - hub.bell.z) > r) continue;
        out.push_back({item_name(v.goods->item, names), owner_label(v.owner), pos.x, pos.y, pos.z, v.price, v.stock});
    }
    return out;
}

std::optional<Nearest> nearest_hub(const std::vector<MarketHubData>& hubs, float x, float y, float z) {
    (void)y;
    std::optional<Nearest> best;
    float best_dx = 0, best_dz = 0;
    for (std::size_t i = 0; i < hubs.size(); ++i) {
        const float dx = static_cast<float>(hubs[i].bell.x) - x;
        const float dz = static_cast<float>(hubs[i].bell.z) - z;
        const float d = std::sqrt(dx * dx + dz * dz);
        // On equal distance the earlier hub stays, since only a strictly smaller one replaces it.
        if (best && !(d < best->distance)) continue;
        best = Nearest{i, d, CompassDir::North};
        best_dx = dx, best_dz = dz;
    }
    // Straight above or below the bell there is no angle to take, so North stays.
    if (!best || (best_dx == 0.0f && best_dz == 0.0f)) return best;
    // Sectors start at east and turn towards +z (south).
    double deg = std::atan2(static_cast<double>(best_dz), static_cast<double>(best_dx)) * 180.0 / 3.14159265358979323846;
    if (deg < 0) deg += 360.0;
    static constexpr std::array<CompassDir, 9> FROM_EAST = {
        CompassDir::East, CompassDir::SouthEast, CompassDir::South,     CompassDir::SouthWest, CompassDir::West,
        CompassDir::NorthWest, CompassDir::North, CompassDir::NorthEast, CompassDir::East};
    // Adding 22.5 centres each 45 degree sector on its direction. For a bell due north, dx 0 and
    // dz -10 give -90, then 270, and 292.5 / 45 = 6.5 picks sector 6, North. From 337.5 degrees on
    // the sector is 8, which is why East closes the table too.
    const auto sector = static_cast<std::size_t>(std::floor((deg + 22.5) / 45.0));
    best->direction = FROM_EAST[std::min<std::size_t>(sector, 8)];
    return best;
}

const MarketHubData* hub_at(const World& world, BlockPos bell) {
    for (const MarketHubData& hub : world.market_hubs)
        if (hub.bell == bell) return &hub;
    return nullptr;
}

}  // namespace morvatel::market_hub
