/*
 * Turns a world's folder name into a path under one root and does the whole-folder work on it:
 * picking a free name, judging whether a save would open, finishing interrupted commits, listing,
 * copying and deleting. The root is looked up afresh for each path, and a folder name has to pass
 * the single-component check before it is joined to it. Questions about a world are answered
 * without touching its files, by looking at where a waiting commit would leave them. Moving those
 * files into place is left to settle_world_folder, while forking and deleting are the other
 * operations that change the disk.
 */
#include "save/worlds_folder.hpp"

#include "save/save.hpp"
#include "save/save_commit.hpp"
#include "save/world_save.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "common/files.hpp"
#include "common/log.hpp"
#include "common/process_settings.hpp"
#include "common/text.hpp"

namespace morvatel::save {
namespace fs = std::filesystem;

namespace {

auto save_log() { return log::get("morvatel_engine::save"); }

// Unicode classes and case from the C library's UTF-8 tables.
locale_t utf8_locale() {
    // Built once on first use and kept for the life of the process. Where C.UTF-8 is absent the
    // plain C locale stands in, and letters outside ASCII may then count as neither letters nor
    // digits.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

// Decodes UTF-8, replacing bad sequences with U+FFFD.
std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length; 0 marks a stray continuation byte or an
        // impossible lead. For C3 A9, 0xC3 >> 5 is 6, so n is 2, cp starts as 3, and the next byte
        // makes it (3 << 6) | 0x29 = 0xE9.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
        // A sequence cut off by the end of the string fails here, before the loop could read past
        // it.
        bool ok = n != 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) ok = false;
            cp = (cp << 6) | (d & 0x3f);
        }
        if (!ok) {
            // Only one byte is skipped, so decoding picks up again at the next valid lead byte,
            // and a broken sequence can give several replacement characters.
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += n;
    }
    return out;
}

std::string encode_utf8(std::u32string_view s) {
    std::string out;
    for (char32_t cp : s) append_utf8(out, cp);
    return out;
}

// Looks at the entry itself and does not follow links, so a link whose target is gone still counts
// as existing and its name as taken.
bool entry_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// The workshop's name is reserved even while no such folder is on disk.
bool name_taken(std::string_view name) { return name == WORKSHOP_FOLDER || entry_exists(worlds_root() / name); }

// Rounding down instead of toward zero keeps the nanoseconds non-negative before 1970: -0.25 s
// becomes -1 s and 750000000 ns.
WallTime wall_time_of(fs::file_time_type t) {
    auto d = std::chrono::file_clock::to_sys(t).time_since_epoch();
    auto secs = std::chrono::floor<std::chrono::seconds>(d);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs).count();
    return {secs.count(), static_cast<std::uint32_t>(nanos)};
}

}  // namespace

// An unset or empty setting falls back to "worlds", relative to the process's working directory.
fs::path worlds_root() {
    const auto& dir = process_settings().worlds_dir;
    if (dir && !dir->empty()) return fs::path(*dir);
    return fs::path("worlds");
}

// Accepts exactly one path component. A slash could lead elsewhere, and a leading one would
// replace the root when joined; a NUL would cut the name short in system calls.
bool is_valid_folder_name(std::string_view folder) {
    return !folder.empty() && folder != "." && folder != ".." && folder.find('/') == std::string_view::npos &&
           folder.find('\0') == std::string_view::npos;
}

Status check_folder_name(std::string_view folder) {
    if (!is_valid_folder_name(folder)) return fail("world folder", fmt::format("'{}' is not a folder name", folder));
    return {};
}

// Joins without checking: "..", for one, would give the root's parent, so the name must be
// validated first.
fs::path world_dir(std::string_view folder) { return worlds_root() / fs::path(std::string(folder)); }

