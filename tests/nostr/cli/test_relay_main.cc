// morvatel-test-relay PORT: the tests' loopback relay as a program, for trying
// sign-in by hand. Listens on 127.0.0.1 only; stops on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "nostr/support/loopback_relay.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: morvatel-test-relay PORT   (0 takes any free port)\n");
        return 2;
    }
    const std::string_view text = argv[1];
    unsigned long port = 0;
    bool number = !text.empty() && text.size() <= 5;
    for (char c : text) number = number && c >= '0' && c <= '9';
    if (number) port = std::stoul(std::string(text));
    if (!number || port > 65535) {
        std::fprintf(stderr, "morvatel-test-relay: invalid port '%s'\n", argv[1]);
        return 2;
    }
    // Blocked before any thread starts, so only sigwait below sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        morvatel::testing::LoopbackRelay relay(morvatel::testing::RelayMode::Normal, {}, {},
                                               static_cast<std::uint16_t>(port));
        std::printf("%s\n", relay.url().c_str());
        std::fflush(stdout);
        int sig = 0;
        sigwait(&stop, &sig);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvatel-test-relay: cannot listen on 127.0.0.1:%lu: %s\n", port, e.what());
        return 1;
    }
    return 0;
}
