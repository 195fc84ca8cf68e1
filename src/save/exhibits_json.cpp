#include "save/exhibits_json.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/json_depth.hpp"
#include "common/json_reader.hpp"

namespace morvatel::save {

namespace {


// Shortest text that reads back as the same float, always with a fraction
// or exponent so that it stays a float to every reader.
void put_float(std::string& out, float f) {
    if (!std::isfinite(f)) {
        out += "null";
        return;
    }
    std::string t = fmt::format("{}", f);
    if (t.find_first_of(".e") == std::string::npos) t += ".0";
    out += t;
}

void put_optional_string(std::string& out, const std::optional<std::string>& s) {
    if (s) append_json_string(out, *s);
    else out += "null";
}

using json = nlohmann::json;

Result<std::int32_t> get_i32(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end()) return fail(fmt::format("missing `{}`", key));
    if (!it->is_number_integer()) return fail(fmt::format("`{}` is not an integer", key));
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return fail(fmt::format("`{}` is out of range", key));
        return static_cast<std::int32_t>(v);
    }
    auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return fail(fmt::format("`{}` is out of range", key));
    return static_cast<std::int32_t>(v);
}

Result<float> get_finite_f32(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end()) return fail(fmt::format("missing `{}`", key));
    if (!it->is_number()) return fail(fmt::format("`{}` is not a number", key));
    auto f = static_cast<float>(it->get<double>());
    if (!std::isfinite(f)) return fail(fmt::format("`{}` is not a finite number", key));
    return f;
}

Result<std::string> get_string(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end()) return fail(fmt::format("missing `{}`", key));
    if (!it->is_string()) return fail(fmt::format("`{}` is not a string", key));
    return it->get<std::string>();
}

// A missing key reads as absent, as null does.
Result<std::optional<std::string>> get_optional_string(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return fail(fmt::format("`{}` is not a string or null", key));
    return std::optional<std::string>{it->get<std::string>()};
}

Result<Exhibit> exhibit_of(const json& o) {
    if (!o.is_object()) return fail("not an object");
    Exhibit e;
    auto x = get_i32(o, "x");
    if (!x) return std::unexpected(x.error());
    auto y = get_i32(o, "y");
    if (!y) return std::unexpected(y.error());
    auto z = get_i32(o, "z");
    if (!z) return std::unexpected(z.error());
    e.x = *x, e.y = *y, e.z = *z;

    auto p = get_string(o, "presentation");
    if (!p) return std::unexpected(p.error());
    if (*p == "Wall") e.presentation = Presentation::Wall;
    else if (*p == "Standing") e.presentation = Presentation::Standing;
    else return fail(fmt::format("unknown presentation \"{}\"", *p));

    auto image = get_string(o, "image_ref");
    if (!image) return std::unexpected(image.error());
    e.image_ref = std::move(*image);
    auto width = get_finite_f32(o, "width");
    if (!width) return std::unexpected(width.error());
    auto height = get_finite_f32(o, "height");
    if (!height) return std::unexpected(height.error());
    auto yaw = get_finite_f32(o, "yaw");
    if (!yaw) return std::unexpected(yaw.error());
    e.width = *width, e.height = *height, e.yaw = *yaw;
    auto label = get_string(o, "label");
    if (!label) return std::unexpected(label.error());
    e.label = std::move(*label);
    auto link = get_optional_string(o, "link");
    if (!link) return std::unexpected(link.error());
    e.link = std::move(*link);
    auto sku = get_optional_string(o, "sku");
    if (!sku) return std::unexpected(sku.error());
    e.sku = std::move(*sku);
    auto price = o.find("price");
    if (price != o.end() && !price->is_null()) {
        if (!price->is_number_unsigned()) return fail("`price` is not a whole number of sats or null");
        e.price = price->get<std::uint64_t>();
    }
    return e;
}

}  // namespace

std::string exhibits_json_text(const std::vector<Exhibit>& exhibits) {
    if (exhibits.empty()) return "[]";
    std::string out = "[\n";
    for (std::size_t i = 0; i < exhibits.size(); ++i) {
        const Exhibit& e = exhibits[i];
        out += "  {\n";
        out += fmt::format("    \"x\": {},\n    \"y\": {},\n    \"z\": {},\n", e.x, e.y, e.z);
        out += fmt::format("    \"presentation\": \"{}\",\n",
                           e.presentation == Presentation::Standing ? "Standing" : "Wall");
        out += "    \"image_ref\": ";
        append_json_string(out, e.image_ref);
        out += ",\n    \"width\": ";
        put_float(out, e.width);
        out += ",\n    \"height\": ";
        put_float(out, e.height);
        out += ",\n    \"yaw\": ";
        put_float(out, e.yaw);
        out += ",\n    \"label\": ";
        append_json_string(out, e.label);
        out += ",\n    \"link\": ";
        put_optional_string(out, e.link);
        out += ",\n    \"sku\": ";
        put_optional_string(out, e.sku);
        out += ",\n    \"price\": ";
        out += e.price ? fmt::format("{}", *e.price) : std::string("null");
        out += i + 1 < exhibits.size() ? "\n  },\n" : "\n  }\n";
    }
    out += "]";
    return out;
}

Result<std::vector<Exhibit>> exhibits_from_json_text(std::string_view text) {
    if (auto depth = check_json_depth(text); !depth) return fail("exhibits.json", depth.error());
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) return fail("exhibits.json", "not valid JSON");
    if (!doc.is_array()) return fail("exhibits.json", "not a list of exhibits");
    std::vector<Exhibit> out;
    out.reserve(doc.size());
    for (std::size_t i = 0; i < doc.size(); ++i) {
        auto e = exhibit_of(doc[i]);
        if (!e) return fail(fmt::format("exhibits.json: exhibit {}", i), e.error());
        out.push_back(std::move(*e));
    }
    return out;
}

}  // namespace morvatel::save
