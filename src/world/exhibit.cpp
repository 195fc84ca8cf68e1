#include "world/exhibit.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/text.hpp"

namespace morvatel {

namespace {

std::string text(Reader& r) {
    std::string s = r.str();
    if (r.ok() && !valid_utf8(s)) r.set_error("decode: text is not UTF-8");
    return s;
}

}  // namespace

void Exhibit::encode(Writer& w) const {
    w.i32(x);
    w.i32(y);
    w.i32(z);
    w.u32(static_cast<std::uint32_t>(presentation));
    w.str(image_ref);
    w.f32(width);
    w.f32(height);
    w.f32(yaw);
    w.str(label);
    w.put(link);
    w.put(sku);
    w.put(price);
}

Exhibit Exhibit::decode(Reader& r) {
    Exhibit e;
    e.x = r.i32();
    e.y = r.i32();
    e.z = r.i32();
    std::uint32_t presentation = r.u32();
    if (r.ok() && presentation > 1) r.set_error(fmt::format("decode: exhibit presentation {} is unknown", presentation));
    e.presentation = static_cast<Presentation>(presentation);
    e.image_ref = text(r);
    e.width = r.f32();
    e.height = r.f32();
    e.yaw = r.f32();
    if (r.ok() && !(std::isfinite(e.width) && std::isfinite(e.height) && std::isfinite(e.yaw)))
        r.set_error("decode: exhibit size or yaw is not a finite number");
    e.label = text(r);
    if (r.boolean()) e.link = text(r);
    if (r.boolean()) e.sku = text(r);
    e.price = r.get<std::optional<std::uint64_t>>();
    return e;
}

}  // namespace morvatel
