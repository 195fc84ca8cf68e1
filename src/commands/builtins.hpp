// The built-in chat commands and the helpers they share with the rest of the game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.hpp"
#include "world/world_records.hpp"

namespace morvatel::commands {

namespace builtins {
// Registers, in listing order, the commands whose parts of the game exist.
void register_all(CommandRegistry& registry);
}  // namespace builtins

// A time-of-day keyword ("noon") as a tick.
std::optional<std::uint32_t> time_for_keyword(std::string_view word);
// An unsigned 32-bit decimal: an optional "+" then digits only.
std::optional<std::uint32_t> parse_u32(std::string_view text);

namespace give {
// Turns a typed item name into a stack, or the error text to show.
Result<ItemStack> resolve_item(std::string_view name, std::uint8_t count);
// Every block name the resolver knows and the registry name it gives.
const std::vector<std::pair<std::string_view, std::string_view>>& block_name_table();
// Every material name the resolver knows and the material it gives.
const std::vector<std::pair<std::string_view, MaterialId>>& material_name_table();
}  // namespace give

namespace detail {

using Run = CommandResult (*)(CommandContext&, std::span<const std::string>);

class TableCommand final : public Command {
public:
    TableCommand(std::string_view name, std::vector<std::string_view> aliases, std::string_view help,
                 std::string_view usage, std::uint8_t level, bool cheat, Run run)
        : name_(name), aliases_(std::move(aliases)), help_(help), usage_(usage), level_(level), cheat_(cheat),
          run_(run) {}
    std::string_view name() const override { return name_; }
    std::span<const std::string_view> aliases() const override { return aliases_; }
    std::string_view help() const override { return help_; }
    std::string_view usage() const override { return usage_; }
    std::uint8_t min_op_level() const override { return level_; }
    bool is_cheat() const override { return cheat_; }
    CommandResult execute(CommandContext& ctx, std::span<const std::string> args) const override {
        return run_(ctx, args);
    }

private:
    std::string_view name_;
    std::vector<std::string_view> aliases_;
    std::string_view help_, usage_;
    std::uint8_t level_;
    bool cheat_;
    Run run_;
};

// Runs of the commands, by file.
CommandResult run_help(CommandContext&, std::span<const std::string>);
CommandResult run_seed(CommandContext&, std::span<const std::string>);
CommandResult run_reach(CommandContext&, std::span<const std::string>);
CommandResult run_timestep(CommandContext&, std::span<const std::string>);
CommandResult run_mobs(CommandContext&, std::span<const std::string>);
CommandResult run_biome(CommandContext&, std::span<const std::string>);
CommandResult run_biomes(CommandContext&, std::span<const std::string>);
CommandResult run_import(CommandContext&, std::span<const std::string>);
CommandResult run_exhibit(CommandContext&, std::span<const std::string>);
CommandResult run_workshop(CommandContext&, std::span<const std::string>);
CommandResult run_buildguide(CommandContext&, std::span<const std::string>);
CommandResult run_tools(CommandContext&, std::span<const std::string>);
CommandResult run_armour(CommandContext&, std::span<const std::string>);
CommandResult run_recipes(CommandContext&, std::span<const std::string>);
CommandResult run_market(CommandContext&, std::span<const std::string>);
CommandResult run_scenario(CommandContext&, std::span<const std::string>);
CommandResult run_trial(CommandContext&, std::span<const std::string>);
CommandResult run_bug(CommandContext&, std::span<const std::string>);
CommandResult run_idea(CommandContext&, std::span<const std::string>);
CommandResult run_mailbox(CommandContext&, std::span<const std::string>);
CommandResult run_complexitytier(CommandContext&, std::span<const std::string>);
CommandResult run_tradevalue(CommandContext&, std::span<const std::string>);
// 0 for blocks up to 5 for the deepest recipes.
std::uint8_t complexity_tier(const Item& item);

CommandResult run_time(CommandContext&, std::span<const std::string>);
CommandResult run_gamemode(CommandContext&, std::span<const std::string>);
CommandResult run_keepinventory(CommandContext&, std::span<const std::string>);
CommandResult run_waypoint(CommandContext&, std::span<const std::string>);

CommandResult run_tp(CommandContext&, std::span<const std::string>);
CommandResult run_spawnpoint(CommandContext&, std::span<const std::string>);
CommandResult run_heal(CommandContext&, std::span<const std::string>);
CommandResult run_kill(CommandContext&, std::span<const std::string>);
CommandResult run_clear(CommandContext&, std::span<const std::string>);
CommandResult run_give(CommandContext&, std::span<const std::string>);
CommandResult run_spawn(CommandContext&, std::span<const std::string>);
CommandResult run_place(CommandContext&, std::span<const std::string>);
CommandResult run_killall(CommandContext&, std::span<const std::string>);
CommandResult run_spawncart(CommandContext&, std::span<const std::string>);
CommandResult run_clearitems(CommandContext&, std::span<const std::string>);

CommandResult run_we(CommandContext&, std::span<const std::string>);

}  // namespace detail

namespace feedback {
inline constexpr std::size_t MAX_REPORT_CHARS = 2000;  // characters, not bytes
inline constexpr std::size_t MAILBOX_LINES = 10;
// Trims Unicode white space at both ends.
std::string trim_unicode(std::string_view text);
std::size_t scalar_count(std::string_view text);
// The shared body of /bug and /idea.
CommandResult handle(std::string_view kind, CommandContext& ctx, std::span<const std::string> args);
}  // namespace feedback
}  // namespace morvatel::commands
