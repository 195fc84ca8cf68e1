/*
 * Raises plans in the world and, separately, compares hand-built work with a plan. start_build
 * checks the site, locks the blocks and stores an anchor keyed by origin; run_building_phase then
 * advances each anchor through tick_build and closes it with complete_build. The anchor carries
 * the remaining blocks and the next cell between calls. The guide half only reads the world and
 * keeps no state between calls. The halves place cells differently: a build starts one row above
 * its origin, a guide at the origin row itself.
 */
#include "sim/plans/plan_build.hpp"

#include <algorithm>
#include <limits>

#include "items/inventory.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/plan_registry.hpp"
#include "world/world.hpp"

namespace morvatel::plan {

std::string_view placement_error_text(PlacementError e) {
    switch (e) {
        case PlacementError::None: return "";
        case PlacementError::Blocked: return "Something's in the way — clear the build site first";
        case PlacementError::NoFoundation: return "Foundation isn't flat — clear or fill underneath";
        case PlacementError::PlayerInWay: return "A player is standing where the build would go";
        case PlacementError::Unloaded: return "Too close to unloaded chunks — move closer to a loaded area";
        case PlacementError::Damaged: return "This plan is damaged and can't be built.";
    }
    return "";
}

// Width, height and depth are exclusive limits, so a width of 5 allows rx 0 to 4. An empty plan
// passes.
bool is_buildable(const PlanData& p) {
    if (p.cells.size() > MAX_PLAN_CELLS) return false;
    return std::ranges::all_of(p.cells, [&](const CapturedCell& c) {
        return c.rx < p.width && c.ry < p.height && c.rz < p.depth;
    });
}

std::pair<std::uint8_t, std::uint8_t> rotated_footprint(const PlanData& p, std::uint8_t rotation) {
    // Odd rotations swap the sides: a 3 by 5 plan covers 5 by 3 at rotation 1, and 3 by 5 again at
    // rotation 2.
    return rotation & 1 ? std::pair{p.depth, p.width} : std::pair{p.width, p.depth};
}

namespace {

BlockPos cell_pos(BlockPos origin, const CapturedCell& c) {
    // The extra 1 keeps the origin row as ground: with origin.y 63, a cell with ry 0 lands at 64.
    // Validation, building and the plaque search share this, so they agree on where a cell is.
    return {origin.x + c.rx, origin.y + 1 + c.ry, origin.z + c.rz};
}

std::uint32_t blocks_held(const Inventory& inv, std::uint16_t id) {
    std::uint32_t n = 0;
    for (const Slot& s : inv.slots)
        if (s && s->item.block_id() == id) n += s->count;
    return n;
}

// Gives back stacks of any size as normal stacks; what does not fit is dropped.
void give_back(World& world, Inventory& inv, std::span<const ItemStack> stacks, BlockPos drop_at) {
    for (const ItemStack& s : stacks) {
        std::uint32_t left = s.count;
        while (left > 0) {
            // Locked stacks can be larger than 64, so a stack of 255 goes back as 64, 64, 64 and
            // 63.
            auto n = static_cast<std::uint8_t>(std::min<std::uint32_t>(left, 64));
            // Counted off before the inventory is tried, so the loop ends even when nothing fits
            // and each piece becomes a drop.
            left -= n;
            if (auto rest = inv.add_item({s.item, n})) world.pending_drops.emplace_back(drop_at, *rest);
        }
    }
}

// Looser than validate_placement, which accepts only air: water that has run onto the site since
// then does not stop a cell.
bool spot_is_free(const World& world, BlockPos p) {
    std::uint16_t b = world.get_block(p.x, p.y, p.z);
    return (b == block::AIR || b == block::WATER) && !world.block_entities.contains(p);
}

}  // namespace

PlacementError validate_placement(const World& world, const BlockRegistry& reg, const PlanData& p, BlockPos origin,
                                  std::uint8_t rotation, std::span<const BlockPos> players) {
    // This comes first because the chunk check below covers only the footprint; a cell outside its
    // box could reach past it.
    if (!is_buildable(p)) return PlacementError::Damaged;
    auto [w, d] = rotated_footprint(p, rotation);
    // Widened to 64 bits so the far edge can't overflow near the coordinate limit. A side of 0
    // counts as 1, which keeps the origin's own column in the check.
    const std::int64_t x1 = std::int64_t{origin.x} + std::max<int>(w, 1) - 1;
    const std::int64_t z1 = std::int64_t{origin.z} + std::max<int>(d, 1) - 1;
    // The shift rounds down, also below zero: origin.x -3 with width 5 ends at 1, so chunks -1 and
    // 0 must both be loaded.
    for (std::int64_t cz = origin.z >> 4; cz <= (z1 >> 4); ++cz)
        for (std::int64_t cx = origin.x >> 4; cx <= (x1 >> 4); ++cx)
            if (!world.is_column_loaded(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cz)))
                return PlacementError::Unloaded;
    auto cells = rotate_cells(p.cells, p.width, p.depth, rotation);
    // Only columns that hold a cell need solid ground, but a column needs it even when its lowest
    // cell hangs high above.
    for (const CapturedCell& c : cells)
        if (!reg.is_solid(world.get_block(origin.x + c.rx, origin.y, origin.z + c.rz))) return PlacementError::NoFoundation;
    for (const CapturedCell& c : cells) {
        BlockPos q = cell_pos(origin, c);
        if (world.get_block(q.x, q.y, q.z) != block::AIR) return PlacementError::Blocked;
    }
    // A player fills their feet row and the row above it.
    for (const BlockPos& pl : players)
        for (const CapturedCell& c : cells) {
            BlockPos q = cell_pos(origin, c);
            // With feet at y 64, cells at 64 and 65 in that column are refused.
            if (pl.x == q.x && pl.z == q.z && (q.y == pl.y || q.y == pl.y + 1)) return PlacementError::PlayerInWay;
        }
    return PlacementError::None;
}

