#include <nlohmann/json.hpp>

#include "common/strict_json.hpp"

#include <algorithm>
#include <unordered_set>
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

namespace {

// The library's own tree builder, with each object's keys watched on the way
// in. Its callback parser would do the same but scans the enclosing array at
// every object's end, which makes a long array of objects quadratic.
class DuplicateWatch {
public:
    using json = nlohmann::json;
    explicit DuplicateWatch(json& out) : dom_(out, true) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return dom_.number_float(v, s); }
    bool string(json::string_t& v) { return dom_.string(v); }
    bool binary(json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) {
        keys_.emplace_back();
        return dom_.start_object(n);
    }
    bool key(json::string_t& k) {
        if (!keys_.back().insert(k).second && duplicate_.empty()) duplicate_ = k;
        return dom_.key(k);
    }
    bool end_object() {
        keys_.pop_back();
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return dom_.start_array(n); }
    bool end_array() { return dom_.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t at, const std::string& token, const Exception& e) {
        return dom_.parse_error(at, token, e);
    }

    const std::string& duplicate() const { return duplicate_; }

private:
    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::vector<std::unordered_set<std::string>> keys_;
    std::string duplicate_;
};

}  // namespace

template <class Json>
Result<Json> parse(std::string_view text) {
    static_assert(std::is_same_v<Json, nlohmann::json>);
    using json = nlohmann::json;
    if (auto depth = check_json_depth(text); !depth) return fail(depth.error());
    json value;
    DuplicateWatch watch(value);
    try {
        json::sax_parse(text.begin(), text.end(), &watch);
    } catch (const json::parse_error& e) {
        return fail(error_at(text, e.byte, e.what()));
    } catch (const json::exception& e) {
        // A number past a double's range ("1e999") is reported apart from syntax faults.
        return fail(e.what());
    }
    if (!watch.duplicate().empty()) return fail(fmt::format("duplicate field `{}`", watch.duplicate()));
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
