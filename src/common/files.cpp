/*
 * Writes files by swapping in a finished sibling, reads them under a size bound, and sets files
 * aside under numbered .bad names. The writers all end in replace_whole and the readers in
 * read_whole, so the public functions mostly choose flags or convert between text and bytes.
 * keep_copy joins the halves: it compares with earlier copies, stages a new one through
 * write_file_atomic, then moves it with move_to_kept_name. The temp and staging names are fixed
 * for each path, so two calls writing the same path must not overlap.
 */
#include "common/files.hpp"
#include "common/kept_copies.hpp"

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvatel {
namespace {

// Reads errno at once, so call it before close or unlink, either of which may overwrite the cause.
std::string errno_text() { return std::strerror(errno); }

// write may take only part of the buffer, so the loop moves on by what was taken. A signal that
// interrupts it is not a failure. On false, errno still holds the cause.
bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// A rename lives in the folder, so the folder needs its own fsync to survive a power cut. This is
// best effort: by then the file is in place, and a failure here is not reported.
void sync_folder_of(const std::filesystem::path& path) {
    std::filesystem::path dir = path.parent_path();
    // A bare name such as "a.txt" has no parent path and lies in the working folder.
    if (dir.empty()) dir = ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

Status replace_whole(const std::filesystem::path& path, std::span<const std::string_view> parts, bool secret,
                     bool sync) {
    std::filesystem::path tmp = path;
    // Appending keeps the temp file in the same folder, so the later rename stays within one file
    // system.
    tmp += ".tmp";
    // A leftover temp file (or a planted link) is removed, and the new one is
    // made fresh, so nothing is ever written through a link.
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, secret ? 0600 : 0644);
    if (fd < 0) return fail(fmt::format("create {}", tmp.string()), errno_text());
    // The mode given to open is narrowed by the umask; fchmod sets exactly 0600, before any byte
    // is written.
    if (secret && ::fchmod(fd, 0600) != 0) {
        std::string cause = errno_text();
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(fmt::format("create {}", tmp.string()), cause);
    }
    // The parts land back to back, so a caller can pass a head and a tail without joining them in
    // memory.
    for (auto part : parts) {
        if (!write_all(fd, reinterpret_cast<const std::uint8_t*>(part.data()), part.size())) {
            std::string cause = errno_text();
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail(fmt::format("write {}", tmp.string()), cause);
        }
    }
    // The data must reach the disk before the rename does, or a power cut could leave the new name
    // on an incomplete file.
    if (sync && ::fsync(fd) != 0) {
        std::string cause = errno_text();
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(fmt::format("fsync {}", tmp.string()), cause);
    }
    // Some file systems report a failed write only at close, so the old file is not replaced until
    // close succeeds.
    if (::close(fd) != 0) {
        std::string cause = errno_text();
        ::unlink(tmp.c_str());
        return fail(fmt::format("write {}", tmp.string()), cause);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string cause = errno_text();
        ::unlink(tmp.c_str());
        return fail(fmt::format("rename {} -> {}", tmp.string(), path.string()), cause);
    }
    if (sync) sync_folder_of(path);
    return {};
}

}  // namespace

Status write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> data, bool secret) {
    const std::string_view whole(reinterpret_cast<const char*>(data.data()), data.size());
    return replace_whole(path, std::span(&whole, 1), secret, true);
}

Status replace_file_unsynced(const std::filesystem::path& path, std::string_view head, std::string_view tail) {
    const std::string_view parts[] = {head, tail};
    return replace_whole(path, parts, false, false);
}

Status sync_file(const std::filesystem::path& path) {
    // A read-only descriptor is enough for fsync. A link at the path is refused, not followed.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(fmt::format("sync {}", path.string()), errno_text());
    const bool ok = ::fsync(fd) == 0;
    std::string cause = ok ? std::string() : errno_text();
    ::close(fd);
    if (!ok) return fail(fmt::format("fsync {}", path.string()), cause);
    sync_folder_of(path);
    return {};
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view text, bool secret) {
    return write_file_atomic(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), secret);
}

