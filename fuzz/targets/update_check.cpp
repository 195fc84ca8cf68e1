// The body of the update server's latest.json, fetched at start: whoever
// answers for the update server writes it.
#include "net/update_check.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(update_check) {
    namespace uc = morvatel::update_check;
    auto version = uc::version_from_body(morvatel::fuzz::as_text(data, size));
    if (!version) return 0;
    auto state = uc::compare_versions(uc::CURRENT_VERSION, *version);
    (void)uc::debug_text(state);
    // A newer version offered is one that reads, above this build's.
    if (const auto* newer = std::get_if<uc::Available>(&state)) {
        auto offered = uc::parse_version(newer->version);
        if (!offered || *offered <= *uc::parse_version(uc::CURRENT_VERSION)) __builtin_trap();
    }
    return 0;
}

// Nothing of ours writes the document; these are shaped as the server serves it.
MORVATEL_FUZZ_SEEDS(update_check) {
    using morvatel::fuzz::bytes_of;
    return {{"newer", bytes_of(R"({"version":"0.2.19","url":"https://example.com/download/"})")},
            {"same", bytes_of(R"({"version":"v0.2.18"})")},
            {"older", bytes_of("{\n  \"version\": \"0.1\",\n  \"notes\": [\"first\"]\n}\n")},
            {"four_parts", bytes_of(R"({"version":"1.0.0.+7"})")}};
}
