/*
 * Carries out the operator's one-off commands, writing results to `out` and failures to `err`,
 * with exit status 0 or 1. Pairing, refreshing and showing the connect string work from the
 * arguments and the identity kept under `id_dir()`. A signed admin command starts in
 * `run_admin_sign`, which publishes it to a relay or, with no relay set, prints it as JSON. Such
 * JSON, saved to a file, is what `run_admin` and `run_admin_publish` read back through
 * `read_command_file`. The first verifies the command and applies it to the local identity folder;
 * the second only sends it to a relay.
 */
#include "server/operator_tools.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "common/files.hpp"
#include "common/json_depth.hpp"
#include "common/process_settings.hpp"
#include "common/text.hpp"
#include "identity/server_identity/admin.hpp"
#include "identity/server_identity/admin_relay.hpp"
#include "identity/server_identity/admin_subscribe.hpp"
#include "identity/server_identity/pairing.hpp"
#include "nostr/bech32.hpp"
#include "server/admin_files.hpp"
#include "server/server_main.hpp"

namespace morvatel::server_main {

namespace {

namespace pairing = server_identity::pairing;

// A signed command is a few hundred bytes.
constexpr std::uint64_t COMMAND_FILE_LIMIT = 64 * 1024;

// A clock set before 1970 counts negative seconds, which would turn into a huge unsigned time; it
// reads as 0 instead.
std::uint64_t unix_now() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// The argument after the first `word`; none when the word is last or absent.
std::optional<std::string> word_value(const Args& args, std::string_view word) {
    // Only a whole argument equal to `word` matches, and what follows is taken as it stands, even
    // if it begins with dashes. The test for `end()` must come first, as `it + 1` is not valid
    // there.
    auto it = std::find(args.begin(), args.end(), word);
    if (it == args.end() || it + 1 == args.end()) return std::nullopt;
    return *(it + 1);
}

// `run_pair` and `run_refresh` both build their options here, so name, host and days are read from
// the arguments in the same way.
pairing::PairOptions pair_options(const Args& args) {
    pairing::PairOptions o;
    o.name = parse_config(args).name;
    o.public_host = public_host(args);
    o.days = delegation_days(args);
    return o;
}

// Reading and parsing fail separately: a file that was read but holds no event still comes back,
// with the error in `event`. Callers therefore check the file first and `event` second, each with
// its own message for the latter.
struct CommandFile {
    std::string text;
    Result<nostr::Event> event;  // the file's JSON read as an event
};

// The error is the whole line for standard error.
Result<CommandFile> read_command_file(const std::string& path) {
    auto read = read_text_file(path, COMMAND_FILE_LIMIT);
    if (!read) return fail(fmt::format("read {}: {}\n", path, read.error()));
    // The empty error is only a starting value; one of the two branches below replaces it.
    CommandFile file{*read, std::unexpected(std::string())};
    // Depth is checked before parsing, so a text nested too deep never reaches `event_from_json`.
    if (auto depth = check_json_depth(file.text); !depth) file.event = std::unexpected(depth.error());
    else file.event = nostr::event_from_json(file.text);
    return file;
}

}  // namespace

std::string connect_string(const std::optional<std::string>& host, std::uint16_t port,
                           const std::optional<std::string>& npub) {
    std::string s = fmt::format("morvatel://{}:{}", host.value_or("<host>"), port);
    if (npub) s += "#op=" + *npub;
    return s;
}

int run_pair(const Args& args, std::ostream& out, std::ostream& err) {
    const ServerConfig config = parse_config(args);
    const std::string relay = resolve(args, "--pair-relay", "MORVATEL_PAIR_RELAY", DEFAULT_RELAY);
    auto options = pair_options(args);
    auto npub = pairing::pair_server(id_dir(), relay, options, out);
    if (!npub) {
        // Flushed before the error is written, so that what pairing has already printed comes out
        // ahead of the failure.
        out.flush();
        err << fmt::format("\n\u274c Pairing failed: {}\n", npub.error());
        return 1;
    }
    out << fmt::format("\n\u2705 Paired. Operator identity: {}\n", *npub);
    out << fmt::format("Share this connect-string with players:\n  {}\n",
                       connect_string(options.public_host, config.port, *npub));
    out.flush();
    return 0;
}

int run_refresh(const Args& args, std::ostream& out, std::ostream& err) {
    auto npub = pairing::refresh_delegation(id_dir(), pair_options(args));
    if (!npub) {
        err << fmt::format("\n\u274c Refresh failed: {}\n", npub.error());
        return 1;
    }
    out << fmt::format("\n\u2705 Delegation refreshed for operator {}\n", *npub);
    out.flush();
    return 0;
}

int run_show_connect(const Args& args, std::ostream& out) {
    std::optional<std::string> npub;
    // Loading can fail or find no identity; in both cases `npub` stays empty, the string goes out
    // without `#op=`, and the status is still 0.
    if (auto loaded = server_identity::store::load(id_dir()); loaded && *loaded) npub = (*loaded)->operator_npub();
    out << connect_string(public_host(args), parse_config(args).port, npub) << "\n";
    out.flush();
    return 0;
}

int run_admin(const Args& args, std::ostream& out, std::ostream& err) {
    const auto dir = id_dir();
    auto loaded = server_identity::store::load(dir);
    if (!loaded || !*loaded) {
        err << "server not provisioned \u2014 run --pair-server first\n";
        return 1;
    }
    // The attestation names the operator key that the command is verified against below, so
    // without one there is nothing to check it by.
    if (!(*loaded)->attestation) {
        err << "server has no attestation \u2014 run --pair-server first\n";
        return 1;
    }
    auto path = word_value(args, "--admin");
    if (!path) {
        err << "usage: --admin <signed-command.json>\n";
        return 1;
    }
    auto file = read_command_file(*path);
    if (!file) {
        err << file.error();
        return 1;
    }
    if (!file->event) {
        err << fmt::format("parse command event: {}\n", file->event.error());
        return 1;
    }
    const nostr::Event& event = *file->event;
    // Read once, so the command is verified and applied at the same moment.
    const std::uint64_t now = unix_now();
    auto command = server_identity::admin::verify_admin_command(event, (*loaded)->attestation->operator_pubkey, now,
                                                                server_identity::ADMIN_SKEW_SECS);
    if (!command) {
        err << fmt::format("\u274c admin command rejected: {}\n", server_identity::admin_error_name(command.error()));
        return 1;
    }
    auto applied = apply_admin_event(event, *command, dir, now);
    if (!applied) {
        err << fmt::format("apply failed: {}\n", applied.error());
        return 1;
    }
    // A command that changes nothing is not a failure: it is reported and exits with 0.
    if (!applied->applied) {
        out << fmt::format("nothing to do: {}\n", applied->text);
        return 0;
    }
    out << fmt::format("\u2705 {} (live within ~5s on the running server)\n", applied->text);
    return 0;
}

int run_admin_sign(const Args& args, std::ostream& out, std::ostream& err) {
    auto value = word_value(args, "--admin-sign");
    if (!value) {
        err << "usage: --admin-sign \"<verb> <arg>\"  e.g. \"whitelist-add npub1\u2026\" | \"require-signin true\"\n";
        return 1;
    }
    // Split at the first space: `require-signin true` has it at index 14, giving the verb
    // `require-signin` and the argument `true`. With no space the whole text is the verb and the
    // argument stays empty. Both are views into `value`, which must outlive them.
    std::string_view whole = trim(*value);
    std::string_view verb = whole, argument;
    if (auto space = whole.find(' '); space != std::string_view::npos) {
        verb = trim(whole.substr(0, space));
        argument = trim(whole.substr(space + 1));
    }
    auto event = pairing::sign_admin_command_via_session(id_dir(), verb, argument);
    if (!event) {
        err << fmt::format("\u274c signing failed: {}\n", event.error());
        return 1;
    }
    const std::string json = nostr::event_to_json(*event);
    const std::string relay = admin_relay_url(args);
    // The JSON is printed alone, so the output can be redirected straight into a file for
    // `--admin`.
    if (relay.empty()) {
        out << json << "\n";
        return 0;
    }
    auto outcome = server_identity::admin_relay::publish_event(relay, json, server_identity::relay_waits().publish);
    if (outcome && outcome->status == server_identity::PublishStatus::Accepted) {
        out << fmt::format("\u2705 signed + published to {} (live within ~5s)\n", relay);
        return 0;
    }
    // The signed event is printed with the failure so that it isn't lost: saved to a file, it can
    // be sent again with `--admin-publish`.
    err << fmt::format("\u274c publish failed (event was signed):\n{}\n{}\n", json,
                       outcome ? outcome->describe() : outcome.error());
    return 1;
}

int run_admin_publish(const Args& args, std::ostream& out, std::ostream& err) {
    auto path = word_value(args, "--admin-publish");
    if (!path) {
        err << "usage: --admin-publish <signed-command.json> [--admin-relay <url>]\n";
        return 1;
    }
    auto file = read_command_file(*path);
    if (!file) {
        err << file.error();
        return 1;
    }
    if (!file->event) {
        err << fmt::format("not a valid signed event JSON: {}\n", file->event.error());
        return 1;
    }
    const std::string& text = file->text;
    const std::string relay = admin_relay_url(args);
    if (relay.empty()) {
        err << "admin relay is disabled \u2014 set --admin-relay <url>\n";
        return 1;
    }
    // The file's own text is sent, not the event written out again; parsing above only shows that
    // it reads as one.
    auto outcome = server_identity::admin_relay::publish_event(relay, text, server_identity::relay_waits().publish);
    if (outcome && outcome->status == server_identity::PublishStatus::Accepted) {
        out << fmt::format("\u2705 published to {} (the running server applies it within ~5s)\n", relay);
        return 0;
    }
    // Here the command's text follows the reason, while the other failures below give the reason
    // alone.
    if (outcome && outcome->status == server_identity::PublishStatus::Unconfirmed) {
        err << fmt::format("\u274c publish failed: {}\n{}\n", outcome->describe(), trim(text));
        return 1;
    }
    err << fmt::format("\u274c publish failed: {}\n", outcome ? outcome->describe() : outcome.error());
    return 1;
}

}  // namespace morvatel::server_main
