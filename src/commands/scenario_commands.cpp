/*
 * Answers two chat commands that list what can be played or ask for it to start. Neither function
 * launches anything itself: each prints through the context and returns a result value that names
 * the action for the caller. Both fall back on the same built-in scenario definitions, so a
 * challenge can be reached through either command.
 */
#include <cctype>

#include <fmt/format.h>

#include "commands/builtins.hpp"
#include "common/text.hpp"
#include "scenario/builtins.hpp"
#include "scenario/trials.hpp"

namespace morvatel::commands::detail {

CommandResult run_scenario(CommandContext& ctx, std::span<const std::string> args) {
    std::string name = args.empty() ? std::string() : args[0];
    // Going through unsigned char keeps tolower defined for bytes above 127, which a signed char
    // would pass as negative values.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.empty() || name == "list") {
        ctx.success("Challenges (or press J for the board) \u2014 type /scenario <name> to start:");
        for (const ChallengeRow& row : challenge_listing())
            ctx.success(fmt::format("  /scenario {}  \u2014  {}", row.key, row.display_name));
        return result::Unchanged{};
    }
    auto def = named_builtin_def(name);
    if (!def) return ctx.fail(fmt::format("unknown scenario: {} (try: /scenario list)", name));
    ctx.success(fmt::format("Starting scenario: {}", def->display_name));
    // The message above reads the display name first, because the definition is moved out here.
    return result::StartScenario{std::move(*def)};
}

CommandResult run_trial(CommandContext& ctx, std::span<const std::string> args) {
    const std::string name = args.empty() ? std::string() : args[0];
    if (name.empty() || name == "ls" || name == "list") {
        ctx.info("\u26a1 Trials \u2014 each tests a different part of the game. /trial <id>:");
        ctx.info("  RACES (chase your ghost):");
        for (const trials::TrialDef& d : trials::race_defs()) ctx.info(fmt::format("   {} \u2014 {}", d.id, d.name));
        ctx.info("  CHALLENGES (do the thing):");
        for (const ChallengeRow& row : challenge_listing())
            ctx.info(fmt::format("   {} \u2014 {}", row.key, row.display_name));
        return result::Unchanged{};
    }
    if (name == "off" || name == "stop" || name == "cancel") return result::StopTrial{};
    // Trial ids are tried before scenario keys, so an id present in both starts the trial. The
    // name is matched as typed, without lower-casing.
    if (trials::find_def(name)) return result::StartTrial{name};
    if (auto def = named_builtin_def(name)) return result::StartScenario{std::move(*def)};
    return ctx.fail(fmt::format("Unknown trial '{}'. Try /trial list.", name));
}

}  // namespace morvatel::commands::detail
