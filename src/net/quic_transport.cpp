/*
 * Carries game messages over QUIC, using ngtcp2 for the protocol and GnuTLS for TLS 1.3, with one
 * detached bridge thread per connection. The game side holds a transport object that only touches
 * a mutex-guarded `Bridge`: it queues outgoing messages there and takes received ones from a
 * channel, while `Connection::run` on the bridge thread moves data between those queues and the
 * network. A client connection reads its own UDP socket; server connections share one socket,
 * which the accept thread reads and sorts into per-connection inboxes by connection id. A server
 * transport reaches the game only after its handshake completes. Dropping a transport does not
 * block: the bridge thread flushes what is queued, closes the connection and marks the bridge as
 * ended.
 */
#include "net/quic_transport.hpp"

#include <algorithm>
#include <thread>
#include <cstdlib>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include "common/log.hpp"
#include "net/protocol.hpp"
#include "nostr/keys.hpp"

namespace morvatel {

namespace quic_detail {

namespace {

auto logger() { return log::get("morvatel_engine::network"); }
auto host_logger() { return log::get("morvatel_engine::hosted_server"); }

// A line a stranger's connection to the host can cause: written, or counted
// toward the kind's next summary so that opening connections cannot grow the log.
std::optional<std::string> connection_line(WsAcceptShared& shared, const char* kind, std::string text) {
    return shared.connection_lines.line(kind, std::move(text), std::chrono::steady_clock::now());
}

// The same for the lines a server can make a game's connections repeat.
SharedRepeatedLines& client_lines() {
    // One process-wide instance, built on first use, so repeats from different client connections
    // are counted together.
    static SharedRepeatedLines lines(std::chrono::seconds(5));
    return lines;
}

// Bridge threads are detached; at exit they are told to stop and given a
// moment, so none still runs while the loggers and TLS state are torn down.
std::atomic<int> live_bridges{0};
// Read at the top of each pass of `Connection::run`; a bridge that sees it leaves without sending
// a close packet.
std::atomic<bool> exiting{false};

// A bridge waits at most 200 ms per pass, so it notices the flag without being woken. The
// two-second limit keeps a stuck bridge from holding up process exit.
void stop_bridges_at_exit() {
    exiting = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (live_bridges.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Registered after the loggers exist, so it runs before they are destroyed.
void hook_exit_once() {
    static std::once_flag once;
    // Exit handlers and static destructors run in reverse order of registration, which is why both
    // loggers are touched before `atexit`. Each new connection calls this, and `call_once` keeps
    // the handler from being registered twice.
    std::call_once(once, [] {
        (void)logger();
        (void)host_logger();
        std::atexit(stop_bridges_at_exit);
    });
}

// Counts a running bridge thread for `stop_bridges_at_exit`. The thread bodies declare it before
// their `Connection`, so it is destroyed after it and the count falls only once the QUIC and TLS
// state has been freed.
struct LiveBridge {
    LiveBridge() { live_bridges.fetch_add(1); }
    ~LiveBridge() { live_bridges.fetch_sub(1); }
    // A copy would lower the count twice for one increment.
    LiveBridge(const LiveBridge&) = delete;
    LiveBridge& operator=(const LiveBridge&) = delete;
};

// Length of the connection ids chosen here. The accept loop passes it to the packet decoder,
// because short-header packets carry an id without its length.
constexpr std::size_t CID_LEN = 18;
// Server connection ids start with a per-connection key, so the accept thread
// routes every packet of a connection without tracking each id it issues.
constexpr std::size_t ROUTE_LEN = 8;
// A message of exactly this one byte means the peer has left. `deliver` passes it on at most once,
// and `finish` makes one up when the peer went without it.
constexpr std::uint8_t LEAVE_BYTE = 20;
// Size of the packet buffers, and the upper bound on a written packet when ngtcp2 would allow a
// larger one.
constexpr std::size_t MAX_PACKET = 1500;
// Flow-control credit for one stream. The receive callback renews it as soon as bytes arrive, so
// it limits data in flight; messages waiting for the game are limited by the bridge's queue
// counters instead.
constexpr std::uint64_t STREAM_WINDOW = 4 * 1024 * 1024;
constexpr std::uint64_t CONNECTION_WINDOW = 16 * 1024 * 1024;
// A dropped transport gets this long to see its last messages acknowledged.
constexpr auto FLUSH_GRACE = std::chrono::seconds(2);
// The longest the accept loop sleeps, and so roughly how long it takes to notice `stop`.
constexpr auto ACCEPT_POLL = std::chrono::milliseconds(200);

// QUIC requires TLS 1.3 and has no use for its middlebox compatibility mode, so older versions and
// that mode are switched off.
constexpr const char* PRIORITY =
    "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:"
    "+CHACHA20-POLY1305:-GROUP-ALL:+GROUP-SECP256R1:+GROUP-X25519:+GROUP-SECP384R1";

// Nanoseconds on the monotonic clock, the unit ngtcp2 expects. The start time in the settings and
// every later call must come from this same clock, or timers would be computed against a different
// origin.
ngtcp2_tstamp timestamp() {
    return static_cast<ngtcp2_tstamp>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void random_bytes(std::uint8_t* out, std::size_t n) { gnutls_rnd(GNUTLS_RND_RANDOM, out, n); }

// Handles IPv4 only; another family gives "?" instead of being read through the wrong structure.
std::string address_text(const sockaddr_storage& addr) {
    if (addr.ss_family != AF_INET) return "?";
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(in.sin_port));
}

// Owns a descriptor and closes it on destruction. The listening socket is held through a shared
// pointer by the accept loop and each server connection, so it stays open until the last of them
// is done.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Shared by the accept loop and its connections. A GnuTLS session refers to its credentials
// without copying them, so a connection must keep this alive until its session is gone.
struct ServerCredentials {
    gnutls_certificate_credentials_t cred = nullptr;
    CertificateDigest digest{};
    ~ServerCredentials() {
        if (cred) gnutls_certificate_free_credentials(cred);
    }
};

// A fresh P-256 key and a self-signed certificate naming only "morvatel-server".
Result<std::shared_ptr<ServerCredentials>> make_server_credentials() {
    gnutls_x509_privkey_t key = nullptr;
    gnutls_x509_crt_t crt = nullptr;
    // Runs on success as well as on failure: the credentials keep their own copy of the
    // certificate and key. The null checks cover a failure before either object existed.
    auto cleanup = [&] {
        if (crt) gnutls_x509_crt_deinit(crt);
        if (key) gnutls_x509_privkey_deinit(key);
    };
    auto creds = std::make_shared<ServerCredentials>();
    // From here on each step runs only while `rv` is still zero, so the first failing call's code
    // is the one reported.
    int rv = gnutls_x509_privkey_init(&key);
    if (rv == 0)
        rv = gnutls_x509_privkey_generate2(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0,
                                           nullptr, 0);
    if (rv == 0) rv = gnutls_x509_crt_init(&crt);
    if (rv == 0) rv = gnutls_x509_crt_set_version(crt, 3);
    std::uint8_t serial[16];
    random_bytes(serial, sizeof serial);
    // A DER integer is signed and a certificate serial must be positive, so the top bit is
    // cleared: a first byte of 0xff becomes 0x7f.
    serial[0] &= 0x7f;
    if (rv == 0) rv = gnutls_x509_crt_set_serial(crt, serial, sizeof serial);
    const std::time_t now = std::time(nullptr);
    // Starting an hour in the past lets a machine whose clock is somewhat behind still see the
    // certificate as valid.
    if (rv == 0) rv = gnutls_x509_crt_set_activation_time(crt, now - 3600);
    if (rv == 0) rv = gnutls_x509_crt_set_expiration_time(crt, now + 365 * 86400);
    const std::string_view name = QUIC_SERVER_NAME;
    if (rv == 0)
        rv = gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, name.data(),
                                           static_cast<unsigned>(name.size()));
    if (rv == 0)
        rv = gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, name.data(),
                                                  static_cast<unsigned>(name.size()), GNUTLS_FSAN_SET);
    if (rv == 0) rv = gnutls_x509_crt_set_key(crt, key);
    // The certificate is passed as both subject and issuer, which makes it self-signed. Signing
    // comes after all fields are set because the signature covers them.
    if (rv == 0) rv = gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0);
    if (rv != 0) {
        cleanup();
        return fail(std::string("certificate generation failed: ") + gnutls_strerror(rv));
    }
    gnutls_datum_t der{};
    rv = gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_DER, &der);
    if (rv == 0) {
        // Hashes the DER encoding, the same bytes a client receives in the handshake, so this
        // digest equals the one the client computes in `on_handshake_completed`.
        gnutls_hash_fast(GNUTLS_DIG_SHA256, der.data, der.size, creds->digest.data());
        gnutls_free(der.data);
    }
    if (rv == 0) rv = gnutls_certificate_allocate_credentials(&creds->cred);
    if (rv == 0) rv = gnutls_certificate_set_x509_key(creds->cred, &crt, 1, key);
    cleanup();
    if (rv != 0) return fail(std::string("invalid key: ") + gnutls_strerror(rv));
    return creds;
}

}  // namespace

