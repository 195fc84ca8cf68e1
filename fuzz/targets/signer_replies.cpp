// What a remote signer sends back over its relay: the frame as it arrives, and
// (since a fuzzer cannot sign) the same input as the plaintext of a frame that
// is signed and encrypted as a real signer's would be.
#include <nlohmann/json.hpp>

#include "common/encoding.hpp"
#include "fixed_keys.hpp"
#include "fuzz_target.hpp"
#include "nostr/event.hpp"
#include "nostr/nip44.hpp"
#include "nostr/nip46_frames.hpp"

namespace {

using namespace morvatel;
using namespace morvatel::nostr;

constexpr std::string_view SUB = "fuzzsub";

std::string signed_frame(std::string_view plaintext) {
    const auto& signer = fuzz::fixed_keys(1);
    const auto& app = fuzz::fixed_keys(0);
    auto ck = nip44::conversation_key(signer.secret, app.pubkey);
    Bytes32 nonce{};
    auto content = nip44::encrypt(plaintext, *ck, nonce);
    if (!content) return {};
    Event ev = fuzz::fixed_sign({1700000000, NIP46_KIND, {{"p", hex_encode(app.pubkey)}}, *content}, signer);
    return "[\"EVENT\",\"" + std::string(SUB) + "\"," + event_to_json(ev) + "]";
}

}  // namespace

MORVATEL_FUZZ_TARGET(signer_replies) {
    const auto& app = fuzz::fixed_keys(0);
    auto text = fuzz::as_text(data, size);
    (void)read_signer_frame(text, SUB, app, std::nullopt);
    if (auto frame = signed_frame(text); !frame.empty())
        (void)read_signer_frame(frame, SUB, app, fuzz::fixed_keys(1).pubkey);
    return 0;
}

MORVATEL_FUZZ_SEEDS(signer_replies) {
    return {{"ack", fuzz::bytes_of(R"({"id":"0123","result":"ack"})")},
            {"error", fuzz::bytes_of(R"({"id":"0123","result":"","error":"denied"})")},
            {"frame", fuzz::bytes_of(signed_frame(R"({"id":"0123","result":"ack"})"))}};
}
