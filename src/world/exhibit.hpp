// A picture placed in the world: where it hangs, how it is shown, and what it
// links to. Saved with the world and sent to joining players.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/geom.hpp"

#include "common/binary.hpp"
#include "common/read_text.hpp"

namespace morvatel {

// Hung flat facing yaw, or a billboard that turns toward the viewer.
enum class Presentation : std::uint32_t { Wall = 0, Standing = 1 };

struct PresentationRule {
    template <class W>
    static void put(W& w, Presentation p) {
        w.u32(static_cast<std::uint32_t>(p));
    }
    static Presentation get(Reader& r);
};

// A size or a turn that must be a finite number.
struct FiniteRule {
    template <class W>
    static void put(W& w, float v) {
        w.f32(v);
    }
    static float get(Reader& r);
};

struct Exhibit {
    std::int32_t x = 0, y = 0, z = 0;
    Presentation presentation = Presentation::Wall;
    std::string image_ref;  // a file name inside the world's exhibits folder
    float width = 0, height = 0, yaw = 0;
    std::string label;
    std::optional<std::string> link;
    std::optional<std::string> sku;
    std::optional<std::uint64_t> price;

    bool operator==(const Exhibit&) const = default;
    // Exhibits come from peers and files: texts must be valid UTF-8, the
    // presentation known and the sizes and yaw finite; anything else marks the
    // reader failed.
    static constexpr auto FIELDS = std::tuple{
        &Exhibit::x, &Exhibit::y, &Exhibit::z, Via<&Exhibit::presentation, PresentationRule>{},
        Via<&Exhibit::image_ref, Utf8Text>{}, Via<&Exhibit::width, FiniteRule>{}, Via<&Exhibit::height, FiniteRule>{},
        Via<&Exhibit::yaw, FiniteRule>{}, Via<&Exhibit::label, Utf8Text>{}, Via<&Exhibit::link, OptionalRule<Utf8Text>>{},
        Via<&Exhibit::sku, OptionalRule<Utf8Text>>{}, &Exhibit::price};
};

// Why an exhibit edit was refused; the command shows explain()'s text.
enum class ExhibitError : std::uint8_t { NoTarget = 0, NoSuchIndex = 1, EmptyImageRef = 2, BadSize = 3, NotAWall = 4 };

struct Placement {
    std::int32_t x = 0, y = 0, z = 0;
    float yaw = 0;
    bool operator==(const Placement&) const = default;
};

namespace exhibit {

std::string_view explain(ExhibitError e);

// Where a picture goes for the aimed block and face: a wall picture in front
// of a vertical face, looking out of it; a standing board on top of the block,
// facing the player to the nearest eighth of a turn.
std::variant<Placement, ExhibitError> resolve_placement(std::optional<BlockPos> hit, std::array<std::int32_t, 3> normal,
                                                        bool standing, float player_yaw);

// Later exhibits move down by one; none when the index is past the end.
std::optional<Exhibit> apply_delete(std::vector<Exhibit>& list, std::size_t index);
// The reference is stored as given; a blank one is refused before the index.
std::optional<ExhibitError> apply_set_image(std::vector<Exhibit>& list, std::size_t index, std::string_view image_ref);
std::optional<ExhibitError> apply_set_label(std::vector<Exhibit>& list, std::size_t index, std::string_view label);

}  // namespace exhibit

}  // namespace morvatel
