/*
 * Checks the byte format that Writer produces and Reader takes back. Inner and Every are sample
 * types whose encode and decode must name their fields in the same order, and encode_to_bytes and
 * the decode functions drive them. Values are sent through a full round trip, compared with bytes
 * written out by hand, and then replaced by damaged input that has to be refused. decode_file and
 * decode_wire differ in one point tested at the end: only the first puts up with bytes left over.
 */
#include <gtest/gtest.h>

#include "common/binary.hpp"

namespace morvatel {
namespace {

enum class Colour : std::uint32_t { Red, Green, Blue };
// The reader needs this count to refuse numbers that name no enumerator, so it has to grow
// together with the enum.
constexpr std::uint32_t variant_count(Colour) { return 3; }

// A nested type of varying size, because of the string: list elements can't be found by a fixed
// step and must be read one after another.
struct Inner {
    std::int16_t a = 0;
    std::string s;
    void encode(Writer& w) const {
        w.put(a);
        w.put(s);
    }
    // The braces matter: their elements are evaluated left to right, so a is read before s. As
    // arguments of an ordinary call the two reads could happen in either order.
    static Inner decode(Reader& r) { return {r.get<std::int16_t>(), r.get<std::string>()}; }
    friend bool operator==(const Inner&, const Inner&) = default;
};

// The field order counts three times: in encode, in decode, and in the brace initialiser of the
// round-trip test.
struct Every {
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    float f = 0;
    double d = 0;
    bool b = false;
    std::optional<std::uint32_t> opt;
    std::vector<Inner> list;
    std::array<std::uint8_t, 3> fixed{};
    std::map<std::string, std::int32_t> map;
    Colour colour = Colour::Red;
    std::vector<std::uint8_t> bytes;

    // The comma operator runs its operands left to right, so the bytes come out in the order
    // written here.
    void encode(Writer& w) const {
        w.put(u8), w.put(u16), w.put(u32), w.put(u64), w.put(i32), w.put(i64), w.put(f), w.put(d), w.put(b);
        w.put(opt), w.put(list), w.put(fixed), w.put(map), w.put(colour), w.put(bytes);
    }
    // Must mirror encode field by field. Nothing in the bytes marks where a field begins, so
    // swapping two reads of different size would shift everything after them.
    static Every decode(Reader& r) {
        Every e;
        e.u8 = r.get<std::uint8_t>();
        e.u16 = r.get<std::uint16_t>();
        e.u32 = r.get<std::uint32_t>();
        e.u64 = r.get<std::uint64_t>();
        e.i32 = r.get<std::int32_t>();
        e.i64 = r.get<std::int64_t>();
        e.f = r.get<float>();
        e.d = r.get<double>();
        e.b = r.get<bool>();
        e.opt = r.get<std::optional<std::uint32_t>>();
        e.list = r.get<std::vector<Inner>>();
        e.fixed = r.get<std::array<std::uint8_t, 3>>();
        e.map = r.get<std::map<std::string, std::int32_t>>();
        e.colour = r.get<Colour>();
        e.bytes = r.get<std::vector<std::uint8_t>>();
        return e;
    }
    friend bool operator==(const Every&, const Every&) = default;
};

TEST(Binary, RoundTripOfEveryFieldKindIsByteExact) {
    Every e{0xab, 0x1234, 0xdeadbeef, 0x0102030405060708ull, -5, -1, 1.5f, -2.25, true, 7u,
            {{-2, "hi"}, {3, ""}}, {1, 2, 3}, {{"k", 9}}, Colour::Blue, {9, 8}};
    auto bytes = encode_to_bytes(e);
    // The wire reader refuses leftover bytes, so success also shows that decode consumed exactly
    // what encode wrote.
    auto back = decode_wire<Every>(bytes);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, e);
    EXPECT_EQ(encode_to_bytes(*back), bytes);
    // Little-endian with no padding: u8 then u16 low byte first.
    EXPECT_EQ(bytes[0], 0xab);
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(bytes[2], 0x12);
}

TEST(Binary, FloatsAreIeeeLittleEndian) {
    Writer w;
    // 1.0f has the bit pattern 0x3f800000, stored lowest byte first.
    w.f32(1.0f);
    EXPECT_EQ(w.bytes, (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3f}));
}

TEST(Binary, ReaderRefusesMalformedInput) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // A string whose u64 length is far beyond the input.
    std::vector<std::uint8_t> huge_len = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 'a'};
    // The first length is 0x7fffffffffffffff with one byte behind it; the second asks for one byte
    // and has none.
    for (const auto& c : {Case{"length past end", huge_len}, Case{"truncated", {1, 0, 0, 0, 0, 0, 0, 0}}}) {
        auto r = decode_file<std::string>(c.bytes);
        EXPECT_FALSE(r) << c.what;
    }
    EXPECT_FALSE(decode_file<bool>(std::vector<std::uint8_t>{2}));
    // A byte for the value is present, so it is the flag 2, neither 0 nor 1, that causes the
    // refusal.
    EXPECT_FALSE(decode_file<std::optional<std::uint8_t>>(std::vector<std::uint8_t>{2, 0}));
    // 3 is one past Blue, the last enumerator; 2 on the next line is Blue itself and passes.
    EXPECT_FALSE(decode_file<Colour>(std::vector<std::uint8_t>{3, 0, 0, 0}));
    EXPECT_TRUE(decode_file<Colour>(std::vector<std::uint8_t>{2, 0, 0, 0}));
    // A vector of u64 whose count fits bytes but not eight-byte elements.
    std::vector<std::uint8_t> vec = {4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The count is 4 and 9 bytes follow. 4 is less than 9, but four elements need 32 bytes, so the
    // check has to multiply by the element size.
    EXPECT_FALSE(decode_file<std::vector<std::uint64_t>>(vec));
}

// An empty byte list has no storage; reading it must not hand the C memory
// calls a null pointer (a sanitizer build stops on that), and a short one is
// still refused.
TEST(Binary, EmptyByteListReadsAsEmpty) {
    // Eight zero bytes are just the u64 count 0, with no elements behind it.
    auto empty = decode_file<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(8, 0));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    std::vector<std::uint8_t> none;
    Reader r(std::span<const std::uint8_t>{});
    r.raw(none);
    // Reading zero bytes at the end of the input is no error.
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(decode_file<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 9}));
}

TEST(Binary, FileReaderAcceptsTrailingBytesWireReaderDoesNot) {
    // Four bytes for the number 5 and one extra.
    std::vector<std::uint8_t> bytes = {5, 0, 0, 0, 0xee};
    auto file = decode_file<std::uint32_t>(bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, 5u);
    EXPECT_FALSE(decode_wire<std::uint32_t>(bytes));
    std::vector<std::uint8_t> big(WIRE_BODY_LIMIT + 1, 0);
    EXPECT_FALSE(decode_wire<std::uint8_t>(big));
}

}  // namespace
}  // namespace morvatel
