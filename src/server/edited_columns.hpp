// A guest's game makes the terrain it is not sent from the seed, as a normal
// world. Where the served world was edited, or is one the seed does not make
// (flat, gallery, workshop), generation would be wrong, so the chunks of those
// columns go to each guest once, nearest first, as it comes near them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "net/protocol.hpp"
#include "net/transport.hpp"
#include "world/world.hpp"

namespace morvatel::edited_columns {

using SentColumns = std::unordered_set<ColumnKey, ColumnKeyHash>;

// Columns further than the radius plus this from the guest are taken out of
// `sent`. A guest keeps what it was sent until it is further than
// GUEST_KEEPS_COLUMNS away, which is more than any radius plus this margin.
constexpr std::int32_t FORGET_MARGIN = 2;
constexpr std::int32_t GUEST_KEEPS_COLUMNS = 40;

// Up to `limit` columns within `radius` of `around`, nearest first, that the
// world has edited (any, in a world the seed does not make) and loaded and that are not in `sent`; they are added to it.
// Columns far from `around` leave `sent` first.
// A column not loaded yet waits: only what the world holds is ever sent.
std::vector<ColumnKey> next_to_send(const World& world, ColumnKey around, std::int32_t radius, SentColumns& sent,
                                    std::size_t limit);

// The chunk messages of one column, bottom layer first; layers the world lacks
// are left out and come from the seed on the guest's side, or are sent as air
// in a world the seed does not make.
std::vector<Message> chunk_messages(const World& world, ColumnKey column);

}  // namespace morvatel::edited_columns
