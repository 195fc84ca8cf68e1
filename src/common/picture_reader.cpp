#include "common/picture_reader.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fmt/format.h>
// libjpeg's header needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "common/picture_formats.hpp"
#include "common/worker_pool.hpp"

namespace morvatel::picture_reader {

namespace {

// Deflate spends at least two bits on 258 bytes of output.
constexpr std::uint64_t DEFLATE_MOST_RATIO = 1032;
// A progressive JPEG may repeat scans over the whole picture; real encoders
// write about ten, and each costs a pass over every block.
constexpr int MOST_JPEG_SCANS = 500;
// Row buffers, tables and the padding of the last blocks.
constexpr std::uint64_t COST_OVERHEAD = 4ull << 20;

// A decode takes its room before its first pixel and gives it back after its
// last. On a picture pool's thread a decode that finds no room steps aside,
// its thread free for the next picture, and runs again when room is given.
class Budget {
public:
    explicit Budget(std::uint64_t limit) : limit_(limit) {}
    void take(std::uint64_t bytes) {
        std::unique_lock lock(mutex_);
        if (used_ + bytes > limit_ && WorkerPool::job_may_step_aside()) throw JobSetAside{};
        room_.wait(lock, [&] { return used_ + bytes <= limit_; });
        used_ += bytes;
    }
    void give(std::uint64_t bytes) {
        {
            std::lock_guard lock(mutex_);
            used_ -= bytes;
        }
        room_.notify_all();
        wake_waiting_jobs();
    }

private:
    const std::uint64_t limit_;
    std::mutex mutex_;
    std::condition_variable room_;
    std::uint64_t used_ = 0;
};

// Never destroyed: a decode on a pool's thread may give its room back while
// the program's statics are going.
Budget& budget_for(std::uint64_t bytes) {
    static auto* small = new Budget(SMALL_DECODE_BUDGET_BYTES);
    static auto* large = new Budget(DECODE_BUDGET_BYTES);
    return bytes <= SMALL_DECODE_COST ? *small : *large;
}

// Ends a decode whose pool is closing: its thread is wanted for the close.
void stop_if_abandoned(const Abandoned& abandoned) {
    if (abandoned()) throw JobSetAside{};
}

thread_local int jpeg_scans_here = 0;

std::string cut_short(Size s, std::size_t bytes) {
    return fmt::format("cut short: {}×{} pixels cannot be held in {} bytes", s.width, s.height, bytes);
}

// ---- PNG, through libpng. Its errors leave by longjmp, so the functions that
// call into it hold nothing with a destructor.

// What libpng may hold while it reads a header: its own records and a
// palette. Chunks beside the pixels are skipped unread, so nothing a file
// says can raise this.
constexpr std::uint64_t PNG_HEADER_MOST = 256u << 10;
// While decoding: two rows of the widest samples (16-bit RGBA) and the
// inflater's window and tables.
constexpr std::uint64_t png_decode_most(std::uint32_t width) { return PNG_HEADER_MOST + 16 * (std::uint64_t{width} + 64); }

thread_local std::uint64_t png_held_most_here = 0;

struct Png {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    // libpng's allocations, counted against a ceiling the pixels set.
    std::uint64_t held = 0, most_held = 0, ceiling = PNG_HEADER_MOST;
    bool over_ceiling = false;
    char text[160]{};
    png_structp png = nullptr;
    png_infop info = nullptr;
    Png() = default;
    ~Png() {
        png_destroy_read_struct(&png, &info, nullptr);
        png_held_most_here = most_held;
    }
    Png(const Png&) = delete;
    Png& operator=(const Png&) = delete;
};

// Each block carries its size ahead of it, kept 16-byte aligned.
constexpr std::size_t PNG_BLOCK_HEAD = 16;

png_voidp png_take(png_structp png, png_alloc_size_t bytes) {
    auto* read = static_cast<Png*>(png_get_mem_ptr(png));
    if (bytes > read->ceiling - read->held) {
        read->over_ceiling = true;
        return nullptr;
    }
    auto* block = static_cast<std::uint8_t*>(std::malloc(bytes + PNG_BLOCK_HEAD));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    read->held += bytes;
    read->most_held = std::max(read->most_held, read->held);
    return block + PNG_BLOCK_HEAD;
}

void png_give(png_structp png, png_voidp data) {
    if (!data) return;
    auto* block = static_cast<std::uint8_t*>(data) - PNG_BLOCK_HEAD;
    png_alloc_size_t bytes = 0;
    std::memcpy(&bytes, block, sizeof bytes);
    static_cast<Png*>(png_get_mem_ptr(png))->held -= bytes;
    std::free(block);
}

[[noreturn]] void png_stop(png_structp png, png_const_charp message) {
    auto* read = static_cast<Png*>(png_get_error_ptr(png));
    if (read->over_ceiling) std::snprintf(read->text, sizeof read->text, "it asks for more memory than its pixels need");
    else std::snprintf(read->text, sizeof read->text, "%s", message);
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

void png_feed(png_structp png, png_bytep out, std::size_t count) {
    auto* read = static_cast<Png*>(png_get_io_ptr(png));
    if (count > read->bytes.size() - read->at) png_error(png, "its data stops early");
    std::memcpy(out, read->bytes.data() + read->at, count);
    read->at += count;
}

bool png_read_head(Png& read) {
    read.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &read, png_stop, png_quiet, &read, png_take, png_give);
    if (!read.png) {
        std::snprintf(read.text, sizeof read.text, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(read.png))) return false;
    read.info = png_create_info_struct(read.png);
    if (!read.info) png_error(read.png, "out of memory");
    png_set_read_fn(read.png, &read, png_feed);
    // Text, colour profiles and every chunk the game has no use for are
    // skipped unread: a compressed one is never inflated, none is kept.
    // Only the header, palette, transparency and image data are read.
    png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_cache_max(read.png, 1);
    png_set_chunk_malloc_max(read.png, PNG_HEADER_MOST);
    png_read_info(read.png, read.info);
    return true;
}

// Straight RGBA at 8 bits: palettes and grey widened, transparency as alpha,
// 16-bit samples scaled down, colour values as stored.
bool png_read_pixels(Png& read, std::uint8_t** rows, const Abandoned& abandoned) {
    if (setjmp(png_jmpbuf(read.png))) return false;
    read.ceiling = png_decode_most(png_get_image_width(read.png, read.info));
    png_set_expand(read.png);
    png_set_scale_16(read.png);
    png_set_gray_to_rgb(read.png);
    png_set_add_alpha(read.png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(read.png);
    png_read_update_info(read.png, read.info);
    if (png_get_channels(read.png, read.info) != 4 || png_get_bit_depth(read.png, read.info) != 8)
        png_error(read.png, "unexpected pixel layout");
    const png_uint_32 height = png_get_image_height(read.png, read.info);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            if (abandoned()) return false;
            png_read_row(read.png, rows[y], nullptr);
        }
    // Not finished: what follows the last row has no say in this picture.
    return true;
}

Result<Size> png_size(Png& read, std::span<const std::uint8_t> bytes) {
    read.bytes = bytes;
    if (!png_read_head(read)) return fail(fmt::format("damaged PNG: {}", read.text));
    const Size size{png_get_image_width(read.png, read.info), png_get_image_height(read.png, read.info)};
    const std::uint64_t depth = png_get_bit_depth(read.png, read.info);
    std::uint64_t channels = 1;
    switch (png_get_color_type(read.png, read.info)) {
        case PNG_COLOR_TYPE_RGB: channels = 3; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
        default: break;
    }
    const std::uint64_t row = 1 + (std::uint64_t{size.width} * channels * depth + 7) / 8;
    if (bytes.size() < std::uint64_t{size.height} * row / DEFLATE_MOST_RATIO) return fail(cut_short(size, bytes.size()));
    return size;
}

// ---- JPEG, through libjpeg-turbo. Its errors leave by longjmp, so the two
// functions that call into it hold nothing with a destructor.

struct JpegError {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char text[JMSG_LENGTH_MAX]{};
    // Asked while pixels are decoded; none while only the header is read.
    const Abandoned* abandoned = nullptr;
};

struct Jpeg {
    jpeg_decompress_struct info{};
    JpegError error{};
    jpeg_progress_mgr progress{};
    Jpeg() = default;
    ~Jpeg() { jpeg_destroy_decompress(&info); }
    Jpeg(const Jpeg&) = delete;
    Jpeg& operator=(const Jpeg&) = delete;
};

[[noreturn]] void jpeg_stop(j_common_ptr common) {
    auto* error = reinterpret_cast<JpegError*>(common->err);
    common->err->format_message(common, error->text);
    std::longjmp(error->jump, 1);
}

void jpeg_quiet(j_common_ptr) {}

// Data that ends or breaks off mid-picture would be made up from grey; such a
// picture is refused. Other warnings (stray bytes between markers, an odd
// JFIF version) leave every pixel as its file gives it.
void jpeg_note(j_common_ptr common, int level) {
    if (level != -1) return;
    switch (common->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL: jpeg_stop(common);
        default: ++common->err->num_warnings;
    }
}

// Called through every pass over the data, a progressive picture's scans
// included, which are all read before its first row comes out: a decode no
// one wants any more stops here rather than read the rest of them.
void jpeg_watch(j_common_ptr common) {
    if (!common->is_decompressor) return;
    auto* error = reinterpret_cast<JpegError*>(common->err);
    if (error->abandoned && (*error->abandoned)()) {
        std::snprintf(error->text, sizeof error->text, "abandoned");
        std::longjmp(error->jump, 1);
    }
    if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number <= MOST_JPEG_SCANS) return;
    std::snprintf(error->text, sizeof error->text, "more than %d scans", MOST_JPEG_SCANS);
    std::longjmp(error->jump, 1);
}

bool jpeg_read_head(Jpeg& jpeg, const std::uint8_t* data, std::size_t size) {
    jpeg.info.err = jpeg_std_error(&jpeg.error.manager);
    jpeg.error.manager.error_exit = jpeg_stop;
    jpeg.error.manager.output_message = jpeg_quiet;
    jpeg.error.manager.emit_message = jpeg_note;
    if (setjmp(jpeg.error.jump)) return false;
    jpeg_create_decompress(&jpeg.info);
    jpeg.progress.progress_monitor = jpeg_watch;
    jpeg.info.progress = &jpeg.progress;
    jpeg_mem_src(&jpeg.info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&jpeg.info, TRUE);
    return true;
}

bool jpeg_read_pixels(Jpeg& jpeg, std::uint8_t* out, long most_memory, const Abandoned& abandoned) {
    if (setjmp(jpeg.error.jump)) return false;
    jpeg.error.abandoned = &abandoned;
    jpeg.info.out_color_space = JCS_EXT_RGBA;
    jpeg.info.mem->max_memory_to_use = most_memory;
    jpeg_start_decompress(&jpeg.info);
    while (jpeg.info.output_scanline < jpeg.info.output_height) {
        if (abandoned()) return false;
        JSAMPROW row = out + std::size_t{jpeg.info.output_scanline} * jpeg.info.output_width * 4;
        if (jpeg_read_scanlines(&jpeg.info, &row, 1) != 1) {
            std::snprintf(jpeg.error.text, sizeof jpeg.error.text, "its data stops early");
            return false;
        }
    }
    // Not finished: what follows the last row (comments, a second picture,
    // trailing bytes) has no say in this one.
    return true;
}

Result<Size> jpeg_size(Jpeg& jpeg, std::span<const std::uint8_t> bytes) {
    if (bytes.size() > 0xFFFFFFFFu) return fail("too large");
    if (!jpeg_read_head(jpeg, bytes.data(), bytes.size())) return fail(fmt::format("damaged JPEG: {}", jpeg.error.text));
    const jpeg_decompress_struct& info = jpeg.info;
    // Arithmetic coding can spend less than a bit on a block, so no size of
    // file bounds its picture; hardly anything writes it.
    if (info.arith_code) return fail("arithmetic-coded JPEG is not read");
    if (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB)
        return fail("CMYK JPEG is not read");
    const Size size{info.image_width, info.image_height};
    // Every 8×8 block of the sharpest component costs its Huffman-coded
    // first coefficient at least a bit.
    const std::uint64_t blocks = (std::uint64_t{size.width} + 7) / 8 * ((std::uint64_t{size.height} + 7) / 8);
    if (bytes.size() < blocks / 8) return fail(cut_short(size, bytes.size()));
    return size;
}

Result<Size> checked_side(Size size, std::uint32_t max_side) {
    if (size.width == 0 || size.height == 0 || size.width > max_side || size.height > max_side)
        return fail(fmt::format("{}×{} pixels, over the {}×{} allowed", size.width, size.height, max_side, max_side));
    if (decode_cost(size) > DECODE_BUDGET_BYTES) return fail(fmt::format("{}×{} pixels, too many to decode", size.width, size.height));
    return size;
}

constexpr const char* NOT_PNG_OR_JPEG = "not a PNG or JPEG picture";

}  // namespace

