// The real program's --pair-server with its output on a pipe, as a service
// log or `tee` reads it: the pairing link must arrive while it waits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "nostr/support/loopback_relay.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(PairServer, PipedOutputShowsTheLinkWhileItWaits) {
    const fs::path game = fs::read_symlink("/proc/self/exe").parent_path() / ".." / ".." / "morvatel";
    if (!fs::exists(game)) GTEST_SKIP() << "needs the game binary";
    // A relay that takes the subscription and never answers: the signer never comes.
    testing::LoopbackRelay relay;
    const fs::path dir = fs::temp_directory_path() / ("morvatel-pair-pipe-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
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
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.find("\nnostrconnect://") != std::string::npos && out.find("Waiting for approval") != std::string::npos) {
            linked = true;
            int status = 0;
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

}  // namespace
}  // namespace morvatel
