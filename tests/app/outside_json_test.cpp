// Every reader of JSON from outside the process refuses text nested past the
// shared bound, and numbers past a double, and lives: a recursive parse or
// re-encode of 400,000 nested arrays would run out of stack, and an overflow
// thrown out of a reader would end the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "ui/graphics_settings.hpp"
#include "common/json_depth.hpp"
#include "common/json_reader.hpp"
#include "identity/server_identity/admin_relay.hpp"
#include "identity/server_identity/store.hpp"
#include "identity/varnet/native_identity.hpp"
#include "nostr/event.hpp"
#include "save/world_meta.hpp"
#include "server/console_snapshot.hpp"
#include "server/console_telemetry.hpp"
#include "textures/texture_registry.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;

const std::string KEY_HEX = "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d";
const std::string SECRET_HEX = "0000000000000000000000000000000000000000000000000000000000000003";

std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

struct ScratchDir {
    fs::path path = fs::temp_directory_path() / ("morvatel-deep-json-" + std::to_string(::getpid()));
    ScratchDir() { fs::create_directories(path); }
    ~ScratchDir() { fs::remove_all(path); }
    void write(const char* name, const std::string& text) const { std::ofstream(path / name) << text; }
};

// Each reader wraps `deep` in one object or array of a document it would
// otherwise take, and says why it refused it ("" when it took it). Readers
// that never fail answer "defaults" when they fell back to them.
struct Reader {
    const char* name;
    std::function<std::string(const std::string& deep)> read;
};

std::vector<Reader> outside_readers(const ScratchDir& dir) {
    return {
        {"relay frame",
         [](const std::string& deep) {
             auto f = server_identity::admin_relay::parse_relay_frame("[\"EVENT\",\"s\"," + deep + "]");
             if (f.kind != server_identity::RelayFrame::Kind::Other) return std::string();
             return f.refused.empty() ? std::string("unreadable") : f.refused;
         }},
        {"published event",
         [](const std::string& deep) {
             auto frame = server_identity::admin_relay::publish_frame("{\"tags\":" + deep + "}");
             return frame ? std::string() : frame.error();
         }},
        {"event", [](const std::string& deep) {
             auto e = nostr::event_from_json("{\"tags\":" + deep + "}");
             return e ? std::string() : e.error();
         }},
        {"server runtime key",
         [&](const std::string& deep) {
             dir.write("runtime_key.json", "{\"secret_key_hex\":\"" + SECRET_HEX + "\",\"x\":" + deep + "}");
             auto id = server_identity::store::load(dir.path);
             return id ? std::string() : id.error();
         }},
        {"operator snapshot",
         [](const std::string& deep) {
             auto s = console_snapshot::from_json("{\"x\":" + deep + "}");
             return s ? std::string() : s.error();
         }},
        {"console settings",
         [&](const std::string& deep) {
             dir.write("console.json", "{\"announce\":true,\"x\":" + deep + "}");
             return ConsoleSettings::load(dir.path).announce ? std::string() : "defaults";
         }},
        {"session log",
         [&](const std::string& deep) {
             dir.write("sessions.jsonl", "{\"npub\":\"a\",\"connect_unix\":1,\"x\":" + deep + "}\n");
             return SessionLog::load(dir.path).sessions.empty() ? "defaults" : std::string();
         }},
        {"graphics settings",
         [](const std::string& deep) {
             auto s = GraphicsSettings::from_json_text("{\"fov_y\":90,\"x\":" + deep + "}");
             return s.fov_y == 90.0f ? std::string() : "defaults";
         }},
        {"texture pack manifest",
         [](const std::string& deep) {
             auto m = texture_registry::parse_manifest("{\"name\":\"p\",\"x\":" + deep + "}");
             return m ? std::string() : m.error();
         }},
        {"cached identity",
         [](const std::string& deep) {
             auto key = varnet::parse_identity_file("{\"pubkey_hex\":\"" + KEY_HEX + "\",\"x\":" + deep + "}");
             return key ? std::string() : key.error();
         }},
        {"world metadata",
         [](const std::string& deep) {
             auto m = WorldMeta::from_json_str(R"({"display_name":"A","description":"","game_mode":"survival",)"
                                               R"("created_at":"2024-03-01T09:05:07Z","x":)" +
                                               deep + "}");
             return m ? std::string() : m.error();
         }},
    };
}

TEST(OutsideJson, NestingPastTheSharedBoundIsRefusedByEveryReader) {
    ScratchDir dir;
    const auto readers = outside_readers(dir);
    // Other faults at the bound (a document that is no event) are not the point here.
    auto refused_for_depth = [](const std::string& why) {
        return why.find("nesting") != std::string::npos || why == "defaults";
    };
    // Levels counted with the reader's own wrapper: at the bound, one past it, far past it.
    const std::pair<std::size_t, bool> depths[] = {
        {MAX_JSON_DEPTH, false}, {MAX_JSON_DEPTH + 1, true}, {400'000, true}};
    for (const Reader& r : readers) {
        for (auto [levels, refused] : depths) {
            std::string why = r.read(nested_arrays(levels - 1));
            EXPECT_EQ(refused_for_depth(why), refused) << r.name << " at " << levels << " levels: " << why;
        }
    }
}

// A number JSON can write but a double cannot hold is damage like any other:
// refused or defaulted, never thrown out of the reader.
TEST(OutsideJson, NumberPastADoubleIsRefusedByEveryReader) {
    ScratchDir dir;
    // Digits that outweigh a negative exponent are past a double all the same.
    const std::string long_digits = "1" + std::string(400, '0') + "e-1";
    for (const Reader& r : outside_readers(dir)) {
        for (const std::string& number : {std::string("1e999"), std::string("-1e999"), long_digits, "-" + long_digits}) {
            std::string why;
            EXPECT_NO_THROW(why = r.read(number)) << r.name;
            EXPECT_FALSE(why.empty()) << r.name << " took " << number;
        }
    }
}

// Too small for a double is not damage: the project's reader takes it as zero,
// whatever its exponent's sign.
TEST(OutsideJson, NumberBelowADoubleReadsInTheProjectReader) {
    for (const std::string& number : {std::string("1e-999"), "-0." + std::string(400, '0') + "1e+1"}) {
        auto doc = parse_json("[" + number + "]");
        ASSERT_TRUE(doc) << number << ": " << doc.error();
    }
}

}  // namespace
}  // namespace morvatel
