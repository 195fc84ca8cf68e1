/*
 * Reads and edits boxes of world cells. The writing operations settle their corners, check the
 * volume, then check that the columns exist, and write only after that, so a refusal leaves the
 * world as it was. Set, replace and walls visit the box through a callback, while copy, paste and
 * stack pass the cells through a clipboard, a stack being one copy followed by repeated pastes.
 */
#include "worldgen/region_tools.hpp"

#include <algorithm>

#include "world/world.hpp"

namespace morvatel::worldedit {

namespace {

// Both corners belong to the box, hence the + 1 in each size: 3 to 5 is three cells. Sizes are
// 64-bit because a full 32-bit axis holds 2^32 cells.
struct Box {
    BlockPos min, max;
    std::array<std::int64_t, 3> size() const {
        return {std::int64_t{max.x} - min.x + 1, std::int64_t{max.y} - min.y + 1, std::int64_t{max.z} - min.z + 1};
    }
};

// Sorts each axis on its own, so every size of the result is at least 1.
Box box_of(BlockPos a, BlockPos b) {
    return {{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
            {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}};
}

// The cell count, or nothing when it passes `cap`; each factor is below 2^33,
// so checking after every product keeps the arithmetic inside 64 bits.
std::optional<std::uint64_t> volume_within(const std::array<std::int64_t, 3>& size, std::uint64_t cap) {
    std::uint64_t v = 1;
    for (std::int64_t s : size) {
        // An empty axis gives a volume of 0, which is a success and not a refusal, unless the axes
        // before it already pass the cap.
        if (s <= 0) return 0;
        v *= static_cast<std::uint64_t>(s);
        if (v > cap) return std::nullopt;
    }
    return v;
}

bool columns_present(const World& world, const Box& box) {
    // The shift rounds down, so x = -1 falls in column -1 and not in column 0. Height plays no
    // part, since columns are keyed by x and z.
    for (std::int32_t cx = box.min.x >> 4; cx <= (box.max.x >> 4); ++cx) {
        for (std::int32_t cz = box.min.z >> 4; cz <= (box.max.z >> 4); ++cz)
            if (!world.loaded_columns.contains({cx, cz})) return false;
    }
    return true;
}

Status check_box(const World& world, const Box& box, std::uint64_t cap, const char* too_large) {
    // The volume goes first because it bounds how many columns the next check has to look up.
    if (!volume_within(box.size(), cap)) return fail(too_large);
    if (!columns_present(world, box)) return fail("the box reaches land that is not loaded");
    return {};
}

bool in_rows(std::int32_t y) { return y >= 0 && y < WORLD_HEIGHT; }

// Writes b unless the cell holds it already (a cell of an absent chunk reads as air).
std::uint64_t write_if_different(World& world, std::int32_t x, std::int32_t y, std::int32_t z, std::uint16_t b) {
    // The row test comes before the read, so rows outside the world are neither looked up nor
    // counted. Callers add up the 0 or 1 returned.
    if (!in_rows(y) || world.get_block(x, y, z) == b) return 0;
    world.set_block(x, y, z, b);
    return 1;
}

// Loops in int64 so a box ending at the largest i32 terminates.
template <class Fn>
void for_each_cell(const Box& box, Fn&& fn) {
    for (std::int64_t x = box.min.x; x <= box.max.x; ++x)
        for (std::int64_t y = box.min.y; y <= box.max.y; ++y)
            for (std::int64_t z = box.min.z; z <= box.max.z; ++z)
                fn(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(z));
}

// The caller must have checked that the target fits 32 bits, that its columns exist and that the
// block list matches the size. Every cell inside the rows is written and counted, air and
// unchanged cells included.
std::uint64_t paste_unchecked(World& world, const Clipboard& clip, std::int64_t ox, std::int64_t oy, std::int64_t oz) {
    std::uint64_t count = 0;
    std::size_t i = 0;
    for (std::int64_t z = 0; z < clip.size[2]; ++z)
        for (std::int64_t y = 0; y < clip.size[1]; ++y)
            for (std::int64_t x = 0; x < clip.size[0]; ++x, ++i) {
                auto wy = static_cast<std::int32_t>(oy + y);
                // The loop header still advances i on this path, so skipped rows use up their
                // clipboard cells and the later ones stay aligned.
                if (!in_rows(wy)) continue;
                world.set_block(static_cast<std::int32_t>(ox + x), wy, static_cast<std::int32_t>(oz + z),
                                clip.blocks[i]);
                ++count;
            }
    return count;
}

// The box `clip` covers at `origin`, or nothing when it leaves the i32 range.
std::optional<Box> paste_box(const Clipboard& clip, std::int64_t ox, std::int64_t oy, std::int64_t oz) {
    // Only the far corner can leave the range, as the origin comes from a block position and each
    // size is at least 1 by now. Size 4 at origin 10 ends at 13, because the origin is itself a
    // covered cell.
    std::int64_t mx = ox + clip.size[0] - 1, my = oy + clip.size[1] - 1, mz = oz + clip.size[2] - 1;
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    if (mx > hi || my > hi || mz > hi) return std::nullopt;
    return Box{{static_cast<std::int32_t>(ox), static_cast<std::int32_t>(oy), static_cast<std::int32_t>(oz)},
               {static_cast<std::int32_t>(mx), static_cast<std::int32_t>(my), static_cast<std::int32_t>(mz)}};
}

}  // namespace

Result<std::uint64_t> region_set(World& world, BlockPos a, BlockPos b, std::uint16_t block) {
    Box box = box_of(a, b);
    if (auto ok = check_box(world, box, MAX_CELLS, "selection too large"); !ok) return std::unexpected(ok.error());
    std::uint64_t count = 0;
    for_each_cell(box, [&](std::int32_t x, std::int32_t y, std::int32_t z) { count += write_if_different(world, x, y, z, block); });
    return count;
}

Result<std::uint64_t> region_replace(World& world, BlockPos a, BlockPos b, std::uint16_t from, std::uint16_t to) {
    Box box = box_of(a, b);
    if (auto ok = check_box(world, box, MAX_CELLS, "selection too large"); !ok) return std::unexpected(ok.error());
    std::uint64_t count = 0;
    for_each_cell(box, [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        // Unlike the fill, this does not compare with the new block: when from equals to, matching
        // cells are still written and counted.
        if (!in_rows(y) || world.get_block(x, y, z) != from) return;
        world.set_block(x, y, z, to);
        ++count;
    });
    return count;
}

Result<std::uint64_t> region_walls(World& world, BlockPos a, BlockPos b, std::uint16_t block) {
    Box box = box_of(a, b);
    if (auto ok = check_box(world, box, MAX_CELLS, "selection too large"); !ok) return std::unexpected(ok.error());
    std::uint64_t count = 0;
    for_each_cell(box, [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        // Only the four upright sides match; floor, ceiling and inside are left alone. A 5 by 5
        // footprint gives 16 cells per row, and one at most two wide is filled completely.
        bool wall = x == box.min.x || x == box.max.x || z == box.min.z || z == box.max.z;
        if (wall) count += write_if_different(world, x, y, z, block);
    });
    return count;
}

Result<Clipboard> region_copy(const World& world, BlockPos a, BlockPos b) {
    Box box = box_of(a, b);
    // Only the volume is checked here, not the columns, and cells of absent chunks are copied as
    // air.
    auto volume = volume_within(box.size(), MAX_CELLS);
    if (!volume) return fail("selection too large");
    Clipboard clip;
    clip.size = box.size();
    clip.blocks.reserve(*volume);
    // This order must match the paste loop. In a 2 x 3 x 4 clipboard the cell at offset (1, 2, 1)
    // has index (1 * 3 + 2) * 2 + 1 = 11.
    for (std::int64_t z = box.min.z; z <= box.max.z; ++z)
        for (std::int64_t y = box.min.y; y <= box.max.y; ++y)
            for (std::int64_t x = box.min.x; x <= box.max.x; ++x)
                clip.blocks.push_back(world.get_block(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                                                      static_cast<std::int32_t>(z)));
    return clip;
}

Result<std::uint64_t> clipboard_paste(World& world, const Clipboard& clip, BlockPos origin) {
    auto volume = volume_within(clip.size, MAX_CELLS);
    if (!volume) return fail("selection too large");
    // An empty clipboard succeeds with nothing written, before its block list is looked at.
    if (*volume == 0) return 0;
    // The paste indexes the list by size alone, so a shorter list would be read past its end.
    if (clip.blocks.size() != *volume) return fail("clipboard does not match its size");
    auto box = paste_box(clip, origin.x, origin.y, origin.z);
    if (!box) return fail("the paste leaves the world");
    if (!columns_present(world, *box)) return fail("the box reaches land that is not loaded");
    return paste_unchecked(world, clip, origin.x, origin.y, origin.z);
}

Result<StackResult> region_stack(World& world, BlockPos a, BlockPos b, int axis, std::int32_t n) {
    Box box = box_of(a, b);
    if (n < 1) return StackResult{0, box.min, box.max};
    if (n > MAX_STACK) return fail("stack count outside 1..256");
    // Dividing the cap bounds the total without multiplying: 256 repeats allow a source of at most
    // 7812 cells.
    auto volume = volume_within(box.size(), MAX_CELLS / static_cast<std::uint64_t>(n));
    if (!volume) return fail("stack result too large");
    // Clamping sends a negative axis to x and one above 2 to z.
    int ax = std::clamp(axis, 0, 2);
    auto size = box.size();
    std::int64_t step = size[static_cast<std::size_t>(ax)];
    // The grown box, checked whole before the first write.
    std::array<std::int64_t, 3> far{box.max.x, box.max.y, box.max.z};
    far[static_cast<std::size_t>(ax)] += step * n;
    if (far[static_cast<std::size_t>(ax)] > std::numeric_limits<std::int32_t>::max())
        return fail("the stack leaves the world");
    Box grown{box.min, {static_cast<std::int32_t>(far[0]), static_cast<std::int32_t>(far[1]),
                        static_cast<std::int32_t>(far[2])}};
    if (!columns_present(world, grown)) return fail("the box reaches land that is not loaded");

    // Copied once before the first write. The step equals the box's own size, so copies touch but
    // never overlap the source or each other.
    auto clip = region_copy(world, box.min, box.max);
    if (!clip) return std::unexpected(clip.error());
    StackResult out{0, grown.min, grown.max};
    // Starts at 1, leaving the source unwritten and uncounted. For x 0 to 3 with n = 2, the copies
    // start at 4 and 8 and the grown box ends at 11.
    for (std::int32_t t = 1; t <= n; ++t) {
        std::array<std::int64_t, 3> o{box.min.x, box.min.y, box.min.z};
        o[static_cast<std::size_t>(ax)] += step * t;
        out.count += paste_unchecked(world, *clip, o[0], o[1], o[2]);
    }
    return out;
}

std::vector<ChunkKey> affected_chunks(BlockPos min, BlockPos max) {
    std::vector<ChunkKey> out;
    if (max.x < min.x || max.y < min.y || max.z < min.z) return out;
    // Counts both end chunks: x from 15 to 16 spans chunks 0 and 1, so nx is 2.
    std::int64_t nx = (max.x >> 4) - (min.x >> 4) + 1, ny = (max.y >> 4) - (min.y >> 4) + 1,
                 nz = (max.z >> 4) - (min.z >> 4) + 1;
    // No box the tools accept comes near this; a wilder pair of corners gets nothing.
    if (!volume_within({nx, ny, nz}, 1u << 22)) return out;
    out.reserve(static_cast<std::size_t>(nx * ny * nz));
    for (std::int64_t cx = min.x >> 4; cx <= (max.x >> 4); ++cx)
        for (std::int64_t cy = min.y >> 4; cy <= (max.y >> 4); ++cy)
            for (std::int64_t cz = min.z >> 4; cz <= (max.z >> 4); ++cz)
                out.push_back({static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy), static_cast<std::int32_t>(cz)});
    return out;
}

}  // namespace morvatel::worldedit
