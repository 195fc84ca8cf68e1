#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <latch>
#include <optional>
#include <string>
#include <thread>

#include <stb_image_write.h>
#include <zlib.h>
// libjpeg's header needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>

#include "common/picture_pool.hpp"
#include "common/picture_reader.hpp"

namespace morvatel::picture_reader {
namespace {

using Bytes = std::vector<std::uint8_t>;

void sink(void* to, void* data, int size) {
    auto* out = static_cast<Bytes*>(to);
    out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

Bytes png_of(int w, int h, int channels, const Bytes& pixels) {
    Bytes out;
    stbi_write_png_to_func(sink, &out, w, h, channels, pixels.data(), w * channels);
    return out;
}

Bytes jpeg_of(int w, int h, int channels, const Bytes& pixels) {
    Bytes out;
    stbi_write_jpg_to_func(sink, &out, w, h, channels, pixels.data(), 100);
    return out;
}

// A progressive JPEG, written with libjpeg's usual run of scans.
Bytes progressive_jpeg_of(int w, int h, const Bytes& rgb) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &data, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPLE*>(rgb.data() + std::size_t{info.next_scanline} * static_cast<std::size_t>(w) * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(data, data + size);
    std::free(data);
    return out;
}

Bytes hex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

void put_chunk(Bytes& out, std::string_view type, const Bytes& data) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(data.size() >> s));
    Bytes typed(type.begin(), type.end());
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    const auto crc = crc32(0, typed.data(), static_cast<uInt>(typed.size()));
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(crc >> s));
}

// `count` copies of one chunk put right after the header.
Bytes with_chunks(const Bytes& png, std::string_view type, const Bytes& data, int count) {
    Bytes out(png.begin(), png.begin() + 33);
    for (int i = 0; i < count; ++i) put_chunk(out, type, data);
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

Bytes deflated_zeros(std::size_t count) {
    const Bytes zeros(count, 0);
    uLongf size = compressBound(static_cast<uLong>(count));
    Bytes out(size);
    compress2(out.data(), &size, zeros.data(), static_cast<uLong>(count), 9);
    out.resize(size);
    return out;
}

// A PNG whose header claims side × side RGBA pixels, followed by a few bytes
// of image data and the end chunk, every checksum right.
Bytes png_claiming(std::uint32_t side) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto chunk = [&](std::string_view type, Bytes data) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(data.size() >> s));
        Bytes typed(type.begin(), type.end());
        typed.insert(typed.end(), data.begin(), data.end());
        out.insert(out.end(), typed.begin(), typed.end());
        const auto crc = crc32(0, typed.data(), static_cast<uInt>(typed.size()));
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(crc >> s));
    };
    Bytes header;
    for (std::uint32_t v : {side, side})
        for (int s = 24; s >= 0; s -= 8) header.push_back(static_cast<std::uint8_t>(v >> s));
    header.insert(header.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
    chunk("IEND", {});
    return out;
}

TEST(PictureReader, PngsOfEveryChannelCountComeOutAsTheirPixels) {
    // Two pixels a row, three rows, every value different.
    auto rgba_of = [](const std::uint8_t* p, int channels) -> std::array<std::uint8_t, 4> {
        switch (channels) {
            case 1: return {p[0], p[0], p[0], 255};
            case 2: return {p[0], p[0], p[0], p[1]};
            case 3: return {p[0], p[1], p[2], 255};
            default: return {p[0], p[1], p[2], p[3]};
        }
    };
    for (int channels : {1, 2, 3, 4}) {
        Bytes pixels;
        for (int i = 0; i < 6 * channels; ++i) pixels.push_back(static_cast<std::uint8_t>(10 + 7 * i));
        const Bytes png = png_of(2, 3, channels, pixels);
        auto size = probe(png);
        ASSERT_TRUE(size) << channels << ": " << size.error();
        EXPECT_EQ(size->width, 2u);
        EXPECT_EQ(size->height, 3u);
        auto picture = decode(png, 16);
        ASSERT_TRUE(picture) << channels << ": " << picture.error();
        ASSERT_EQ(picture->rgba.size(), 2u * 3 * 4);
        for (int i : {0, 3, 5}) {
            const auto want = rgba_of(pixels.data() + i * channels, channels);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), picture->rgba.begin() + 4 * i)) << channels << " pixel " << i;
        }
    }
}

