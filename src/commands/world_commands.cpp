// Commands over world-wide settings: the clock, the play mode, keep-inventory and map pins.
#include <cmath>

#include <fmt/format.h>

#include "commands/builtins.hpp"
#include "commands/parser.hpp"
#include "sim/state/player_record.hpp"
#include "world/physics.hpp"
#include "world/waypoints.hpp"
#include "world/world.hpp"

namespace morvatel::commands {

// Expects a lower-case word. Nullopt means "not a keyword" rather than an error, and run_time()
// then tries the word as a number.
std::optional<std::uint32_t> time_for_keyword(std::string_view word) {
    if (word == "day" || word == "dawn" || word == "sunrise") return 7000;
    if (word == "noon") return 12000;
    if (word == "dusk" || word == "night" || word == "sunset") return 19000;
    if (word == "midnight") return 0;
    return std::nullopt;
}

namespace detail {

// Reads or changes the clock and its speed; with no argument it reads. A day has 24000 ticks, 1000
// to the hour. Each value is checked before it is stored, so a failed call leaves the clock as it
// was.
CommandResult run_time(CommandContext& ctx, std::span<const std::string> args) {
    std::string sub = args.empty() ? std::string("get") : to_lower(args[0]);
    if (sub == "get") {
        std::uint32_t t = ctx.time_of_day;
        // The clock value may exceed one day, so the hour and minute come from the remainder while
        // the message still shows the full tick. Tick 37750 leaves 13750: 13 hours, and 750 * 60 /
        // 1000 = 45 minutes, shown as 13:45.
        std::uint32_t r = t % 24000;
        ctx.success(fmt::format("Time: {:02}:{:02} (tick {}), speed {}x", r / 1000, (r % 1000) * 60 / 1000, t,
                                ctx.time_speed));
        return result::Unchanged{};
    }
    if (sub == "set") {
        if (args.size() < 2) return ctx.fail("usage: /time set <day|noon|night|midnight|0..23999>");
        std::string word = to_lower(args[1]);
        std::optional<std::uint32_t> tick = time_for_keyword(word);
        // Keywords are already within the day, so only typed numbers need the range check; 23999
        // is the last tick accepted.
        if (!tick) {
            tick = parse_u32(word);
            if (!tick) return ctx.fail(fmt::format("can't parse '{}' as a time", word));
            if (*tick >= 24000) return ctx.fail("tick must be in 0..24000");
        }
        ctx.time_of_day = *tick;
        ctx.success(fmt::format("Time set to {}", *tick));
        return result::Changed{};
    }
    if (sub == "speed") {
        if (args.size() < 2) return ctx.fail("usage: /time speed <1..64>");
        auto speed = parse_u32(args[1]);
        if (!speed) return ctx.fail(fmt::format("can't parse '{}' as a number", args[1]));
        // The lower bound also protects the division in the message. At 20 ticks a second, speed 1
        // gives 24000 / 20 = 1200 seconds, and speed 64 gives 18 after rounding down.
        if (*speed < 1 || *speed > 64) return ctx.fail("speed must be 1..64");
        ctx.time_speed = *speed;
        ctx.success(fmt::format("Time speed set to {}x (day length ≈ {}s)", *speed, 24000 / (*speed * 20)));
        return result::Changed{};
    }
    return ctx.fail(fmt::format("unknown subcommand: {}", sub));
}

// Switches the play mode and keeps the values that depend on it in step: the creative flag, the
// player's flying state and the creative history. The mode may be given as a number, a short form
// or its full name.
CommandResult run_gamemode(CommandContext& ctx, std::span<const std::string> args) {
    if (args.empty()) return ctx.fail("usage: /gamemode <survival|creative|adventure|spectator>");
    std::string word = to_lower(args[0]);
    PlayMode mode;
    if (word == "0" || word == "s" || word == "survival") mode = PlayMode::Survival;
    else if (word == "1" || word == "c" || word == "creative") mode = PlayMode::Creative;
    else if (word == "2" || word == "a" || word == "adventure") mode = PlayMode::Adventure;
    else if (word == "3" || word == "sp" || word == "spectator" || word == std::string_view("spectator").substr(0, 4))
        mode = PlayMode::Spectator;
    else return ctx.fail(fmt::format("unknown mode: {} (survival|creative|adventure|spectator)", word));
    // Leaves before any side effect, so repeating the current mode does not reset flying or touch
    // the history flags.
    if (mode == ctx.play_mode) {
        ctx.info(fmt::format("already in {}", play_mode_meta_text(mode)));
        return result::Unchanged{};
    }
    ctx.play_mode = mode;
    // Kept equal to the mode because other commands read this flag on its own; the waypoint
    // teleport below tests it and not the mode.
    ctx.creative = mode == PlayMode::Creative;
    // Creative and spectator start in flight, and any other mode ends it. Without a player the
    // mode still changes.
    if (PlayerRecord* p = ctx.player()) p->flying = mode == PlayMode::Creative || mode == PlayMode::Spectator;
    if (mode == PlayMode::Creative) {
        // These marks are only ever set here, so going back to survival does not restore a pure
        // survival record.
        ctx.ever_creative = true;
        ctx.lost_pure_survival = true;
    }
    ctx.success(fmt::format("Switched to {}", play_mode_meta_text(mode)));
    return result::Changed{};
}

CommandResult run_keepinventory(CommandContext& ctx, std::span<const std::string> args) {
    // A reference into the world, so the assignments below take effect at once. No argument flips
    // the setting, and an unknown word returns before anything is written.
    bool& flag = ctx.world.keep_inventory;
    if (args.empty()) {
        flag = !flag;
    } else {
        std::string word = to_lower(args[0]);
        if (word == "1" || word == "on" || word == "true") flag = true;
        else if (word == "0" || word == "off" || word == "false") flag = false;
        else return ctx.fail(fmt::format("usage: /keepinventory [on|off] (got '{}')", word));
    }
    ctx.success(fmt::format("Keep-inventory is now {}", flag ? "ON — items stay on death" : "OFF — death drops a grave"));
    return result::Changed{};
}

CommandResult run_waypoint(CommandContext& ctx, std::span<const std::string> args) {
    static constexpr std::string_view USAGE = "usage: /waypoint add <name> | list | remove <name> | tp <name>";
    if (args.empty()) return ctx.fail(std::string(USAGE));
    std::string sub = to_lower(args[0]);
    std::string name;
    // Joins all words after the subcommand, which lets names contain spaces: "add Old Mill" gives
    // "Old Mill". The same joined name serves add, remove and teleport.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (i > 1) name += ' ';
        name += args[i];
    }
    auto& list = ctx.world.waypoints;
    if (sub == "add") {
        // Starts true so that an empty name counts as blank too. The range from tab to carriage
        // return covers the remaining ASCII whitespace.
        bool blank = true;
        for (char c : name) blank = blank && (c == ' ' || (c >= '\t' && c <= '\r'));
        if (blank) return ctx.fail("usage: /waypoint add <name>");
        PlayerRecord* p = ctx.player();
        if (!p) return ctx.fail("no player");
        // Floors so that -0.5 lands in block -1. The upper clamp is the largest float below 2^31,
        // which keeps the cast in range.
        auto floor_i = [](float v) { return static_cast<std::int32_t>(std::clamp(std::floor(v), -2147483648.0f, 2147483520.0f)); };
        BlockPos pos{floor_i(p->position[0]), floor_i(p->position[1]), floor_i(p->position[2])};
        waypoint::add(list, name, pos, waypoint::GOLD, WaypointKind::Manual);
        ctx.success(fmt::format("Waypoint '{}' set at ({}, {}, {})", name, pos.x, pos.y, pos.z));
        return result::Changed{};
    }
    if (sub == "list") {
        if (list.empty()) ctx.success("No waypoints set.");
        for (const Waypoint& w : list)
            ctx.success(fmt::format("• {} [{}] ({}, {}, {})", w.name, w.kind == WaypointKind::Manual ? "pin" : "death",
                                    w.pos.x, w.pos.y, w.pos.z));
        // Reading the pins changes nothing, so it leaves the world's record clean.
        return result::Unchanged{};
    }
    if (sub == "remove" || sub == "rm" || sub == "del") {
        if (!waypoint::remove_by_name(list, name)) return ctx.fail(fmt::format("No waypoint named '{}'", name));
        ctx.success(fmt::format("Removed waypoint '{}'", name));
        return result::Changed{};
    }
    if (sub == "tp" || sub == "goto") {
        if (!ctx.creative) return ctx.fail("Waypoint teleport is creative-only.");
        const Waypoint* w = waypoint::find_by_name(list, name);
        if (!w) return ctx.fail(fmt::format("No waypoint named '{}'", name));
        PlayerRecord* p = ctx.player();
        if (!p) return ctx.fail("no player");
        // Aims for the middle of the block horizontally and its floor vertically: a pin at (10,
        // 64, -3) gives (10.5, 64, -2.5).
        const std::array<float, 3> to{static_cast<float>(w->pos.x) + 0.5f, static_cast<float>(w->pos.y),
                                      static_cast<float>(w->pos.z) + 0.5f};
        // Tested before the player is touched, so a refused teleport leaves position and velocity
        // alone.
        if (!within_world_reach(to)) return ctx.fail(fmt::format("Waypoint '{}' is outside the world's reach.", name));
        p->position = to;
        // Clears the motion from before the jump, so a falling player does not arrive with that
        // speed.
        p->velocity = {0, 0, 0};
        ctx.success(fmt::format("Teleported to '{}'", name));
        return result::Changed{};
    }
    return ctx.fail(std::string(USAGE));
}

}  // namespace detail
}  // namespace morvatel::commands
