// The session history of a dedicated server: who joined when and left when,
// kept as sessions.jsonl in the server identity directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace morvatel {

struct Session {
    std::string npub;
    std::uint64_t connect_unix = 0;
    std::optional<std::uint64_t> disconnect_unix;

    bool operator==(const Session&) const = default;
};

struct SessionAggregates {
    std::uint64_t total_sessions = 0;
    std::uint32_t unique_today = 0;
    std::uint16_t peak_today = 0;
};

struct SessionLog {
    std::vector<Session> sessions;

    // Missing or unreadable file: empty log; bad lines are skipped.
    static SessionLog load(const std::filesystem::path& dir);
    Status save(const std::filesystem::path& dir) const;
    SessionAggregates aggregates(std::uint64_t now, std::uint64_t since) const;
    void forget_player(const std::string& npub);
    // Drops sessions that connected before now - days; open ones included.
    void prune(std::uint64_t now, std::uint32_t retention_days);
};

// Only signed-in players (a known npub) are recorded, and only while recording is on.
void capture_connect(SessionLog& log, bool recording, const std::optional<std::string>& npub, std::uint64_t now);
// Closes the newest open session of that player, whatever the recording switch says.
void capture_disconnect(SessionLog& log, const std::optional<std::string>& npub, std::uint64_t now);

// Unix seconds as the telemetry counts them: 32 bits, 0 before 1970.
std::uint64_t telemetry_now();

}  // namespace morvatel
