/*
 * Turns a texture pack folder (PNG files plus a pack.json) into texture layers and animation
 * frames, and writes the generated textures out again as such a folder. The player's choice goes
 * through select_pack into active.txt and comes back through load_active_pack, while pack_in_force
 * lets a folder from the process settings win over it. load_pack_pictures starts from the
 * generated layers, has apply_pack rescale and override them, and reads the side of the finished
 * layers to size the animation frames, so the layers must come first. A bad image in a pack is
 * skipped and the generated layer stays, whereas choosing and dumping report failure through
 * Status or Result. The active pack is held by the caller, not here.
 */
#include "textures/texture_registry.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <stb_image_write.h>

#include "common/files.hpp"
#include "common/json_depth.hpp"
#include "common/log.hpp"
#include "common/process_settings.hpp"
#include "common/text.hpp"
#include "common/texture_keys.hpp"
#include "common/picture_reader.hpp"
#include "save/worlds_folder.hpp"

namespace morvatel::texture_registry {
namespace fs = std::filesystem;

namespace {

// A pack image file may be a little larger than its decoded pixels (headers,
// uncompressed formats); anything beyond this is not read at all.
constexpr std::uint64_t MAX_PACK_FILE_BYTES = MAX_PACK_IMAGE_BYTES + (1u << 20);
// Caps both pack.json and the .png.anim sidecars, which are read through the same limit.
constexpr std::uint64_t MAX_MANIFEST_BYTES = 1u << 20;
constexpr std::uint64_t MAX_ACTIVE_NAME_BYTES = 64u << 10;

std::shared_ptr<spdlog::logger> logger() { return log::get("morvatel_engine::texture_registry"); }

// The error_code overload makes a failed lookup read as false instead of throwing, so callers
// treat a missing and an inaccessible path alike. Symbolic links are followed.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The suffix is appended to the text of the key rather than set as an extension, so a key
// containing a dot stays whole and ".png.anim" can be added in one go. A slash in a key leads into
// a subfolder.
fs::path key_file(const fs::path& pack_dir, std::string_view key, std::string_view suffix) {
    std::string name(key);
    name += suffix;
    return pack_dir / name;
}

// Pixels at four bytes each: a 16×64 image holds 16·64·4 = 4096 bytes.
struct Decoded {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
};

// Reads and decodes one pack image by content. Missing or unreadable files are
// skipped silently; anything that is read but unusable is skipped with a warning.
std::optional<Decoded> load_pack_image(const fs::path& pack_dir, std::string_view key) {
    const fs::path file = key_file(pack_dir, key, ".png");
    if (!is_file(file)) return std::nullopt;
    std::error_code ec;
    // The size is tested before the read so that an oversized file gets its own warning; read_file
    // is given the same limit again because the file can change in between.
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) return std::nullopt;
    if (size > MAX_PACK_FILE_BYTES) {
        logger()->warn("texture pack: {}.png is {} bytes, over the {} allowed — skipping", key, size,
                       MAX_PACK_FILE_BYTES);
        return std::nullopt;
    }
    auto bytes = read_file(file, MAX_PACK_FILE_BYTES);
    if (!bytes) return std::nullopt;
    // The dimensions are taken from probe first, so an image over the limits is turned away before
    // decode is asked to produce its pixels.
    auto claim = picture_reader::probe(*bytes);
    if (!claim) {
        logger()->warn("texture pack: {}.png failed to decode ({}) — skipping", key, claim.error());
        return std::nullopt;
    }
    const std::uint64_t uw = claim->width, uh = claim->height;
    // The order matters: the side tests short-circuit, so the 64-bit product is only formed for
    // sides already within the limit.
    if (uw > MAX_PACK_IMAGE_SIDE || uh > MAX_PACK_IMAGE_SIDE || uw * uh * 4 > MAX_PACK_IMAGE_BYTES) {
        logger()->warn("texture pack: {}.png is {}×{}, over the {}×{} limit — skipping", key, uw, uh,
                       MAX_PACK_IMAGE_SIDE, MAX_PACK_IMAGE_SIDE);
        return std::nullopt;
    }
    auto picture = picture_reader::decode(*bytes, MAX_PACK_IMAGE_SIDE);
    if (!picture) {
        logger()->warn("texture pack: {}.png failed to decode ({}) — skipping", key, picture.error());
        return std::nullopt;
    }
    Decoded out;
    out.width = picture->width;
    out.height = picture->height;
    out.rgba = std::move(picture->rgba);
    return out;
}

// Writes a whole file through a fresh sibling and a rename, so whatever sat at
// the name before (a planted link included) is replaced, never written through.
// No fsync: a dump is a convenience copy, and 507 syncs would take seconds.
Status replace_file(const fs::path& path, std::span<const std::uint8_t> data) {
    fs::path tmp = path;
    tmp += ".tmp";
    ::unlink(tmp.c_str());
    // O_EXCL refuses a name that already exists, which is why a leftover from an interrupted run
    // is unlinked just before. Without that unlink, one stale .tmp file would make each later
    // write to this path fail.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(fmt::format("write {}", tmp.string()), std::strerror(errno));
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    // write may accept fewer bytes than asked, so the loop advances by what was taken and retries
    // when a signal interrupts. Empty data skips the loop and yields an empty file.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The cause is saved first because close and unlink may overwrite errno.
            std::string cause = std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail(fmt::format("write {}", tmp.string()), cause);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // close can report a write error that came late, so its failure also counts; the short-circuit
    // then skips the rename and the old file at path stays as it was.
    if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string cause = std::strerror(errno);
        ::unlink(tmp.c_str());
        return fail(fmt::format("write {}", path.string()), cause);
    }
    return {};
}

