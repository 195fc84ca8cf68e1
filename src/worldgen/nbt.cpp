/*
 * Decodes big-endian NBT bytes into a tree of Nbt values. payload starts at depth 0 and payload_at
 * calls itself for the contents of lists and compounds, all sharing one read position and one
 * running count of values. Lengths are checked before bytes are read, and the first error is
 * passed straight up, discarding the partly built tree. The position is not wound back on failure,
 * so a reader that has failed should not be used further.
 */
#include "worldgen/nbt.hpp"

#include <bit>

#include "common/text.hpp"

namespace morvatel::nbt {

// Null means either that this value is no compound or that it has no such name. The pointer refers
// into the compound and lasts only while that entry does.
const Nbt* Nbt::get(std::string_view name) const {
    const auto* c = std::get_if<Compound>(&value);
    if (!c) return nullptr;
    auto it = c->find(name);
    return it == c->end() ? nullptr : &it->second;
}

std::string NbtError::debug_text() const {
    switch (kind) {
        case Kind::Eof: return "Eof";
        case Kind::BadTag: return "BadTag(" + std::to_string(tag) + ")";
        case Kind::BadUtf8: return "BadUtf8";
        case Kind::TooDeep: return "TooDeep";
        case Kind::TooLarge: return "TooLarge";
    }
    // Reached only if kind holds something outside the listed values.
    return "Eof";
}

namespace {
NbtError eof() { return {NbtError::Kind::Eof}; }
}  // namespace

// The caller must already have checked that sizeof(U) bytes are left. The most significant byte
// comes first: 01 02 gives 1, then 1 * 256 + 2 = 258.
template <class U>
U Reader::be() {
    U v = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>((v << 8) | data_[pos_ + i]);
    pos_ += sizeof(U);
    return v;
}

NbtResult<std::uint8_t> Reader::byte() {
    if (!has(1)) return std::unexpected(eof());
    return data_[pos_++];
}

NbtResult<std::string> Reader::string() {
    if (!has(2)) return std::unexpected(eof());
    // The length is an unsigned 16-bit byte count, so a string has at most 65535 bytes; 0 gives an
    // empty one.
    std::size_t n = be<std::uint16_t>();
    if (!has(n)) return std::unexpected(eof());
    std::string s(reinterpret_cast<const char*>(data_.data() + pos_), n);
    pos_ += n;
    if (!valid_utf8(s)) return std::unexpected(NbtError{NbtError::Kind::BadUtf8});
    return s;
}

// Keeps the sign, so a negative count reaches the callers, which treat it as zero.
NbtResult<std::int32_t> Reader::count() {
    if (!has(4)) return std::unexpected(eof());
    return static_cast<std::int32_t>(be<std::uint32_t>());
}

// Returns null while within the budget; reaching MAX_VALUES exactly is still allowed. The total
// carries over from one payload call to the next.
NbtError* Reader::charge(std::size_t values) {
    values_ += values;
    return values_ > MAX_VALUES ? &budget_error_ : nullptr;
}

NbtResult<Nbt> Reader::payload(std::uint8_t tag) { return payload_at(tag, 0); }

NbtResult<Nbt> Reader::payload_at(std::uint8_t tag, int depth) {
    // Each list element and compound entry costs one, as does the container itself. Numbers inside
    // the typed arrays are not counted; the bytes left bound those.
    if (NbtError* e = charge(1)) return std::unexpected(*e);
    // The argument serves only to deduce the type whose width is checked.
    auto fixed = [&]<class U>(U) -> bool { return has(sizeof(U)); };
    switch (tag) {
        case TAG_BYTE:
            if (!fixed(std::uint8_t{})) return std::unexpected(eof());
            return Nbt{static_cast<std::int8_t>(be<std::uint8_t>())};
        case TAG_SHORT:
            if (!fixed(std::uint16_t{})) return std::unexpected(eof());
            return Nbt{static_cast<std::int16_t>(be<std::uint16_t>())};
        case TAG_INT:
            if (!fixed(std::uint32_t{})) return std::unexpected(eof());
            return Nbt{static_cast<std::int32_t>(be<std::uint32_t>())};
        case TAG_LONG:
            if (!fixed(std::uint64_t{})) return std::unexpected(eof());
            return Nbt{static_cast<std::int64_t>(be<std::uint64_t>())};
        case TAG_FLOAT:
            if (!fixed(std::uint32_t{})) return std::unexpected(eof());
            // Takes over the bit pattern unchanged; a cast would convert the integer's numeric
            // value instead.
            return Nbt{std::bit_cast<float>(be<std::uint32_t>())};
        case TAG_DOUBLE:
            if (!fixed(std::uint64_t{})) return std::unexpected(eof());
            return Nbt{std::bit_cast<double>(be<std::uint64_t>())};
        case TAG_BYTE_ARRAY: {
            auto n = count();
            if (!n) return std::unexpected(n.error());
            std::size_t c = *n > 0 ? static_cast<std::size_t>(*n) : 0;
            // Checked before the vector is made, so a huge count in a short input fails without
            // allocating.
            if (!has(c)) return std::unexpected(eof());
            std::vector<std::int8_t> out(c);
            for (std::size_t i = 0; i < c; ++i) out[i] = static_cast<std::int8_t>(data_[pos_ + i]);
            pos_ += c;
            return Nbt{std::move(out)};
        }
        case TAG_STRING: {
            auto s = string();
            if (!s) return std::unexpected(s.error());
            return Nbt{std::move(*s)};
        }
        case TAG_LIST: {
            // Lists and compounds share this limit, which bounds the recursion and with it the
            // stack.
            if (depth >= MAX_DEPTH) return std::unexpected(NbtError{NbtError::Kind::TooDeep});
            // One byte for the element type and four for the count.
            if (!has(5)) return std::unexpected(eof());
            std::uint8_t element = data_[pos_++];
            std::int32_t n = static_cast<std::int32_t>(be<std::uint32_t>());
            std::size_t c = n > 0 ? static_cast<std::size_t>(n) : 0;
            std::vector<Nbt> out;
            // An empty list is accepted with any element type, so this must come before the type
            // check; empty lists are commonly written with type 0.
            if (c == 0) return Nbt{std::move(out)};
            if (element == 0 || element > TAG_LONG_ARRAY) return std::unexpected(NbtError{NbtError::Kind::BadTag, element});
            // Every element takes at least one byte, so reserve no more than what is left.
            out.reserve(std::min(c, data_.size() - pos_));
            for (std::size_t i = 0; i < c; ++i) {
                auto v = payload_at(element, depth + 1);
                if (!v) return std::unexpected(v.error());
                out.push_back(std::move(*v));
            }
            return Nbt{std::move(out)};
        }
        case TAG_COMPOUND: {
            if (depth >= MAX_DEPTH) return std::unexpected(NbtError{NbtError::Kind::TooDeep});
            Compound out;
            // Entries are type, name, value, until a type byte of 0, which has no name. The bytes
            // 01 00 01 61 05 00 read as a byte named "a" with value 5, then the end.
            for (;;) {
                auto t = byte();
                if (!t) return std::unexpected(t.error());
                if (*t == 0) break;
                auto name = string();
                if (!name) return std::unexpected(name.error());
                auto v = payload_at(*t, depth + 1);
                if (!v) return std::unexpected(v.error());
                // When a name occurs twice, the later value wins.
                out.insert_or_assign(std::move(*name), std::move(*v));
            }
            return Nbt{std::move(out)};
        }
        case TAG_INT_ARRAY:
        case TAG_LONG_ARRAY: {
            auto n = count();
            if (!n) return std::unexpected(n.error());
            std::size_t c = *n > 0 ? static_cast<std::size_t>(*n) : 0;
            std::size_t width = tag == TAG_INT_ARRAY ? 4 : 8;
            // Dividing what is left avoids an overflow in c * width: with 10 bytes left, at most
            // two 4-byte numbers fit. The loops below rely on this one check for all their reads.
            if (c > (data_.size() - pos_) / width) return std::unexpected(eof());
            if (tag == TAG_INT_ARRAY) {
                std::vector<std::int32_t> out(c);
                for (auto& v : out) v = static_cast<std::int32_t>(be<std::uint32_t>());
                return Nbt{std::move(out)};
            }
            std::vector<std::int64_t> out(c);
            for (auto& v : out) v = static_cast<std::int64_t>(be<std::uint64_t>());
            return Nbt{std::move(out)};
        }
        default:
            // Type 0 ends up here too, since an end mark has no payload.
            return std::unexpected(NbtError{NbtError::Kind::BadTag, tag});
    }
}

}  // namespace morvatel::nbt
