// The stand-in programs run until SIGINT or SIGTERM. Make one before any
// thread starts: the signals are blocked in every thread, so only wait() sees them.
#pragma once

#include <pthread.h>

#include <csignal>

namespace morvatel::test {

class StopSignals {
public:
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }
    void wait() const {
        int sig = 0;
        sigwait(&set_, &sig);
    }

private:
    sigset_t set_{};
};

}  // namespace morvatel::test