// Returns an empty vector on failure, which dump_textures tests for. The layer must hold at least
// side·side·4 bytes, since the encoder is given only a pointer and a row stride.
std::vector<std::uint8_t> encode_png(const Layer& layer, std::uint32_t side) {
    std::vector<std::uint8_t> out;
    // The encoder takes a plain function pointer, so the lambda captures nothing and reaches the
    // output vector through ctx. It appends, so the PNG comes out whole even if delivered in
    // several pieces.
    auto sink = [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
        auto* p = static_cast<const std::uint8_t*>(data);
        v->insert(v->end(), p, p + size);
    };
    const int s = static_cast<int>(side);
    if (!stbi_write_png_to_func(sink, &out, s, s, 4, layer.data(), s * 4)) out.clear();
    return out;
}

}  // namespace

// ---------------------------------------------------------------- manifest

Result<PackManifest> parse_manifest(std::string_view text) {
    using nlohmann::json;
    // Nesting is checked on the raw text, before the parser builds a tree from it.
    if (auto depth = check_json_depth(text); !depth) return std::unexpected(depth.error());
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        return fail(e.what());
    }
    if (!doc.is_object()) return fail("pack.json is not a JSON object");
    PackManifest m;
    // An absent optional field leaves the value PackManifest starts with, but a field that is
    // present with the wrong type, null included, rejects the whole manifest.
    auto text_field = [&](const char* key, std::string& out, bool required) -> Status {
        auto it = doc.find(key);
        if (it == doc.end()) {
            if (required) return fail(fmt::format("missing field `{}`", key));
            return {};
        }
        if (!it->is_string()) return fail(fmt::format("invalid type for `{}`, expected a string", key));
        out = it->get<std::string>();
        return {};
    };
    if (auto s = text_field("name", m.name, true); !s) return std::unexpected(s.error());
    if (auto s = text_field("description", m.description, false); !s) return std::unexpected(s.error());
    if (auto s = text_field("version", m.version, false); !s) return std::unexpected(s.error());
    if (auto s = text_field("license", m.license, false); !s) return std::unexpected(s.error());
    if (auto it = doc.find("texture_resolution"); it != doc.end()) {
        // The parser stores non-negative integers as unsigned, so 32 passes while -32, 32.0 and
        // "32" are refused. The range test keeps the cast below from wrapping: 4294967296 would
        // otherwise become 0. Which sizes are usable is decided later, in apply_pack.
        if (!it->is_number_unsigned() || it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
            return fail("invalid value for `texture_resolution`, expected a u32");
        m.texture_resolution = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    }
    if (auto it = doc.find("authors"); it != doc.end()) {
        if (!it->is_array()) return fail("invalid type for `authors`, expected a list of strings");
        for (const json& a : *it) {
            if (!a.is_string()) return fail("invalid type for `authors`, expected a list of strings");
            m.authors.push_back(a.get<std::string>());
        }
    }
    return m;
}

// Names the pack after its folder and leaves the other fields at their initial values. A trailing
// slash makes filename() empty, so "packs/stone/" goes through the parent path and still gives
// "stone"; names such as "." or invalid UTF-8 give "pack".
PackManifest default_manifest(const fs::path& pack_dir) {
    PackManifest m;
    fs::path last = pack_dir.filename().empty() ? pack_dir.parent_path().filename() : pack_dir.filename();
    std::string name = last.string();
    m.name = (name.empty() || name == "." || name == ".." || !valid_utf8(name)) ? "pack" : name;
    return m;
}

