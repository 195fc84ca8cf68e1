#pragma once

#include <cstdint>

namespace morvatel {

// The raid a raiding mob belongs to; not saved.
struct RaidMember {
    std::uint32_t id = 0;
};

}  // namespace morvatel
