// Reading rules of records: texts are UTF-8 and enum indexes in range, or the
// read fails. The rules also serve field lists (see common/binary.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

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

// A value written and read the plain way; for places that take a rule.
template <class T>
struct AsIs {
    template <class W>
    static void put(W& w, const T& v) {
        w.put(v);
    }
    static T get(Reader& r) { return r.get<T>(); }
};

// An alternative that carries no bytes.
struct NoBytes {
    template <class W>
    static void put(W&, const std::monostate&) {}
    static std::monostate get(Reader&) { return {}; }
    static constexpr std::size_t MIN_SIZE = 0;
};

// A list whose elements each follow the rule.
template <class Rule>
struct ListOf {
    using Value = std::remove_cvref_t<decltype(Rule::get(std::declval<Reader&>()))>;
    template <class W>
    static void put(W& w, const std::vector<Value>& list) {
        w.len(list.size());
        for (const auto& e : list) Rule::put(w, e);
    }
    static std::vector<Value> get(Reader& r) {
        std::size_t n = r.len(binary_detail::rule_min_size<Rule>());
        std::vector<Value> out;
        out.reserve(n);
        for (std::size_t i = 0; i < n && r.ok(); ++i) out.push_back(Rule::get(r));
        return out;
    }
    static constexpr std::size_t MIN_SIZE = 8;
};

// How the index before a tagged union is read: plainly, or with the checked
// message that names the range.
struct PlainIndex {
    static std::uint32_t read(Reader& r, std::uint32_t count) { return r.variant(count); }
};
struct CheckedIndex {
    static std::uint32_t read(Reader& r, std::uint32_t count) { return read_variant_index(r, count); }
};

// A tagged union: the index of the alternative held, then that alternative by
// the rule at the same place in the list.
template <class V, class Index, class... Rules>
struct VariantRule {
    static_assert(std::variant_size_v<V> == sizeof...(Rules));
    template <class W>
    static void put(W& w, const V& v) {
        w.variant(static_cast<std::uint32_t>(v.index()));
        put_held(w, v, std::index_sequence_for<Rules...>{});
    }
    static V get(Reader& r) {
        std::uint32_t index = Index::read(r, sizeof...(Rules));
        V out;
        if (r.ok()) get_held(r, out, index, std::index_sequence_for<Rules...>{});
        return out;
    }
    static constexpr std::size_t MIN_SIZE = 4;

private:
    template <std::size_t I>
    using RuleAt = std::tuple_element_t<I, std::tuple<Rules...>>;

    template <class W, std::size_t... I>
    static void put_held(W& w, const V& v, std::index_sequence<I...>) {
        ((v.index() == I ? RuleAt<I>::put(w, std::get<I>(v)) : void()), ...);
    }
    template <std::size_t... I>
    static void get_held(Reader& r, V& out, std::uint32_t index, std::index_sequence<I...>) {
        ((index == I ? (void)out.template emplace<I>(RuleAt<I>::get(r)) : void()), ...);
    }
};

template <class V, class Index>
struct PlainVariantOf;
template <class Index, class... Alts>
struct PlainVariantOf<std::variant<Alts...>, Index> {
    using type = VariantRule<std::variant<Alts...>, Index, AsIs<Alts>...>;
};
// A tagged union whose alternatives are each written and read the plain way.
template <class V, class Index>
using PlainVariant = typename PlainVariantOf<V, Index>::type;

}  // namespace morvatel
