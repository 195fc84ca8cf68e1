/*
 * Generates columns from a seed and prints hashes or block counts of the result, so that two runs
 * can be compared as text. run_worldtool picks the mode: schem and --find are handed on, --census
 * goes to run_census, and otherwise one column is generated and hashed. Both generating modes
 * check their options before they generate, and bad usage ends with a message on err and exit code
 * 2. The digests hash stored bytes in a fixed order, so they don't depend on how the world keeps
 * its chunks.
 */
#include "worldgen/worldtool.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include "common/binary.hpp"
#include "world/block.hpp"

#include "common/encoding.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/column_gen.hpp"

namespace morvatel::worldgen {

namespace {

constexpr std::string_view USAGE =
    "usage: morvatel-worldtool SEED CX CZ [--type normal|flat|gallery] [--ground WORD] [--water-depth N] "
    "[--workshop] [--terrain-only]\n"
    "       morvatel-worldtool SEED CX CZ --census R [--reverse]\n"
    "       morvatel-worldtool SEED CX CZ --find village|hideout\n"
    "       morvatel-worldtool schem FILE\n";

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    std::uint8_t md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    return hex_encode(std::span<const std::uint8_t>(md, len));
}

// Accepts only a string that is a number from end to end and fits T: "12x", an empty string, "+5"
// and, for unsigned types, "-1" give nothing, as does "256" for a byte.
template <typename T>
std::optional<T> parse_int(std::string_view s) {
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string sha256_hex_of(std::span<const std::uint8_t> bytes) { return sha256_hex(bytes); }

int run_census(std::uint32_t seed, std::int32_t cx, std::int32_t cz, std::span<const std::string_view> opts,
               std::ostream& out, std::ostream& err) {
    std::optional<std::int32_t> r;
    bool reverse = false;
    for (std::size_t i = 0; i < opts.size(); ++i) {
        if (opts[i] == "--census" && i + 1 < opts.size()) {
            r = parse_int<std::int32_t>(opts[++i]);
            if (!r || *r < 0 || *r > MAX_CENSUS_RADIUS) {
                err << "worldtool: --census R must be 0.." << MAX_CENSUS_RADIUS << "\n";
                return 2;
            }
        } else if (opts[i] == "--reverse") {
            reverse = true;
        } else {
            err << "worldtool: unknown or incomplete option \"" << opts[i] << "\"\n" << USAGE;
            return 2;
        }
    }
    if (!r) {
        err << "worldtool: --census needs a radius R\n" << USAGE;
        return 2;
    }
    // The whole area must stay inside the column range the tool accepts.
    constexpr std::int64_t MAX_COLUMN = (1 << 27) - 1;
    // A centre of 134217720 passes with R = 7 but fails with R = 8, whose last column would be
    // 134217728.
    for (std::int64_t c : {std::int64_t{cx}, std::int64_t{cz}})
        if (c - *r < -MAX_COLUMN - 1 || c + *r > MAX_COLUMN) {
            err << "worldtool: the census area leaves the column range -134217728..134217727\n";
            return 2;
        }

    World world;
    world.load_bundled_plans();
    generate_area(world, seed, cx, cz, *r, reverse);
    // One counter for each 16-bit id, so no id stored in a chunk can index past the end.
    std::vector<std::uint64_t> counts(65536, 0);
    for (std::int32_t z = cz - *r; z <= cz + *r; ++z)
        for (std::int32_t x = cx - *r; x <= cx + *r; ++x)
            for (std::int32_t cy = 0; cy < WORLD_HEIGHT / 16; ++cy) {
                const Chunk* c = world.get_chunk({x, cy, z});
                if (!c) {
                    // An absent chunk counts as 4096 cells of id 0, so the total for a given R
                    // doesn't depend on which chunks exist.
                    counts[0] += 16 * 16 * 16;
                    continue;
                }
                for (auto id : c->blocks) ++counts[id];
            }
    BlockRegistry reg;
    std::map<std::string, std::uint64_t> by_name;
    for (std::size_t id = 0; id < counts.size(); ++id) {
        if (counts[id] == 0) continue;
        std::string name = id < reg.size() ? std::string(reg.get(static_cast<std::uint16_t>(id)).name)
                                           : "unknown:" + std::to_string(id);
        // Adds rather than assigns, so ids that share a name are summed; the map then prints the
        // names in sorted order.
        by_name[name] += counts[id];
    }
    for (const auto& [name, n] : by_name) out << name << ' ' << n << '\n';
    // Hashes every chunk the world holds, not just the counted area, and the block entities too.
    out << "digest " << world_digest_hex(world) << '\n';
    return 0;
}

}  // namespace

std::string world_digest_hex(const World& world) {
    std::vector<ChunkKey> keys;
    keys.reserve(world.chunks.size());
    for (const auto& [k, c] : world.chunks) keys.push_back(k);
    // Sorting makes the hash independent of the order in which the container yields its chunks.
    // The keys are hashed as well, so the same bytes at another place give another digest.
    std::sort(keys.begin(), keys.end());
    Writer w;
    w.bytes.reserve(keys.size() * (CHUNK_BYTES + 12));
    for (const ChunkKey& k : keys) {
        w.i32(k.x);
        w.i32(k.y);
        w.i32(k.z);
        // Not null, since k was read from world.chunks above. An absent chunk adds nothing here,
        // unlike in column_digest_hex, where it hashes as zeros.
        auto bytes = world.get_chunk(k)->as_bytes();
        w.bytes.insert(w.bytes.end(), bytes.begin(), bytes.end());
    }
    std::vector<BlockPos> positions;
    for (const auto& [p, e] : world.block_entities) positions.push_back(p);
    std::sort(positions.begin(), positions.end());
    for (const BlockPos& p : positions) {
        w.i32(p.x);
        w.i32(p.y);
        w.i32(p.z);
        w.put(world.block_entities.at(p));
    }
    return sha256_hex_of(w.bytes);
}

// Every column goes into the same world through the same generator, so running both orders and
// comparing world_digest_hex shows whether the result depends on order. With r = 1, nine columns
// run from (cx − 1, cz − 1) to (cx + 1, cz + 1), or back.
void generate_area(World& world, std::uint32_t seed, std::int32_t cx, std::int32_t cz, std::int32_t r, bool reverse) {
    std::vector<ColumnKey> order;
    for (std::int32_t z = cz - r; z <= cz + r; ++z)
        for (std::int32_t x = cx - r; x <= cx + r; ++x) order.push_back({x, z});
    if (reverse) std::reverse(order.begin(), order.end());
    BiomeGenerator gen(seed);
    for (ColumnKey c : order) generate_column(world, c.x, c.z, gen, loader_steps());
}

std::string column_digest_hex(const World& world, std::int32_t cx, std::int32_t cz) {
    // The fixed size puts chunk cy at offset CHUNK_BYTES * cy whatever is absent, so a gap can't
    // shift the chunks above it.
    std::vector<std::uint8_t> bytes(CHUNK_BYTES * 6, 0);
    for (std::int32_t cy = 0; cy < 6; ++cy) {
        if (const Chunk* c = world.get_chunk({cx, cy, cz}))
            c->write_bytes(std::span<std::uint8_t, CHUNK_BYTES>(bytes.data() + CHUNK_BYTES * cy, CHUNK_BYTES));
    }
    return sha256_hex(bytes);
}

std::string chunk_digest_hex(const World& world, std::int32_t cx, std::int32_t cy, std::int32_t cz) {
    const Chunk* c = world.get_chunk({cx, cy, cz});
    return c ? sha256_hex(c->as_bytes()) : "absent";
}

int run_worldtool(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    // Tested before the argument count, because "schem FILE" has only two words.
    if (!args.empty() && args[0] == "schem") return run_schem_command(args.subspan(1), out, err);
    if (args.size() < 3) {
        err << USAGE;
        return 2;
    }
    auto seed = parse_int<std::uint32_t>(args[0]);
    auto cx = parse_int<std::int32_t>(args[1]);
    auto cz = parse_int<std::int32_t>(args[2]);
    // Block coordinates are 32-bit, so a column index is 28-bit.
    constexpr std::int32_t MAX_COLUMN = (1 << 27) - 1;
    // The limit follows from 134217727 * 16 + 15 = 2147483647, the largest 32-bit block
    // coordinate.
    auto column_ok = [&](const std::optional<std::int32_t>& c) { return c && *c >= -MAX_COLUMN - 1 && *c <= MAX_COLUMN; };
    if (!seed || !column_ok(cx) || !column_ok(cz)) {
        err << "worldtool: SEED must be 0..4294967295 and CX, CZ column indexes in -134217728..134217727\n" << USAGE;
        return 2;
    }
    // Needs exactly five words; --find with more or fewer goes on to the option parsing, which
    // reports it as unknown.
    if (args.size() == 5 && args[3] == "--find") return run_find_command(*seed, *cx, *cz, args[4], out, err);
    // Found anywhere after the coordinates, --census switches the whole command: run_census then
    // rejects --type, --ground and the other single-column options.
    if (std::find(args.begin() + 3, args.end(), "--census") != args.end())
        return run_census(*seed, *cx, *cz, args.subspan(3), out, err);
    World world;
    world.load_bundled_plans();
    bool terrain_only = false;
    for (std::size_t i = 3; i < args.size(); ++i) {
        std::string_view a = args[i];
        bool has_value = i + 1 < args.size();
        if (a == "--workshop") {
            world.is_workshop = true;
        } else if (a == "--terrain-only") {
            terrain_only = true;
        } else if (a == "--type" && has_value) {
            world.world_type = std::string(args[++i]);
        } else if (a == "--ground" && has_value) {
            world.ground = std::string(args[++i]);
        } else if (a == "--water-depth" && has_value) {
            auto d = parse_int<std::uint8_t>(args[++i]);
            if (!d) {
                err << "worldtool: --water-depth must be 0..255\n";
                return 2;
            }
            world.water_depth = *d;
        } else {
            err << "worldtool: unknown or incomplete option \"" << a << "\"\n" << USAGE;
            return 2;
        }
    }

    BiomeGenerator gen(*seed);
    // With --terrain-only a default ColumnSteps takes the place of the loader's steps.
    generate_column(world, *cx, *cz, gen, terrain_only ? ColumnSteps{} : loader_steps());
    for (std::int32_t cy = 0; cy < 6; ++cy)
        out << "chunk " << *cx << ' ' << cy << ' ' << *cz << ' ' << chunk_digest_hex(world, *cx, cy, *cz) << '\n';
    out << "column " << *cx << ' ' << *cz << ' ' << column_digest_hex(world, *cx, *cz) << '\n';
    return 0;
}

}  // namespace morvatel::worldgen
