/*
 * Announces a server on its relays: it builds a card from the start-up configuration and the
 * operator's saved settings, signs it and sends it from a detached thread. The identity is loaded
 * once, but the settings are read again for each round, so a changed name or privacy choice shows
 * in the next card without a restart. The thread owns its copies of the configuration and folder
 * and shares only the stop flag with its starter.
 */
#include "server/server_card_publish.hpp"

#include <chrono>
#include <thread>

#include "common/log.hpp"
#include "identity/server_identity/admin_relay.hpp"
#include "identity/server_identity/admin_subscribe.hpp"
#include "nostr/event.hpp"

namespace morvatel::server_card_publish {

namespace {

auto card_logger() { return log::get("morvatel_engine::card_publish"); }

// A clock set before 1970 gives a negative count, which becomes 0 instead of wrapping to a huge
// unsigned time.
std::uint64_t card_clock() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// Nothing but Accepted counts as announced.
std::optional<std::string> publish_failure(const std::string& relay, const std::string& json) {
    auto outcome = server_identity::admin_relay::publish_event(relay, json, server_identity::relay_waits().publish);
    if (!outcome) return outcome.error();
    if (outcome->status != server_identity::PublishStatus::Accepted) return outcome->describe();
    return std::nullopt;
}

}  // namespace

// A name or player limit in the settings wins over the configured one. Privacy level "sessions"
// with 30 days becomes "sessions:30"; any other level is sent as "none".
server_identity::ServerCard card_from_settings(const CardConfig& config, const ConsoleSettings& settings) {
    std::string privacy = settings.privacy_level == "sessions"
                              ? "sessions:" + std::to_string(settings.privacy_retention_days)
                              : std::string("none");
    return server_identity::build_card_from_config(config.host, config.port, config.tls,
                                                   settings.server_name.value_or(config.name), settings.about,
                                                   settings.region, 0, settings.max_players.value_or(config.max_players),
                                                   server_identity::CARD_PROTOCOL_VERSION, std::move(privacy));
}

void publish_card(const server_identity::ServerIdentity& identity, const server_identity::ServerCard& card,
                  const std::vector<std::string>& relays) {
    auto log = card_logger();
    auto event = server_identity::build_card_event(identity, card, card_clock());
    if (!event) {
        log->warn("card publish: server is unprovisioned \u2014 nothing to publish");
        return;
    }
    const std::string attestation = nostr::event_to_json(identity.attestation->event);
    const std::string json = nostr::event_to_json(*event);
    for (const auto& relay : relays) {
        // A failed attestation does not hold back the card, and a failed relay does not end the
        // round for those after it.
        if (auto failed = publish_failure(relay, attestation))
            log->warn("card publish: attestation on {} failed: {}", relay, *failed);
        if (auto failed = publish_failure(relay, json)) log->warn("card publish: {} failed: {}", relay, *failed);
        else log->info("card publish: announced on {}", relay);
    }
}

void run_card_task(const CardConfig& config, const std::filesystem::path& dir, const std::atomic<bool>& stop) {
    auto loaded = server_identity::store::load(dir);
    // The load can fail, or succeed and find nothing stored. Either ends the task, so an identity
    // stored later is not announced until the task is started again.
    if (!loaded || !*loaded) {
        card_logger()->warn("card publish: no server identity \u2014 not announcing");
        return;
    }
    const server_identity::ServerIdentity identity = std::move(**loaded);
    while (!stop.load()) {
        publish_card(identity, card_from_settings(config, ConsoleSettings::load(dir)), config.relays);
        const auto until = std::chrono::steady_clock::now() + server_identity::relay_waits().republish;
        // Waits in 50 ms slices so that a stop is noticed soon; a stop during a round takes effect
        // once that round has gone through its relays.
        while (!stop.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void start_card_task(CardConfig config, std::filesystem::path dir, std::shared_ptr<std::atomic<bool>> stop) {
    // Everything the thread uses is moved into it, because it may outlive the caller; the shared
    // pointer keeps the stop flag alive.
    std::thread([config = std::move(config), dir = std::move(dir), stop = std::move(stop)] {
        run_card_task(config, dir, *stop);
    }).detach();
}

}  // namespace morvatel::server_card_publish
