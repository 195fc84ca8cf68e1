// morvatel-test-accounts PORT: the account services as a program, for trying
// skin import and its re-check by hand. Prints the four settings the game
// needs, then answers a few made-up accounts until SIGINT or SIGTERM; SIGHUP
// gives Kestrel_Builds a new look, so a re-check has something to find.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "common/encoding.hpp"
#include "net/support/account_standin.hpp"

namespace {

using morvatel::testing::AccountReply;

// The handle is the key for the name lookup. The id links the rest, as it names both the profile
// path and the picture path, so it must be unique among the accounts.
struct Account {
    const char* handle;
    const char* id;
    bool slim;
};
constexpr Account ACCOUNTS[] = {
    {"Kestrel_Builds", "0123456789abcdef0123456789abcdef", false},
    {"Slim_Sky", "fedcba9876543210fedcba9876543210", true},
    {"Plain_Jane", "00112233445566778899aabbccddeeff", false},
};

// A 64×64 skin: a head of skin tone over a shirt of `shirt`, enough to tell
// two looks apart at a glance.
std::string skin_png(std::uint32_t shirt) {
    std::vector<std::uint8_t> rgba(64 * 64 * 4);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = &rgba[(y * 64 + x) * 4];
            // Rows 0 to 15 hold the head on a skin sheet, and the shirt colour fills the rest.
            // Colours are 0xRRGGBB, so 0xc89a78 is written as 200, 154, 120 with full alpha.
            const std::uint32_t c = y < 16 ? 0xc89a78u : shirt;
            p[0] = c >> 16, p[1] = (c >> 8) & 0xff, p[2] = c & 0xff, p[3] = 255;
        }
    }
    std::string out;
    // The PNG is built in memory. The writer hands its output to the callback, which appends to
    // the string passed as context, so it may arrive in one piece or several.
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
        &out, 64, 64, 4, rgba.data(), 64 * 4);
    return out;
}

// Builds the text that a profile carries in its "textures" property: a JSON document in base64,
// holding the picture's address. The model is mentioned just for slim accounts; leaving it out
// means the ordinary shape.
std::string textures_value(const Account& a, const std::string& origin) {
    nlohmann::json skin{{"url", "https://" + origin + "/texture/" + a.id}};
    if (a.slim) skin["metadata"] = {{"model", "slim"}};
    nlohmann::json doc{{"profileName", a.handle}, {"textures", nlohmann::json::object()}};
    // Compared as a string_view because comparing the bare pointers would test addresses, not
    // text. Plain_Jane keeps an empty textures object, which is how an account without a skin
    // looks.
    if (std::string_view(a.handle) != "Plain_Jane") doc["textures"]["SKIN"] = skin;
    const std::string text = doc.dump();
    return morvatel::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Makes the whole table afresh for one look. Addresses stay the same between looks and the
// picture's bytes change, so a re-check has to fetch the picture again to see it.
std::map<std::string, AccountReply> routes(const std::string& origin, int look) {
    std::map<std::string, AccountReply> r;
    const std::uint32_t shirts[] = {0x2f7d32u, 0x1565c0u};
    for (const Account& a : ACCOUNTS) {
        r["/users/profiles/minecraft/" + std::string(a.handle)] = {
            200, nlohmann::json{{"id", a.id}, {"name", a.handle}}.dump()};
        // The extra pair of braces makes properties a list holding one object, as the importer
        // expects, rather than the object itself.
        const nlohmann::json profile{{"id", a.id}, {"properties", {{{"name", "textures"}, {"value", textures_value(a, origin)}}}}};
        r["/session/minecraft/profile/" + std::string(a.id)] = {200, profile.dump()};
        // Even looks wear the first shirt and odd looks the second, so two SIGHUPs bring back the
        // first. Slim_Sky has a fixed shirt and does not change.
        r["/texture/" + std::string(a.id)] = {200, skin_png(a.slim ? 0xad1457u : shirts[look % 2]), "image/png"};
    }
    // These two fail at the name lookup, so they need no id, profile or picture.
    r["/users/profiles/minecraft/Busy_Bee"] = {429, "{}"};
    r["/users/profiles/minecraft/Broken_Box"] = {500, "{}"};
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace morvatel;
    char* end = nullptr;
    const long port = argc == 2 ? std::strtol(argv[1], &end, 10) : -1;
    // The argument count is tested first because end is still null when nothing was parsed. A
    // number too large for a long is clamped by strtol and then fails the range test.
    if (argc != 2 || *end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "usage: morvatel-test-accounts PORT   (0 picks a free port)\n");
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
    // Blocked before the server exists, because threads inherit the mask of the thread that starts
    // them. Otherwise a signal could end the program in another thread instead of waiting for
    // sigwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        testing::AccountStandIn server(static_cast<std::uint16_t>(port));
        // Named after the port the server really got, which differs from the argument when that is
        // 0. Two copies running at once therefore keep separate certificates.
        const auto ca = std::filesystem::temp_directory_path() / ("morvatel-test-accounts-" + std::to_string(server.port()) + ".pem");
        server.write_certificate(ca);
        int look = 0;
        // The routes can be made only now, since the skin addresses inside them contain the
        // server's host and port.
        server.set_routes(routes(server.host(), look));
        for (const char* name : {"MORVATEL_SKIN_LOOKUP_HOST", "MORVATEL_SKIN_SESSION_HOST", "MORVATEL_SKIN_TEXTURE_HOST"})
            std::printf("%s=%s\n", name, server.host().c_str());
        std::printf("MORVATEL_SKIN_CA_FILE=%s\n", ca.c_str());
        std::printf("# accounts: Kestrel_Builds, Slim_Sky, Plain_Jane (no skin); Busy_Bee answers 429, Broken_Box 500\n");
        // Output to a pipe or file is held back in a buffer, and the loop below may wait for a
        // long time, so a script reading the settings would otherwise see nothing.
        std::fflush(stdout);
        for (;;) {
            int sig = 0;
            sigwait(&signals, &sig);
            // SIGHUP goes round again with the next look; SIGINT and SIGTERM leave the loop for
            // the tidy exit.
            if (sig != SIGHUP) break;
            server.set_routes(routes(server.host(), ++look));
            std::fprintf(stderr, "morvatel-test-accounts: Kestrel_Builds has a new look\n");
        }
        std::fprintf(stderr, "morvatel-test-accounts: %d request(s)\n", server.requests());
        std::filesystem::remove(ca);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvatel-test-accounts: %s\n", e.what());
        return 1;
    }
    return 0;
}
