/*
 * Turns a running world into a record with chunk files, and puts such a folder back into a world.
 * Saving first copies everything into a snapshot, and the writers then work from that copy alone,
 * staging the changed files and handing them to one commit. An autosave lives in its own subfolder
 * and is laid over the main chunk files on loading; a completed main save removes it. Loading
 * reads the record and all its chunks before it renames a file or touches the world, then puts
 * chunks in first and the record's state second.
 */
#include "save/save.hpp"


#include <algorithm>
#include <charconv>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "common/files.hpp"
#include "common/kept_copies.hpp"
#include "common/log.hpp"
#include "entities/entity.hpp"
#include "save/exhibits_json.hpp"
#include "save/player_items.hpp"
#include "save/save_commit.hpp"
#include "save/worlds_folder.hpp"

namespace morvatel::save {
namespace fs = std::filesystem;

namespace {

auto save_log() { return log::get("morvatel_engine::save"); }

// Exclusive bound on chunk x and z. A chunk is 16 blocks wide, so the largest key inside,
// 134217727, starts at block 2147483632 and ends at 2147483647, the largest signed 32-bit value.
constexpr std::int32_t CHUNK_XZ_LIMIT = 1 << 27;
constexpr std::size_t PROGRESS_EVERY = 500;

// Decides whether a chunk is saved as a file or listed as air. Only block ids count; a chunk
// without blocks may still carry placed data, which AirChunk keeps.
bool chunk_has_blocks(const Chunk& c) {
    return std::any_of(c.blocks.begin(), c.blocks.end(), [](std::uint16_t id) { return id != 0; });
}

// Both helpers return views that own nothing, so the vector or string must outlive every use of
// the span, including the commit it is staged for.
std::span<const std::uint8_t> as_span(const std::vector<std::uint8_t>& v) { return {v.data(), v.size()}; }
std::span<const std::uint8_t> text_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Reads errno as it stands, so call it before any other system call can replace the value.
std::string errno_text() { return std::strerror(errno); }

// Whether the file already holds exactly these bytes: most chunks of a
// large world are unchanged between saves, and replacing a file costs far more
// than reading it.
bool same_file_contents(const std::string& path, std::span<const std::uint8_t> bytes) {
    // O_NOFOLLOW refuses a link in the last part of the path, and O_NONBLOCK keeps the open from
    // waiting on a pipe with no writer. A file that cannot be opened counts as different, so it
    // gets staged.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    // The extra byte exposes a file that is too long: it would fill CHUNK_BYTES + 1 and so differ
    // in size from a full chunk, instead of matching on its first CHUNK_BYTES.
    std::array<std::uint8_t, CHUNK_BYTES + 1> buf;
    std::size_t got = 0;
    while (got < buf.size()) {
        ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the loop like the end of the file. The short length then fails the
        // comparison and the chunk is written again.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Sizes are compared first, so memcmp does not run past the end of the given bytes.
    return got == bytes.size() && std::memcmp(buf.data(), bytes.data(), got) == 0;
}

// The chunk files of a commit: only those whose bytes changed, as most
// chunks of a large world are the same from one save to the next.
void stage_changed_chunks(std::string_view folder, const fs::path& chunk_dir, std::span<const ChunkFile> chunks,
                          std::vector<StagedFile>& out) {
    // Progress is logged from 1000 chunks on, once per 500 looked at, whether or not they changed:
    // 1200 chunks log at 500 and at 1000.
    bool show_progress = chunks.size() >= 2 * PROGRESS_EVERY;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        std::string name = chunk_file_name(chunks[i].key);
        if (!same_file_contents((chunk_dir / name).string(), chunks[i].bytes))
            out.push_back({"chunks/" + name, chunks[i].bytes});
        if (show_progress && (i + 1) % PROGRESS_EVERY == 0)
            save_log()->info("Saving '{}': {}/{} chunks", folder, i + 1, chunks.size());
    }
}

// Looks at the entry itself and not at a link's target, so a dangling link counts as present. An
// entry whose status cannot be read may count as absent; no error reaches the caller.
bool file_present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

using ChunkMap = std::unordered_map<ChunkKey, Chunk, ChunkKeyHash>;

// What one pass over a chunk folder found. The two lists differ: set_aside holds keys, for the
// caller to know which chunks were lost, while to_keep_aside holds paths, including files whose
// names give no key at all.
struct ChunkScan {
    ChunkMap chunks;
    std::vector<ChunkKey> set_aside;  // chunks whose files could not be used
    // The files to rename once the whole load has read: a load that fails
    // leaves the folder as it found it.
    std::vector<std::pair<fs::path, std::string>> to_keep_aside;
};

// Call it only once every read of the load has succeeded. A rename that fails is logged and the
// load goes on; the list is emptied, so a second call does nothing.
void keep_aside_unused(ChunkScan& scan) {
    for (const auto& [path, why] : scan.to_keep_aside) {
        auto kept = keep_aside(path);
        save_log()->warn("chunk file {} {}; skipped{}", path.filename().string(), why,
                         kept ? fmt::format(" and renamed to {}", kept->filename().string())
                              : fmt::format(" (could not rename it: {})", kept.error()));
    }
    scan.to_keep_aside.clear();
}

// Reads one chunk file: its bytes when it has one of the two stored sizes,
// none when it has another size, an error when it cannot be read.
Result<std::optional<Chunk>> read_chunk_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return fail("read chunk", errno_text());
    struct stat st {};
    // A folder can be opened for reading too, hence the check on the open descriptor. Anything but
    // a plain file gives an empty result, which callers handle like a file that does not decode.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::optional<Chunk>{};
    }
    // One byte over the full size, so from_bytes sees a file that is too long as a wrong length
    // rather than as a full chunk.
    std::array<std::uint8_t, CHUNK_BYTES + 1> buf;
    std::size_t got = 0;
    while (got < buf.size()) {
        ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The text is taken before close, which may set errno itself.
            std::string cause = errno_text();
            ::close(fd);
            return fail("read chunk", cause);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return Chunk::from_bytes(std::span<const std::uint8_t>(buf.data(), got));
}

// Reads the chunk files of one folder. Only a missing folder means "no
// chunks"; any other listing or read error fails.
Result<ChunkScan> read_chunk_dir(const fs::path& dir, std::string_view readdir_text) {
    ChunkScan scan;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    // A world without a chunk folder is a valid empty scan, not an error.
    if (ec == std::errc::no_such_file_or_directory) return scan;
    if (ec) return fail(std::string(readdir_text), ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) return fail("entry", ec.message());
        std::string name = it->path().filename().string();
        if (!name.ends_with(".chunk")) continue;
        auto key = parse_chunk_file_name(name);
        // The reason is worded to follow the file name in the warning, as in "chunk file
        // 1_2_3.chunk does not decode; skipped".
        auto set_aside = [&](std::string why) { scan.to_keep_aside.emplace_back(it->path(), std::move(why)); };
        // A link or anything but a plain file is never read through.
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() != fs::file_type::regular) {
            set_aside("is not a plain file");
            // The key is reported only when this is the name the chunk would really load from.
            // Another spelling says nothing about the state of the chunk itself.
            if (key && name == chunk_file_name(*key)) scan.set_aside.push_back(*key);
            continue;
        }
        if (!key) {
            // Tells two kinds of unparsed name apart. "200000000_0_0.chunk" has the shape of a key
            // but lies past the limit of 134217728, so it stays in place; "spawn.chunk" has no
            // such shape and is queued for renaming.
            auto stem = std::string_view(name);
            while (stem.ends_with(".chunk")) stem.remove_suffix(6);
            // A well-formed key outside the stored range is left where it is.
            bool key_shaped = std::count(stem.begin(), stem.end(), '_') == 2 &&
                              std::all_of(stem.begin(), stem.end(), [](char c) {
                                  return c == '_' || c == '-' || c == '+' || (c >= '0' && c <= '9');
                              });
            if (key_shaped) {
                save_log()->warn("chunk file {} lies outside the world; skipped", name);
                continue;
            }
            set_aside("is not named by a chunk key");
            continue;
        }
        // Only the canonical name loads: another spelling of the same key
        // would otherwise replace the real chunk in listing order.
        if (name != chunk_file_name(*key)) {
            set_aside(fmt::format("is another name for {}", chunk_file_name(*key)));
            continue;
        }
        auto chunk = read_chunk_file(it->path());
        // A file that cannot be read fails the whole scan, unlike one that reads but does not
        // decode. The cause may pass, and going on would present the chunk as absent.
        if (!chunk) return std::unexpected(chunk.error());
        if (!*chunk) {
            set_aside("does not decode");
            scan.set_aside.push_back(*key);
            continue;
        }
        scan.chunks.insert_or_assign(*key, std::move(**chunk));
    }
    return scan;
}

