/*
 * Builds the block registry from the raw row table, turning texture key names into layer numbers
 * once, and answers questions about blocks by id.
 */
#include "world/block.hpp"

#include <cstdlib>

#include "common/texture_keys.hpp"

namespace morvatel {

namespace {
// Aborting at start-up keeps a missing key from becoming a wrong texture later.
std::uint32_t layer(const char* key) {
    auto l = texture_layer_of(key);
    // The rows are generated against the key table; a miss is a build fault.
    if (!l) std::abort();
    return *l;
}
}  // namespace

// Rows are added in table order, so a row's index is its block id.
BlockRegistry::BlockRegistry() {
    rows_.reserve(BLOCK_COUNT);
    for (const auto& r : block_table_detail::RAW_BLOCK_ROWS) {
        rows_.push_back(BlockDef{r.name,
                                 {r.color[0], r.color[1], r.color[2]},
                                 layer(r.top),
                                 layer(r.bottom),
                                 layer(r.side),
                                 r.solid,
                                 r.transparent,
                                 r.falls});
    }
}

// A linear scan; the first match wins.
std::optional<std::uint16_t> BlockRegistry::id_of(std::string_view name) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].name == name) return static_cast<std::uint16_t>(i);
    return std::nullopt;
}

// These ids follow the table's row order and must change with it.
bool is_any_log_block(std::uint16_t id) {
    switch (id) {
    case 7: case 74: case 77: case 80: case 83: case 86: case 120: case 123: return true;
    default: return false;
    }
}

// Both ends of each range count, and all the logs above fall inside them.
bool flammable(std::uint16_t id) { return (id >= 7 && id <= 9) || (id >= 74 && id <= 88) || (id >= 120 && id <= 123); }

}  // namespace morvatel
