// Plans by name: /buildguide lays one out to build by hand, /import turns a
// schematic file into one.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "commands/builtins.hpp"
#include "commands/parser.hpp"
#include "sim/state/player_record.hpp"
#include "common/text.hpp"
#include "world/plan_registry.hpp"
#include "world/world.hpp"
#include "worldgen/schem.hpp"

namespace morvatel::commands::detail {

namespace {

// A schematic is compressed; anything bigger than this is not one a player made.
constexpr std::uintmax_t MAX_SCHEM_BYTES = 64ull << 20;

// Only a regular file of sane size: a device such as /dev/zero would never end.
Result<std::vector<std::uint8_t>> read_schem_file(const std::string& path) {
    namespace fs = std::filesystem;
    // The error_code overloads report trouble through ec instead of throwing, so a bad path
    // becomes an ordinary failed result.
    std::error_code ec;
    // status follows symbolic links, so a link is judged by what it points to.
    auto status = fs::status(path, ec);
    if (ec) return fail(ec.message());
    // Directories are tested first to get the system's own message; the next test would refuse
    // them with a vaguer one.
    if (fs::is_directory(status)) return fail(std::strerror(EISDIR));
    if (!fs::is_regular_file(status)) return fail("not a regular file");
    auto size = fs::file_size(path, ec);
    if (ec) return fail(ec.message());
    // The limit must be checked before the buffer is allocated from this size. A file of exactly
    // 67,108,864 bytes still passes.
    if (size > MAX_SCHEM_BYTES) return fail("larger than 64 MiB");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::strerror(errno));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that shrank after its size was taken gives a short count, and without this test the
    // tail of the buffer would be zeros passed off as data.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return fail("the file changed while it was read");
    return bytes;
}

// Bytes that are not UTF-8 become U+FFFD, one per byte.
std::string to_valid_utf8(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // The top bits only propose a length, and valid_utf8 then judges the whole slice. For
        // 0xE2, shifting right by 4 gives 14, so three bytes are tried.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n != 0 && i + n <= s.size() && valid_utf8(s.substr(i, n))) {
            out += s.substr(i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // Stepping a single byte lets the bytes after a bad lead be tried on their own, so
            // valid text right behind it survives.
            ++i;
        }
    }
    return out;
}

// The last component without its last extension; a leading dot starts no extension.
std::string plan_name_of(const std::string& path) {
    // The directory part is cut off before the dot is sought, so a dot in a folder name can't
    // shorten the result. "builds/old.house.schem" gives "old.house", "a.b/castle" gives "castle",
    // and ".schem" stays whole.
    std::string_view name = path;
    if (auto slash = name.find_last_of('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return to_valid_utf8(name);
}

// Rounded down, held to the i32 range; not-a-number is 0.
std::int32_t floor_i32(float v) {
    // clamp would let a NaN through, and converting it to an integer is undefined, so it is caught
    // first.
    if (std::isnan(v)) return 0;
    // The work is done in double because float can't hold 2147483647 exactly. Flooring takes -0.5
    // to -1, where a plain cast would give 0.
    double f = std::floor(static_cast<double>(v));
    return static_cast<std::int32_t>(std::clamp(f, -2147483648.0, 2147483647.0));
}

}  // namespace

// The first argument is tried as a keyword before any plan is looked up, so list, off and stop win
// over a plan whose name begins with that word. No arguments means list.
CommandResult run_buildguide(CommandContext& ctx, std::span<const std::string> args) {
    std::string keyword = args.empty() ? "list" : to_lower(args[0]);
    if (keyword == "list") {
        std::string names;
        for (const RegistryEntry& e : ctx.world.plans.entries) names += (names.empty() ? "" : ", ") + e.plan.name;
        ctx.success(names.empty() ? "No blueprints available." : fmt::format("Blueprints: {}", names));
        return result::Changed{};
    }
    if (keyword == "off" || keyword == "stop") {
        ctx.success("Build-guide off.");
        return result::StopBuildGuide{};
    }
    // The parser has split the name at its spaces, so it is put back together with single ones.
    // The case is kept as typed, since only the keyword copy was lowered.
    std::string name;
    for (const std::string& a : args) name += (name.empty() ? "" : " ") + a;
    const PlayerRecord* p = ctx.player();
    if (!p) return ctx.fail("no player");
    BlockPos anchor{floor_i32(p->position[0]), floor_i32(p->position[1]), floor_i32(p->position[2])};
    const RegistryEntry* e = ctx.world.plans.find_by_plan_name(name);
    if (!e) return ctx.fail(fmt::format("No blueprint named '{}' (try /buildguide list)", name));
    ctx.success(fmt::format("Build-guide '{}' projected at ({}, {}, {}) — {} blocks. White ghosts = place here.", name,
                            anchor.x, anchor.y, anchor.z, e->plan.cells.size()));
    // The result carries the plan's name and anchor, not the registry pointer, so it doesn't
    // depend on the entry staying where it is.
    return result::StartBuildGuide{name, anchor};
}

// The file is read, named, parsed, sorted into a category and then added. Each failure returns
// before the registry is touched, so a bad file leaves the plans as they were.
CommandResult run_import(CommandContext& ctx, std::span<const std::string> args) {
    if (args.empty()) return ctx.fail("usage: /import <path-to.schem>");
    std::string path;
    // Rejoining lets a path with single spaces be typed without quotes; a run of several spaces
    // survives only inside quotes.
    for (const std::string& a : args) path += (path.empty() ? "" : " ") + a;
    auto bytes = read_schem_file(path);
    if (!bytes) return ctx.fail(fmt::format("Can't read '{}': {}", path, bytes.error()));
    std::string name = plan_name_of(path);
    auto plan = schematic::parse_schem(*bytes, name);
    if (!plan) return ctx.fail(fmt::format("Import failed: {}", plan.error()));
    // The block count and the category must be taken before the plan is moved into the registry
    // below.
    std::size_t blocks = plan->cells.size();
    PlanCategory category = plan_registry::infer_category(plan->cells);
    ctx.world.plans.add(std::move(*plan), category);
    ctx.success(fmt::format("Imported '{}' ({} blocks). Use /buildguide {}", name, blocks, name));
    return result::Changed{};
}

}  // namespace morvatel::commands::detail