// Makes a folder name from a display name: lower case, other characters to underscores, trimmed at
// both ends, then numbered if taken. "My World! (fork)" becomes "my_world___fork". The name is
// only free at the time of the check; nothing is created to hold it.
std::string sanitize_folder_name(std::string_view display_name) {
    locale_t loc = utf8_locale();
    std::u32string mapped;
    for (char32_t c : decode_utf8(display_name)) {
        auto lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
        // Dots and slashes become underscores too, so no result can be "..", or reach into another
        // folder.
        bool keep = lower == U'-' || iswalnum_l(static_cast<wint_t>(lower), loc);
        mapped.push_back(keep ? lower : U'_');
    }
    auto first = mapped.find_first_not_of(U'_');
    std::u32string trimmed = first == std::u32string::npos ? U"" : mapped.substr(first);
    while (!trimmed.empty() && trimmed.back() == U'_') trimmed.pop_back();
    std::string base;
    if (trimmed.empty()) {
        base = "world";
    } else {
        // The limit is 32 code points, not bytes, so the encoded name may take up to 128 bytes.
        // The cut can leave an underscore at the end, which is why trimming is repeated after it.
        if (trimmed.size() > 32) trimmed.resize(32);
        while (!trimmed.empty() && trimmed.back() == U'_') trimmed.pop_back();
        base = encode_utf8(trimmed);
    }
    if (!name_taken(base)) return base;
    // The first clash gets _2, so a second "farm" becomes "farm_2". The fallback below starts at
    // 100 or higher and so cannot repeat these numbers.
    for (int n = 2; n <= 99; ++n) {
        std::string candidate = fmt::format("{}_{}", base, n);
        if (!name_taken(candidate)) return candidate;
    }
    // Never hand out a name that is in use: count on from the clock.
    for (std::int64_t n = std::max<std::int64_t>(unix_now(), 100);; ++n) {
        std::string candidate = fmt::format("{}_{}", base, n);
        if (!name_taken(candidate)) return candidate;
    }
}

// A main record still waiting in an unfinished commit counts as existing. A world that has only an
// autosave does not.
bool world_exists(std::string_view folder) {
    if (!is_valid_folder_name(folder)) return false;
    return entry_exists(world_dir(folder) / "world.dat") || commit_pending_with(world_dir(folder), "world.dat");
}

// Parents come before their children, so a link in place of the world folder is refused before
// anything beneath it is examined. Absent folders pass.
Status check_world_folders(std::string_view folder) {
    if (auto s = check_folder_name(folder); !s) return s;
    fs::path dir = world_dir(folder);
    for (const fs::path& p : {dir, dir / "chunks", dir / "autosave", dir / "autosave" / "chunks", dir / "exhibits"})
        if (auto s = plain_folder_or_absent(p); !s)
            return fail(fmt::format("world '{}'", folder),
                        fmt::format("{}; the world is refused until that is a plain folder", s.error()));
    return {};
}

namespace {

// Where `name` under `root` will be once a waiting commit there is finished.
std::optional<fs::path> after_commit(const fs::path& root, std::string_view name) {
    // A staged replacement wins over the file in place, and a pending removal hides it. Nothing is
    // moved, so this is usable while merely listing worlds.
    PendingChange change = pending_change(root, name);
    if (change.kind == PendingChange::Put) return change.staged;
    if (change.kind == PendingChange::Remove || !entry_exists(root / name)) return std::nullopt;
    return root / name;
}

Result<WorldSave> read_record_quietly(const fs::path& path, std::string* damage) {
    auto bytes = read_own_file(path, WORLD_DAT_MAX_BYTES);
    if (!bytes) return std::unexpected(bytes.error());
    // The final true keeps this read from logging a warning about damage; the caller reports it
    // instead.
    return read_world_save(std::span<const std::uint8_t>(*bytes), damage, true);
}

}  // namespace

