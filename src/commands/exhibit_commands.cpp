// /exhibit: hangs, stands, moves and edits the world's pictures.
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "commands/builtins.hpp"
#include "commands/parser.hpp"
#include "common/text.hpp"
#include "save/worlds_folder.hpp"
#include "sim/state/player_record.hpp"
#include "world/exhibit.hpp"

namespace morvatel::commands::detail {

namespace {

constexpr std::string_view USAGE =
    "usage: /exhibit place <image> <wall|standing> [w] [h] | list | move <i> | resize <i> <w> <h> | yaw <i> <deg> | "
    "image <i> <ref> | label <i> <text> | delete <i>";
// Pi / 180: the yaw subcommand takes degrees, but the list stores radians.
constexpr float DEG_TO_RAD = 0.017453292f;

// Reads a zero-based list index: one leading '+' may stand in front, then digits only. "+7" gives
// 7, while "-1", "3a", an empty text and a number too large for size_t give nothing.
std::optional<std::size_t> parse_index(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    for (char c : t)
        if (c < '0' || c > '9') return std::nullopt;
    std::size_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
    return v;
}

// Any f32 text, "nan" and "inf" included; too large reads as infinity.
std::optional<float> parse_number(std::string_view t) {
    // from_chars accepts no leading '+', so one is dropped here, except when another sign follows:
    // "+-5" keeps its '+' and is refused below.
    if (t.size() > 1 && t.front() == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    float v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Left-over text is refused before the range is looked at, so "1e50" becomes infinity while
    // "1e50x" is no number at all.
    if (end != t.data() + t.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return t.front() == '-' ? -INFINITY : INFINITY;
    if (ec != std::errc{}) return std::nullopt;
    return v;
}

// A missing argument and an unreadable one look the same to the caller, which then picks a default
// (place) or answers with the usage line (resize, yaw).
std::optional<float> arg_number(std::span<const std::string> args, std::size_t i) {
    return i < args.size() ? parse_number(args[i]) : std::nullopt;
}

// NaN compares false, so it is refused like zero.
bool good_size(float w, float h) { return w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h); }

// The picture is looked up by this very name: one that the lookup would clean
// into another name would show a different file or none.
bool plain_file_name(std::string_view ref) {
    return save::sanitize_image_ref(ref) == ref && ref.find("..") == std::string_view::npos;
}
constexpr std::string_view NOT_PLAIN = "image reference must be a plain file name (letters, digits, '-', '_', '.')";

// Works out where a picture would go from the block and face the player aims at. Both place and
// move use it, so they follow the same placement rules. A slot without a player counts as yaw 0.
std::variant<Placement, ExhibitError> place_here(CommandContext& ctx, bool standing) {
    const CommandSlot& s = ctx.slots[ctx.slot];
    float yaw = s.player ? s.player->yaw : 0.0f;
    return exhibit::resolve_placement(s.target, s.normal, standing, yaw);
}

CommandResult fail_code(CommandContext& ctx, ExhibitError e) { return ctx.fail(std::string(exhibit::explain(e))); }

// Every check comes before the list is touched, so a refused picture leaves nothing behind.
// args[0] is the subcommand itself, which puts the image at 1, the mode at 2 and the size at 3 and
// 4: "place map.png wall 3" asks for a width of 3 and keeps the default height of 2.
CommandResult place(CommandContext& ctx, std::vector<Exhibit>& list, std::span<const std::string> args) {
    if (args.size() < 2 || trim(args[1]).empty()) return ctx.fail("usage: /exhibit place <image> <wall|standing> [w] [h]");
    std::string mode = args.size() > 2 ? to_lower(args[2]) : std::string();
    bool standing = false;
    // A missing mode is empty text and ends in the refusal below, so the presentation has no
    // default.
    if (mode == "s" || mode == "stand" || mode == "standing") standing = true;
    else if (mode != "w" && mode != "wall") return ctx.fail("presentation must be 'wall' or 'standing'");
    // A size that is not a number keeps the default; "nan" and "inf" are numbers, not sizes.
    float w = arg_number(args, 3).value_or(2.0f), h = arg_number(args, 4).value_or(2.0f);
    if (!good_size(w, h)) return fail_code(ctx, ExhibitError::BadSize);
    if (!plain_file_name(args[1])) return ctx.fail(std::string(NOT_PLAIN));
    auto at = place_here(ctx, standing);
    if (auto* e = std::get_if<ExhibitError>(&at)) return fail_code(ctx, *e);
    const Placement& p = std::get<Placement>(at);
    Exhibit ex;
    ex.x = p.x;
    ex.y = p.y;
    ex.z = p.z;
    ex.yaw = p.yaw;
    ex.presentation = standing ? Presentation::Standing : Presentation::Wall;
    ex.image_ref = args[1];
    ex.width = w;
    ex.height = h;
    list.push_back(std::move(ex));
    // The new picture is last in the list, so its index is the size minus one: the first one
    // placed is #0.
    ctx.success(fmt::format("Placed exhibit #{} at ({}, {}, {}).", list.size() - 1, p.x, p.y, p.z));
    return result::Changed{};
}

// The numbers printed are the positions in the list, the same ones that move, resize, yaw, image,
// label and delete take.
CommandResult list_all(CommandContext& ctx, const std::vector<Exhibit>& list) {
    if (list.empty()) ctx.info("No exhibits placed yet. Use /exhibit place.");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Exhibit& e = list[i];
        ctx.info(fmt::format("#{} [{}] '{}' {}×{} @({}, {}, {}) — \"{}\"", i,
                             e.presentation == Presentation::Standing ? "standing" : "wall", e.image_ref, e.width,
                             e.height, e.x, e.y, e.z, e.label));
    }
    return result::Unchanged{};
}

}  // namespace

// Runs one subcommand, whose name may be typed in any case. Edits that succeed give Changed, the
// listing gives Unchanged, and refusals go through ctx.fail. With no arguments the usage line
// comes first, even where the host keeps no pictures.
CommandResult run_exhibit(CommandContext& ctx, std::span<const std::string> args) {
    if (args.empty()) return ctx.fail(std::string(USAGE));
    if (!ctx.exhibits) return ctx.fail("exhibits can't be placed here");
    std::vector<Exhibit>& list = *ctx.exhibits;
    std::string sub = to_lower(args[0]);
    std::optional<std::size_t> index;
    // Parsed once for all subcommands. place and list ignore it, as the second word of place is an
    // image name; the others refuse an empty index with their own usage line.
    if (args.size() > 1) index = parse_index(args[1]);

    if (sub == "place") return place(ctx, list, args);
    if (sub == "list") return list_all(ctx, list);
    if (sub == "move") {
        if (!index) return ctx.fail("usage: /exhibit move <index>");
        if (*index >= list.size()) return fail_code(ctx, ExhibitError::NoSuchIndex);
        Exhibit& e = list[*index];
        // The picture keeps its own presentation, and only position and yaw come from where the
        // player looks now. The index must be checked before this, since the presentation is read
        // from the entry.
        auto at = place_here(ctx, e.presentation == Presentation::Standing);
        if (auto* err = std::get_if<ExhibitError>(&at)) return fail_code(ctx, *err);
        const Placement& p = std::get<Placement>(at);
        e.x = p.x;
        e.y = p.y;
        e.z = p.z;
        e.yaw = p.yaw;
        ctx.success(fmt::format("Moved exhibit #{} to ({}, {}, {}).", *index, p.x, p.y, p.z));
        return result::Changed{};
    }
    if (sub == "resize") {
        // Unlike in place, a size has no default here. "nan" and "inf" pass the next test as
        // numbers and are then refused by good_size.
        auto w = arg_number(args, 2), h = arg_number(args, 3);
        if (!index || !w || !h) return ctx.fail("usage: /exhibit resize <index> <width> <height>");
        if (!good_size(*w, *h)) return fail_code(ctx, ExhibitError::BadSize);
        if (*index >= list.size()) return fail_code(ctx, ExhibitError::NoSuchIndex);
        list[*index].width = *w;
        list[*index].height = *h;
        ctx.success(fmt::format("Exhibit #{} resized to {}×{}.", *index, *w, *h));
        return result::Changed{};
    }
    if (sub == "yaw") {
        // A turn that is not finite would reach the quads and the picking.
        auto deg = arg_number(args, 2);
        if (deg && !std::isfinite(*deg)) deg.reset();
        if (!index || !deg) return ctx.fail("usage: /exhibit yaw <index> <degrees>");
        if (*index >= list.size()) return fail_code(ctx, ExhibitError::NoSuchIndex);
        // 90 degrees is stored as about 1.5708; the answer below repeats the degrees as typed.
        list[*index].yaw = *deg * DEG_TO_RAD;
        ctx.success(fmt::format("Exhibit #{} oriented to {}°.", *index, *deg));
        return result::Changed{};
    }
    if (sub == "image") {
        if (!index || args.size() < 3) return ctx.fail("usage: /exhibit image <index> <image_ref>");
        const std::string& ref = args[2];
        // A blank reference skips the file name test and goes on to apply_set_image, which also
        // judges whether the index exists.
        if (!trim(ref).empty() && !plain_file_name(ref)) return ctx.fail(std::string(NOT_PLAIN));
        if (auto err = exhibit::apply_set_image(list, *index, ref)) return fail_code(ctx, *err);
        ctx.success(fmt::format("Exhibit #{} image set to '{}'.", *index, ref));
        return result::Changed{};
    }
    if (sub == "label") {
        if (!index) return ctx.fail("usage: /exhibit label <index> <text>");
        std::string label;
        // The words arrive split, so they are joined again with single spaces: "label 3 Old mill"
        // gives "Old mill". With no words after the index the label is empty.
        for (std::size_t i = 2; i < args.size(); ++i) label += (i > 2 ? " " : "") + args[i];
        if (auto err = exhibit::apply_set_label(list, *index, label)) return fail_code(ctx, *err);
        ctx.success(fmt::format("Exhibit #{} labelled \"{}\".", *index, label));
        return result::Changed{};
    }
    if (sub == "delete" || sub == "del" || sub == "remove") {
        if (!index) return ctx.fail("usage: /exhibit delete <index>");
        // The removed entry is handed back, so the answer can still name its image after it has
        // left the list.
        auto removed = exhibit::apply_delete(list, *index);
        if (!removed) return fail_code(ctx, ExhibitError::NoSuchIndex);
        ctx.success(fmt::format("Deleted exhibit #{} ('{}').", *index, removed->image_ref));
        return result::Changed{};
    }
    return ctx.fail(fmt::format("unknown subcommand '{}'. {}", sub, USAGE));
}

}  // namespace morvatel::commands::detail
