// The dedicated server's card worker: the stored attestation and then a fresh
// server card on every card relay, once at start and again every 300 s.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "identity/server_identity/server_card.hpp"
#include "server/console_snapshot.hpp"

namespace morvatel::server_card_publish {

struct CardConfig {
    std::string name;  // the configured server name
    std::string host;
    std::uint16_t port = 6767;
    bool tls = false;
    std::uint16_t max_players = 8;
    std::vector<std::string> relays;
};

// The card as the settings on disk say it now.
server_identity::ServerCard card_from_settings(const CardConfig& config, const ConsoleSettings& settings);

// Attestation first, so a reader that finds the card can already find the
// operator's proof, then the card; each relay in turn, failures logged.
void publish_card(const server_identity::ServerIdentity& identity, const server_identity::ServerCard& card,
                  const std::vector<std::string>& relays);

// One round after another until `stop` is set; loads the identity once.
void run_card_task(const CardConfig& config, const std::filesystem::path& dir, const std::atomic<bool>& stop);
void start_card_task(CardConfig config, std::filesystem::path dir, std::shared_ptr<std::atomic<bool>> stop);

}  // namespace morvatel::server_card_publish
