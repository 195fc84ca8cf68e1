// Commands that act on the acting player and the creatures around them.
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "commands/builtins.hpp"
#include "commands/parser.hpp"
#include "sim/state/player_record.hpp"
#include "world/physics.hpp"
#include "world/world.hpp"

namespace morvatel::commands::detail {

namespace {

// Accepts a number only if it takes up the whole text, and returns nothing otherwise. Infinity and
// NaN can come out of it, so callers that need a finite value must check for themselves.
std::optional<float> parse_f32(std::string_view t) {
    // from_chars refuses a leading plus, so one is dropped: "+5" reads as 5. It stays when another
    // sign follows, which makes "+-5" fail instead of reading as -5.
    if (t.size() > 1 && t.front() == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
    float v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // "12abc" stops after two characters and is refused. This comes before the range test, so
    // "1e999x" is no number, while "1e999" is infinity.
    if (t.empty() || end != t.data() + t.size()) return std::nullopt;
    // Out-of-range values read as the nearest infinity, as the standard reading does.
    if (ec == std::errc::result_out_of_range) return t.front() == '-' ? -INFINITY : INFINITY;
    if (ec != std::errc{}) return std::nullopt;
    return v;
}

// Needs at least three arguments, because it indexes them without checking; both callers make sure
// there are exactly three. Its tests run from syntax to finiteness to world bounds, so the player
// sees the most basic error first.
Result<std::array<float, 3>> read_coords(std::span<const std::string> args) {
    std::array<float, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        auto v = parse_f32(args[i]);
        if (!v) return fail("all three coordinates must be numbers");
        out[i] = *v;
    }
    // Words such as inf and nan parse as floats, and huge numbers arrive as infinity, so they have
    // to be turned away separately from text that isn't a number.
    for (float v : out)
        if (!std::isfinite(v)) return fail("coordinates must be finite (no NaN/inf)");
    // A place the world cannot hold would be taken away at the next load.
    if (!within_world_reach(out))
        return fail(fmt::format("({:.1f}, {:.1f}, {:.1f}) is outside the world's reach: x and z from {:.0f} to {:.0f}, "
                                "y from {:.0f} to {:.0f}",
                                out[0], out[1], out[2], -PLAYABLE_DISTANCE, PLAYABLE_DISTANCE, VOID_Y, SKY_Y));
    return out;
}

}  // namespace

// The coordinates and the player are both checked before anything is written, so a failed teleport
// leaves the player in place and still moving.
CommandResult run_tp(CommandContext& ctx, std::span<const std::string> args) {
    if (args.size() != 3) return ctx.fail("usage: /tp <x> <y> <z>");
    auto pos = read_coords(args);
    if (!pos) return ctx.fail(pos.error());
    PlayerRecord* p = ctx.player();
    if (!p) return ctx.fail("no player slot to teleport");
    p->position = *pos;
    // Without this the speed from before the teleport would stay on the record, and a falling
    // player would arrive still falling.
    p->velocity = {0, 0, 0};
    ctx.success(fmt::format("Teleported to ({:.1f}, {:.1f}, {:.1f})", (*pos)[0], (*pos)[1], (*pos)[2]));
    return result::Changed{};
}

// With no arguments the player's present position is used, without the bounds check that typed
// coordinates get from read_coords. One, two or more than three arguments give the usage text.
CommandResult run_spawnpoint(CommandContext& ctx, std::span<const std::string> args) {
    std::array<float, 3> point{};
    if (args.empty()) {
        PlayerRecord* p = ctx.player();
        if (!p) return ctx.fail("no player slot to set spawn for");
        point = p->position;
    } else if (args.size() == 3) {
        auto pos = read_coords(args);
        if (!pos) return ctx.fail(pos.error());
        // Both branches must confirm the player, because the write after them dereferences
        // ctx.player() without another test.
        if (!ctx.player()) return ctx.fail("no player slot to set spawn for");
        point = *pos;
    } else {
        return ctx.fail("usage: /spawnpoint [<x> <y> <z>]");
    }
    ctx.player()->spawn_point = point;
    ctx.success(fmt::format("Spawn point set to ({:.1f}, {:.1f}, {:.1f})", point[0], point[1], point[2]));
    return result::Changed{};
}

CommandResult run_heal(CommandContext& ctx, std::span<const std::string> args) {
    if (!args.empty()) return ctx.fail("usage: /heal");
    PlayerRecord* p = ctx.player();
    if (!p) return ctx.fail("no player slot to heal");
    // Death is tested before health, so a dead player is told to respawn and is not brought back
    // by a refill.
    if (p->dead) return ctx.fail("can't heal — you're dead. Wait for respawn or click Respawn.");
    if (p->health >= p->max_health) {
        ctx.info("already at full health");
        return result::Unchanged{};
    }
    float restored = 0;
    // With a maximum of zero or less there is nothing to refill, so health is left alone and 0.0
    // is reported.
    if (p->max_health > 0) {
        float before = p->health;
        // Adding the whole maximum and capping the sum fills the bar. At 7 of 20 the sum is 27,
        // capped to 20, and restored becomes 13.
        p->health = std::min(p->health + p->max_health, p->max_health);
        restored = p->health - before;
    }
    // The mark comes after the early returns, so a refused or needless heal doesn't count as a
    // cheat.
    ctx.mark_cheat_and_impure();
    ctx.success(fmt::format("Restored {:.1f} HP", restored));
    return result::Changed{};
}

CommandResult run_kill(CommandContext& ctx, std::span<const std::string> args) {
    if (!args.empty()) return ctx.fail("usage: /kill");
    PlayerRecord* p = ctx.player();
    if (!p) return ctx.fail("no player slot to kill");
    if (p->dead) {
        ctx.info("already dead");
        return result::Unchanged{};
    }
    // The brief protection holds against this command too; the player is left untouched and no
    // cheat is marked.
    if (p->invulnerable_ticks != 0) {
        ctx.info("Nothing happened — you are briefly invulnerable.");
        return result::Unchanged{};
    }
    p->hurt_by.clear();  // no creature's doing: the death screen says only that the player died
    // Taking one more than the maximum brings a full bar below zero before the floor applies: 20
    // of 20 becomes -1, then 0.
    p->health = std::max(p->health - (p->max_health + 1.0f), 0.0f);
    p->hurt_flash = 6;
    p->invulnerable_ticks = 10;
    if (p->health <= 0) {
        // The three death fields are set together. dead is the one that /heal and a repeated /kill
        // look at.
        p->dead = true;
        p->death_pending = true;
        p->death_ticks = 40;
    }
    ctx.mark_cheat_and_impure();
    ctx.success("You died.");
    return result::Changed{};
}

CommandResult run_clear(CommandContext& ctx, std::span<const std::string>) {
    PlayerRecord* p = ctx.player();
    if (!p) return ctx.fail("no player slot to clear");
    // The hotbar is part of these same slots, so the item in hand goes as well.
    for (auto& s : p->inventory.slots) s.reset();
    ctx.success("Inventory cleared");
    return result::Changed{};
}

// The count is parsed, capped and turned into a stack before the inventory is touched, so a bad
// count or item name changes nothing.
CommandResult run_give(CommandContext& ctx, std::span<const std::string> args) {
    if (args.empty()) return ctx.fail("usage: /give <item> [count]");
    std::uint32_t wanted = 1;
    bool capped = false;
    if (args.size() >= 2) {
        auto n = parse_u32(args[1]);
        if (!n) return ctx.fail(fmt::format("can't parse '{}' as a count", args[1]));
        if (*n == 0) return ctx.fail("count must be ≥ 1");
        wanted = *n;
    }
    std::uint32_t count = wanted;
    // The cap must come before the cast to eight bits below, where 300 would wrap to 44. wanted
    // keeps the typed number for the message.
    if (count > 64) {
        count = 64;
        capped = true;
    }
    auto stack = give::resolve_item(args[0], static_cast<std::uint8_t>(count));
    if (!stack) return ctx.fail(stack.error());
    PlayerRecord* p = ctx.player();
    if (!p) return ctx.fail("no player slot");
    // The count is read before the stack is moved away, and from the stack itself, so the sums
    // follow what resolve_item returned.
    std::uint32_t offered = stack->count;
    auto rest = p->inventory.add_item(std::move(*stack));
    // rest is whatever did not fit: 64 offered with 10 left over means 54 placed. The min keeps
    // the unsigned subtraction from wrapping if the leftover were ever larger than the offer.
    std::uint32_t placed = offered - (rest ? std::min<std::uint32_t>(rest->count, offered) : 0);
    // Whatever went in is a cheated item, even when the rest did not fit.
    if (placed > 0) ctx.mark_cheat_and_impure();
    if (rest) {
        // A partial fit is reported as a failure too, but the part that went in stays in the
        // inventory.
        return ctx.fail("inventory full");
    }
    if (capped) ctx.success(fmt::format("Gave {} × {} (capped from {})", placed, args[0], wanted));
    else ctx.success(fmt::format("Gave {} × {}", placed, args[0]));
    return result::Changed{};
}

CommandResult run_spawn(CommandContext& ctx, std::span<const std::string> args) {
    if (args.empty()) return ctx.fail("usage: /spawn <mob_id>");
    // A new mob needs an entry here, a larger array size and a mention in the error text below,
    // which repeats the names by hand. A size larger than the list would leave blank names that an
    // empty argument could match.
    static constexpr std::array<std::pair<std::string_view, MobType>, 15> TABLE = {{
        {"cow", MobType::Cow}, {"pig", MobType::Pig}, {"sheep", MobType::Sheep}, {"chicken", MobType::Chicken},
        {"brigand", MobType::Brigand}, {"marauder", MobType::Marauder}, {"berserker", MobType::Berserker},
        {"wolf", MobType::Wolf}, {"horse", MobType::Horse}, {"rabbit", MobType::Rabbit}, {"goat", MobType::Goat},
        {"bee", MobType::Bee}, {"squid", MobType::Squid}, {"virurare", MobType::Virurare},
        {"villager", MobType::Villager},
    }};
    std::string name = to_lower(args[0]);
    auto it = std::ranges::find(TABLE, std::string_view(name), &std::pair<std::string_view, MobType>::first);
    if (it == TABLE.end())
        return ctx.fail(fmt::format("unknown mob: '{}' (try cow, pig, sheep, chicken, brigand, marauder, berserker, "
                                    "wolf, horse, rabbit, goat, bee, squid, virurare, villager)",
                                    name));
    PlayerRecord* p = ctx.player();
    if (!p) return ctx.fail("no player slot to spawn near");
    // The spot is two blocks along x at the player's own height, with no look at the terrain
    // there.
    std::array<float, 3> pos = {p->position[0] + 2.0f, p->position[1], p->position[2]};
    ctx.mark_cheat_and_impure();
    ctx.success(fmt::format("Spawned {} at ({:.1f}, {:.1f}, {:.1f})", name, pos[0], pos[1], pos[2]));
    // No mob is created here; the result only carries the place and type for the caller to act on.
    return result::SpawnMob{pos, it->second};
}

// Names are resolved by mob_type::from_name, not by the table in run_spawn, so the two commands
// need not accept the same mobs.
CommandResult run_place(CommandContext& ctx, std::span<const std::string> args) {
    if (args.empty()) return ctx.fail("usage: /place <mob_id>  (e.g. /place donkey)");
    std::string name = to_lower(args[0]);
    auto kind = mob_type::from_name(name);
    if (!kind)
        return ctx.fail(fmt::format(
            "unknown mob: '{}' — try cow, pig, sheep, chicken, horse, donkey, mule, rabbit, fox, cat, parrot", name));
    PlayerRecord* p = ctx.player();
    if (!p) return ctx.fail("no player slot to place near");
    std::array<float, 3> pos = {p->position[0] + 2.0f, p->position[1], p->position[2]};
    auto cell = [](float v) {
        // The upper bound is the largest float below 2^31. The integer maximum would round up to
        // 2^31 as a float, and the cast would then overflow.
        return static_cast<std::int32_t>(std::clamp(std::floor(v), -2147483648.0f, 2147483520.0f));
    };
    std::int32_t bx = cell(pos[0]), bz = cell(pos[2]);
    // The column is searched downwards, so the highest non-zero block wins, even if it is a roof
    // over the player. A hit at 63 puts the animal at 64. If nothing is found from 95 to 0, the
    // player's own height is kept.
    for (std::int32_t y = 95; y >= 0; --y) {
        if (ctx.world.get_block(bx, y, bz) != 0) {
            pos[1] = static_cast<float>(y + 1);
            break;
        }
    }
    ctx.success(fmt::format("Placed {} (saved with the world) at ({:.1f}, {:.1f}, {:.1f})", name, pos[0], pos[1], pos[2]));
    return result::PlaceAnimal{pos, *kind};
}

// No player slot is needed, as the command acts on all mobs. The removal itself is left to whoever
// handles the returned result.
CommandResult run_killall(CommandContext& ctx, std::span<const std::string> args) {
    if (!args.empty()) return ctx.fail("usage: /killall");
    ctx.mark_cheat_and_impure();
    ctx.success("Wiping all mobs.");
    return result::KillAllMobs{};
}

// The frame casts the view ray and reports the cart or the miss itself.
CommandResult run_spawncart(CommandContext& ctx, std::span<const std::string>) {
    // The mark is set before the ray is cast, so an attempt that misses counts as well.
    ctx.mark_cheat_and_impure();
    return result::SpawnCart{};
}

// Like /killall it works without a player and only asks for the removal through its result, so the
// message is written before any item is gone.
CommandResult run_clearitems(CommandContext& ctx, std::span<const std::string> args) {
    if (!args.empty()) return ctx.fail("usage: /clearitems");
    ctx.mark_cheat_and_impure();
    ctx.success("Cleared all dropped items.");
    return result::ClearDroppedItems{};
}

}  // namespace morvatel::commands::detail
