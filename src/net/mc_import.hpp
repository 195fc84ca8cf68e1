// Bringing a skin in from a Minecraft account: a name lookup, the session
// profile with its textures, and the picture, each one HTTPS GET. Runs on a
// worker of its own and answers once over a channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/channel.hpp"

namespace morvatel::mc_import {

inline constexpr auto REQUEST_LIMIT = std::chrono::seconds(4);
// Far above any real skin picture or profile; a bigger answer is refused.
inline constexpr std::size_t PICTURE_LIMIT = 1024 * 1024;
inline constexpr std::size_t JSON_LIMIT = 64 * 1024;

struct ByName {
    std::string name;
};
struct ByUuid {
    std::string uuid;
};
using McImportRequest = std::variant<ByName, ByUuid>;

enum class McImportError : std::uint8_t {
    NotFound = 0,
    DefaultSkin = 1,
    Unreachable = 2,
    RateLimited = 3,
    InvalidName = 4,
    UnusualSize = 5,
};

struct Fetched {
    std::vector<std::uint8_t> png;
    std::string uuid;
    std::string handle;
    bool slim = false;
    bool operator==(const Fetched&) const = default;
};
struct Failed {
    McImportError code;
    bool operator==(const Failed&) const = default;
};
using McImportOutcome = std::variant<Fetched, Failed>;

// Host names ("name" or "name:port") of the three services. Empty means the
// player has not set them, and nothing is asked.
struct AccountServices {
    std::string lookup_host;
    std::string session_host;
    std::string texture_host;
    std::string ca_file;  // extra trust anchors; the system's are always used
    bool switched_on() const { return !lookup_host.empty() && !session_host.empty() && !texture_host.empty(); }
};

// MORVATEL_SKIN_LOOKUP_HOST, _SESSION_HOST, _TEXTURE_HOST and _CA_FILE; all
// hosts empty when MORVATEL_NO_SKIN_IMPORT is "1".
AccountServices services_from_settings();

bool validate_username(std::string_view name);
// The host part, after the first "://" up to the next "/", equals the texture
// host ignoring ASCII case.
bool texture_url_is_mojang(std::string_view url, std::string_view texture_host);

struct TextAnswer {
    unsigned status = 0;
    std::string body;  // empty for an error status
};
// Only https:// URLs; no redirects followed; REQUEST_LIMIT for the whole GET.
std::optional<TextAnswer> http_get_text(std::string_view url, const std::string& ca_file);
// The body of a 200 served as exactly "image/png", else nothing.
std::optional<std::vector<std::uint8_t>> http_get_png(std::string_view url, const std::string& ca_file);

// The answers' bodies, read apart from fetching them. The name lookup: the
// account's id, and its name when the answer gives one; none when it names no
// real account.
struct LookupAnswer {
    std::string id;
    std::optional<std::string> name;
};
std::optional<LookupAnswer> read_lookup(std::string_view body);
// The session profile: the skin picture's https address on the texture host,
// its model and the profile's name, or why there is no skin to fetch.
struct ProfileSkin {
    std::string url;
    std::optional<std::string> profile_name;
    bool slim = false;
};
std::variant<ProfileSkin, McImportError> read_profile(std::string_view body, std::string_view texture_host);

// Blocks for up to one time-out per request.
McImportOutcome run_mc_import(const McImportRequest& request, const AccountServices& services);
// One detached worker; its single answer arrives on the returned receiver.
Receiver<McImportOutcome> spawn_mc_import(McImportRequest request, AccountServices services);

}  // namespace morvatel::mc_import
