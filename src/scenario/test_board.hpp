// The community test board: features waiting for players to try them, ranked
// by how much work each holds up, walked one at a time in the test lab. A
// report is kept in the player's profile; nothing here uses the network.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace morvatel {

struct TestItem {
    std::string ref;
    std::string title;
    std::string summary;
    std::string sheet;
    std::int32_t priority = 0;
    std::vector<std::string> blocks;
    bool operator==(const TestItem&) const = default;
};

namespace test_board {

// Whole or nothing: one bad entry refuses the text.
Result<std::vector<TestItem>> decode(std::string_view text);
// Stable: more blocked work first, then priority, then ref byte order.
void rank_items(std::vector<TestItem>& items);
// The built-in board ranked; empty when it does not read.
std::vector<TestItem> load_registry();
std::string_view builtin_text();

enum class Answer : std::uint8_t { Worked, Broken, Skip, Later };

struct Walk {
    std::vector<TestItem> items;
    std::uint64_t mission_index = 0;
    std::string note;

    const TestItem* current() const { return mission_index < items.size() ? &items[mission_index] : nullptr; }
    // A new world starts again at the top.
    void reset();
};

struct Outcome {
    std::optional<std::string> toast;  // shown only for the first player's window
    double seconds = 0;
    bool close = false;  // later: the conversation ends
    // A kept verdict as the makers read it: "{ref} {works|broken}: {note}".
    std::optional<std::string> makers_body;
};

// Worked and broken append the report to profile/test_board_reports.json
// (newest 1000 kept) before thanking the player; a failed write says so and
// stays on the entry. now_iso is the report's UTC time.
Outcome answer(Walk& walk, std::size_t slot, Answer choice, const std::string& note,
               const std::filesystem::path& profile, const std::string& now_iso);

// "🧪 Test Lab — try: …" or the call to find the guide.
std::string banner_text(const TestItem* current);

}  // namespace test_board
}  // namespace morvatel
