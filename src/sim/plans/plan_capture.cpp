/*
 * Reads blocks out of the world into plan data by flood fill and turns the result into an
 * inventory item. A capture yields either a candidate or an error; the candidate is matched
 * against the held master plans to find a parent, and the pending result can wait before it is
 * committed. Because world and inventory may change during that wait, the commit checks the parent
 * and the paper again. Cells are stored relative to the low corner of the captured box.
 */
#include "sim/plans/plan_capture.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "items/inventory.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/plan_registry.hpp"
#include "world/world.hpp"

namespace morvatel {

namespace plan {

std::string_view capture_error_text(CaptureError e) {
    switch (e) {
        case CaptureError::NoPaper: return "Blueprint tiles must all be connected";
        case CaptureError::NotFlat: return "Blueprint must be flat — clear obstructions first";
        case CaptureError::TooLarge: return "Plan too large — max 32×32×32";
        case CaptureError::Empty: return "Nothing built on the paper yet — build on it first";
    }
    return "";
}

namespace {

PlanData fresh_plan(std::string name, std::string_view authored_in, PlanKind kind) {
    PlanData p;
    p.name = std::move(name);
    p.license = PlanLicense::CCBYSA;
    p.authored_in = std::string(authored_in);
    p.kind = kind;
    // Only a building whose mode string is exactly "creative" starts out developed; art starts
    // latent in every mode.
    p.develop_state = kind == PlanKind::Building && authored_in == "creative" ? DevelopState::developed()
                                                                              : DevelopState::latent_with(0);
    return p;
}

// Running min/max along one axis; tells when the span passes the plan limit.
struct Span {
    // Starts inside out so that the first add sets both ends; extent means nothing before that.
    std::int32_t lo = std::numeric_limits<std::int32_t>::max(), hi = std::numeric_limits<std::int32_t>::min();
    void add(std::int32_t v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Both ends count: 5 to 36 is 32 wide and still allowed, 37 makes it 33 and too wide. Widening
    // first keeps the subtraction from overflowing.
    std::int64_t extent() const { return std::int64_t{hi} - lo + 1; }
    bool too_wide() const { return extent() > MAX_EXTENT; }
};

}  // namespace

CaptureResult capture(const World& world, BlockPos start, std::string_view authored_in) {
    using blueprint_attach::is_paper;
    if (!is_paper(world, start)) return CaptureError::NoPaper;
    const std::int32_t py = start.y;
    std::vector<BlockPos> tiles{start};
    std::unordered_set<BlockPos, BlockPosHash> seen{start};
    Span sx, sz;
    // tiles is both the result and the queue of the fill. It grows while it is walked, so it is
    // read by index and each tile is copied out before a push can move the storage.
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        BlockPos t = tiles[i];
        sx.add(t.x);
        sz.add(t.z);
        // A field of paper wider than a plan is refused without walking all of it.
        if (sx.too_wide() || sz.too_wide()) return CaptureError::TooLarge;
        for (auto [dx, dz] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
            BlockPos n{t.x + dx, py, t.z + dz};
            if (is_paper(world, n) && seen.insert(n).second) tiles.push_back(n);
        }
    }
    if (py > std::numeric_limits<std::int32_t>::max() - MAX_EXTENT) return CaptureError::Empty;
    auto air = [&](BlockPos p) { return world.get_block(p.x, p.y, p.z) == block::AIR; };
    std::vector<BlockPos> joined;
    std::unordered_set<BlockPos, BlockPosHash> in;
    // Only blocks resting directly on a tile start the second fill. Something hovering over the
    // paper is picked up only if it connects to one of them.
    for (BlockPos t : tiles) {
        BlockPos s{t.x, py + 1, t.z};
        if (!air(s) && in.insert(s).second) joined.push_back(s);
    }
    for (std::size_t i = 0; i < joined.size(); ++i) {
        BlockPos b = joined[i];
        static constexpr std::array<std::array<std::int32_t, 3>, 6> ORDER = {
            {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}}};
        for (auto [dx, dy, dz] : ORDER) {
            BlockPos n{b.x + dx, b.y + dy, b.z + dz};
            // The cut follows the bounding box of the sheet, not its outline, so an L-shaped sheet
            // also takes connected blocks over its missing corner. Heights py + 1 to py + 32
            // become rows 0 to 31.
            if (n.x < sx.lo || n.x > sx.hi || n.z < sz.lo || n.z > sz.hi || n.y <= py || n.y > py + MAX_EXTENT) continue;
            if (!air(n) && in.insert(n).second) joined.push_back(n);
        }
    }
    if (joined.empty()) return CaptureError::Empty;
    auto w = static_cast<std::uint8_t>(sx.extent()), d = static_cast<std::uint8_t>(sz.extent());
    PlanData p = fresh_plan(fmt::format("Plan: {}×{}", w, d), authored_in, PlanKind::Building);
    p.width = w;
    p.depth = d;
    std::int32_t top = 0;
    p.cells.reserve(joined.size());
    for (BlockPos b : joined) {
        p.cells.push_back({static_cast<std::uint8_t>(b.x - sx.lo), static_cast<std::uint8_t>(b.y - (py + 1)),
                           static_cast<std::uint8_t>(b.z - sz.lo), world.get_block(b.x, b.y, b.z)});
        // Counts from the paper, so it is a height and not a row: a block at py + 3 is stored in
        // row 2 and makes the plan at least 3 high.
        top = std::max(top, b.y - py);
    }
    p.height = static_cast<std::uint8_t>(top);
    return CaptureCandidate{std::move(p), std::move(tiles)};
}

CaptureResult capture_art(const World& world, BlockPos clicked, std::array<std::int32_t, 3> normal,
                          std::string_view authored_in) {
    if (normal[1] != 0) return CaptureError::NotFlat;
    auto block_at = [&](BlockPos p) { return world.get_block(p.x, p.y, p.z); };
    if (block_at(clicked) == block::AIR) return CaptureError::Empty;
    const bool along_z = normal[0] != 0;  // a wall facing ±x runs along z
    auto horizontal = [&](BlockPos p) { return along_z ? p.z : p.x; };
    std::vector<BlockPos> joined{clicked};
    std::unordered_set<BlockPos, BlockPosHash> in{clicked};
    Span sh, sy;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        BlockPos b = joined[i];
        sh.add(horizontal(b));
        sy.add(b.y);
        // Stop as soon as the picture is too big: a cliff face would otherwise
        // walk every loaded block of its plane.
        if (sh.too_wide() || sy.too_wide()) return CaptureError::TooLarge;
        for (auto [dh, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
            // Stepping past either end of the 32-bit range would be signed overflow.
            if ((dy < 0 && b.y == std::numeric_limits<std::int32_t>::min()) ||
                (dy > 0 && b.y == std::numeric_limits<std::int32_t>::max()))
                continue;
            BlockPos n{b.x + (along_z ? 0 : dh), b.y + dy, b.z + (along_z ? dh : 0)};
            if (block_at(n) != block::AIR && in.insert(n).second) joined.push_back(n);
        }
    }
    auto w = static_cast<std::uint8_t>(sh.extent()), h = static_cast<std::uint8_t>(sy.extent());
    PlanData p = fresh_plan(fmt::format("Cyanotype: {}×{}", w, h), authored_in, PlanKind::Art);
    p.width = w;
    p.depth = 1;
    p.height = h;
    for (BlockPos b : joined)
        p.cells.push_back({static_cast<std::uint8_t>(horizontal(b) - sh.lo), static_cast<std::uint8_t>(b.y - sy.lo), 0,
                           block_at(b)});
    // No paper sheet is involved here; the list holds just the clicked block.
    return CaptureCandidate{std::move(p), {clicked}};
}

// An exact copy returns at once, even after an earlier derivative was found; among derivatives the
// later candidate overwrites the earlier.
std::optional<Parent> detect_parent(const PlanData& fresh,
                                    std::span<const std::pair<std::size_t, const PlanData*>> candidates) {
    const auto id = content_hash(fresh);
    auto key = [](const CapturedCell& c) {
        // Packs position and block into one number, one byte per coordinate: rx 1, ry 2, rz 0 and
        // block 5 give 1 + 512 + 83886080. Two cells match only when both place and block agree.
        return std::uint64_t{c.rx} | std::uint64_t{c.ry} << 8 | std::uint64_t{c.rz} << 16 | std::uint64_t{c.block_id} << 24;
    };
    std::unordered_set<std::uint64_t> cells;
    for (const CapturedCell& c : fresh.cells) cells.insert(key(c));
    const std::size_t n = fresh.cells.size();
    std::optional<Parent> found;
    for (const auto& [slot, candidate] : candidates) {
        if (!candidate || !candidate->is_master) continue;
        if (content_hash(*candidate) == id) return Parent{slot, ParentRelation::Copy};
        // Zero shared cells would satisfy the half test below for an empty plan and make any
        // master its parent.
        if (n == 0) continue;
        std::size_t shared = 0;
        for (const CapturedCell& c : candidate->cells) shared += cells.contains(key(c));
        // Measured against the new plan alone, whatever the candidate's size: of 5 cells, 3 shared
        // are enough (6 >= 5) and 2 are not.
        if (2 * shared >= n) found = Parent{slot, ParentRelation::Derivative};
    }
    return found;
}

void apply_lineage(PlanData& p, const PlanData* parent) {
    if (parent) p.derivation_chain = parent->derivation_chain;
    p.derivation_chain.push_back(identity_link(p));
}

PendingCapture make_pending(CaptureCandidate candidate, const Inventory& inv) {
    std::vector<std::pair<std::size_t, const PlanData*>> held;
    for (std::size_t i = 0; i < inv.slots.size(); ++i)
        if (inv.slots[i] && inv.slots[i]->item.is_plan()) held.emplace_back(i, inv.slots[i]->item.as_plan());
    PendingCapture out;
    out.parent = detect_parent(candidate.plan, held);
    if (out.parent) {
        // Slot and hash are kept instead of a pointer, since slots can change before the commit.
        out.parent_hash = content_hash(*inv.slots[out.parent->slot]->item.as_plan());
        out.mark_derivative = true;
    }
    // Moved last, as detect_parent still reads the plan above.
    out.candidate = std::move(candidate);
    return out;
}

CommitResult commit_capture(World& world, Inventory& inv, const PendingCapture& pending) {
    CommitResult out;
    out.plan = pending.candidate.plan;
    // Checked before anything is touched, so a full inventory costs no paper; the returned plan
    // then has no new link.
    if (inv.free_slot_count() == 0) return out;
    const PlanData* parent = nullptr;
    if (pending.mark_derivative && pending.parent && pending.parent->slot < inv.slots.size()) {
        const Slot& s = inv.slots[pending.parent->slot];
        // Only the plan that was found lends its lineage, not whatever moved into its slot since.
        if (s && s->item.is_plan() && content_hash(*s->item.as_plan()) == pending.parent_hash) parent = s->item.as_plan();
    }
    // parent points into an inventory slot, so its chain is copied before add_item changes the
    // inventory.
    apply_lineage(out.plan, parent);
    for (BlockPos t : pending.candidate.paper_tiles) {
        if (!blueprint_attach::is_paper(world, t)) continue;
        world.remove_face_attachment(t, blueprint_attach::TOP_FACE);
        out.paper_tiles.push_back(t);
    }
    inv.add_item({Item::plan(out.plan), 1});
    out.added = true;
    return out;
}

}  // namespace plan
}  // namespace morvatel
