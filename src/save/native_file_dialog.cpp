/*
 * Asks the player for a path through a native dialog and does the file work that follows.
 * spawn_dialog hands the request to a detached thread, where run_dialog gets a path from the
 * picker, then writes the request's bytes there or reads the chosen file, and the result goes back
 * through the channel. The desktop picker runs zenity, or kdialog when zenity cannot be started,
 * and takes the path from the program's standard output. A failed read or write comes back as an
 * Error, a closed dialog as Cancelled.
 */
#include "save/native_file_dialog.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "common/files.hpp"
#include "common/log.hpp"

extern char** environ;

namespace morvatel::native_file_dialog {

namespace {

auto dialog_log() { return log::get("morvatel_engine::native_file_dialog"); }

// Runs a program with an argument vector (never through a shell) and collects
// its standard output.
Picked run_program(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {false, {}, std::strerror(errno)};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's copy of the write end must go before reading: while it is open, read never
    // returns 0 and the loop below would hang.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return {false, {}, std::strerror(rc)};
    }
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        // Once 65536 bytes are held, further output is read but dropped, so the child never blocks
        // on a full pipe. The check comes before the append: with 65535 held, a read of 4096 still
        // goes in whole and makes 69631.
        if (n > 0 && out.size() < 65536) out.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // A dialog closed without a choice is told by a nonzero exit or empty output; error stays
    // empty then, which run_desktop_picker takes to mean the program ran.
    bool chosen = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !out.empty();
    return {chosen, chosen ? out : std::string{}, {}};
}

struct Kind {
    const char* label;
    const char* ext;
};

template <class Req>
Kind kind_of() {
    if constexpr (std::is_same_v<Req, SaveWorld> || std::is_same_v<Req, OpenWorld>) return {"Morvatel world", "morworld"};
    else if constexpr (std::is_same_v<Req, SaveSkin> || std::is_same_v<Req, OpenSkin>) return {"PNG skin", "png"};
    else return {"Morvatel ghost", "morghost"};
}

Status write_whole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    std::size_t done = 0;
    // write may take less than it is given: if the first call takes 4096 of 10000 bytes, the next
    // one offers the remaining 5904.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string why = std::strerror(errno);
            close(fd);
            return std::unexpected(why);
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

}  // namespace

Picked run_desktop_picker(bool save, const std::string& filter_label, const std::string& extension,
                          const std::string& proposed_name) {
    std::string filter = fmt::format("{} | *.{}", filter_label, extension);
    std::vector<std::string> zenity{"zenity", "--file-selection", "--file-filter=" + filter};
    if (save) {
        zenity.push_back("--save");
        zenity.push_back("--confirm-overwrite");
        zenity.push_back("--filename=" + proposed_name);
    }
    Picked p = run_program(zenity);
    // An empty error means zenity ran, whether or not a path was chosen, so a player who cancels
    // is not shown a second dialog.
    if (p.error.empty()) return p;
    // kdialog's arguments go by position, so an open passes "." as the start folder to keep the
    // filter in its place. The filter is also written the other way round: "*.png|PNG skin" here,
    // "PNG skin | *.png" for zenity.
    std::vector<std::string> kdialog{"kdialog", save ? "--getsavefilename" : "--getopenfilename",
                                     save ? proposed_name : std::string("."),
                                     fmt::format("*.{}|{}", extension, filter_label)};
    Picked k = run_program(kdialog);
    if (k.error.empty()) return k;
    return {false, {}, "no file dialog program (zenity or kdialog) could be started"};
}

FileDialogResult run_dialog(FileDialogRequest request, Picker picker) {
    return std::visit(
        [&](auto& req) -> FileDialogResult {
            using Req = std::decay_t<decltype(req)>;
            Kind kind = kind_of<Req>();
            // Known at compile time, so the branches below touch file_name and bytes only in the
            // request types that have them.
            constexpr bool is_save =
                std::is_same_v<Req, SaveWorld> || std::is_same_v<Req, SaveSkin> || std::is_same_v<Req, SaveGhost>;
            std::string proposed;
            if constexpr (is_save) proposed = req.file_name;
            Picked picked = picker(is_save, kind.label, kind.ext, proposed);
            // Checked before chosen: a desktop picker that could not start leaves chosen false as
            // well, and would pass for a cancel.
            if (!picked.error.empty()) return Error{picked.error};
            if (!picked.chosen) return Cancelled{};
            if constexpr (is_save) {
                auto ok = write_whole(picked.path, req.bytes);
                if constexpr (std::is_same_v<Req, SaveWorld>) {
                    if (!ok) return Error{fmt::format("Could not write file: {}", ok.error())};
                    return WorldSaved{picked.path};
                } else if constexpr (std::is_same_v<Req, SaveSkin>) {
                    if (!ok) {
                        // The system's reason goes to the log and the player gets a plain
                        // sentence; only the world branches put the reason in the message.
                        dialog_log()->warn("skin save write failed for \"{}\": {}", picked.path, ok.error());
                        return Error{"Couldn't save your skin — try a different folder."};
                    }
                    return SkinSaved{picked.path};
                } else {
                    if (!ok) {
                        dialog_log()->warn("ghost export write failed for \"{}\": {}", picked.path, ok.error());
                        return Error{"Couldn't save the ghost — try a different folder."};
                    }
                    return GhostSaved{picked.path};
                }
            } else {
                // Sizes are checked before reading, so a huge pick cannot exhaust memory.
                if constexpr (std::is_same_v<Req, OpenWorld>) {
                    auto bytes = read_file(picked.path, MAX_WORLD_FILE);
                    if (!bytes) return Error{fmt::format("Could not read file: {}", bytes.error())};
                    return WorldOpened{std::move(*bytes)};
                } else if constexpr (std::is_same_v<Req, OpenSkin>) {
                    auto bytes = read_file(picked.path, MAX_SKIN_FILE);
                    if (!bytes) {
                        dialog_log()->warn("skin upload read failed for \"{}\": {}", picked.path, bytes.error());
                        return Error{"Couldn't open that skin — try a different file."};
                    }
                    return SkinOpened{std::move(*bytes)};
                } else {
                    auto bytes = read_file(picked.path, MAX_GHOST_FILE);
                    if (!bytes) {
                        dialog_log()->warn("ghost import read failed for \"{}\": {}", picked.path, bytes.error());
                        return Error{"Couldn't open that ghost file — try a different file."};
                    }
                    return GhostOpened{std::move(*bytes)};
                }
            }
        },
        request);
}

Receiver<FileDialogResult> spawn_dialog(FileDialogRequest request, Picker picker) {
    auto [tx, rx] = make_channel<FileDialogResult>();
    try {
        // The thread owns the request and the sending end, so neither depends on this call's
        // frame; mutable lets the request be moved on into run_dialog.
        std::thread([tx = std::move(tx), request = std::move(request), picker]() mutable {
            tx.send(run_dialog(std::move(request), picker));
        }).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
    return std::move(rx);
}

}  // namespace morvatel::native_file_dialog