// Keeps a damaged world.dat before any save can overwrite it.
void keep_damaged(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // The bytes are written as a second file and world.dat stays where it is, so the world still
    // loads from it until a save replaces it. Failing to write the copy is logged and does not
    // stop the load.
    auto copy = path;
    copy += fmt::format(".damaged-{}", unix_now());
    if (auto s = write_file_atomic(copy, as_span(bytes)); !s)
        save_log()->error("could not keep the damaged {}: {}", path.string(), s.error());
    else
        save_log()->warn("kept the damaged world record as {}", copy.filename().string());
}

// A decoded world record together with what is needed to keep its damaged original. Nothing is
// written while reading; the loaders call keep_damaged_record once their chunk scans have
// succeeded too.
struct Record {
    WorldSave save;
    fs::path path;
    // The file as read, when part of it is not in `save`: kept once the load has read.
    std::optional<std::vector<std::uint8_t>> damaged;
};

Result<Record> read_record(const fs::path& path, std::string_view read_text) {
    auto bytes = read_own_file(path, WORLD_DAT_MAX_BYTES);
    if (!bytes) return fail(std::string(read_text), bytes.error());
    // Filled when the record loads with a part left out. That is separate from an error, where no
    // record comes back at all.
    std::string damage;
    auto save = read_world_save(as_span(*bytes), &damage);
    if (!save) return std::unexpected(save.error());
    // A world from another machine is outside input: no made-up item comes into play.
    if (auto changed = sanitise_stored_items(*save); !changed.empty())
        save_log()->warn("{}: {}", path.filename().string(), changed);
    if (auto moved = place_stored_bodies(*save); !moved.empty())
        save_log()->warn("{}: {}", path.filename().string(), moved);
    Record out{std::move(*save), path, std::nullopt};
    // The bytes are kept only for a damaged record. They are the file as read, before the item and
    // position changes above.
    if (!damage.empty()) out.damaged = std::move(*bytes);
    return out;
}

void keep_damaged_record(const Record& record) {
    if (record.damaged) keep_damaged(record.path, *record.damaged);
}

// Moves the read chunks into the world without copying them, replacing chunks
// already there.
// A world.dat that is there but does not load belongs to a world that was
// never loaded: whatever is in memory is not that world, and saving it would
// bury the player's world under new terrain.
Status refuse_unloadable_record(std::string_view folder) {
    if (auto s = check_world_folders(folder); !s) return s;
    // The commit is settled before the file is read, so the verdict concerns the world.dat that
    // recover_commit leaves behind.
    if (auto s = recover_commit(world_dir(folder)); !s) return s;
    fs::path path = world_dir(folder) / "world.dat";
    std::error_code ec;
    // No world.dat means a new world, which may be saved. A link with no target still counts as
    // there and goes on to the read below.
    if (!fs::exists(fs::symlink_status(path, ec))) return {};
    auto bytes = read_own_file(path, WORLD_DAT_MAX_BYTES);
    if (bytes && read_world_save(as_span(*bytes))) return {};
    // Decodes a second time just to fetch the error text; this happens only when the save is about
    // to be refused.
    std::string why = bytes ? read_world_save(as_span(*bytes)).error() : bytes.error();
    save_log()->error("not saving over '{}': its world.dat does not load ({})", folder, why);
    return fail("save_world", fmt::format("the world.dat of '{}' does not load; not saving over it", folder));
}

void commit_chunks(World& world, ChunkScan& scan) {
    // A stored chunk was kept because a player changed its column: it stays kept,
    // or the next save of this world would drop it.
    for (const auto& kv : scan.chunks) world.edited_columns.insert({kv.first.x, kv.first.z});
    // With no chunks in the world the whole map changes hands at once. Either way scan.chunks is
    // drained, so callers count the chunks before calling this.
    if (world.chunks.empty()) {
        world.chunks.swap(scan.chunks);
        return;
    }
    // merge leaves a key alone when the target already has it, so the old chunks must go first.
    // This is what lets a second call with the autosave's chunks win over the main ones.
    for (const auto& kv : scan.chunks) world.chunks.erase(kv.first);
    world.chunks.merge(scan.chunks);
}

}  // namespace

// ---- inventory ------------------------------------------------------------------

SavedSlot saved_slot_of(const Slot& slot) {
    // Blocks and materials keep their count. Tools, plans and armour are saved without one and
    // come back from slot_of as a single item.
    if (!slot) return SavedSlot::empty();
    const Item& item = slot->item;
    switch (item.kind()) {
        case ItemKind::Block: return SavedSlot::block(*item.block_id(), slot->count);
        case ItemKind::Tool: return {*item.as_tool()};
        case ItemKind::Material: return {SavedSlot::Material{*item.material_id(), slot->count}};
        case ItemKind::Plan: return {PlanBox(*item.as_plan())};
        case ItemKind::Armour: return {*item.as_armour()};
    }
    // Reached only when the kind is none of the cases above.
    return SavedSlot::empty();
}

Slot slot_of(const SavedSlot& saved) {
    // The case numbers are positions in the SavedSlot variant: 1 block, 2 tool, 3 material, 4
    // plan, 5 armour. They must follow the order of its alternatives, or std::get throws. Position
    // 0 and whatever else is left give an empty slot.
    switch (saved.value.index()) {
        case 1: {
            const auto& b = std::get<SavedSlot::Block>(saved.value);
            // A live slot is either empty or holds at least one item, so a stored count of zero
            // becomes an empty slot.
            if (b.count == 0) return std::nullopt;
            return ItemStack{Item::block(b.block_id), b.count};
        }
        case 2: {
            const Tool& t = std::get<Tool>(saved.value);
            // A tool this build does not know cannot be made into a live item, so the slot comes
            // back empty. Materials and armour below follow the same rule.
            if (!is_known(t)) return std::nullopt;
            return ItemStack{Item{t}, 1};
        }
        case 3: {
            const auto& m = std::get<SavedSlot::Material>(saved.value);
            if (m.count == 0 || m.material_id == UNKNOWN_MATERIAL) return std::nullopt;
            return ItemStack{Item::material(m.material_id), m.count};
        }
        case 4: return ItemStack{Item::plan(std::get<PlanBox>(saved.value).get()), 1};
        case 5: {
            const ArmourItem& a = std::get<ArmourItem>(saved.value);
            if (!is_known(a)) return std::nullopt;
            return ItemStack{Item{a}, 1};
        }
        default: return std::nullopt;
    }
}

std::vector<SavedSlot> serialize_inventory(std::span<const Slot> slots) {
    std::vector<SavedSlot> out;
    out.reserve(36);
    // The result has 36 entries whatever the input: 27 slots are followed by 9 empty ones, and
    // slots past the 36th are not saved.
    for (std::size_t i = 0; i < 36; ++i) out.push_back(i < slots.size() ? saved_slot_of(slots[i]) : SavedSlot::empty());
    return out;
}

void restore_inventory(std::span<Slot> slots, const std::vector<SavedSlot>& saved) {
    // Only the part that both sides have is written. With 36 slots and 27 saved entries, slots 27
    // to 35 keep what they held, so clear them first if they must end up empty.
    std::size_t n = std::min({slots.size(), saved.size(), std::size_t{36}});
    for (std::size_t i = 0; i < n; ++i) slots[i] = slot_of(saved[i]);
}

