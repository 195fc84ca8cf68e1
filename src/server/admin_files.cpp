/*
 * Carries out operator commands by rewriting the server's files. apply_admin_event loads the
 * ledger, turns away repeats and commands older than the last one for their subject, has
 * apply_admin_command_to_files make the change, and writes the ledger back. A key list is changed
 * by reading the whole file, editing its lines and replacing it, and a failed read stops the
 * change. Forgetting and purging also queue a line, which take_history_edits collects and
 * apply_history_edits applies to a session log in memory.
 */
#include "server/admin_files.hpp"

#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/encoding.hpp"
#include "common/files.hpp"
#include "common/json_depth.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "identity/server_identity/store.hpp"
#include "nostr/bech32.hpp"
#include "server/access_policy.hpp"
#include "server/console_snapshot.hpp"

namespace morvatel::server_main {

namespace {

using server_identity::AdminCommand;
using server_identity::AdminVerb;

constexpr std::uint64_t ADMIN_FILE_LIMIT = 4 << 20;

auto admin_logger() { return log::get("morvatel_engine::admin"); }

// A missing file is empty; one that exists but cannot be read is an error, so
// a list is never rebuilt from nothing over entries we failed to see.
Result<std::string> read_existing(const std::filesystem::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing and goes on to
    // the read instead of passing for an empty file.
    auto st = std::filesystem::symlink_status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(fmt::format("read {}", path.filename().string()), ec.message());
    if (!std::filesystem::exists(st)) return std::string();
    auto text = read_text_file(path, ADMIN_FILE_LIMIT);
    if (!text) return fail(fmt::format("read {}", path.filename().string()), text.error());
    return *text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// A file an operator edited by hand may not end in a newline: the new line
// must not be glued onto its last one.
std::string with_line(std::string text, std::string_view line) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += line;
    text += '\n';
    return text;
}

// An empty list becomes a lone newline. The access loader skips the blank line, so an allowlist
// emptied this way counts as holding no entries and is not marked unusable.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return lines.empty() ? std::string("\n") : out;
}

Status make_dir(const std::filesystem::path& dir) {
    if (auto made = server_identity::store::ensure_private_dir(dir); !made)
        return fail(fmt::format("create {}", dir.string()), made.error());
    return {};
}

Status write_whole(const std::filesystem::path& path, std::string_view text) {
    if (auto w = write_file_atomic(path, text); !w) return fail(fmt::format("write {}", path.filename().string()), w.error());
    return {};
}

// Works on whole lines, so comments and entries that do not parse are written back. A key already
// there leaves the file untouched. The empty string only means success.
Result<std::string> list_add(const std::filesystem::path& dir, std::string_view file, const std::string& npub) {
    auto text = read_existing(dir / file);
    if (!text) return std::unexpected(text.error());
    auto lines = lines_of(*text);
    for (const auto& l : lines)
        if (trim(l) == npub) return std::string();
    lines.push_back(npub);
    if (auto m = make_dir(dir); !m) return std::unexpected(m.error());
    if (auto w = write_whole(dir / file, joined(lines)); !w) return std::unexpected(w.error());
    return std::string();
}

Result<std::string> list_remove(const std::filesystem::path& dir, std::string_view file, const std::string& npub) {
    auto text = read_existing(dir / file);
    if (!text) return std::unexpected(text.error());
    std::vector<std::string> kept;
    for (auto& l : lines_of(*text))
        if (trim(l) != npub) kept.push_back(std::move(l));
    if (auto w = write_whole(dir / file, joined(kept)); !w) return std::unexpected(w.error());
    return std::string();
}

Status queue_history_edit(const std::filesystem::path& dir, const std::string& line) {
    auto text = read_existing(dir / HISTORY_EDITS_FILE);
    if (!text) return std::unexpected(text.error());
    return write_whole(dir / HISTORY_EDITS_FILE, with_line(std::move(*text), line));
}

Ledger load_ledger(const std::filesystem::path& dir) {
    auto text = read_text_file(dir / APPLIED_FILE, ADMIN_FILE_LIMIT);
    if (!text) return {};
    return parse_ledger(*text);
}

Status save_ledger(const std::filesystem::path& dir, Ledger l, std::uint64_t now) {
    return write_whole(dir / APPLIED_FILE, ledger_text(std::move(l), now));
}

}  // namespace

