// Pictures from outside (skins, exhibit pictures, texture packs) are decoded
// here and nowhere else, by libpng and libjpeg-turbo: readers written for
// files from anyone. Only PNG and JPEG are read.
//
// A picture is refused before any pixel is decoded when its header claims
// more than the caller allows or more pixels than its bytes could ever hold,
// and pictures being decoded at once share one memory budget: a decode waits
// for room rather than adding to a pile no one bounded.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/error.hpp"

namespace morvatel::picture_reader {

struct Size {
    std::uint32_t width = 0, height = 0;
};

struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // width × height × 4, rows top down
};

// What decodes running at once may hold between them. A small decode (a
// skin, a pack's tile: about 1024×1024 pixels or fewer) draws on a budget of
// its own, so it never waits while large pictures fill the main one.
inline constexpr std::uint64_t DECODE_BUDGET_BYTES = 256ull << 20;
inline constexpr std::uint64_t SMALL_DECODE_COST = 16ull << 20;
inline constexpr std::uint64_t SMALL_DECODE_BUDGET_BYTES = 4 * SMALL_DECODE_COST;

// The size a PNG or JPEG header claims, once the bytes are seen to be able
// to cover it. The error is a reason a player can read ("not a PNG or JPEG
// picture", "cut short: ..."), for the caller to put after its own step.
Result<Size> probe(std::span<const std::uint8_t> bytes);

// The whole picture as RGBA, refused without decoding when either side is
// over max_side. A picture whose data ends early or is damaged is refused,
// never padded out. On a closing disposable pool's thread it throws
// JobSetAside rather than finish.
Result<Picture> decode(std::span<const std::uint8_t> bytes, std::uint32_t max_side);
// The same, asking `abandoned` instead of the pool whether the picture is
// still wanted: between rows, and for a JPEG all through its passes over the
// data, a progressive one's scans included. A yes throws JobSetAside.
using Abandoned = std::function<bool()>;
Result<Picture> decode(std::span<const std::uint8_t> bytes, std::uint32_t max_side, const Abandoned& abandoned);
// How many scans of its data this thread's last JPEG decode had begun when
// it ended, finished or not.
int jpeg_scans_read_last();

// What one decode of a picture this size takes from the budget.
std::uint64_t decode_cost(Size size);

// Room in the budget a decode of `bytes` draws on, held for this one's life,
// as a decode holds it. Waits for the room, except on a disposable pool's
// thread, where it throws JobSetAside for the job to run again once room is
// given back (see worker_pool.hpp).
class BudgetShare {
public:
    explicit BudgetShare(std::uint64_t bytes);
    ~BudgetShare();
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;

private:
    std::uint64_t bytes_;
};

// The most libpng held at once during this thread's last PNG probe or
// decode: whatever a file holds beside its pixels leaves it unchanged.
std::uint64_t png_bytes_held_most();

}  // namespace morvatel::picture_reader
