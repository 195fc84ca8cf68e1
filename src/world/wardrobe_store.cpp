/*
 * Reads and writes the design wardrobe as one blob, and a small text switch beside it. load and
 * save wrap the native_io calls, which only return errors, and add the log lines; a failed load
 * also moves the file out of the way. A failed wardrobe write reaches the caller through the
 * status from save, whereas the switch falls back to on and drops its write errors.
 */
#include "world/wardrobe_store.hpp"

#include <system_error>

#include "common/files.hpp"
#include "common/kept_copies.hpp"
#include "common/log.hpp"
#include <cctype>

namespace morvatel::wardrobe_store {

namespace {

auto wardrobe_logger() { return log::get("morvatel_engine::wardrobe_store"); }

// A design wardrobe of 16 designs for every block stays far below this.
constexpr std::uint64_t MAX_WARDROBE_BYTES = 256ull << 20;

void move_aside(const std::filesystem::path& path) {
    if (auto kept = keep_aside(path); !kept)
        wardrobe_logger()->warn("could not keep the unreadable wardrobe aside: {}", kept.error());
}

}  // namespace

namespace native_io {

Result<std::optional<OverrideSet>> load_from_path(const std::filesystem::path& path) {
    std::error_code ec;
    // The status is taken without following links, so a dangling link counts as present and goes
    // on to the read.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::optional<OverrideSet>{};
    auto bytes = read_own_file(path, MAX_WARDROBE_BYTES);
    if (!bytes) return fail("read wardrobe", bytes.error());
    auto set = OverrideSet::from_blob_bytes(*bytes);
    if (!set) return fail(set.error());
    return std::optional<OverrideSet>(std::move(*set));
}

Status save_to_path(const std::filesystem::path& path, const OverrideSet& set) {
    // A bare file name has an empty parent path, for which there is no directory to make.
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return fail("mkdir profile", ec.message());
    }
    // Serialising comes before the write, so a set that cannot be encoded fails before the
    // existing file is touched.
    auto bytes = set.to_blob_bytes();
    if (!bytes) return fail(bytes.error());
    auto written = write_file_atomic(path, *bytes);
    if (!written) return fail("write wardrobe", written.error());
    return {};
}

}  // namespace native_io

std::optional<OverrideSet> load(const std::filesystem::path& profile) {
    const auto path = profile / "wardrobe.blob";
    auto r = native_io::load_from_path(path);
    if (r) return std::move(*r);
    wardrobe_logger()->warn("wardrobe load failed: {}", r.error());
    move_aside(path);
    return std::nullopt;
}

Status save(const OverrideSet& set, const std::filesystem::path& profile) {
    auto r = native_io::save_to_path(profile / "wardrobe.blob", set);
    if (!r) wardrobe_logger()->warn("wardrobe save failed: {}", r.error());
    return r;
}

bool load_remember(const std::filesystem::path& profile) {
    auto text = read_own_text_file(profile / "wardrobe_remember", 4096);
    if (!text) return true;
    // Trimming lets a "0" followed by a newline read as off; an empty file or "00" is not "0" and
    // stays on.
    std::string_view s = *text;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s != "0";
}

void save_remember(bool on, const std::filesystem::path& profile) {
    std::error_code ec;
    std::filesystem::create_directories(profile, ec);
    if (ec) return;
    (void)write_file_atomic(profile / "wardrobe_remember", std::string_view(on ? "1" : "0"));
}

}  // namespace morvatel::wardrobe_store
