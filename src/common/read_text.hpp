// Reading rules of records: texts are UTF-8 and enum indexes in range, or the
// read fails. The rules also serve field lists (see common/binary.hpp).
#pragma once

#include <optional>
#include <string>

#include <fmt/format.h>

#include "common/binary.hpp"
#include "common/text.hpp"

namespace morvatel {

inline std::string read_utf8_text(Reader& r) {
    std::string s = r.str();
    if (r.ok() && !valid_utf8(s)) {
        r.set_error("decode: text is not UTF-8");
        return {};
    }
    return s;
}

// Reads an enum index, failing with "variant index 0 <= i < N" when out of range.
inline std::uint32_t read_variant_index(Reader& r, std::uint32_t count) {
    std::uint32_t v = r.u32();
    if (!r.ok()) return 0;
    if (v >= count) {
        r.set_error(fmt::format("decode: invalid value {}, expected variant index 0 <= i < {}", v, count));
        return 0;
    }
    return v;
}

struct Utf8Text {
    template <class W>
    static void put(W& w, const std::string& s) {
        w.str(s);
    }
    static std::string get(Reader& r) { return read_utf8_text(r); }
};

template <class E>
struct CheckedEnum {
    template <class W>
    static void put(W& w, E e) {
        w.variant(static_cast<std::uint32_t>(e));
    }
    static E get(Reader& r) { return static_cast<E>(read_variant_index(r, variant_count(E{}))); }
};

template <class Rule>
struct OptionalRule {
    template <class W, class V>
    static void put(W& w, const std::optional<V>& v) {
        w.boolean(v.has_value());
        if (v) Rule::put(w, *v);
    }
    static auto get(Reader& r) -> std::optional<decltype(Rule::get(r))> {
        if (!r.boolean()) return std::nullopt;
        return Rule::get(r);
    }
};

}  // namespace morvatel
