// A developer command that generates one column for a seed and prints the
// SHA-256 of its chunk bytes, so generation can be checked and compared
// between builds and machines.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace morvatel {

struct World;

namespace worldgen {

// SHA-256 (lower-case hex) of the six chunks of a column in the stored chunk
// form, lowest first; an absent chunk counts as all zero bytes.
std::string column_digest_hex(const World& world, std::int32_t cx, std::int32_t cz);
// SHA-256 of one chunk's stored bytes, or "absent".
std::string chunk_digest_hex(const World& world, std::int32_t cx, std::int32_t cy, std::int32_t cz);

// SHA-256 of every chunk (its key, then its stored bytes) and every block
// entity (its position, then its record), each in key order.
std::string world_digest_hex(const World& world);

// Generates the (2r+1)^2 columns around (cx, cz) with the loader's steps, in
// row order (z outer, x inner) or the reverse, into `world`.
void generate_area(World& world, std::uint32_t seed, std::int32_t cx, std::int32_t cz, std::int32_t r, bool reverse);
// Largest census radius: 33 x 33 columns, about 110 MB of chunks.
inline constexpr std::int32_t MAX_CENSUS_RADIUS = 16;

// `schem FILE`: "schem NAME W H L CELLS" for a schematic file, or its error
// on err and 1. args excludes the word "schem".
int run_schem_command(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

// `SEED CX CZ --find village|hideout`: the nearest cell holding one, ring by
// ring around the column's cell, as "village GX GZ X Y Z"; 1 when none.
inline constexpr std::int32_t FIND_RINGS = 32;
int run_find_command(std::uint32_t seed, std::int32_t cx, std::int32_t cz, std::string_view what, std::ostream& out,
                     std::ostream& err);

// args excludes the program name. Returns the process exit code.
int run_worldtool(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace worldgen
}  // namespace morvatel