// The ordered JSON type keeps the fields in the order they are set here. The replace handler
// substitutes invalid UTF-8, where the default handler would throw.
std::string manifest_json(const PackManifest& manifest) {
    nlohmann::ordered_json doc;
    doc["name"] = manifest.name;
    doc["description"] = manifest.description;
    doc["version"] = manifest.version;
    doc["texture_resolution"] = manifest.texture_resolution;
    doc["authors"] = manifest.authors;
    doc["license"] = manifest.license;
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// ---------------------------------------------------------------- pack choice

fs::path texturepacks_root() {
    fs::path parent = save::worlds_root().parent_path();
    return parent.empty() ? fs::path("texturepacks") : parent / "texturepacks";
}

// Lists the direct subfolders that contain a pack.json, without parsing it. A root that cannot be
// opened gives an empty list.
std::vector<std::string> discover_packs(const fs::path& root) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) return names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (!valid_utf8(name) || !is_file(it->path() / "pack.json")) continue;
        names.push_back(std::move(name));
    }
    // Directory order is unspecified, so sorting gives callers a stable list.
    std::sort(names.begin(), names.end());
    return names;
}

// An empty result means the generated textures, whether the name asked for them or no such pack
// exists; callers cannot tell the two apart.
std::optional<fs::path> resolve_pack_dir_in(const fs::path& root, std::string_view name) {
    if (name.empty() || name == "Default") return std::nullopt;
    // A pack is a direct subfolder: a remembered name never reaches elsewhere.
    if (name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return std::nullopt;
    fs::path dir = root / std::string(name);
    if (!is_file(dir / "pack.json")) return std::nullopt;
    return dir;
}

// The choice takes effect in active before anything is saved, so a returned error means only that
// it will not be remembered. The name is written as given even when it resolves to no folder, and
// load_active_pack resolves it afresh.
Status select_pack(std::string_view name, std::optional<fs::path>& active) {
    const fs::path root = texturepacks_root();
    active = resolve_pack_dir_in(root, name);
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) {
        logger()->warn("texture pack: cannot create {} ({}) — the choice is not remembered", root.string(),
                       ec.message());
        return fail(fmt::format("create {}", root.string()), ec.message());
    }
    if (auto written = write_file_atomic(root / "active.txt", name); !written) {
        logger()->warn("texture pack: cannot remember the choice ({})", written.error());
        return written;
    }
    return {};
}

// Returns the remembered name without checking that the pack still exists; load_active_pack does
// that. Trimming lets a hand-edited file end in a newline.
std::optional<std::string> load_active_pack_name() {
    auto text = read_text_file(texturepacks_root() / "active.txt", MAX_ACTIVE_NAME_BYTES);
    if (!text || !valid_utf8(*text)) return std::nullopt;
    std::string_view name = trim(*text);
    if (name.empty() || name == "Default") return std::nullopt;
    return std::string(name);
}

std::optional<fs::path> load_active_pack() {
    if (auto name = load_active_pack_name()) return resolve_pack_dir_in(texturepacks_root(), *name);
    return std::nullopt;
}

// A folder from the process settings wins if it exists, and it is used as a path directly, without
// the subfolder rule or the pack.json test of resolve_pack_dir_in. Otherwise the caller's choice
// passes through.
std::optional<fs::path> pack_in_force(const std::optional<fs::path>& active) {
    if (const auto& env = process_settings().texture_pack; env && !env->empty() && is_dir(*env)) return fs::path(*env);
    return active;
}

// ---------------------------------------------------------------- base layers