namespace {

// flags is added to the open flags: 0 follows a link at the path, O_NOFOLLOW refuses it.
Result<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& path, std::uint64_t max_bytes, int flags) {
    // Non-blocking open: a FIFO put where a file belongs must not hang the reader.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    if (fd < 0) {
        // With O_NOFOLLOW, ELOOP means the last part of the path is a link; without it, a loop of
        // links, which keeps the system's own text.
        if (errno == ELOOP && (flags & O_NOFOLLOW))
            return fail(fmt::format("read {}", path.string()), "it is a link, not a plain file");
        return fail(fmt::format("read {}", path.string()), errno_text());
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        std::string cause = errno_text();
        ::close(fd);
        return fail(fmt::format("read {}", path.string()), cause);
    }
    // Devices and pipes have no size to check beforehand and may never end.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(fmt::format("read {}", path.string()), "not a plain file");
    }
    // A file of exactly max_bytes passes: with a limit of 100, 100 bytes are read and 101 refused.
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return fail(fmt::format("read {}", path.string()),
                    fmt::format("file is {} bytes, more than the {} allowed", st.st_size, max_bytes));
    }
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string cause = errno_text();
            ::close(fd);
            return fail(fmt::format("read {}", path.string()), cause);
        }
        if (n == 0) break;
        // The file may grow after fstat, so the limit is checked again before each block is added.
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
            ::close(fd);
            return fail(fmt::format("read {}", path.string()), "file grew past its size limit");
        }
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    return read_whole(path, max_bytes, 0);
}

Result<std::vector<std::uint8_t>> read_own_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    return read_whole(path, max_bytes, O_NOFOLLOW);
}

Result<std::string> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    auto bytes = read_file(path, max_bytes);
    if (!bytes) return std::unexpected(bytes.error());
    return std::string(bytes->begin(), bytes->end());
}

Result<std::string> read_own_text_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    auto bytes = read_own_file(path, max_bytes);
    if (!bytes) return std::unexpected(bytes.error());
    return std::string(bytes->begin(), bytes->end());
}

namespace {

// For "a.dat", n = 0 gives "a.dat.bad" and n = 1 gives "a.dat.bad.1".
std::filesystem::path kept_name(const std::filesystem::path& path, int n) {
    auto p = path;
    p += n == 0 ? std::string(".bad") : fmt::format(".bad.{}", n);
    return p;
}

// A dangling link still holds its name.
bool name_taken(const std::filesystem::path& p) {
    std::error_code ec;
    // symlink_status looks at the link itself, not at its target.
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

// 0, or the errno; EEXIST when `to` is taken, which is never replaced.
int move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS mean the no-replace flag is not supported here; any other error is final.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system that cannot refuse the replacement itself.
    if (name_taken(to)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Moves `from` to the first free kept name of `path`. The two differ when a staged file or a file
// under another name is kept.
Result<std::filesystem::path> move_to_kept_name(const std::filesystem::path& from, const std::filesystem::path& path) {
    for (int n = 0; n < MOST_KEPT_COPIES; ++n) {
        const auto target = kept_name(path, n);
        if (name_taken(target)) continue;
        const int err = move_without_replacing(from, target);
        if (err == 0) {
            sync_folder_of(target);
            return target;
        }
        // EEXIST means the name was taken after the check above, so the next number is tried. Any
        // other error would likely repeat, so it ends the search.
        if (err != EEXIST) return fail(fmt::format("keep {} as {}", path.string(), target.string()), std::strerror(err));
    }
    return fail(fmt::format("keep {}", path.string()), fmt::format("{} kept copies are there already", MOST_KEPT_COPIES));
}

}  // namespace

Result<std::filesystem::path> keep_aside(const std::filesystem::path& path) { return move_to_kept_name(path, path); }

Result<std::filesystem::path> keep_aside_as(const std::filesystem::path& path, const std::filesystem::path& name) {
    return move_to_kept_name(path, name);
}

Result<std::filesystem::path> keep_copy(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                        bool secret) {
    // Looks through the copies up to the first free name, so keeping the same bytes twice gives
    // back the first copy. The size limit on the read means a longer copy is refused without
    // loading it.
    for (int n = 0; n < MOST_KEPT_COPIES; ++n) {
        const auto kept = kept_name(path, n);
        if (!name_taken(kept)) break;
        auto old = read_own_file(kept, bytes.size());
        if (old && std::ranges::equal(*old, bytes)) return kept;
    }
    auto staged = path;
    staged += ".keep";
    // The copy is written in full under a staging name, so a .bad name never shows a half-written
    // one.
    if (auto w = write_file_atomic(staged, bytes, secret); !w) return std::unexpected(w.error());
    auto kept = move_to_kept_name(staged, path);
    // With no kept name to move to, the staged file would otherwise stay behind.
    if (!kept) ::unlink(staged.c_str());
    return kept;
}

Result<std::filesystem::path> keep_copy(const std::filesystem::path& path, std::string_view text, bool secret) {
    return keep_copy(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), secret);
}

}  // namespace morvatel
