/*
 * Pins the LAN announcement's exact bytes and, in a forked child, how often the broadcaster sends
 * it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "server/discovery.hpp"

namespace morvatel {
namespace {

TEST(LanAnnounce, MessageBytes) {
    auto creative = build_announce(7700, "w", 2, 5, PlayMode::Creative);
    // The port is low byte first: 7700 is 0x1E14, so 0x14, 0x1E. The one-letter name sits at index
    // 19, which puts the bytes that differ by play mode at 22 and 23.
    std::vector<std::uint8_t> expect{40, 'M', 'R', 'V', 'T', 58, 0, 0, 0, 0x14, 0x1E, 1, 0, 0, 0, 0, 0, 0, 0,
                                     'w', 2, 5, 1, 1, 0, 0, 0};
    EXPECT_EQ(creative, expect);
    auto survival = build_announce(7700, "w", 2, 5, PlayMode::Survival);
    EXPECT_EQ(survival[22], 0);
    EXPECT_EQ(survival[23], 0);
}

// The broadcaster runs only inside a private network namespace made here, so
// nothing reaches a real interface.
TEST(LanAnnounce, AtMostOncePerSecondInsidePrivateNetwork) {
    // Only the child changes namespace; unshare with CLONE_NEWUSER also needs a single-threaded
    // process, which a fresh fork is.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) _exit(77);
        ServerBroadcaster b(7700);
        auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1100)) {
            b.tick("w", 1, 5, PlayMode::Survival);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Two announcements fit in 1100 ms only if the first tick sends at once. _exit keeps the
        // child out of the parent's test reporting.
        _exit(b.announcement_count() == 2 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private network namespace available";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace morvatel
