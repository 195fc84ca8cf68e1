/*
 * Reads the joined-servers list from JSON, changes it in memory and writes it back. load passes
 * the file's text to parse_my_servers, which accepts the list as a whole or not at all, and
 * my_servers_text produces the form that parser reads. The damaged flag ties loading to saving:
 * load sets it when a plain file did not read, and try_save then copies that file before replacing
 * it. record_join and remove change only the memory, so a save has to follow for the change to
 * last.
 */
#include "net/my_servers.hpp"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/files.hpp"
#include "common/kept_copies.hpp"
#include "common/strict_json.hpp"
#include "common/log.hpp"

namespace morvatel {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

auto servers_log() { return log::get("morvatel_engine::my_servers"); }

// A list far beyond any player's is not read into memory.
constexpr std::uint64_t MAX_FILE_BYTES = 4u << 20;

// A missing member and one of the wrong type look the same to the caller.
std::optional<std::string> text_member(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The key, name, endpoint and join time are required. The other two may be absent, which lets a
// list without them still load.
std::optional<MyServerEntry> read_entry(const json& o) {
    if (!o.is_object()) return std::nullopt;
    MyServerEntry e;
    auto npub = text_member(o, "operator_npub");
    auto name = text_member(o, "name");
    auto endpoint = text_member(o, "last_endpoint");
    auto when = o.find("last_joined_unix");
    if (!npub || !name || !endpoint || when == o.end()) return std::nullopt;
    auto joined = strict_json::as_u64(*when);
    if (!joined) return std::nullopt;
    e.operator_npub = std::move(*npub);
    e.name = std::move(*name);
    e.last_endpoint = std::move(*endpoint);
    e.last_joined_unix = *joined;
    // An absent favourite means false, but a null one refuses the entry, unlike privacy_ack below,
    // where null means none.
    if (auto it = o.find("favourite"); it != o.end()) {
        if (!it->is_boolean()) return std::nullopt;
        e.favourite = it->get<bool>();
    }
    if (auto it = o.find("privacy_ack"); it != o.end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        e.privacy_ack = it->get<std::string>();
    }
    return e;
}

}  // namespace

std::optional<MyServers> parse_my_servers(std::string_view text) {
    MyServers list;
    // Blank text counts as an empty list, not as damage, so no copy is kept of such a file.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return list;
    auto parsed = strict_json::parse<nlohmann::json>(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json& j = *parsed;
    auto it = j.find("entries");
    // An object without "entries" is also a valid empty list.
    if (it == j.end()) return list;
    if (!it->is_array()) return std::nullopt;
    for (const auto& o : *it) {
        auto e = read_entry(o);
        // One bad entry refuses the whole list. Skipping it would make the next save drop it for
        // good, whereas a refusal has load mark the file as damaged. Members with other names are
        // accepted but not stored, so a save leaves them out.
        if (!e) return std::nullopt;
        list.entries.push_back(std::move(*e));
    }
    return list;
}

std::string my_servers_text(const MyServers& list) {
    // The ordered type writes keys in the order they are set below; plain json would sort them by
    // name.
    ordered entries = ordered::array();
    for (const auto& e : list.entries) {
        ordered o = ordered::object();
        o["operator_npub"] = e.operator_npub;
        o["name"] = e.name;
        o["last_endpoint"] = e.last_endpoint;
        o["last_joined_unix"] = e.last_joined_unix;
        o["favourite"] = e.favourite;
        // Written as null when absent, which read_entry takes back as none, so the value survives
        // a round trip.
        o["privacy_ack"] = e.privacy_ack ? ordered(*e.privacy_ack) : ordered(nullptr);
        entries.push_back(std::move(o));
    }
    ordered top = ordered::object();
    top["entries"] = std::move(entries);
    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // the default handler would throw and the save would be lost. Other non-ASCII text is written
    // unescaped.
    return top.dump(2, ' ', false, ordered::error_handler_t::replace);
}

MyServers MyServers::load(const fs::path& file) {
    std::error_code ec;
    // The status is that of the path itself, not of a link's target, so a dangling link counts as
    // present and goes on to the checks below.
    if (!fs::exists(fs::symlink_status(file, ec))) return {};
    // A file far larger than any list is moved aside unread; it is never parsed.
    if (fs::is_regular_file(fs::symlink_status(file, ec)) && fs::file_size(file, ec) > MAX_FILE_BYTES && !ec) {
        auto kept = keep_aside(file);
        if (!kept)
            servers_log()->warn("{} is larger than {} bytes and could not be kept aside ({}); the list starts empty",
                                file.string(), MAX_FILE_BYTES, kept.error());
        else
            servers_log()->warn("{} is larger than {} bytes; kept unread as {}, the list starts empty", file.string(),
                                MAX_FILE_BYTES, kept->string());
        return {};
    }
    auto text = read_own_text_file(file, MAX_FILE_BYTES);
    // A failed read and a failed parse both end as no list; text is kept so that the warning can
    // give the read error.
    std::optional<MyServers> list = text ? parse_my_servers(*text) : std::nullopt;
    if (list) return std::move(*list);
    MyServers empty;
    // A file that is not even a plain file is never moved aside or replaced.
    empty.damaged = fs::is_regular_file(fs::symlink_status(file, ec));
    if (empty.damaged)
        servers_log()->warn("{} does not read{}; the list starts empty and the file is kept beside it when the "
                            "list is next saved",
                            file.string(), text ? "" : " (" + text.error() + ")");
    else
        servers_log()->warn("{} is not a plain file; the list starts empty", file.string());
    return empty;
}

// A failure to read or copy the damaged file returns before the write, with the flag still set.
// The old file stays in place and the next save tries again.
Status MyServers::try_save(const fs::path& file) {
    if (damaged) {
        std::error_code ec;
        // The file may have gone since load; then there is nothing to keep.
        if (fs::exists(fs::symlink_status(file, ec))) {
            auto old = read_own_file(file, MAX_FILE_BYTES);
            if (!old) return fail(fmt::format("keep {}", file.string()), old.error());
            auto kept = keep_copy(file, *old);
            if (!kept) return std::unexpected(kept.error());
            servers_log()->warn("{} did not read; kept as {}", file.string(), kept->string());
        }
        // Cleared before the write: if the write fails, the copy has already been made and a later
        // save need not make another.
        damaged = false;
    }
    return write_file_atomic(file, my_servers_text(*this));
}

void MyServers::save(const fs::path& file) {
    if (auto ok = try_save(file); !ok) servers_log()->warn("could not save {}: {}", file.string(), ok.error());
}

// Entries are matched by the operator's key alone. A repeat join refreshes the first match where
// it stands, leaving its favourite mark and privacy_ack untouched, so a server that changed its
// name or address does not appear twice.
void MyServers::record_join(std::string_view operator_npub, std::string_view name, std::string_view endpoint,
                            std::uint64_t now_unix) {
    for (auto& e : entries) {
        if (e.operator_npub != operator_npub) continue;
        e.name = name;
        e.last_endpoint = endpoint;
        e.last_joined_unix = now_unix;
        return;
    }
    entries.push_back({std::string(operator_npub), std::string(name), std::string(endpoint), now_unix, false, std::nullopt});
}

// Takes out all entries with the key, including duplicates that came from the file, since the
// parser does not refuse them.
void MyServers::remove(std::string_view operator_npub) {
    std::erase_if(entries, [&](const MyServerEntry& e) { return e.operator_npub == operator_npub; });
}

// The pointers lead into entries: record_join, remove or the end of this list can leave them
// dangling, so use them before any change.
std::vector<const MyServerEntry*> MyServers::sorted() const {
    std::vector<const MyServerEntry*> out;
    out.reserve(entries.size());
    for (const auto& e : entries) out.push_back(&e);
    std::stable_sort(out.begin(), out.end(), [](const MyServerEntry* a, const MyServerEntry* b) {
        // With A a favourite joined at 100, and B and C plain ones joined at 300 and 200, the
        // order is A, B, C: the times are compared only when the marks agree.
        if (a->favourite != b->favourite) return a->favourite;
        return a->last_joined_unix > b->last_joined_unix;
    });
    return out;
}

}  // namespace morvatel