// ---- carts -----------------------------------------------------------------------

std::vector<SavedCart> carts_to_saved(EntityStore& store) {
    std::vector<SavedCart> out;
    store.each<const CartData>([&](Entity, const CartData& c) { out.push_back(c); });
    return out;
}

// ---- pets ------------------------------------------------------------------------

std::vector<SavedTamedPet> tamed_mobs_to_saved(EntityStore& store) {
    std::vector<SavedTamedPet> out;
    // A tamed mob that was also placed by a command is saved once, as a pet.
    std::vector<Entity> saved_as_pet;
    // Building a record through this helper also notes the entity as saved. The last pass relies
    // on that, so each pet record has to be made here.
    auto at = [&](Entity e, const Position& p, SavedTamedPetData data) {
        saved_as_pet.push_back(e);
        return SavedTamedPet{p.x, p.y, p.z, std::move(data)};
    };
    store.each<const Position, const MobKind, const WolfData>([&](Entity e, const Position& p, const MobKind& k,
                                                                    const WolfData& wolf) {
        // The kind is checked as well as the component, and a wolf without an owner is not saved
        // here.
        if (k.kind != MobType::Wolf || !wolf.ownership.is_owned()) return;
        WolfData copy = wolf;
        // An attack is not resumed after a load: the wolf comes back tamed.
        if (copy.state.kind == WolfAiKind::AttackHostile || copy.state.kind == WolfAiKind::AttackRecentAttacker)
            copy.state = WolfAiState{WolfAiKind::Follow};
        out.push_back(at(e, p, {std::move(copy)}));
    });
    store.each<const Position, const MobKind, const VirurareData>(
        [&](Entity e, const Position& p, const MobKind& k, const VirurareData& v) {
            if (k.kind == MobType::Virurare && v.ownership.is_owned()) out.push_back(at(e, p, {v}));
        });
    store.each<const Position, const MobKind, const HorseData>(
        [&](Entity e, const Position& p, const MobKind& k, const HorseData& h) {
            bool steed = k.kind == MobType::Horse || k.kind == MobType::Donkey || k.kind == MobType::Mule;
            if (!steed || !h.kept_by) return;
            // The pack goes into its own field of the record and is taken out of the horse data,
            // so the load is stored once. The item check on world records looks for it in that
            // field.
            HorseData data = h;
            data.pack.reset();
            out.push_back(at(e, p, {SavedTamedPetData::Steed2{k.kind, std::move(data), h.pack}}));
        });
    store.each<const Position, const MobKind, const CompanionData>(
        [&](Entity e, const Position& p, const MobKind& k, const CompanionData& c) {
            if (c.ownership.is_owned())
                out.push_back(at(e, p, {SavedTamedPetData::Companion2{k.kind, c.ownership, c.state}}));
        });
    // binary_search needs sorted input, and the list is complete only after the four passes above,
    // so the pass over authored mobs has to stay last.
    std::ranges::sort(saved_as_pet);
    store.each<const Position, const MobKind, const Authored>(
        [&](Entity e, const Position& p, const MobKind& k, const Authored&) {
            if (std::ranges::binary_search(saved_as_pet, e)) return;
            // For a mob placed by a command, only its kind and position are kept.
            out.push_back(SavedTamedPet{p.x, p.y, p.z, {SavedTamedPetData::Authored{k.kind}}});
        });
    return out;
}

// ---- face attachments ------------------------------------------------------------

namespace {

template <class A, class Fn>
void each_face(const World& world, Fn&& fn) {
    // Visits the attachments of type A and hands over the block, the face and the attachment. The
    // face number is the index in the block's slot array, and it is the same number that loading
    // passes to set_face_attachment.
    for (const auto& [p, slots] : world.face_attachments)
        for (std::size_t face = 0; face < slots.size(); ++face)
            if (slots[face])
                if (const A* a = std::get_if<A>(&slots[face]->value)) fn(p, static_cast<std::uint8_t>(face), *a);
}

// One saved record per block entity, by kind.
template <class T>
void gather_kind(const World& world, std::vector<SavedAt<T>>& out) {
    // The type of the output list picks the kind, so an entity of another kind is skipped without
    // a word. A new kind of block entity needs its own call in gather_world_save and its own
    // insert on loading.
    for (const auto& [p, entity] : world.block_entities)
        if (const T* data = entity.template get_if<T>()) out.push_back({p.x, p.y, p.z, *data});
}

}  // namespace

std::vector<SavedFaceOverlay> face_overlays_to_saved(const World& world) {
    std::vector<SavedFaceOverlay> out;
    each_face<OverlayAttachment>(world, [&](BlockPos p, std::uint8_t face, const OverlayAttachment& a) {
        out.push_back({p.x, p.y, p.z, face, a.block});
    });
    return out;
}

std::vector<SavedFaceBlankPaper> face_blueprint_blanks_to_saved(const World& world) {
    std::vector<SavedFaceBlankPaper> out;
    // A blank paper has no content of its own, so position and face are the whole record.
    each_face<BlankPaperAttachment>(world, [&](BlockPos p, std::uint8_t face, const BlankPaperAttachment&) {
        out.push_back({p.x, p.y, p.z, face});
    });
    return out;
}

std::vector<SavedFaceBlueprint> face_blueprints_to_saved(const World& world) {
    std::vector<SavedFaceBlueprint> out;
    each_face<BlueprintAttachment>(world, [&](BlockPos p, std::uint8_t face, const BlueprintAttachment& a) {
        out.push_back({p.x, p.y, p.z, face, a.plan.get()});
    });
    return out;
}

// ---- gathering and applying -------------------------------------------------------

