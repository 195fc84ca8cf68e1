/*
 * Turns URLs and server settings into origin strings that can be compared as plain text. A dialled
 * URL is cut into scheme, host and port by origin_of_url, while server_origins builds a server's
 * list from its configuration. Both finish in make_origin, so capital letters or a written default
 * port do not make two spellings of one address differ. A server known by its key gets a text of
 * another shape, which skips that step.
 */
#include "identity/varnet/origin.hpp"

#include <algorithm>

#include "nostr/bech32.hpp"

namespace morvatel::varnet {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// An empty result means no default is known, so make_origin then keeps whatever port it was given.
std::string_view default_port(std::string_view scheme) {
    if (scheme == "ws" || scheme == "http") return "80";
    if (scheme == "wss" || scheme == "https") return "443";
    return "";
}

// The scheme must come in small letters, since only the host is lowered here. With wss the port
// 443 is left out; with ws it stays as ":443".
std::string make_origin(std::string_view scheme, std::string_view host, std::string_view port) {
    std::string out = std::string(scheme) + "://" + lower(host);
    if (!port.empty() && port != default_port(scheme)) out += ":" + std::string(port);
    return out;
}

}  // namespace

Result<std::string> origin_of_url(std::string_view url) {
    std::size_t sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return fail("origin", "not a URL");
    std::string scheme = lower(url.substr(0, sep));
    if (scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-.") != std::string::npos)
        return fail("origin", "bad scheme");
    std::string_view rest = url.substr(sep + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return fail("origin", "user names are not allowed");
    std::string_view host = authority, port;
    // An IPv6 address has colons of its own, so the brackets are matched first and stay part of
    // the host; only what follows them can be a port.
    if (authority.starts_with('[')) {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return fail("origin", "unclosed IPv6 address");
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return fail("origin", "bad host");
            port = after.substr(1);
        }
    } else if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return fail("origin", "no host");
    // The length is tested before zeros are stripped: 00080 passes and becomes 80, while 000080 is
    // refused.
    if (!port.empty() && (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos))
        return fail("origin", "bad port");
    // Leading zeros would give two texts for one port.
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
    return make_origin(scheme, host, port);
}

std::string origin_of_server_key(const nostr::Bytes32& runtime_pubkey) {
    return "nostr:" + nostr::npub_encode(runtime_pubkey);
}

std::vector<std::string> server_origins(const ServerOriginConfig& config) {
    std::vector<std::string> out;
    auto add = [&](std::string_view host, std::optional<std::uint16_t> port) {
        std::string p = port ? std::to_string(*port) : "";
        for (std::string_view scheme : {"ws", "wss", "https"}) {
            std::string o = make_origin(scheme, host, p);
            // The public and listening ports may be equal, so repeats are skipped; the first-seen
            // order stays.
            if (std::find(out.begin(), out.end(), o) == out.end()) out.push_back(std::move(o));
        }
    };
    if (config.public_host && !config.public_host->empty()) {
        add(*config.public_host, config.public_port);
        add(*config.public_host, config.listen_port);
    }
    if (config.include_local) {
        for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) add(host, config.listen_port);
        for (const auto& host : config.lan_hosts) add(host, config.listen_port);
    }
    if (config.runtime_key) out.push_back(origin_of_server_key(*config.runtime_key));
    return out;
}

}  // namespace morvatel::varnet
