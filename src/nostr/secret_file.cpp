/*
 * Replaces a file in one step so that a reader sees either the old contents or the complete new
 * ones. The bytes go to a randomly named sibling that is restricted, filled and synced before it
 * takes the final name. Failures before the rename remove the sibling.
 */
#include "nostr/secret_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/encoding.hpp"
#include "nostr/keys.hpp"

namespace morvatel::nostr {
namespace {

std::string errno_text() { return std::strerror(errno); }

}  // namespace

Status write_secret_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::filesystem::path dir = path.parent_path();
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return fail(ec.message());
    }
    std::array<std::uint8_t, 8> suffix;
    os_random(suffix);
    std::filesystem::path tmp = path;
    // Staying in the same folder keeps both names on one filesystem, which rename needs.
    tmp += ".tmp-" + hex_encode(suffix);

    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno_text());
    auto give_up = [&](std::string cause) -> Status {
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(std::move(cause));
    };
    // The umask can only take bits away; make sure nobody else can read it.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return give_up(errno_text());
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) return give_up(errno_text());
    // The mode is read back because a filesystem may accept fchmod without applying it.
    if (::fstat(fd, &st) != 0 || (st.st_mode & 07777) != 0600) return give_up("cannot make the file mode 0600");

    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    // write may take only part: if 20 of 32 bytes go out, the next round sends the remaining 12.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up(errno_text());
        }
        if (n == 0) return give_up("failed to write whole buffer");
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return give_up(errno_text());
    if (::close(fd) != 0) {
        // The cause is saved first, since unlink can overwrite errno. give_up is not used because
        // it would close fd a second time.
        std::string cause = errno_text();
        ::unlink(tmp.c_str());
        return fail(cause);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string cause = errno_text();
        ::unlink(tmp.c_str());
        return fail(cause);
    }
    // Syncing the folder makes the rename itself survive a crash. Failure is ignored, as the new
    // file is already in place.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

Status write_secret_file(const std::filesystem::path& path, std::string_view text) {
    return write_secret_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace morvatel::nostr