Ledger parse_ledger(std::string_view text) {
    Ledger l;
    if (!check_json_depth(text)) return l;
    // The false turns exceptions off: bad syntax yields a discarded value, which is not an object,
    // so the test below catches it together with a wrong top-level type.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) {
        admin_logger()->warn("{} is damaged; starting a fresh record of applied commands", APPLIED_FILE);
        return l;
    }
    for (const char* field : {"ids", "subjects"}) {
        auto it = j.find(field);
        if (it == j.end() || !it->is_object()) continue;
        auto& into = std::string_view(field) == "ids" ? l.ids : l.subjects;
        // Entries are judged singly: in {"a": 5, "b": -1} only a is kept, as a negative number is
        // not unsigned.
        for (auto e = it->begin(); e != it->end(); ++e)
            if (e.value().is_number_unsigned()) into[e.key()] = e.value().get<std::uint64_t>();
    }
    return l;
}

std::string ledger_text(Ledger l, std::uint64_t now) {
    // The guard keeps the unsigned subtraction from wrapping when now is below 600. With now at
    // 1000 the horizon is 400: an entry at 400 stays, one at 399 goes. Age counts from the event's
    // created_at.
    const std::uint64_t horizon = now > APPLIED_MEMORY_SECS ? now - APPLIED_MEMORY_SECS : 0;
    std::erase_if(l.ids, [&](const auto& e) { return e.second < horizon; });
    std::erase_if(l.subjects, [&](const auto& e) { return e.second < horizon; });
    nlohmann::json j = {{"ids", l.ids}, {"subjects", l.subjects}};
    return j.dump();
}

Result<std::string> apply_admin_command_to_files(const AdminCommand& c, const std::filesystem::path& dir) {
    const std::string npub = nostr::npub_encode(c.key);
    // Keeps an error as it is and replaces the helper's empty success text with the line for the
    // operator.
    auto done = [](Result<std::string> r, std::string text) -> Result<std::string> {
        if (!r) return r;
        return text;
    };
    switch (c.verb) {
    case AdminVerb::WhitelistAdd: return done(list_add(dir, WHITELIST_FILE, npub), "allowlist += " + npub);
    case AdminVerb::WhitelistRemove: return done(list_remove(dir, WHITELIST_FILE, npub), "allowlist -= " + npub);
    case AdminVerb::BlacklistAdd: return done(list_add(dir, BLOCKLIST_FILE, npub), "blocklist += " + npub);
    case AdminVerb::BlacklistRemove: return done(list_remove(dir, BLOCKLIST_FILE, npub), "blocklist -= " + npub);
    case AdminVerb::KickPlayer: {
        if (auto m = make_dir(dir); !m) return std::unexpected(m.error());
        auto text = read_existing(dir / KICK_FILE);
        if (!text) return std::unexpected(text.error());
        if (auto w = write_whole(dir / KICK_FILE, with_line(std::move(*text), npub)); !w) return std::unexpected(w.error());
        return "kick queued: " + npub;
    }
    case AdminVerb::SetRequireSignin: {
        if (auto m = make_dir(dir); !m) return std::unexpected(m.error());
        // Both words are understood by load_access_policy, where the file outranks the command
        // line.
        if (auto w = write_whole(dir / REQUIRE_SIGNIN_FILE, c.flag ? "true" : "false"); !w)
            return std::unexpected(w.error());
        return fmt::format("require-signin = {}", c.flag);
    }
    case AdminVerb::ForgetPlayer: {
        if (auto m = make_dir(dir); !m) return std::unexpected(m.error());
        // The queue comes first: were the history rewritten and the queueing then to fail, a
        // running server could save the erased sessions back. If a later step fails, the command
        // is not recorded as applied and can be sent again.
        if (auto q = queue_history_edit(dir, "forget " + npub); !q) return std::unexpected(q.error());
        auto log = SessionLog::load(dir);
        log.forget_player(npub);
        if (auto s = log.save(dir); !s) return std::unexpected(s.error());
        return "forgot player " + npub;
    }
    case AdminVerb::PurgeAllHistory: {
        if (auto m = make_dir(dir); !m) return std::unexpected(m.error());
        if (auto q = queue_history_edit(dir, "purge"); !q) return std::unexpected(q.error());
        if (auto s = SessionLog{}.save(dir); !s) return std::unexpected(s.error());
        return std::string("purged all session history");
    }
    // A verb without its own case lands here as a console setting, so a new one that acts on other
    // files needs a case above.
    default: {
        auto settings = ConsoleSettings::load(dir);
        settings.apply(c);
        if (auto s = settings.save(dir); !s) return std::unexpected(s.error());
        return fmt::format("settings updated ({})", c.debug());
    }
    }
}

