#include "app/startup.hpp"

#include "common/log.hpp"
#include "textures/texture_registry.hpp"

namespace morvatel {

void log_identity_line() {
    auto log = log::get("morvatel_engine");
    log->info("Playing as guest — sign-in is optional");
}

int run_headless_mode(const RunChoice& choice, const std::vector<std::string>& args) {
    auto log = log::get("morvatel_engine");
    switch (choice.mode) {
    case RunMode::DumpTextures: return texture_registry::run_dump_textures(args);
    default:
        log->error("this run mode is not part of this build");
        return 1;
    }
}

}  // namespace morvatel
