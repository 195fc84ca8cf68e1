/*
 * Takes operator commands from a relay and applies them to the server's directory. A detached
 * thread holds the subscription and hands each event text to the handler, which parses it,
 * verifies it against the operator key and then applies it. Each stage runs only if the one before
 * succeeded, and the outcome goes to the log.
 */
#include "server/admin_listener.hpp"

#include <chrono>
#include <thread>

#include "common/encoding.hpp"
#include "common/json_depth.hpp"
#include "common/log.hpp"
#include "identity/server_identity/admin.hpp"
#include "identity/server_identity/admin_subscribe.hpp"
#include "server/admin_files.hpp"

namespace morvatel::server_main {

namespace {
auto listener_logger() { return log::get("morvatel_engine::admin_relay"); }
}  // namespace

void handle_admin_event(const std::string& event_json, const nostr::Bytes32& operator_key,
                        const std::filesystem::path& dir) {
    auto log = listener_logger();
    // Starts out as an error so that the depth check can run first: text nested too deeply is
    // never handed to the event parser.
    Result<nostr::Event> event = std::unexpected(std::string());
    if (auto depth = check_json_depth(event_json); !depth) event = std::unexpected(depth.error());
    else event = nostr::event_from_json(event_json);
    if (!event) {
        log->warn("admin relay: unparseable event: {}", event.error());
        return;
    }
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge time,
    // so it becomes 0. Verification and applying share this one reading.
    const std::uint64_t now = secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
    auto command =
        server_identity::admin::verify_admin_command(*event, operator_key, now, server_identity::ADMIN_SKEW_SECS);
    if (!command) {
        log->warn("admin relay: rejected command: {}", server_identity::admin_error_name(command.error()));
        return;
    }
    auto applied = apply_admin_event(*event, *command, dir, now);
    if (!applied) log->warn("admin relay: apply failed: {}", applied.error());
    else if (applied->applied) log->info("admin relay: applied \u2014 {}", applied->text);
    else log->info("admin relay: skipped \u2014 {}", applied->text);
}

void start_admin_listener(std::string relay_url, nostr::Bytes32 operator_key, std::filesystem::path dir,
                          std::shared_ptr<std::atomic<bool>> stop) {
    // The thread may outlive the caller, so the closure owns its values and shares the stop flag.
    // Setting the flag does not wait for the thread to end.
    std::thread([relay_url = std::move(relay_url), operator_key, dir = std::move(dir), stop = std::move(stop)] {
        server_identity::admin_relay::subscribe_admin_commands(
            relay_url, hex_encode(operator_key),
            [&](const std::string& text) { handle_admin_event(text, operator_key, dir); },
            [&] { return !stop->load(); });
    }).detach();
}

}  // namespace morvatel::server_main
