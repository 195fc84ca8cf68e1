// The player's sign-in attempt: one at a time, run on a detached worker so
// that the menu's poll and status never wait for the network.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "identity/varnet/native_identity.hpp"
#include "nostr/nip46.hpp"

namespace morvatel::varnet::signin {

struct Idle {
    bool operator==(const Idle&) const = default;
};
struct AwaitingScan {
    std::string uri;
    bool operator==(const AwaitingScan&) const = default;
};
struct AwaitingApproval {
    bool operator==(const AwaitingApproval&) const = default;
};
struct SignedIn {
    std::string npub;
    bool operator==(const SignedIn&) const = default;
};
struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
};
using SignInStatus = std::variant<Idle, AwaitingScan, AwaitingApproval, SignedIn, Failed>;

inline constexpr std::string_view APP_NAME = "Morvatel";

// Where the files go and how long the signer may take; tests shorten both.
struct Options {
    std::filesystem::path profile_dir = PROFILE_DIR;
    std::chrono::milliseconds timeout = nostr::SIGNER_TIMEOUT;
};
void set_options(Options options);

void start_qr(const std::string& relay);
void start_paste(std::string_view text);
void poll();
SignInStatus status();
void reset();
void preview_awaiting_scan(std::string uri);

// A made-up pairing link for pictures of the dialog: a fixed client key, the
// default relay and the product name, both URL-encoded. Nobody answers it.
std::string sample_pairing_uri();

}  // namespace morvatel::varnet::signin