BudgetShare::BudgetShare(std::uint64_t bytes) : bytes_(bytes) { budget_for(bytes_).take(bytes_); }

BudgetShare::~BudgetShare() { budget_for(bytes_).give(bytes_); }

std::uint64_t png_bytes_held_most() { return png_held_most_here; }

std::uint64_t decode_cost(Size size) {
    // The RGBA result, and for a progressive JPEG every block's coefficients
    // (two bytes a sample, up to four samples a pixel) held until the last scan.
    return std::uint64_t{size.width} * size.height * 12 + COST_OVERHEAD;
}

Result<Size> probe(std::span<const std::uint8_t> bytes) {
    if (picture_formats::is_png(bytes)) {
        Png png;
        return png_size(png, bytes);
    }
    if (picture_formats::is_jpeg(bytes)) {
        Jpeg jpeg;
        return jpeg_size(jpeg, bytes);
    }
    return fail(NOT_PNG_OR_JPEG);
}

int jpeg_scans_read_last() { return jpeg_scans_here; }

Result<Picture> decode(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
    return decode(bytes, max_side, [] { return WorkerPool::job_abandoned(); });
}

Result<Picture> decode(std::span<const std::uint8_t> bytes, std::uint32_t max_side, const Abandoned& abandoned) {
    Picture out;
    if (picture_formats::is_png(bytes)) {
        Png png;
        auto size = png_size(png, bytes);
        if (size) size = checked_side(*size, max_side);
        if (!size) return fail(size.error());
        stop_if_abandoned(abandoned);
        BudgetShare held(decode_cost(*size));
        out.rgba.resize(std::size_t{size->width} * size->height * 4);
        std::vector<std::uint8_t*> rows(size->height);
        for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = out.rgba.data() + y * size->width * 4;
        if (!png_read_pixels(png, rows.data(), abandoned)) {
            stop_if_abandoned(abandoned);
            return fail(fmt::format("damaged PNG: {}", png.text));
        }
        out.width = size->width;
        out.height = size->height;
        return out;
    }
    if (picture_formats::is_jpeg(bytes)) {
        Jpeg jpeg;
        auto size = jpeg_size(jpeg, bytes);
        if (size) size = checked_side(*size, max_side);
        if (!size) return fail(size.error());
        const std::uint64_t cost = decode_cost(*size);
        stop_if_abandoned(abandoned);
        BudgetShare held(cost);
        out.rgba.resize(std::size_t{size->width} * size->height * 4);
        const auto working = static_cast<long>(cost - out.rgba.size());
        jpeg_scans_here = 0;
        const bool read = jpeg_read_pixels(jpeg, out.rgba.data(), working, abandoned);
        jpeg_scans_here = jpeg.info.input_scan_number;
        if (!read) {
            stop_if_abandoned(abandoned);
            return fail(fmt::format("damaged JPEG: {}", jpeg.error.text));
        }
        if (jpeg.info.output_width != size->width || jpeg.info.output_height != size->height)
            return fail("damaged JPEG: its size changed while decoding");
        out.width = size->width;
        out.height = size->height;
        return out;
    }
    return fail(NOT_PNG_OR_JPEG);
}

}  // namespace morvatel::picture_reader
