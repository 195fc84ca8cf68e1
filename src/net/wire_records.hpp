// Records of other subsystems that ride inside wire messages, gathered in one
// place so the protocol names them once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/binary.hpp"
#include "common/player_intent.hpp"
#include "nostr/varnet_wire.hpp"

#if __has_include("world/exhibit.hpp")
#include "world/exhibit.hpp"
#else
namespace morvatel {
// A picture placed in the world, in its wire form; the world's own record
// replaces this one when the exhibits module is present.
struct Exhibit {
    std::int32_t x = 0, y = 0, z = 0;
    std::uint32_t presentation = 0;
    std::string image_ref;
    float width = 0, height = 0, yaw = 0;
    std::string label;
    std::optional<std::string> link;
    std::optional<std::string> sku;
    std::optional<std::uint64_t> price;

    bool operator==(const Exhibit&) const = default;
    void encode(Writer& w) const {
        w.i32(x);
        w.i32(y);
        w.i32(z);
        w.u32(presentation);
        w.str(image_ref);
        w.f32(width);
        w.f32(height);
        w.f32(yaw);
        w.str(label);
        w.put(link);
        w.put(sku);
        w.put(price);
    }
    static Exhibit decode(Reader& r) {
        Exhibit e;
        e.x = r.i32();
        e.y = r.i32();
        e.z = r.i32();
        e.presentation = r.u32();
        e.image_ref = read_utf8(r);
        e.width = r.f32();
        e.height = r.f32();
        e.yaw = r.f32();
        e.label = read_utf8(r);
        if (r.boolean()) e.link = read_utf8(r);
        if (r.boolean()) e.sku = read_utf8(r);
        e.price = r.get<std::optional<std::uint64_t>>();
        return e;
    }
};
}  // namespace morvatel
#endif