// What a connection's bridge thread shares with the game side.
struct Bridge {
    // Guards `outgoing`, `given`, `inbox`, `game_gone`, `incoming` and `peer_certificate`. The
    // atomics may be read without it, but `ended` is also set under it, so that no message can be
    // queued after the final clearing of `outgoing`.
    std::mutex mutex;
    std::deque<Message> outgoing;
    // Messages handed to push_outgoing, and how many of them have left: a
    // datagram once written out, a stream message once the peer acknowledged it.
    std::uint64_t given = 0;
    std::atomic<std::uint64_t> taken{0};
    std::deque<std::pair<Message, sockaddr_storage>> inbox;  // server: packets from the accept thread
    // Set when the transport is destroyed. The bridge thread then flushes and closes instead of
    // stopping at once.
    bool game_gone = false;
    std::optional<Receiver<Message>> incoming;  // the game side's end; dropped with the transport
    // What waits in `incoming`, bounded so a peer that outruns its reader is
    // disconnected rather than allowed to grow memory.
    std::atomic<std::size_t> queued_count{0};
    std::atomic<std::size_t> queued_bytes{0};
    // The defaults here suit a server; `connect_quic` replaces all three limits before it starts a
    // client's thread.
    std::size_t max_count = QUIC_SERVER_QUEUE_MESSAGES;
    std::size_t max_bytes = QUIC_SERVER_QUEUE_BYTES;
    // A server never takes a message larger than any a client may send.
    std::size_t max_message = SERVER_MESSAGE_BODY_LIMIT + 1;
    // Filled in on a client only, when the handshake completes; empty until then.
    std::optional<CertificateDigest> peer_certificate;
    // Written by the bridge thread before the handshake, while the game does not yet have the
    // transport, so it can later be read without the lock.
    CertificateDigest own_certificate{};
    // The public form of the connection's private `handshake_complete_`, set by `run` once the
    // completing packet has been processed.
    std::atomic<bool> handshake_done{false};
    std::atomic<bool> ended{false};
    // Asks the bridge to stop without a close packet, so the peer only notices through its idle
    // timeout.
    std::atomic<bool> vanish{false};
    // Non-blocking, so draining it when nobody has woken the bridge returns at once. Creation can
    // fail and leave -1, which both users of `new_bridge` check before going on.
    int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

    ~Bridge() {
        if (wake_fd >= 0) ::close(wake_fd);
    }
    // Adds one to the eventfd counter. Several wake-ups before the next pass merge into one, and a
    // single read in `drain_wake` resets them all.
    void wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    }
    void drain_wake() {
        std::uint64_t v = 0;
        [[maybe_unused]] auto n = ::read(wake_fd, &v, sizeof v);
    }
    // Copies the bytes, so the caller may reuse its buffer at once. After the connection has ended
    // the message is dropped and not added to `given`, so it does not look like one still on its
    // way.
    void push_outgoing(std::span<const std::uint8_t> message) {
        bool was_empty = false;
        {
            std::lock_guard lock(mutex);
            if (ended) return;
            was_empty = outgoing.empty();
            outgoing.emplace_back(message.begin(), message.end());
            ++given;
        }
        // The bridge takes the whole queue at once: one wake-up per batch.
        if (was_empty) wake();
    }
    // Called from the transport destructors. Messages already in `outgoing` stay there for the
    // bridge to send; only the receiving end is discarded.
    void drop_game_side() {
        {
            std::lock_guard lock(mutex);
            game_gone = true;
            incoming.reset();
        }
        wake();
    }
    // Does not wait: gives nothing when the channel is empty or the receiving end has been
    // dropped. Lowering the counters here makes room for `deliver`, which raises them on the
    // bridge thread.
    std::optional<Message> take_incoming() {
        std::lock_guard lock(mutex);
        auto m = incoming ? incoming->try_recv() : std::nullopt;
        if (m) {
            queued_count.fetch_sub(1);
            queued_bytes.fetch_sub(m->size());
        }
        return m;
    }
};

