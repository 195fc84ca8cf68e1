/*
 * Joins two one-way channels into an in-process connection, giving each end the sender of one and
 * the receiver of the other.
 */
#include "net/transport.hpp"

namespace morvatel {

ChannelPair make_channel_pair() {
    auto [to_server, from_client] = make_channel<Message>();
    auto [to_client, from_server] = make_channel<Message>();
    return ChannelPair{ChannelClientTransport(std::move(to_server), std::move(from_server)),
                       std::make_unique<ChannelServerTransport>(std::move(to_client), std::move(from_client))};
}

}  // namespace morvatel
