// morvatel-test-update CERT_FILE VERSION: the update server as a program, for
// trying the lobby's version line by hand. Writes its certificate to
// CERT_FILE (for SSL_CERT_FILE), prints its origin (for
// MORVATEL_UPDATE_SERVER), and publishes VERSION until SIGINT or SIGTERM.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "net/support/update_standin.hpp"
#include "stop_signals.hpp"

int main(int argc, char** argv) {
    using namespace morvatel;
    if (argc != 3) {
        std::fprintf(stderr, "usage: morvatel-test-update CERT_FILE VERSION\n");
        return 2;
    }
    const morvatel::test::StopSignals stop;
    testing::UpdateStandIn server(testing::UpdateReply::Body, nlohmann::json{{"version", argv[2]}}.dump());
    server.write_certificate(argv[1]);
    std::printf("%s\n", server.origin().c_str());
    std::fflush(stdout);
    stop.wait();
    std::fprintf(stderr, "morvatel-test-update: %d request(s)\n", server.requests());
    return 0;
}
