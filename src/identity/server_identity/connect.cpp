/*
 * Sorts a connect string into a server npub still to be resolved or a direct WebSocket URL with an
 * optional operator npub.
 */
#include "identity/server_identity/connect.hpp"

namespace morvatel::server_identity::connect {

Result<ConnectTarget> parse_connect_string(std::string_view text) {
    if (text.starts_with(CONNECT_SCHEME)) {
        std::string_view rest = text.substr(CONNECT_SCHEME.size());
        // A colon, slash, dot or hash after the scheme marks a host, so "npub1.example" is dialled
        // directly and "npub1abc" is resolved. An npub followed by "#op=" also counts as a host.
        if (rest.size() >= 5 && rest.starts_with("npub1") && rest.find_first_of(":/.#") == std::string_view::npos)
            return ResolveNpub{std::string(rest)};
    }
    Direct out;
    std::string_view main = text;
    if (std::size_t op = text.find("#op="); op != std::string_view::npos) {
        out.operator_npub = std::string(text.substr(op + 4));
        main = text.substr(0, op);
    }
    if (main.starts_with(CONNECT_SCHEME)) {
        out.url = "wss://" + std::string(main.substr(CONNECT_SCHEME.size())) + "/ws";
    } else if (main.starts_with("ws://") || main.starts_with("wss://")) {
        out.url = std::string(main);
    } else {
        return fail("unrecognised connect string: " + std::string(main));
    }
    return out;
}

}  // namespace morvatel::server_identity::connect
