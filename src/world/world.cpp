/*
 * Stores blocks, light and placed flags in chunks found by key, with meta bytes in a separate map
 * by position. Reads of an absent chunk return defaults and create nothing, while block and light
 * writes create the chunk they need. Block and meta writes also mark the column edited, which
 * light writes do not. Remote edits pass their checks first and then go through the same set_block
 * and set_meta.
 */
#include "world/world.hpp"

namespace morvatel {

namespace {
// A negative y turns into a huge unsigned value (-1 becomes 4294967295), so one comparison rejects
// both ends.
constexpr bool y_in_world(std::int32_t y) { return static_cast<std::uint32_t>(y) < static_cast<std::uint32_t>(WORLD_HEIGHT); }
}  // namespace

const Chunk* World::get_chunk(ChunkKey key) const {
    auto it = chunks.find(key);
    return it == chunks.end() ? nullptr : &it->second;
}

Chunk* World::get_chunk_mut(ChunkKey key) {
    auto it = chunks.find(key);
    return it == chunks.end() ? nullptr : &it->second;
}

Chunk& World::chunk_or_create(ChunkKey key) {
    // try_emplace leaves an existing chunk alone, so only a new one is marked dirty here. The
    // reference stays good when other chunks are added, until this one is erased.
    auto [it, inserted] = chunks.try_emplace(key);
    if (inserted) it->second.dirty = true;
    return it->second;
}

std::uint16_t World::get_block(std::int32_t x, std::int32_t y, std::int32_t z) const {
    const Chunk* c = get_chunk(chunk_key_of(x, y, z));
    return c ? c->blocks[cell_index(x, y, z)] : 0;
}

void World::set_block(std::int32_t x, std::int32_t y, std::int32_t z, std::uint16_t id) {
    if (!y_in_world(y)) return;
    Chunk& c = chunk_or_create(chunk_key_of(x, y, z));
    c.blocks[cell_index(x, y, z)] = id;
    c.dirty = true;
    c.machines_stale = true;
    c.plants_stale = true;
    c.falls_stale = true;
    mark_edited(x, z);
}

void World::place_player_block(std::int32_t x, std::int32_t y, std::int32_t z, std::uint16_t id) {
    set_block(x, y, z, id);
    set_placed(x, y, z, true);
}

void World::set_placed(std::int32_t x, std::int32_t y, std::int32_t z, bool placed) {
    // Clearing the flag in an absent chunk needs no work, so only setting it may create one.
    if (placed) {
        chunk_or_create(chunk_key_of(x, y, z)).set_placed(cell_index(x, y, z), true);
    } else if (Chunk* c = get_chunk_mut(chunk_key_of(x, y, z))) {
        c->set_placed(cell_index(x, y, z), false);
    }
}

bool World::is_placed(std::int32_t x, std::int32_t y, std::int32_t z) const {
    const Chunk* c = get_chunk(chunk_key_of(x, y, z));
    return c && c->is_placed(cell_index(x, y, z));
}

std::uint8_t World::meta_at(BlockPos p) const {
    auto it = meta_bytes.find(p);
    return it == meta_bytes.end() ? 0 : it->second;
}

void World::set_meta(BlockPos p, std::uint8_t value) {
    // This must come before the erase, since the old entry decides whether writing zero is a
    // change.
    if (value != 0 || meta_bytes.contains(p)) mark_edited(p.x, p.z);
    if (value == 0) meta_bytes.erase(p);
    else meta_bytes[p] = value;
}

std::uint8_t World::sky_light_at(std::int32_t x, std::int32_t y, std::int32_t z) const {
    const Chunk* c = get_chunk(chunk_key_of(x, y, z));
    return c ? c->sky_light(cell_index(x, y, z)) : 15;
}

std::uint8_t World::block_light_at(std::int32_t x, std::int32_t y, std::int32_t z) const {
    const Chunk* c = get_chunk(chunk_key_of(x, y, z));
    return c ? c->block_light(cell_index(x, y, z)) : 0;
}

void World::set_sky_light_at(std::int32_t x, std::int32_t y, std::int32_t z, std::uint8_t level) {
    auto& b = chunk_or_create(chunk_key_of(x, y, z)).light[cell_index(x, y, z)];
    // Sky light sits in the high four bits and block light in the low four: 0x37 set to sky 12
    // becomes 0xC7.
    b = static_cast<std::uint8_t>((b & 0x0f) | ((level & 15) << 4));
}

void World::set_block_light_at(std::int32_t x, std::int32_t y, std::int32_t z, std::uint8_t level) {
    auto& b = chunk_or_create(chunk_key_of(x, y, z)).light[cell_index(x, y, z)];
    b = static_cast<std::uint8_t>((b & 0xf0) | (level & 15));
}

std::uint8_t World::effective_light_at(std::int32_t x, std::int32_t y, std::int32_t z) const {
    std::uint8_t sky = sky_light_at(x, y, z);
    // Below 4 the subtraction would go negative and wrap to a large byte. Sky 15 with block light
    // 9 gives 11.
    std::uint8_t s = sky < 4 ? 0 : static_cast<std::uint8_t>(sky - 4);
    std::uint8_t b = block_light_at(x, y, z);
    return s > b ? s : b;
}

bool World::apply_remote_block_change(const BlockChange& ch) {
    // A column not here yet comes whole, with this change in it, when it is sent or made.
    if (!y_in_world(ch.y) || !is_loaded_at(ch.x, ch.z)) return false;
    BlockPos p{ch.x, ch.y, ch.z};
    std::uint16_t old_block = get_block(ch.x, ch.y, ch.z);
    std::uint8_t old_meta = meta_at(p);
    bool block_changed = ch.new_block != old_block;
    // An equal block is not written again, so a repeated edit neither marks the column edited nor
    // raises the chunk's flags. set_block leaves the meta map alone, so old_meta still holds
    // below.
    if (block_changed) set_block(ch.x, ch.y, ch.z, ch.new_block);
    if (ch.meta == old_meta) return block_changed;
    set_meta(p, ch.meta);
    return true;
}

void World::clear() {
    chunks.clear();
    loaded_columns.clear();
    edited_columns.clear();
    // Columns still waiting to be written are dropped here, so any save has to come first.
    parked_columns.clear();
    meta_bytes.clear();
    update_scheduler.clear();
    powered_cables.clear();
    clear_block_entities();
    clear_world_lists();
    workshop_hidden.clear();
}

std::uint32_t effective_world_time(std::string_view time_lock, std::uint32_t time_of_day) {
    // Other values, such as the default "cycle", let the real time through.
    if (time_lock == "night") return 0;
    if (time_lock == "day") return 12000;
    return time_of_day;
}

}  // namespace morvatel
