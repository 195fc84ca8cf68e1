/*
 * Checks exhibit values as they are decoded, works out where a new picture goes, and edits a list
 * of exhibits. The two get functions report bad data by failing the reader, so their result only
 * counts while the reader is ok. The placement function and the setters return an ExhibitError
 * instead, which explain turns into text, and the list is unchanged when an edit is refused.
 */
#include "world/exhibit.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/text.hpp"

namespace morvatel {

Presentation PresentationRule::get(Reader& r) {
    // Known values are 0 and 1. A higher one is still cast and returned, but with the reader
    // marked failed; the r.ok() test leaves an earlier failure as it was.
    std::uint32_t presentation = r.u32();
    if (r.ok() && presentation > 1) r.set_error(fmt::format("decode: exhibit presentation {} is unknown", presentation));
    return static_cast<Presentation>(presentation);
}

float FiniteRule::get(Reader& r) {
    float v = r.f32();
    if (r.ok() && !std::isfinite(v)) r.set_error("decode: exhibit size or yaw is not a finite number");
    return v;
}

namespace exhibit {

std::string_view explain(ExhibitError e) {
    switch (e) {
    case ExhibitError::NoTarget: return "look at a block first (no target)";
    case ExhibitError::NoSuchIndex: return "no exhibit with that index (try /exhibit list)";
    case ExhibitError::EmptyImageRef: return "image reference can't be empty";
    case ExhibitError::BadSize: return "width and height must be greater than zero";
    case ExhibitError::NotAWall: return "a wall exhibit must face a vertical wall, not a floor or ceiling";
    }
    return "";
}

std::variant<Placement, ExhibitError> resolve_placement(std::optional<BlockPos> hit, std::array<std::int32_t, 3> normal,
                                                        bool standing, float player_yaw) {
    constexpr float quarter_pi = 0.785398163f, half_pi = 1.57079633f, pi = 3.14159265f;
    if (!hit) return ExhibitError::NoTarget;
    // The face normal is ignored here. A yaw of 1.0 is about 1.27 eighth turns, which rounds to 1
    // and gives 0.785; a NaN or infinite yaw becomes 0.
    if (standing) {
        // std::round rounds halves away from zero, as the snap wants.
        float yaw = std::isfinite(player_yaw) ? std::round(player_yaw / quarter_pi) * quarter_pi : 0.0f;
        return Placement{hit->x, hit->y + 1, hit->z, yaw};
    }
    float yaw = 0;
    if (normal == std::array<std::int32_t, 3>{1, 0, 0}) yaw = half_pi;
    else if (normal == std::array<std::int32_t, 3>{-1, 0, 0}) yaw = -half_pi;
    else if (normal == std::array<std::int32_t, 3>{0, 0, 1}) yaw = 0;
    else if (normal == std::array<std::int32_t, 3>{0, 0, -1}) yaw = pi;
    else return ExhibitError::NotAWall;
    // The normal steps out of the wall: block (10, 64, 5) hit on face (1, 0, 0) gives cell (11,
    // 64, 5) with yaw half_pi.
    return Placement{hit->x + normal[0], hit->y + normal[1], hit->z + normal[2], yaw};
}

std::optional<Exhibit> apply_delete(std::vector<Exhibit>& list, std::size_t index) {
    if (index >= list.size()) return std::nullopt;
    // Moved out before the erase, which shifts later exhibits into this place.
    Exhibit removed = std::move(list[index]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return removed;
}

std::optional<ExhibitError> apply_set_image(std::vector<Exhibit>& list, std::size_t index, std::string_view image_ref) {
    if (trim(image_ref).empty()) return ExhibitError::EmptyImageRef;
    if (index >= list.size()) return ExhibitError::NoSuchIndex;
    list[index].image_ref = std::string(image_ref);
    return std::nullopt;
}

std::optional<ExhibitError> apply_set_label(std::vector<Exhibit>& list, std::size_t index, std::string_view label) {
    if (index >= list.size()) return ExhibitError::NoSuchIndex;
    list[index].label = std::string(label);
    return std::nullopt;
}

}  // namespace exhibit

}  // namespace morvatel
