// morvatel-test-signer: the tests' remote signer as a program, standing in for
// the phone app. It answers a nostrconnect:// link (given, or the first one
// read from standard input), or hands out a bunker:// link, prints the user's
// npub and approves every request until SIGINT or SIGTERM. Loopback relays only.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/loopback_only.hpp"
#include "nostr/bech32.hpp"
#include "nostr/nip46.hpp"
#include "nostr/support/test_signer.hpp"
#include "stop_signals.hpp"

namespace {

constexpr const char* USAGE =
    "usage: morvatel-test-signer --uri nostrconnect://...\n"
    "       morvatel-test-signer --scan-stdin\n"
    "       morvatel-test-signer --relay ws://127.0.0.1:PORT\n";

// Lines longer than this are skipped whole, so endless input costs no memory.
constexpr std::size_t MAX_LINE = 8192;

// The first nostrconnect:// link on standard input, to the end of its line:
// the link's metadata may hold spaces. None at the input's end.
std::optional<std::string> scan_stdin() {
    std::string line;
    bool too_long = false;
    for (int c = std::getchar();; c = std::getchar()) {
        if (c == EOF || c == '\n') {
            if (!too_long) {
                if (auto at = line.find("nostrconnect://"); at != std::string::npos) {
                    auto end = line.find_last_not_of(" \t\r");
                    return line.substr(at, end + 1 - at);
                }
            }
            if (c == EOF) return std::nullopt;
            line.clear();
            too_long = false;
        } else if (!too_long) {
            if (line.size() == MAX_LINE) too_long = true;
            else line += static_cast<char>(c);
        }
    }
}

int fail(const std::string& why) {
    std::fprintf(stderr, "morvatel-test-signer: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::string> uri, relay;
    if (args.size() == 2 && args[0] == "--uri") uri = args[1];
    else if (args.size() == 1 && args[0] == "--scan-stdin") {
        uri = scan_stdin();
        if (!uri) return fail("no nostrconnect:// link on standard input");
    } else if (args.size() == 2 && args[0] == "--relay") relay = args[1];
    else {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::optional<morvatel::nostr::Nip46Uri> parsed;
    if (uri) {
        auto p = morvatel::nostr::parse_nip46_uri(*uri);
        if (!p) return fail("invalid link: " + p.error());
        if (!p->nostrconnect) return fail("--uri takes a nostrconnect:// link");
        if (!p->secret) return fail("the link carries no secret");
        if (p->relays.empty()) return fail("the link names no relay");
        relay = p->relays.front();
    }
    if (!morvatel::testing::is_loopback_relay(*relay)) return fail("relay must be on loopback: " + *relay);

    const morvatel::test::StopSignals stop;

    morvatel::testing::TestSigner signer(*relay);
    if (uri) {
        if (!signer.accept_uri(*uri)) return fail("invalid link");
    } else {
        std::printf("%s\n", signer.bunker_uri().c_str());
    }
    std::printf("%s\n", morvatel::nostr::npub_encode(signer.user_pubkey()).c_str());
    std::fflush(stdout);
    stop.wait();
    return 0;
}
