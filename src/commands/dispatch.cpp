/*
 * One function takes each typed line from text to result and leaves through ctx.fail at the first
 * step that refuses it, so execute runs only for a line that parsed, named a known command and
 * passed the operator gate.
 */
#include "commands/dispatch.hpp"

#include <fmt/format.h>

#include "commands/parser.hpp"

namespace morvatel::commands::dispatch {

CommandResult dispatch(std::string_view line, CommandContext& ctx, const CommandRegistry& registry) {
    ctx.lines.push_back({std::string(line), ctx.stamp, ChatLineKind::Echo});
    auto parsed = parser::parse(line);
    if (!parsed) return ctx.fail(std::string(parse_error_text(parsed.error())));
    const Command* command = registry.lookup(parsed->name);
    if (!command) return ctx.fail(fmt::format("unknown command: /{}", parsed->name));
    if (ctx.op_level < command->min_op_level()) return ctx.fail(fmt::format("permission denied: /{}", parsed->name));
    CommandResult r = command->execute(ctx, parsed->args);
    // A cheat command that ends in Error or Unchanged leaves the flag as it was.
    if (command->is_cheat() && result_marks(r)) ctx.cheats_used = true;
    return r;
}

}  // namespace morvatel::commands::dispatch
