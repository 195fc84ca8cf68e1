// The strict JSON reader, which every player file and several peer messages go through.
#include <nlohmann/json.hpp>

#include "common/strict_json.hpp"
#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(strict_json) {
    auto parsed = morvatel::strict_json::parse<nlohmann::json>(morvatel::fuzz::as_text(data, size));
    if (parsed) (void)morvatel::strict_json::as_u64(*parsed);
    return 0;
}
