// morvatel-test-makers URL SECRET_HEX REPLY_TEXT: the makers' desk as a
// program. Prints its public key, then each report it opens as one line of
// JSON, and answers every report with REPLY_TEXT. Stops on SIGINT or SIGTERM.
#include <cstdio>
#include <mutex>
#include <string>

#include "common/encoding.hpp"
#include "mailbox/support/makers_desk.hpp"
#include "stop_signals.hpp"

int main(int argc, char** argv) {
    using namespace morvatel;
    if (argc != 4) {
        std::fprintf(stderr, "usage: morvatel-test-makers URL SECRET_HEX REPLY_TEXT\n");
        return 2;
    }
    auto bytes = hex_decode(argv[2]);
    nostr::Bytes32 secret{};
    if (!bytes || bytes->size() != 32 || !nostr::keys_from_secret((std::copy(bytes->begin(), bytes->end(), secret.begin()), secret))) {
        std::fprintf(stderr, "morvatel-test-makers: SECRET_HEX is not a secret key of 64 hex digits\n");
        return 2;
    }
    const morvatel::test::StopSignals stop;
    std::mutex out;
    testing::MakersDesk desk(argv[1], secret, argv[3], [&](const std::string& rumor) {
        std::lock_guard lock(out);
        std::printf("%s\n", rumor.c_str());
        std::fflush(stdout);
    });
    {
        std::lock_guard lock(out);
        std::printf("%s\n", desk.pubkey_hex().c_str());
        std::fflush(stdout);
    }
    if (!desk.wait_subscribed(10000)) {
        std::fprintf(stderr, "morvatel-test-makers: could not subscribe on %s\n", argv[1]);
        return 1;
    }
    stop.wait();
    return 0;
}
