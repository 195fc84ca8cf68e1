/*
 * Runs the real dedicated server on a thread of the test process and talks to it over loopback
 * WebSockets. Each test makes its temporary worlds folder first, starts the server, waits until
 * the world's record is on disk, and then connects either full clients or bare transports that
 * send and read single packets. Since server and clients run at their own pace, nearly every
 * expectation is polled for with a time limit. Stopping goes through a process signal and yields
 * the server's exit code; a world is read back from disk only after that.
 */
#include <gtest/gtest.h>

#include "loopback_port.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "common/files.hpp"
#include "fixtures.hpp"
#include "identity/varnet/auth_event.hpp"
#include "net/remote_client.hpp"
#include "save/world_meta.hpp"
#include "net/ws_transport.hpp"
#include "nostr/bech32.hpp"
#include "nostr/event.hpp"
#include "server/access_policy.hpp"
#include "server/console_telemetry.hpp"
#include "server/server.hpp"
#include "server/server_main.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;


template <class Pred>
bool poll_until(Pred pred, std::chrono::milliseconds limit = 10s) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    // A last check after the deadline, for a condition met during the final sleep.
    return pred();
}

// The dedicated server on a thread of this process; stopped by a signal.
struct Dedicated {
    std::uint16_t port = test::free_loopback_port();
    std::future<int> done;
    std::string world;

