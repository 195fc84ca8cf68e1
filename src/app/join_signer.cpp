/*
 * Turns a remote-signer session into a function that signs a server's challenge without blocking
 * its caller. Each call starts a detached thread and hands back the receiving end of a channel, on
 * which one result arrives: the signed join or an error.
 */
#include "app/join_signer.hpp"

#include <ctime>
#include <memory>
#include <thread>

#include "common/channel.hpp"
#include "identity/varnet/auth_event.hpp"
#include "identity/varnet/native_signer.hpp"

namespace morvatel {

JoinSigner native_join_sign_driver(nostr::BunkerSession session) {
    // Shared ownership keeps the session alive for threads that may outlast the returned function.
    auto shared = std::make_shared<nostr::BunkerSession>(std::move(session));
    return [shared](const std::string& challenge, const std::string& origin) {
        auto [tx, rx] = make_channel<Result<SignedJoin>>();
        std::thread([shared, challenge, origin, tx = std::move(tx)]() mutable {
            const auto draft = varnet::join_event_draft(challenge, origin, static_cast<std::uint64_t>(std::time(nullptr)));
            if (!draft) {
                tx.send(fail(draft.error()));
                return;
            }
            auto ev = shared->sign(*draft);
            if (!ev) {
                tx.send(fail(varnet::signer_error_text(varnet::classify_signer_error(ev.error().display()))));
                return;
            }
            tx.send(SignedJoin{varnet::auth_wire_from_event(*ev), std::nullopt});
        }).detach();
        return std::move(rx);
    };
}

Result<std::optional<JoinSigner>> join_signer_from_profile() {
    auto session = varnet::restore_signer();
    if (!session) return fail(session.error());
    // No stored session is a success without a signer, so callers can tell a guest from a session
    // that failed to restore.
    if (!*session) return std::optional<JoinSigner>{};
    return std::optional<JoinSigner>(native_join_sign_driver(std::move(**session)));
}

}  // namespace morvatel