// No value means nothing stands in the way of opening, which includes a folder with no record at
// all. Otherwise the result pairs a sentence for the player with a technical detail. `afresh` is
// written only when the record used has damage, so the caller passes it in empty.
std::optional<Unopenable> check_world_opens(std::string_view folder, bool autosave_first, std::string* afresh) {
    constexpr std::string_view UNCHANGED = "Nothing in its folder was changed";
    if (auto s = check_folder_name(folder); !s)
        return Unopenable{"Its folder name is not one a world can have.", s.error()};
    if (auto s = check_world_folders(folder); !s)
        return Unopenable{fmt::format("Its folder holds a link or a file where a save folder belongs. {}: move that "
                                      "out of the folder, then try again.",
                                      UNCHANGED),
                          s.error()};
    const fs::path dir = world_dir(folder);
    std::optional<fs::path> main = after_commit(dir, "world.dat");
    std::optional<fs::path> autosave;
    if (autosave_first) {
        // A main save finished moving into place removes the autosave it supersedes.
        const PendingChange own = pending_change(dir / "autosave", "world.dat");
        // The autosave's own staged record comes first. Failing that, a main commit that is about
        // to remove the autosave means it must not be considered, even though its file is still
        // there.
        if (own.kind == PendingChange::Put) autosave = own.staged;
        else if (pending_change(dir, "autosave/world.dat").kind != PendingChange::Remove)
            autosave = after_commit(dir / "autosave", "world.dat");
    }
    if (!main && !autosave) return std::nullopt;

    // Empty means no read was tried, which differs from a read that failed. Both lead to the main
    // save below, and since at least one path exists, the record is set by the time it is tested.
    std::optional<Result<WorldSave>> record;
    std::string_view record_name = "world.dat";
    std::string damage;
    if (autosave) {
        record = read_record_quietly(*autosave, &damage);
        record_name = "autosave/world.dat";
    }
    // An autosave that does not read gives way to the main save, as entering does.
    if (main && (!record || !*record)) {
        // Damage noted while trying the autosave must not be reported against the main save.
        damage.clear();
        record = read_record_quietly(*main, &damage);
        record_name = "world.dat";
    }
    if (!*record) {
        // Tells decoding failures from file errors by the prefix of the error text. A change to
        // that prefix would make damaged files be described as unreadable.
        const bool unread = !record->error().starts_with("deserialize");
        return Unopenable{fmt::format("Its save file {} {}. {}: put back a copy of {} from a backup, or delete the "
                                      "world.",
                                      record_name, unread ? "can't be read" : "is damaged", UNCHANGED, record_name),
                          fmt::format("{}: {}", record_name, record->error())};
    }
    if (afresh && !damage.empty()) {
        const std::string parts = parts_starting_afresh(damage);
        if (parts.empty())
            *afresh = fmt::format("Its save file {} ends in data this version does not know; playing drops it, and "
                                  "the file as it is now is kept beside it.",
                                  record_name);
        else
            *afresh = fmt::format("Part of its save file {} is damaged: {} will start afresh when you play. The "
                                  "damaged copy is kept beside it; to have them back, put {} back from a backup "
                                  "before you play.",
                                  record_name, parts, record_name);
    }
    // Stays empty when the metadata is missing, can't be read or yields no seed; the comparison is
    // then skipped, not failed.
    std::optional<std::uint32_t> meta_seed;
    if (auto meta = after_commit(dir, "world_meta.json"))
        if (auto text = read_own_text_file(*meta, WORLD_META_MAX_BYTES)) meta_seed = seed_in_meta_text(*text);
    if (meta_seed && *meta_seed != (*record)->seed)
        return Unopenable{fmt::format("Its save files disagree about which land it has ({} and world_meta.json). {}: "
                                      "put both back from the same backup.",
                                      record_name, UNCHANGED),
                          fmt::format("the seeds of world '{}' disagree: {} holds {} and world_meta.json holds {}",
                                      folder, record_name, (*record)->seed, *meta_seed)};
    return std::nullopt;
}

// The order matters: links are ruled out before recovery moves or removes files, and the main
// commit is finished before the autosave's because it may delete the autosave's record.
Status settle_world_folder(std::string_view folder) {
    if (auto s = check_world_folders(folder); !s) return s;
    if (auto s = recover_commit(world_dir(folder)); !s) return s;
    return recover_commit(world_dir(folder) / "autosave");
}

