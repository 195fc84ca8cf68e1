// The test relay and test signer as programs: a session pairs through them
// exactly as through the in-process ones, and bad command lines are refused.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/loopback_only.hpp"
#include "common/encoding.hpp"
#include "nostr/bech32.hpp"
#include "nostr/event.hpp"
#include "nostr/nip46.hpp"

// Runs the relay and signer test programs as real processes and judges them by what they print and
// how they exit. Child spawns one program, feeds its standard input, reads its output line by line
// and reaps it. The tests read a first output line before going on, since it carries the address
// or key that the next step needs. Refused command lines go through one table, each giving the
// arguments, the input, the exit code and the message on standard error. The last test starts no
// process and checks the loopback address rule directly.
extern char** environ;

using namespace morvatel;
using namespace morvatel::nostr;
using namespace std::chrono_literals;

namespace {

// A child process with pipes on its standard streams, ended by SIGTERM when dropped.
struct Child {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;

    explicit Child(const std::vector<std::string>& argv) {
        // O_CLOEXEC keeps these descriptors out of the children, while the copies made by dup2
        // below do not carry the flag. Without it a child would also hold the write end of its own
        // input and never see it end after close_stdin().
        int pin[2], pout[2], perr[2];
        if (::pipe2(pin, O_CLOEXEC) != 0 || ::pipe2(pout, O_CLOEXEC) != 0 || ::pipe2(perr, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, pin[0], 0);
        posix_spawn_file_actions_adddup2(&fa, pout[1], 1);
        posix_spawn_file_actions_adddup2(&fa, perr[1], 2);
        std::vector<char*> args;
        // The pointers borrow from argv, which outlives the spawn call. The cast is there because
        // posix_spawn wants non-const char pointers.
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // args[0] is used as a path and is not looked up in PATH. A failed spawn leaves pid at -1,
        // so the destructor signals nothing and wait() returns -1.
        if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(pin[0]);
        ::close(pout[1]);
        ::close(perr[1]);
        in = pin[1];
        // The child's ends were closed above, so reading here reports end of file once the child
        // has exited.
        out = pout[0];
        err = perr[0];
    }
    // The wait has no time limit, so the program must end on SIGTERM. After an explicit wait() the
    // pid is already -1 and nothing is signalled.
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            (void)wait();
        }
        for (int fd : {in, out, err})
            if (fd >= 0) ::close(fd);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The "!" is needed because a plain void cast does not silence GCC's unused-result warning.
    // The longest text used here is about 20,000 bytes, which fits the usual 64 KiB Linux pipe, so
    // the write does not depend on the child reading yet.
    void write_stdin(const std::string& text) { (void)!::write(in, text.data(), text.size()); }
    void close_stdin() {
        ::close(in);
        in = -1;
    }
    // One line from `fd`, without its newline; none on time-out or end of file.
    std::optional<std::string> line(int fd, std::chrono::milliseconds limit = 15s) {
        std::string text;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            // Waits in slices of 50 ms so that the deadline is checked again even when the child
            // says nothing.
            if (::poll(&p, 1, 50) <= 0) continue;
            char c;
            // Reading one byte at a time leaves the text after the newline in the pipe for the
            // next call. At end of file a partly read line is dropped.
            if (::read(fd, &c, 1) != 1) return std::nullopt;
            if (c == '\n') return text;
            text += c;
        }
        return std::nullopt;
    }
    // The exit status once it has ended.
    int wait() {
        int status = 0;
        // Clearing pid first means a child is reaped once: a second call returns -1 and the
        // destructor leaves it alone.
        const pid_t p = std::exchange(pid, -1);
        if (p <= 0 || ::waitpid(p, &status, 0) != p) return -1;
        // Follows the shell's convention, so death by SIGTERM gives 128 + 15 = 143 and cannot pass
        // for a normal exit with 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

}  // namespace

TEST(TestTools, SignerProgramScansStdinAndSignsThroughRelayProgram) {
    Child relay({MORVATEL_TEST_RELAY_BIN, "0"});
    auto url = relay.line(relay.out);
    ASSERT_TRUE(url);
    ASSERT_TRUE(url->starts_with("ws://127.0.0.1:")) << *url;

    // The link's metadata holds a space: the signer reads to the end of the line.
    auto paired = BunkerSession::pair_nostrconnect({*url}, "Morvatel Server", 10s);
    ASSERT_TRUE(paired) << paired.error().display();
    // Guards the premise of the test: a link without a space would not show whether the signer
    // reads past one.
    ASSERT_NE(paired->second.find(' '), std::string::npos) << paired->second;
    Child signer({MORVATEL_TEST_SIGNER_BIN, "--scan-stdin"});
    // The link sits on the second line, behind other words and before a space and a carriage
    // return, so the signer has to skip, search and trim.
    signer.write_stdin("some other line\nscan this: " + paired->second + " \r\n");
    signer.close_stdin();
    auto npub = signer.line(signer.out);
    ASSERT_TRUE(npub) << signer.line(signer.err, 1s).value_or("");

    auto user = paired->first.user_public_key();
    ASSERT_TRUE(user) << user.error().display();
    // The key arrives by two routes, printed by the signer program and fetched by the session
    // through the relay.
    EXPECT_EQ(npub_encode(*user), *npub);
    auto ev = paired->first.sign({1700000000, 21236, {{"challenge", "c"}}, "join"});
    ASSERT_TRUE(ev) << ev.error().display();
    EXPECT_TRUE(verify_event(*ev));
    paired->first.shutdown();

    // Both stop cleanly when told to.
    ::kill(signer.pid, SIGTERM);
    EXPECT_EQ(signer.wait(), 0);
    ::kill(relay.pid, SIGTERM);
    EXPECT_EQ(relay.wait(), 0);
}

TEST(TestTools, BadCommandLinesAreRefused) {
    Child taken({MORVATEL_TEST_RELAY_BIN, "0"});
    auto url = taken.line(taken.out);
    ASSERT_TRUE(url);
    const std::string port = url->substr(15, url->size() - 16);
    // The key and the secret have the proper length, leaving the relay's address as the reason for
    // refusal.
    const std::string qr_elsewhere = "nostrconnect://" + std::string(64, 'a') + "?relay=wss://relay.example.com&secret=" +
                                     std::string(64, 'b');
    struct Case {
        std::vector<std::string> argv;
        std::string stdin_text;
        int code;
        std::string error;
    };
    // Code 2 marks arguments that do not form a valid command, code 1 a valid command that could
    // not be carried out. The case with the port in use relies on the relay above still running.
    const Case cases[] = {
        {{MORVATEL_TEST_RELAY_BIN}, "", 2, "usage: morvatel-test-relay PORT"},
        {{MORVATEL_TEST_RELAY_BIN, "70000"}, "", 2, "invalid port '70000'"},
        {{MORVATEL_TEST_RELAY_BIN, "-1"}, "", 2, "invalid port '-1'"},
        {{MORVATEL_TEST_RELAY_BIN, port}, "", 1, "cannot listen on 127.0.0.1:" + port},
        {{MORVATEL_TEST_SIGNER_BIN}, "", 2, "usage: morvatel-test-signer"},
        {{MORVATEL_TEST_SIGNER_BIN, "--uri", "bunker://" + std::string(64, 'a') + "?relay=ws://127.0.0.1:1"}, "", 1,
         "--uri takes a nostrconnect:// link"},
        {{MORVATEL_TEST_SIGNER_BIN, "--uri", "nostrconnect://zz"}, "", 1, "invalid link: "},
        {{MORVATEL_TEST_SIGNER_BIN, "--uri", qr_elsewhere}, "", 1, "relay must be on loopback: wss://relay.example.com"},
        {{MORVATEL_TEST_SIGNER_BIN, "--relay", "ws://10.0.0.1:7000"}, "", 1, "relay must be on loopback"},
        {{MORVATEL_TEST_SIGNER_BIN, "--scan-stdin"}, std::string(20000, 'x') + "\nno link here\n", 1,
         "no nostrconnect:// link on standard input"},
    };
    for (const auto& c : cases) {
        Child child(c.argv);
        child.write_stdin(c.stdin_text);
        child.close_stdin();
        // Just the first line is read, so the expected text has to stand in it.
        auto said = child.line(child.err);
        EXPECT_EQ(child.wait(), c.code) << c.argv.back();
        ASSERT_TRUE(said) << c.argv.back();
        EXPECT_NE(said->find(c.error), std::string::npos) << *said;
    }
}

TEST(TestTools, LoopbackRelayAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"ws://127.0.0.1:7000/", true},  {"wss://127.8.9.1", true},        {"ws://localhost:1", true},
        {"ws://[::1]:7000", true},       {"ws://10.0.0.1:7000", false},    {"ws://127.0.0.1.evil.example", false},
        {"ws://user@127.0.0.1", false},  {"http://127.0.0.1", false},      {"ws://[::1]x", false},
        {"ws://127.0.0.1x:1", false},    {"wss://relay.example.com", false},
    };
    for (auto [url, ok] : cases) EXPECT_EQ(morvatel::testing::is_loopback_relay(url), ok) << url;
}
