// An item frame hung on a block face: the item it shows and its turn.
#pragma once

#include <cstdint>

#include "common/binary.hpp"
#include "world/item.hpp"

namespace morvatel {

struct ItemFrameData {
    Slot item;
    std::uint8_t rotation = 0;  // eighths of a turn, 0..7

    // Using a frame that holds an item turns it one eighth.
    void turn() {
        if (item) rotation = static_cast<std::uint8_t>((rotation + 1) & 7);
    }

    bool operator==(const ItemFrameData&) const = default;
    void encode(Writer& w) const;
    static ItemFrameData decode(Reader& r);
};

}  // namespace morvatel