std::vector<Layer> apply_pack(const fs::path& pack_dir, std::vector<Layer> layers) {
    PackManifest manifest = default_manifest(pack_dir);
    if (auto text = read_text_file(pack_dir / "pack.json", MAX_MANIFEST_BYTES)) {
        if (auto parsed = parse_manifest(*text)) {
            manifest = std::move(*parsed);
        } else {
            logger()->warn("texture pack: pack.json parse error ({}) — using defaults", parsed.error());
        }
    }
    std::uint32_t side = manifest.texture_resolution;
    if (side != 16 && side != 32 && side != 64 && side != 128) {
        logger()->warn("texture pack '{}': texture_resolution {} not in {{16,32,64,128}} — using 16", manifest.name,
                       side);
        side = 16;
    }
    // Rescaling comes before the overrides because each override below takes its target size from
    // the layer it replaces.
    if (side != texture_gen::LAYER_SIDE)
        for (Layer& layer : layers) layer = scale_layer(layer, texture_gen::LAYER_SIDE, side);

    std::uint32_t overrides = 0;
    if (is_dir(pack_dir)) {
        // Position in TEXTURE_KEYS is the layer number, so the order of the keys must match the
        // order of the generated layers. The second bound guards against a shorter layer list.
        for (std::uint32_t index = 0; index < TEXTURE_KEY_COUNT && index < layers.size(); ++index) {
            const std::string_view key = TEXTURE_KEYS[index];
            auto image = load_pack_image(pack_dir, key);
            if (!image) continue;
            const std::uint32_t w = image->width, h = image->height;
            // A 16×64 image with a .png.anim file beside it is cut to its top 16×16 frame here.
            // Without that file it stays 16×64, fails the square test below and is skipped.
            if (w < h && h % w == 0 && is_file(key_file(pack_dir, key, ".png.anim"))) {
                // An animation strip: its top frame is the still layer.
                image->rgba.resize(static_cast<std::size_t>(w) * w * 4);
                image->height = w;
            }
            if (image->width != image->height) {
                logger()->warn("texture pack: '{}' is {}×{} (must be square) — skipping", key, image->width,
                               image->height);
                continue;
            }
            // The side is recovered from the byte count: a 64×64 layer has 16384 bytes, 4096
            // pixels, side 64. Fitting the image to it keeps the layer's size unchanged whatever
            // the size of the PNG.
            const auto target = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(layers[index].size() / 4)));
            layers[index] = scale_layer(image->rgba, image->width, target);
            ++overrides;
        }
    }
    logger()->info("texture pack: applied {} override(s) at {}×{} from {}", overrides, side, side, pack_dir.string());
    return layers;
}

// Without a pack the generated layers are returned at their own size; apply_pack is what brings in
// another resolution.
std::vector<Layer> base_textures(const std::optional<fs::path>& pack) {
    std::vector<Layer> generated = texture_gen::generate_textures();
    if (!pack) return generated;
    return apply_pack(*pack, std::move(generated));
}

// ---------------------------------------------------------------- resampling