namespace {

// What a server bridge needs from its accept loop.
struct ServerSide {
    // Bridges only send through this socket; the accept thread alone reads it.
    std::shared_ptr<Fd> socket;
    std::shared_ptr<ServerCredentials> creds;
    std::shared_ptr<WsAcceptShared> shared;
    // Connections whose handshake is unfinished, counted against the player limit.
    // `start_connection` raises it, and it is lowered once per connection: on a completed
    // handshake, on a failed start, or in `finish`.
    std::shared_ptr<std::atomic<std::size_t>> handshaking;
    NewTransportSender new_transports;
    std::unique_ptr<QuicServerTransport> transport;  // handed over once the handshake completes
    // The first bytes of each id this connection issues, and its key in the accept loop's routing
    // table.
    std::array<std::uint8_t, ROUTE_LEN> route{};
};

// One QUIC connection, owned by its bridge thread.
class Connection {
public:
    Connection(std::shared_ptr<Bridge> bridge, Sender<Message> to_game, QuicOptions options)
        : bridge_(std::move(bridge)), to_game_(std::move(to_game)), options_(std::move(options)) {
        // The TLS glue reaches the QUIC connection through this reference. `conn_` is looked up at
        // call time, so it may be assigned later, but `this` is stored, so the object must stay at
        // one address.
        ref_.get_conn = [](ngtcp2_crypto_conn_ref* r) { return static_cast<Connection*>(r->user_data)->conn_; };
        ref_.user_data = this;
        // Gives `close_connection` a valid reason even when no failure has set one.
        ngtcp2_connection_close_error_default(&ccerr_);
    }
    // The QUIC connection uses the TLS session and the session uses the credentials, so they are
    // freed in that order. The checks matter because a start can fail before some of them exist.
    ~Connection() {
        if (conn_) ngtcp2_conn_del(conn_);
        if (tls_) gnutls_deinit(tls_);
        if (client_cred_) gnutls_certificate_free_credentials(client_cred_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Status start_client(const sockaddr_storage& remote);
    Status start_server(ServerSide side, const Message& first, const sockaddr_storage& from);
    void run();

private:
    static ngtcp2_callbacks callbacks(bool server);
    static void settings_and_params(const QuicOptions& options, ngtcp2_settings& s, ngtcp2_transport_params& p);
    Status setup_tls(bool server, gnutls_certificate_credentials_t cred);
    ngtcp2_path path_to(const sockaddr_storage& remote);

    bool read_packets();
    bool read_one(const std::uint8_t* data, std::size_t len, const sockaddr_storage& from);
    bool write_packets();
    void send_packet(const std::uint8_t* data, std::size_t len);
    void close_connection();
    bool take_outgoing();
    void on_handshake_completed();
    bool deliver(Message message);
    bool consume_stream(const std::uint8_t* data, std::size_t len);
    void finish();

    std::shared_ptr<Bridge> bridge_;
    Sender<Message> to_game_;
    QuicOptions options_;
    bool server_ = false;
    // Set on a server only. The connection-id callback tests it to decide whether an id needs the
    // route prefix.
    std::optional<ServerSide> side_;
    std::unique_ptr<Fd> own_socket_;  // client: a socket of its own
    // Borrowed from `own_socket_` on a client and from the accept loop's shared socket on a
    // server, so it is not closed through this field.
    int fd_ = -1;
    sockaddr_storage local_{};
    socklen_t local_len_ = sizeof(sockaddr_in);
    sockaddr_storage remote_{};
    ngtcp2_conn* conn_ = nullptr;
    gnutls_session_t tls_ = nullptr;
    gnutls_certificate_credentials_t client_cred_ = nullptr;
    ngtcp2_crypto_conn_ref ref_{};
    ngtcp2_connection_close_error ccerr_{};
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    // When `run` first found the transport dropped and the outgoing queue empty; the flush grace
    // period counts from here.
    std::optional<std::chrono::steady_clock::time_point> gone_at_;
    // Set inside an ngtcp2 callback and used by the bridge thread only. It also opens the outgoing
    // queue, which `take_outgoing` leaves untouched until then.
    bool handshake_complete_ = false;
    bool delivered_leave_ = false;
    // Why the connection is ending. Empty at the end of `run` means an orderly close, and no error
    // is logged.
    std::string failure_;
    std::int64_t own_stream_ = -1;
    // The first stream on which the peer sent data. Data on any further stream is ignored.
    std::int64_t peer_stream_ = -1;
    // Our stream bytes from offset send_base_ on; kept until acknowledged.
    std::vector<std::uint8_t> send_buf_;
    // These three are absolute stream offsets with `send_base_ <= acked_ <= sent_ <= send_base_ +
    // send_buf_.size()`. With a base of 100000, a 50000-byte buffer, 110000 acknowledged and
    // 120000 sent, the next byte to send is at index 20000, 10000 bytes await acknowledgement and
    // 30000 are unsent.
    std::uint64_t send_base_ = 0;
    std::uint64_t sent_ = 0;
    std::uint64_t acked_ = 0;
    // Where each queued stream message ends, oldest first, until acknowledged.
    std::deque<std::uint64_t> stream_ends_;
    std::deque<Message> datagrams_;
    // Stream bytes not yet forming a complete message, always starting at a length prefix.
    std::vector<std::uint8_t> recv_buf_;
};

// Called after the ngtcp2 connection has been created; the caller then attaches the session to it.
// The priority string and credentials must be in place before the first handshake bytes are
// processed.
Status Connection::setup_tls(bool server, gnutls_certificate_credentials_t cred) {
    int rv = gnutls_init(&tls_, server ? (GNUTLS_SERVER | GNUTLS_NO_AUTO_SEND_TICKET) : GNUTLS_CLIENT);
    if (rv == 0)
        rv = server ? ngtcp2_crypto_gnutls_configure_server_session(tls_)
                    : ngtcp2_crypto_gnutls_configure_client_session(tls_);
    if (rv == 0) rv = gnutls_priority_set_direct(tls_, PRIORITY, nullptr);
    if (rv == 0) rv = gnutls_credentials_set(tls_, GNUTLS_CRD_CERTIFICATE, cred);
    if (rv != 0) return fail(std::string("TLS setup failed: ") + gnutls_strerror(rv));
    gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(options_.alpn.data()),
                        static_cast<unsigned>(options_.alpn.size())};
    // Mandatory means the handshake fails when the two sides share no protocol name, instead of
    // going on without one.
    gnutls_alpn_set_protocols(tls_, &alpn, 1, GNUTLS_ALPN_MANDATORY);
    if (!server) {
        const std::string_view name = QUIC_SERVER_NAME;
        gnutls_server_name_set(tls_, GNUTLS_NAME_DNS, name.data(), name.size());
    }
    // The GnuTLS helper callbacks expect the session pointer to be exactly this reference, through
    // which they find `conn_`.
    gnutls_session_set_ptr(tls_, &ref_);
    return {};
}

// The protocol's cryptographic steps go to the library's ready-made helpers; the lambdas connect
// the rest to this class. Their `user` argument is the `this` given when the connection was
// created, and they run on the bridge thread, inside ngtcp2 calls.
ngtcp2_callbacks Connection::callbacks(bool server) {
    ngtcp2_callbacks cb{};
    if (server) {
        cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
        cb.client_initial = ngtcp2_crypto_client_initial_cb;
        cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    cb.rand = [](std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*) { random_bytes(dest, len); };
    cb.get_new_connection_id = [](ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen,
                                  void* user) -> int {
        auto* self = static_cast<Connection*>(user);
        random_bytes(cid->data, cidlen);
        cid->datalen = cidlen;
        // On a server the first 8 of the 18 bytes become the route key and the other 10 stay
        // random, so the accept thread recognises each later id without being told of it. A client
        // has no `side_` and keeps the id fully random.
        if (self->side_ && cidlen >= ROUTE_LEN) std::memcpy(cid->data, self->side_->route.data(), ROUTE_LEN);
        random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
        return 0;
    };
    cb.handshake_completed = [](ngtcp2_conn*, void* user) -> int {
        static_cast<Connection*>(user)->on_handshake_completed();
        return 0;
    };
    cb.recv_stream_data = [](ngtcp2_conn* conn, std::uint32_t, std::int64_t stream_id, std::uint64_t,
                             const std::uint8_t* data, std::size_t len, void* user, void*) -> int {
        auto* self = static_cast<Connection*>(user);
        // Credit is returned for the bytes at once, even for those ignored below; otherwise
        // ignored data would slowly use up the connection's window.
        ngtcp2_conn_extend_max_stream_offset(conn, stream_id, len);
        ngtcp2_conn_extend_max_offset(conn, len);
        if (stream_id == self->own_stream_) return 0;
        if (self->peer_stream_ < 0) self->peer_stream_ = stream_id;
        if (stream_id != self->peer_stream_) return 0;
        // A false result makes the surrounding read call fail. `read_one` then keeps the more
        // exact reason already stored in `failure_`.
        return self->consume_stream(data, len) ? 0 : NGTCP2_ERR_CALLBACK_FAILURE;
    };
    cb.acked_stream_data_offset = [](ngtcp2_conn*, std::int64_t stream_id, std::uint64_t offset,
                                     std::uint64_t len, void* user, void*) -> int {
        auto* self = static_cast<Connection*>(user);
        if (stream_id != self->own_stream_) return 0;
        // The acknowledged range is contiguous, so `offset + len` is the first byte not yet
        // acknowledged. With messages ending at 104 and 300 and 250 acknowledged, the first counts
        // as taken and the second waits.
        self->acked_ = std::max(self->acked_, offset + len);
        while (!self->stream_ends_.empty() && self->stream_ends_.front() <= self->acked_) {
            self->stream_ends_.pop_front();
            self->bridge_->taken.fetch_add(1);
        }
        // Drop the acknowledged front once it is most of the buffer.
        const std::uint64_t done = self->acked_ - self->send_base_;
        if (done > 64 * 1024 && done * 2 > self->send_buf_.size()) {
            self->send_buf_.erase(self->send_buf_.begin(), self->send_buf_.begin() + static_cast<std::ptrdiff_t>(done));
            self->send_base_ = self->acked_;
        }
        return 0;
    };
    // A datagram carries one whole message without the length prefix that stream messages have.
    cb.recv_datagram = [](ngtcp2_conn*, std::uint32_t, const std::uint8_t* data, std::size_t len,
                          void* user) -> int {
        return static_cast<Connection*>(user)->deliver(Message(data, data + len)) ? 0 : NGTCP2_ERR_CALLBACK_FAILURE;
    };
    return cb;
}

void Connection::settings_and_params(const QuicOptions& options, ngtcp2_settings& s, ngtcp2_transport_params& p) {
    ngtcp2_settings_default(&s);
    s.initial_ts = timestamp();
    s.handshake_timeout = static_cast<ngtcp2_duration>(options.handshake_timeout.count()) * NGTCP2_MILLISECONDS;
    ngtcp2_transport_params_default(&p);
    p.initial_max_stream_data_bidi_local = STREAM_WINDOW;
    // The `local` limit applies to streams opened here and the `remote` one to streams the peer
    // opens; both kinds are used, since each side sends on a stream of its own.
    p.initial_max_stream_data_bidi_remote = STREAM_WINDOW;
    p.initial_max_data = CONNECTION_WINDOW;
    p.initial_max_streams_bidi = 4;
    p.initial_max_streams_uni = 0;
    p.max_idle_timeout = static_cast<ngtcp2_duration>(options.idle_timeout.count()) * NGTCP2_MILLISECONDS;
    // Announces that datagrams are accepted. The peer's `take_outgoing` reads this value, and a
    // zero would push its messages onto the stream.
    p.max_datagram_frame_size = 65535;
}

// The path only points at `local_` and at the caller's address, so both must outlive its use. The
// cast is needed because ngtcp2's address type is not const.
ngtcp2_path Connection::path_to(const sockaddr_storage& remote) {
    ngtcp2_path path{};
    path.local.addr = reinterpret_cast<ngtcp2_sockaddr*>(&local_);
    path.local.addrlen = local_len_;
    path.remote.addr = reinterpret_cast<ngtcp2_sockaddr*>(const_cast<sockaddr_storage*>(&remote));
    path.remote.addrlen = sizeof(sockaddr_in);
    return path;
}

Status Connection::start_client(const sockaddr_storage& remote) {
    remote_ = remote;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(std::string(std::strerror(errno)));
    own_socket_ = std::make_unique<Fd>(fd);
    fd_ = fd;
    // A zero address and port let the kernel choose the port.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return fail(std::string(std::strerror(errno)));
    // The local address of the path is the one the route to the server uses.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof(sockaddr_in)) != 0)
        return fail(std::string(std::strerror(errno)));
    // `getsockname` reads this as the space available and overwrites it with the actual length,
    // which `path_to` then passes on.
    local_len_ = sizeof local_;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local_), &local_len_);