WorldSave gather_world_save(const World& world, const SaveInputs& in) {
    // Copies what the record needs out of the world and the inputs. Each field filled here needs
    // its counterpart in apply_world_save_state or in the caller that receives the loaded record;
    // otherwise it is written but not restored.
    WorldSave s;
    s.seed = in.seed;
    s.players = in.players;
    // Pets are stored once for the whole world, from in.pets below, so the lists inside the player
    // records are emptied in the copy.
    for (auto& p : s.players) p.tamed_pets.clear();
    s.sats_tallies = in.sats_tallies;
    // Tallies pair with players by index. Three players and one tally get two zeros added, and
    // surplus tallies are cut off.
    s.sats_tallies.resize(s.players.size(), 0);
    s.architect_tips.assign(world.architect_tips.begin(), world.architect_tips.end());
    s.kept_sats = world.kept_sats;
    // The first player is also written into the record's own player fields, which the loaders read
    // for their log line.
    if (!s.players.empty()) {
        const auto& p0 = s.players.front();
        s.player_x = p0.x;
        s.player_y = p0.y;
        s.player_z = p0.z;
        s.player_health = p0.health;
        s.hotbar_slot = p0.hotbar_slot;
        s.inventory = p0.inventory;
    } else {
        // Without players these fields get a fixed position and health. The player list itself
        // stays empty.
        s.player_x = 0.5f;
        s.player_y = 80.0f;
        s.player_z = 0.5f;
        s.player_health = 20.0f;
    }
    gather_kind(world, s.campfires);
    gather_kind(world, s.furnaces);
    for (const auto& [p, rack] : world.drying_racks) s.drying_racks.push_back({p.x, p.y, p.z, rack});
    gather_kind(world, s.vendors);
    gather_kind(world, s.hives);
    gather_kind(world, s.chests);
    gather_kind(world, s.tip_jars);
    gather_kind(world, s.auctions);
    for (const auto& [p, plan] : world.iter_latent_prints()) s.latent_prints.push_back({p.x, p.y, p.z, plan});
    gather_kind(world, s.graves);
    gather_kind(world, s.power_devices);
    gather_kind(world, s.dispensers);
    gather_kind(world, s.signs);
    gather_kind(world, s.item_frames);
    gather_kind(world, s.composters);
    s.face_overlays = face_overlays_to_saved(world);
    s.face_blueprints = face_blueprints_to_saved(world);
    s.face_blank_papers = face_blueprint_blanks_to_saved(world);
    s.rig_displays = world.rig_displays;
    s.plots = world.plots;
    s.market_hubs = world.market_hubs;
    for (const auto& [cell, anchor] : world.village_anchors)
        s.village_anchors.push_back({cell.x, cell.z, {anchor.x, anchor.y, anchor.z}});
    for (const auto& [p, plaque] : world.architect_plaques) s.architect_plaques.push_back({p.x, p.y, p.z, plaque});
    for (const auto& [p, anchor] : world.construction_anchors) s.construction_anchors.push_back({p.x, p.y, p.z, anchor});
    for (const auto& [cell, hideout] : world.hideouts) s.hideouts.push_back({cell.x, cell.z, hideout});
    for (const auto& cell : world.populated_villages) s.populated_villages.emplace_back(cell.x, cell.z);
    for (const auto& p : world.village_bells) s.bells.push_back({p.x, p.y, p.z});
    for (const auto& [cell, sats] : world.village_treasuries) s.treasuries.push_back({{cell.x, cell.z}, sats});
    s.raids = world.raids;
    s.raid_scheduler = world.raid_scheduler;
    for (const auto& [key, kills] : world.raid_leaderboard)
        s.raid_leaderboard.push_back({{key.village.x, key.village.z}, key.player, kills});
    s.bounties = world.bounties;
    s.next_bounty_id = world.next_bounty_id;
    s.bounty_refresh_tick = world.bounty_refresh_tick;
    s.workshop_projects = in.workshop_projects;
    s.waypoints = world.waypoints;
    s.block_meta.reserve(world.meta_bytes.size());
    // Only columns that are themselves saved keep their meta bytes. The shift by 4 turns a block
    // coordinate into its column and rounds down for negative values: x 33 gives column 2 and x -1
    // gives column -1.
    for (const auto& [p, meta] : world.meta_bytes)
        if (world.is_column_edited({p.x >> 4, p.z >> 4})) s.block_meta.push_back({p.x, p.y, p.z, meta});
    s.locked_slots = in.locked_slots;
    // Sorted so that the record does not depend on the order in which the caller collected the
    // slots.
    std::sort(s.locked_slots.begin(), s.locked_slots.end());
    s.hostile_acts = world.hostile_acts;
    s.tamed_pets = in.pets;
    s.carts = in.carts;
    s.exhibits = in.exhibits;
    s.tavrik = world.tavrik;
    return s;
}

// Moves raw meat out of furnace inputs into the world's pending drops, at the furnace's position,
// so the stack is not lost. It sees only furnaces already in the world, and it leaves fuel and
// output where they are.
void eject_legacy_food(World& world) {
    for (auto& [p, entity] : world.block_entities) {
        auto* furnace = entity.get_if<FurnaceData>();
        if (!furnace || !furnace->input) continue;
        auto m = furnace->input->item.material_id();
        bool raw_meat = m && (*m == MaterialId::RawBeef || *m == MaterialId::RawPorkchop ||
                              *m == MaterialId::RawChicken || *m == MaterialId::RawMutton);
        if (!raw_meat) continue;
        // The stack is copied into the drop before the input is cleared. Progress, time and flame
        // are reset as well, as they belonged to the item that is gone.
        world.pending_drops.emplace_back(p, *furnace->input);
        furnace->input.reset();
        furnace->cook_progress = 0;
        furnace->cook_time = 0;
        furnace->lit = false;
    }
}

// Expects the chunks to be in the world already, since two indexes below are rebuilt from them.
// Collections cleared before they are filled end up exactly as saved. Others, such as hideouts and
// village anchors, are only overwritten key by key, so a world that already holds entries keeps
// those the record does not name.
void apply_world_save_state(World& world, const WorldSave& s) {
    auto insert = [&](const auto& list, auto&& put) {
        for (const auto& e : list) put(BlockPos{e.x, e.y, e.z}, e.data);
    };
    insert(s.campfires, [&](BlockPos p, const CampfireData& d) { world.insert_campfire(p, d); });
    insert(s.furnaces, [&](BlockPos p, const FurnaceData& d) { world.insert_furnace(p, d); });
    insert(s.drying_racks, [&](BlockPos p, const DryingRackData& d) { world.drying_racks.insert_or_assign(p, d); });
    for (const auto& m : s.block_meta) world.set_meta({m.x, m.y, m.z}, m.meta);
    insert(s.power_devices, [&](BlockPos p, const PowerDeviceData& d) { world.insert_power_device(p, d); });
    for (const auto& f : s.face_overlays)
        world.set_face_attachment({f.x, f.y, f.z}, f.face, FaceAttachment::overlay(f.block));
    for (const auto& f : s.face_blueprints)
        world.set_face_attachment({f.x, f.y, f.z}, f.face, FaceAttachment::blueprint(f.plan));
    for (const auto& f : s.face_blank_papers)
        world.set_face_attachment({f.x, f.y, f.z}, f.face, FaceAttachment::blank_paper());
    // Has to come after the furnaces are inserted, since it searches the world and not the record.
    eject_legacy_food(world);
    insert(s.vendors, [&](BlockPos p, const VendorData& d) { world.insert_vendor(p, d); });
    insert(s.chests, [&](BlockPos p, const ChestData& d) { world.insert_chest(p, d); });
    insert(s.dispensers, [&](BlockPos p, const DispenserData& d) { world.insert_dispenser(p, d); });
    insert(s.signs, [&](BlockPos p, const SignData& d) { world.insert_sign(p, d); });
    insert(s.item_frames, [&](BlockPos p, const ItemFrameData& d) { world.insert_item_frame(p, d); });
    world.hostile_acts = s.hostile_acts;
    world.rig_displays = s.rig_displays;
    insert(s.graves, [&](BlockPos p, const GraveData& d) { world.insert_grave(p, d); });
    world.waypoints = s.waypoints;
    insert(s.hives, [&](BlockPos p, const HiveData& d) { world.insert_hive(p, d.reserved, d.honey); });
    for (const auto& p : s.architect_plaques) world.architect_plaques[{p.x, p.y, p.z}] = p.chain;
    for (const auto& a : s.construction_anchors) world.construction_anchors[{a.x, a.y, a.z}] = a.data;
    world.tavrik = s.tavrik;
    for (const auto& a : s.village_anchors)
        world.village_anchors[{a.grid_x, a.grid_z}] = BlockPos{a.anchor[0], a.anchor[1], a.anchor[2]};
    world.populated_villages.clear();
    for (const auto& [x, z] : s.populated_villages) world.populated_villages.insert({x, z});
    world.village_bells.clear();
    for (const auto& b : s.bells) world.village_bells.push_back({b[0], b[1], b[2]});
    world.village_treasuries.clear();
    for (const auto& [cell, sats] : s.treasuries) world.village_treasuries[{cell.first, cell.second}] = sats;
    world.architect_tips.clear();
    for (const auto& [key, sats] : s.architect_tips) world.architect_tips[key] = sats;
    world.kept_sats = s.kept_sats;
    world.raids = s.raids;
    world.raid_scheduler = s.raid_scheduler;
    for (const auto& h : s.hideouts) world.hideouts[{h.grid_x, h.grid_z}] = h.data;
    // These indexes are not in the record. They are worked out from the chunks, which is why the
    // loaders call commit_chunks first.
    world.rebuild_salt_lick_index(world.chunks);
    world.rebuild_tapped_rubber_logs_index(world.chunks, 0);
    insert(s.tip_jars, [&](BlockPos p, const TipJarData& d) { world.insert_tip_jar(p, d); });
    insert(s.auctions, [&](BlockPos p, const AuctionData& d) { world.insert_auction(p, d); });
    insert(s.latent_prints, [&](BlockPos p, const PlanData& d) { world.insert_latent_print(p, d); });
    insert(s.composters, [&](BlockPos p, const WorkstationState& d) { world.insert_composter(p, d); });
    world.plots = s.plots;
    world.market_hubs = s.market_hubs;
    world.bounties = s.bounties;
    // A stored 0 becomes 1, so the counter does not start at 0; any other value is taken as it is.
    world.next_bounty_id = s.next_bounty_id == 0 ? 1 : s.next_bounty_id;
    world.bounty_refresh_tick = s.bounty_refresh_tick;
    world.raid_leaderboard.clear();
    for (const auto& e : s.raid_leaderboard)
        world.raid_leaderboard[{{e.village.first, e.village.second}, e.player}] = e.kills;
}

