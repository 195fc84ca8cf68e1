// The makers' side of the mailbox for tests: subscribes to gift wraps for its
// key, opens each report and answers it with a sealed reply naming the report.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "nostr/keys.hpp"

namespace morvatel::testing {

class MakersDesk {
public:
    // `on_report` gets each opened rumor as compact JSON, on the desk's thread.
    MakersDesk(std::string relay_url, const nostr::Bytes32& secret, std::string reply_text,
               std::function<void(const std::string&)> on_report = {});
    ~MakersDesk();
    MakersDesk(const MakersDesk&) = delete;
    MakersDesk& operator=(const MakersDesk&) = delete;

    std::string pubkey_hex() const;
    // True once the subscription is in place.
    bool wait_subscribed(int timeout_ms) const;
    std::size_t reports_seen() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace morvatel::testing