    if (int rv = gnutls_certificate_allocate_credentials(&client_cred_); rv != 0) return fail(gnutls_strerror(rv));
    // The client invents the server's id for its first packets as well as its own. The accept loop
    // files the connection under that invented id until the client switches to the one the server
    // chose.
    ngtcp2_cid dcid{}, scid{};
    dcid.datalen = scid.datalen = CID_LEN;
    random_bytes(dcid.data, CID_LEN);
    random_bytes(scid.data, CID_LEN);
    ngtcp2_settings s;
    ngtcp2_transport_params p;
    settings_and_params(options_, s, p);
    auto cb = callbacks(false);
    auto path = path_to(remote_);
    // The connection must exist before the TLS session is attached to it. The last argument is
    // what the callbacks get back as `user`.
    int rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &s, &p, nullptr, this);
    if (rv != 0) return fail(ngtcp2_strerror(rv));
    if (auto st = setup_tls(false, client_cred_); !st) return st;
    ngtcp2_conn_set_tls_native_handle(conn_, tls_);
    return {};
}

// Takes over `side` even when it fails, so the calling thread copies the counters it needs for
// cleanup beforehand. `first` is the packet that made the accept loop start this connection.
Status Connection::start_server(ServerSide side, const Message& first, const sockaddr_storage& from) {
    server_ = true;
    remote_ = from;
    // Must be read before `side` is moved away below.
    fd_ = side.socket->fd;
    local_len_ = sizeof local_;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local_), &local_len_);
    side_ = std::move(side);
    bridge_->own_certificate = side_->creds->digest;

    ngtcp2_pkt_hd hd{};
    if (ngtcp2_accept(&hd, first.data(), first.size()) != 0) return fail("not a connection attempt");
    ngtcp2_cid scid{};
    scid.datalen = CID_LEN;
    random_bytes(scid.data, CID_LEN);
    std::memcpy(scid.data, side_->route.data(), ROUTE_LEN);
    ngtcp2_settings s;
    ngtcp2_transport_params p;
    settings_and_params(options_, s, p);
    // The client checks that the server repeats the destination id of its very first packet, so a
    // missing or different value would end the handshake.
    p.original_dcid = hd.dcid;
    auto cb = callbacks(true);
    auto path = path_to(remote_);
    // The client's source id becomes the address for replies, while the fresh `scid` with the
    // route key is the one the client will use from now on.
    int rv = ngtcp2_conn_server_new(&conn_, &hd.scid, &scid, &path, hd.version, &cb, &s, &p, nullptr, this);
    if (rv != 0) return fail(ngtcp2_strerror(rv));
    if (auto st = setup_tls(true, side_->creds->cred); !st) return st;
    ngtcp2_conn_set_tls_native_handle(conn_, tls_);
    // The first packet did not go through the inbox, so it is processed here. `read_one` sets
    // `failure_` whenever it returns false.
    if (!read_one(first.data(), first.size(), from)) return fail(failure_);
    return {};
}

// Runs inside an ngtcp2 call, so it only records state; `run` announces the connection afterwards.
// On a client the digest is stored before `handshake_done` becomes true, so whoever sees that flag
// can already read the certificate.
void Connection::on_handshake_completed() {
    handshake_complete_ = true;
    if (!server_) {
        unsigned count = 0;
        const gnutls_datum_t* certs = gnutls_certificate_get_peers(tls_, &count);
        if (certs && count > 0) {
            CertificateDigest digest{};
            gnutls_hash_fast(GNUTLS_DIG_SHA256, certs[0].data, certs[0].size, digest.data());
            std::lock_guard lock(bridge_->mutex);
            bridge_->peer_certificate = digest;
        }
    }
}

// Returning false ends the connection with `failure_` as the reason. The leave message skips the
// queue limits, so a full queue cannot hide a departure, and a second one is swallowed with a true
// result.
bool Connection::deliver(Message message) {
    const bool leave = message.size() == 1 && message[0] == LEAVE_BYTE;
    if (leave) {
        if (delivered_leave_) return true;
        delivered_leave_ = true;
    } else if (bridge_->queued_count.load() >= bridge_->max_count ||
               bridge_->queued_bytes.load() + message.size() > bridge_->max_bytes) {
        failure_ = "incoming queue overflowed";
        return false;
    }
    // Taken now because the message is moved away by the send.
    const std::size_t size = message.size();
    if (to_game_.send(std::move(message))) {
        // The game may take the message and lower the counters before they are raised here. The
        // unsigned wrap-around evens out before this thread, the only one that tests the limits,
        // looks at them again.
        bridge_->queued_count.fetch_add(1);
        bridge_->queued_bytes.fetch_add(size);
    }
    return true;
}

// Rebuilds messages from a byte stream that may be cut anywhere: a 4-byte little-endian length,
// then the body. After 05 00 00 00 and three body bytes nothing is delivered; when two more arrive
// the message goes out and `pos` moves to 9.
bool Connection::consume_stream(const std::uint8_t* data, std::size_t len) {
    recv_buf_.insert(recv_buf_.end(), data, data + len);
    std::size_t pos = 0;
    while (recv_buf_.size() - pos >= 4) {
        const std::uint32_t n = static_cast<std::uint32_t>(recv_buf_[pos]) |
                                static_cast<std::uint32_t>(recv_buf_[pos + 1]) << 8 |
                                static_cast<std::uint32_t>(recv_buf_[pos + 2]) << 16 |
                                static_cast<std::uint32_t>(recv_buf_[pos + 3]) << 24;
        // Tested on the prefix alone, so an oversized message is refused before its body is
        // collected.
        if (n > bridge_->max_message) {
            failure_ = "stream message of " + std::to_string(n) + " bytes is over the limit";
            return false;
        }
        if (recv_buf_.size() - pos - 4 < n) break;
        auto begin = recv_buf_.begin() + static_cast<std::ptrdiff_t>(pos + 4);
        if (!deliver(Message(begin, begin + n))) return false;
        pos += 4 + n;
    }
    // One erase for the whole call, leaving just the start of an incomplete message.
    recv_buf_.erase(recv_buf_.begin(), recv_buf_.begin() + static_cast<std::ptrdiff_t>(pos));
    return true;
}

