// A chat line starting with "/", as a player types it or a peer sends it.
#include "commands/parser.hpp"
#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(chat_command) {
    auto text = morvatel::fuzz::as_text(data, size);
    if (auto parsed = morvatel::commands::parser::parse(text)) {
        (void)morvatel::commands::to_lower(parsed->name);
        for (const auto& arg : parsed->args) (void)morvatel::commands::to_lower(arg);
    }
    return 0;
}

MORVATEL_FUZZ_SEEDS(chat_command) {
    return {{"give", morvatel::fuzz::bytes_of("/give @p stone 64")},
            {"quoted", morvatel::fuzz::bytes_of(R"(/say "hello \"world\"" 'x y')")},
            {"unicode", morvatel::fuzz::bytes_of("/TP\u00a0Stra\u00dfe 1 2 3")}};
}
