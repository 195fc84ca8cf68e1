// The real program's --pair-server with its output on a pipe, as a service
// log, `tee` or a signer reading standard input takes it: the pairing link
// must arrive while it waits, whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "nostr/support/loopback_relay.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the game as a child whose standard output is a pipe, where C and C++ streams are normally
// buffered in blocks. The link must come through while the program is still running, not when its
// buffers empty at exit.
TEST(PairServer, PipedOutputShowsTheLinkWhileItWaits) {
    // The game is looked for two directories above the folder of the running test binary, so the
    // result does not depend on the working directory.
    const fs::path game = fs::read_symlink("/proc/self/exe").parent_path() / ".." / ".." / "morvatel";
    if (!fs::exists(game)) GTEST_SKIP() << "needs the game binary";
    // A relay that takes the subscription and never answers: the signer never comes.
    testing::LoopbackRelay relay;
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folders.
    const fs::path dir = fs::temp_directory_path() / ("morvatel-pair-pipe-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Built before the fork and kept in a named string because putenv stores the pointer it is
    // given; the text must stay alive until execl has taken the environment over.
    const std::string worlds = "MORVATEL_WORLDS_DIR=" + dir.string();
    const std::string relay_url = relay.url();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], 1);
        ::close(fds[1]);
        ::putenv(const_cast<char*>(worlds.c_str()));
        ::execl(game.c_str(), game.c_str(), "--pair-server", "--pair-relay", relay_url.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    bool linked = false, still_waiting = false;
    for (auto end = std::chrono::steady_clock::now() + 30s; !linked && std::chrono::steady_clock::now() < end;) {
        // The 200 ms wait returns control to the loop, so the 30 second limit holds even when the
        // child prints nothing.
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        // Zero means end of file: the parent has closed its own write end, so this happens once
        // the child has closed its output or exited.
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        // Searches the text gathered so far, since one read may end in the middle of the link. The
        // leading newline requires the link to start a line of its own.
        if (out.find("\nnostrconnect://") != std::string::npos && out.find("Waiting for approval") != std::string::npos) {
            linked = true;
            int status = 0;
            // With WNOHANG, waitpid returns 0 for a child that is still running. It is asked as
            // soon as the text is seen, before the kill below would make the answer meaningless.
            still_waiting = ::waitpid(pid, &status, WNOHANG) == 0;
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(fds[0]);
    std::error_code ec;
    fs::remove_all(dir, ec);
    EXPECT_TRUE(linked) << out;
    EXPECT_TRUE(still_waiting) << "the link came only when the program ended";
}

// The operator's phone stood in for by the test signer, reading the link from
// the pairing program's output: the link's metadata holds a space.
TEST(PairServer, PipedIntoTheSignerPairsAndKeepsTheKeysPrivate) {
    const fs::path game = fs::read_symlink("/proc/self/exe").parent_path() / ".." / ".." / "morvatel";
    if (!fs::exists(game)) GTEST_SKIP() << "needs the game binary";
    testing::LoopbackRelay relay;
    const fs::path dir = fs::temp_directory_path() / ("morvatel-pair-signer-" + std::to_string(::getpid()));
    // Clears leftovers of an earlier run with the same process id, so the key files checked at the
    // end were written by this one.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Two pipes make a chain: link carries the pairing program's output to the signer's input, and
    // result carries the signer's output back to the test.
    int link[2], result[2];
    ASSERT_EQ(::pipe(link), 0);
    ASSERT_EQ(::pipe(result), 0);
    const std::string worlds = "MORVATEL_WORLDS_DIR=" + dir.string();
    const std::string relay_url = relay.url();
    pid_t pairing = ::fork();
    ASSERT_GE(pairing, 0);
    if (pairing == 0) {
        ::dup2(link[1], 1);
        // After dup2 the originals are surplus. A copy of a write end left open anywhere would
        // keep that pipe's reader from ever seeing end of file.
        for (int fd : {link[0], link[1], result[0], result[1]}) ::close(fd);
        ::putenv(const_cast<char*>(worlds.c_str()));
        ::execl(game.c_str(), game.c_str(), "--pair-server", "--pair-relay", relay_url.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_t signer = ::fork();
    ASSERT_GE(signer, 0);
    if (signer == 0) {
        ::dup2(link[0], 0);
        ::dup2(result[1], 1);
        for (int fd : {link[0], link[1], result[0], result[1]}) ::close(fd);
        ::execl(MORVATEL_TEST_SIGNER_BIN, MORVATEL_TEST_SIGNER_BIN, "--scan-stdin", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The parent keeps only the end it reads from. Holding result[1] would stop the read below
    // from returning 0 when the signer exits.
    for (int fd : {link[0], link[1], result[1]}) ::close(fd);

    // The signer prints the operator's npub once it has the link.
    std::string npub;
    // Reads on until a newline, because the line may arrive in several pieces.
    for (auto end = std::chrono::steady_clock::now() + 30s;
         npub.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end;) {
        pollfd p{result[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(result[0], buf, sizeof buf);
        if (n <= 0) break;
        npub.append(buf, static_cast<std::size_t>(n));
    }
    // -1 stands for "not finished yet". It is put back after each unsuccessful poll, so after the
    // loop it tells a timeout from a collected exit status.
    int status = -1;
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
        if (::waitpid(pairing, &status, WNOHANG) == pairing) break;
        status = -1;
        std::this_thread::sleep_for(50ms);
    }
    // The killed child's status is deliberately not collected: status stays -1, whose low seven
    // bits are not zero, so WIFEXITED is false and the check below reports the timeout as a
    // failure.
    if (status == -1) {
        ::kill(pairing, SIGKILL);
        ::waitpid(pairing, nullptr, 0);
    }
    ::kill(signer, SIGTERM);
    ::waitpid(signer, nullptr, 0);
    ::close(result[0]);

    EXPECT_TRUE(npub.starts_with("npub1")) << npub;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "pairing did not end well: " << status;
    for (const char* name : {"runtime_key.json", "session.json", "attestation.json"}) {
        struct stat st {};
        ASSERT_EQ(::stat((dir / ".identity" / name).c_str(), &st), 0) << name;
        // The mask drops the file type bits. What remains must be exactly 0600, read and write for
        // the owner and nothing for group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace morvatel
