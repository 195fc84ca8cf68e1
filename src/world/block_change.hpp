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

    static constexpr auto FIELDS = std::tuple{
        &BlockChange::x, &BlockChange::y, &BlockChange::z, &BlockChange::new_block, &BlockChange::meta};
};

}  // namespace morvatel