    explicit Dedicated(std::string world_name, std::vector<std::string> extra = {}) : world(std::move(world_name)) {
        std::vector<std::string> args{"morvatel", "--server", "--port", std::to_string(port), "--world", world};
        args.insert(args.end(), extra.begin(), extra.end());
        // The arguments are captured by value because the thread goes on using them after this
        // constructor has returned.
        done = std::async(std::launch::async, [args] { return server_main::run(args); });
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/ws"; }
    // Gives the exit code of the server, or -1 if it has not ended within 30 s. Taking the code
    // with get() leaves the future invalid, which is how the guards in the tests know that the
    // server was already stopped.
    int stop(int sig) {
        std::raise(sig);
        if (done.wait_for(30s) != std::future_status::ready) return -1;
        return done.get();
    }
};

// Waits for the server's first save, which comes right before it serves.
bool started(const test::TempWorlds& worlds, const std::string& world) {
    return poll_until([&] { return std::filesystem::exists(worlds.dir() / world / "world.dat"); }, 60s);
}

TEST(Multiplayer, TwoGuestsSeeEachOtherAndEachOthersEdits) {
    test::TempWorlds worlds;
    Dedicated server("mp", {"--seed", "11"});
    ASSERT_TRUE(started(worlds, "mp"));
    struct StopOnExit {
        Dedicated& s;
        // A failed ASSERT leaves the test early, and the server is stopped here then. After a
        // normal stop the future is no longer valid and no second signal is raised.
        ~StopOnExit() {
            if (s.done.valid()) s.stop(SIGTERM);
        }
    } guard{server};

    // B joins first, so that A's arrival is something B has to be told about.
    auto b = RemoteClient::connect_websocket(server.url(), "Player", std::nullopt);
    ASSERT_TRUE(b);
    ASSERT_TRUE(poll_until([&] { (*b)->poll(); return (*b)->connected(); }));
    auto a = RemoteClient::connect_websocket(server.url(), "Player", std::nullopt);
    ASSERT_TRUE(a);
    ASSERT_TRUE(poll_until([&] { (*a)->poll(); return (*a)->connected(); }));
    std::uint32_t a_index = std::get<ConnConnected>((*a)->state).player_index;
    // Both guests ask for the same name, so A is looked up by its player index.
    ASSERT_TRUE(poll_until([&] { (*b)->poll(); return (*b)->identities.contains(a_index); }));
    EXPECT_EQ((*b)->identities[a_index].name, "Player");

    // Let A's body settle on the ground, then edit next to its head.
    std::array<float, 3> pos{};
    // True once A's height has changed by less than 0.0001 since the previous call. The position
    // is stored on each reading, still or not: heights 70.5, 70.2, 70.2 give false on the second
    // reading and true on the third.
    auto settled = [&] {
        (*a)->poll();
        if (!(*a)->latest_state) return false;
        for (const auto& p : (*a)->latest_state->players) {
            if (p.player_index != a_index) continue;
            bool still = std::abs(p.y - pos[1]) < 1e-4f;
            pos = {p.x, p.y, p.z};
            return still;
        }
        return false;
    };
    // The pause is longer than one 50 ms tick, so two readings in a row do not merely compare the
    // same state with itself.
    ASSERT_TRUE(poll_until([&] {
        std::this_thread::sleep_for(60ms);
        return settled();
    }, 20s));
    // Floor rounds towards the lower block also below zero, where a plain cast would not: x = -0.5
    // lies in block -1, so the edit goes to block 0.
    BlockChange edit{static_cast<std::int32_t>(std::floor(pos[0])) + 1, static_cast<std::int32_t>(std::floor(pos[1])) + 1,
                     static_cast<std::int32_t>(std::floor(pos[2])), block::GLASS, 0};
    // The input repeats the settled position, so A does not move while editing, and the held item
    // is the glass that the edit places.
    InputPacket in;
    in.x = pos[0];
    in.y = pos[1];
    in.z = pos[2];
    in.held_kind = WIRE_ITEM_BLOCK;
    in.held_id = block::GLASS;
    in.block_edits = {edit};
    (*b)->block_changes.clear();
    (*a)->send_input(in);
    // B's list was emptied before A sent the edit, so a match here is a change that reached B
    // afterwards.
    ASSERT_TRUE(poll_until([&] {
        (*b)->poll();
        for (const auto& c : (*b)->block_changes)
            if (c.x == edit.x && c.y == edit.y && c.z == edit.z && c.new_block == block::GLASS) return true;
        return false;
    }));

    a->reset();
    b->reset();
    EXPECT_EQ(server.stop(SIGTERM), 0);
    // A fresh server object on the same world shows that the edit reached the disk and was not
    // just passed on to B. The dedicated server must have ended by now, so that its save is
    // complete.
    GameServer reloaded(0, "mp", 11);
    ASSERT_TRUE(reloaded.initial_load());
    EXPECT_EQ(reloaded.sim.world.get_block(edit.x, edit.y, edit.z), block::GLASS);
}

// Takes everything waiting on the connection and counts the messages of one type; the others are
// thrown away. Called without using the result, it simply empties the queue.
std::size_t count_type(ClientTransport& c, PacketType type) {
    std::size_t n = 0;
    while (auto m = c.try_recv_from_server())
        if (!m->empty() && (*m)[0] == static_cast<std::uint8_t>(type)) ++n;
    return n;
}

// Takes one world through three runs: created and played on, reopened, and finally refused because
// its record is damaged. The log capture spans all of them, so the counts checked after the second
// run include the first.
TEST(Multiplayer, DedicatedServerLifecycle) {
    test::TempWorlds worlds;
    test::LogCapture log("morvatel_engine::server_main");
    {
        Dedicated server("ded", {"--autosave", "5"});
        ASSERT_TRUE(started(worlds, "ded"));
        auto guest = connect_ws(server.url());
        ASSERT_TRUE(guest);
        JoinRequestPacket req;
        req.name = "Counter";
        (*guest)->send_to_server(serialize_packet(PacketType::JoinRequest, req));
        // A state update is taken as the sign that the join went through.
        ASSERT_TRUE(poll_until([&] { return count_type(**guest, PacketType::StateUpdate) > 0; }));

        // A signed player, kicked through the queue file.
        auto signed_conn = connect_ws(server.url());
        ASSERT_TRUE(signed_conn);
        ChallengePacket ch;
        ASSERT_TRUE(poll_until([&] {
            while (auto m = (*signed_conn)->try_recv_from_server())
                if ((*m)[0] == static_cast<std::uint8_t>(PacketType::Challenge)) {
                    // The first byte of a message is its type, so the body starts at the second.
                    ch = *decode_body<ChallengePacket>(std::span(*m).subspan(1), 1 << 20);
                    return true;
                }
            return false;
        }));
        const nostr::Keys player = nostr::generate_keys();
        JoinRequestPacket sreq;
        sreq.nonce = std::string(64, 'b');
        // The event is signed over the challenge and origin just received, which ties it to this
        // connection.
        sreq.auth_event = varnet::auth_wire_from_event(
            nostr::sign_event(varnet::auth_event_draft(ch.challenge, ch.origin, telemetry_now()), player));
        (*signed_conn)->send_to_server(serialize_packet(PacketType::JoinRequest, sreq));
        ASSERT_TRUE(poll_until([&] { return count_type(**signed_conn, PacketType::StateUpdate) > 0; }));

        // Twenty ticks a second, counted by a client.
        count_type(**guest, PacketType::StateUpdate);
        const std::uint64_t version_before = save::load_world_meta("ded").version;
        auto t0 = Clock::now();
        std::size_t updates = 0;
        while (Clock::now() - t0 < 10s) {
            updates += count_type(**guest, PacketType::StateUpdate);
            std::this_thread::sleep_for(5ms);
        }
        // Never more than the schedule allows (no catch-up bursts), and the two
        // autosaves of the window, written off the loop, do not stall it; the
        // floor leaves room for a busy machine, a stalled loop falls far below.
        EXPECT_LE(updates, 202u);
        // Ten seconds at twenty a second make 200 updates, so the bounds lie 2 above and 50 below
        // the exact figure.
        EXPECT_GE(updates, 150u);
        // Saved on the timer, which the log keeps quiet about.
        EXPECT_GT(save::load_world_meta("ded").version, version_before);
        EXPECT_EQ(log.count_containing("Autosaved 'ded'"), 0u);

        auto id_dir = worlds.dir() / ".identity";
        std::filesystem::create_directories(id_dir);
        ASSERT_TRUE(hosted_server::append_kick(id_dir, nostr::npub_encode(player.pubkey)));
        // The queue file disappearing is the sign that the server has taken up the kick.
        EXPECT_TRUE(poll_until([&] { return !std::filesystem::exists(id_dir / "kick"); }, 6s));
        std::this_thread::sleep_for(300ms);
        // Updates sent before the kick may still be waiting, so they are drained after a short
        // pause. The 500 ms that follow would hold about ten updates for a player still on.
        count_type(**signed_conn, PacketType::StateUpdate);
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(count_type(**signed_conn, PacketType::StateUpdate), 0u) << "the kicked player hears nothing more";
        // The guest was last drained in the counting window, so updates must be waiting if the
        // server still serves it.
        EXPECT_GT(count_type(**guest, PacketType::StateUpdate), 0u);

        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
    EXPECT_EQ(log.count_containing("Bootstrapped new server world 'ded'"), 1u);
    EXPECT_EQ(log.count_containing("  Morvatel dedicated server"), 1u);
    EXPECT_EQ(log.count_containing("  identity   : anonymous (run --pair-server to add one)"), 1u);
    EXPECT_EQ(log.count_containing("Saved. Goodbye."), 1u);

    {
        Dedicated again("ded");
        // The world's record is left from the first run, so waiting for that file would return at
        // once. The logged port line shows that this run has come up.
        ASSERT_TRUE(poll_until([&] { return log.count_containing("  ws port    : " + std::to_string(again.port)) > 0; },
                               60s));
        EXPECT_EQ(again.stop(SIGINT), 0);
    }
    EXPECT_EQ(log.count_containing("Bootstrapped new server world"), 1u) << "an existing world is not bootstrapped";
    EXPECT_EQ(log.count_containing("Saved. Goodbye."), 2u);

    // A damaged world record: refuse to start and touch nothing.
    auto dat = worlds.dir() / "ded" / "world.dat";
    ASSERT_TRUE(write_file_atomic(dat, std::string_view("not a world")));
    auto before = std::filesystem::last_write_time(dat);
    Dedicated broken("ded");
    // No signal is sent: the server has to end by itself, with exit code 1.
    ASSERT_EQ(broken.done.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(broken.done.get(), 1);
    EXPECT_EQ(*read_text_file(dat, 1 << 20), "not a world");
    // The unchanged time also rules out a rewrite with the same bytes.
    EXPECT_EQ(std::filesystem::last_write_time(dat), before);
}

// Waits for the next message of one type. Messages ahead of it are dropped, those behind it stay
// queued for the next call, and running out of time gives nullopt.
std::optional<Message> next_of(ClientTransport& c, PacketType type, std::chrono::milliseconds limit = 10s) {
    std::optional<Message> found;
    poll_until([&] {
        while (auto m = c.try_recv_from_server())
            if (!m->empty() && (*m)[0] == static_cast<std::uint8_t>(type)) {
                found = std::move(*m);
                return true;
            }
        return false;
    }, limit);
    return found;
}

// A signer that answers at once with the player's own key.
JoinSigner signer_for(const nostr::Keys& keys) {
    return [keys](const std::string& challenge, const std::string& origin) {
        // The answer is already in the channel when the receiving end is handed back, so the
        // client has no signer to wait for.
        auto [tx, rx] = make_channel<Result<SignedJoin>>();
        SignedJoin answer;
        answer.auth_event = varnet::auth_wire_from_event(
            nostr::sign_event(varnet::auth_event_draft(challenge, origin, telemetry_now()), keys));
        tx.send(std::move(answer));
        return std::move(rx);
    };
}

// One key joins under both loopback names, each time signing the origin that the client hands to
// the signer. The second half signs a foreign origin by hand.
TEST(Multiplayer, SignedJoinsUnderEachLoopbackNameAndOnlyForThisServer) {
    test::TempWorlds worlds;
    Dedicated server("signed");
    ASSERT_TRUE(started(worlds, "signed"));
    struct StopOnExit {
        Dedicated& s;
        ~StopOnExit() {
            if (s.done.valid()) s.stop(SIGTERM);
        }
    } guard{server};

    const nostr::Keys player = nostr::generate_keys();
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        std::string url = "ws://" + host + ":" + std::to_string(server.port) + "/ws";
        auto client = RemoteClient::connect_websocket_authed(url, "ignored", signer_for(player), std::nullopt);
        ASSERT_TRUE(client) << url;
        poll_until([&] {
            (*client)->poll();
            // A rejection ends the wait too, so a refused join is reported with its reason at once
            // and not after the full limit.
            return (*client)->connected() || std::holds_alternative<ConnRejected>((*client)->state);
        });
        EXPECT_TRUE((*client)->connected())
            << url << ": "
            << (std::holds_alternative<ConnRejected>((*client)->state)
                    ? std::get<ConnRejected>((*client)->state).reason
                    : std::string("no answer"));
    }

    // A join signed for another server, relayed here, is refused.
    auto relayed = connect_ws(server.url());
    ASSERT_TRUE(relayed);
    auto challenge = next_of(**relayed, PacketType::Challenge);
    ASSERT_TRUE(challenge);
    auto ch = decode_body<ChallengePacket>(std::span(*challenge).subspan(1), CLIENT_MESSAGE_BODY_LIMIT);
    ASSERT_TRUE(ch);
    JoinRequestPacket request;
    request.nonce = std::string(64, 'e');
    // The challenge is the genuine one from this connection and only the origin is foreign, so the
    // refusal must name the origin.
    request.auth_event = varnet::auth_wire_from_event(
        nostr::sign_event(varnet::auth_event_draft(ch->challenge, "wss://other.example", telemetry_now()), player));
    (*relayed)->send_to_server(serialize_packet(PacketType::JoinRequest, request));
    auto reject = next_of(**relayed, PacketType::JoinReject);
    ASSERT_TRUE(reject);
    EXPECT_EQ(decode_body<JoinRejectPacket>(std::span(*reject).subspan(1), CLIENT_MESSAGE_BODY_LIMIT)->reason,
              "auth event origin mismatch");
}

// Players come and go for as long as the server runs; what it keeps for them
// grows with the players present, not with every visit.
TEST(Multiplayer, ComingAndGoingDoesNotGrowTheServer) {
    test::TempWorlds worlds;
    test::LogCapture log("morvatel_engine::hosted_server");
    // The last join's line is read below, however many came before it.
    struct WideLog {
        // The old bound is copied before the constructor body raises the line limit, and put back
        // at the end for later tests in this process. The object is declared ahead of the server,
        // so the wider limit holds for the server's whole run.
        ChurnBound was = churn_bound();
        WideLog() { churn_bound().lines = 1u << 20; }
        ~WideLog() { churn_bound() = was; }
    } wide;
    Dedicated server("churn", {"--max-players", "16"});
    ASSERT_TRUE(started(worlds, "churn"));
    struct StopOnExit {
        Dedicated& s;
        ~StopOnExit() {
            if (s.done.valid()) s.stop(SIGTERM);
        }
    } guard{server};

    // Sends the request without waiting for an answer, so several joins can be under way together.
    // The index half of the pair stays empty; it is read afterwards from the accept message.
    auto join = [&](std::string name = "Visitor") -> std::pair<std::unique_ptr<ClientTransport>, std::optional<std::uint32_t>> {
        auto c = connect_ws(server.url());
        if (!c) return {};
        JoinRequestPacket request;
        request.name = std::move(name);
        (*c)->send_to_server(serialize_packet(PacketType::JoinRequest, request));
        return {std::move(*c), std::nullopt};
    };
    // Generous: four joins at once on a busy machine wait for the first ticks.
    auto accepted_index = [](ClientTransport& c) -> std::optional<std::uint32_t> {
        auto m = next_of(c, PacketType::JoinAccept, 30s);
        if (!m) return std::nullopt;
        auto accept = decode_body<JoinAcceptPacket>(std::span(*m).subspan(1), CLIENT_MESSAGE_BODY_LIMIT);
        if (!accept) return std::nullopt;
        return accept->player_index;
    };

    // Fifty rounds of four visits. If each visit took a new index, the last would be 199, far over
    // the 16 places of this server.
    constexpr int visits = 200, at_once = 4;
    std::uint32_t highest = 0;
    for (int round = 0; round < visits / at_once; ++round) {
        std::vector<std::unique_ptr<ClientTransport>> batch;
        for (int i = 0; i < at_once; ++i) {
            auto [c, _] = join();
            ASSERT_TRUE(c) << "round " << round;
            batch.push_back(std::move(c));
        }
        // Each accept is read before its visitor leaves. Visitors 0 and 2 send a Leave; 1 and 3
        // are just closed when the batch goes out of scope at the end of the round.
        for (std::size_t i = 0; i < batch.size(); ++i) {
            auto index = accepted_index(*batch[i]);
            ASSERT_TRUE(index) << "round " << round;
            highest = std::max(highest, *index);
            // Half say goodbye; the others just close the connection.
            if (i % 2 == 0) batch[i]->send_to_server(single_byte_message(PacketType::Leave));
        }
    }
    EXPECT_LT(highest, 16u) << "player indices are reused";

    // Once everyone has gone, a newcomer is player 0 and the only record.
    std::this_thread::sleep_for(300ms);
    // A name of its own: a line said before word for word is only counted.
    auto [last, _] = join("Newcomer");
    ASSERT_TRUE(last);
    // Getting index 0 again shows that the first place was given back.
    EXPECT_EQ(accepted_index(*last), 0u);
    std::string added;
    for (const auto& line : log.lines())
        if (line.find("Join accepted on slot 0: Newcomer") != std::string::npos) added = line;
    // The player count in the newcomer's own join line shows that none of the 200 visitors is
    // still counted.
    EXPECT_NE(added.find("players on: 1)"), std::string::npos) << added;
}

}  // namespace
}  // namespace morvatel