// Add and remove share a subject, so an add dated 150 that arrives after a remove dated 200 cannot
// undo it. The strings are keys in the saved ledger; rewording them would cut the tie to commands
// already recorded.
std::string command_subject(const AdminCommand& c) {
    const std::string npub = nostr::npub_encode(c.key);
    switch (c.verb) {
    case AdminVerb::WhitelistAdd:
    case AdminVerb::WhitelistRemove: return "allowlist " + npub;
    case AdminVerb::BlacklistAdd:
    case AdminVerb::BlacklistRemove: return "blocklist " + npub;
    case AdminVerb::KickPlayer: return "kick " + npub;
    case AdminVerb::ForgetPlayer: return "forget " + npub;
    default: return std::string(server_identity::admin::verb_word(c.verb));
    }
}

// Expects an event already verified and fresh; now serves only to prune the ledger.
Result<AppliedOutcome> apply_admin_event(const nostr::Event& event, const AdminCommand& command,
                                         const std::filesystem::path& dir, std::uint64_t now) {
    Ledger ledger = load_ledger(dir);
    const std::string id = hex_encode(event.id);
    if (ledger.ids.contains(id)) return AppliedOutcome{false, "already applied: " + id};
    const std::string subject = command_subject(command);
    // Only strictly older is refused; another event with the same created_at for the subject still
    // goes through.
    if (auto it = ledger.subjects.find(subject); it != ledger.subjects.end() && event.created_at < it->second)
        return AppliedOutcome{false, fmt::format("older than the last command applied for {}: {}", subject, id)};
    auto text = apply_admin_command_to_files(command, dir);
    // Leaves before the ledger is touched, so a failed command can be retried with the same event.
    if (!text) return std::unexpected(text.error());
    ledger.ids[id] = event.created_at;
    auto& newest = ledger.subjects[subject];
    newest = std::max(newest, event.created_at);
    // The files are already changed here, so a failed save is logged and the outcome still reports
    // applied.
    if (auto saved = save_ledger(dir, std::move(ledger), now); !saved)
        admin_logger()->warn("could not record applied command {}: {}", id, saved.error());
    return AppliedOutcome{true, *text};
}

// Taking empties the queue, so the caller must apply the edits before it next saves its log, or
// the erased sessions return.
std::vector<HistoryEdit> take_history_edits(const std::filesystem::path& dir) {
    auto queue = dir / HISTORY_EDITS_FILE;
    auto taken = dir / "history_edits.taken";
    std::error_code ec;
    std::filesystem::rename(queue, taken, ec);
    if (ec) return {};
    auto text = read_text_file(taken, ADMIN_FILE_LIMIT);
    std::filesystem::remove(taken, ec);
    if (!text) return {};
    std::vector<HistoryEdit> edits;
    for (const auto& line : lines_of(*text)) {
        // Trimming turns a "forget " without a name into "forget", which the prefix with its space
        // does not match, so no edit with an empty name arises. Unknown lines are skipped.
        auto l = trim(line);
        if (l == "purge") edits.push_back({true, {}});
        else if (l.starts_with("forget ")) edits.push_back({false, std::string(trim(l.substr(7)))});
    }
    return edits;
}

// Changes only the log passed in; saving it is up to the caller.
void apply_history_edits(SessionLog& log, const std::vector<HistoryEdit>& edits) {
    for (const auto& e : edits) {
        if (e.purge) log.sessions.clear();
        else log.forget_player(e.npub);
    }
}

}  // namespace morvatel::server_main
