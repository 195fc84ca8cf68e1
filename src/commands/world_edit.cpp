// Box edits from the chat: two corners, then fill, replace, walls, copy, paste or stack.
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "commands/builtins.hpp"
#include "commands/parser.hpp"
#include "sim/state/player_record.hpp"
#include "world/world.hpp"

namespace morvatel::commands::detail {

namespace {

constexpr std::string_view NOT_LOADED = "part of the selection is not loaded — move closer";

// Floors to the containing cell, so -0.2 gives -1. Not-a-number becomes 0 and values beyond the
// integer range stick to its ends, because casting either directly would be undefined.
std::int32_t cell_of(float v) {
    if (std::isnan(v)) return 0;
    float f = std::floor(v);
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(f);
}

BlockPos player_cell(const PlayerRecord& p) {
    return {cell_of(p.position[0]), cell_of(p.position[1]), cell_of(p.position[2])};
}

// Cells of the box in 64 bits; none past the 64-bit range.
std::optional<std::uint64_t> volume(BlockPos a, BlockPos b) {
    // Both corners belong to the box, hence the plus one: 3 to 5 spans 3 cells. The subtraction is
    // done in 64 bits because the full 32-bit range spans 2^32 cells, which would overflow an int.
    auto span = [](std::int32_t u, std::int32_t v) {
        return static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(u) - v)) + 1;
    };
    std::uint64_t x = span(a.x, b.x), y = span(a.y, b.y), z = span(a.z, b.z);
    // Dividing first detects the overflow without causing it. Each span is at least 1, so the
    // divisor is never zero.
    if (x > UINT64_MAX / y) return std::nullopt;
    std::uint64_t xy = x * y;
    if (xy > UINT64_MAX / z) return std::nullopt;
    return xy * z;
}

// Corners may be set in any order, so each axis is sorted separately: (5, 0, 2) and (1, 9, 4) give
// the low corner (1, 0, 2) and the high corner (5, 9, 4).
BlockPos box_min(BlockPos a, BlockPos b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
BlockPos box_max(BlockPos a, BlockPos b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }

// Every column of the box has to be in play: a write elsewhere would leave a
// chunk that stops the column from ever being generated.
bool columns_loaded(const World& world, BlockPos lo, BlockPos hi) {
    // Columns are 16 blocks wide, and the shift rounds down for negatives too: x from -1 to 17
    // covers columns -1, 0 and 1. The corners must be sorted, since a reversed box would run no
    // iterations and pass as loaded. Height plays no part.
    for (std::int64_t cx = lo.x >> 4; cx <= (hi.x >> 4); ++cx)
        for (std::int64_t cz = lo.z >> 4; cz <= (hi.z >> 4); ++cz)
            if (!world.is_column_loaded(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cz))) return false;
    return true;
}

// Looks the name up as an item and then asks for its block, so a known item that has no block form
// fails with its own message.
Result<std::uint16_t> resolve_block(std::string_view name) {
    auto stack = give::resolve_item(name, 1);
    if (!stack) return fail(stack.error());
    auto id = stack->item.block_id();
    if (!id) return fail(fmt::format("'{}' is not a placeable block", name));
    return *id;
}

// Returns the corners as they were set, unsorted. It fails when the edit slot is missing, so a
// caller that gets a selection may use the slot.
Result<std::pair<BlockPos, BlockPos>> selection(const CommandContext& ctx) {
    const WorldEditSlot* e = ctx.edit();
    if (!e || !e->pos1 || !e->pos2) return fail("set both corners first (/we pos1, /we pos2)");
    return std::pair{*e->pos1, *e->pos2};
}

CommandResult region_result(BlockPos lo, BlockPos hi) { return result::RegionChanged{lo, hi}; }

}  // namespace

