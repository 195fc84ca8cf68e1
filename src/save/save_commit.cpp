#include "save/save_commit.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "common/files.hpp"
#include "common/kept_copies.hpp"
#include "common/worker_pool.hpp"
#include "common/log.hpp"
#include "save/save.hpp"
#include "save/worlds_folder.hpp"

namespace morvatel::save {
namespace fs = std::filesystem;

namespace {

auto commit_log() { return log::get("morvatel_engine::save"); }

constexpr std::string_view STAGING = ".commit";
constexpr std::string_view MANIFEST = "manifest";
constexpr std::string_view MANIFEST_HEAD = "morvatel-commit 1";
constexpr std::uint64_t MANIFEST_MAX_BYTES = 64ull << 20;

std::function<void(const fs::path&)>& hook() {
    static std::function<void(const fs::path&)> h;
    return h;
}

void touch_point(const fs::path& p) {
    if (hook()) hook()(p);
}

std::string errno_text() { return std::strerror(errno); }

void sync_dir(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A new file in the staging folder, which this commit made itself: created
// exclusively and flushed before the manifest can name it.
Status write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    touch_point(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(fmt::format("create {}", path.string()), errno_text());
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            std::string cause = errno_text();
            ::close(fd);
            return fail(fmt::format("write {}", path.string()), cause);
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    if (::fsync(fd) != 0) {
        std::string cause = errno_text();
        ::close(fd);
        return fail(fmt::format("fsync {}", path.string()), cause);
    }
    if (::close(fd) != 0) return fail(fmt::format("write {}", path.string()), errno_text());
    return {};
}

std::string manifest_text(std::span<const StagedFile> files, std::span<const std::string> removals) {
    std::string out = std::string(MANIFEST_HEAD) + "\n";
    for (std::size_t i = 0; i < files.size(); ++i) out += fmt::format("put {} {}\n", i, files[i].name);
    for (const auto& r : removals) out += fmt::format("del {}\n", r);
    out += "end\n";
    return out;
}

}  // namespace

// Only what a commit of this game could have written; anything else in a
// manifest (a folder passed around by someone else, say) is refused whole.
Result<Manifest> parse_manifest(std::string_view text) {
    Manifest m;
    bool head = false, end = false;
    while (!text.empty()) {
        auto nl = text.find('\n');
        if (nl == std::string_view::npos) return fail("manifest", "unterminated line");
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        if (end) return fail("manifest", "text after its end");
        if (!head) {
            if (line != MANIFEST_HEAD) return fail("manifest", "unknown format");
            head = true;
        } else if (line == "end") {
            end = true;
        } else if (line.starts_with("put ")) {
            line.remove_prefix(4);
            auto sp = line.find(' ');
            if (sp == std::string_view::npos) return fail("manifest", "put without a name");
            std::size_t index = 0;
            auto [ptr, ec] = std::from_chars(line.data(), line.data() + sp, index);
            if (ec != std::errc{} || ptr != line.data() + sp || index > 1u << 24)
                return fail("manifest", "bad staged index");
            std::string name(line.substr(sp + 1));
            if (!committable_name(name)) return fail("manifest", "a name outside the save");
            m.puts.emplace_back(index, std::move(name));
        } else if (line.starts_with("del ")) {
            std::string name(line.substr(4));
            if (!committable_name(name)) return fail("manifest", "a name outside the save");
            m.removals.push_back(std::move(name));
        } else {
            return fail("manifest", "unknown line");
        }
    }
    if (!end) return fail("manifest", "no end");
    return m;
}

namespace {

// What a commit of this game holds: the record among its files, each staged
// file and each name once, and removals only of chunk files and of the autosave
// record and player records a main save supersedes. A manifest that would take
// the record or the metadata away is someone else's, whatever it parses to.
// Nothing is ever written into the autosave from outside it, and an
// autosave's own commit touches only its chunks, record, exhibits and players.
Status check_manifest_is_ours(const Manifest& m, bool autosave) {
    auto own_file = [&](std::string_view name) {
        if (name.starts_with("chunks/")) return true;
        if (name.starts_with("autosave/")) return false;
        return !autosave || name == "world.dat" || name == "exhibits.json" || name == KNOWN_PLAYERS_FILE;
    };
    std::set<std::size_t> indices;
    std::set<std::string_view> names;
    for (const auto& [index, name] : m.puts) {
        if (!indices.insert(index).second || !names.insert(name).second)
            return fail("manifest", fmt::format("{} is staged twice", name));
        if (!own_file(name)) return fail("manifest", fmt::format("it writes {}", name));
    }
    if (!names.contains("world.dat")) return fail("manifest", "it writes no world.dat");
    std::set<std::string_view> gone;
    for (const auto& name : m.removals) {
        // The changes file goes when the players file is written whole.
        const bool superseded = !autosave && (name == "autosave/world.dat" || name == "autosave/known_players.dat" ||
                                              name == KNOWN_CHANGES_FILE);
        if (!name.starts_with("chunks/") && !superseded) return fail("manifest", fmt::format("it removes {}", name));
        if (names.contains(name) || !gone.insert(name).second)
            return fail("manifest", fmt::format("it removes {} twice or writes it too", name));
    }
    return {};
}

// An autosave's commit sits in its world's autosave folder; a world may
// itself be named "autosave".
bool is_autosave_root(const fs::path& root) {
    if (root.filename() != "autosave") return false;
    // The worlds folder may be named with a trailing slash, "..", or a link.
    const fs::path world_parent = root.parent_path().parent_path();
    auto normal = [](const fs::path& p) { return (p / "").lexically_normal(); };
    if (normal(world_parent) == normal(worlds_root())) return true;
    std::error_code ec;
    return fs::equivalent(world_parent, worlds_root(), ec);
}

// A commit past its point of no return keeps every staged file until it is
// wholly applied, so one that lacks any was never ours to finish.
Status check_staged_files(const fs::path& root, const Manifest& m) {
    for (const auto& [index, name] : m.puts) {
        struct stat st {};
        const fs::path staged = root / STAGING / std::to_string(index);
        if (::lstat(staged.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return fail("manifest", fmt::format("the staged file for {} is not there", name));
    }
    return {};
}

// Staged files are flushed before the manifest names them, so a staged
// record that does not read was never left by a save of this world: applied,
// it would put a damaged record over a whole one.
Status check_staged_record(const fs::path& root, const Manifest& m) {
    for (const auto& [index, name] : m.puts) {
        if (name != "world.dat") continue;
        auto bytes = read_own_file(root / STAGING / std::to_string(index), WORLD_DAT_MAX_BYTES);
        if (!bytes) return fail("manifest", fmt::format("its staged world.dat cannot be read: {}", bytes.error()));
        std::string damage;
        auto record = read_world_save(std::span<const std::uint8_t>(*bytes), &damage, true);
        if (!record) return fail("manifest", fmt::format("its staged world.dat is damaged: {}", record.error()));
        // A late field dropped would reset it over the record in place.
        if (!damage.empty()) return fail("manifest", fmt::format("its staged world.dat is damaged: {}", damage));
    }
    return {};
}

// The manifest of a commit that got past its point of no return in `root`,
// when it is one of ours; why not otherwise.
Result<Manifest> read_own_manifest(const fs::path& root) {
    auto text = read_own_text_file(root / STAGING / MANIFEST, MANIFEST_MAX_BYTES);
    if (!text) return std::unexpected(text.error());
    auto parsed = parse_manifest(*text);
    if (!parsed) return parsed;
    if (auto ours = check_manifest_is_ours(*parsed, is_autosave_root(root)); !ours) return std::unexpected(ours.error());
    if (auto staged = check_staged_files(root, *parsed); !staged) return std::unexpected(staged.error());
    if (auto record = check_staged_record(root, *parsed); !record) return std::unexpected(record.error());
    return parsed;
}

// A manifest that is not ours is applied in no part; the staging folder with
// it is kept beside the save for whoever wants to see what it held.
Status refuse_manifest(const fs::path& root, std::string_view why) {
    // The autosave folder goes with the next main save: what was refused in
    // it is kept in the world's own folder.
    auto kept = is_autosave_root(root) ? keep_aside_as(root / STAGING, root.parent_path() / "autosave.commit")
                                       : keep_aside(root / STAGING);
    if (!kept) {
        commit_log()->error("the commit in {} was not written by a save of this world ({}) and could not be "
                            "set aside ({}); nothing of it was applied",
                            root.string(), why, kept.error());
        return fail("commit manifest", fmt::format("a commit that is not this world's could not be set aside: {}",
                                                   kept.error()));
    }
    commit_log()->warn("the commit in {} was not written by a save of this world ({}); nothing of it was "
                       "applied, kept as {}",
                       root.string(), why, kept->filename().string());
    return {};
}

// What a save of ours leaves in its staging folder when it is stopped before
// its manifest counts: numbered staged files and the manifest being written.
bool only_unfinished_save(const fs::path& staging) {
    std::error_code ec;
    for (fs::directory_iterator it(staging, ec), end; it != end; it.increment(ec)) {
        if (ec) return false;
        const std::string name = it->path().filename().string();
        const bool numbered = !name.empty() && std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; });
        if (!(numbered || name == "manifest.tmp") || it->symlink_status(ec).type() != fs::file_type::regular)
            return false;
    }
    return !ec;
}

// The folders a commit writes into or removes from, beside the root itself.
Status check_commit_folders(const fs::path& root, const Manifest& m) {
    if (auto s = plain_folder_or_absent(root); !s) return s;
    std::set<fs::path> seen;
    auto check_parents = [&](const std::string& name) -> Status {
        fs::path rel = fs::path(name).parent_path();
        fs::path at = root;
        for (const auto& part : rel) {
            at /= part;
            if (!seen.insert(at).second) continue;
            if (auto s = plain_folder_or_absent(at); !s) return s;
        }
        return {};
    };
    for (const auto& put : m.puts)
        if (auto s = check_parents(put.second); !s) return s;
    for (const auto& name : m.removals)
        if (auto s = check_parents(name); !s) return s;
    return {};
}

// Puts every staged file in place and removes what the commit removes. Each
// staged file stays until the whole commit is applied (a second link to it is
// what moves), so an interrupted apply is finished by running it again.
Status apply(const fs::path& root, const Manifest& m) {
    if (auto s = check_commit_folders(root, m); !s) return s;
    fs::path staging = root / STAGING;
    std::error_code ec;
    ::mkdir((root / "chunks").c_str(), 0777);
    std::set<fs::path> touched_dirs{root};
    for (const auto& [index, name] : m.puts) {
        const fs::path from = staging / std::to_string(index);
        fs::path moving = from;
        moving += ".moving";
        const fs::path to = root / name;
        touch_point(to);
        ::unlink(moving.c_str());
        if (::link(from.c_str(), moving.c_str()) != 0)
            return fail(fmt::format("link {} -> {}", from.string(), moving.string()), errno_text());
        if (::rename(moving.c_str(), to.c_str()) != 0)
            return fail(fmt::format("rename {} -> {}", moving.string(), to.string()), errno_text());
        touched_dirs.insert(to.parent_path());
    }
    for (const auto& name : m.removals) {
        fs::path target = root / name;
        touch_point(target);
        if (::unlink(target.c_str()) != 0 && errno != ENOENT)
            return fail(fmt::format("remove {}", target.string()), errno_text());
        touched_dirs.insert(target.parent_path());
    }
    for (const auto& d : touched_dirs) sync_dir(d);
    fs::path manifest = staging / MANIFEST;
    touch_point(manifest);
    ::unlink(manifest.c_str());
    fs::remove_all(staging, ec);
    sync_dir(root);
    return {};
}

}  // namespace

void set_commit_hook(std::function<void(const fs::path&)> h) { hook() = std::move(h); }

Status plain_folder_or_absent(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return fail(fmt::format("inspect {}", path.string()), errno_text());
    }
    if (S_ISDIR(st.st_mode)) return {};
    return fail(fmt::format("{}", path.string()),
                S_ISLNK(st.st_mode) ? "is a link, not a plain folder" : "is not a plain folder");
}

bool committable_name(std::string_view name) {
    if (name == "world.dat" || name == "world_meta.json" || name == "exhibits.json" || name == "autosave/world.dat" ||
        name == KNOWN_PLAYERS_FILE || name == KNOWN_CHANGES_FILE || name == "autosave/known_players.dat")
        return true;
    if (!name.starts_with("chunks/")) return false;
    name.remove_prefix(7);
    auto key = parse_chunk_file_name(name);
    return key && chunk_file_name(*key) == name;
}

bool commit_pending_with(const fs::path& root, std::string_view name) {
    auto parsed = read_own_manifest(root);
    if (!parsed) return false;
    return std::ranges::any_of(parsed->puts, [&](const auto& put) { return put.second == name; });
}

PendingChange pending_change(const fs::path& root, std::string_view name) {
    struct stat st {};
    if (::lstat((root / STAGING).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    auto parsed = read_own_manifest(root);
    if (!parsed) return {};
    if (std::ranges::find(parsed->removals, name) != parsed->removals.end()) return {PendingChange::Remove, {}};
    for (const auto& [index, put] : parsed->puts) {
        if (put != name) continue;
        return {PendingChange::Put, root / STAGING / std::to_string(index)};
    }
    return {};
}

Status recover_commit(const fs::path& root) {
    if (auto s = plain_folder_or_absent(root); !s) return s;
    fs::path staging = root / STAGING;
    struct stat st {};
    if (::lstat(staging.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return fail(fmt::format("inspect {}", staging.string()), errno_text());
    }
    std::error_code ec;
    if (!S_ISDIR(st.st_mode)) {
        commit_log()->warn("{} is not a folder this game made; removed", staging.string());
        fs::remove(staging, ec);
        return {};
    }
    fs::path manifest = staging / MANIFEST;
    if (::lstat(manifest.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Anything beside what an unfinished save leaves was put there by
        // someone else: kept, as a manifest that is not ours is.
        if (!only_unfinished_save(staging)) return refuse_manifest(root, "it has no manifest a save wrote");
        commit_log()->warn("an interrupted save in {} never completed; the save before it stands", root.string());
        fs::remove_all(staging, ec);
        if (ec) return fail(fmt::format("remove {}", staging.string()), ec.message());
        return {};
    }
    auto text = read_own_text_file(manifest, MANIFEST_MAX_BYTES);
    if (!text) return refuse_manifest(root, fmt::format("its manifest cannot be read: {}", text.error()));
    auto parsed = parse_manifest(*text);
    if (!parsed) return refuse_manifest(root, parsed.error());
    if (auto ours = check_manifest_is_ours(*parsed, is_autosave_root(root)); !ours)
        return refuse_manifest(root, ours.error());
    if (auto staged = check_staged_files(root, *parsed); !staged) return refuse_manifest(root, staged.error());
    if (auto record = check_staged_record(root, *parsed); !record) return refuse_manifest(root, record.error());
    commit_log()->info("finishing an interrupted save in {}", root.string());
    return apply(root, *parsed);
}

Status commit_files(const fs::path& root, std::span<const StagedFile> files, std::span<const std::string> removals) {
    if (auto s = recover_commit(root); !s) return s;
    for (const auto& f : files)
        if (!committable_name(f.name)) return fail("commit", fmt::format("{} is not a save file name", f.name));
    for (const auto& r : removals)
        if (!committable_name(r)) return fail("commit", fmt::format("{} is not a save file name", r));
    {
        Manifest planned;
        for (std::size_t i = 0; i < files.size(); ++i) planned.puts.emplace_back(i, files[i].name);
        planned.removals.assign(removals.begin(), removals.end());
        if (auto s = check_commit_folders(root, planned); !s) return s;
    }
    // A destination that cannot be replaced fails the save before anything counts.
    for (const auto& f : files) {
        struct stat st {};
        fs::path to = root / f.name;
        if (::lstat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return fail(fmt::format("write {}", f.name), "a folder is in the way");
    }
    fs::path staging = root / STAGING;
    touch_point(staging);
    if (::mkdir(staging.c_str(), 0755) != 0) return fail(fmt::format("create {}", staging.string()), errno_text());
    auto abandon = [&](Status s) {
        std::error_code ec;
        fs::remove_all(staging, ec);
        return s;
    };
    // Each file is flushed before the manifest can name it; the flushes wait on
    // the disk, not the processor, so they overlap on the pool. A test that
    // stops the writer at a chosen step gets them one by one, in order.
    std::vector<Status> written(files.size());
    auto write_one = [&](std::size_t i) { written[i] = write_new_file(staging / std::to_string(i), files[i].bytes); };
    if (hook()) {
        for (std::size_t i = 0; i < files.size(); ++i)
            if (write_one(i), !written[i]) break;
    } else {
        program_worker_pool().parallel_for(files.size(), write_one);
    }
    for (const Status& w : written)
        if (!w) return abandon(w);
    std::string text = manifest_text(files, removals);
    fs::path manifest_tmp = staging / "manifest.tmp";
    if (auto s = write_new_file(manifest_tmp,
                                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        !s)
        return abandon(s);
    sync_dir(staging);
    // The commit point: from here on the new save is the save.
    touch_point(staging / MANIFEST);
    if (::rename(manifest_tmp.c_str(), (staging / MANIFEST).c_str()) != 0)
        return abandon(fail("commit", errno_text()));
    sync_dir(staging);
    Manifest m;
    for (std::size_t i = 0; i < files.size(); ++i) m.puts.emplace_back(i, files[i].name);
    m.removals.assign(removals.begin(), removals.end());
    return apply(root, m);
}

}  // namespace morvatel::save
