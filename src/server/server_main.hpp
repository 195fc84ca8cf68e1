// The dedicated server: its options (each with an environment twin), and its
// loop around one hosted server in WebSocket mode.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "save/save_writer.hpp"
#include "server/known_players.hpp"

namespace morvatel {
struct WorldMeta;
struct HostedServer;
}

namespace morvatel::server_main {

using Args = std::vector<std::string>;


struct ServerConfig {
    std::string world = "server-world";
    std::optional<std::uint32_t> seed;
    std::string gamemode = "survival";
    std::string world_type = "normal";
    std::string ground = "grass";
    std::uint8_t water_depth = 3;
    std::size_t max_players = 8;
    std::uint16_t port = 6767;
    std::string name = "Morvatel Server";
    std::uint64_t autosave_secs = 60;
    std::size_t known_players = KNOWN_PLAYERS_DEFAULT;  // 0: what was given cannot be kept
    std::string known_players_given;                    // as the operator wrote it; empty when not given

    bool operator==(const ServerConfig&) const = default;
};

// The first argument equal to `option` takes the next one as its value (an empty
// next argument means the default); otherwise the environment twin when set and
// non-empty; otherwise the default.
std::string resolve(const Args& args, std::string_view option, const char* env, std::string_view fallback);
ServerConfig parse_config(const Args& args);

// The world types a new server world can be made as.
inline constexpr std::string_view SERVER_WORLD_TYPES[] = {"normal", "flat", "gallery"};
// The game modes a server world can be played in.
inline constexpr std::string_view SERVER_GAME_MODES[] = {"survival", "creative"};
// An option the server cannot honour, named with what it takes instead.
Status check_config(const ServerConfig& config);
// One warning for each option given that only shapes a new world and differs
// from what the existing world already is.
std::vector<std::string> ignored_for_existing_world(const Args& args, const ServerConfig& config, const WorldMeta& meta);

std::optional<std::string> public_host(const Args& args);
std::string admin_relay_url(const Args& args);
std::uint64_t delegation_days(const Args& args);
std::vector<std::string> card_relays(const Args& args);
bool require_verified(const Args& args);
bool announce(const Args& args);
bool showcase(const Args& args);
bool card_tls(const Args& args);
std::optional<std::uint32_t> auto_loop_secs(const Args& args);
std::filesystem::path id_dir();

// While a signed-in player is on, the world is written at least this often:
// their game keeps their bag within a second, and a kill of the server may
// take back no more than these seconds of the world it holds.
inline constexpr std::uint64_t SIGNED_IN_SAVE_SECS = 5;
// A signed-in player's leave writes the world within this much of the save
// before it: leaves closer together share one save, so a stranger coming and
// going with fresh keys costs a save a second at most, whatever the churn.
inline constexpr std::chrono::milliseconds LEAVE_SAVE_GAP{1000};

// The dedicated server's saves as its loop makes them after each tick: on the
// operator's timer, every SIGNED_IN_SAVE_SECS while a signed-in player is on,
// once a signed-in player left (leaves within LEAVE_SAVE_GAP sharing one), and
// soon on an empty server holding columns it let go. The world is gathered on
// the loop's thread and written by the writer's, so the ticks go on while a
// large world is written. Time is what the caller says it is.
class SaveLoop {
public:
    using Clock = std::chrono::steady_clock;
    SaveLoop(std::string world, std::uint64_t autosave_secs, Clock::time_point start);

    // Starts a save when one is due at `now`, and takes a write that has
    // finished; whether a save was gathered.
    bool after_tick(HostedServer& hs, Clock::time_point now);
    // Waits for the write in flight, if any, and takes it: before the last
    // save at a stop, and wherever the caller must know it reached the disk.
    Status finish(HostedServer& hs);
    bool writing() const { return pending_; }

private:
    void take(HostedServer& hs, const Status& written);

    std::string world_;
    std::uint64_t autosave_secs_;
    Clock::time_point last_save_;
    save::SaveWriter writer_;
    bool pending_ = false;
    bool routine_ = false;        // on the timer alone: its lines are for debugging
    std::uint64_t number_ = 0;    // the save that holds the columns it lets go
};

// The server's options, each with its environment twin and default.
const char* usage();
// Runs the dedicated server until SIGINT or SIGTERM; the process exit code.
// Asked for help, it prints the usage and starts nothing.
int run(const Args& args);

}  // namespace morvatel::server_main

namespace morvatel::server {
// The entry the program's main calls for "--server".
inline int run_dedicated_server(const std::vector<std::string>& args) { return server_main::run(args); }
}  // namespace morvatel::server
