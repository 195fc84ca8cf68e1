#include "common/log.hpp"

int main(int, char**) {
    morvatel::log::init_from_env();
    auto log = morvatel::log::get("morvatel_engine::main");
    log->info("Morvatel {}", "0.1.0");
    log->error("the desktop game is not built yet");
    return 1;
}
