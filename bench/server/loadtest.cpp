// Load tool: a hosted server on a loopback port, over WebSocket or QUIC,
// driven at 20 ticks a second on this thread, and N bot players that join as
// guests, walk, and edit blocks. Reports what each bot receives and the tick times.
//
// Non-readers join, send inputs and never read what the server sends, as a
// stalled or hostile client would; the report shows what they cost.
//
//   morvatel-loadtest [bots=64] [seconds=20] [ws|quic] [non-readers=0] [normal|flat] [known-players]
//
// Given a number of known players, the world starts with that many signed-in
// players' records beside it, the bots count as signed in, and the world is
// saved every few seconds as the dedicated server does while one is on: the
// tick times then include what each save costs the tick.
//
// Non-readers are WebSocket clients, so they join WebSocket runs only.
//
// The bots stand in for players on other machines: they and the network
// threads of their connections run at the lowest priority, so what the report
// times is the server, not the bots competing with it for the cores.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/protocol.hpp"
#include "net/quic_transport.hpp"
#include "net/ws_transport.hpp"
#include "save/save_writer.hpp"
#include "server/hosted_server.hpp"
#include "server/server_main.hpp"
#include "server/world_io.hpp"
#include "common/encoding.hpp"
#include "common/files.hpp"
#include "common/process_settings.hpp"

using namespace morvatel;
using Clock = std::chrono::steady_clock;

namespace {

// The connecting thread fills in the transport, the driver thread in bot_loop then owns every
// field, and main reads the counters only after joining that thread. These handovers are why
// nothing here is atomic or locked.
struct Bot {
    std::unique_ptr<ClientTransport> transport;
    std::uint64_t sequence = 0;
    std::uint64_t updates = 0;
    std::uint64_t bytes = 0;
    bool joined = false;
    float x = 0, y = 80, z = 0;
};

// Lowers the calling thread, and every thread it starts from now on, to the
// lowest priority (on Linux, the priority is each thread's own).
void stand_aside() { (void)::setpriority(PRIO_PROCESS, 0, 19); }

// Drives every bot from one thread in 50 ms steps: it first drains what the server sent each bot,
// then sends one input for it. It ends when main clears `running`, after the step under way.
void bot_loop(std::vector<Bot>& bots, std::atomic<bool>& running, std::atomic<bool>& measuring) {
    stand_aside();
    auto next = Clock::now();
    std::uint64_t step = 0;
    while (running) {
        for (std::size_t i = 0; i < bots.size(); ++i) {
            Bot& b = bots[i];
            // try_recv_from_server hands over one message at a time, so the inner loop empties the
            // queue before the bot acts. A bot that has not joined is drained too, since its
            // JoinAccept arrives this way.
            while (auto m = b.transport->try_recv_from_server()) {
                // The type is the first byte, so an empty message has none to read.
                if (m->empty()) continue;
                auto type = static_cast<PacketType>((*m)[0]);
                if (type == PacketType::JoinAccept) b.joined = true;
                if (type == PacketType::Ping) b.transport->send_to_server(single_byte_message(PacketType::Pong));
                // Bytes count messages of every type, but only while measuring, so the burst of
                // the joins stays out of the rates.
                if (measuring) {
                    b.bytes += m->size();
                    if (type == PacketType::StateUpdate) ++b.updates;
                }
            }
            if (!b.joined) continue;
            InputPacket in;
            in.sequence = ++b.sequence;
            in.move_forward = 1;
            // Bots face different ways, 0.1 apart, and each turns by 0.01 a step, which is 0.2 a
            // second at 20 steps.
            in.yaw = static_cast<float>(i) * 0.1f + static_cast<float>(step) * 0.01f;
            in.x = b.x;
            in.y = b.y;
            in.z = b.z;
            // Each bot edits one step in ten, twice a second, staggered by its index so that the
            // edits do not all land on the same step: with 64 bots a step carries 6 or 7. Each has
            // a block of its own; bot 10 edits x 2, z 1.
            if (step % 10 == i % 10)
                in.block_edits.push_back(BlockChange{static_cast<std::int32_t>(i % 8), 70,
                                                     static_cast<std::int32_t>(i / 8), 0, 0});
            b.transport->send_to_server(serialize_packet(PacketType::Input, in));
        }
        ++step;
        // The schedule is absolute, so a slow step does not shift the later ones: sleep_until
        // returns at once when the time has passed, and the bots catch up to 20 inputs a second.
        next += std::chrono::milliseconds(50);
        std::this_thread::sleep_until(next);
    }
}

// A client that upgrades, joins and then only writes: one masked binary
// frame per message, never a read after the handshake.
struct NonReader {
    // Below zero means no socket; send() then does nothing, so callers need not check.
    int fd = -1;