// Feeds one packet to ngtcp2, which calls back into this object for data, acknowledgements and
// handshake progress. False means that the connection is over, with the reason in `failure_`.
bool Connection::read_one(const std::uint8_t* data, std::size_t len, const sockaddr_storage& from) {
    auto path = path_to(from);
    ngtcp2_pkt_info pi{};
    int rv = ngtcp2_conn_read_pkt(conn_, &path, &pi, data, len, timestamp());
    if (rv == 0) return true;
    // The peer has closed the connection, so no close packet is sent in return.
    if (rv == NGTCP2_ERR_DRAINING) {
        failure_ = "closed by peer";
        ngtcp2_connection_close_error e{};
        ngtcp2_conn_get_connection_close_error(conn_, &e);
        // The code that `AcceptLoop::refuse` sends when the server is full.
        if (e.error_code == NGTCP2_CONNECTION_REFUSED) failure_ = "refused by the server";
        if (e.reasonlen > 0) failure_ += ": " + std::string(reinterpret_cast<const char*>(e.reason), e.reasonlen);
        return false;
    }
    // A callback such as `deliver` may already have stored a more exact reason than the library's
    // general one.
    if (failure_.empty()) failure_ = ngtcp2_strerror(rv);
    if (rv == NGTCP2_ERR_CRYPTO) {
        const auto alert = ngtcp2_conn_get_tls_alert(conn_);
        failure_ += std::string(" (TLS alert: ") +
                    (gnutls_alert_get_strname(static_cast<gnutls_alert_description_t>(alert)) ?: "unknown") + ")";
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr_, alert, nullptr, 0);
    } else if (rv != NGTCP2_ERR_DROP_CONN) {
        ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr_, rv, nullptr, 0);
    }
    // `NGTCP2_ERR_DROP_CONN` asks for the connection to be dropped silently; for the other errors
    // the peer is told why.
    if (rv != NGTCP2_ERR_DROP_CONN) close_connection();
    return false;
}

bool Connection::read_packets() {
    if (server_) {
        std::deque<std::pair<Message, sockaddr_storage>> packets;
        {
            std::lock_guard lock(bridge_->mutex);
            // Swapping keeps the lock short, so the accept thread is not held up while packets are
            // decrypted. Once a packet ends the connection, the rest of the batch is discarded.
            packets.swap(bridge_->inbox);
        }
        for (auto& [bytes, from] : packets)
            if (!read_one(bytes.data(), bytes.size(), from)) return false;
        return true;
    }
    std::uint8_t buf[65536];
    for (;;) {
        sockaddr_storage from{};
        socklen_t from_len = sizeof from;
        auto n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n < 0) return true;  // EAGAIN, or an ICMP error nothing can act on
        if (!read_one(buf, static_cast<std::size_t>(n), from)) return false;
    }
}

// The result is not used: a packet the socket will not take now counts as lost on the network, and
// QUIC's loss recovery resends the stream data in it.
void Connection::send_packet(const std::uint8_t* data, std::size_t len) {
    ::sendto(fd_, data, len, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&remote_), sizeof(sockaddr_in));
}

// Sorts queued messages into datagrams, which may be lost, and the reliable stream. False means
// that the unacknowledged stream data would exceed its limit, and the caller closes the
// connection.
bool Connection::take_outgoing() {
    if (!handshake_complete_) return true;  // held back until the kind of each can be chosen
    std::deque<Message> taken;
    {
        std::lock_guard lock(bridge_->mutex);
        taken.swap(bridge_->outgoing);
    }
    const auto* params = ngtcp2_conn_get_remote_transport_params(conn_);
    // Without the peer's parameters this is zero, which means it takes no datagrams.
    const std::uint64_t dgram_max = params ? params->max_datagram_frame_size : 0;
    for (auto& m : taken) {
        // The size tests come first because `quic_message_may_drop` may decode the message body.
        if (m.size() <= QUIC_DATAGRAM_LIMIT && quic_datagram_fits(m.size(), dgram_max) &&
            quic_message_may_drop(m)) {
            datagrams_.push_back(std::move(m));
            continue;
        }
        // Counts bytes from `acked_` to the end of the buffer plus the new body. With base 1000,
        // 500 bytes buffered and 1200 acknowledged, 300 are outstanding, so a 100-byte message is
        // tested as 400.
        if (send_base_ + send_buf_.size() - acked_ + m.size() > QUIC_UNACKED_LIMIT) {
            // The peer has stopped reading; holding more for it would only grow.
            failure_ = "peer is not keeping up";
            return false;
        }
        // The little-endian prefix that `consume_stream` reads: a length of 300 becomes 2c 01 00
        // 00.
        const auto n = static_cast<std::uint32_t>(m.size());
        const std::uint8_t prefix[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                        static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
        send_buf_.insert(send_buf_.end(), prefix, prefix + 4);
        send_buf_.insert(send_buf_.end(), m.begin(), m.end());
        // The end offset includes the prefix, so the message counts as taken only when its last
        // byte is acknowledged.
        stream_ends_.push_back(send_base_ + send_buf_.size());
    }
    return true;
}

// Sends waiting datagrams first, then stream data together with whatever ngtcp2 itself needs to
// send. False means that the connection is over.
bool Connection::write_packets() {
    if (!take_outgoing()) {
        ngtcp2_connection_close_error_set_application_error(&ccerr_, 0, nullptr, 0);
        close_connection();
        return false;
    }
    // The id stays negative if the stream cannot be opened yet, so the next pass tries again and
    // the data waits in `send_buf_`.
    if (handshake_complete_ && own_stream_ < 0) ngtcp2_conn_open_bidi_stream(conn_, &own_stream_, nullptr);
    std::uint8_t buf[MAX_PACKET];
    const std::size_t max = std::min<std::size_t>(ngtcp2_conn_get_max_tx_udp_payload_size(conn_), MAX_PACKET);
    const auto ts = timestamp();
    // The cap keeps a long queue from holding the thread here while received packets and timers
    // wait.
    for (int guard = 0; !datagrams_.empty() && guard < 4096; ++guard) {
        ngtcp2_path_storage ps;
        ngtcp2_path_storage_zero(&ps);
        ngtcp2_pkt_info pi{};
        ngtcp2_vec v{datagrams_.front().data(), datagrams_.front().size()};
        int accepted = 0;
        auto n = ngtcp2_conn_writev_datagram(conn_, &ps.path, &pi, buf, max, &accepted,
                                             NGTCP2_WRITE_DATAGRAM_FLAG_NONE, 0, &v, 1, ts);
        if (n < 0) {
            if (ngtcp2_err_is_fatal(static_cast<int>(n))) {
                failure_ = ngtcp2_strerror(static_cast<int>(n));
                return false;
            }
            // Not sent, and not worth a line each: a peer decides what fails here.
            std::string text = fmt::format("QUIC send error: {}", ngtcp2_strerror(static_cast<int>(n)));
            if (!server_) {
                if (auto line = client_lines().line("quic send error", std::move(text), std::chrono::steady_clock::now()))
                    logger()->warn("{}", *line);
            } else if (auto line = connection_line(*side_->shared, "quic send error", std::move(text))) {
                host_logger()->warn("{}", *line);
            }
            // Removing the datagram keeps the same error from repeating on the next turn. It
            // counts as taken, since nothing more will happen to it.
            datagrams_.pop_front();
            bridge_->taken.fetch_add(1);
            continue;
        }
        if (n == 0) break;  // the congestion window is full; the rest waits
        // A packet may be produced without room for the datagram. It is still sent, because ngtcp2
        // already counts it as sent, and the datagram is tried again.
        if (accepted) {
            datagrams_.pop_front();
            bridge_->taken.fetch_add(1);
        }
        send_packet(buf, static_cast<std::size_t>(n));
    }
    bool blocked = false;
    // Runs even with no stream data: with a stream id of -1 the call still writes
    // acknowledgements, handshake data and probes.
    for (int guard = 0; guard < 4096; ++guard) {
        ngtcp2_path_storage ps;
        ngtcp2_path_storage_zero(&ps);
        ngtcp2_pkt_info pi{};
        std::int64_t sid = -1;
        ngtcp2_vec v{};
        std::size_t vcnt = 0;
        const std::uint64_t end = send_base_ + send_buf_.size();
        if (own_stream_ >= 0 && !blocked && sent_ < end) {
            sid = own_stream_;
            v.base = send_buf_.data() + (sent_ - send_base_);
            v.len = end - sent_;
            vcnt = 1;
        }
        ngtcp2_ssize written = -1;
        auto n = ngtcp2_conn_writev_stream(conn_, &ps.path, &pi, buf, max, &written, NGTCP2_WRITE_STREAM_FLAG_NONE,
                                           sid, vcnt ? &v : nullptr, vcnt, ts);
        if (n < 0) {
            if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
                n == NGTCP2_ERR_STREAM_NOT_FOUND) {
                // The stream cannot take data now, but the loop goes on without it so that other
                // frames still get out.
                blocked = true;
                continue;
            }
            failure_ = ngtcp2_strerror(static_cast<int>(n));
            ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr_, static_cast<int>(n), nullptr, 0);
            close_connection();
            return false;
        }
        // `written` stays -1 when the packet holds no stream data, so only positive values move
        // the offset.
        if (written > 0) sent_ += static_cast<std::uint64_t>(written);
        if (n == 0) break;
        send_packet(buf, static_cast<std::size_t>(n));
    }
    // Tells ngtcp2's pacing when this batch went out, which affects the expiry that `run` sleeps
    // on.
    ngtcp2_conn_update_pkt_tx_time(conn_, ts);
    return true;
}