// Handles the box edits for one player, whose corners and clipboard live in the edit slot. Edits
// that write blocks first check size, range and loaded columns, and return the affected box in a
// RegionChanged result; the other subcommands return a plain Changed.
CommandResult run_we(CommandContext& ctx, std::span<const std::string> args) {
    std::string sub = args.empty() ? std::string() : to_lower(args[0]);
    // Either pointer may be null, so each branch tests what it uses instead of failing here. That
    // way "clear" still answers without a slot.
    WorldEditSlot* edit = ctx.edit();
    PlayerRecord* p = ctx.player();
    if (sub == "pos1" || sub == "pos2") {
        if (!p || !edit) return ctx.fail("no player");
        BlockPos c = player_cell(*p);
        (sub == "pos1" ? edit->pos1 : edit->pos2) = c;
        ctx.success(fmt::format("{} set to ({}, {}, {})", sub, c.x, c.y, c.z));
        return result::Changed{};
    }
    if (sub == "size") {
        auto sel = selection(ctx);
        if (!sel) return ctx.fail(sel.error());
        auto v = volume(sel->first, sel->second);
        ctx.success(v ? fmt::format("Selection: {} blocks", *v) : std::string("Selection: too many blocks to count"));
        return result::Changed{};
    }
    if (sub == "clear") {
        if (edit) {
            edit->pos1.reset();
            edit->pos2.reset();
        }
        ctx.success("Selection cleared.");
        return result::Changed{};
    }
    // These four share the selection checks. Block names are resolved first, so a misspelt block
    // is reported even when no corners are set.
    if (sub == "set" || sub == "walls" || sub == "replace" || sub == "copy") {
        std::uint16_t from = 0, to = 0;
        if (sub == "replace") {
            if (args.size() < 3) return ctx.fail("usage: /we replace <from> <to>");
            auto a = resolve_block(args[1]);
            if (!a) return ctx.fail(a.error());
            auto b = resolve_block(args[2]);
            if (!b) return ctx.fail(b.error());
            from = *a;
            to = *b;
        } else if (sub != "copy") {
            if (args.size() < 2) return ctx.fail(fmt::format("usage: /we {} <block>", sub));
            auto b = resolve_block(args[1]);
            if (!b) return ctx.fail(b.error());
            to = *b;
        }
        auto sel = selection(ctx);
        if (!sel) return ctx.fail(sel.error());
        auto [a, b] = *sel;
        auto v = volume(a, b);
        // The size limit comes before the column check, whose loops grow with the area of the box.
        // An uncountable volume is treated as too large.
        if (!v || *v > worldedit::MAX_CELLS) return ctx.fail("selection too large");
        BlockPos lo = box_min(a, b), hi = box_max(a, b);
        // Applies to copy as well as to the writes, so a clipboard is not taken from a partly
        // loaded box.
        if (!columns_loaded(ctx.world, lo, hi)) return ctx.fail(std::string(NOT_LOADED));
        if (sub == "copy") {
            auto clip = worldedit::region_copy(ctx.world, a, b);
            if (!clip) return ctx.fail(clip.error());
            // Counted before the clip is moved into the slot. The slot pointer is known to be set
            // here, because selection() would have failed without it.
            std::size_t n = clip->blocks.size();
            edit->clipboard = std::move(*clip);
            ctx.success(fmt::format("Copied {} blocks to clipboard.", n));
            return result::Changed{};
        }
        Result<std::uint64_t> n = sub == "set"     ? worldedit::region_set(ctx.world, a, b, to)
                                  : sub == "walls" ? worldedit::region_walls(ctx.world, a, b, to)
                                                   : worldedit::region_replace(ctx.world, a, b, from, to);
        if (!n) return ctx.fail(n.error());
        std::string_view verb = sub == "set" ? "Set" : sub == "walls" ? "Walled" : "Replaced";
        ctx.success(fmt::format("{} {} blocks.", verb, *n));
        // Reports the whole selected box, even when walls or replace touched only some of its
        // cells.
        return region_result(lo, hi);
    }
    if (sub == "paste") {
        if (!p || !edit) return ctx.fail("no player");
        if (!edit->clipboard) return ctx.fail("clipboard empty (/we copy first)");
        const worldedit::Clipboard& clip = *edit->clipboard;
        // The player's cell becomes the low corner of the paste, which extends from there toward
        // positive x, y and z.
        BlockPos o = player_cell(*p);
        std::array<std::int64_t, 3> far{};
        std::array<std::int64_t, 3> origin = {o.x, o.y, o.z};
        for (std::size_t i = 0; i < 3; ++i) {
            // The last cell is origin + size - 1: from 10 with size 4 it is 13. The sum is kept in
            // 64 bits so that passing the 32-bit end can be noticed before narrowing.
            far[i] = origin[i] + clip.size[i] - 1;
            if (clip.size[i] < 1 || far[i] > INT32_MAX) return ctx.fail("the paste leaves the world");
        }
        BlockPos hi{static_cast<std::int32_t>(far[0]), static_cast<std::int32_t>(far[1]), static_cast<std::int32_t>(far[2])};
        if (!columns_loaded(ctx.world, o, hi)) return ctx.fail(std::string(NOT_LOADED));
        auto n = worldedit::clipboard_paste(ctx.world, clip, o);
        if (!n) return ctx.fail(n.error());
        ctx.success(fmt::format("Pasted {} blocks.", *n));
        return region_result(o, hi);
    }
    if (sub == "stack") {
        static constexpr std::string_view USAGE = "usage: /we stack <1-256> [x|y|z]";
        if (args.size() < 2) return ctx.fail(std::string(USAGE));
        std::int32_t n = 0;
        std::string_view t = args[1];
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
        // The whole token must be a number, so "3x" is refused, as is "+3", since from_chars takes
        // no plus sign.
        if (t.empty() || ec != std::errc{} || end != t.data() + t.size() || n < 1 || n > worldedit::MAX_STACK)
            return ctx.fail(std::string(USAGE));
        std::string axis_word = args.size() >= 3 ? to_lower(args[2]) : std::string();
        // A missing or unrecognised axis means x.
        int axis = axis_word == "y" ? 1 : axis_word == "z" ? 2 : 0;
        auto sel = selection(ctx);
        if (!sel) return ctx.fail(sel.error());
        auto [a, b] = *sel;
        auto v = volume(a, b);
        // Limits the total of all copies, not just the selection. Comparing against the quotient
        // first keeps the product from overflowing, and n is at least 1 here, so the division is
        // valid.
        if (!v || *v > worldedit::MAX_CELLS / static_cast<std::uint64_t>(n) ||
            *v * static_cast<std::uint64_t>(n) > worldedit::MAX_CELLS)
            return ctx.fail("stack result too large");
        BlockPos lo = box_min(a, b), hi = box_max(a, b);
        std::array<std::int64_t, 3> grown = {hi.x, hi.y, hi.z};
        std::array<std::int64_t, 3> len = {static_cast<std::int64_t>(hi.x) - lo.x + 1,
                                           static_cast<std::int64_t>(hi.y) - lo.y + 1,
                                           static_cast<std::int64_t>(hi.z) - lo.z + 1};
        // The original stays and n copies follow it on the positive side. A box from 0 to 4 has
        // length 5, so three copies move the far end from 4 to 19.
        grown[axis] += len[axis] * n;
        if (grown[axis] > INT32_MAX) return ctx.fail("the stack leaves the world");
        BlockPos far{static_cast<std::int32_t>(grown[0]), static_cast<std::int32_t>(grown[1]),
                     static_cast<std::int32_t>(grown[2])};
        // Checks from the original's low corner to the last copy's far corner, so all the target
        // columns are covered before the first write.
        if (!columns_loaded(ctx.world, lo, far)) return ctx.fail(std::string(NOT_LOADED));
        auto r = worldedit::region_stack(ctx.world, a, b, axis, n);
        if (!r) return ctx.fail(r.error());
        ctx.success(fmt::format("Stacked {} blocks.", r->count));
        return region_result(r->min, r->max);
    }
    return ctx.fail("usage: /we pos1|pos2|set|replace|walls|copy|paste|stack|size|clear");
}

}  // namespace morvatel::commands::detail