std::map<std::uint16_t, std::uint32_t> cell_block_counts(std::span<const CapturedCell> cells) {
    std::map<std::uint16_t, std::uint32_t> out;
    for (const CapturedCell& c : cells) ++out[c.block_id];
    return out;
}

// Totals are summed over slots, so 100 of a block may lie as 64 and 36. The plan passes only when
// each id is covered in full.
bool inventory_has_materials(std::span<const CapturedCell> cells, const Inventory& inv) {
    for (auto [id, n] : cell_block_counts(cells))
        if (blocks_held(inv, id) < n) return false;
    return true;
}

StartResult start_build(World& world, const BlockRegistry& reg, std::string_view authored_in, PlanData p,
                        std::uint8_t rotation, BlockPos origin, Inventory& inv, std::span<const BlockPos> players,
                        BlockPos feet) {
    // Every refusal, here and in the material check, returns before the inventory or the world is
    // touched.
    if (auto e = validate_placement(world, reg, p, origin, rotation, players); e != PlacementError::None) return e;
    const bool creative = authored_in == "creative";
    std::vector<ItemStack> locked;
    if (!creative) {
        auto counts = cell_block_counts(p.cells);
        // All ids are checked before any is taken, so a shortage leaves the inventory whole. The
        // map runs in ascending id, so the lowest id that is short gets reported, with the full
        // need rather than the gap.
        for (auto [id, n] : counts)
            if (blocks_held(inv, id) < n) return MissingMaterial{id, n};
        for (auto [id, n] : counts) {
            std::uint32_t left = n;
            // Needing 100 from stacks of 64 and 50 empties the first slot, takes 36 from the
            // second and leaves 14 there.
            for (Slot& s : inv.slots) {
                if (left == 0) break;
                if (!s || s->item.block_id() != id) continue;
                auto take = static_cast<std::uint8_t>(std::min<std::uint32_t>(left, s->count));
                s->count = static_cast<std::uint8_t>(s->count - take);
                left -= take;
                if (s->count == 0) s.reset();
            }
            // Stack counts are 8 bits wide, so 600 blocks are locked as 255, 255 and 90.
            for (std::uint32_t k = n; k > 0;) {
                auto c = static_cast<std::uint8_t>(std::min<std::uint32_t>(k, 255));
                locked.push_back({Item::block(id), c});
                k -= c;
            }
        }
    }
    // The old anchor's blocks come back only after the new ones were locked, so they can't count
    // towards this build.
    if (auto old = world.construction_anchors.find(origin); old != world.construction_anchors.end()) {
        give_back(world, inv, old->second.materials, feet);
        world.construction_anchors.erase(old);
    }
    ConstructionAnchorData a;
    a.plan = std::move(p);
    a.rotation = rotation;
    a.origin = origin;
    a.materials = std::move(locked);
    a.skip_materials = creative;
    world.construction_anchors.insert_or_assign(origin, std::move(a));
    return origin;
}