// ---- chunk files --------------------------------------------------------------------

std::string chunk_file_name(ChunkKey key) { return fmt::format("{}_{}_{}.chunk", key.x, key.y, key.z); }

// The limit itself is outside: block coordinates of the last chunk inside
// still fit a signed 32-bit integer with room for a neighbour.
bool chunk_key_in_range(ChunkKey key) {
    // For x and z both ends are open: 134217727 and -134217727 pass, 134217728 and -134217728 do
    // not. Height runs from 0 up to, but not including, WORLD_HEIGHT / 16.
    return key.y >= 0 && key.y < WORLD_HEIGHT / 16 && key.x > -CHUNK_XZ_LIMIT && key.x < CHUNK_XZ_LIMIT &&
           key.z > -CHUNK_XZ_LIMIT && key.z < CHUNK_XZ_LIMIT;
}

// Accepts more spellings than chunk_file_name produces, such as a leading plus or a repeated
// ".chunk". A caller that needs the one true name must compare it with chunk_file_name of the
// result, as read_chunk_dir does.
std::optional<ChunkKey> parse_chunk_file_name(std::string_view name) {
    if (!name.ends_with(".chunk")) return std::nullopt;
    while (name.ends_with(".chunk")) name.remove_suffix(6);
    std::int32_t parts[3];
    // Takes "-3_4_12" apart from the left: the first two rounds cut at the next underscore, the
    // third takes the rest. That gives x -3, y 4 and z 12.
    for (int i = 0; i < 3; ++i) {
        auto cut = name.find('_');
        std::string_view part = i < 2 ? name.substr(0, cut) : name;
        // Exactly two underscores are allowed: one too few fails in the first two rounds, one too
        // many in the last.
        if ((i < 2 && cut == std::string_view::npos) || (i == 2 && name.find('_') != std::string_view::npos))
            return std::nullopt;
        // from_chars does not accept a plus sign, so one is removed by hand; a second one is
        // refused.
        if (part.starts_with('+')) part.remove_prefix(1);
        if (part.empty() || part.starts_with('+')) return std::nullopt;
        auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), parts[i]);
        // ec catches text that is no number or does not fit 32 bits, and the pointer check catches
        // leftovers, as in "12a".
        if (ec != std::errc{} || ptr != part.data() + part.size()) return std::nullopt;
        if (i < 2) name.remove_prefix(cut + 1);
    }
    ChunkKey key{parts[0], parts[1], parts[2]};
    if (!chunk_key_in_range(key)) return std::nullopt;
    return key;
}

std::pair<std::vector<ChunkKey>, std::vector<ChunkKey>> partition_chunks_for_save(const World& world) {
    std::pair<std::vector<ChunkKey>, std::vector<ChunkKey>> out;
    // The first list holds the chunks with blocks, the second those that are all air. It goes over
    // every loaded chunk, edited or not, unlike snapshot_chunks.
    for (const auto& [key, chunk] : world.chunks) (chunk_has_blocks(chunk) ? out.first : out.second).push_back(key);
    return out;
}

std::size_t count_non_empty_chunks(const World& world) {
    return static_cast<std::size_t>(
        std::count_if(world.chunks.begin(), world.chunks.end(), [](const auto& kv) { return chunk_has_blocks(kv.second); }));
}

// ---- saving --------------------------------------------------------------------------

