#include <nlohmann/json.hpp>

#include "common/strict_json.hpp"

#include <algorithm>
#include <set>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "common/json_depth.hpp"

namespace morvatel::strict_json {

std::string error_at(std::string_view text, std::size_t byte, std::string_view what) {
    // The parser counts the byte after the fault; point at the last one read.
    std::size_t pos = std::min<std::size_t>(byte == 0 ? 0 : byte - 1, text.size());
    if (pos == text.size() && pos > 0) --pos;
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < pos; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    std::string reason(what);
    if (auto at = reason.find(": "); at != std::string::npos) reason = reason.substr(at + 2);
    return fmt::format("{} at line {} column {}", reason, line, column);
}

template <class Json>
Result<Json> parse(std::string_view text) {
    static_assert(std::is_same_v<Json, nlohmann::json>);
    using json = nlohmann::json;
    if (auto depth = check_json_depth(text); !depth) return fail(depth.error());
    std::vector<std::set<std::string>> open_objects;
    std::string duplicate;
    auto watch = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case json::parse_event_t::key:
                if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second &&
                    duplicate.empty())
                    duplicate = parsed.get<std::string>();
                break;
            default: break;
        }
        return true;
    };
    json value;
    try {
        value = json::parse(text.begin(), text.end(), watch);
    } catch (const json::parse_error& e) {
        return fail(error_at(text, e.byte, e.what()));
    }
    if (!duplicate.empty()) return fail(fmt::format("duplicate field `{}`", duplicate));
    return value;
}

template <class Json>
std::optional<std::uint64_t> as_u64(const Json& v) {
    static_assert(std::is_same_v<Json, nlohmann::json>);
    if (!v.is_number_unsigned()) return std::nullopt;
    return v.template get<std::uint64_t>();
}

template Result<nlohmann::json> parse<nlohmann::json>(std::string_view text);
template std::optional<std::uint64_t> as_u64<nlohmann::json>(const nlohmann::json& v);

}  // namespace morvatel::strict_json
