#include <string>
#include <vector>

#include "app/run_mode.hpp"
#include "app/startup.hpp"
#include "common/log.hpp"
#include "common/process_settings.hpp"
#include "mailbox/mailbox.hpp"
#include "scenario/builtin_data.hpp"

int main(int argc, char** argv) {
    using namespace morvatel;
    set_process_settings(settings_from_environment());
    log::init_from_env();

    std::vector<std::string> args(argv, argv + argc);
    RunChoice choice = choose_run_mode(args);
    // Who plays is settled and logged before any service starts; the log is
    // standard error, so the operator words' own output stays readable.
    const auto identity = init_identity();

    // Every run mode keeps the mailbox going, so a report queued in one sends from any.
    native_mailbox::init("profile");
    // Read now, so a built-in file that does not read is named in the log at
    // start rather than on first use, or never.
    (void)builtin_trial_data();

    return run_mode(choice, args, identity);
}
