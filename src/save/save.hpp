// Saving, loading and autosaving a world folder: chunk files, world.dat and
// world_meta.json.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/geom.hpp"
#include "save/kept_players.hpp"
#include "save/world_meta.hpp"
#include "save/world_save.hpp"
#include "world/exhibit.hpp"
#include "entities/ecs.hpp"
#include "world/chunk.hpp"
#include "world/item.hpp"
#include "world/world.hpp"

namespace morvatel::save {

// What the game state hands a save besides the world: the local players as
// saved records (in slot order), the first slot's locked inventory slots, the
// seed, the pets and authored mobs of the entity store, and the signed-in key.
struct SaveInputs {
    std::vector<PlayerSaveData> players;
    std::vector<std::uint32_t> locked_slots;
    std::uint32_t seed = 0;
    std::vector<SavedTamedPet> pets;
    std::vector<SavedCart> carts;
    std::optional<std::string> owner_pubkey;
    std::vector<Exhibit> exhibits;
    WorkshopProjects workshop_projects;
    // A dedicated server's world, which holds no player until one joins.
    bool playerless = false;
    // The world's clock, written to the metadata; none keeps what it holds.
    std::optional<std::uint32_t> time_of_day;
    // Each player's in-game sats, in the order of `players`; missing ones are 0.
    std::vector<std::uint64_t> sats_tallies;
    // Things the running game holds apart for a player that no slot of their
    // saved bag takes: the save lays them in a grave at the player's feet.
    struct HeldAtFeet {
        std::array<float, 3> at{};
        std::vector<ItemStack> stacks;
    };
    std::vector<HeldAtFeet> held_at_feet;
};

// Inventory slots and their saved form.
SavedSlot saved_slot_of(const Slot& slot);
Slot slot_of(const SavedSlot& saved);
std::vector<SavedSlot> serialize_inventory(std::span<const Slot> slots);
// Fills slots 0..min(36, saved)-1 with the stored counts (a returned leftover
// may hold more than a stack); the slots past the saved list keep what they hold.
void restore_inventory(std::span<Slot> slots, const std::vector<SavedSlot>& saved);

WorldSave gather_world_save(const World& world, const SaveInputs& in);

// The face attachments of the world, position by position, faces 0 to 5.
std::vector<SavedFaceOverlay> face_overlays_to_saved(const World& world);
std::vector<SavedFaceBlankPaper> face_blueprint_blanks_to_saved(const World& world);
std::vector<SavedFaceBlueprint> face_blueprints_to_saved(const World& world);

// Tamed wolves, virurarees, kept horses, donkeys and mules, owned companions and
// authored mobs, in that order; wild animals are not saved.
std::vector<SavedTamedPet> tamed_mobs_to_saved(EntityStore& store);
// Every cart of the store, in store order, hold included.
std::vector<SavedCart> carts_to_saved(EntityStore& store);

std::string chunk_file_name(ChunkKey key);
// "x_y_z.chunk" (every trailing ".chunk" stripped) in the stored range of keys.
std::optional<ChunkKey> parse_chunk_file_name(std::string_view name);
bool chunk_key_in_range(ChunkKey key);

// Keys of loaded chunks with any block, then keys of all-air ones.
std::pair<std::vector<ChunkKey>, std::vector<ChunkKey>> partition_chunks_for_save(const World& world);
std::size_t count_non_empty_chunks(const World& world);

// Chunk files first, then world_meta.json, then world.dat as the commit
// record with exhibits.json beside it; stale all-air chunk files go only after
// that. Any failed write fails the save before world.dat is replaced.
Status write_world_folder(std::string_view folder, const WorldMeta& meta, const WorldSave& save, const World& world);
// Also removes the autosave once the main files hold the newest state.
Status save_world(std::string_view folder, const World& world, const SaveInputs& in);

// A save in two steps, so that only the first holds the thread that owns the
// world: gathering copies everything the save writes into a snapshot that owns
// it; writing the snapshot touches only the disk and may run on any thread.
// save_world and autosave_world are the two steps back to back.
enum class SaveKind { Main, Autosave };

struct ChunkFile {
    ChunkFile() {}  // the bytes are always filled: not zeroed first
    ChunkFile(ChunkKey k, const std::array<std::uint8_t, CHUNK_BYTES>& b) : key(k), bytes(b) {}
    ChunkKey key;
    std::array<std::uint8_t, CHUNK_BYTES> bytes;
};
// A loaded chunk of air: its file is removed (or, in an autosave, masks the
// main save's file), so only its placed bits are kept.
struct AirChunk {
    ChunkKey key;
    std::array<std::uint64_t, 64> placed;
};

struct SaveSnapshot {
    SaveKind kind = SaveKind::Main;
    std::string folder;
    WorldSave save;  // the exhibits included
    std::vector<ChunkFile> chunks;
    std::vector<AirChunk> air_chunks;
    // What the metadata takes at write time.
    std::optional<std::string> owner_pubkey;
    std::uint64_t total_work = 0;
    std::uint64_t total_ticks = 0;
    bool playerless = false;
    std::optional<std::uint32_t> time_of_day;
    // The server run saving it, and its tick; none for a game's own save.
    std::optional<SavedRun> saved_by_run;
    // A dedicated server's signed-in players by key, written as
    // known_players.dat in the same commit as world.dat; none writes no file.
    std::optional<KeptPlayersAt> known_players;
    // A save made on a timer, which nobody asked for: its line is for debugging.
    bool routine = false;
};

// The chunks of edited columns, in play or parked, with any block as file
// bytes, and the all-air ones. Columns only generated are made again, never saved.
void snapshot_chunks(const World& world, std::vector<ChunkFile>& chunks, std::vector<AirChunk>& air);
// Fails without players (unless the world may be playerless) or with a folder
// name that is not one.
Result<SaveSnapshot> gather_save_snapshot(SaveKind kind, std::string_view folder, const World& world,
                                          const SaveInputs& in);
// The writing half of save_world or autosave_world, with the same texts.
Status write_save_snapshot(const SaveSnapshot& snap);

struct LoadedWorld {
    WorldSave save;  // save.exhibits: the world's exhibits, to put back in play
    std::uint32_t chunk_count = 0;
    bool from_autosave = false;
    // Chunks whose files were set aside unread: their terrain is made anew.
    std::vector<ChunkKey> set_aside;
};

// Reads the whole folder before changing the world: a failed load leaves the
// world as it was. Chunk files that do not decode, or whose names are not chunk
// keys, are skipped and renamed to ".bad"; a damaged tail of world.dat is
// kept as world.dat.damaged-<unix time>.
Result<LoadedWorld> load_world(std::string_view folder, World& world);
void apply_world_save_state(World& world, const WorldSave& save);
// Raw meat was once furnace input: it is taken out of loaded furnaces and
// queued as dropped items beside them, the furnace left unlit.
void eject_legacy_food(World& world);

// The most a world.dat may hold; past it the file is not one of ours.
inline constexpr std::uint64_t WORLD_DAT_MAX_BYTES = 1ull << 30;

// Beside world.dat: the signed-in players of a dedicated server by their key.
inline constexpr std::string_view KNOWN_PLAYERS_FILE = "known_players.dat";
// What changed in it since it was written whole, beside it in a main save.
inline constexpr std::string_view KNOWN_CHANGES_FILE = "known_players.changes";
// The known players of a folder, from its autosave when the world came from
// there; a damaged file is kept aside and what read is returned.
Result<std::vector<KeptPlayer>> load_known_players(std::string_view folder, bool from_autosave);

// The saved chunks of one column, the autosave's copy of each first when
// asked. A missing file is air; a file that cannot be read fails.
Result<std::vector<std::pair<ChunkKey, Chunk>>> read_column_chunks(std::string_view folder, ColumnKey column,
                                                                   bool autosave_first);

// Recovery copy under autosave/, written chunks first and world.dat last,
// exhibits.json beside it.
Status autosave_world(std::string_view folder, const World& world, const SaveInputs& in);
bool has_autosave(std::string_view folder);
// The main chunks overlaid with the autosave's chunks and record.
Result<LoadedWorld> load_autosave(std::string_view folder, World& world);
void clear_autosave(std::string_view folder);
// Play thrown away: the autosave goes, and the world's clock in its metadata
// goes back to the main save's.
void discard_autosave(std::string_view folder);
// What entering a saved world does: the autosave when there is one that loads,
// else the main save. The autosave stays until the next main save succeeds.
Result<LoadedWorld> load_world_for_play(std::string_view folder, World& world);

// The tick's five-minute autosave clock.
struct AutosaveTimer {
    static constexpr std::uint32_t PERIOD = 6000;
    std::uint32_t counter = 0;
    // True on every 6000th call.
    bool tick() {
        if (++counter > PERIOD - 1) {
            counter = 0;
            return true;
        }
        return false;
    }
    void run_next_tick() { counter = PERIOD; }
    void reset() { counter = 0; }
};

// A new world seed from the OS random source.
std::uint32_t gen_random_seed();

}  // namespace morvatel::save
