#include <optional>
#include <string>
#include <vector>

#include "app/desktop.hpp"
#include "app/run_mode.hpp"
#include "app/startup.hpp"
#include "common/log.hpp"
#include "common/process_settings.hpp"
#include "mailbox/mailbox.hpp"
#include "net/update_check.hpp"
#include "scenario/builtin_data.hpp"

int main(int argc, char** argv) {
    using namespace morvatel;
    set_process_settings(settings_from_environment());
    log::init_from_env();
    auto log = log::get("morvatel_engine");

    std::vector<std::string> args(argv, argv + argc);
    RunChoice choice = choose_run_mode(args);
    // The operator words speak only their own lines, so scripts can read them.
    bool quiet = false;
    switch (choice.mode) {
    case RunMode::PairServer:
    case RunMode::RefreshDelegation:
    case RunMode::ShowConnect:
    case RunMode::Admin:
    case RunMode::AdminPublish:
    case RunMode::AdminSign:
    case RunMode::Help: quiet = true; break;
    default: break;
    }
    // Who plays is settled and logged before any service starts.
    std::optional<varnet::SignedInIdentity> identity;
    if (!quiet) identity = init_identity();

    // Every run mode keeps the mailbox going, so a report queued in one sends from any.
    native_mailbox::init("profile");
    // Read now, so a built-in file that does not read is named in the log at
    // start rather than on first use, or never.
    if (!quiet) (void)builtin_trial_data();

    if (choice.mode != RunMode::Desktop) return run_headless_mode(choice, args);

    for (const char* line : DESKTOP_BANNER) log->info("{}", line);
    update_check::start_once();
    return run_desktop(identity);
}
