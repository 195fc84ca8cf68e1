// Block and mob designs: the design wardrobe file, a set adopted from
// somebody else, and the official catalogue's text form. The first byte
// picks the reader.
#include "world/designs.hpp"
#include "world/official_overrides.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(design_sets) {
    if (size == 0) return 0;
    std::span<const std::uint8_t> bytes(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            auto set = morvatel::OverrideSet::from_blob_bytes(bytes);
            if (!set) break;
            morvatel::OverrideRegistry registry;
            registry.set = std::move(*set);
            registry.rebuild_layers(morvatel::FIRST_DESIGN_LAYER);
            break;
        }
        case 1: {
            morvatel::OverrideRegistry registry;
            (void)morvatel::apply_adopted_override_bytes(registry, bytes, morvatel::FIRST_DESIGN_LAYER, 4096);
            break;
        }
        default: (void)morvatel::load_official_set(morvatel::fuzz::as_text(bytes.data(), bytes.size())); break;
    }
    return 0;
}