std::vector<BlockChange> tick_build(World& world, BlockPos origin) {
    std::vector<BlockChange> edits;
    auto it = world.construction_anchors.find(origin);
    if (it == world.construction_anchors.end()) return edits;
    ConstructionAnchorData& a = it->second;
    // A step interval of 0 would divide by zero below, so it counts as 1.
    const std::uint64_t interval = std::max<std::uint8_t>(a.step_interval, 1);
    // With an interval of 3, cells are laid at counter values 0, 3 and 6; the calls between only
    // advance the counter.
    if (a.step_counter % interval != 0 || !is_buildable(a.plan)) {
        ++a.step_counter;
        return edits;
    }
    const auto& order = a.build_order();
    std::uint64_t placed = 0;
    // Counts cells dealt with, not blocks set: a skipped cell uses up one of the two and is not
    // tried again. A plan of 5 cells takes three working calls, with 2, 2 and 1.
    for (; placed < 2 && a.next_cell + placed < order.size(); ++placed) {
        const CapturedCell& c = order[a.next_cell + placed];
        BlockPos q = cell_pos(a.origin, c);
        if (!spot_is_free(world, q)) continue;  // its block stays locked and comes back at the end
        world.set_block(q.x, q.y, q.z, c.block_id);
        world.set_placed(q.x, q.y, q.z, true);
        world.remove_face_attachments_at(q);
        edits.push_back({q.x, q.y, q.z, c.block_id, 0});
        if (a.skip_materials) continue;
        // The first cell of this call may have emptied a stack that is still in the list. Passing
        // over zero counts keeps the decrement from wrapping to 255.
        auto m = std::ranges::find_if(a.materials, [&](const ItemStack& s) {
            return s.count != 0 && s.item.block_id() == c.block_id;
        });
        if (m != a.materials.end()) --m->count;
    }
    std::erase_if(a.materials, [](const ItemStack& s) { return s.count == 0; });
    a.next_cell += placed;
    ++a.step_counter;
    return edits;
}

// No anchor counts as complete, so asking again after complete_build still gives true. Skipped
// cells count as done, since next_cell moves past them.
bool build_is_complete(const World& world, BlockPos origin) {
    auto it = world.construction_anchors.find(origin);
    return it == world.construction_anchors.end() || it->second.next_cell >= it->second.plan.cells.size();
}

std::optional<BlockPos> complete_build(World& world, BlockPos origin) {
    auto it = world.construction_anchors.find(origin);
    if (it == world.construction_anchors.end()) return std::nullopt;
    // The anchor leaves the map before anything else, so a second call for this origin returns
    // nothing and can't hand out the blocks twice.
    ConstructionAnchorData a = std::move(it->second);
    world.construction_anchors.erase(it);
    auto [w, d] = rotated_footprint(a.plan, a.rotation);
    const auto& order = a.build_order();
    // The plaque may replace only air or a block this build placed: never a
    // chest someone set on the site meanwhile.
    auto own_or_air = [&](BlockPos q) {
        if (world.block_entities.contains(q)) return false;
        std::uint16_t b = world.get_block(q.x, q.y, q.z);
        if (b == block::AIR) return true;
        // Both position and id must match: a different block put in a cell's place since then is
        // not replaced.
        return std::ranges::any_of(order, [&](const CapturedCell& c) {
            return cell_pos(a.origin, c) == q && c.block_id == b;
        });
    };
    std::optional<BlockPos> plaque;
    // Half the turned footprint, rounded down, in the first row above ground: a width of 5 gives
    // origin.x + 2, and so does a width of 4.
    BlockPos middle{a.origin.x + w / 2, a.origin.y + 1, a.origin.z + d / 2};
    if (own_or_air(middle)) plaque = middle;
    else if (!order.empty() && own_or_air(cell_pos(a.origin, order.front()))) plaque = cell_pos(a.origin, order.front());
    BlockPos drop_at = plaque.value_or(BlockPos{a.origin.x, a.origin.y + 1, a.origin.z});
    // A hired build can end while its patron is away, so what it did not use
    // is kept in a grave rather than dropped to vanish.
    if (!a.materials.empty()) world.pending_graves.emplace_back(drop_at, std::move(a.materials));
    // The build has ended even without a plaque, and its unused blocks are already in the grave
    // list.
    if (!plaque) return std::nullopt;
    world.set_block(plaque->x, plaque->y, plaque->z, block::ARCHITECT_PLAQUE);
    world.set_placed(plaque->x, plaque->y, plaque->z, true);
    world.remove_face_attachments_at(*plaque);
    world.architect_plaques.insert_or_assign(*plaque, ArchitectPlaqueData{a.plan.derivation_chain, a.plan.authored_in, a.builder});
    return plaque;
}