namespace {

// The main files as one commit: changed chunk files, world_meta.json,
// world.dat and its exhibits.json, the removal of chunk files dug out to air,
// and of an autosave this save supersedes.
Status write_main_files(std::string_view folder, const WorldMeta& meta, const WorldSave& save,
                        std::span<const ChunkFile> chunks, std::span<const AirChunk> air,
                        const std::optional<KeptPlayersAt>& known = std::nullopt) {
    // The name is checked before any path is built from it.
    if (auto s = check_folder_name(folder); !s) return s;
    if (auto s = check_world_folders(folder); !s) return s;
    fs::path dir = world_dir(folder);
    std::error_code ec;
    fs::create_directories(dir / "chunks", ec);
    if (ec) return fail("mkdir", ec.message());
    // A commit left unfinished by an earlier run is settled before this one reads or stages
    // anything in the folder.
    if (auto s = recover_commit(dir); !s) return s;
    auto bytes = encode_world_save(save);
    if (!bytes) return fail("serialize", bytes.error());
    std::string meta_text;
    try {
        meta_text = meta.to_json();
    } catch (const std::exception& e) {
        return fail("serialize meta", e.what());
    }
    std::string exhibits = exhibits_json_text(save.exhibits);
    // The players file is written whole now and then; between, only what
    // changed, added to the changes file before the commit. Each change
    // names this save, so one added by a save that never counts is left out
    // at the load, and the next save cuts it off.
    Result<KeptPlayersFiles> known_files = KeptPlayersFiles{};
    if (known) known_files = known->files(meta.version);
    // Without known players this stays an empty set of files, and the steps below that concern
    // them do nothing.
    if (!known_files) return fail("serialize", known_files.error());
    if (!known_files->appended.empty()) {
        if (auto added = append_kept_changes(dir / KNOWN_CHANGES_FILE, known_files->append_at, known_files->appended);
            !added) {
            // The book is told of the failure here as well, because this return skips the report
            // that follows the commit.
            known->book->written(false);
            save_log()->error("write save of '{}': {}", folder, added.error());
            return added;
        }
    }

    // The staged entries only refer to the bytes. meta_text, bytes, exhibits, known_files and the
    // caller's chunks must all stay alive and unchanged until commit_files returns.
    std::vector<StagedFile> files;
    stage_changed_chunks(folder, dir / "chunks", chunks, files);
    // A world_meta.json that is there but cannot be read is never replaced by defaults.
    if (!world_meta_unreadable(folder)) files.push_back({"world_meta.json", text_bytes(meta_text)});
    files.push_back({"world.dat", as_span(*bytes)});
    files.push_back({"exhibits.json", text_bytes(exhibits)});
    if (known_files->whole) files.push_back({std::string(KNOWN_PLAYERS_FILE), as_span(*known_files->whole)});
    if (!known_files->changes.empty()) files.push_back({std::string(KNOWN_CHANGES_FILE), as_span(known_files->changes)});
    std::vector<std::string> removals;
    // A players file written whole takes the place of the earlier changes, so their file goes in
    // the same commit. Left behind, its old entries would be applied over the newer file at the
    // next load.
    if (known_files->whole && file_present(dir / KNOWN_CHANGES_FILE)) removals.push_back(std::string(KNOWN_CHANGES_FILE));
    // An air chunk needs no file, but an older file must go, or the blocks dug out would be back
    // after a load. Only files that exist are listed for removal.
    for (const AirChunk& a : air) {
        std::string name = "chunks/" + chunk_file_name(a.key);
        if (file_present(dir / name)) removals.push_back(std::move(name));
    }
    // has_autosave looks for this one file. Removing it within the commit makes the autosave stop
    // counting together with the new save taking effect, even if the program ends before
    // clear_autosave removes the rest.
    if (file_present(dir / "autosave" / "world.dat")) removals.push_back("autosave/world.dat");
    if (file_present(dir / "autosave" / KNOWN_PLAYERS_FILE))
        removals.push_back("autosave/" + std::string(KNOWN_PLAYERS_FILE));
    const Status committed = commit_files(dir, files, removals);
    // The book hears the outcome either way, before the error return.
    if (known) known->book->written(committed.has_value());
    if (!committed) {
        save_log()->error("write save of '{}': {}", folder, committed.error());
        return committed;
    }
    return {};
}

Status write_main_save(const SaveSnapshot& snap) {
    const std::string& folder = snap.folder;
    // Comes before any folder is created or metadata read, so a refused save writes nothing of its
    // own.
    if (auto s = refuse_unloadable_record(folder); !s) return s;
    std::error_code ec;
    fs::create_directories(world_dir(folder) / "chunks", ec);
    if (ec) return fail("mkdir", ec.message());

    WorldMeta meta = load_world_meta(folder);
    // The number rises by one with each main save, say from 6 to 7, and reaches the disk only in
    // the same commit as the record. The changes to known players are marked with it, and loading
    // compares them with it.
    meta.version += 1;
    // The first signed-in owner is recorded and stays. A different one later is only logged, and
    // the save goes on under the owner already recorded.
    if (snap.owner_pubkey) {
        if (!meta.owner_pubkey) {
            meta.owner_pubkey = snap.owner_pubkey;
        } else if (*meta.owner_pubkey != *snap.owner_pubkey) {
            save_log()->warn(
                "save owner mismatch: world owned by {}, signed in as {}; leaving the original (divergence for Stash "
                "conflict-resolution to settle)",
                *meta.owner_pubkey, *snap.owner_pubkey);
        }
    }
    meta.total_work = snap.total_work;
    meta.total_ticks = snap.total_ticks;
    // A snapshot without a time of day leaves the stored one as it was.
    if (snap.time_of_day) meta.time_of_day = *snap.time_of_day;
    meta.saved_by_run = snap.saved_by_run;
    // The running world grows from the record's seed; the metadata names the
    // same one, so a later load can tell a damaged copy by the two differing.
    meta.seed = snap.save.seed;

    if (auto s = write_main_files(folder, meta, snap.save, snap.chunks, snap.air_chunks, snap.known_players); !s)
        return s;
    // Routine saves log at debug level, so they do not fill the log at its usual level.
    const auto level = snap.routine ? spdlog::level::debug : spdlog::level::info;
    if (snap.save.players.empty()) {
        save_log()->log(level, "Saved world '{}' v{}: {} chunks, no players", folder, meta.version, snap.chunks.size());
    } else {
        const auto& p0 = snap.save.players.front();
        save_log()->log(level, "Saved world '{}' v{}: {} chunks, {} player(s), P0 at ({:.1f}, {:.1f}, {:.1f})", folder,
                        meta.version, snap.chunks.size(), snap.save.players.size(), p0.x, p0.y, p0.z);
    }
    // Runs only after the commit succeeded; a failed save has returned above and leaves the
    // autosave in place.
    clear_autosave(folder);
    return {};
}

namespace {

// The clock figures of world_meta.json as the main save left them.
constexpr std::string_view MAIN_CLOCK_FILE = "main_clock.dat";
// 21 bytes: work and ticks of 8 each, a flag of 1 and the time of day of 4. discard_autosave reads
// them in this order and uses the same figure as its size limit.
constexpr std::size_t MAIN_CLOCK_BYTES = 8 + 8 + 1 + 4;

void keep_main_clock(const fs::path& auto_dir, const WorldMeta& meta) {
    std::error_code ec;
    // Only the first autosave after a main save may write this file, because later ones find the
    // autosave's clock in the metadata. With a main save at tick 1000 and autosaves at 1500 and
    // 2000, the second would otherwise keep 1500 instead of 1000.
    if (fs::exists(fs::symlink_status(auto_dir / MAIN_CLOCK_FILE, ec))) return;
    Writer w;
    w.u64(meta.total_work);
    w.u64(meta.total_ticks);
    // The flag tells a world without a time of day from one whose time is 0, as both store 0 in
    // the next field.
    w.u8(meta.time_of_day ? 1 : 0);
    w.u32(meta.time_of_day.value_or(0));
    if (auto s = write_file_atomic(auto_dir / MAIN_CLOCK_FILE, std::span<const std::uint8_t>(w.bytes)); !s)
        save_log()->warn("Could not keep the saved world clock aside: {}", s.error());
}

}  // namespace

Status write_autosave(const SaveSnapshot& snap) {
    const std::string& folder = snap.folder;
    if (auto s = refuse_unloadable_record(folder); !s) return s;
    fs::path dir = world_dir(folder);
    fs::path chunk_dir = dir / "autosave" / "chunks";
    std::error_code ec;
    fs::create_directories(chunk_dir, ec);
    if (ec) return fail("mkdir autosave", ec.message());
    auto bytes = encode_world_save(snap.save);
    if (!bytes) return fail("serialize", bytes.error());

    fs::path auto_dir = dir / "autosave";
    // The autosave folder has a commit of its own, apart from the one in the world folder, and it
    // is settled on its own.
    if (auto s = recover_commit(auto_dir); !s) return s;
    std::vector<StagedFile> files;
    // Chunks are compared with the autosave's own files, not the main ones. The first autosave
    // after a main save therefore writes every chunk in the snapshot.
    stage_changed_chunks(folder, chunk_dir, snap.chunks, files);
    std::size_t written = snap.chunks.size();
    // A chunk dug out since the main save must not come back from the main
    // chunk files when the autosave is laid over them.
    std::vector<std::array<std::uint8_t, CHUNK_BYTES>> air_bytes;
    // Room for all of them is taken at once, because staged files refer to these arrays. If the
    // vector grew while it is filled, they would move and the earlier references would be left
    // pointing at freed memory.
    air_bytes.reserve(snap.air_chunks.size());
    std::vector<std::string> removals;
    for (const AirChunk& air : snap.air_chunks) {
        std::string name = chunk_file_name(air.key);
        // When the main folder has the chunk, an empty one with its placed data is stored to cover
        // it. When it has none there is nothing to cover, and a leftover file from an earlier
        // autosave is just removed.
        if (file_present(dir / "chunks" / name)) {
            Chunk chunk;
            chunk.placed = air.placed;
            chunk.write_bytes(air_bytes.emplace_back());
            if (!same_file_contents((chunk_dir / name).string(), air_bytes.back()))
                files.push_back({"chunks/" + name, air_bytes.back()});
        } else if (file_present(chunk_dir / name)) {
            removals.push_back("chunks/" + name);
        }
    }
    std::string exhibits = exhibits_json_text(snap.save.exhibits);
    // The autosave carries the known players in full and uses no changes file, so it can be read
    // without the main save's copy.
    Result<std::vector<std::uint8_t>> known_bytes = std::vector<std::uint8_t>{};
    if (snap.known_players) known_bytes = snap.known_players->encode();
    if (!known_bytes) return fail("serialize", known_bytes.error());
    files.push_back({"world.dat", as_span(*bytes)});
    files.push_back({"exhibits.json", text_bytes(exhibits)});
    if (snap.known_players) files.push_back({std::string(KNOWN_PLAYERS_FILE), as_span(*known_bytes)});
    if (auto s = commit_files(auto_dir, files, removals); !s) {
        save_log()->error("write autosave of '{}': {}", folder, s.error());
        return s;
    }
    WorldMeta meta = load_world_meta(folder);
    // The main save's clock is kept aside before the autosave's goes over it,
    // so play thrown away puts the world's age and time back as saved.
    keep_main_clock(auto_dir, meta);
    // Only the clock and the seed change. The version stays with the last main save, since an
    // autosave is not one. This comes after the commit, so a failed autosave leaves the metadata
    // alone.
    meta.total_work = snap.total_work;
    meta.total_ticks = snap.total_ticks;
    meta.seed = snap.save.seed;
    if (snap.time_of_day) meta.time_of_day = *snap.time_of_day;
    (void)save_world_meta(folder, meta);
    save_log()->log(snap.routine ? spdlog::level::debug : spdlog::level::info, "Autosaved world '{}': {} chunks", folder,
                    written);
    return {};
}

}  // namespace