    bool open(std::uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A small receive buffer fills soon when nobody reads, so the server's data backs up on
        // its side early. It is set before connect because TCP settles its window scaling in the
        // handshake.
        int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        std::string req =
            "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return false;
        // Reading a byte at a time stops exactly at the blank line that ends the headers, so
        // whatever the server sends next stays unread in the socket. The loop also ends at 4096
        // bytes or when the connection closes, and the status check then decides.
        std::string head;
        char c;
        while (!head.ends_with("\r\n\r\n") && head.size() < 4096 && ::recv(fd, &c, 1, 0) == 1) head += c;
        return head.starts_with("HTTP/1.1 101");
    }
    // Writes one message as a single WebSocket frame. MSG_DONTWAIT keeps one full socket from
    // holding up the thread that serves all the non-readers, and MSG_NOSIGNAL turns a closed
    // connection into an error instead of a SIGPIPE that would end the process.
    void send(const Message& m) {
        if (fd < 0) return;
        // 0x82 is a final fragment with the binary opcode.
        std::string frame{'\x82'};
        if (m.size() < 126) {
            // The high bit says that a mask follows, as the protocol demands of clients; the other
            // seven bits hold the length. A 100-byte message gives 0xE4.
            frame += static_cast<char>(0x80 | m.size());
        } else {
            // 126 in the length bits means that the real length follows in two bytes, high byte
            // first: 300 becomes 0x01 0x2C. Two bytes reach no further than 65535.
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>(m.size() >> 8);
            frame += static_cast<char>(m.size() & 0xFF);
        }
        frame.append(4, '\0');
        frame.append(m.begin(), m.end());
        // EAGAIN only means that the socket's buffer is full, which is expected here, so the
        // connection stays. Any other error closes it and marks it gone, which the count at the
        // end of main relies on.
        if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) {
            ::close(fd);
            fd = -1;
        }
    }
};

// Records as players leave them: a few stacks held, some sats; valid keys.
std::vector<KeptPlayer> known_records(std::size_t n) {
    // The fixed seed gives the same records on every run, so runs can be compared.
    std::mt19937_64 random(85);
    std::vector<KeptPlayer> out;
    out.reserve(n);
    while (out.size() < n) {
        std::array<std::uint8_t, 32> x;
        for (auto& b : x) b = static_cast<std::uint8_t>(random());
        std::string key = hex_encode(x);
        // Not every 32 random bytes make a valid key. A rejected draw adds nothing, so the loop
        // goes on until n valid records exist.
        if (!is_player_key(key)) continue;
        // Every third record has no sats and the others 100 plus their index: 0, 101, 102, 0, 104
        // and so on.
        KeptPlayer k{std::move(key), {}, out.size() % 3 == 0 ? 0u : 100u + out.size()};
        k.record.x = static_cast<float>(out.size() % 1000), k.record.y = 70.0f, k.record.z = 0.5f;
        k.record.inventory.assign(36, SavedSlot::empty());
        for (std::size_t i = 0; i < 4; ++i) k.record.inventory[i] = SavedSlot::block(static_cast<std::uint16_t>(1 + i), 16);
        out.push_back(std::move(k));
    }
    return out;
}

// The second number in statm is the resident size in pages; 1000 pages of 4096 bytes give 4000
// KiB. It covers the whole process, and a failed read gives 0, which leaves the caller's maximum
// as it was.
std::size_t resident_kib() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