// Sends one close packet with the reason in `ccerr_`. It does nothing when the connection is
// already closing or draining, so different error paths can call it for the same failure.
void Connection::close_connection() {
    if (!conn_ || ngtcp2_conn_is_in_closing_period(conn_) || ngtcp2_conn_is_in_draining_period(conn_)) return;
    std::uint8_t buf[MAX_PACKET];
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    auto n = ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, buf, sizeof buf, &ccerr_, timestamp());
    if (n > 0) send_packet(buf, static_cast<std::size_t>(n));
}

// The last step of `run`. Setting `ended` lets the accept loop drop the routes and releases a
// caller waiting in `vanish`.
void Connection::finish() {
    if (server_ && handshake_complete_) {
        // A peer that vanished leaves like one that said goodbye.
        deliver(Message{LEAVE_BYTE});
    }
    // `run` lowers the count itself when it sets `handshake_done`, so this covers only connections
    // that ended before that.
    if (server_ && !bridge_->handshake_done && side_) side_->handshaking->fetch_sub(1);
    {
        std::lock_guard lock(bridge_->mutex);
        bridge_->ended = true;
        bridge_->outgoing.clear();
    }
}

// Each pass handles due timers, reads, announces a finished handshake, writes, checks whether to
// close and then sleeps. Writing after reading lets acknowledgements and replies leave in the same
// pass.
void Connection::run() {
    const char* closed_line = server_ ? "QUIC server connection bridge closed" : "QUIC client connection bridge closed";
    for (;;) {
        if (bridge_->vanish || exiting) break;
        const auto ts = timestamp();
        if (const auto expiry = ngtcp2_conn_get_expiry(conn_); expiry <= ts) {
            if (int rv = ngtcp2_conn_handle_expiry(conn_, ts); rv != 0) {
                failure_ = rv == NGTCP2_ERR_IDLE_CLOSE ? "timed out" : ngtcp2_strerror(rv);
                // After an idle or handshake timeout no close packet is sent; for other errors the
                // peer is told.
                if (rv != NGTCP2_ERR_IDLE_CLOSE && rv != NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
                    ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr_, rv, nullptr, 0);
                    close_connection();
                }
                break;
            }
        }
        if (!read_packets()) break;
        if (!handshake_complete_ && std::chrono::steady_clock::now() - started_ > options_.handshake_timeout) {
            failure_ = "handshake timed out";
            close_connection();
            break;
        }
        // Happens once, outside the ngtcp2 callback. Before this point the game has no transport
        // for a server connection.
        if (handshake_complete_ && !bridge_->handshake_done) {
            bridge_->handshake_done = true;
            if (server_) {
                if (auto line = connection_line(*side_->shared, "quic connected",
                                                fmt::format("Remote player connected from {}", address_text(remote_))))
                    host_logger()->info("{}", *line);
                // Raised before `handshaking` is lowered, so the sum of the two does not dip
                // between these steps and open a place that is taken.
                side_->shared->connected.fetch_add(1);
                side_->handshaking->fetch_sub(1);
                side_->new_transports.send(std::move(side_->transport));
            } else {
                logger()->info("Connected to server at {}", address_text(remote_));
            }
        }
        if (!write_packets()) break;

        bool game_gone = false;
        {
            std::lock_guard lock(bridge_->mutex);
            // Waiting for an empty queue gives messages sent just before the drop their turn in
            // `take_outgoing`. If some are queued before the handshake, the connection lives on
            // until it completes or times out.
            game_gone = bridge_->game_gone && bridge_->outgoing.empty();
        }
        // A stopping host ends only unfinished handshakes here; completed connections end through
        // their transports.
        if (server_ && !handshake_complete_ && side_->shared->stop) {
            failure_ = "host stopped";
            close_connection();
            break;
        }
        if (game_gone) {
            if (!gone_at_) gone_at_ = std::chrono::steady_clock::now();
            // Flushed means that datagrams have been written and stream bytes acknowledged.
            // Otherwise the grace period ends the wait.
            const bool flushed = datagrams_.empty() && acked_ >= send_base_ + send_buf_.size();
            if ((handshake_complete_ && flushed) || std::chrono::steady_clock::now() - *gone_at_ > FLUSH_GRACE) {
                ngtcp2_connection_close_error_set_application_error(&ccerr_, 0, nullptr, 0);
                close_connection();
                // This is an orderly end, so an earlier reason must not be logged as an error.
                failure_.clear();
                break;
            }
        }

        const auto now = timestamp();
        const auto expiry = ngtcp2_conn_get_expiry(conn_);
        // The added one rounds up, so the thread does not wake just before the timer and spin: 2.5
        // ms gives 3. The 200 ms cap means that flags set without a wake-up, such as `exiting`,
        // are still noticed.
        auto wait_ms = expiry <= now ? 0 : static_cast<int>(std::min<ngtcp2_tstamp>((expiry - now) / 1'000'000 + 1, 200));
        if (!datagrams_.empty()) wait_ms = std::min(wait_ms, 1);
        // A server waits only on the wake descriptor, since the accept thread reads the shared
        // socket and wakes it. A client also waits on its own socket.
        pollfd fds[2] = {{bridge_->wake_fd, POLLIN, 0}, {fd_, POLLIN, 0}};
        ::poll(fds, server_ ? 1 : 2, wait_ms);
        // Drained before the queues are taken in the next pass, so a message queued after this
        // point causes a new wake-up and is not left waiting.
        bridge_->drain_wake();
    }
    if (!failure_.empty()) {
        if (!handshake_complete_) {
            if (server_) {
                if (auto line = connection_line(*side_->shared, "quic failed", fmt::format("Connection failed: {}", failure_)))
                    host_logger()->warn("{}", *line);
            } else {
                logger()->error("QUIC connect failed: {}", failure_);
            }
        } else if (!server_) {
            logger()->warn("QUIC read error: {}", failure_);
        } else if (auto line = connection_line(*side_->shared, "quic read error", fmt::format("QUIC read error: {}", failure_))) {
            logger()->warn("{}", *line);
        }
    }
    if (!server_) logger()->info("{}", closed_line);
    else if (auto line = connection_line(*side_->shared, "quic closed", closed_line)) logger()->info("{}", *line);
    finish();
}

