// The one binary encoding of every record: little-endian fixed-width integers,
// IEEE floats, bool/option flags as one byte 0 or 1, u64 lengths before strings,
// sequences and maps, u32 variant indexes before enum payloads, records field by
// field with no padding.
//
// A record type T takes part in one of two ways. A record whose bytes are its
// fields in order lists them once, and both directions walk that list:
//     static constexpr auto FIELDS = std::tuple{&T::a, Via<&T::b, SlotRule>{}, &T::c};
// where Via names a field with a reading rule of its own (a rule has
// `template <class W> static void put(W&, const V&)` and `static V get(Reader&)`,
// and MIN_SIZE where it reads more bytes at the least than V itself would). A
// listed record whose fields must agree with one another checks them in
//     void after_read(Reader&);
// which runs once every field is read. A record whose bytes are not a fixed walk
// (a tolerant tail, a version chosen by earlier bytes) has
//     void encode(Writer&) const;
//     static T decode(Reader&);
// Reader errors are sticky: after the first failure every read returns a zero
// value and the error text stays as it was, so decoders read straight through and
// the caller checks once at the end.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace morvatel {

// Bodies of wire messages are bounded to this many bytes.
inline constexpr std::size_t WIRE_BODY_LIMIT = 64 * 1024;

class Writer {
public:
    std::vector<std::uint8_t> bytes;

    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) { le(v); }
    void u32(std::uint32_t v) { le(v); }
    void u64(std::uint64_t v) { le(v); }
    void i8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
    void i16(std::int16_t v) { le(static_cast<std::uint16_t>(v)); }
    void i32(std::int32_t v) { le(static_cast<std::uint32_t>(v)); }
    void i64(std::int64_t v) { le(static_cast<std::uint64_t>(v)); }
    void f32(float v) { le(std::bit_cast<std::uint32_t>(v)); }
    void f64(double v) { le(std::bit_cast<std::uint64_t>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void len(std::size_t n) { u64(static_cast<std::uint64_t>(n)); }
    void variant(std::uint32_t index) { u32(index); }
    void raw(std::span<const std::uint8_t> data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    void str(std::string_view s) {
        len(s.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    // Length-prefixed byte string.
    void blob(std::span<const std::uint8_t> data) {
        len(data.size());
        raw(data);
    }

    // Generic form for primitives, strings, containers and records.
    template <class T>
    void put(const T& v);

private:
    template <class U>
    void le(U v) {
        for (std::size_t i = 0; i < sizeof(U); ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::size_t remaining() const { return ok() ? data_.size() - pos_ : 0; }
    std::size_t position() const { return pos_; }

    // Marks the reader failed with the given cause (the first one wins).
    void set_error(std::string cause) {
        if (error_.empty()) error_ = cause.empty() ? std::string("decode: malformed") : std::move(cause);
    }

    std::uint8_t u8() { return le<std::uint8_t>(); }
    std::uint16_t u16() { return le<std::uint16_t>(); }
    std::uint32_t u32() { return le<std::uint32_t>(); }
    std::uint64_t u64() { return le<std::uint64_t>(); }
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    float f32() { return std::bit_cast<float>(u32()); }
    double f64() { return std::bit_cast<double>(u64()); }

    bool boolean() {
        std::uint8_t b = u8();
        if (b > 1) {
            set_error("decode: bool byte is not 0 or 1");
            return false;
        }
        return b == 1;
    }

    // Reads a u64 length and refuses one that the remaining bytes could not hold,
    // given that each element takes at least min_element_size bytes.
    std::size_t len(std::size_t min_element_size = 1) {
        std::uint64_t n = u64();
        if (!ok()) return 0;
        std::size_t per = min_element_size == 0 ? 1 : min_element_size;
        if (n > remaining() / per) {
            set_error("decode: length runs past the end of input");
            return 0;
        }
        return static_cast<std::size_t>(n);
    }

    // Reads a u32 variant index and refuses one that is not below count.
    std::uint32_t variant(std::uint32_t count) {
        std::uint32_t v = u32();
        if (ok() && v >= count) {
            set_error("decode: enum variant index out of range");
            return 0;
        }
        return ok() ? v : 0;
    }

    std::string str() {
        std::size_t n = len(1);
        if (!ok()) return {};
        std::string s(reinterpret_cast<const char*>(data_.data() + pos_), n);
        pos_ += n;
        return s;
    }

    std::vector<std::uint8_t> blob() {
        std::size_t n = len(1);
        if (!ok()) return {};
        std::vector<std::uint8_t> out(data_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                      data_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return out;
    }

    // Copies exactly out.size() bytes.
    void raw(std::span<std::uint8_t> out) {
        // An empty span may hold no pointer at all, and the C calls forbid that.
        if (out.empty()) {
            (void)need(0);
            return;
        }
        if (!need(out.size())) {
            std::memset(out.data(), 0, out.size());
            return;
        }
        std::memcpy(out.data(), data_.data() + pos_, out.size());
        pos_ += out.size();
    }

    template <class T>
    T get();

private:
    bool need(std::size_t n) {
        if (!ok()) return false;
        if (data_.size() - pos_ < n) {
            set_error("decode: unexpected end of input");
            return false;
        }
        return true;
    }

    template <class U>
    U le() {
        if (!need(sizeof(U))) return 0;
        U v = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<U>(data_[pos_ + i]) << (8 * i));
        pos_ += sizeof(U);
        return v;
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    std::string error_;
};

namespace binary_detail {

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct is_map<std::unordered_map<K, V, H, E, A>> : std::true_type {};

template <class M>
struct member_of;
template <class C, class V>
struct member_of<V C::*> {
    using type = V;
};
template <class M>
using member_type = typename member_of<M>::type;

template <class T>
concept FieldListed = requires { std::tuple_size<std::remove_cvref_t<decltype(T::FIELDS)>>::value; };

template <class F>
struct is_via : std::false_type {};

}  // namespace binary_detail

template <auto Member, class Rule>
struct Via {
    static constexpr auto member = Member;
    using rule = Rule;
};

namespace binary_detail {

template <auto Member, class Rule>
struct is_via<Via<Member, Rule>> : std::true_type {};

template <class F>
constexpr std::size_t field_min_size();
template <class Rule>
constexpr std::size_t rule_min_size();

template <class W, class T, class F>
void put_field(W& w, const T& v, F f) {
    if constexpr (is_via<F>::value) F::rule::put(w, v.*F::member);
    else w.put(v.*f);
}

template <class T, class F>
void get_field(Reader& r, T& out, F f) {
    if constexpr (is_via<F>::value) out.*F::member = F::rule::get(r);
    else out.*f = r.get<member_type<F>>();
}

template <class T>
void get_fields(Reader& r, T& out) {
    // A fold over the comma reads the fields strictly left to right.
    std::apply([&](auto... m) { (get_field(r, out, m), ...); }, T::FIELDS);
    if constexpr (requires { out.after_read(r); }) out.after_read(r);
}

// The least number of bytes one encoded T can take; bounds sequence lengths.
template <class T>
constexpr std::size_t min_size() {
    if constexpr (std::is_same_v<T, bool>) return 1;
    else if constexpr (std::is_arithmetic_v<T>) return sizeof(T);
    else if constexpr (std::is_same_v<T, std::string> || is_vector<T>::value || is_map<T>::value) return 8;
    else if constexpr (is_optional<T>::value) return 1;
    else if constexpr (is_array<T>::value) return std::tuple_size_v<T> * min_size<typename T::value_type>();
    else if constexpr (is_pair<T>::value) return min_size<typename T::first_type>() + min_size<typename T::second_type>();
    else if constexpr (FieldListed<T>)
        return std::apply([](auto... m) { return (std::size_t{0} + ... + field_min_size<decltype(m)>()); }, T::FIELDS);
    else return 1;
}

template <class Rule>
constexpr std::size_t rule_min_size() {
    if constexpr (requires { Rule::MIN_SIZE; }) return Rule::MIN_SIZE;
    else return min_size<std::remove_cvref_t<decltype(Rule::get(std::declval<Reader&>()))>>();
}

template <class F>
constexpr std::size_t field_min_size() {
    if constexpr (is_via<F>::value) {
        if constexpr (requires { F::rule::MIN_SIZE; }) return F::rule::MIN_SIZE;
        else return min_size<member_type<std::remove_cv_t<decltype(F::member)>>>();
    } else {
        return min_size<member_type<F>>();
    }
}

}  // namespace binary_detail

namespace binary_detail {

// The one walk of a value's bytes, shared by the Writer and any other sink
// with the Writer's calls (the save's size pass).
template <class W, class T>
void put_value(W& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) w.boolean(v);
    else if constexpr (std::is_enum_v<T>) w.variant(static_cast<std::uint32_t>(v));
    else if constexpr (std::is_same_v<T, float>) w.f32(v);
    else if constexpr (std::is_same_v<T, double>) w.f64(v);
    else if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        if constexpr (sizeof(U) == 1) w.u8(static_cast<std::uint8_t>(v));
        else if constexpr (sizeof(U) == 2) w.u16(static_cast<std::uint16_t>(v));
        else if constexpr (sizeof(U) == 4) w.u32(static_cast<std::uint32_t>(v));
        else w.u64(static_cast<std::uint64_t>(static_cast<U>(v)));
    } else if constexpr (std::is_same_v<T, std::string>) w.str(v);
    else if constexpr (is_optional<T>::value) {
        w.boolean(v.has_value());
        if (v) put_value(w, *v);
    } else if constexpr (is_vector<T>::value) {
        w.len(v.size());
        if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) w.raw(v);
        else for (const auto& e : v) put_value(w, e);
    } else if constexpr (is_array<T>::value) {
        for (const auto& e : v) put_value(w, e);
    } else if constexpr (is_pair<T>::value) {
        put_value(w, v.first);
        put_value(w, v.second);
    } else if constexpr (is_map<T>::value) {
        w.len(v.size());
        for (const auto& [k, val] : v) {
            put_value(w, k);
            put_value(w, val);
        }
    } else if constexpr (FieldListed<T>) {
        std::apply([&](auto... m) { (put_field(w, v, m), ...); }, T::FIELDS);
    } else if constexpr (requires { v.encode(w); }) {
        v.encode(w);
    } else {
        // A record that only knows the Writer.
        Writer bytes;
        v.encode(bytes);
        w.raw(bytes.bytes);
    }
}

}  // namespace binary_detail

template <class T>
void Writer::put(const T& v) {
    binary_detail::put_value(*this, v);
}

// Enums decoded through get<E>() must declare their variant count as
// `constexpr std::uint32_t variant_count(E) { return N; }` next to the enum.
template <class T>
T Reader::get() {
    using namespace binary_detail;
    if constexpr (std::is_same_v<T, bool>) return boolean();
    else if constexpr (std::is_enum_v<T>) return static_cast<T>(variant(variant_count(T{})));
    else if constexpr (std::is_same_v<T, float>) return f32();
    else if constexpr (std::is_same_v<T, double>) return f64();
    else if constexpr (std::is_integral_v<T>) return static_cast<T>(le<std::make_unsigned_t<T>>());
    else if constexpr (std::is_same_v<T, std::string>) return str();
    else if constexpr (is_optional<T>::value) {
        if (!boolean()) return std::nullopt;
        return T(get<typename T::value_type>());
    } else if constexpr (is_vector<T>::value) {
        using E = typename T::value_type;
        std::size_t n = len(min_size<E>());
        T out;
        if constexpr (std::is_same_v<E, std::uint8_t>) {
            out.resize(n);
            raw(out);
        } else {
            out.reserve(n);
            for (std::size_t i = 0; i < n && ok(); ++i) out.push_back(get<E>());
        }
        return out;
    } else if constexpr (is_array<T>::value) {
        T out{};
        for (auto& e : out) e = get<typename T::value_type>();
        return out;
    } else if constexpr (is_pair<T>::value) {
        auto a = get<typename T::first_type>();
        auto b = get<typename T::second_type>();
        return T(std::move(a), std::move(b));
    } else if constexpr (is_map<T>::value) {
        using K = typename T::key_type;
        using V = typename T::mapped_type;
        std::size_t n = len(min_size<K>() + min_size<V>());
        T out;
        for (std::size_t i = 0; i < n && ok(); ++i) {
            K k = get<K>();
            V v = get<V>();
            out.insert_or_assign(std::move(k), std::move(v));
        }
        return out;
    } else if constexpr (FieldListed<T>) {
        T out{};
        get_fields(*this, out);
        return out;
    } else {
        return T::decode(*this);
    }
}

template <class T>
std::vector<std::uint8_t> encode_to_bytes(const T& v) {
    Writer w;
    w.put(v);
    return std::move(w.bytes);
}

// File form: trailing bytes after the record are accepted.
template <class T>
Result<T> decode_file(std::span<const std::uint8_t> bytes) {
    Reader r(bytes);
    T v = r.get<T>();
    if (!r.ok()) return fail(r.error());
    return v;
}

// Wire form: the body is bounded and must be consumed exactly.
template <class T>
Result<T> decode_wire(std::span<const std::uint8_t> bytes, std::size_t limit = WIRE_BODY_LIMIT) {
    if (bytes.size() > limit) return fail("decode", "message body over its size limit");
    Reader r(bytes);
    T v = r.get<T>();
    if (!r.ok()) return fail(r.error());
    if (r.remaining() != 0) return fail("decode", "trailing bytes after message");
    return v;
}

}  // namespace morvatel