Layer scale_layer(std::span<const std::uint8_t> pixels, std::uint32_t a, std::uint32_t b) {
    const Layer copy(pixels.begin(), pixels.end());
    const std::uint64_t need = 4ull * a * a;
    if (a == 0 || b == 0 || pixels.size() < need) {
        logger()->warn("scale_layer: buffer is not {}×{} RGBA — left unscaled", a, a);
        return copy;
    }
    // Copies only the a×a pixels, dropping surplus bytes at the end of the input.
    if (a == b) return Layer(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(need));

    if (b > a) {
        // Nearest neighbour: output texel x takes source texel floor((x + 0.5)·a/b).
        const float ratio = static_cast<float>(a) / static_cast<float>(b);
        // One table serves rows and columns, as both images are square. From 16 to 32 the ratio is
        // 0.5, so positions 0, 1, 2 give 0.25, 0.75, 1.25 and take source 0, 0, 1. The min guards
        // the last index against float rounding.
        std::vector<std::uint32_t> src(b);
        for (std::uint32_t o = 0; o < b; ++o)
            src[o] = std::min<std::uint32_t>(static_cast<std::uint32_t>((static_cast<float>(o) + 0.5f) * ratio), a - 1);
        Layer out(static_cast<std::size_t>(b) * b * 4);
        for (std::uint32_t y = 0; y < b; ++y)
            for (std::uint32_t x = 0; x < b; ++x)
                std::memcpy(out.data() + 4 * (static_cast<std::size_t>(y) * b + x),
                            pixels.data() + 4 * (static_cast<std::size_t>(src[y]) * a + src[x]), 4);
        return out;
    }

    // Tent filter of radius a/b: source taps and weights of each output position.
    struct Taps {
        std::uint32_t first = 0;
        std::vector<float> weights;
    };
    const float ratio = static_cast<float>(a) / static_cast<float>(b);
    std::vector<Taps> taps(b);
    for (std::uint32_t o = 0; o < b; ++o) {
        const float centre = (static_cast<float>(o) + 0.5f) * ratio;
        Taps& t = taps[o];
        const float radius = ratio;
        auto lo = static_cast<std::int64_t>(std::floor(centre - radius));
        auto hi = static_cast<std::int64_t>(std::ceil(centre + radius));
        // Clamping drops taps outside the image, and the lower bound lo + 1 on hi keeps at least
        // one tap.
        lo = std::clamp<std::int64_t>(lo, 0, a - 1);
        hi = std::clamp<std::int64_t>(hi, lo + 1, a);
        t.first = static_cast<std::uint32_t>(lo);
        float sum = 0.0f;
        for (std::int64_t i = lo; i < hi; ++i) {
            // Source pixel i has its middle at i + 0.5, hence centre - 0.5. From 32 to 16, output
            // 1 has centre 3 and radius 2, so pixels 1 to 4 get 0.25, 0.75, 0.75, 0.25.
            float w = std::max(0.0f, 1.0f - std::abs((static_cast<float>(i) - (centre - 0.5f)) / radius));
            t.weights.push_back(w);
            sum += w;
        }
        // Dividing by the sum keeps brightness even, above all at the edges where taps were cut
        // off. From 32 to 16, output 0 keeps only 0.75, 0.75, 0.25, which sum to 1.75 and become
        // 3/7, 3/7, 1/7.
        for (float& w : t.weights) w /= sum;
    }

    // Vertical pass into floats (a wide, b tall), then horizontal into bytes.
    std::vector<float> mid(static_cast<std::size_t>(a) * b * 4, 0.0f);
    // Filtering one axis at a time costs the sum of the two tap counts per pixel rather than their
    // product. The intermediate stays in floats so that rounding happens once, at the end.
    for (std::uint32_t y = 0; y < b; ++y)
        for (std::uint32_t x = 0; x < a; ++x)
            for (std::size_t k = 0; k < taps[y].weights.size(); ++k) {
                const std::uint8_t* src = pixels.data() + 4 * ((taps[y].first + k) * a + x);
                float* dst = mid.data() + 4 * (static_cast<std::size_t>(y) * a + x);
                for (int c = 0; c < 4; ++c) dst[c] += taps[y].weights[k] * static_cast<float>(src[c]);
            }
    Layer out(static_cast<std::size_t>(b) * b * 4);
    for (std::uint32_t y = 0; y < b; ++y)
        for (std::uint32_t x = 0; x < b; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < taps[x].weights.size(); ++k) {
                const float* src = mid.data() + 4 * (static_cast<std::size_t>(y) * a + taps[x].first + k);
                for (int c = 0; c < 4; ++c) acc[c] += taps[x].weights[k] * src[c];
            }
            // The clamp keeps the value within a byte before the cast, as float error in the
            // weights may push it slightly outside.
            for (int c = 0; c < 4; ++c)
                out[4 * (static_cast<std::size_t>(y) * b + x) + c] =
                    static_cast<std::uint8_t>(std::round(std::clamp(acc[c], 0.0f, 255.0f)));
        }
    return out;
}

// ---------------------------------------------------------------- animations

std::vector<AnimatedTexture> collect_pack_animations(const fs::path& pack_dir, std::uint32_t side) {
    std::vector<AnimatedTexture> out;
    if (!is_dir(pack_dir)) return out;
    for (std::uint32_t index = 0; index < TEXTURE_KEY_COUNT; ++index) {
        const std::string_view key = TEXTURE_KEYS[index];
        const fs::path anim_file = key_file(pack_dir, key, ".png.anim");
        if (!is_file(anim_file)) continue;
        auto image = load_pack_image(pack_dir, key);
        if (!image) continue;
        const std::uint32_t w = image->width, h = image->height;
        // The height must be a whole multiple of the width with at least two frames: 16×64 gives
        // 4, while 16×40 and 16×16 are passed over without a warning. The zero test must come
        // first, as it protects the division.
        if (w == 0 || h % w != 0 || h / w < 2) continue;
        const std::uint32_t frame_count = h / w;
        if (frame_count > MAX_ANIMATION_FRAMES) {
            logger()->warn("texture pack: {}.png has {} frames, more than {} — not animated", key, frame_count,
                           MAX_ANIMATION_FRAMES);
            continue;
        }
        const std::size_t frame_bytes = static_cast<std::size_t>(w) * w * 4;

        AnimatedTexture anim;
        anim.layer = index;
        for (std::uint32_t f = 0; f < frame_count; ++f)
            anim.frames.push_back(
                scale_layer(std::span(image->rgba).subspan(f * frame_bytes, frame_bytes), w, side));
        // A sidecar that cannot be read is parsed as empty text, so the frames are still kept. The
        // frame count comes from the image, not from the sidecar.
        auto text = read_text_file(anim_file, MAX_MANIFEST_BYTES);
        anim.schedule = texture_anim::build_schedule(texture_anim::AnimMeta::parse(text ? *text : ""), frame_count);
        out.push_back(std::move(anim));
        // Tested right after the push, so the list never grows past the cap; keys later in the
        // table are then not looked at.
        if (out.size() == MAX_ANIMATED_LAYERS) {
            logger()->warn("texture pack: animated-texture cap ({}) reached — stopped scanning", MAX_ANIMATED_LAYERS);
            break;
        }
    }
    return out;
}

