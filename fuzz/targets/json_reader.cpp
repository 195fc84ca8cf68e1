// The project's own JSON reader, under which world metadata, scenarios,
// trial records and the test board are read.
#include "common/json_reader.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(json_reader) {
    auto doc = morvatel::parse_json(morvatel::fuzz::as_text(data, size));
    if (!doc) return 0;
    // Strings that read come back out as JSON the reader takes again.
    if (doc->kind == morvatel::JValue::String) {
        std::string out;
        morvatel::append_json_string(out, doc->text);
        auto again = morvatel::parse_json(out);
        if (!again || again->text != doc->text) __builtin_trap();
    }
    return 0;
}
