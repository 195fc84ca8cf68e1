// A picture placed in the world: where it hangs, how it is shown, and what it
// links to. Saved with the world and sent to joining players.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/binary.hpp"

namespace morvatel {

// Hung flat facing yaw, or a billboard that turns toward the viewer.
enum class Presentation : std::uint32_t { Wall = 0, Standing = 1 };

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
    void encode(Writer& w) const;
    // Exhibits come from peers and files: texts must be valid UTF-8, the
    // presentation known and the sizes and yaw finite; anything else marks the
    // reader failed.
    static Exhibit decode(Reader& r);
};

}  // namespace morvatel
