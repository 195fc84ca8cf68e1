// The dedicated server's own files that admin commands and sessions leave in
// its identity folder: the record of applied commands, the queued history
// edits, the session history (one JSON line a session) and console.json.
// Peers reach them only through values the server formats itself (keys as
// npubs, event ids, numbers); the operator or anyone with the folder may
// write anything. The first byte picks the file.
#include "server/admin_files.hpp"
#include "server/console_snapshot.hpp"
#include "server/console_telemetry.hpp"

#include "fixed_keys.hpp"
#include "fuzz_target.hpp"
#include "scratch_folder.hpp"

namespace {

constexpr std::uint64_t NOW = 1700086400;

}  // namespace

MORVATEL_FUZZ_TARGET(admin_files) {
    namespace sm = morvatel::server_main;
    if (size == 0) return 0;
    const std::uint8_t* rest = data + 1;
    const std::size_t n = size - 1;
    switch (data[0] % 4) {
        case 0: {
            auto ledger = sm::parse_ledger(morvatel::fuzz::as_text(rest, n));
            // Kept whole at the time of its newest entry, it reads back the same.
            auto again = sm::parse_ledger(sm::ledger_text(ledger, 0));
            if (again.ids != ledger.ids || again.subjects != ledger.subjects) __builtin_trap();
            break;
        }
        case 1: {
            auto dir = morvatel::fuzz::fresh_folder("admin");
            morvatel::fuzz::write_bytes(dir / sm::HISTORY_EDITS_FILE, rest, n);
            morvatel::SessionLog log;
            log.sessions = {{"npub1a", NOW - 60, NOW - 30}, {"npub1b", NOW - 10, std::nullopt}};
            sm::apply_history_edits(log, sm::take_history_edits(dir));
            break;
        }
        case 2: {
            auto dir = morvatel::fuzz::fresh_folder("admin");
            morvatel::fuzz::write_bytes(dir / "sessions.jsonl", rest, n);
            auto log = morvatel::SessionLog::load(dir);
            auto today = log.aggregates(NOW, NOW - 86400);
            if (today.unique_today > today.total_sessions || today.peak_today > today.total_sessions) __builtin_trap();
            log.prune(NOW, 30);
            if (!log.sessions.empty()) log.forget_player(log.sessions.front().npub);
            break;
        }
        default: {
            auto dir = morvatel::fuzz::fresh_folder("admin");
            morvatel::fuzz::write_bytes(dir / "console.json", rest, n);
            (void)morvatel::ConsoleSettings::load(dir);
            break;
        }
    }
    return 0;
}

// Each file as the server writes it after a few commands and sessions.
MORVATEL_FUZZ_SEEDS(admin_files) {
    namespace sm = morvatel::server_main;
    namespace si = morvatel::server_identity;
    using morvatel::fuzz::picked;
    using morvatel::fuzz::read_text;
    auto dir = morvatel::fuzz::fresh_folder("admin-seed");

    si::AdminCommand forget{si::AdminVerb::ForgetPlayer, morvatel::fuzz::fixed_keys(1).pubkey, false, 0, {}};
    si::AdminCommand purge{si::AdminVerb::PurgeAllHistory, {}, false, 0, {}};
    si::AdminCommand name{si::AdminVerb::SetServerName, {}, false, 0, "Hill \"fort\" ✓"};
    si::AdminCommand players{si::AdminVerb::SetMaxPlayers, {}, false, 12, {}};
    for (const auto& c : {forget, purge, name, players}) (void)sm::apply_admin_command_to_files(c, dir);
    const std::string history = read_text(dir / sm::HISTORY_EDITS_FILE);
    const std::string console = read_text(dir / "console.json");

    morvatel::SessionLog log;
    morvatel::capture_connect(log, true, std::string("npub1alice"), NOW - 3600);
    morvatel::capture_connect(log, true, std::string("npub1bob"), NOW - 1800);
    morvatel::capture_disconnect(log, std::string("npub1alice"), NOW - 600);
    (void)log.save(dir);
    const std::string sessions = read_text(dir / "sessions.jsonl");

    sm::Ledger ledger;
    ledger.ids = {{std::string(64, 'a'), NOW - 100}, {std::string(64, 'b'), NOW - 20}};
    ledger.subjects = {{sm::command_subject(forget), NOW - 100}, {sm::command_subject(name), NOW - 20}};
    return {{"applied", picked(0, sm::ledger_text(ledger, NOW))},
            {"history_edits", picked(1, history)},
            {"sessions", picked(2, sessions)},
            {"console", picked(3, console)}};
}
