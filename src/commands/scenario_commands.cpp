#include <cctype>

#include <fmt/format.h>

#include "commands/builtins.hpp"
#include "common/text.hpp"
#include "scenario/builtins.hpp"

namespace morvatel::commands::detail {

CommandResult run_scenario(CommandContext& ctx, std::span<const std::string> args) {
    std::string name = args.empty() ? std::string() : args[0];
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
    return result::StartScenario{std::move(*def)};
}

}  // namespace morvatel::commands::detail