// A UDP port nobody holds on loopback right now.
std::uint16_t free_udp_port() {
    // Binding to port 0 lets the kernel choose a free port, and getsockname tells which. The
    // socket is closed before returning, so the port is not reserved for the caller.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

constexpr const char* USAGE =
    "usage: morvatel-loadtest [bots] [seconds] [ws|quic] [non-readers] [normal|flat]\n"
    "  bots         guests that join and play (default 64)\n"
    "  seconds      how long to measure (default 20)\n"
    "  ws|quic      the transport (default ws)\n"
    "  non-readers  extra connections that never read (default 0)\n"
    "  normal|flat  the world's type (default normal); a flat world is sent whole to every guest\n"
    "  known        signed-in players known at the start; given, the bots are signed in and the\n"
    "               world is saved every 5 s, as a dedicated server does with one of them on\n"
    "Runs a server on a loopback port with a temporary world and reports rates and tick times.\n";

// A whole number from 0 to `max`, or none.
std::optional<unsigned long> count_arg(const char* text, unsigned long max) {
    char* end = nullptr;
    // strtoul reports overflow only through errno and never clears it, so an old error must be
    // wiped first.
    errno = 0;
    unsigned long n = std::strtoul(text, &end, 10);
    // Refuses overflow, text without digits, trailing characters as in "12x", and a leading minus,
    // which strtoul would accept and wrap to a huge number.
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || n > max) return std::nullopt;
    return n;
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
    // A missing argument takes its default, while a malformed one becomes none and is caught by
    // the usage check below, before any of these is dereferenced.
    auto bots_arg = argc > 1 ? count_arg(argv[1], 4096) : std::optional<unsigned long>(64);
    auto seconds_arg = argc > 2 ? count_arg(argv[2], 86400) : std::optional<unsigned long>(20);
    auto non_readers_arg = argc > 4 ? count_arg(argv[4], 4096) : std::optional<unsigned long>(0);
    const std::string carrier = argc > 3 ? argv[3] : "ws";
    const std::string world_type = argc > 5 ? argv[5] : "normal";
    auto known_arg = argc > 6 ? count_arg(argv[6], KNOWN_PLAYERS_MOST) : std::optional<unsigned long>(0);
    // Giving the argument at all turns saving on, so 0 means a saved world that starts with no
    // records.
    const bool saving = argc > 6;
    if (argc > 7 || !known_arg || (world_type != "normal" && world_type != "flat") || !bots_arg || !seconds_arg || !non_readers_arg || (carrier != "ws" && carrier != "quic")) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::size_t bot_count = *bots_arg;
    int seconds = static_cast<int>(*seconds_arg);
    const bool quic = carrier == "quic";
    std::size_t non_reader_count = *non_readers_arg;
    auto dir = std::filesystem::temp_directory_path() / ("morvatel-loadtest-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The settings are read from the environment, so the folder must be set before them, and both
    // before the first call that touches a world.
    setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
    set_process_settings(settings_from_environment());

    WorldMeta meta = server_io::load_world_meta("load");
    meta.seed = 7;
    meta.world_type = world_type;
    if (auto written = server_io::write_world_meta("load", meta); !written) {
        std::fprintf(stderr, "world meta: %s\n", written.error().c_str());
        return 1;
    }
    // The records have to be on disk before the server starts, as it is the start that loads them.
    if (*known_arg > 0) {
        auto bytes = encode_kept_players(known_records(*known_arg));
        if (!bytes || !write_file_atomic(dir / "load" / save::KNOWN_PLAYERS_FILE, std::span<const std::uint8_t>(*bytes))) {
            std::fprintf(stderr, "could not write the known players\n");
            return 1;
        }
    }
    keep_freed_pages();  // as the dedicated server does
    // The last argument leaves room for the bots' own records beside the preloaded ones, so
    // signing the bots in does not by itself push known players out.
    auto started = HostedServer::start(0, "load", 7, bot_count + non_reader_count, !quic, quic ? free_udp_port() : 0, 4,
                                       std::max<std::size_t>(KNOWN_PLAYERS_DEFAULT, *known_arg + bot_count));
    if (!started) {
        std::fprintf(stderr, "start failed: %s\n", started.error().c_str());
        return 1;
    }
    HostedServer& hs = **started;
    // Bots are guests, and a load run announces nothing on the network.
    hs.admin.require_signin = false;
    hs.endpoint.broadcaster.reset();
    // The port is published by the listener once it is bound, and 0 means not yet. 2000 waits of 5
    // ms give it about ten seconds.
    for (int i = 0; i < 2000 && hs.endpoint.accept_shared->bound_port == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (hs.endpoint.accept_shared->bound_port == 0) {
        std::fprintf(stderr, "the server did not start listening\n");
        return 1;
    }
    const std::string port = std::to_string(hs.endpoint.accept_shared->bound_port.load());
    std::string url = quic ? "127.0.0.1:" + port : "ws://127.0.0.1:" + port + "/ws";

    std::vector<Bot> bots(bot_count);
    std::string failure;
    // Connecting runs on its own thread because the low priority passes on to the threads a
    // connection starts. Done on the main thread, it would also slow the server ticks that run
    // there.
    std::thread connecting([&] {
        stand_aside();
        for (auto& b : bots) {
            if (quic) {
                auto t = connect_quic(url);
                if (!t) failure = t.error();
                else b.transport = std::move(*t);
            } else {
                auto t = connect_ws(url);
                if (!t) failure = t.error();
                else b.transport = std::move(*t);
            }
            // The first failure ends the connecting, and main gives up after the join, so bot_loop
            // never meets a bot without a transport.
            if (!failure.empty()) return;
            JoinRequestPacket req;
            req.name = "bot";
            b.transport->send_to_server(serialize_packet(PacketType::JoinRequest, req));
        }
    });
    connecting.join();
    if (!failure.empty()) {
        std::fprintf(stderr, "connect failed: %s\n", failure.c_str());
        return 1;
    }
    std::atomic<bool> running{true}, measuring{false};
    std::thread driver(bot_loop, std::ref(bots), std::ref(running), std::ref(measuring));
    std::vector<NonReader> non_readers(non_reader_count);
    for (auto& n : non_readers) {
        if (!n.open(hs.endpoint.accept_shared->bound_port.load()))
            std::fprintf(stderr, "non-reader could not connect\n");
        JoinRequestPacket req;
        req.name = "stalled";
        n.send(serialize_packet(PacketType::JoinRequest, req));
    }
    // From here until it is joined, only this thread touches the non-readers' sockets, since
    // send() may close one and change its fd.
    std::thread stalled([&] {
        stand_aside();
        std::uint64_t seq = 0;
        while (running) {
            InputPacket in;
            in.sequence = ++seq;
            in.y = 80;
            for (auto& n : non_readers) n.send(serialize_packet(PacketType::Input, in));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::size_t peak_kib = 0;

    // Warm up until every bot has joined, then measure.
    std::vector<double> tick_ms;
    std::optional<save::SaveWriter> writer;
    if (saving) writer.emplace();
    std::uint64_t saves = 0;
    double gather_max_ms = 0;
    auto next = Clock::now();
    // Should some bots never join, measuring starts anyway after 15 seconds.
    auto warm_end = Clock::now() + std::chrono::seconds(15);
    Clock::time_point measure_start{};
    std::optional<Clock::time_point> all_joined;
    while (true) {
        auto now = Clock::now();
        if (now >= next) {
            auto t0 = Clock::now();
            hs.tick();
            // At 20 ticks a second, a save every 5 s falls on each 100th tick. It sits between t0
            // and the reading of `ms`, so the tick times include gathering the snapshot and
            // handing it to the writer.
            if (saving && measuring && hs.server.sim.clock.tick_count % (20 * server_main::SIGNED_IN_SAVE_SECS) == 0) {
                auto g0 = Clock::now();
                if (auto snapshot = hs.server.gather_save()) {
                    snapshot->routine = true;
                    writer->submit(std::move(*snapshot));
                    ++saves;
                }
                gather_max_ms = std::max(gather_max_ms, std::chrono::duration<double, std::milli>(Clock::now() - g0).count());
            }
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (measuring) {
                tick_ms.push_back(ms);
                // Sampled once in 20 measured ticks, after `ms` is taken, so reading /proc does
                // not count as tick time.
                if (tick_ms.size() % 20 == 0) peak_kib = std::max(peak_kib, resident_kib());
            }
            next += std::chrono::milliseconds(50);
            // A tick due at 100 ms but begun at 170 would put the next at 150, already past, so it
            // moves to 220. Lost ticks are dropped, not made up, and show as a rate below 20. A
            // smaller delay keeps the old schedule.
            if (next < now) next = now + std::chrono::milliseconds(50);
        }
        if (!measuring) {
            std::size_t joined = std::count_if(hs.sessions.table.begin(), hs.sessions.table.end(),
                                               [](const PlayerSession& s) { return s.serving(); });
            // Measuring starts once the joining burst (every join's first
            // chunks and records) has passed, on a schedule of its own.
            if (joined == bot_count && !all_joined) all_joined = now;
            // `all_joined` keeps the first moment the count was reached, so later changes in the
            // count do not restart the two seconds.
            if ((all_joined && now - *all_joined >= std::chrono::seconds(2)) || now > warm_end) {
                // Signed in as far as the saves go: their records change at every save.
                if (saving)
                    for (const PlayerSession& s : hs.sessions.table)
                        if (s.serving() && s.player < hs.server.players.size()) {
                            // The key is set directly, with no sign-in exchanged, and before
                            // `measuring` turns true, so the first measured save already sees
                            // these players as signed in.
                            PublicKey key{};
                            key.fill(static_cast<std::uint8_t>(s.player + 1));
                            hs.server.players[s.player].verified_key = key;
                        }
                measuring = true;
                measure_start = now;
                next = now + std::chrono::milliseconds(50);
            }
        } else if (now - measure_start >= std::chrono::seconds(seconds)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Taken before the threads are stopped and the last write is awaited, so that time does not
    // lower the rates.
    double elapsed = std::chrono::duration<double>(Clock::now() - measure_start).count();
    // Both threads loop on this flag; joining them before clearing it would wait forever.
    running = false;
    Status last_write = writer ? writer->wait() : Status{};
    driver.join();
    stalled.join();
    std::size_t non_readers_left = std::count_if(non_readers.begin(), non_readers.end(), [](const NonReader& n) {
        return n.fd >= 0;
    });
    for (auto& n : non_readers)
        if (n.fd >= 0) ::close(n.fd);

    std::size_t joined = std::count_if(hs.sessions.table.begin(), hs.sessions.table.end(),
                                       [](const PlayerSession& s) { return s.serving(); });
    std::uint64_t min_updates = UINT64_MAX, total_updates = 0, total_bytes = 0;
    for (auto& b : bots) {
        min_updates = std::min(min_updates, b.updates);
        total_updates += b.updates;
        total_bytes += b.bytes;
    }
    std::sort(tick_ms.begin(), tick_ms.end());
    // Picks from the sorted times by rank: with 400 ticks, 0.5 gives index 200 and 0.99 index 396.
    // The minimum keeps the index inside the list, and an empty list gives 0.
    auto pct = [&](double p) {
        return tick_ms.empty() ? 0.0 : tick_ms[std::min(tick_ms.size() - 1, static_cast<std::size_t>(p * tick_ms.size()))];
    };
    std::printf("transport              : %s\n", quic ? "QUIC" : "WebSocket");
    std::printf("players joined at end  : %zu / %zu\n", joined, bot_count + non_reader_count);
    std::printf("server ticks/s         : %.2f (%zu in %.3f s)\n", static_cast<double>(tick_ms.size()) / elapsed, tick_ms.size(), elapsed);
    std::printf("state updates/s per bot: mean %.2f, min %.2f\n",
                static_cast<double>(total_updates) / static_cast<double>(bot_count) / elapsed,
                static_cast<double>(min_updates) / elapsed);
    std::printf("bytes/s per player     : %.0f\n", static_cast<double>(total_bytes) / static_cast<double>(bot_count) / elapsed);
    std::printf("tick ms p50 / p99 / max: %.3f / %.3f / %.3f\n", pct(0.5), pct(0.99), tick_ms.empty() ? 0.0 : tick_ms.back());
    std::printf("process RSS peak       : %zu KiB (server and bots)\n", peak_kib);
    std::printf("send queues peak       : %zu KiB queued to clients at once\n",
                hs.endpoint.accept_shared->queued_bytes_peak.load() / 1024);
    if (saving) {
        std::printf("known players          : %zu, %llu bytes in the file\n", hs.server.known_players.size(),
                    static_cast<unsigned long long>(hs.server.known_players.file_bytes()));
        std::printf("saves                  : %llu, gathered on the tick in at most %.3f ms%s%s\n",
                    static_cast<unsigned long long>(saves), gather_max_ms, last_write ? "" : "; last write failed: ",
                    last_write ? "" : last_write.error().c_str());
        // Timed after the run, so this copy weighs on none of the reported ticks.
        auto c0 = Clock::now();
        const std::size_t copied = hs.server.known_players.in_order().size();
        std::printf("a copy of every record : %.3f ms (%zu records)\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - c0).count(), copied);
    }
    if (non_reader_count > 0)
        std::printf(
            "non-readers            : %zu, of which the client still has %zu sockets; server sockets open %zu\n",
            non_reader_count, non_readers_left, hs.endpoint.accept_shared->open_sockets.load());
    // The server goes before its folder, so it is no longer using the files when they are deleted;
    // `hs` dangles from here on. Failing to delete the folder does not fail the run.
    started->reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
