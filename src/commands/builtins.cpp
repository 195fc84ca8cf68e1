/*
 * Holds the strict number parser for typed arguments and the table of built-in chat commands.
 * register_all turns each row into a TableCommand and hands it to the registry; executing one
 * simply calls the run function named in its row, so the work of a command lies there and not
 * here. Each row also carries the operator level and the cheat mark, which the registered command
 * reports through min_op_level and is_cheat. Rows are registered in listing order, so moving one
 * changes where it is listed.
 */
#include "commands/builtins.hpp"

#include <charconv>

namespace morvatel::commands {

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    // std::from_chars accepts no leading plus, so one is dropped here. A second one stays and
    // fails the digit check: "+5" gives 5, "++5" gives nothing.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Tested after the plus is gone, so that a lone "+" is refused as well as empty text.
    if (text.empty()) return std::nullopt;
    // from_chars stops quietly at the first character it can't use, reading "12a" as 12; checking
    // every character first refuses such text, and "-1" too.
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // With digits assured, this catches overflow: "4294967295" is accepted, "4294967296" is not.
    // Leading zeros do no harm, so "007" gives 7.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

namespace builtins {

// A name not registered answers "unknown command". The feedback commands are
// level 0 and no cheat, so they also work on a server the player joined.
void register_all(CommandRegistry& registry) {
    using detail::TableCommand;
    // Name, aliases, help and usage are kept as string views and not copied, so their text must
    // outlive the registry. The literals below do; a string built at run time would not.
    auto add = [&](std::string_view name, std::vector<std::string_view> aliases, std::string_view help,
                   std::string_view usage, std::uint8_t level, bool cheat, detail::Run run) {
        // Ownership of the command moves to the registry. The run is a plain function pointer, so
        // a row can't carry state of its own.
        registry.register_command(std::make_unique<TableCommand>(name, std::move(aliases), help, usage, level, cheat, run));
    };
    add("help", {"?"}, "List commands or show help for one", "/help [command]", 0, false, detail::run_help);
    // Limits in a usage text, such as 1..64 here, are only words to show: TableCommand passes the
    // arguments on unchecked, and the run has to enforce them. Change both together.
    add("time", {}, "Get/set world time, or change day-length speed",
        "/time get | /time set <day|noon|night|midnight|0..23999> | /time speed <1..64>", 1, true, detail::run_time);
    add("gamemode", {"gm"}, "Switch play mode: survival, creative, adventure, spectator",
        "/gamemode <survival|creative|adventure|spectator> | /gm <s|c|a|sp>", 1, true, detail::run_gamemode);
    add("keepinventory", {"ki"}, "Toggle keep-inventory: keep your bag on death; a grave holds what it had no room for",
        "/keepinventory [on|off] | /ki [on|off]", 1, true, detail::run_keepinventory);
    // Level and cheat mark are separate: this row asks for no operator level yet counts as a
    // cheat. Both hold for the whole command, so /waypoint list is marked just as /waypoint tp is.
    add("waypoint", {"wp"}, "Manage map waypoints (pins on the minimap + map)",
        "/waypoint add <name> | list | remove <name> | tp <name>", 0, true, detail::run_waypoint);
    add("we", {"worldedit"}, "Region editing: pos1/pos2, set, replace, walls, copy/paste, stack",
        "/we pos1|pos2|set <b>|replace <a> <b>|walls <b>|copy|paste|stack <n> [x|y|z]|size|clear", 1, true,
        detail::run_we);
    // Level 0 but marked as a cheat, like /waypoint above and /import below.
    add("buildguide", {"bg"}, "Project a blueprint as a build-along ghost guide", "/buildguide <plan> | off | list", 0,
        true, detail::run_buildguide);
    add("import", {"importschem"}, "Import a .schem file as a plan for the build guide", "/import <path-to.schem>", 0,
        true, detail::run_import);
    // Neighbouring literals join into one usage text with nothing between them, so a piece that is
    // continued has to end in its own space.
    add("exhibit", {"ex"}, "Author gallery exhibits: place/move/resize/orient/image/label/delete",
        "/exhibit place <image> <wall|standing> [w] [h] | list | move <i> | resize <i> <w> <h> | yaw <i> <deg> | "
        "image <i> <ref> | label <i> <text> | delete <i>",
        1, true, detail::run_exhibit);
    add("tp", {"teleport"}, "Teleport to coordinates", "/tp <x> <y> <z>", 1, true, detail::run_tp);
    add("seed", {}, "Show the world seed", "/seed", 0, false, detail::run_seed);
    add("clear", {}, "Empty your inventory", "/clear", 1, true, detail::run_clear);
    // give::resolve_item takes its count as 8 bits, so one call can ask for 255 at most; the 64 in
    // the example fits.
    add("give", {}, "Add an item to your inventory",
        "/give <item> [count]   e.g. /give stone 64, /give wooden_pickaxe", 1, true, detail::run_give);
    add("spawnpoint", {"sp"}, "Set respawn point — current position, or explicit x/y/z", "/spawnpoint [<x> <y> <z>]",
        1, true, detail::run_spawnpoint);
    add("heal", {}, "Restore the player to full health", "/heal", 1, true, detail::run_heal);
    add("kill", {"suicide"}, "Instantly kill yourself (triggers death+respawn loop)", "/kill", 1, true,
        detail::run_kill);
    add("killall", {}, "Kill every mob in the world (testing convenience)", "/killall", 1, true, detail::run_killall);
    // The kinds are written out by hand and not drawn from the mob types, so a newly added kind
    // has to be put into this text as well.
    add("spawn", {"summon"}, "Spawn one mob of the named kind 2 blocks east of you",
        "/spawn <cow|pig|sheep|chicken|brigand|marauder|berserker|wolf|horse|rabbit|goat|bee|squid|virurare|villager>", 1, true,
        detail::run_spawn);
    // All three names reach the same run; aliases differ from the main name only in how the
    // command is found.
    add("place", {"placemob", "anchor"}, "Place a permanent animal that saves with the world (e.g. /place donkey)",
        "/place <cow|pig|sheep|chicken|horse|donkey|mule|rabbit|fox|cat|parrot|...>", 1, true, detail::run_place);
    add("spawncart", {"cart"}, "Drop a cart on the rail track you're looking at", "/spawncart", 1, true,
        detail::run_spawncart);
    add("clearitems", {"clearground"}, "Despawn every dropped item entity in the world", "/clearitems", 1, true,
        detail::run_clearitems);
    // From this row down to /market every command has level 0 and no cheat mark, and by its help
    // text only reports something. If one of them came to change the world, both values would need
    // another look.
    add("biome", {}, "Print the biome at (x, z) or at the player's position", "/biome [x] [z]", 0, false,
        detail::run_biome);
    add("complexitytier", {"ctier"}, "Print the complexity tier of the held item", "/complexitytier", 0, false,
        detail::run_complexitytier);
    add("tradevalue", {"tvalue"}, "Print the default trade value of the held item", "/tradevalue", 0, false,
        detail::run_tradevalue);
    add("recipes", {}, "List known crafting recipes (optional substring filter)", "/recipes [filter]", 0, false,
        detail::run_recipes);
    add("mobs", {}, "List every mob type the engine knows about + their stats", "/mobs", 0, false, detail::run_mobs);
    add("biomes", {}, "List every biome the engine knows + its surface + tree pool", "/biomes", 0, false,
        detail::run_biomes);
    add("tools", {}, "List every tool tier + stats", "/tools", 0, false, detail::run_tools);
    add("armour", {"armor"}, "List every armour piece + tier with stats", "/armour", 0, false, detail::run_armour);
    add("reach", {}, "Print the player's current reach + attack reach", "/reach", 0, false, detail::run_reach);
    add("timestep", {}, "Print the current world-time step + day length", "/timestep", 0, false,
        detail::run_timestep);
    add("market", {}, "Find the nearest market hub", "/market", 0, false, detail::run_market);
    // The only row that asks for level 1 without being marked a cheat. It is registered as
    // "scenario", while the help and usage show the alias "experience"; either name finds it.
    add("scenario", {"experience"}, "Start an Experience — a challenge or game (e.g. /experience test)",
        "/experience <name>   e.g. /experience test   (also: /scenario)", 1, false, detail::run_scenario);
    add("trial", {}, "Race a Trial: beat the clock, then chase your ghost", "/trial [list | <id> | off]", 0, false,
        detail::run_trial);
    // Level 1 and the cheat mark cover all subcommands, so looking through /ws list or /ws gallery
    // falls under them just as pin and reshape do.
    add("ws", {"workshop"}, "The Workshop — redesign an existing asset's look (place/paint/pin)",
        "/ws place <flower|poppy|stone|mob:cow|…> | edit <asset> (paint-grid) | paint [id] <r> <g> <b> | pump|deflate "
        "[id] | play [on|off] | pin [id] | reshape <block> | gallery | list | revert",
        1, true, detail::run_workshop);
    // /bug and /idea have separate runs, but feedback::handle is their shared body and tells them
    // apart by its kind argument. A change to how reports are treated belongs there, so that both
    // follow it.
    add("bug", {}, "Report a bug to the makers", "/bug <what went wrong>", 0, false, detail::run_bug);
    add("idea", {}, "Share an idea with the makers", "/idea <your idea>", 0, false, detail::run_idea);
    add("mailbox", {}, "Read messages from the makers", "/mailbox", 0, false, detail::run_mailbox);
}

}  // namespace builtins
}  // namespace morvatel::commands
