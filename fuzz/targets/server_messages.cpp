// What a server takes from a client: one connection to a running server (in
// process, no network), a run of messages from it, then its leave. A join
// request early in the run lets inputs and block edits count.
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "common/process_settings.hpp"
#include "fuzz_target.hpp"
#include "net/protocol.hpp"
#include "net/transport.hpp"
#include "server/hosted_server.hpp"

namespace {

using namespace morvatel;

// One server serves every run in the process, so what an earlier input did to its world can still
// be there for a later one.
struct Host {
    std::filesystem::path worlds;
    std::unique_ptr<HostedServer> hs;
    Sender<std::unique_ptr<ServerTransport>> connect;

    Host() {
        // The process id in the name keeps fuzzers running side by side out of each other's
        // worlds.
        worlds = std::filesystem::temp_directory_path() / ("morvatel-fuzz-worlds-" + std::to_string(::getpid()));
        std::filesystem::create_directories(worlds);
        ProcessSettings settings = settings_from_environment();
        settings.worlds_dir = worlds.string();
        settings.log_level = "off";
        // This comes before the start below, so the server comes up with the temporary worlds
        // folder and logging off already in place.
        set_process_settings(settings);
        auto started = HostedServer::start(0, "fuzz", 5, 8, true, 0, 1);
        if (!started) std::abort();
        hs = std::move(*started);
        auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
        // The server holds the receiving end and `connect` the sending end, so a transport sent
        // there arrives as a new connection.
        hs->endpoint.new_transports = std::move(rx);
        connect = std::move(tx);
        // The handler has to be a plain function pointer and can capture nothing, so it builds the
        // path again from the process id.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("morvatel-fuzz-worlds-" + std::to_string(::getpid())),
                                        ec);
        });
    }
};

Host& host() {
    // Never deleted, so no static destructor takes the server down at exit.
    static Host* h = new Host;
    return *h;
}

}  // namespace

MORVATEL_FUZZ_TARGET(server_messages) {
    Host& h = host();
    auto pair = make_channel_pair();
    h.connect.send(std::move(pair.server));
    // Each stage gets its own tick: the connection is handed over first, then the whole run of
    // messages, then the leave. The server outlives the run, so the leave needs a tick here rather
    // than waiting for the next input.
    h.hs->tick();
    for (auto message : fuzz::split_messages(data, size)) pair.client.send_to_server(message);
    h.hs->tick();
    pair.client.send_to_server(single_byte_message(PacketType::Leave));
    h.hs->tick();
    return 0;
}

MORVATEL_FUZZ_SEEDS(server_messages) {
    JoinRequestPacket join;
    join.name = "Ann";
    join.nonce = std::string(64, '0');
    InputPacket input;
    input.sequence = 1;
    input.x = 0.5f;
    input.y = 80;
    input.z = 0.5f;
    input.health = 20;
    input.move_forward = 1;
    input.hotbar = 2;
    input.block_edits.push_back({0, 64, 0, 1, 0});
    // Copies the first input so that only the sequence, the swing and the edits differ; clearing
    // the edits keeps the block from being sent twice.
    InputPacket swing = input;
    swing.sequence = 2;
    swing.primary = true;
    swing.block_edits.clear();
    auto joined = serialize_packet(PacketType::JoinRequest, join);
    return {{"join_and_play", fuzz::join_messages({joined, serialize_packet(PacketType::Input, input),
                                                   serialize_packet(PacketType::Input, swing),
                                                   single_byte_message(PacketType::Ping)})},
            {"input_before_join", fuzz::join_messages({serialize_packet(PacketType::Input, input)})}};
}