// Adds up file lengths, not disk blocks. An unreadable file is passed over, while an error in the
// walk itself ends it with the total so far, so the result may be low.
std::uint64_t dir_size(const fs::path& dir) {
    std::uint64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) return 0;
    while (it != end) {
        std::error_code e;
        if (it->is_regular_file(e)) {
            auto size = it->file_size(e);
            if (!e) total += size;
        }
        it.increment(ec);
        if (ec) break;
    }
    return total;
}

namespace {

std::vector<std::string> kept_damaged_records(const fs::path& dir) {
    std::vector<std::string> names;
    // The empty name stands for the world folder itself. A missing autosave folder sets the error
    // code and simply adds no names.
    for (std::string_view sub : {"", "autosave"}) {
        std::error_code ec;
        for (fs::directory_iterator it(dir / sub, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.starts_with("world.dat.damaged-"))
                names.push_back(sub.empty() ? name : fmt::format("{}/{}", sub, name));
        }
    }
    std::ranges::sort(names);
    return names;
}

}  // namespace

std::vector<WorldEntry> list_world_entries() {
    std::vector<WorldEntry> rows;
    std::error_code ec;
    fs::directory_iterator it(worlds_root(), ec), end;
    if (ec) return rows;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code e;
        if (!it->is_directory(e)) continue;
        // A world left before its first full save lives in its autosave, which
        // entering it recovers: it is still the player's world.
        const fs::path main = it->path() / "world.dat", recovery = it->path() / "autosave" / "world.dat";
        const bool has_main = entry_exists(main), has_recovery = entry_exists(recovery);
        if (!has_main && !has_recovery) continue;
        // Invalid UTF-8 in the name is replaced for the row, while the disk lookups below use the
        // name as the file system gave it.
        std::string folder = encode_utf8(decode_utf8(it->path().filename().string()));
        if (folder == WORKSHOP_FOLDER) continue;
        WorldEntry row;
        row.folder = folder;
        // Listing a world changes nothing in its folder.
        row.meta = peek_world_meta(it->path().filename().string());
        if (auto refused = check_world_opens(it->path().filename().string(), true, &row.starts_afresh))
            row.unopenable = refused->reason;
        auto t = fs::last_write_time(has_main ? main : recovery, e);
        // The row shows the later of the two saves. If the autosave's time can't be read, the main
        // save's stands.
        if (!e && has_main && has_recovery) {
            std::error_code later;
            if (auto r = fs::last_write_time(recovery, later); !later && r > t) t = r;
        }
        row.modified = e ? WallTime{} : wall_time_of(t);
        row.size_bytes = dir_size(it->path());
        row.kept_damaged = kept_damaged_records(it->path());
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const WorldEntry& a, const WorldEntry& b) { return a.modified > b.modified; });
    return rows;
}

// Merges into an existing target, overwriting files of the same name. The first error stops the
// copy and leaves what was already copied.
Status copy_dir_recursive(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return fail(fmt::format("create {}", to.string()), ec.message());
    fs::directory_iterator it(from, ec), end;
    if (ec) return fail(fmt::format("read {}", from.string()), ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) return fail(fmt::format("read {}", from.string()), ec.message());
        auto target = to / it->path().filename();
        // Asks about the entry itself, so a link to a folder shows up as a link and is skipped,
        // not descended into.
        auto type = it->symlink_status(ec).type();
        if (ec) return fail(fmt::format("type of {}", it->path().string()), ec.message());
        // Links lead out of the world; they are not part of it.
        if (type != fs::file_type::directory && type != fs::file_type::regular) continue;
        if (type == fs::file_type::directory) {
            if (auto s = copy_dir_recursive(it->path(), target); !s) return s;
        } else {
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
            if (ec) return fail(fmt::format("copy {}", it->path().string()), ec.message());
        }
    }
    return {};
}

