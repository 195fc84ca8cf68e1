// The showcase kiosk: which picture a visitor is looking at, and the basket
// of pieces collected on the visit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "world/exhibit.hpp"

namespace morvatel {

struct BasketItem {
    std::string image_ref;
    std::string label;
    std::optional<std::string> link;
    std::optional<std::string> sku;
    std::optional<std::uint64_t> price;

    static BasketItem from_exhibit(const Exhibit& e);
    bool operator==(const BasketItem&) const = default;
};

struct Basket {
    std::vector<BasketItem> items;
    // False, and the item dropped, when a piece with the same picture is already in.
    bool add(BasketItem item);
};

namespace showcase {

inline constexpr float PICK_REACH = 6.0f;

// The nearest picture whose box the view ray meets within reach, in front of
// the eye; equal distances keep the earlier one.
std::optional<std::size_t> pick_exhibit(std::array<float, 3> eye, std::array<float, 3> direction,
                                        const std::vector<Exhibit>& exhibits, float reach);

// The kiosk switch read as the dedicated server reads its own: trimmed, and
// "1", "on", "yes" or "true" in any case.
bool switch_on(std::string_view value);

}  // namespace showcase

}  // namespace morvatel