TEST(PictureReader, JpegsInColourAndGreyDecodeCloseToWhatWasWritten) {
    for (int channels : {1, 3}) {
        const int w = 24, h = 17;
        Bytes pixels(static_cast<std::size_t>(w * h * channels), 0);
        for (std::size_t i = 0; i < pixels.size(); i += static_cast<std::size_t>(channels)) pixels[i] = 200;
        auto picture = decode(jpeg_of(w, h, channels, pixels), 64);
        ASSERT_TRUE(picture) << channels << ": " << picture.error();
        EXPECT_EQ(picture->width, 24u);
        EXPECT_EQ(picture->height, 17u);
        ASSERT_EQ(picture->rgba.size(), std::size_t{24} * 17 * 4);
        const std::size_t middle = (8 * 24 + 12) * 4;
        EXPECT_NEAR(picture->rgba[middle], 200, 4) << channels;
        EXPECT_NEAR(picture->rgba[middle + 1], channels == 1 ? 200 : 0, 4) << channels;
        EXPECT_EQ(picture->rgba[middle + 3], 255) << channels;
    }
}

TEST(PictureReader, RefusesWhatItCannotReadWholeWithoutDecoding) {
    Bytes pixels(64 * 64 * 3);
    std::uint32_t noise = 1;
    for (auto& p : pixels) p = static_cast<std::uint8_t>((noise = noise * 1103515245u + 12345u) >> 24);
    const Bytes png = png_of(64, 64, 3, pixels);
    const Bytes jpeg = jpeg_of(64, 64, 3, pixels);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
        bool header_refused;  // probe refuses it too
    };
    const Case cases[] = {
        // Huffman counts summing past 256, in a table that runs off the end.
        {"nine-byte jpeg", hex("ffd8ffc401d900ffd9"), "damaged JPEG", true},
        // A whole header claiming 4096×4096, and a hundred bytes of data.
        {"jpeg claiming 4096 square",
         hex("ffd8ffdb00430001010101010101010101010101010101010101010101010101010101010101010101010101010101010101"
             "010101010101010101010101010101010101010101ffc00011081000100003011100021100031100ffc40014000100000000"
             "000000000000000000000000ffda000c03010002000300003f0000000000000000000000000000000000ffd9"),
         "cut short", true},
        {"png claiming 4096 square", png_claiming(4096), "cut short", true},
        // Its image data inflates to one byte of the 68 its four rows need.
        {"png whose data stops early", png_claiming(4), "damaged PNG", false},
        // A chunk claiming more bytes than the file holds does not pass as a PNG at all.
        {"png cut in half", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)),
         "not a PNG or JPEG picture", true},
        {"jpeg cut short", Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 3 / 4)),
         "damaged JPEG", false},
        {"gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "not a PNG or JPEG picture", true},
        {"empty", Bytes{}, "not a PNG or JPEG picture", true},
    };
    for (const Case& c : cases) {
        auto picture = decode(c.bytes, 4096);
        ASSERT_FALSE(picture) << c.name;
        EXPECT_NE(picture.error().find(c.reason), std::string::npos) << c.name << ": " << picture.error();
        EXPECT_EQ(!probe(c.bytes), c.header_refused) << c.name;
    }
}

TEST(PictureReader, ASideOverTheCallersLimitIsRefusedByName) {
    Bytes pixels(40 * 8 * 4, 9);
    for (const Bytes& bytes : {png_of(40, 8, 4, pixels), jpeg_of(40, 8, 4, pixels)}) {
        auto picture = decode(bytes, 32);
        ASSERT_FALSE(picture);
        EXPECT_EQ(picture.error(), "40×8 pixels, over the 32×32 allowed");
        EXPECT_TRUE(decode(bytes, 40));
    }
}

// Text, profiles and chunks the game has never heard of are skipped unread:
// a 64×64 picture carrying 4 MiB of zeros compressed in each of 16 chunks
// costs libpng what the bare picture does.
TEST(PictureReader, ChunksBesideThePixelsAreSkippedUnread) {
    Bytes pixels(64 * 64 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37);
    const Bytes plain = png_of(64, 64, 4, pixels);
    ASSERT_TRUE(decode(plain, 64));
    const std::uint64_t bare = png_bytes_held_most();
    ASSERT_GT(bare, 0u);

    const Bytes zeros = deflated_zeros(4u << 20);
    auto keyed = [&](std::string_view head) {
        Bytes data(head.begin(), head.end());
        data.insert(data.end(), zeros.begin(), zeros.end());
        return data;
    };
    struct Case {
        const char* type;
        Bytes data;
    };
    const Case cases[] = {
        {"zTXt", keyed(std::string_view("Comment\0\0", 9))},
        {"iTXt", keyed(std::string_view("Comment\0\1\0\0\0", 12))},
        {"iCCP", keyed(std::string_view("icc\0\0", 5))},
        {"tEXt", Bytes(64u << 10, 'a')},
        {"laTe", zeros},  // ancillary, safe to copy, unknown
    };
    for (const Case& c : cases) {
        const Bytes png = with_chunks(plain, c.type, c.data, 16);
        ASSERT_TRUE(probe(png)) << c.type;
        EXPECT_LE(png_bytes_held_most(), bare) << c.type << ": header read";
        auto picture = decode(png, 64);
        ASSERT_TRUE(picture) << c.type << ": " << picture.error();
        EXPECT_EQ(picture->rgba, pixels) << c.type;
        EXPECT_EQ(png_bytes_held_most(), bare) << c.type << ": decode";
    }
    // An unknown critical chunk still makes the picture unreadable.
    EXPECT_FALSE(decode(with_chunks(plain, "LATE", {1, 2, 3}, 1), 64));
}

