// The operator's words and the dedicated server's relay workers against the
// loopback relay and the test signer: pairing from a separate process, signed
// commands reaching a running server, the card, and a join found by the
// operator's npub.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/encoding.hpp"
#include "common/files.hpp"
#include "fixtures.hpp"
#include "identity/server_identity/admin_relay.hpp"
#include "identity/server_identity/admin_subscribe.hpp"
#include "identity/server_identity/pairing.hpp"
#include "identity/varnet/auth_event.hpp"
#include "loopback_port.hpp"
#include "net/protocol.hpp"
#include "net/remote_client.hpp"
#include "net/server_resolve.hpp"
#include "net/ws_transport.hpp"
#include "nostr/bech32.hpp"
#include "nostr/support/loopback_relay.hpp"
#include "nostr/support/test_signer.hpp"
#include "server/admin_files.hpp"
#include "server/operator_tools.hpp"
#include "server/server_card_publish.hpp"
#include "server/server_main.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackRelay;
using testing::RelayMode;
using testing::TestSigner;
namespace fs = std::filesystem;

// Polls `done` every 20 ms and checks once more after the limit, so a condition that turns true
// during the last sleep still counts. The predicate may run many times, so it has to stand being
// repeated. The limit is looked at only between calls: a slow predicate can run past it.
bool op_wait(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// A file that cannot be opened reads as an empty string, so a test that expects text to be absent
// also passes while the file does not exist yet.
std::string op_slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The settings are a snapshot taken from the environment. Changing the variable alone would leave
// the snapshot as it was, so it is rebuilt after each change.
void op_setenv(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
    set_process_settings(settings_from_environment());
}

// Unsets the variables it set when the test ends.
struct EnvScope {
    // A name set twice is listed twice, which does no harm because unsetting a variable that is
    // not there is not an error.
    std::vector<std::string> names;
    void set(const char* name, const std::string& value) {
        names.emplace_back(name);
        op_setenv(name, value);
    }
    // The variables are removed, not put back to an earlier value. The snapshot is rebuilt after
    // the last one is gone, so the next test does not start with this test's relays.
    ~EnvScope() {
        for (const auto& n : names) ::unsetenv(n.c_str());
        set_process_settings(settings_from_environment());
    }
};

// Shorter relay waits for as long as the object lives. The tests declare it before the server or
// task they start, so it is destroyed after those have ended and the waits do not change under a
// running worker.
struct QuickWaits {
    QuickWaits() { server_identity::set_relay_waits({2000ms, 300ms, 700ms}); }
    ~QuickWaits() { server_identity::set_relay_waits({}); }
};

// Only the permission bits, without the file type. A path that cannot be read gives 0, so
// comparing with 0600 fails for an absent file as well as for a wrong mode.
unsigned op_mode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

server_identity::pairing::PairOptions op_options() { return {"Operator Hall", std::nullopt, 90, 10s}; }

// Pairs the identity folder in this process; the operator's npub.
std::string pair_here(TestSigner& signer, const LoopbackRelay& relay) {
    // `pair_server` hands its URI to the callback, and the signer accepts it right there, so no
    // second process is needed. The check is an EXPECT because ASSERT cannot be used in a function
    // that returns a value; a failed pairing gives back an empty string and the calling test goes
    // on.
    std::ostringstream out;
    auto r = server_identity::pairing::pair_server(server_main::id_dir(), relay.url(), op_options(), out,
                                                   [&](const std::string& uri) { signer.accept_uri(uri); });
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r.value_or("");
}

// A TCP relay in front of the loopback relay whose connections the test can cut.
class CuttableLink {
public:
    // The address is left with port 0, so the kernel picks a free port and `getsockname` reads it
    // back for `url()`. The socket already listens when the constructor returns, so a client may
    // connect at once. The thread starts last because `run()` uses the listening socket.
    explicit CuttableLink(std::uint16_t target) : target_(target) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 8);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // The order matters: the thread is told to stop and joined first, and only then are the
    // sockets closed, so `run()` no longer polls them. The 50 ms poll timeout in `run()` bounds
    // how long the join waits when nothing arrives.
    ~CuttableLink() {
        stop_ = true;
        thread_.join();
        cut();
        ::close(listen_);
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Closes both ends of every open connection but leaves the listening socket alone, so the
    // client sees its link drop and can reach the relay again by connecting to the same URL.
    void cut() {
        std::lock_guard lock(mu_);
        for (auto [a, b] : pairs_) {
            ::close(a);
            ::close(b);
        }
        pairs_.clear();
    }

private:
    // One thread copies bytes both ways for all connections. Each pass rebuilds the poll list from
    // `pairs_`, waits without holding the lock so that `cut()` can get in, and then takes the lock
    // to accept and copy.
    void run() {
        while (!stop_) {
            // The listening socket is always entry 0, which is why the copying loop below starts
            // at 1.
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            {
                std::lock_guard lock(mu_);
                for (auto [a, b] : pairs_) {
                    fds.push_back({a, POLLIN, 0});
                    fds.push_back({b, POLLIN, 0});
                }
            }
            // A timeout and a poll error both just start the next pass, where `stop_` is looked at
            // again.
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            std::lock_guard lock(mu_);
            if (fds[0].revents & POLLIN) {
                int in = ::accept(listen_, nullptr, nullptr);
                int out = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(target_);
                // A pair is kept only when both halves exist, the accepted client and the
                // connection to the relay. Otherwise both are closed, and the client sees a
                // dropped connection.
                if (in >= 0 && ::connect(out, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) pairs_.push_back({in, out});
                else {
                    ::close(in);
                    ::close(out);
                }
            }
            // Hang-ups and errors are handled like data: the read then gives 0 or -1, and that
            // closes the pair.
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const int from = fds[i].fd;
                // The pair is looked up again for each descriptor, because it may be gone since
                // the list was built. If both ends are ready and reading the first gives 0, the
                // pair is erased there, and the second end finds nothing and is passed over. The
                // same goes for a pair that `cut()` removed during the poll.
                auto it = std::find_if(pairs_.begin(), pairs_.end(),
                                       [&](auto p) { return p.first == from || p.second == from; });
                if (it == pairs_.end()) continue;
                const int to = it->first == from ? it->second : it->first;
                char buf[4096];
                ssize_t n = ::read(from, buf, sizeof buf);
                // A short write counts as a failure too. Going on after one would leave a hole in
                // the byte stream, so the whole pair is dropped instead.
                if (n <= 0 || ::write(to, buf, static_cast<std::size_t>(n)) != n) {
                    ::close(it->first);
                    ::close(it->second);
                    pairs_.erase(it);
                }
            }
        }
    }

    std::uint16_t target_;
    std::uint16_t port_ = 0;
    int listen_ = -1;
    // Written by the destructor's thread and read by `run()`, hence atomic.
    std::atomic<bool> stop_{false};
    // Guards `pairs_`, which the relay thread changes and the test's thread empties through
    // `cut()`.
    std::mutex mu_;
    // First the socket accepted from the client, second the one connected to the relay.
    std::vector<std::pair<int, int>> pairs_;
    std::thread thread_;
};

// Reads messages until one starts with the byte of the wanted type. Messages of other types are
// thrown away on the way, so packets have to be awaited in the order the server sends them. The
// result still carries its type byte; nothing in time gives nullopt.
std::optional<Message> op_wait_type(ClientTransport& c, PacketType type, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        while (auto m = c.try_recv_from_server())
            if (!m->empty() && (*m)[0] == static_cast<std::uint8_t>(type)) return m;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// A signed join over WebSocket; true when the server lets the player in.
bool signed_join_accepted(std::uint16_t port, const nostr::Keys& player) {
    auto client = connect_ws("ws://127.0.0.1:" + std::to_string(port) + "/ws");
    if (!client) return false;
    // The server speaks first: without its challenge there is nothing to sign, so the join request
    // can only follow this wait.
    auto m = op_wait_type(**client, PacketType::Challenge, 5s);
    if (!m) return false;
    // The first byte is the packet type and is not part of the body, so it is cut off before
    // decoding.
    auto ch = decode_body<ChallengePacket>(std::span(*m).subspan(1), 1 << 20);
    if (!ch) return false;
    JoinRequestPacket req;
    req.nonce = std::string(64, 'a');
    // The player's key signs the server's own challenge and origin, so the signature belongs to
    // this connection and an earlier one could not be sent again.
    req.auth_event = varnet::auth_wire_from_event(
        nostr::sign_event(varnet::auth_event_draft(ch->challenge, ch->origin, telemetry_now()), player));
    (*client)->send_to_server(serialize_packet(PacketType::JoinRequest, req));
    // A refusal and three seconds of silence both come out as false. With the wait for the
    // challenge, one attempt can last over eight seconds, which matters to a caller that repeats
    // it inside `op_wait`.
    return op_wait_type(**client, PacketType::JoinAccept, 3s).has_value();
}

// The admin subscriptions the relay has read, oldest first, one for each time the server
// subscribed. The match is on the raw text, so it depends on the frame being written without
// spaces.
std::vector<std::string> received_reqs(const LoopbackRelay& relay) {
    std::vector<std::string> out;
    for (const auto& f : relay.received())
        if (f.starts_with("[\"REQ\",\"mor-admin\"")) out.push_back(f);
    return out;
}

// A tool in a child process with its standard output on a pipe. The child is
// forked before the test starts any thread (a child forked beside running
// threads may inherit a lock held by one of them and hang); it waits for the
// text the parent hands it once its servers are up.
struct ForkedTool {
    // Stays -1 when the pipes could not be made; `finish_forked` then returns at once with status
    // -1.
    pid_t pid = -1;
    int out = -1;  // the child's standard output
    int in = -1;   // the text handed to the child
};

// Two pipes join the processes: one carries the child's standard output back, the other brings it
// the text it waits for. Each side closes the ends it does not use, since a reader sees the end of
// a pipe only when every copy of its write end is closed.
ForkedTool fork_tool(const std::function<int(const std::string& given)>& tool) {
    int out[2], in[2];
    if (::pipe(out) != 0) return {};
    if (::pipe(in) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return {};
    }
    // Flushed before the fork, because text still in the buffer would be copied into the child and
    // come out a second time, on the pipe.
    std::cout.flush();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::close(in[1]);
        ::dup2(out[1], 1);
        ::close(out[1]);
        std::string given;
        char buf[256];
        // Runs until the end of the pipe, so the tool starts only after `finish_forked` has
        // written the text and closed its end.
        for (ssize_t n; (n = ::read(in[0], buf, sizeof buf)) > 0;) given.append(buf, static_cast<std::size_t>(n));
        ::close(in[0]);
        int status = tool(given);
        // `_exit` skips stream flushing and destructors, which keeps the child from running the
        // parent's test clean-up. That is why the output has to be flushed by hand first.
        std::cout.flush();
        ::_exit(status);
    }
    ::close(out[1]);
    ::close(in[0]);
    // The parent has just closed its copy of the output's write end; with it open, the read loop
    // in `finish_forked` would not end when the child exits.
    return {pid, out[0], in[1]};
}

// Hands the child `given`; `line` sees each output line as it comes. The exit
// status and the whole output.
std::pair<int, std::string> finish_forked(ForkedTool child, const std::string& given,
                                          const std::function<void(const std::string&)>& line) {
    if (child.pid < 0) return {-1, ""};
    (void)!::write(child.in, given.data(), given.size());
    ::close(child.in);
    // `all` keeps everything, `pending` only the line not yet finished. One read may bring half a
    // line or several, so lines are cut at each newline. Text after the last newline is in `all`
    // but is not passed to `line`.
    std::string all, pending;
    char buf[4096];
    // The callback runs while the child is still alive, so the test can answer a line the child is
    // waiting on. Reading to the end before `waitpid` also keeps the child from blocking on a full
    // pipe.
    for (ssize_t n; (n = ::read(child.out, buf, sizeof buf)) > 0;) {
        all.append(buf, static_cast<std::size_t>(n));
        pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
            line(pending.substr(0, nl));
    }
    ::close(child.out);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // A child ended by a signal has no exit status and is reported as -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, all};
}

TEST(OperatorTools, PairServerAsASeparateProcess) {
    test::TempWorlds worlds;
    EnvScope env;
    // The relay does not exist yet at this point, so its address cannot be captured by the lambda
    // and reaches the child later as `relay_url`. Setting the variable in the child changes the
    // child's environment only.
    ForkedTool child = fork_tool([](const std::string& relay_url) {
        op_setenv("MORVATEL_PAIR_RELAY", relay_url);
        return server_main::run_pair({"morvatel", "--pair-server"}, std::cout, std::cerr);
    });
    LoopbackRelay relay;
    TestSigner signer(relay.url());
    env.set("MORVATEL_PAIR_RELAY", relay.url());
    std::string uri;
    auto [status, out] = finish_forked(
        child, relay.url(),
        [&](const std::string& l) {
            // The URI is known only from the child's own output. Accepting it here, in the middle
            // of that output, is what lets the child's wait for approval end.
            if (l.starts_with("nostrconnect://")) {
                uri = l;
                signer.accept_uri(l);
            }
        });
    ASSERT_EQ(status, 0) << out;
    ASSERT_FALSE(uri.empty());
    const std::string npub = nostr::npub_encode(signer.user_pubkey());
    // The URI differs from run to run, so the expected QR is drawn from the captured one. The
    // comparison below then covers the whole output, and one extra or changed line fails it.
    std::ostringstream qr;
    server_identity::pairing::print_qr(uri, qr);
    EXPECT_EQ(out, "\nPair this server with your Hollowmere \u2014 scan the QR or paste the URI into your signer:\n\n" +
                       qr.str() + "\n" + uri + "\n\nWaiting for approval on your Hollowmere\u2026\n" +
                       "\n\u2705 Paired. Operator identity: " + npub +
                       "\nShare this connect-string with players:\n  morvatel://<host>:6767#op=" + npub + "\n");
    const fs::path dir = worlds.dir() / ".identity";
    // These files belong to the server's owner alone: 0600 is read and write for the owner and
    // nothing for others.
    for (auto f : {"runtime_key.json", "attestation.json", "session.json"}) EXPECT_EQ(op_mode(dir / f), 0600u) << f;
    auto id = server_identity::store::load(dir);
    ASSERT_TRUE(id && *id && (*id)->attestation);
    const auto& tags = (*id)->attestation->event.tags;
    ASSERT_EQ(tags.size(), 8u);
    EXPECT_EQ(tags[0][1], hex_encode((*id)->runtime_keys.pubkey));
    EXPECT_EQ(tags[1][1], tags[0][1]);
    // No number of days was given, so the default of 90 applies: 90 * 86400 = 7776000 seconds
    // between the two times.
    EXPECT_EQ((*id)->attestation->valid_until - (*id)->attestation->valid_from, 90u * 86400);

    std::ostringstream shown;
    // The stored identity is enough to print the string again without a relay. The given host
    // takes the place of `<host>`, and the port is the default because no `--port` is passed.
    EXPECT_EQ(server_main::run_show_connect({"morvatel", "--show-connect", "--public-host", "h.example"}, shown), 0);
    EXPECT_EQ(shown.str(), "morvatel://h.example:6767#op=" + npub + "\n");
}

TEST(OperatorTools, WordsWithoutWhatTheyNeed) {
    test::TempWorlds worlds;
    LoopbackRelay relay;
    EnvScope env;
    // Both relay settings point at the loopback relay, so a word that wrongly went to the network
    // would show up in the check that nothing was received.
    env.set("MORVATEL_PAIR_RELAY", relay.url());
    env.set("MORVATEL_ADMIN_RELAY", relay.url());
    struct Case {
        server_main::Args args;
        // Null where the message ends in the parser's own words; only its beginning is compared
        // then.
        const char* err;
    };
    const fs::path bad_file = worlds.dir() / "not-an-event.json";
    // Valid JSON that is no signed event: it has a kind but neither an id nor a signature.
    std::ofstream(bad_file) << R"({"kind":27422})";
    const Case cases[] = {
        {{"morvatel", "--refresh-delegation"}, "\n\u274c Refresh failed: not provisioned \u2014 run --pair-server first\n"},
        {{"morvatel", "--admin", "x.json"}, "server not provisioned \u2014 run --pair-server first\n"},
        {{"morvatel", "--admin-sign"}, "usage: --admin-sign \"<verb> <arg>\"  e.g. \"whitelist-add npub1\u2026\" | \"require-signin true\"\n"},
        {{"morvatel", "--admin-publish"}, "usage: --admin-publish <signed-command.json> [--admin-relay <url>]\n"},
        {{"morvatel", "--admin-publish", bad_file.string()}, nullptr},
        {{"morvatel", "--admin-sign", "purge-history"}, "\u274c signing failed: no saved bunker session \u2014 run --pair-server first\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        const std::string& word = c.args[1];
        int status = word == "--refresh-delegation" ? server_main::run_refresh(c.args, out, err)
                     : word == "--admin"            ? server_main::run_admin(c.args, out, err)
                     : word == "--admin-sign"       ? server_main::run_admin_sign(c.args, out, err)
                                                    : server_main::run_admin_publish(c.args, out, err);
        EXPECT_EQ(status, 1) << word;
        EXPECT_EQ(out.str(), "") << word;
        if (c.err) EXPECT_EQ(err.str(), c.err) << word;
        else EXPECT_TRUE(err.str().starts_with("not a valid signed event JSON: ")) << err.str();
    }
    // None of them reached the relay, and nothing was made.
    EXPECT_TRUE(relay.received().empty());
    // A refused word must not leave a new key behind, or the next one would take the folder for a
    // provisioned server.
    EXPECT_FALSE(fs::exists(worlds.dir() / ".identity" / "runtime_key.json"));

    // With a key but no stored session.
    ASSERT_TRUE(server_identity::store::generate_runtime(worlds.dir() / ".identity"));
    // With a key in place the refresh gets past the "not provisioned" answer and stops at the next
    // thing it needs, so the message changes.
    std::ostringstream out, err;
    EXPECT_EQ(server_main::run_refresh({"morvatel", "--refresh-delegation"}, out, err), 1);
    EXPECT_EQ(err.str(), "\n\u274c Refresh failed: no saved bunker session \u2014 run --pair-server\n");
}

TEST(OperatorTools, PublishingThatIsNotAcceptedFails) {
    test::TempWorlds worlds;
    QuickWaits waits;
    LoopbackRelay relay;
    TestSigner signer(relay.url());
    EnvScope env;
    // Leaves a key and a saved signer session in the folder, which the signing words below depend
    // on.
    pair_here(signer, relay);

    // Two ways to fail: the silent relay gives no answer, so the outcome is unconfirmed, while the
    // rejecting one answers with a reason that has to reach the operator.
    LoopbackRelay silent(RelayMode::Silent), rejecting(RelayMode::Reject, "blocked: no");
    std::ostringstream out, err;
    EXPECT_EQ(server_main::run_admin_sign({"morvatel", "--admin-sign", "announce true", "--admin-relay", silent.url()},
                                          out, err),
              1);
    // Standard output stays empty on failure. The signed event goes to the error text instead, so
    // the signature is not lost and can be published later.
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(err.str().starts_with("\u274c publish failed (event was signed):\n{")) << err.str();
    EXPECT_NE(err.str().find("unconfirmed: "), std::string::npos) << err.str();

    // The signed event printed with no admin relay, then published from a file.
    std::ostringstream json, none;
    // "OFF" is understood in any letter case and means signing without publishing: the event is
    // printed alone on standard output. The extra blanks check the splitting, as "  region   north
    // " has to give just `region` and `north`.
    ASSERT_EQ(server_main::run_admin_sign({"morvatel", "--admin-sign", "  region   north  ", "--admin-relay", "OFF"},
                                          json, none),
              0)
        << none.str();
    auto ev = nostr::event_from_json(json.str());
    ASSERT_TRUE(ev) << json.str();
    EXPECT_EQ(ev->tags, (nostr::Tags{{"cmd", "region", "north"}}));
    const fs::path file = worlds.dir() / "cmd.json";
    std::ofstream(file) << json.str();
    std::ostringstream o2, e2;
    EXPECT_EQ(server_main::run_admin_publish({"morvatel", "--admin-publish", file.string(), "--admin-relay",
                                              rejecting.url()},
                                             o2, e2),
              1);
    EXPECT_EQ(e2.str(), "\u274c publish failed: relay rejected the command: blocked: no\n");
    std::ostringstream o3, e3;
    // The same file that was rejected above goes through here, so a failed publish does not use up
    // the signed command.
    EXPECT_EQ(server_main::run_admin_publish({"morvatel", "--admin-publish", file.string(), "--admin-relay", relay.url()},
                                             o3, e3),
              0);
    EXPECT_EQ(o3.str(), "\u2705 published to " + relay.url() + " (the running server applies it within ~5s)\n");

    // Applied directly on the server machine, once.
    std::ostringstream o4, e4;
    // Publishing only put the event on the relay, and no server runs in this test, so this is the
    // first time the command is applied.
    EXPECT_EQ(server_main::run_admin({"morvatel", "--admin", file.string()}, o4, e4), 0) << e4.str();
    EXPECT_EQ(o4.str(), "\u2705 settings updated (SetRegion(\"north\")) (live within ~5s on the running server)\n");
    std::ostringstream o5, e5;
    // The same event again is recognised and left alone. That is a success, status 0, so repeating
    // the word is harmless.
    EXPECT_EQ(server_main::run_admin({"morvatel", "--admin", file.string()}, o5, e5), 0);
    EXPECT_TRUE(o5.str().starts_with("nothing to do: already applied: ")) << o5.str();

    // A command file signed by anyone else is refused and changes nothing.
    const auto stranger = nostr::generate_keys();
    // The event is properly signed and well formed, only with a fresh key. The refusal can
    // therefore come only from the check of who signed it.
    std::ofstream(file, std::ios::trunc) << nostr::event_to_json(
        nostr::sign_event(server_identity::admin::command_draft("region", "south", telemetry_now()), stranger));
    std::ostringstream o6, e6;
    EXPECT_EQ(server_main::run_admin({"morvatel", "--admin", file.string()}, o6, e6), 1);
    EXPECT_EQ(e6.str(), "\u274c admin command rejected: NotOperator\n");
    EXPECT_EQ(ConsoleSettings::load(worlds.dir() / ".identity").region, "north");
}

TEST(OperatorLive, SignedCommandsReachARunningServer) {
    test::TempWorlds worlds;
    QuickWaits waits;
    LoopbackRelay relay;
    // Stands between the server and the relay. The test publishes to the relay directly, so
    // cutting the link interrupts the server and not the test's own commands.
    CuttableLink link(relay.port());
    TestSigner signer(relay.url());
    EnvScope env;
    const std::string op_npub = pair_here(signer, relay);
    const fs::path dir = worlds.dir() / ".identity";
    const auto player = nostr::generate_keys(), someone = nostr::generate_keys();
    const std::string player_npub = nostr::npub_encode(player.pubkey);
    // A non-empty allowlist without the player, and a history the server holds in memory.
    std::ofstream(dir / "whitelist.txt") << nostr::npub_encode(someone.pubkey) << "\n";
    std::ofstream(dir / "console.json") << R"({"privacy_level":"sessions","privacy_retention_days":30})";
    ASSERT_TRUE((SessionLog{{{player_npub, telemetry_now() - 100, telemetry_now() - 50}}}).save(dir));

    env.set("MORVATEL_ADMIN_RELAY", link.url());
    env.set("MORVATEL_REQUIRE_SIGNIN", "1");
    // The captures start before the server does, so its first lines are counted as well; the exact
    // counts below rely on that.
    test::LogCapture admin_log("morvatel_engine::admin_relay");
    test::LogCapture main_log("morvatel_engine::server_main");
    const std::uint16_t port = test::free_loopback_port();
    // `run` returns only when the server stops, so it needs a thread of its own. The test ends it
    // with SIGTERM, which reaches it because both share one process.
    auto done = std::async(std::launch::async, [port] {
        return server_main::run({"morvatel", "--server", "--port", std::to_string(port), "--world", "live"});
    });
    // A failed ASSERT leaves the test at once, and the destructor of `done` then waits for the
    // server. This object is declared after `done` and so destroyed before it: the signal comes
    // first and the wait can end.
    struct StopOnExit {
        ~StopOnExit() { std::raise(SIGTERM); }
    } stop;
    ASSERT_TRUE(op_wait([&] { return admin_log.count_containing("admin relay: subscribed on " + link.url()) == 1; }, 60s));
    EXPECT_EQ(main_log.count_containing("  admin      : relay listener on " + link.url()), 1u);
    // Refused while the allowlist holds only someone else. This makes the later success proof that
    // the command changed something.
    EXPECT_FALSE(signed_join_accepted(port, player));

    std::ostringstream out, err;
    ASSERT_EQ(server_main::run_admin_sign({"morvatel", "--admin-sign", "whitelist-add " + player_npub,
                                           "--admin-relay", relay.url()},
                                          out, err),
              0)
        << err.str();
    EXPECT_EQ(out.str(), "\u2705 signed + published to " + relay.url() + " (live within ~5s)\n");
    ASSERT_TRUE(op_wait([&] { return op_slurp(dir / "whitelist.txt").find(player_npub) != std::string::npos; }, 5s));
    // The file changes before the running server takes it in, so the join is tried again until it
    // is accepted. Each try is a new connection with a new challenge.
    EXPECT_TRUE(op_wait([&] { return signed_join_accepted(port, player); }, 12s));
    // The addition as a relay would hand it to the subscription again.
    auto add_frame = nlohmann::json::parse(relay.received().back());
    // The last frame the relay received is the publish, `["EVENT", {event}]`, so element 1 is the
    // event. A delivery to a subscriber has the subscription's name in between. It is kept now,
    // before later commands add frames of their own.
    const std::string add_delivery = nlohmann::json::array({"EVENT", "mor-admin", add_frame[1]}).dump();

    // A command signed by someone else, delivered despite the filter, is refused and changes nothing.
    auto foreign = nostr::sign_event(server_identity::admin::command_draft("require-signin", "false", telemetry_now()),
                                     someone);
    relay.push_to_all("[\"EVENT\",\"mor-admin\"," + nostr::event_to_json(foreign) + "]");
    ASSERT_TRUE(op_wait([&] { return admin_log.count_containing("admin relay: rejected command: NotOperator") == 1; }, 5s));
    EXPECT_FALSE(fs::exists(dir / "require_signin"));

    // A newer removal, a dropped link, and the old addition again.
    std::this_thread::sleep_for(1100ms);
    // Event times are whole seconds, so the sleep of 1.1 seconds above makes the removal strictly
    // newer than the addition. With equal times, the replay below would not test which of the two
    // is older.
    ASSERT_EQ(server_main::run_admin_sign({"morvatel", "--admin-sign", "whitelist-remove " + player_npub,
                                           "--admin-relay", relay.url()},
                                          out, err),
              0);
    ASSERT_TRUE(op_wait([&] { return op_slurp(dir / "whitelist.txt").find(player_npub) == std::string::npos; }, 5s));
    link.cut();
    // The count goes from 1 to 2 when the server has come back by itself after the cut.
    ASSERT_TRUE(op_wait([&] { return admin_log.count_containing("admin relay: subscribed on") == 2; }, 10s));
    // The log line comes as the request is sent; the relay may read it a moment later.
    ASSERT_TRUE(op_wait([&] { return received_reqs(relay).size() >= 2; }, 5s));
    auto reqs = received_reqs(relay);
    ASSERT_EQ(reqs.size(), 2u);
    // A request is `["REQ", name, filter]`, so the filter is element 2. Its `since` must have
    // moved forward, so that the new subscription does not ask for the whole earlier period again.
    auto since = [](const std::string& req) { return nlohmann::json::parse(req)[2]["since"].get<std::uint64_t>(); };
    EXPECT_GT(since(reqs[1]), since(reqs[0]));
    // The old addition is pushed without regard to `since`, as a careless relay might do. The
    // server has to skip it by itself, or the removed player would be back on the list.
    relay.push_to_all(add_delivery);
    ASSERT_TRUE(op_wait([&] { return admin_log.count_containing("admin relay: skipped") >= 1; }, 5s));
    EXPECT_EQ(op_slurp(dir / "whitelist.txt").find(player_npub), std::string::npos);

    // Purged history stays purged after the server's next reload.
    ASSERT_EQ(server_main::run_admin_sign({"morvatel", "--admin-sign", "purge-history", "--admin-relay", relay.url()},
                                          out, err),
              0);
    ASSERT_TRUE(op_wait([&] { return admin_log.count_containing("purged all session history") == 1; }, 5s));
    // The running server still holds the old session in memory, so an emptied file alone proves
    // little. The edits file going away marks the reload, and the short sleep after it leaves time
    // for a late write to show.
    ASSERT_TRUE(op_wait([&] { return !fs::exists(dir / server_main::HISTORY_EDITS_FILE); }, 8s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(op_slurp(dir / "sessions.jsonl"), "");

    std::raise(SIGTERM);
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(done.get(), 0);
    // Checked once more after the shutdown, when the server has had its last chance to write its
    // history back.
    EXPECT_EQ(op_slurp(dir / "sessions.jsonl"), "");
}

// Looks through all events the relay has kept, older cards included, so true means that such a
// card was published at some time, not that it is the newest. The size is tested before `t[1]` and
// `t[2]` are read.
bool has_card_with(const LoopbackRelay& relay, const std::vector<std::string>& players) {
    for (const auto& text : relay.events()) {
        auto ev = nostr::event_from_json(text);
        if (!ev || ev->kind != server_identity::SERVER_CARD_KIND) continue;
        for (const auto& t : ev->tags)
            if (t.size() == 3 && t[0] == "players" && std::vector<std::string>{t[1], t[2]} == players) return true;
    }
    return false;
}

TEST(ServerCardTask, AttestationThenCardOnEveryRelay) {
    test::TempWorlds worlds;
    QuickWaits waits;
    LoopbackRelay relay, rejecting(RelayMode::Reject, "no cards"), good;
    TestSigner signer(relay.url());
    const fs::path dir = worlds.dir() / ".identity";
    test::LogCapture log("morvatel_engine::card_publish");
    std::atomic<bool> stop{false};

    // Nothing to announce without an identity.
    server_card_publish::CardConfig config{"Configured", "Play.Example", 6767, true, 8, {rejecting.url(), good.url()}};
    // Called on the test's own thread with `stop` still false, so the test gets past this line
    // only if the task returns by itself when there is no identity.
    server_card_publish::run_card_task(config, dir, stop);
    EXPECT_EQ(log.count_containing("card publish: no server identity \u2014 not announcing"), 1u);

    const std::string npub = pair_here(signer, relay);
    std::thread task([&] { server_card_publish::run_card_task(config, dir, stop); });
    // Sets the flag and joins on every way out. A failed ASSERT would otherwise destroy a thread
    // that is still joinable, and that ends the whole program.
    struct Join {
        std::atomic<bool>& stop;
        std::thread& t;
        ~Join() {
            stop = true;
            t.join();
        }
    } join{stop, task};
    ASSERT_TRUE(op_wait([&] { return has_card_with(good, {"0", "8"}); }, 10s));
    auto events = good.events();
    ASSERT_GE(events.size(), 2u);
    // The order is part of the test: the operator's attestation comes before the card, so whoever
    // reads the card can already find who stands behind it.
    auto attestation = nostr::event_from_json(events[0]);
    auto card = nostr::event_from_json(events[1]);
    ASSERT_TRUE(attestation && card);
    EXPECT_EQ(attestation->kind, server_identity::ATTESTATION_KIND);
    EXPECT_EQ(nostr::npub_encode(attestation->pubkey), npub);
    EXPECT_EQ(card->kind, server_identity::SERVER_CARD_KIND);
    // TLS is on in the config, which gives `wss`, and the host keeps its capital letters. The
    // first two of the nine tags are not compared; the other seven must match in order.
    const nostr::Tags expect_tail = {{"endpoint", "wss://Play.Example:6767/ws"},
                                     {"name", "Configured"},
                                     {"about", ""},
                                     {"region", ""},
                                     {"players", "0", "8"},
                                     {"protocol", "58"},
                                     {"privacy", "none"}};
    ASSERT_EQ(card->tags.size(), 9u);
    EXPECT_EQ(nostr::Tags(card->tags.begin() + 2, card->tags.end()), expect_tail);
    // A relay holds the event before its answer reaches the task, which logs only then.
    EXPECT_TRUE(op_wait([&] { return log.count_containing("card publish: announced on " + good.url()) >= 1; }, 10s));
    // The rejecting relay is first in the list, so this also shows that a refusal there does not
    // keep the card from the next relay.
    EXPECT_TRUE(op_wait(
        [&] {
            return log.count_containing("card publish: " + rejecting.url() +
                                        " failed: relay rejected the command: no cards") >= 1;
        },
        10s));
    EXPECT_EQ(log.count_containing("card publish: announced on " + rejecting.url()), 0u);

    // An operator's settings show on the next card.
    ASSERT_TRUE(server_main::apply_admin_command_to_files({server_identity::AdminVerb::SetMaxPlayers, {}, false, 20}, dir));
    ASSERT_TRUE(server_main::apply_admin_command_to_files(
        {server_identity::AdminVerb::SetPrivacy, {}, false, 30, "sessions"}, dir));
    // The config handed to the task still says 8. A card with 20 can come only from the settings
    // files, read again while the task runs.
    EXPECT_TRUE(op_wait([&] { return has_card_with(good, {"0", "20"}); }, 10s));
}

TEST(OperatorLive, FoundByTheOperatorsNpubAndJoinedPinned) {
    test::TempWorlds worlds;
    QuickWaits waits;
    LoopbackRelay relay;
    TestSigner signer(relay.url());
    EnvScope env;
    const std::string npub = pair_here(signer, relay);
    // Turns the admin listener off, which is why no admin line may appear in the log below.
    env.set("MORVATEL_ADMIN_RELAY", "off");
    env.set("MORVATEL_ANNOUNCE", "1");
    env.set("MORVATEL_PUBLIC_HOST", "127.0.0.1");
    env.set("MORVATEL_CARD_RELAYS", relay.url());
    env.set("MORVATEL_CARD_TLS", "no");
    test::LogCapture main_log("morvatel_engine::server_main");
    test::LogCapture card_log("morvatel_engine::card_publish");
    test::LogCapture client_log("morvatel_engine::remote_client");
    const std::uint16_t port = test::free_loopback_port();
    auto done = std::async(std::launch::async, [port] {
        return server_main::run({"morvatel", "--server", "--port", std::to_string(port), "--world", "found"});
    });
    struct StopOnExit {
        ~StopOnExit() { std::raise(SIGTERM); }
    } stop;
    // The lookup has to wait for this line: before it, the relay may have no card to find.
    ASSERT_TRUE(op_wait([&] { return card_log.count_containing("card publish: announced on " + relay.url()) >= 1; }, 60s));
    EXPECT_EQ(main_log.count_containing("  announce   : Server Card on 1 relay(s)"), 1u);
    EXPECT_EQ(main_log.count_containing("  admin      :"), 0u);

    auto found = server_resolve::resolve_by_npub(npub, {relay.url()}, 10s);
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->endpoints, (std::vector<std::string>{"ws://127.0.0.1:" + std::to_string(port) + "/ws"}));
    // The last argument pins the operator: the client expects the server at this address to belong
    // to that npub.
    auto client = RemoteClient::connect_websocket(found->endpoints[0], "Ann", npub);
    ASSERT_TRUE(client) << client.error();
    // The client moves forward only when polled, so the predicate calls `poll()` itself; waiting
    // on `connected()` alone would time out.
    EXPECT_TRUE(op_wait([&] {
        (*client)->poll();
        return (*client)->connected();
    }, 10s));
    EXPECT_EQ((*client)->verified_operator, npub);
    EXPECT_EQ((*client)->proved_operator, npub);
    EXPECT_EQ(client_log.count_containing("Server identity verified: operator " + npub), 1u);

    // Joined by its address with no operator pinned, it still proves whose it
    // is, so a player's things for it are kept under one name either way.
    auto typed = RemoteClient::connect_websocket(found->endpoints[0], "Bo", std::nullopt);
    ASSERT_TRUE(typed) << typed.error();
    EXPECT_TRUE(op_wait([&] {
        (*typed)->poll();
        return (*typed)->connected();
    }, 10s));
    // `verified_operator` is filled when a pinned operator was matched, `proved_operator` whenever
    // the server has proved one. With nothing pinned only the second is set.
    EXPECT_FALSE((*typed)->verified_operator);
    EXPECT_EQ((*typed)->proved_operator, npub);

    std::raise(SIGTERM);
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(done.get(), 0);
}

}  // namespace
}  // namespace morvatel
