// world_meta.json: what the lobby shows without loading a world, and the
// world's rules and options.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace morvatel {

struct PublishRecord {
    std::string server_npub;
    std::string server_addr;
    std::string world_id;
    std::string last_published_hash;
    std::uint32_t last_published_version = 0;
    std::uint64_t last_published_unix = 0;
    bool operator==(const PublishRecord&) const = default;
};

struct DifficultyChange {
    std::string level;
    std::string timestamp;
    bool operator==(const DifficultyChange&) const = default;
};

// Which run of a dedicated server wrote a save, and its tick then: a later
// run that starts from the save tells its players, whose games kept what that
// run showed them by the same numbers.
struct SavedRun {
    std::uint64_t run = 0;
    std::uint64_t tick = 0;
    bool operator==(const SavedRun&) const = default;
};

struct WorldMeta {
    std::string display_name;
    std::string description;
    std::string game_mode = "survival";
    std::string created_at;
    std::optional<std::string> icon;
    bool pure_survival = true;
    bool ever_creative = false;
    bool cheats_used = false;
    std::string difficulty = "normal";
    std::vector<DifficultyChange> difficulty_history;
    std::optional<std::string> forked_from;
    std::uint32_t version = 0;
    bool cloud_save = false;
    bool rivoder_block_found = false;
    bool commands_enabled = true;
    bool explosives_enabled = true;
    bool fire_spread_enabled = true;
    bool has_seen_license_onboarding = false;
    std::uint32_t seed = 42;
    std::uint64_t total_work = 0;
    std::uint64_t total_ticks = 0;
    std::optional<std::uint64_t> rivoder_found_at_tick;
    std::optional<std::string> scenario_def;
    bool is_workshop = false;
    std::optional<std::vector<std::uint8_t>> world_override;
    std::string world_type = "normal";
    std::string ground = "grass";
    std::uint8_t water_depth = 3;
    std::string time_lock = "cycle";
    bool mobs_enabled = true;
    bool keep_inventory = false;
    std::optional<std::string> owner_pubkey;
    std::optional<PublishRecord> published_to;
    bool tavrik_enabled = false;
    // The clock the world showed when saved; none in a world never saved with one.
    std::optional<std::uint32_t> time_of_day;
    // The display name of the scenario this world was made for; a player's
    // own world has none, and only a world with it is ever wiped or resumed
    // by a scenario start.
    std::optional<std::string> experience;
    // The server run that wrote the last save; none when a game saved it.
    std::optional<SavedRun> saved_by_run;

    bool operator==(const WorldMeta&) const = default;

    // A new world: the current time and a seed from the OS random source.
    static WorldMeta create(std::string_view display_name);
    // The same with the clock and seed given.
    static WorldMeta create_at(std::string_view display_name, std::int64_t unix_secs, std::uint32_t seed);

    void mark_creative();
    void log_difficulty_change(std::string_view level);

    // Pretty JSON with the keys in declaration order; the clock and the
    // scenario mark only when set.
    std::string to_json() const;
    // The strict readers: four required keys, defaults for the rest, unknown keys
    // skipped; repeated keys, misplaced nulls and wrong types refused. Errors end
    // with the line and column.
    static Result<WorldMeta> from_json_str(std::string_view text);
    static Result<WorldMeta> from_json_bytes(std::span<const std::uint8_t> bytes);
    // Lenient salvage of a document the strict reader refused: every key whose
    // value reads is laid over `base`.
    static WorldMeta salvage_json(std::string_view text, WorldMeta base);
};

namespace save {

// A world_meta.json past this is not read.
inline constexpr std::uint64_t WORLD_META_MAX_BYTES = 8ull << 20;

std::string default_normal();
std::string default_ground();
std::string default_time_lock();

// world_meta.json is there but does not read at all; nothing may be written over it.
bool world_meta_unreadable(std::string_view folder);

// The folder's metadata; never fails. A missing file gives the fallback (the
// folder name, world.dat's time); a file that does not read is kept aside as
// world_meta.json.bad, and whatever keys of it still read are kept.
WorldMeta load_world_meta(std::string_view folder);
// The same, leaving a file that does not read where it is: for lists and
// messages about a world that is not being opened.
WorldMeta peek_world_meta(std::string_view folder);
// The folder's world_meta.json exactly as stored, or why it is not there or
// does not read; nothing is set aside or made up.
Result<WorldMeta> read_stored_world_meta(std::string_view folder);
// The seed world_meta.json names, when the file reads and names one.
std::optional<std::uint32_t> stored_seed(std::string_view folder);
// The seed a world_meta.json text names, when it reads and names one.
std::optional<std::uint32_t> seed_in_meta_text(std::string_view text);
// Written atomically.
Status save_world_meta(std::string_view folder, const WorldMeta& meta);

}  // namespace save
}  // namespace morvatel
