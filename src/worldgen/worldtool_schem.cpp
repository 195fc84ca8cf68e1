/*
 * Reads one schematic file, parses it and prints a single line with its name, three dimensions and
 * cell count. A wrong number of arguments returns 2, a failed read or parse returns 1 with the
 * reason on err, and success returns 0.
 */
#include <filesystem>
#include <ostream>

#include "common/files.hpp"
#include "worldgen/schem.hpp"
#include "worldgen/worldtool.hpp"

namespace morvatel::worldgen {

int run_schem_command(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) {
        err << "usage: morvatel-worldtool schem FILE\n";
        return 2;
    }
    std::filesystem::path path(args[0]);
    // A compressed file larger than the inflate cap cannot be a valid schematic.
    auto bytes = read_file(path, schematic::MAX_INFLATED);
    if (!bytes) {
        err << bytes.error() << '\n';
        return 1;
    }
    // The file name without its directory and extension goes in beside the bytes.
    auto plan = schematic::parse_schem(*bytes, path.stem().string());
    if (!plan) {
        err << plan.error() << '\n';
        return 1;
    }
    out << "schem " << plan->name << ' ' << int{plan->width} << ' ' << int{plan->height} << ' ' << int{plan->depth}
        << ' ' << plan->cells.size() << '\n';
    return 0;
}

}  // namespace morvatel::worldgen