// Accepts a numeric IPv4 address and port only; host names are not looked up. The split is at the
// last colon.
std::optional<sockaddr_storage> parse_ipv4(const std::string& address) {
    const auto colon = address.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.substr(0, colon).c_str(), &in.sin_addr) != 1) return std::nullopt;
    const std::string port = address.substr(colon + 1);
    // At most five digits, so `stoul` cannot throw. A value such as 99999 gets past this test and
    // is refused by the range check below.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return std::nullopt;
    const unsigned long p = std::stoul(port);
    if (p == 0 || p > 65535) return std::nullopt;
    in.sin_port = htons(static_cast<std::uint16_t>(p));
    sockaddr_storage out{};
    std::memcpy(&out, &in, sizeof in);
    return out;
}

// Linux allows 15 characters in a thread name; a longer one is refused and the old name stays.
void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace
}  // namespace quic_detail

using namespace quic_detail;

// Decides whether a message may travel as a datagram. Empty, unknown and undecodable messages give
// false, so anything doubtful takes the reliable stream.
bool quic_message_may_drop(std::span<const std::uint8_t> message) {
    if (message.empty()) return false;
    const auto type = packet_type_of(message[0]);
    if (!type) return false;
    switch (*type) {
        case PacketType::Input: {
            // An input carries its edits once: a lost one would leave them
            // neither made nor answered, so those with edits take the stream.
            auto input = decode_body<InputPacket>(message.subspan(1), SERVER_MESSAGE_BODY_LIMIT);
            return input && input->block_edits.empty();
        }
        case PacketType::Ping:
        case PacketType::Pong: return true;
        case PacketType::StateUpdate: {
            auto update = decode_body<StateUpdatePacket>(message.subspan(1), CLIENT_MESSAGE_BODY_LIMIT);
            // Every update lists all players in view, so a lost one is mended
            // by the next; what is told only once must arrive.
            return update && update->spawns.empty() && update->despawned.empty() && update->block_changes.empty();
        }
        default: return false;
    }
}

// Hashes the nonce followed by the certificate digest into 32 bytes, so a value made for one
// certificate does not match another. Both ends must join them in this order.
std::vector<std::uint8_t> certificate_bound_nonce(std::span<const std::uint8_t> nonce,
                                                  const CertificateDigest& certificate) {
    std::vector<std::uint8_t> joined(nonce.begin(), nonce.end());
    joined.insert(joined.end(), certificate.begin(), certificate.end());
    const auto digest = nostr::sha256(joined);
    return {digest.begin(), digest.end()};
}

