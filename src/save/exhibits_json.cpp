/*
 * Builds the JSON text of an exhibit list by appending to one string, field by field. Free text
 * goes through append_json_string, floats through put_float and absent options become null, while
 * the layout is spelled out in the literals between them. Nothing here touches the disk.
 */
#include "save/exhibits_json.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/json_reader.hpp"

namespace morvatel::save {

namespace {

// Shortest text that reads back as the same float, always with a fraction
// or exponent so that it stays a float to every reader.
void put_float(std::string& out, float f) {
    // JSON has no text for infinity or NaN.
    if (!std::isfinite(f)) {
        out += "null";
        return;
    }
    std::string t = fmt::format("{}", f);
    // 2.0f formats as "2" and becomes "2.0"; 0.5f and 1e20f already hold a point or an exponent
    // and stay as they are.
    if (t.find_first_of(".e") == std::string::npos) t += ".0";
    out += t;
}

void put_optional_string(std::string& out, const std::optional<std::string>& s) {
    if (s) append_json_string(out, *s);
    else out += "null";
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
        // The last object takes no comma, since JSON allows none before the closing bracket.
        out += i + 1 < exhibits.size() ? "\n  },\n" : "\n  }\n";
    }
    out += "]";
    return out;
}

}  // namespace morvatel::save
