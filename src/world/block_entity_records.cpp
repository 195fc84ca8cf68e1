/*
 * Writes and reads a trade block's owner as a variant index, then a u64 slot for index 0 or text
 * for 1.
 */
#include "world/block_entity_records.hpp"
#include "common/read_text.hpp"

namespace morvatel {

void TradeOwner::encode(Writer& w) const {
    w.variant(static_cast<std::uint32_t>(value.index()));
    if (const auto* slot = std::get_if<std::uint64_t>(&value)) w.u64(*slot);
    else w.str(std::get<std::string>(value));
}

TradeOwner TradeOwner::decode(Reader& r) {
    if (read_variant_index(r, 2) == 0) return local(r.u64());
    return npub(read_utf8_text(r));
}

}  // namespace morvatel
