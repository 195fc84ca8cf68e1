// The operator's command-line words: pairing, renewing the delegation, the
// connect string, and signing, publishing or applying admin commands. Each
// returns the process exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace morvatel::server_main {

using Args = std::vector<std::string>;

int run_pair(const Args& args, std::ostream& out, std::ostream& err);
int run_refresh(const Args& args, std::ostream& out, std::ostream& err);
int run_show_connect(const Args& args, std::ostream& out);
int run_admin(const Args& args, std::ostream& out, std::ostream& err);
int run_admin_sign(const Args& args, std::ostream& out, std::ostream& err);
int run_admin_publish(const Args& args, std::ostream& out, std::ostream& err);

// "morvatel://host:port" with "#op=<npub>" when the operator is known.
std::string connect_string(const std::optional<std::string>& host, std::uint16_t port,
                           const std::optional<std::string>& npub);

}  // namespace morvatel::server_main
