// /ws: the Workshop from the chat line — place, paint, pump and pin projects,
// reshape a block from a build, and stage designs for sharing.
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "commands/builtins.hpp"
#include "commands/parser.hpp"
#include "commands/workshop_desk.hpp"
#include "common/text.hpp"
#include "models/entity_model.hpp"
#include "sim/state/player_record.hpp"
#include "sim/plans/workshop.hpp"
#include "world/block_ids.hpp"

namespace morvatel::commands::detail {

namespace {

// Gives one failure two forms: the line is shown to the player, while the short code travels in
// the returned error for the caller.
CommandResult refuse(CommandContext& ctx, std::string line, std::string code) {
    ctx.error(std::move(line));
    return result::Error{std::move(code)};
}

// Matches the whole name exactly, so callers lower-case it first. Several names may share a
// target: "wood" and "log" both give the oak log. Mobs need their "mob:" prefix, and an unlisted
// name gives nullopt, which callers turn into a refusal.
std::optional<WorkshopTarget> target_by_name(std::string_view name) {
    struct Entry {
        std::string_view name;
        WorkshopTarget target;
    };
    auto blk = [](std::uint16_t id) { return WorkshopTarget{WorkshopTarget::Block{id}}; };
    auto mob = [](MobType m) { return WorkshopTarget{WorkshopTarget::Mob{m}}; };
    const Entry table[] = {
        {"stone", blk(block::STONE)},        {"dirt", blk(block::DIRT)},         {"grass", blk(block::GRASS)},
        {"sand", blk(block::SAND)},          {"wood", blk(block::OAK_LOG)},      {"log", blk(block::OAK_LOG)},
        {"flower", blk(block::CORNFLOWER)},  {"cornflower", blk(block::CORNFLOWER)},
        {"poppy", blk(block::FIELD_POPPY)},  {"buttercup", blk(block::BUTTERCUP)},
        {"mob:cow", mob(MobType::Cow)},      {"mob:chicken", mob(MobType::Chicken)},
        {"mob:pig", mob(MobType::Pig)},      {"mob:sheep", mob(MobType::Sheep)},
    };
    for (const auto& e : table)
        if (e.name == name) return e.target;
    return std::nullopt;
}

// Text for the project list, such as Block(5) for block id 5. A target that is neither block nor
// mob falls through to Avatar.
std::string debug_form(const WorkshopTarget& t) {
    if (const auto* b = std::get_if<WorkshopTarget::Block>(&t.v)) return fmt::format("Block({})", b->block_id);
    if (const auto* m = std::get_if<WorkshopTarget::Mob>(&t.v)) return fmt::format("Mob({})", mob_type_name(m->mob));
    return "Avatar";
}

// Never less than 1, so part 0 is valid even for an empty model, edit() can print "limit - 1"
// without wrapping below zero, and paint() covers at least one part.
std::size_t mob_parts(MobType m) { return std::max<std::size_t>(mob_model(m).size(), 1); }

// Accepts a token only if all of it is a number that fits T. For an 8-bit T, "255" parses, while
// "256" fails as out of range and "12x" fails because parsing stops before the end. An empty token
// also gives nullopt.
template <class T>
std::optional<T> parse_unsigned(std::string_view t, bool plus_allowed) {
    // At most one plus is dropped, and only where the caller allows it: "+7" becomes 7, but "++7"
    // still starts with a sign and is refused by the next check.
    if (plus_allowed && !t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.front() == '+' || t.front() == '-') return std::nullopt;
    T v{};
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
    return v;
}

// Truncated toward zero, saturating; not-a-number is 0.
std::int32_t truncate_i32(float v) {
    if (std::isnan(v)) return 0;
    // As a float this bound rounds up to 2147483648, so every value that gets past both
    // comparisons fits the integer and the cast is defined.
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Position of the acting player as whole numbers, or the origin when the slot is out of range or
// holds no player. With floored set, -0.5 becomes -1, the cell that contains it; without it,
// truncation gives 0.
Cell3 feet(const CommandContext& ctx, bool floored) {
    if (ctx.slot >= ctx.slots.size() || !ctx.slots[ctx.slot].player) return {0, 0, 0};
    const auto& p = ctx.slots[ctx.slot].player->position;
    auto f = [&](float v) { return truncate_i32(floored ? std::floor(v) : v); };
    return {f(p[0]), f(p[1]), f(p[2])};
}

// The project a sub-command means: the given id, or the last one when none parses.
std::optional<std::uint32_t> chosen_id(const WorkshopProjects& list, std::span<const std::string> args, std::size_t at) {
    // A token that does not parse is not an error here; it falls through to the newest project. An
    // id that parses is returned unchecked, so callers still have to look it up. Nullopt comes
    // back only when no id parses and the list is empty.
    if (at < args.size())
        if (auto id = parse_unsigned<std::uint32_t>(args[at], true)) return id;
    if (list.projects.empty()) return std::nullopt;
    return list.projects.back().id;
}

// The world's designs as the blob others adopt; empty when it cannot be written.
std::vector<std::uint8_t> designs_blob(const OverrideRegistry& registry) {
    auto bytes = registry.set.to_blob_bytes();
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

// True as soon as one block has an active design. Designs that are stored but not active do not
// count, so after a revert there may be nothing to publish although the registry still holds
// designs.
bool has_designs(const OverrideRegistry& registry) {
    for (const auto& [id, lib] : registry.set.block_designs)
        if (lib.active_design()) return true;
    return false;
}

// Adds a project at the player's feet and reports its new id, which the later paint and pin steps
// take. The target is resolved before anything is added, so an unknown name leaves the project
// list and the cheats mark untouched.
CommandResult place(CommandContext& ctx, WorkshopDesk& desk, std::span<const std::string> args) {
    if (args.size() < 2) return refuse(ctx, "usage: /ws place <asset>", "missing asset");
    const std::string name = to_lower(args[1]);
    auto target = target_by_name(name);
    if (!target)
        return refuse(ctx, fmt::format("unknown asset '{}' (try flower, poppy, stone, mob:cow)", name), "unknown asset");
    const std::uint32_t id = workshop::add(desk.projects, *target, 0, feet(ctx, false));
    ctx.cheats_used = true;
    ctx.success(fmt::format("Placed Workshop project #{0} ({1}). /ws paint {0} <r> <g> <b>, then /ws pin {0}.", id, name));
    return result::Changed{};
}

// Checks the asset and part, then hands the painter its name, part and a packed number. It creates
// no project and needs no desk.
CommandResult edit(CommandContext& ctx, std::span<const std::string> args) {
    if (args.size() < 2) return refuse(ctx, "usage: /ws edit <block|mob:cow [part]>", "missing asset");
    const std::string name = to_lower(args[1]);
    auto target = target_by_name(name);
    if (!target) return refuse(ctx, fmt::format("unknown asset '{}'", name), "unknown asset");
    std::uint8_t part = 0;
    std::uint32_t bits = 0;
    if (const auto* m = std::get_if<WorkshopTarget::Mob>(&target->v)) {
        // A part that does not parse counts as part 0, whereas one that parses but lies past the
        // model's last part is refused below.
        if (args.size() > 2) part = parse_unsigned<std::uint8_t>(args[2], false).value_or(0);
        const std::size_t limit = mob_parts(m->mob);
        if (part >= limit) return refuse(ctx, fmt::format("{} has parts 0..{}", name, limit - 1), "bad part");
        // Bit 0 marks a mob, bits 8 to 15 hold the part and the mob type starts at bit 16. Part 2
        // of a mob type with value 3 gives 1 + 512 + 196608 = 0x30201. Widening the part first
        // keeps the shift in unsigned 32-bit arithmetic.
        bits = 1u | (std::uint32_t{part} << 8) | (static_cast<std::uint32_t>(m->mob) << 16);
    } else if (const auto* b = target->block()) {
        // Blocks leave bit 0 clear, which is what tells them apart from mobs; block id 5 packs to
        // 0x50000.
        bits = std::uint32_t{b->block_id} << 16;
    }
    ctx.cheats_used = true;
    ctx.success(fmt::format("Opening the painter for {} — paint the faces, then Pin.", name));
    return result::OpenPainter{name, part, bits};
}

// Fills a project with one opaque colour and leaves it unpinned until pin() applies it. All checks
// on id, colour and target come before the first write, so a refusal changes nothing. For 255 128
// 0 the packed colour is 0xFF0080FF, with red in the lowest byte.
CommandResult paint(CommandContext& ctx, WorkshopDesk& desk, std::span<const std::string> args) {
    std::span<const std::string> rest = args.subspan(1);
    std::optional<std::uint32_t> id;
    // Four or more values mean the first is the id, and three mean a bare colour. The first of
    // four is dropped even when it does not parse, in which case the newest project is painted
    // with the other three.
    if (rest.size() >= 4) {
        id = parse_unsigned<std::uint32_t>(rest[0], true);
        rest = rest.subspan(1);
    }
    if (!id) {
        if (desk.projects.projects.empty())
            return refuse(ctx, "no project to paint — /ws place <asset> first", "no project");
        id = desk.projects.projects.back().id;
    }
    if (rest.size() < 3) return refuse(ctx, "usage: /ws paint [id] <r> <g> <b>  (0–255)", "need r g b");
    // The 8-bit parse doubles as the range check: 256 or -1 yields nullopt and is refused with the
    // same message as a word.
    auto r = parse_unsigned<std::uint8_t>(rest[0], false), g = parse_unsigned<std::uint8_t>(rest[1], false),
         b = parse_unsigned<std::uint8_t>(rest[2], false);
    if (!r || !g || !b) return refuse(ctx, "r g b must be 0–255", "bad rgb");
    WorkshopProject* p = workshop::find(desk.projects, *id);
    if (!p) return refuse(ctx, fmt::format("no project #{}", *id), "no such project");
    if (p->target.is_avatar())
        return refuse(ctx, "the avatar mannequin is painted in-world, not with /ws paint", "avatar not paintable via /ws");
    // Bytes in memory order R, G, B, A.
    const AuthoredFaces faces =
        AuthoredFaces::solid(std::uint32_t(*r) | std::uint32_t(*g) << 8 | std::uint32_t(*b) << 16 | 0xFF000000u);
    // A mob's paint is a list of part and faces pairs, so the colour is repeated for every part
    // index. Other targets take a single set of faces.
    if (const auto* m = std::get_if<WorkshopTarget::Mob>(&p->target.v)) {
        WorkshopPaint::Mob parts;
        for (std::size_t i = 0; i < mob_parts(m->mob); ++i) parts.parts.emplace_back(static_cast<std::uint8_t>(i), faces);
        p->paint.v = std::move(parts);
    } else {
        p->paint.v = WorkshopPaint::Faces{faces};
    }
    ctx.cheats_used = true;
    ctx.success(fmt::format("Painted project #{0} ({1},{2},{3}). /ws pin {0} to apply everywhere.", *id, *r, *g, *b));
    return result::Changed{};
}

// Moves a project's inflation one step within 0 to 6, upward or downward. Pinned projects and
// steps past either end leave it as it was, and the player is told so.
CommandResult pump(CommandContext& ctx, WorkshopDesk& desk, std::span<const std::string> args, bool up) {
    if (desk.projects.projects.empty()) return refuse(ctx, "no project — /ws place <asset> first", "no project");
    // The dereference relies on the empty check above: with at least one project, chosen_id()
    // always returns an id. That id may still match no project, hence the lookup that follows.
    const std::uint32_t id = *chosen_id(desk.projects, args, 1);
    WorkshopProject* p = workshop::find(desk.projects, id);
    if (!p) return refuse(ctx, fmt::format("no project #{}", id), "no such project");
    bool changed = false;
    if (p->state != ProjectState::Pinned) {
        if (up && p->inflation < 6) {
            // Any successful pump marks the project BlownUp. Deflating keeps that state until the
            // count reaches zero, so going from 2 to 1 stays BlownUp and going from 1 to 0 makes
            // it Parked.
            ++p->inflation;
            p->state = ProjectState::BlownUp;
            changed = true;
        } else if (!up && p->inflation > 0) {
            if (--p->inflation == 0) p->state = ProjectState::Parked;
            changed = true;
        }
    }
    if (changed) ctx.success(fmt::format("Project #{} inflation → {}", id, p->inflation));
    else ctx.info(fmt::format("Project #{} unchanged (inflation {})", id, p->inflation));
    return result::Changed{};
}

// Takes one of two routes. A project with an edit in the locked blow-up phase is passed on by id
// for the caller to commit; any other project has its paint written into the world's overrides
// here, and the result asks for the designs to be reapplied.
CommandResult pin(CommandContext& ctx, WorkshopDesk& desk, std::span<const std::string> args) {
    if (desk.projects.projects.empty()) return refuse(ctx, "no project to pin — /ws place <asset> first", "no project");
    const std::uint32_t id = *chosen_id(desk.projects, args, 1);
    WorkshopProject* p = workshop::find(desk.projects, id);
    if (!p) return refuse(ctx, fmt::format("no project #{}", id), "no such project");
    // This test has to come before the paint route, which would otherwise handle a locked edit as
    // ordinary paint. The project's own state is not changed on this path.
    if (p->edit && p->blow_up && p->blow_up->phase == BlowUpPhase::Locked) {
        ctx.cheats_used = true;
        ctx.success(fmt::format("Pinned project #{} — every instance of that block wears your design.", id));
        return result::CommitLockedCell{id};
    }
    // The commit runs before the state changes, so a project that cannot be committed keeps its
    // state and inflation.
    if (!workshop::commit_project_override(*p, ctx.world.adopted_overrides, workshop::FIRST_DESIGN_LAYER))
        return refuse(ctx, fmt::format("project #{0} has no paint yet — /ws paint {0} <r> <g> <b> first", id),
                      "nothing to pin");
    // From here on pump() refuses to change the project, since it skips anything Pinned; resetting
    // the inflation means it is pinned at its unpumped size.
    p->state = ProjectState::Pinned;
    p->inflation = 0;
    ctx.cheats_used = true;
    ctx.success(fmt::format("Pinned project #{} — every instance of that asset is reskinned.", id));
    return result::ReapplyDesigns{};
}

// Captures the build around the player and returns it as the new form of a block type. Nothing is
// applied here: the plan and the block id go back to the caller in the result.
CommandResult reshape(CommandContext& ctx, std::span<const std::string> args) {
    if (args.size() < 2)
        return refuse(ctx, "usage: /ws reshape <block-asset>  (build the form at your feet first)", "missing asset");
    const std::string name = to_lower(args[1]);
    auto target = target_by_name(name);
    if (!target) return refuse(ctx, fmt::format("unknown asset '{}'", name), "unknown asset");
    // Null for targets that are not blocks, so mob names are known assets but are still refused
    // here.
    const auto* blk = target->block();
    if (!blk) return refuse(ctx, "reshape is blocks-only in v1 (mob reshape = #19, parked)", "mob reshape unsupported");
    // Uses the floored position because the capture is about cells: at x = -0.5 the player stands
    // in cell -1, not cell 0.
    auto plan = workshop::capture_box_as_plan(ctx.world, feet(ctx, true), 16);
    if (!plan || plan->cells.empty())
        return refuse(ctx, "nothing to capture — build the new form at your feet first", "empty capture");
    ctx.cheats_used = true;
    // The cell count has to be read before the plan is moved into the result below.
    ctx.success(fmt::format("Reshaped {}: every instance now renders your {}-cell build.", name, plan->cells.size()));
    return result::ReshapeBlock{std::move(*plan), blk->block_id};
}

CommandResult list_projects(CommandContext& ctx, const WorkshopDesk& desk) {
    if (desk.projects.projects.empty()) ctx.info("No Workshop projects yet. /ws place <asset> to start.");
    for (const WorkshopProject& p : desk.projects.projects)
        ctx.info(fmt::format("#{} {} inflation={} {}{}", p.id, debug_form(p.target), p.inflation,
                             std::holds_alternative<WorkshopPaint::Unpainted>(p.paint.v) ? "" : "painted ",
                             p.state == ProjectState::Pinned ? "(pinned)" : "(parked)"));
    return result::Changed{};
}

// Sharing takes two calls: the first stages a name on the desk, and "confirm" uses it up. In
// between, any other subcommand makes run_workshop() drop the staged name.
CommandResult publish(CommandContext& ctx, WorkshopDesk& desk, std::span<const std::string> args) {
    if (args.size() > 1 && args[1] == "confirm") {
        // The name is taken and cleared in one step, before the other checks. One staging
        // therefore allows one confirm, and a confirm refused for want of designs must be staged
        // again.
        auto name = std::exchange(desk.pending_publish, std::nullopt);
        if (!name) return refuse(ctx, "nothing staged to share — /ws publish <name> first", "no pending publish");
        if (!has_designs(ctx.world.adopted_overrides))
            return refuse(ctx, "nothing to publish yet — pin a redesign first", "empty override set");
        ctx.info(fmt::format("Nothing was uploaded: “{}” stays on this computer.", *name));
        return result::PublishDesigns{*name, designs_blob(ctx.world.adopted_overrides)};
    }
    // Checked before staging and again on confirm, because the designs belong to the world and not
    // to the staged name.
    if (!has_designs(ctx.world.adopted_overrides))
        return refuse(ctx, "nothing to publish yet — pin a redesign first (/ws pin)", "empty override set");
    std::string name;
    // Joins the remaining words with single spaces, so "/ws publish Red Barn" stages "Red Barn".
    // Without any words the default name below is used.
    for (std::size_t i = 1; i < args.size(); ++i) name += (i > 1 ? " " : "") + args[i];
    if (name.empty()) name = "My redesign";
    desk.pending_publish = name;
    // Nothing is uploaded in this build; the confirm step stays so a challenge that asks for a publish can count it.
    ctx.info(fmt::format("Publishing is not available in this build: “{}” stays on this computer. Type /ws publish "
                         "confirm to go through the step anyway.",
                         name));
    return result::Changed{};
}

// Exactly 64 hex digits once trimmed, lower-cased; an npub is not a key here.
std::optional<std::string> normalize_pubkey(std::string_view text) {
    std::string_view t = trim(text);
    if (t.size() != 64) return std::nullopt;
    for (char c : t)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return to_lower(t);
}

// Serves both follow and unfollow through one flag. The messages repeat the key as typed, while
// the result carries the trimmed, lower-case form so that equal keys compare equal.
CommandResult follow(CommandContext& ctx, std::span<const std::string> args, bool on) {
    if (args.size() < 2) return refuse(ctx, "usage: /ws follow <npub>", "missing npub");
    auto key = normalize_pubkey(args[1]);
    if (!key) return refuse(ctx, "not a valid npub or pubkey", "bad pubkey");
    ctx.success(on ? fmt::format("Following {} — their shared redesigns will show in /ws browse.", args[1])
                   : fmt::format("Unfollowed {}.", args[1]));
    return result::FollowAuthor{*key, on};
}

CommandResult adopt(CommandContext& ctx, const WorkshopDesk& desk, std::span<const std::string> args) {
    if (args.size() < 2) return refuse(ctx, "usage: /ws adopt <number from /ws browse>", "missing id");
    auto n = parse_unsigned<std::size_t>(args[1], false);
    if (!n) return refuse(ctx, "adopt takes a number from /ws browse", "bad id");
    // Numbers count from zero: with three browsed entries, 0 to 2 are accepted and 3 is refused.
    // An empty list refuses every number.
    if (*n >= desk.browse_entries.size())
        return refuse(ctx, "nothing to adopt at that number — /ws browse first", "no browse cache");
    // Nothing is fetched in this build: the answer says so rather than
    // promising an adoption that never comes.
    ctx.info("Published redesigns are web-only — nothing is fetched here.");
    return result::AdoptDesign{desk.browse_entries[*n].reference};
}

}  // namespace

// Picks the handler by the lower-cased first word. Handlers receive the full argument list, so
// args[0] is still the subcommand and their own values start at index 1; paint() relies on that
// word being there when it takes its subspan.
CommandResult run_workshop(CommandContext& ctx, std::span<const std::string> args) {
    if (args.empty()) return refuse(ctx, "usage: /ws place|paint|pump|deflate|pin|list|revert", "missing subcommand");
    if (!ctx.workshop) return ctx.fail("the Workshop can't be used here");
    WorkshopDesk& desk = *ctx.workshop;
    const std::string sub = to_lower(args[0]);
    // Every other subcommand, even an unknown one, cancels a staged publish, so a later confirm
    // can't act on a forgotten name.
    if (sub != "publish") desk.pending_publish.reset();

    if (sub == "place") return place(ctx, desk, args);
    if (sub == "edit") return edit(ctx, args);
    if (sub == "paint") return paint(ctx, desk, args);
    if (sub == "pump" || sub == "deflate") return pump(ctx, desk, args, sub == "pump");
    if (sub == "pin") return pin(ctx, desk, args);
    if (sub == "reshape") return reshape(ctx, args);
    if (sub == "list") return list_projects(ctx, desk);
    if (sub == "publish") return publish(ctx, desk, args);
    if (sub == "follow" || sub == "unfollow") return follow(ctx, args, sub == "follow");
    if (sub == "adopt") return adopt(ctx, desk, args);
    if (sub == "play") {
        // Animation turns on unless the word is 0, off or false. A missing or unrecognised word
        // therefore means on.
        const bool on = args.size() < 2 || !(to_lower(args[1]) == "0" || to_lower(args[1]) == "off" ||
                                             to_lower(args[1]) == "false");
        ctx.cheats_used = true;
        ctx.success(on ? "Mannequins now animate (walk preview)." : "Mannequins stand still.");
        return result::SetMannequinAnimation{on};
    }
    if (sub == "revert") {
        // The designs stay in the wardrobe; only what is worn goes back to stock.
        OverrideRegistry& mine = ctx.world.adopted_overrides;
        // The ids are gathered first so that the map is not being walked while
        // clear_block_active() works on the same registry.
        std::vector<std::uint16_t> worn;
        for (const auto& [block, lib] : mine.set.block_designs)
            if (lib.active) worn.push_back(block);
        for (std::uint16_t block : worn) mine.clear_block_active(block, workshop::FIRST_DESIGN_LAYER);
        ctx.cheats_used = true;
        ctx.success("Reverted all reskins — assets back to stock art.");
        return result::ReapplyDesigns{};
    }
    if (sub == "gallery") {
        if (!ctx.world.is_workshop)
            return refuse(ctx, "the Wardrobe is a Workshop tool — open it inside the Workshop", "not in workshop");
        ctx.cheats_used = true;
        ctx.success("Opening the Wardrobe — your design gallery.");
        return result::OpenWardrobe{};
    }
    if (sub == "following") {
        ctx.info("Fetching who you follow…");
        return result::ListFollowing{};
    }
    if (sub == "browse") {
        // No key means browsing without an author filter, so the empty optional is passed on. A
        // key that was given but is malformed is refused instead of being treated as absent.
        std::optional<std::string> key;
        if (args.size() > 1) {
            key = normalize_pubkey(args[1]);
            if (!key) return refuse(ctx, "not a valid npub or pubkey", "bad pubkey");
        }
        ctx.info("Browsing published redesigns…");
        return result::BrowseDesigns{key};
    }
    return refuse(ctx, fmt::format("unknown /ws subcommand '{}'", sub), "unknown subcommand");
}

}  // namespace morvatel::commands::detail