void snapshot_chunks(const World& world, std::vector<ChunkFile>& chunks, std::vector<AirChunk>& air) {
    // Holds pointers into the world's own maps, so the world must not change until the bytes are
    // copied out below.
    std::vector<std::pair<ChunkKey, const Chunk*>> kept;
    // Columns nobody edited are left out, so they are not written to the folder. Parked columns
    // are kept without that test.
    for (const auto& [key, chunk] : world.chunks)
        if (world.is_column_edited({key.x, key.z})) kept.emplace_back(key, &chunk);
    for (const auto& [column, parked] : world.parked_columns)
        for (const auto& [key, chunk] : parked) kept.emplace_back(key, &chunk);
    // Counting first lets both lists be sized once: of 10 kept chunks with 7 filled, chunks gets 7
    // entries and air gets room for 3. The loop below uses the same test, so its index ends
    // exactly at filled.
    std::size_t filled = static_cast<std::size_t>(
        std::count_if(kept.begin(), kept.end(), [](const auto& kv) { return chunk_has_blocks(*kv.second); }));
    chunks.clear();
    air.clear();
    chunks.resize(filled);  // one allocation for all chunk bytes
    air.reserve(kept.size() - filled);
    std::size_t i = 0;
    for (const auto& [key, chunk] : kept) {
        if (chunk_has_blocks(*chunk)) {
            chunks[i].key = key;
            chunk->write_bytes(chunks[i].bytes);
            ++i;
        } else {
            air.push_back({key, chunk->placed});
        }
    }
}

Result<SaveSnapshot> gather_save_snapshot(SaveKind kind, std::string_view folder, const World& world,
                                          const SaveInputs& in) {
    // An empty player list is refused unless the caller says the world has none, so a call made
    // without its players does not replace a record that has them. The writer checks this again,
    // as a snapshot may also be built elsewhere.
    if (in.players.empty() && !in.playerless)
        return fail(kind == SaveKind::Main ? "save_world" : "autosave_world", "no players to save");
    if (auto s = check_folder_name(folder); !s) return std::unexpected(s.error());
    // The snapshot holds copies, so writing it needs no access to the world. The known players,
    // the routine flag and saved_by_run are not filled in here; a caller that wants them sets them
    // before writing.
    SaveSnapshot snap;
    snap.kind = kind;
    snap.folder = std::string(folder);
    snap.save = gather_world_save(world, in);
    snapshot_chunks(world, snap.chunks, snap.air_chunks);
    snap.owner_pubkey = in.owner_pubkey;
    snap.total_work = world.mining_work;
    snap.total_ticks = world.age_ticks;
    snap.playerless = in.playerless;
    snap.time_of_day = in.time_of_day;
    return snap;
}

Status write_save_snapshot(const SaveSnapshot& snap) {
    if (snap.save.players.empty() && !snap.playerless)
        return fail(snap.kind == SaveKind::Main ? "save_world" : "autosave_world", "no players to save");
    // The folder name is checked again because the snapshot is a plain value that may have changed
    // since it was gathered.
    if (auto s = check_folder_name(snap.folder); !s) return s;
    return snap.kind == SaveKind::Main ? write_main_save(snap) : write_autosave(snap);
}

Status write_world_folder(std::string_view folder, const WorldMeta& meta, const WorldSave& save, const World& world) {
    std::vector<ChunkFile> chunks;
    std::vector<AirChunk> air;
    snapshot_chunks(world, chunks, air);
    // Writes the metadata exactly as given: the version is not raised, and the check for a
    // world.dat that does not load is not made. The caller answers for both.
    return write_main_files(folder, meta, save, chunks, air);
}

Status save_world(std::string_view folder, const World& world, const SaveInputs& in) {
    auto snap = gather_save_snapshot(SaveKind::Main, folder, world, in);
    if (!snap) return std::unexpected(snap.error());
    return write_save_snapshot(*snap);
}

// ---- loading ---------------------------------------------------------------------------

Result<LoadedWorld> load_world(std::string_view folder, World& world) {
    if (auto s = check_folder_name(folder); !s) return std::unexpected(s.error());
    if (auto s = check_world_folders(folder); !s) return fail("readdir", s.error());
    fs::path dir = world_dir(folder);
    // An unfinished commit is settled before anything is read, so the record and the chunks come
    // from the same save.
    if (auto s = recover_commit(dir); !s) return std::unexpected(s.error());
    // Both reads must succeed before anything is renamed, copied aside or put into the world. An
    // error up to here leaves the caller's world as it was.
    auto record = read_record(dir / "world.dat", "read world.dat");
    if (!record) return std::unexpected(record.error());
    auto scan = read_chunk_dir(dir / "chunks", "readdir");
    if (!scan) return std::unexpected(scan.error());
    keep_damaged_record(*record);
    keep_aside_unused(*scan);
    WorldSave* save = &record->save;

    LoadedWorld out;
    // Counted now, because commit_chunks empties the scan.
    out.chunk_count = static_cast<std::uint32_t>(scan->chunks.size());
    out.set_aside = std::move(scan->set_aside);
    // Chunks before state, as apply_world_save_state builds its indexes from them.
    commit_chunks(world, *scan);
    apply_world_save_state(world, *save);
    // From here on the record lives in out.save, so the log line below reads from there.
    out.save = std::move(*save);
    const auto& s = out.save;
    save_log()->info(
        "Loaded world: {} chunks, {} campfires, {} drying-racks, {} villages, {} bells, {} treasur(ies), {} active "
        "raids, player at ({:.1f}, {:.1f}, {:.1f})",
        out.chunk_count, s.campfires.size(), s.drying_racks.size(), s.village_anchors.size(), s.bells.size(), s.treasuries.size(), s.raids.size(),
        s.player_x, s.player_y, s.player_z);
    return out;
}

Result<std::vector<KeptPlayer>> load_known_players(std::string_view folder, bool from_autosave) {
    if (auto s = check_folder_name(folder); !s) return std::unexpected(s.error());
    fs::path dir = world_dir(folder);
    // The autosave has its own players file and its own commit, so everything below works inside
    // that folder.
    if (from_autosave) dir /= "autosave";
    if (auto s = recover_commit(dir); !s) return std::unexpected(s.error());
    // Not a file that reads (a link, a folder, a pipe, one past the size cap):
    // moved aside unread, as a damaged one is copied aside, and the world
    // plays on without it; the next save writes a fresh file.
    auto set_aside = [&](const fs::path& path, const std::string& error) -> Status {
        const std::string name = path.filename().string();
        fs::path aside = path;
        aside += fmt::format(".damaged-{}", unix_now());
        std::error_code ec;
        // The name is built from the time in seconds, so it may already be taken. A plain rename
        // could replace the earlier copy, and keep_aside is left to find another name.
        if (fs::exists(fs::symlink_status(aside, ec))) {
            auto kept = keep_aside(path);  // set aside twice within a second
            if (!kept) return fail(fmt::format("{} cannot be read ({}) nor set aside", name, error), kept.error());
            aside = *kept;
        } else if (fs::rename(path, aside, ec); ec) {
            return fail(fmt::format("{} cannot be read ({}) nor set aside", name, error), ec.message());
        }
        save_log()->warn("{} of '{}' cannot be read ({}); set aside as {}, {}", name, folder, error,
                         aside.filename().string(),
                         name == KNOWN_PLAYERS_FILE ? "no signed-in player is known here"
                                                    : "the players file is taken as it was last written whole");
        return {};
    };
    const fs::path path = dir / KNOWN_PLAYERS_FILE, changes = dir / KNOWN_CHANGES_FILE;
    auto known = read_kept_players_file(path);
    if (!known) {
        // If the file can be neither read nor moved, the load fails. Going on with an empty list
        // would let the next save write over it.
        if (auto aside = set_aside(path, known.error()); !aside) return std::unexpected(aside.error());
        known = std::vector<KeptPlayer>{};
    }
    // The changes are read on their own, so one that cannot be read loses
    // only them; those of a save that never counted are left out.
    std::optional<std::uint64_t> saved_through;
    // Changes are marked with the version of the main save they belong to, and this is the last
    // one that counted. For an autosave, or when the metadata cannot be read, no limit is passed
    // on.
    if (!from_autosave && !world_meta_unreadable(folder)) saved_through = load_world_meta(folder).version;
    auto changed = read_kept_changes_file(changes, saved_through);
    if (!changed) {
        if (auto aside = set_aside(changes, changed.error()); !aside) return std::unexpected(aside.error());
        // Without readable changes, the players are those of the last file written whole.
        return known;
    }
    return with_changes(std::move(*known), *changed);
}