// Large pictures waiting for room hold no picture thread: a skin queued after
// them is decoded while they wait, and when the pool closes with them still
// waiting they are dropped, never decoded.
TEST(PictureReader, ASmallPictureGoesAheadOfLargeOnesWaitingForRoom) {
    const Bytes large = png_of(1100, 1100, 1, Bytes(1100 * 1100, 7));
    ASSERT_GT(decode_cost({1100, 1100}), SMALL_DECODE_COST);
    Bytes skin_pixels(64 * 64 * 4, 200);
    const Bytes skin = png_of(64, 64, 4, skin_pixels);
    using Decoded = Result<Picture>;
    auto decode_on = [](WorkerPool& pool, const Bytes& bytes) {
        return run_on<Decoded>(pool, [&bytes] { return decode(bytes, 4096); });
    };
    for (bool close_while_waiting : {false, true}) {
        SCOPED_TRACE(close_while_waiting ? "closed while they wait" : "room given back");
        std::optional<WorkerPool> pool(std::in_place, 2, PoolJobs::Disposable);
        std::optional<BudgetShare> full(std::in_place, DECODE_BUDGET_BYTES);
        std::vector<Receiver<Decoded>> larges;
        for (int i = 0; i < 4; ++i) larges.push_back(decode_on(*pool, large));
        auto small = decode_on(*pool, skin);
        Decoded got;
        ASSERT_EQ(small.recv_for(got, std::chrono::seconds(30)), RecvStatus::Message);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->rgba, skin_pixels);
        for (auto& l : larges) EXPECT_EQ(l.try_recv(got), RecvStatus::Empty) << "no room while the budget is full";
        if (close_while_waiting) {
            pool.reset();
            for (auto& l : larges) EXPECT_EQ(l.try_recv(got), RecvStatus::Disconnected);
            continue;
        }
        full.reset();
        for (auto& l : larges) {
            ASSERT_EQ(l.recv_for(got, std::chrono::seconds(30)), RecvStatus::Message);
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(got->width, 1100u);
        }
        EXPECT_EQ(pool->jobs_set_aside(), 0u);
    }
}

// A decode running when its pool closes stops rather than finish a picture
// no one will take.
TEST(PictureReader, ADecodeStopsWhenItsPoolCloses) {
    const Bytes large = png_of(1100, 1100, 1, Bytes(1100 * 1100, 7));
    std::atomic<bool> began{false};
    Receiver<Result<Picture>> result;
    {
        WorkerPool pool(1, PoolJobs::Disposable);
        std::latch running(1);
        result = run_on<Result<Picture>>(pool, [&] {
            running.count_down();
            while (!WorkerPool::job_abandoned()) std::this_thread::yield();
            began = true;
            return decode(large, 4096);
        });
        running.wait();
    }
    EXPECT_TRUE(began.load());
    Result<Picture> got;
    EXPECT_EQ(result.try_recv(got), RecvStatus::Disconnected);
    // Off the pool the same picture decodes whole.
    ASSERT_TRUE(decode(large, 4096));
}

// A progressive JPEG reads every scan before its first row comes out: a
// decode no one wants any more stops within its first scan, not after all.
TEST(PictureReader, AProgressiveJpegAbandonedStopsWithinItsScans) {
    constexpr int SIDE = 1024;
    Bytes rgb(std::size_t{SIDE} * SIDE * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i * 7919) >> 5);
    const Bytes progressive = progressive_jpeg_of(SIDE, SIDE, rgb);
    const auto whole = decode(progressive, 4096);
    ASSERT_TRUE(whole) << whole.error();
    const int scans = jpeg_scans_read_last();
    ASSERT_GT(scans, 5) << "a progressive picture";

    // The first question comes before any room is taken; from the second on
    // the picture is no longer wanted.
    int asked = 0;
    EXPECT_THROW((void)decode(progressive, 4096, [&] { return ++asked > 1; }), JobSetAside);
    EXPECT_LE(jpeg_scans_read_last(), 1) << "of " << scans;
}

}  // namespace
}  // namespace morvatel::picture_reader
