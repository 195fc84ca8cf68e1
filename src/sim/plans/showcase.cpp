/*
 * Finds which exhibit a view ray hits, keeps a basket of collected pieces and reads an on/off
 * switch. Picking treats an exhibit as an upright rectangle centred on its block and turned by its
 * yaw, intersects the ray with that plane and keeps the closest hit.
 */
#include "sim/plans/showcase.hpp"

#include <cctype>
#include <cmath>

#include "common/text.hpp"

namespace morvatel {

BasketItem BasketItem::from_exhibit(const Exhibit& e) { return {e.image_ref, e.label, e.link, e.sku, e.price}; }

bool Basket::add(BasketItem item) {
    for (const BasketItem& have : items)
        if (have.image_ref == item.image_ref) return false;
    items.push_back(std::move(item));
    return true;
}

namespace showcase {

std::optional<std::size_t> pick_exhibit(std::array<float, 3> eye, std::array<float, 3> d,
                                        const std::vector<Exhibit>& exhibits, float reach) {
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len < 1e-8f || exhibits.empty()) return std::nullopt;
    // With unit length, t below is a distance in blocks and can be compared with reach.
    for (float& v : d) v /= len;
    std::optional<std::size_t> best;
    float best_t = 0;
    for (std::size_t i = 0; i < exhibits.size(); ++i) {
        const Exhibit& e = exhibits[i];
        // The negated comparisons also skip a NaN size.
        if (trim(e.image_ref).empty() || !(e.width > 0) || !(e.height > 0)) continue;
        const float cx = static_cast<float>(e.x) + 0.5f, cy = static_cast<float>(e.y) + 0.5f,
                    cz = static_cast<float>(e.z) + 0.5f;
        const float nx = std::sin(e.yaw), nz = std::cos(e.yaw);
        const float den = d[0] * nx + d[2] * nz;
        if (std::abs(den) < 1e-6f) continue;
        // With the eye at z 0 looking along +z at a yaw 0 picture centred on z 4.5, den is 1 and t
        // is 4.5.
        const float t = ((cx - eye[0]) * nx + (cz - eye[2]) * nz) / den;
        if (t <= 0 || t > reach) continue;
        const float px = eye[0] + d[0] * t, py = eye[1] + d[1] * t, pz = eye[2] + d[2] * t;
        // The first term is the offset along the picture's width; at yaw 0 it is just px - cx.
        if (std::abs(nz * (px - cx) - nx * (pz - cz)) > e.width / 2 || std::abs(py - cy) > e.height / 2) continue;
        if (!best || t < best_t) {
            best = i;
            best_t = t;
        }
    }
    return best;
}

bool switch_on(std::string_view value) {
    std::string v(trim(value));
    // The cast matters: tolower is undefined for negative char values.
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v == "1" || v == "on" || v == "yes" || v == "true";
}

}  // namespace showcase

}  // namespace morvatel