// ---- autosave ------------------------------------------------------------------------------

Result<std::vector<std::pair<ChunkKey, Chunk>>> read_column_chunks(std::string_view folder, ColumnKey column,
                                                                   bool autosave_first) {
    if (auto s = check_folder_name(folder); !s) return std::unexpected(s.error());
    fs::path dir = world_dir(folder);
    std::vector<std::pair<ChunkKey, Chunk>> out;
    // Goes through the column from the bottom up, so the result is ordered by height. Heights
    // without a file are skipped, which makes an empty list a valid answer.
    for (std::int32_t y = 0; y < WORLD_HEIGHT / 16; ++y) {
        ChunkKey key{column.x, y, column.z};
        std::string name = chunk_file_name(key);
        fs::path path = dir / "chunks" / name;
        // The autosave's copy wins when asked for, and a chunk found only there is returned as
        // well. An all-air chunk stored by an autosave is returned like any other.
        if (fs::path newer = dir / "autosave" / "chunks" / name; autosave_first && file_present(newer)) path = newer;
        if (!file_present(path)) continue;
        auto chunk = read_chunk_file(path);
        if (!chunk) return std::unexpected(chunk.error());
        // A damaged chunk is an error here, while a full load sets it aside and goes on. Skipping
        // it would look to the caller like a chunk that was never saved.
        if (!*chunk) return fail("read chunk", fmt::format("{} does not decode", path.filename().string()));
        out.emplace_back(key, std::move(**chunk));
    }
    return out;
}

Status autosave_world(std::string_view folder, const World& world, const SaveInputs& in) {
    auto snap = gather_save_snapshot(SaveKind::Autosave, folder, world, in);
    if (!snap) return std::unexpected(snap.error());
    return write_save_snapshot(*snap);
}

bool has_autosave(std::string_view folder) {
    if (!is_valid_folder_name(folder)) return false;
    std::error_code ec;
    // Only the record counts. An autosave folder with chunks but no world.dat, as may be left
    // after a main save, is not an autosave.
    return fs::exists(fs::symlink_status(world_dir(folder) / "autosave" / "world.dat", ec));
}

Result<LoadedWorld> load_autosave(std::string_view folder, World& world) {
    if (auto s = check_folder_name(folder); !s) return std::unexpected(s.error());
    if (auto s = check_world_folders(folder); !s) return fail("readdir autosave", s.error());
    fs::path dir = world_dir(folder);
    // Settles the autosave's commit only. load_world_for_play settles the world folder before it
    // gets here.
    if (auto s = recover_commit(dir / "autosave"); !s) return std::unexpected(s.error());
    auto record = read_record(dir / "autosave" / "world.dat", "read autosave");
    if (!record) return std::unexpected(record.error());
    // Both chunk folders are read in full before either is used, so a failure in the second leaves
    // the world and the files as they were.
    auto main_chunks = read_chunk_dir(dir / "chunks", "readdir");
    if (!main_chunks) return std::unexpected(main_chunks.error());
    auto auto_chunks = read_chunk_dir(dir / "autosave" / "chunks", "readdir autosave");
    if (!auto_chunks) return std::unexpected(auto_chunks.error());
    keep_damaged_record(*record);
    keep_aside_unused(*main_chunks);
    keep_aside_unused(*auto_chunks);
    WorldSave* save = &record->save;

    LoadedWorld out;
    out.from_autosave = true;
    // Counts each key once: 10 main chunks and 4 autosaved ones, 3 of them shared, give 11.
    std::size_t distinct = main_chunks->chunks.size();
    for (const auto& kv : auto_chunks->chunks) distinct += main_chunks->chunks.contains(kv.first) ? 0 : 1;
    out.chunk_count = static_cast<std::uint32_t>(distinct);
    // A chunk is reported as lost only if the other folder has no good copy, since that copy is
    // the one that gets loaded.
    for (ChunkKey k : main_chunks->set_aside)
        if (!auto_chunks->chunks.contains(k)) out.set_aside.push_back(k);
    for (ChunkKey k : auto_chunks->set_aside)
        if (!main_chunks->chunks.contains(k)) out.set_aside.push_back(k);
    // The order matters: the second call replaces chunks of the first, so the autosave's newer
    // ones win.
    commit_chunks(world, *main_chunks);
    commit_chunks(world, *auto_chunks);
    apply_world_save_state(world, *save);
    out.save = std::move(*save);
    save_log()->info("Loaded from autosave: {} chunks, player at ({:.1f}, {:.1f}, {:.1f})", out.chunk_count,
                     out.save.player_x, out.save.player_y, out.save.player_z);
    return out;
}

void discard_autosave(std::string_view folder) {
    if (!is_valid_folder_name(folder)) return;
    const fs::path kept = world_dir(folder) / "autosave" / MAIN_CLOCK_FILE;
    std::error_code ec;
    // Without a kept clock there is nothing to put back, and the autosave is simply removed.
    if (fs::exists(fs::symlink_status(kept, ec))) {
        auto bytes = read_own_file(kept, MAIN_CLOCK_BYTES);
        // A failed read gives the reader an empty span. The values taken from it are used only if
        // the check below passes.
        Reader r(bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>{});
        const std::uint64_t work = r.u64(), ticks = r.u64();
        const bool has_time = r.u8() != 0;
        const std::uint32_t time = r.u32();
        // Every byte must be used up, so a file cut short or too long changes nothing in the
        // metadata.
        if (bytes && r.ok() && r.remaining() == 0) {
            WorldMeta meta = load_world_meta(folder);
            // Only the three clock figures go back; the other metadata stays as loaded.
            meta.total_work = work;
            meta.total_ticks = ticks;
            meta.time_of_day = has_time ? std::optional<std::uint32_t>(time) : std::nullopt;
            if (auto s = save_world_meta(folder, meta); !s) {
                // The autosave stays, so its clock still matches what a load finds.
                save_log()->error("Could not put the saved world clock back: {}", s.error());
                return;
            }
        } else {
            save_log()->warn("The saved world clock kept aside does not read; the world keeps its last clock");
        }
    }
    clear_autosave(folder);
}

void clear_autosave(std::string_view folder) {
    if (!is_valid_folder_name(folder)) return;
    fs::path dir = world_dir(folder) / "autosave";
    std::error_code ec;
    // The status is that of the entry itself, so a link in place of the folder is found too;
    // remove_all then removes the link and not what it points to.
    if (!fs::exists(fs::symlink_status(dir, ec))) return;
    // The kept main clock goes with the folder, so the next autosave records a new one. Failure is
    // only logged, as callers have no way to act on it.
    fs::remove_all(dir, ec);
    if (ec) save_log()->warn("Failed to clear autosave: {}", ec.message());
    else save_log()->info("Cleared autosave for '{}'", folder);
}

Result<LoadedWorld> load_world_for_play(std::string_view folder, World& world) {
    // A main save that was being moved into place decides whether the autosave still counts.
    if (auto s = settle_world_folder(folder); !s) return std::unexpected(s.error());
    if (has_autosave(folder)) {
        save_log()->info("Autosave found for '{}' — recovering from crash...", folder);
        // If this fails, the world is still untouched, because load_autosave fills it only after
        // all its reads succeeded. The main save can therefore be loaded into the same world
        // below.
        auto loaded = load_autosave(folder, world);
        if (loaded) return loaded;
        save_log()->warn("autosave of '{}' does not load ({}); loading the main save", folder, loaded.error());
    }
    return load_world(folder, world);
}

}  // namespace morvatel::save
