// Whether a newer version has been published: one HTTPS GET of
// {server}/download/latest.json per run, in the background. Whatever goes
// wrong leaves the answer Unknown; the player is never told of an error.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace morvatel::update_check {

inline constexpr std::string_view CURRENT_VERSION = "0.2.18";
inline constexpr std::string_view DOCUMENT_PATH = "/download/latest.json";
inline constexpr auto FETCH_LIMIT = std::chrono::seconds(5);
inline constexpr std::size_t BODY_LIMIT = 64 * 1024;

struct Unknown {
    bool operator==(const Unknown&) const = default;
};
struct Current {
    bool operator==(const Current&) const = default;
};
struct Available {
    std::string version;  // as the document gave it
    bool operator==(const Available&) const = default;
};
struct Ahead {
    bool operator==(const Ahead&) const = default;
};
using UpdateState = std::variant<Unknown, Current, Available, Ahead>;

// Up to four u32 components after trimming and dropping leading "v"s.
std::optional<std::array<std::uint32_t, 4>> parse_version(std::string_view text);
UpdateState compare_versions(std::string_view current, std::string_view latest);
// "Unknown", "Current", "Ahead" or Available("0.2.19").
std::string debug_text(const UpdateState& state);
// The non-empty string under "version" of a JSON object body.
std::optional<std::string> version_from_body(std::string_view body);

// One GET of {origin}/download/latest.json within FETCH_LIMIT; no redirects,
// only a 200 with a body of at most BODY_LIMIT counts. Trust is the system's.
std::optional<std::string> fetch_latest_version(std::string_view origin);

// The update server's https:// origin (MORVATEL_UPDATE_SERVER, else the
// build's default); empty when none is set.
std::string update_server();
// {server}/download/, where the version line's link leads.
std::string download_page(std::string_view server);

// One check per checker; the process has one behind start_once()/state().
class Checker {
public:
    // server: the origin to ask; switched_off: the name of the variable that
    // turned the check off, when one did.
    Checker(std::string server, std::optional<std::string> switched_off);
    void start_once();
    UpdateState state() const;
    // Tests: waits until the check has stored its outcome.
    bool wait(std::chrono::milliseconds limit) const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The process's check, configured from the process settings.
void start_once();
UpdateState state();

// Opens the download page in the browser; tests swap the opener.
using LinkOpener = void (*)(const std::string& url);
void set_link_opener(LinkOpener opener);
void open_download_page();

}  // namespace morvatel::update_check