Result<std::string> fork_world(std::string_view source_folder, std::string_view source_display_name) {
    if (!is_valid_folder_name(source_folder) || !entry_exists(world_dir(source_folder)))
        return fail(fmt::format("Source world '{}' not found", source_folder));
    WorldMeta source = load_world_meta(source_folder);
    std::string name = fmt::format("{} (fork)", source_display_name);
    std::string folder = sanitize_folder_name(name);
    if (auto s = copy_dir_recursive(world_dir(source_folder), world_dir(folder)); !s)
        return fail("fork copy", s.error());

    // Starts from defaults and carries over chosen settings, so a WorldMeta field not assigned
    // here is reset in the fork. A new field that should survive forking has to be added to this
    // list.
    WorldMeta m;
    m.display_name = name;
    m.description = fmt::format("Forked from {}", source_display_name);
    m.created_at = now_iso8601();
    m.forked_from = std::string(source_folder);
    m.game_mode = source.game_mode;
    m.difficulty = source.difficulty;
    m.difficulty_history = source.difficulty_history;
    m.world_type = source.world_type;
    m.ground = source.ground;
    m.time_lock = source.time_lock;
    // The copied world.dat holds the source's seed, and check_world_opens refuses a world whose
    // metadata names a different one.
    m.seed = source.seed;
    m.pure_survival = source.pure_survival;
    m.ever_creative = source.ever_creative;
    m.cheats_used = source.cheats_used;
    m.is_workshop = source.is_workshop;
    m.mobs_enabled = source.mobs_enabled;
    m.keep_inventory = source.keep_inventory;
    m.water_depth = source.water_depth;
    if (auto s = save_world_meta(folder, m); !s) return std::unexpected(s.error());
    save_log()->info("Forked world '{}' → '{}'", source_folder, folder);
    return folder;
}

// A world that is already gone counts as deleted. The name check comes first because the removal
// is recursive, and ".." would aim it at the root's parent.
Status delete_world(std::string_view folder) {
    if (auto s = check_folder_name(folder); !s) return fail("delete", s.error());
    if (!entry_exists(world_dir(folder))) return {};
    std::error_code ec;
    fs::remove_all(world_dir(folder), ec);
    if (ec) return fail("delete", ec.message());
    save_log()->info("Deleted world '{}'", folder);
    return {};
}

// Unwanted characters are dropped, not replaced, so different references can give one name:
// "a/b.png" and "ab.png" both give "ab.png". The result may be empty.
std::string sanitize_image_ref(std::string_view ref) {
    std::string out;
    for (char c : ref) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
        if (keep) out += c;
    }
    return out;
}

fs::path exhibit_image_path(std::string_view folder, std::string_view image_ref) {
    std::string clean = sanitize_image_ref(image_ref);
    // Dots survive the filter, so "a/../b" arrives as "a..b" and is rejected here. A rejected
    // reference gives the exhibits folder itself, not a file in it.
    if (clean.empty() || clean.find("..") != std::string::npos) clean.clear();
    // An invalid folder is swapped for "_", a name sanitize_folder_name cannot produce because it
    // strips leading underscores.
    auto dir = world_dir(is_valid_folder_name(folder) ? folder : std::string_view("_")) / "exhibits";
    return clean.empty() ? dir : dir / clean;
}

std::int64_t unix_now() {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
    // A clock set before 1970 reads as 0.
    return secs < 0 ? 0 : secs;
}

std::string iso8601_from_unix(std::int64_t secs) {
    if (secs < 0) secs = 0;
    std::int64_t days = secs / 86400;
    std::int64_t rem = secs % 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    std::int64_t z = days + 719468;
    // Days now count from 1 March of year 0, in eras of 400 years, or 146097 days. Starting years
    // in March puts the leap day last, so it doesn't shift the months before it.
    std::int64_t era = z / 146097;
    std::int64_t doe = z - era * 146097;
    // Takes out the leap days so that dividing by 365 gives the year within the era. For day 59,
    // doe is 135139 and (135139 - 92 + 3 - 0) / 365 = 370, in era 4: year 1970.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Five months from March span 153 days, which gives the month without a table. Day 59 has doy
    // 0, so mp is 0 and the date is 1 March; day 0 has doy 306, so mp is 10, which is January.
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year:
    // day 0 is computed as 1969 and becomes 1970 here.
    if (m <= 2) ++y;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", y, m, d, rem / 3600, rem % 3600 / 60, rem % 60);
}

std::string now_iso8601() { return iso8601_from_unix(unix_now()); }

}  // namespace morvatel::save
