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

MORVATEL_FUZZ_SEEDS(player_files) {
    using morvatel::fuzz::picked;
    morvatel::MyServers servers;
    servers.record_join("npub1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq", "Home \"base\"",
                        "127.0.0.1:6767", 1700000000);
    servers.record_join("npub1zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "Ферма", "[::1]:6767",
                        1700000100);
    servers.entries[0].favourite = true;
    servers.entries[1].privacy_ack = "none";

    morvatel::TrialBests bests;
    morvatel::GhostRecording ghost;
    for (int i = 0; i < 3; ++i) ghost.frames.push_back({{0.5f, 63, 0.5f + static_cast<float>(i)}, 0.25f, -0.5f});
    bests.submit("sprint", 40, ghost);
    bests.mark_challenge_done("Onboarding");
    bests.mark_challenge_done("Tame a Wolf");
    bests.rivals.insert_or_assign("sprint", morvatel::RivalGhost{"Friend", 42, ghost});

    // The reports file as answering twice leaves it.
    auto profile = morvatel::fuzz::fresh_folder("test-board-seed");
    morvatel::test_board::Walk walk;
    walk.items = {{.ref = "T-1", .title = "Dig"}, {.ref = "T-2", .title = "Craft"}};
    (void)morvatel::test_board::answer(walk, 0, morvatel::test_board::Answer::Worked, "fine", profile,
                                       "2026-01-01T00:00:00Z");
    (void)morvatel::test_board::answer(walk, 0, morvatel::test_board::Answer::Broken, "", profile,
                                       "2026-01-02T00:00:00Z");
    const std::string reports = morvatel::fuzz::read_text(profile / "test_board_reports.json");

    return {{"my_servers", picked(0, morvatel::my_servers_text(servers))},
            {"trials", picked(1, bests.to_json().value_or(""))},
            {"test_board", picked(2, morvatel::test_board::builtin_text())},
            {"test_board_reports", picked(3, reports)}};
}
