// The operator panel's snapshot as a server sends it to a joined player.
#include "fuzz_target.hpp"
#include "server/console_snapshot.hpp"

// Parses the text as a snapshot and, if that succeeds, writes it back out. The two are not
// compared.
MORVATEL_FUZZ_TARGET(operator_snapshot) {
    if (auto snapshot = morvatel::console_snapshot::from_json(morvatel::fuzz::as_text(data, size)))
        (void)morvatel::console_snapshot::to_json(*snapshot);
    return 0;
}

MORVATEL_FUZZ_SEEDS(operator_snapshot) {
    morvatel::ConsoleSnapshot s;
    // The quotes make the writer escape the name and the reader undo it.
    s.server_name = "Fuzz \"server\"";
    s.players_cur = 2;
    s.players_max = 20;
    // Added with default fields first, then filled in through back().
    s.roster.push_back({});
    s.roster.back().handle = "ann";
    s.roster.back().connected_secs = 12;
    s.privacy_level = "none";
    s.operator_npub = "npub1x";
    return {{"two_players", morvatel::fuzz::bytes_of(morvatel::console_snapshot::to_json(s))},
            {"empty", morvatel::fuzz::bytes_of(morvatel::console_snapshot::to_json({}))}};
}
