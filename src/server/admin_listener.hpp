// The dedicated server's admin-relay worker: commands signed by the operator,
// received over one relay subscription and applied to the server's files.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "nostr/keys.hpp"

namespace morvatel::server_main {

// One received event text: parsed, checked against the operator key, applied
// once. Every outcome is logged; nothing is thrown or returned.
void handle_admin_event(const std::string& event_json, const nostr::Bytes32& operator_key,
                        const std::filesystem::path& dir);

// A detached thread that listens until `stop` is set.
void start_admin_listener(std::string relay_url, nostr::Bytes32 operator_key, std::filesystem::path dir,
                          std::shared_ptr<std::atomic<bool>> stop);

}  // namespace morvatel::server_main
