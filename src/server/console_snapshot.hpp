// The operator's view of a running server, sent as compact JSON every 40
// ticks to the operator's own connections and read back by the game.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "identity/server_identity/admin.hpp"
#include "server/console_telemetry.hpp"

namespace morvatel {

// What the operator changes on a running server, kept in console.json.
struct ConsoleSettings {
    std::optional<std::string> server_name;
    std::optional<std::uint16_t> max_players;
    bool announce = false;
    std::string privacy_level;
    std::uint32_t privacy_retention_days = 0;
    std::string about;
    std::string region;

    bool operator==(const ConsoleSettings&) const = default;

    // Missing, unreadable or damaged file: the defaults, whole.
    static ConsoleSettings load(const std::filesystem::path& dir);
    // Written whole, so a reader never sees half a file.
    Status save(const std::filesystem::path& dir) const;
    // The settings verbs change their field; every other command nothing.
    void apply(const server_identity::AdminCommand& command);
};

struct PlayerRow {
    std::string npub;  // empty for a guest
    std::string handle;
    std::uint64_t connected_secs = 0;

    bool operator==(const PlayerRow&) const = default;
};

struct ConsoleSnapshot {
    std::string server_name;
    std::uint16_t players_cur = 0;
    std::uint16_t players_max = 0;
    std::vector<PlayerRow> roster;
    std::uint32_t unique_today = 0;
    std::uint16_t peak_today = 0;
    std::uint64_t total_sessions = 0;
    bool announce = false;
    std::string privacy_level;
    bool require_signin = false;
    std::uint32_t allowlist_count = 0;
    std::uint32_t blocklist_count = 0;
    std::string operator_npub;
    std::string runtime_npub;
    std::uint64_t delegation_expires_unix = 0;
    std::uint32_t protocol = 58;

    bool operator==(const ConsoleSnapshot&) const = default;
};

namespace console_snapshot {

struct AccessCounts {
    std::uint32_t allowlist_count = 0;
    bool require_signin = false;
    std::uint32_t blocklist_count = 0;
};

struct IdentityView {
    std::string operator_npub;
    std::string runtime_npub;
    std::uint64_t delegation_expires_unix = 0;
};

struct SlotView {
    std::optional<std::array<std::uint8_t, 32>> verified_key;
    std::string name;
    bool joined = false;
    bool disconnected = false;
};

ConsoleSnapshot build_snapshot(const ConsoleSettings& settings, const std::vector<PlayerRow>& roster,
                               const SessionAggregates& aggregates, const AccessCounts& access, IdentityView identity);
// Joined, still-connected slots only, in slot order.
std::vector<PlayerRow> roster_rows(const std::vector<SlotView>& slots);

std::string to_json(const ConsoleSnapshot& snapshot);
Result<ConsoleSnapshot> from_json(std::string_view text);

}  // namespace console_snapshot
}  // namespace morvatel
