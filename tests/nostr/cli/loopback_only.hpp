// The test programs talk to relays on this machine only.
#pragma once

#include <string_view>

namespace morvatel::testing {

// True for ws:// or wss:// URLs whose host is 127.x.x.x, localhost or [::1].
inline bool is_loopback_relay(std::string_view url) {
    std::string_view rest;
    if (url.starts_with("ws://")) rest = url.substr(5);
    else if (url.starts_with("wss://")) rest = url.substr(6);
    else return false;
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.find('@') != std::string_view::npos) return false;
    if (rest.starts_with("[::1]")) {
        rest.remove_prefix(5);
        return rest.empty() || rest.starts_with(':');
    }
    const auto host = rest.substr(0, rest.find(':'));
    if (host == "localhost") return true;
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    return dots == 3;
}

}  // namespace morvatel::testing
