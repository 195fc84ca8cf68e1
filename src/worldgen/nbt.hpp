// A reader for Named Binary Tag data, the big-endian tagged tree that
// schematic files are stored in. Read only; nothing here writes NBT.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvatel::nbt {

struct Nbt;
// Later entries of the same name replace earlier ones; no order is kept.
using Compound = std::map<std::string, Nbt, std::less<>>;

struct Nbt {
    // Alternative i holds tag id i + 1.
    std::variant<std::int8_t, std::int16_t, std::int32_t, std::int64_t, float, double, std::vector<std::int8_t>,
                 std::string, std::vector<Nbt>, Compound, std::vector<std::int32_t>, std::vector<std::int64_t>>
        value;

    std::uint8_t tag() const { return static_cast<std::uint8_t>(value.index() + 1); }
    // The entry of that name when this is a compound; null otherwise.
    const Nbt* get(std::string_view name) const;
};

inline constexpr std::uint8_t TAG_BYTE = 1, TAG_SHORT = 2, TAG_INT = 3, TAG_LONG = 4, TAG_FLOAT = 5, TAG_DOUBLE = 6,
                              TAG_BYTE_ARRAY = 7, TAG_STRING = 8, TAG_LIST = 9, TAG_COMPOUND = 10,
                              TAG_INT_ARRAY = 11, TAG_LONG_ARRAY = 12;

// Lists and compounds nest at most this deep; deeper data is TooDeep rather
// than a stack overflow.
inline constexpr int MAX_DEPTH = 512;
// Values per document: a list claims one value per element, so this bounds
// the tree's memory to a small multiple of the input.
inline constexpr std::size_t MAX_VALUES = 4'000'000;

struct NbtError {
    enum class Kind : std::uint8_t { Eof, BadTag, BadUtf8, TooDeep, TooLarge };
    Kind kind = Kind::Eof;
    std::uint8_t tag = 0;  // for BadTag
    bool operator==(const NbtError&) const = default;
    // "Eof", "BadTag(13)", "BadUtf8", "TooDeep", "TooLarge".
    std::string debug_text() const;
};

template <class T>
using NbtResult = std::expected<T, NbtError>;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    NbtResult<std::string> string();
    NbtResult<Nbt> payload(std::uint8_t tag);
    std::size_t position() const { return pos_; }
    // The next byte, or Eof.
    NbtResult<std::uint8_t> byte();

private:
    bool has(std::size_t n) const { return data_.size() - pos_ >= n; }
    template <class U>
    U be();
    NbtResult<Nbt> payload_at(std::uint8_t tag, int depth);
    NbtResult<std::int32_t> count();
    NbtError* charge(std::size_t values);

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    std::size_t values_ = 0;
    NbtError budget_error_{NbtError::Kind::TooLarge};
};

}  // namespace morvatel::nbt