QuicClientTransport::QuicClientTransport(std::shared_ptr<Bridge> bridge) : bridge_(std::move(bridge)) {}
// Returns without waiting for the flush; the bridge thread holds its own reference to the `Bridge`
// and finishes alone.
QuicClientTransport::~QuicClientTransport() { bridge_->drop_game_side(); }
void QuicClientTransport::send_to_server(std::span<const std::uint8_t> message) { bridge_->push_outgoing(message); }
std::optional<Message> QuicClientTransport::try_recv_from_server() { return bridge_->take_incoming(); }
std::optional<CertificateDigest> QuicClientTransport::server_certificate() const {
    std::lock_guard lock(bridge_->mutex);
    return bridge_->peer_certificate;
}
bool QuicClientTransport::ended() const { return bridge_->ended; }
bool QuicClientTransport::handshake_done() const { return bridge_->handshake_done; }
// Ends the connection without a goodbye and waits for the bridge to stop, for about a second at
// most: 500 steps of 2 ms.
void QuicClientTransport::vanish() {
    bridge_->vanish = true;
    bridge_->wake();
    for (int i = 0; i < 500 && !bridge_->ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

QuicServerTransport::QuicServerTransport(std::shared_ptr<Bridge> bridge) : bridge_(std::move(bridge)) {}
QuicServerTransport::~QuicServerTransport() { bridge_->drop_game_side(); }
void QuicServerTransport::send_to_client(std::span<const std::uint8_t> message) { bridge_->push_outgoing(message); }
std::optional<Message> QuicServerTransport::try_recv_from_client() { return bridge_->take_incoming(); }
std::optional<CertificateDigest> QuicServerTransport::own_certificate() const { return bridge_->own_certificate; }
// `given` minus `taken` is the number of messages still queued, waiting to be written or
// unacknowledged.
ServerTransport::SendCounts QuicServerTransport::send_counts() const {
    std::lock_guard lock(bridge_->mutex);
    return {bridge_->given, bridge_->taken.load()};
}

namespace {

// Splits a new channel in two: the receiving end stays in the bridge for the game side, and the
// sending end goes to the `Connection`.
std::pair<std::shared_ptr<Bridge>, Sender<Message>> new_bridge() {
    auto bridge = std::make_shared<Bridge>();
    auto [tx, rx] = make_channel<Message>();
    bridge->incoming = std::move(rx);
    return {std::move(bridge), std::move(tx)};
}

}  // namespace

// Returns before the handshake has begun. Only a bad address or a failed eventfd is reported here;
// later failures show through `ended()` and progress through `handshake_done()`.
Result<std::unique_ptr<QuicClientTransport>> connect_quic(const std::string& address, QuicOptions options) {
    auto remote = parse_ipv4(address);
    if (!remote) return fail("not an IPv4 address and port: '" + address + "'");
    auto [bridge, to_game] = new_bridge();
    if (bridge->wake_fd < 0) return fail(std::string("eventfd: ") + std::strerror(errno));
    // Set before the thread starts, because the bridge thread reads these limits without the lock.
    bridge->max_count = QUIC_CLIENT_QUEUE_MESSAGES;
    bridge->max_bytes = QUIC_CLIENT_QUEUE_BYTES;
    bridge->max_message = QUIC_STREAM_MESSAGE_LIMIT;
    auto transport = std::make_unique<QuicClientTransport>(bridge);
    hook_exit_once();
    std::thread([bridge, to_game = std::move(to_game), options = std::move(options), remote = *remote]() mutable {
        LiveBridge live;
        name_thread("quic-client");
        Connection conn(bridge, std::move(to_game), std::move(options));
        if (auto st = conn.start_client(remote); !st) {
            logger()->error("QUIC connect error: {}", st.error());
            std::lock_guard lock(bridge->mutex);
            // `run` and its `finish` are not reached on this path, so the bridge must be marked as
            // ended here or the game would wait on it.
            bridge->ended = true;
            return;
        }
        conn.run();
    }).detach();
    return transport;
}

namespace {

// Used by the accept thread alone once it runs, so `routes` and `refused` need no lock.
struct AcceptLoop {
    std::shared_ptr<Fd> socket;
    std::shared_ptr<ServerCredentials> creds;
    std::size_t max_remote = 0;
    std::uint16_t port = 0;
    std::shared_ptr<WsAcceptShared> shared;
    std::shared_ptr<std::atomic<std::size_t>> handshaking = std::make_shared<std::atomic<std::size_t>>(0);
    NewTransportSender new_transports;
    QuicOptions options;
    // Route keys ("r" + id prefix) and first destination ids ("o" + id) to bridges.
    std::map<std::string, std::shared_ptr<Bridge>> routes;
    // When each refused attempt was last seen, keyed by its destination id.
    std::map<std::string, std::chrono::steady_clock::time_point> refused;

    void run();
    void route(const std::uint8_t* data, std::size_t len, const sockaddr_storage& from);
    void start_connection(const ngtcp2_pkt_hd& hd, Message first, const sockaddr_storage& from);
    void refuse(const ngtcp2_pkt_hd& hd, const sockaddr_storage& from);
};

// Answers without creating a connection. A client repeats its first packet under the same id, so
// the line is logged only for an id not yet remembered.
void AcceptLoop::refuse(const ngtcp2_pkt_hd& hd, const sockaddr_storage& from) {
    const std::string key(reinterpret_cast<const char*>(hd.dcid.data), hd.dcid.datalen);
    const auto now = std::chrono::steady_clock::now();
    if (!refused.contains(key))
        if (auto line = connection_line(*shared, "quic full", "Rejecting connection — server full"))
            host_logger()->info("{}", *line);
    refused[key] = now;
    ngtcp2_cid scid{};
    scid.datalen = CID_LEN;
    random_bytes(scid.data, CID_LEN);
    std::uint8_t buf[MAX_PACKET];
    // The packet's ids are swapped for the reply: the client's source id becomes the destination.
    auto n = ngtcp2_crypto_write_connection_close(buf, sizeof buf, hd.version, &hd.scid, &hd.dcid,
                                                  NGTCP2_CONNECTION_REFUSED, nullptr, 0);
    if (n > 0)
        ::sendto(socket->fd, buf, static_cast<std::size_t>(n), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&from),
                 sizeof(sockaddr_in));
}

// Builds the bridge, the routes and the server side, then leaves the handshake to a new thread so
// that a slow client does not hold up the accept loop.
void AcceptLoop::start_connection(const ngtcp2_pkt_hd& hd, Message first, const sockaddr_storage& from) {
    auto [bridge, to_game] = new_bridge();
    if (bridge->wake_fd < 0) return;
    ServerSide side;
    side.socket = socket;
    side.creds = creds;
    side.shared = shared;
    side.handshaking = handshaking;
    side.new_transports = new_transports;
    side.transport = std::make_unique<QuicServerTransport>(bridge);
    random_bytes(side.route.data(), ROUTE_LEN);
    // Two keys lead to the same bridge: the route key for ids the server issues, and the client's
    // invented id for packets sent before it has learned one.
    routes["r" + std::string(reinterpret_cast<const char*>(side.route.data()), ROUTE_LEN)] = bridge;
    routes["o" + std::string(reinterpret_cast<const char*>(hd.dcid.data), hd.dcid.datalen)] = bridge;
    // Counted before the thread starts, so the next packet in the same burst already sees this
    // place as taken.
    handshaking->fetch_add(1);
    hook_exit_once();
    std::thread([bridge, to_game = std::move(to_game), options = options, side = std::move(side),
                 first = std::move(first), from]() mutable {
        LiveBridge live;
        name_thread("quic-bridge");
        Connection conn(bridge, std::move(to_game), std::move(options));
        // Copied because `side` is moved into the connection, while the failure path below still
        // needs the counter and the log limiter.
        auto handshaking = side.handshaking;
        auto side_shared = side.shared;
        if (auto st = conn.start_server(std::move(side), first, from); !st) {
            if (auto line = connection_line(*side_shared, "quic failed", fmt::format("Connection failed: {}", st.error())))
                host_logger()->warn("{}", *line);
            // A failed start does not reach `finish`, so the count and `ended` are settled here.
            handshaking->fetch_sub(1);
            std::lock_guard lock(bridge->mutex);
            bridge->ended = true;
            return;
        }
        conn.run();
    }).detach();
}

void AcceptLoop::route(const std::uint8_t* data, std::size_t len, const sockaddr_storage& from) {
    ngtcp2_version_cid vc{};
    if (ngtcp2_pkt_decode_version_cid(&vc, data, len, CID_LEN) != 0) return;
    std::shared_ptr<Bridge> target;
    // A client's first id is also 18 bytes long, so this lookup can miss for a known connection;
    // the search by the whole id below then finds it.
    if (vc.dcidlen == CID_LEN)
        if (auto it = routes.find("r" + std::string(reinterpret_cast<const char*>(vc.dcid), ROUTE_LEN));
            it != routes.end())
            target = it->second;
    if (!target)
        if (auto it = routes.find("o" + std::string(reinterpret_cast<const char*>(vc.dcid), vc.dcidlen));
            it != routes.end())
            target = it->second;
    if (target) {
        {
            std::lock_guard lock(target->mutex);
            // Tested under the lock that also guards setting it, so packets are not added for a
            // connection already marked as ended.
            if (target->ended) return;
            target->inbox.emplace_back(Message(data, data + len), from);
        }
        target->wake();
        return;
    }
    ngtcp2_pkt_hd hd{};
    // Only a packet that can open a connection goes further; stray packets for unknown ids are
    // ignored.
    if (ngtcp2_accept(&hd, data, len) != 0) return;
    // Unfinished handshakes count too, so a burst of attempts cannot pass the limit before any of
    // them completes.
    if (shared->connected.load() + handshaking->load() >= max_remote) {
        refuse(hd, from);
        return;
    }
    start_connection(hd, Message(data, data + len), from);
}

void AcceptLoop::run() {
    host_logger()->info("QUIC server listening on port {}", port);
    std::vector<std::uint8_t> buf(65536);
    while (!shared->stop) {
        pollfd pfd{socket->fd, POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(ACCEPT_POLL.count()));
        for (;;) {
            sockaddr_storage from{};
            socklen_t from_len = sizeof from;
            auto n = ::recvfrom(socket->fd, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                &from_len);
            if (n <= 0 || from.ss_family != AF_INET) break;
            route(buf.data(), static_cast<std::size_t>(n), from);
        }
        // Removes both keys of an ended connection, and with them the loop's hold on its bridge.
        std::erase_if(routes, [](const auto& entry) { return entry.second->ended.load(); });
        const auto now = std::chrono::steady_clock::now();
        // The time is renewed on each repeat, so an id is forgotten ten seconds after its last
        // packet.
        std::erase_if(refused, [&](const auto& entry) { return now - entry.second > std::chrono::seconds(10); });
        for (const std::string& summary : shared->connection_lines.due(now)) host_logger()->warn("{}", summary);
    }
    host_logger()->info("QUIC accept loop stopped");
}

}  // namespace

// Creates the certificate and binds the socket on the calling thread, so those failures are
// returned to the caller. On success the returned thread runs until `shared->stop` is set.
Result<std::thread> spawn_quic_accept_thread(std::uint16_t port, std::size_t max_remote,
                                             std::shared_ptr<WsAcceptShared> shared, NewTransportSender new_transports,
                                             QuicOptions options, CertificateDigest* certificate) {
    auto creds = make_server_credentials();
    if (!creds) return fail(creds.error());
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(std::string("Failed to create QUIC endpoint: ") + std::strerror(errno));
    // Takes ownership at once, so the error return below closes the socket.
    auto socket = std::make_shared<Fd>(fd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return fail("Failed to create QUIC endpoint: " + std::string(std::strerror(errno)) + " (UDP port " +
                    std::to_string(port) + ")");
    // With a requested port of 0 the kernel picks one; reading the address back gives the real
    // number for `bound_port`.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    shared->bound_port = ntohs(addr.sin_port);
    if (certificate) *certificate = (*creds)->digest;
    auto loop = std::make_shared<AcceptLoop>();
    loop->socket = std::move(socket);
    loop->creds = std::move(*creds);
    loop->max_remote = max_remote;
    // Read before `shared` is moved on the next line.
    loop->port = shared->bound_port;
    loop->shared = std::move(shared);
    loop->new_transports = std::move(new_transports);
    loop->options = std::move(options);
    // The thread constructor reports failure by throwing, which is turned into the same kind of
    // result as the other errors.
    try {
        return std::thread([loop] {
            name_thread("quic-accept");
            loop->run();
        });
    } catch (const std::system_error& e) {
        return fail(std::string("Failed to spawn QUIC accept thread: ") + e.what());
    }
}

}  // namespace morvatel
