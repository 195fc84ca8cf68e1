// F4 records a replay of local play: the world as it was, then every fixed
// step's players, block edits and time of day, written compressed to
// profile/replays/<name>.morreplay.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "net/protocol.hpp"
#include "world/block_change.hpp"

namespace morvatel {

struct GameState;

struct ReplayFrame {
    std::uint64_t index = 0;
    std::vector<PlayerState> players;
    std::vector<BlockChange> block_changes;
    std::vector<EntitySpawn> entity_spawns;
    std::vector<EntityUpdate> entity_updates;
    std::vector<std::uint32_t> despawned;
    std::uint32_t time_of_day = 0;
    bool keyframe = false;
};

struct ReplayRecorder {
    static constexpr std::size_t MAX_FRAMES = 12000;
    static constexpr std::uint64_t KEYFRAME_INTERVAL = 100;

    std::uint32_t seed = 0;
    std::string world_name;
    std::uint32_t start_time_of_day = 0;
    std::vector<std::uint8_t> world_archive;
    std::vector<PlayerState> players;
    std::vector<ReplayFrame> frames;
    bool truncated = false;

    // Past the cap the frame is dropped and the recording marked truncated.
    void push(ReplayFrame frame);
    // The file's bytes; "replay too large" when the record cannot be held in
    // one compressed block.
    Result<std::vector<std::uint8_t>> finalize() &&;
};

namespace replay {

// The file name a recording name becomes: ASCII letters, digits and "-"
// kept, anything else "_", then ".morreplay".
std::string file_name(std::string_view name);
// Written beside and renamed over, so a failed save leaves an earlier file whole.
Result<std::filesystem::path> save_replay(const std::filesystem::path& profile, std::string_view name,
                                          std::span<const std::uint8_t> bytes);
// Ends a running recording and saves it; the line to show the player, or
// nothing when no recording ran.
std::optional<std::string> finish(GameState& gs);
// F4: starts or stops the recording of the local game.
void toggle(GameState& gs);
// One frame of the step just run, while a recording runs.
void record_step(GameState& gs);

}  // namespace replay
}  // namespace morvatel
