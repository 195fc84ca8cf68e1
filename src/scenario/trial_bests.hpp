// The player's trial records in profile/trials.json: the best run of each
// race with its ghost, the challenges completed, and one rival per race.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace morvatel {

struct GhostFrame {
    std::array<float, 3> pos{};
    float yaw = 0, pitch = 0;
    bool operator==(const GhostFrame&) const = default;
};

struct GhostRecording {
    std::vector<GhostFrame> frames;
    bool operator==(const GhostRecording&) const = default;
};

struct TrialBest {
    std::uint32_t ticks = 0;
    GhostRecording ghost;
    bool operator==(const TrialBest&) const = default;
};

struct RivalGhost {
    std::string label;
    std::uint32_t ticks = 0;
    GhostRecording ghost;
    bool operator==(const RivalGhost&) const = default;
};

// A run shared between players as a .morghost file.
struct GhostShareFile {
    std::uint32_t version = 1;
    std::string trial_id;
    std::string trial_name;
    std::uint32_t ticks = 0;
    std::optional<std::string> author;
    GhostRecording ghost;

    // Compact JSON; "{}" when a number cannot be written.
    std::string to_json() const;
    // The error is one of the texts a player is shown.
    static Result<GhostShareFile> from_json(std::string_view text);
    bool operator==(const GhostShareFile&) const = default;
};

inline constexpr std::size_t MAX_GHOST_FILE_BYTES = 4194304;
inline constexpr std::size_t MAX_GHOST_FRAMES_IN_FILE = 12000;

struct TrialBests {
    // std::string orders byte for byte: "B" before "a", a prefix first.
    std::map<std::string, TrialBest> bests;
    std::set<std::string> completed_challenges;
    std::map<std::string, RivalGhost> rivals;

    // A file that does not read gives an empty record; it is kept beside as
    // trials.json.bad (once per content) so no hand edit is lost.
    static TrialBests load(const std::filesystem::path& profile = "profile");
    // Writes through a temporary file; a record that cannot be written keeps
    // the old file and gives the reason.
    Status save(const std::filesystem::path& profile = "profile") const;
    const TrialBest* best(std::string_view id) const;
    // Stored only when strictly faster, or the first run of the id.
    bool submit(const std::string& id, std::uint32_t ticks, GhostRecording ghost);
    // True when the name was not yet recorded.
    bool mark_challenge_done(std::string_view display_name);

    Result<std::string> to_json() const;
    static Result<TrialBests> from_json(std::string_view text);
    bool operator==(const TrialBests&) const = default;
};

}  // namespace morvatel
