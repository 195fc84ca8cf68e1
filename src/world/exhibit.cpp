#include "world/exhibit.hpp"

#include <cmath>

#include <fmt/format.h>

namespace morvatel {

namespace {

bool valid_utf8(std::string_view s) {
    static constexpr std::uint32_t MIN[] = {0, 0x80, 0x800, 0x10000};
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
        if (extra == 4 || i + extra >= s.size()) return false;
        std::uint32_t cp = extra == 0 ? c : c & (0x3Fu >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < MIN[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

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
