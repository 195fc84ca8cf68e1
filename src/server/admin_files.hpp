// Administration commands carried out on the dedicated server's files: the
// access lists, the kick queue, require_signin, console.json and the session
// history. The running server picks the changes up at its next reload.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "identity/server_identity/admin.hpp"
#include "nostr/event.hpp"
#include "server/console_telemetry.hpp"

namespace morvatel::server_main {

inline constexpr std::string_view APPLIED_FILE = "admin_applied.json";
inline constexpr std::string_view HISTORY_EDITS_FILE = "history_edits";
// Longer than any command passes the freshness check, either way of the clock.
inline constexpr std::uint64_t APPLIED_MEMORY_SECS = 600;

// One line for the operator, or the failed step and its cause.
Result<std::string> apply_admin_command_to_files(const server_identity::AdminCommand& command,
                                                 const std::filesystem::path& dir);

// What a command acts on; a later command for the same subject wins.
std::string command_subject(const server_identity::AdminCommand& command);

struct AppliedOutcome {
    bool applied = false;
    std::string text;  // the result line, or why it was skipped
};

// The record of commands applied (APPLIED_FILE), kept so a command is never
// applied twice nor an older one after a newer.
struct Ledger {
    std::map<std::string, std::uint64_t> ids;       // event id -> created_at
    std::map<std::string, std::uint64_t> subjects;  // subject -> newest created_at applied
};
// A damaged record reads as an empty one; the text written keeps what is
// younger than APPLIED_MEMORY_SECS at `now`.
Ledger parse_ledger(std::string_view text);
std::string ledger_text(Ledger ledger, std::uint64_t now);

// A verified command event applied once: an id applied in the last 600 s is
// skipped, and so is a command older than the newest applied for its subject.
Result<AppliedOutcome> apply_admin_event(const nostr::Event& event, const server_identity::AdminCommand& command,
                                         const std::filesystem::path& dir, std::uint64_t now);

// Forget and purge queued for the running server, whose own copy of the
// history would otherwise write the erased sessions back.
struct HistoryEdit {
    bool purge = false;
    std::string npub;  // forget only
    bool operator==(const HistoryEdit&) const = default;
};
std::vector<HistoryEdit> take_history_edits(const std::filesystem::path& dir);
void apply_history_edits(SessionLog& log, const std::vector<HistoryEdit>& edits);

}  // namespace morvatel::server_main