std::vector<BuildFinished> run_building_phase(World& world, std::vector<BlockChange>& edits) {
    std::vector<BuildFinished> done;
    std::vector<BlockPos> origins;
    origins.reserve(world.construction_anchors.size());
    // Origins are copied first because complete_build erases anchors, which would break a walk
    // over the map itself.
    for (const auto& [p, a] : world.construction_anchors) origins.push_back(p);
    for (BlockPos o : origins) {
        auto placed = tick_build(world, o);
        edits.insert(edits.end(), placed.begin(), placed.end());
        // Checked right after the tick, so a build closes on the same tick as its last cell.
        if (!build_is_complete(world, o)) continue;
        auto it = world.construction_anchors.find(o);
        // Taken now because complete_build removes the anchor that holds the name.
        std::string name = it == world.construction_anchors.end() ? "Plan" : it->second.plan.name;
        auto plaque = complete_build(world, o);
        // Added after the cell edits, since the plaque may replace a block set earlier in this
        // same tick.
        if (plaque) edits.push_back({plaque->x, plaque->y, plaque->z, block::ARCHITECT_PLAQUE, 0});
        done.push_back({std::move(name), plaque});
    }
    return done;
}

}  // namespace morvatel::plan

namespace morvatel::build_guide {

namespace {

// A guide's cells come in runs within one chunk: one map lookup per run, not
// per cell, keeps a 32,768-cell guide cheap enough to check every frame.
class ChunkCursor {
public:
    explicit ChunkCursor(const World& world) : world_(world) {}
    std::uint16_t block_at(BlockPos p) {
        const ChunkKey key = chunk_key_of(p);
        // The flag is needed because the first key asked for may equal the default key_, which
        // would pass for a hit with no chunk looked up.
        if (!chunk_ready_ || key != key_) {
            key_ = key;
            chunk_ = world_.get_chunk(key);
            chunk_ready_ = true;
        }
        // An absent chunk reads as air, so its cells show as missing rather than wrong.
        return chunk_ ? chunk_->blocks[cell_index(p.x, p.y, p.z)] : block::AIR;
    }

private:
    const World& world_;
    ChunkKey key_{};
    const Chunk* chunk_ = nullptr;
    bool chunk_ready_ = false;
};

CellStatus status_of(std::uint16_t there, std::uint16_t wanted) {
    // Equality is tested first, so a cell that wants air is done when air is there. Anything else
    // in a cell's place, water included, is wrong.
    return there == wanted ? CellStatus::Done : there == block::AIR ? CellStatus::Missing : CellStatus::Wrong;
}

// visit(cell, position, status) for every cell, in order.
template <class Visit>
void check_cells(std::span<const CapturedCell> cells, BlockPos origin, const World& world, Visit&& visit) {
    ChunkCursor cursor(world);
    for (const CapturedCell& c : cells) {
        const BlockPos p{origin.x + c.rx, origin.y + c.ry, origin.z + c.rz};
        visit(c, p, status_of(cursor.block_at(p), c.block_id));
    }
}

}  // namespace

std::vector<CellCheck> verify(std::span<const CapturedCell> cells, BlockPos origin, const World& world) {
    std::vector<CellCheck> out;
    out.reserve(cells.size());
    check_cells(cells, origin, world, [&](const CapturedCell&, BlockPos p, CellStatus s) { out.push_back({p, s}); });
    return out;
}

void sort_counts(std::vector<std::pair<std::uint16_t, std::uint32_t>>& counts) {
    std::ranges::stable_sort(counts, [](const auto& a, const auto& b) {
        // Counts (9, 3), (2, 7), (5, 3) come out as (2, 7), (5, 3), (9, 3): ties go to the lower
        // id.
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
}

std::vector<std::pair<std::uint16_t, std::uint32_t>> remaining_materials(std::span<const CapturedCell> cells,
                                                                         BlockPos origin, const World& world) {
    // A flat table as wide as the highest id asked for: the panel asks every
    // frame over up to 32,768 cells.
    std::uint16_t highest = 0;
    for (const CapturedCell& c : cells) highest = std::max(highest, c.block_id);
    // A highest id of 300 needs 301 entries. With no cells the table stays empty.
    std::vector<std::uint32_t> per_id(cells.empty() ? 0 : std::size_t{highest} + 1, 0);
    check_cells(cells, origin, world, [&](const CapturedCell& c, BlockPos, CellStatus s) {
        // A wrong cell counts too, as its proper block still has to be laid.
        if (s != CellStatus::Done) ++per_id[c.block_id];
    });
    std::vector<std::pair<std::uint16_t, std::uint32_t>> out;
    for (std::size_t id = 0; id < per_id.size(); ++id)
        if (per_id[id] != 0) out.emplace_back(static_cast<std::uint16_t>(id), per_id[id]);
    sort_counts(out);
    return out;
}

Refresh refresh(const BuildGuide& guide, const World& world) {
    Refresh r;
    auto checks = verify(guide.cells, guide.origin, world);
    std::int32_t layer = std::numeric_limits<std::int32_t>::max();
    bool any = false;
    for (const CellCheck& c : checks) {
        // Only missing cells set the bright layer. With a wrong cell at y 63 and missing ones at
        // 64 and 66, the layer is 64: 63 is red, 64 bright, 66 faint. The colours need a second
        // pass because the layer is known only after the first.
        if (c.status == CellStatus::Missing) layer = std::min(layer, c.pos.y);
        any = any || c.status != CellStatus::Done;
    }
    // A guide without cells also ends up here, finished at once.
    if (!any) {
        r.finished = true;
        return r;
    }
    for (const CellCheck& c : checks) {
        if (c.status == CellStatus::Done) continue;
        std::array<float, 4> colour = c.status == CellStatus::Wrong ? std::array{0.95f, 0.2f, 0.2f, 0.9f}
                                      : c.pos.y == layer           ? std::array{0.95f, 0.95f, 1.0f, 0.85f}
                                                                   : std::array{0.55f, 0.75f, 1.0f, 0.26f};
        r.markers.emplace_back(c.pos, colour);
    }
    return r;
}

PanelCounts panel_counts(const BuildGuide& guide, const World& world) {
    PanelCounts p;
    // Rows by their height in the plan, which is all a cell's row can be.
    std::array<bool, 256> row{}, open{};
    check_cells(guide.cells, guide.origin, world, [&](const CapturedCell& c, BlockPos, CellStatus s) {
        // A row counts as a layer once any cell lies in it, and stays open while one of them is
        // missing or wrong.
        row[c.ry] = true;
        switch (s) {
            case CellStatus::Done: ++p.done; break;
            case CellStatus::Missing: ++p.missing; break;
            case CellStatus::Wrong: ++p.wrong; break;
        }
        if (s != CellStatus::Done) open[c.ry] = true;
    });
    p.total = guide.cells.size();
    for (std::size_t ry = 0; ry < row.size(); ++ry) {
        if (!row[ry]) continue;
        ++p.layers;
        // Empty rows are not numbered. With cells in rows 0, 2 and 5 and row 2 the first open one,
        // the panel gets layer 2 of 3.
        if (p.layer == 0 && open[ry]) p.layer = p.layers;
    }
    // Nothing open means the last layer is shown; a guide with no cells gives 0 of 0.
    if (p.layer == 0) p.layer = p.layers;
    return p;
}

}  // namespace morvatel::build_guide
