// One block edit, as carried by inputs, state updates, replays and the block systems.
#pragma once

#include <cstdint>

#include "common/binary.hpp"

namespace morvatel {

struct BlockChange {
    std::int32_t x = 0, y = 0, z = 0;
    std::uint16_t new_block = 0;
    std::uint8_t meta = 0;

    friend bool operator==(const BlockChange&, const BlockChange&) = default;

    void encode(Writer& w) const {
        w.i32(x);
        w.i32(y);
        w.i32(z);
        w.u16(new_block);
        w.u8(meta);
    }
    static BlockChange decode(Reader& r) {
        BlockChange c;
        c.x = r.i32();
        c.y = r.i32();
        c.z = r.i32();
        c.new_block = r.u16();
        c.meta = r.u8();
        return c;
    }
};

}  // namespace morvatel
