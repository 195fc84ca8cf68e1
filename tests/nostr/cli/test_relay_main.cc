// morvatel-test-relay PORT: the tests' loopback relay as a program, for trying
// sign-in by hand. Listens on 127.0.0.1 only; stops on SIGINT or SIGTERM.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "nostr/support/loopback_relay.hpp"
#include "stop_signals.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: morvatel-test-relay PORT   (0 takes any free port)\n");
        return 2;
    }
    const std::string_view text = argv[1];
    unsigned long port = 0;
    // Five digits are enough for 65535 and keep stoul from overflowing. 99999 still converts and
    // is then refused by the range check.
    bool number = !text.empty() && text.size() <= 5;
    for (char c : text) number = number && c >= '0' && c <= '9';
    if (number) port = std::stoul(std::string(text));
    if (!number || port > 65535) {
        std::fprintf(stderr, "morvatel-test-relay: invalid port '%s'\n", argv[1]);
        return 2;
    }
    // Declared outside the try block, so it outlives the relay.
    const morvatel::test::StopSignals stop;
    try {
        morvatel::testing::LoopbackRelay relay(morvatel::testing::RelayMode::Normal, {}, {},
                                               static_cast<std::uint16_t>(port));
        std::printf("%s\n", relay.url().c_str());
        // wait() blocks next, and output to a pipe is buffered, so without the flush a reader
        // would not see the URL. With port 0 that URL is how the caller learns the port.
        std::fflush(stdout);
        stop.wait();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvatel-test-relay: cannot listen on 127.0.0.1:%lu: %s\n", port, e.what());
        return 1;
    }
    return 0;
}
