// The small JSON files kept beside the game and in its profile: saved
// servers, trial records and the test board. The first byte picks the file;
// the rest is its text.
#include "net/my_servers.hpp"
#include "scenario/test_board.hpp"
#include "scenario/trial_bests.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(player_files) {
    if (size == 0) return 0;
    std::string text(morvatel::fuzz::as_text(data + 1, size - 1));
    switch (data[0] % 3) {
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
        default: (void)morvatel::test_board::decode(text); break;
    }
    return 0;
}
