// The servers a player has joined by their operator's key, kept in
// my_servers.json in the working directory so the lobby can offer them again.
// The lobby and the join each hold their own copy; the last save wins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace morvatel {

struct MyServerEntry {
    std::string operator_npub;
    std::string name;
    std::string last_endpoint;
    std::uint64_t last_joined_unix = 0;
    bool favourite = false;
    std::optional<std::string> privacy_ack;  // kept as read; nothing here sets it
    bool operator==(const MyServerEntry&) const = default;
};

inline constexpr std::string_view MY_SERVERS_FILE = "my_servers.json";

struct MyServers {
    std::vector<MyServerEntry> entries;  // in the order of first joins
    // Set when the file was there but did not read: the next save keeps it
    // as "<file>.bad" before replacing it.
    bool damaged = false;

    // Never fails: a missing or unreadable file is an empty list.
    static MyServers load(const std::filesystem::path& file = MY_SERVERS_FILE);
    // Logs a failure at warning and leaves the list in memory as it is.
    void save(const std::filesystem::path& file = MY_SERVERS_FILE);
    // The same save, for callers that show the outcome.
    Status try_save(const std::filesystem::path& file = MY_SERVERS_FILE);

    void record_join(std::string_view operator_npub, std::string_view name, std::string_view endpoint,
                     std::uint64_t now_unix);
    void remove(std::string_view operator_npub);
    // Favourites first, then the latest join; ties keep the stored order.
    std::vector<const MyServerEntry*> sorted() const;
};

// The file's text: two-space pretty form, no newline at the end.
std::string my_servers_text(const MyServers& list);
// None when the text is not a valid list.
std::optional<MyServers> parse_my_servers(std::string_view text);

}  // namespace morvatel
