#include <string>
#include <vector>

#include "app/run_mode.hpp"
#include "app/startup.hpp"
#include "common/log.hpp"
#include "common/process_settings.hpp"
#include "mailbox/mailbox.hpp"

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

    return run_mode(choice, args, identity);
}
