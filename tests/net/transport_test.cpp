/*
 * Sends and polls both ends of one channel pair from a single thread.
 */
#include <gtest/gtest.h>

#include "net/transport.hpp"

namespace morvatel {
namespace {

TEST(ChannelPair, OrderEmptyMessagesAndDroppedServer) {
    auto pair = make_channel_pair();
    pair.client.send_to_server(std::vector<std::uint8_t>{1, 2});
    pair.client.send_to_server(std::vector<std::uint8_t>{});
    EXPECT_EQ(pair.server->try_recv_from_client(), (Message{1, 2}));
    // An empty message has to stay distinct from nullopt, which the next poll gives once the queue
    // is drained.
    EXPECT_EQ(pair.server->try_recv_from_client(), Message{});
    EXPECT_EQ(pair.server->try_recv_from_client(), std::nullopt);
    pair.server->send_to_client(std::vector<std::uint8_t>{31});
    EXPECT_EQ(pair.client.try_recv_from_server(), Message{31});

    // With its server end destroyed, the client can still send and poll.
    pair.server.reset();
    pair.client.send_to_server(std::vector<std::uint8_t>{1});
    EXPECT_EQ(pair.client.try_recv_from_server(), std::nullopt);
}

}  // namespace
}  // namespace morvatel
