#include <string>
#include <vector>

#include "app/desktop.hpp"
#include "app/run_mode.hpp"
#include "app/startup.hpp"
#include "common/log.hpp"
#include "common/process_settings.hpp"
#include "mailbox/mailbox.hpp"
#include "net/update_check.hpp"

int main(int argc, char** argv) {
    using namespace morvatel;
    set_process_settings(settings_from_environment());
    log::init_from_env();
    auto log = log::get("morvatel_engine");

    // Every run mode keeps the mailbox going, so a report queued in one sends from any.
    native_mailbox::init("profile");

    std::vector<std::string> args(argv, argv + argc);
    RunChoice choice = choose_run_mode(args);
    if (choice.mode != RunMode::Desktop) {
        // The operator words speak only their own lines, so scripts can read them.
        switch (choice.mode) {
        case RunMode::PairServer:
        case RunMode::RefreshDelegation:
        case RunMode::ShowConnect:
        case RunMode::Admin:
        case RunMode::AdminPublish:
        case RunMode::AdminSign:
        case RunMode::Help: break;
        default: init_identity();
        }
        return run_headless_mode(choice, args);
    }

    const auto identity = init_identity();

    for (const char* line : DESKTOP_BANNER) log->info("{}", line);
    update_check::start_once();
    return run_desktop(identity);
}
