#include "orvel/stop_signals.h"

#include <pthread.h>

#include <utility>

namespace orvel::common {
namespace {

// Sent only by `stop_watching`, to wake the waiting thread when the program
// ends for a reason other than a signal.
constexpr int wake_signal = SIGUSR1;

}  // namespace

StopSignals::StopSignals() {
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    sigaddset(&m_signals, wake_signal);
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

StopSignals::~StopSignals() {
    stop_watching();
}

void StopSignals::stop_watching() {
    if (m_waiter.joinable()) {
        pthread_kill(m_waiter.native_handle(), wake_signal);
        m_waiter.join();
    }
}

void StopSignals::watch(std::function<void(int)> on_stop) {
    m_waiter = std::thread([signals = m_signals, on_stop = std::move(on_stop)] {
        int signal_number = 0;
        sigwait(&signals, &signal_number);
        if (signal_number != wake_signal) {
            on_stop(signal_number);
        }
    });
}

}  // namespace orvel::common