std::vector<AnimatedTexture> load_active_animations(std::uint32_t side, const std::optional<fs::path>& pack) {
    if (!pack) return {};
    return collect_pack_animations(*pack, side);
}

PackPictures load_pack_pictures(const std::optional<fs::path>& pack) {
    PackPictures out{pack, base_textures(pack), {}};
    // The first layer stands for all of them: 4096 bytes are 1024 pixels, giving side 32, so the
    // frames match the still layers they replace. With no layers the side is 0.
    const std::size_t first = out.layers.empty() ? 0 : out.layers[0].size() / 4;
    const auto side = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(first)));
    out.animations = load_active_animations(side, pack);
    return out;
}

// ---------------------------------------------------------------- dump

Result<std::uint32_t> dump_textures(const fs::path& folder) {
    const std::vector<Layer> layers = texture_gen::generate_textures();
    if (layers.size() != TEXTURE_KEY_COUNT)
        return fail(fmt::format("key count {} != layer count {}", TEXTURE_KEY_COUNT, layers.size()));
    for (std::uint32_t index = 0; index < TEXTURE_KEY_COUNT; ++index) {
        const std::string_view key = TEXTURE_KEYS[index];
        const fs::path file = key_file(folder, key, ".png");
        std::error_code ec;
        // Done per file because a key containing a slash needs its own subfolder; for a folder
        // that already exists the call does nothing.
        fs::create_directories(file.parent_path(), ec);
        if (ec) return fail(fmt::format("create {}", file.parent_path().string()), ec.message());
        // encode_png reads a full square through a bare pointer, so a short layer must be stopped
        // here.
        if (layers[index].size() < texture_gen::LAYER_BYTES) return fail(fmt::format("layer {} not 16×16 RGBA", key));
        std::vector<std::uint8_t> png = encode_png(layers[index], texture_gen::LAYER_SIDE);
        if (png.empty()) return fail(fmt::format("encode {}.png", key), "PNG encoder failed");
        if (auto written = replace_file(file, png); !written) return std::unexpected(written.error());
    }
    // pack.json goes last. Since discover_packs and resolve_pack_dir_in look for that file, a dump
    // into a new folder that broke off midway does not count as a pack.
    PackManifest manifest = default_manifest(folder);
    const std::string text = manifest_json(manifest);
    if (auto written = replace_file(folder / "pack.json", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        !written)
        return std::unexpected(written.error());
    return TEXTURE_KEY_COUNT;
}

Result<fs::path> make_default_dump_folder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    // mkdtemp replaces the six X characters in place, so after the call this same string is the
    // path of the new folder.
    std::string pattern = (base / "morvatel-default-pack-XXXXXX").string();
    // mkdtemp makes a new 0700 folder under a name nobody could have planted.
    if (!::mkdtemp(pattern.data())) return fail(fmt::format("create {}", pattern), std::strerror(errno));
    return fs::path(pattern);
}

// Returns 0 on success and 1 on failure, in the manner of a process exit code.
int run_dump_textures(const std::vector<std::string>& args) {
    auto word = std::find(args.begin(), args.end(), "--dump-textures");
    // The folder is the word after the flag, or the first argument if the flag is absent.
    // "--dump-textures out" writes to out; when nothing follows, or the next word starts with
    // "--", a new temporary folder is used.
    auto next = word == args.end() ? args.begin() : word + 1;
    fs::path folder;
    if (next != args.end() && !next->starts_with("--")) {
        folder = *next;
    } else {
        auto fresh = make_default_dump_folder();
        if (!fresh) {
            logger()->error("texture dump failed: {}", fresh.error());
            return 1;
        }
        folder = *fresh;
    }
    auto count = dump_textures(folder);
    if (!count) {
        logger()->error("texture dump failed: {}", count.error());
        return 1;
    }
    logger()->info("Dumped {} default-pack PNGs to {}", *count, folder.string());
    return 0;
}

}  // namespace morvatel::texture_registry
