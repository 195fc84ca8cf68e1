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
    static constexpr auto FIELDS = std::tuple{Via<&ItemFrameData::item, SlotRule>{}, &ItemFrameData::rotation};
    void after_read(Reader&) { rotation &= 7; }  // only eighths exist
};

}  // namespace morvatel
