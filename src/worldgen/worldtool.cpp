#include "worldgen/worldtool.hpp"

#include <openssl/evp.h>

#include <charconv>
#include <optional>
#include <ostream>
#include <vector>

#include "common/encoding.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/column_gen.hpp"

namespace morvatel::worldgen {

namespace {

constexpr std::string_view USAGE =
    "usage: morvatel-worldtool SEED CX CZ [--type normal|flat|gallery] [--ground WORD] [--water-depth N] "
    "[--workshop]\n"
    "       morvatel-worldtool schem FILE\n";

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    std::uint8_t md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    return hex_encode(std::span<const std::uint8_t>(md, len));
}

template <typename T>
std::optional<T> parse_int(std::string_view s) {
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::string column_digest_hex(const World& world, std::int32_t cx, std::int32_t cz) {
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
    auto column_ok = [&](const std::optional<std::int32_t>& c) { return c && *c >= -MAX_COLUMN - 1 && *c <= MAX_COLUMN; };
    if (!seed || !column_ok(cx) || !column_ok(cz)) {
        err << "worldtool: SEED must be 0..4294967295 and CX, CZ column indexes in -134217728..134217727\n" << USAGE;
        return 2;
    }
    World world;
    for (std::size_t i = 3; i < args.size(); ++i) {
        std::string_view a = args[i];
        bool has_value = i + 1 < args.size();
        if (a == "--workshop") {
            world.is_workshop = true;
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
    generate_column(world, *cx, *cz, gen);
    for (std::int32_t cy = 0; cy < 6; ++cy)
        out << "chunk " << *cx << ' ' << cy << ' ' << *cz << ' ' << chunk_digest_hex(world, *cx, cy, *cz) << '\n';
    out << "column " << *cx << ' ' << *cz << ' ' << column_digest_hex(world, *cx, *cz) << '\n';
    return 0;
}

}  // namespace morvatel::worldgen
