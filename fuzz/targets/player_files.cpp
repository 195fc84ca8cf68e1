// The small JSON files kept beside the game and in its profile: saved
// servers, trial records, the test board and the reports kept from it. The
// first byte picks the file; the rest is its text.
#include "net/my_servers.hpp"
#include "scenario/test_board.hpp"
#include "scenario/trial_bests.hpp"

#include "fuzz_target.hpp"
#include "scratch_folder.hpp"

MORVATEL_FUZZ_TARGET(player_files) {
    if (size == 0) return 0;
    std::string text(morvatel::fuzz::as_text(data + 1, size - 1));
    switch (data[0] % 4) {
        case 0: (void)morvatel::parse_my_servers(text); break;
        case 1: {
            auto bests = morvatel::TrialBests::from_json(text);
            // Kept records are written back on the next run that finishes.
            if (bests) {
                auto again = bests->to_json();
                if (again && !morvatel::TrialBests::from_json(*again)) __builtin_trap();
            }
            break;
        }
        case 2: (void)morvatel::test_board::decode(text); break;
        default: {
            // A verdict is appended to the reports already kept.
            auto profile = morvatel::fuzz::fresh_folder("test-board");
            morvatel::fuzz::write_bytes(profile / "test_board_reports.json", data + 1, size - 1);
            morvatel::test_board::Walk walk;
            walk.items.push_back({.ref = "T-1", .title = "Fuzz"});
            (void)morvatel::test_board::answer(walk, 0, morvatel::test_board::Answer::Worked, "note", profile,
                                               "2026-01-01T00:00:00Z");
            break;
        }
    }
    return 0;
}
