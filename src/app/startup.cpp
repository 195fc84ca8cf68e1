#include "app/startup.hpp"

#include "common/log.hpp"

namespace morvatel {

void log_identity_line() {
    auto log = log::get("morvatel_engine");
    log->info("Playing as guest — sign-in is optional");
}

int run_headless_mode(const RunChoice& choice, const std::vector<std::string>& args) {
    (void)args;
    auto log = log::get("morvatel_engine");
    switch (choice.mode) {
    default:
        log->error("this run mode is not part of this build");
        return 1;
    }
}

}  // namespace morvatel
