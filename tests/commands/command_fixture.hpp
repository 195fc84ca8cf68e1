// One player in an empty world with every built-in command registered.
#pragma once

#include <string>
#include <vector>

#include "commands/builtins.hpp"
#include "commands/dispatch.hpp"
#include "commands/workshop_desk.hpp"
#include "sim/state/player_record.hpp"
#include "world/exhibit.hpp"
#include "world/world.hpp"

namespace morvatel::test {

// Runs one command line at a time against an in-memory world and keeps what the command left
// behind for a test to check. The context built in run() refers to these members, so a command's
// writes show up here afterwards. The chat lines and the three marks start fresh with each run,
// while the world, player, modes and waypoints carry over, so the order of runs in a test matters.
// slots and desk refer to members of this same object, so a copy would still act on the original.
struct CommandFixture {
    World world;
    std::uint32_t time_of_day = 7500;
    std::uint32_t time_speed = 1;
    bool creative = false;
    PlayMode play_mode = PlayMode::Survival;
    PlayerRecord player;
    commands::WorldEditSlot edit;
    std::vector<commands::CommandSlot> slots{{&player, &edit}};
    std::vector<commands::ChatLine> lines;
    commands::CommandRegistry registry;
    bool cheats_used = false, ever_creative = false, lost_pure_survival = false;
    std::uint8_t op_level = 1;
    std::uint32_t seed = 1234;
    std::vector<Exhibit> exhibits;
    WorkshopProjects projects;
    std::optional<std::string> pending_publish;
    std::vector<commands::BrowseEntry> browse;
    commands::WorkshopDesk desk{projects, pending_publish, browse};

    CommandFixture() { commands::builtins::register_all(registry); }

    commands::CommandResult run(std::string_view line) {
        lines.clear();
        // Cleared so that a mark read after run() comes from this line and not from an earlier
        // one.
        cheats_used = ever_creative = lost_pure_survival = false;
        commands::CommandContext ctx{world,       time_of_day,   time_speed,         creative, play_mode, slots,
                                     lines,       registry,      cheats_used,        ever_creative,
                                     lost_pure_survival, 0, 77, seed, op_level, &exhibits};
        ctx.workshop = &desk;
        return commands::dispatch::dispatch(line, ctx, registry);
    }
    // Texts of the lines after the echo.
    std::vector<std::string> answer() const {
        std::vector<std::string> out;
        for (std::size_t i = 1; i < lines.size(); ++i) out.push_back(lines[i].text);
        return out;
    }
    // When a command printed nothing after its echo, this returns the echo itself.
    std::string last() const { return lines.empty() ? std::string() : lines.back().text; }
};

inline bool is_error(const commands::CommandResult& r) { return std::holds_alternative<commands::result::Error>(r); }
inline bool is_changed(const commands::CommandResult& r) { return std::holds_alternative<commands::result::Changed>(r); }
inline bool is_unchanged(const commands::CommandResult& r) {
    return std::holds_alternative<commands::result::Unchanged>(r);
}

}  // namespace morvatel::test
