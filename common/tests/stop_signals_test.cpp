/*
 * Checks that termination signals arrive at a watcher callback and that a broken pipe shows up as
 * a write error. Each body runs in a death-test child that reports its verdict through its exit
 * code, with 0 for success.
 */
#include "orvel/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orvel::common {
namespace {

using namespace std::chrono_literals;

// Each case runs in a child process, so the signal mask it changes and the
// signals it sends never reach the test runner itself.
TEST(StopSignals, ATerminationSignalReachesTheWatcherAsOrdinaryCode) {
    EXPECT_EXIT(
        {
            std::atomic<int> received{0};
            {
                StopSignals stop_signals;
                stop_signals.watch([&received](int signal_number) { received = signal_number; });
                kill(getpid(), SIGTERM);
                for (int waited = 0; received == 0 && waited < 500; ++waited) {
                    // Polls for at most 500 times 10 ms, about five seconds, so a lost signal ends
                    // in exit code 1 and not in a hang.
                    std::this_thread::sleep_for(10ms);
                }
            }
            std::exit(received == SIGTERM ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The inner scope destroys the StopSignals before the flag is read, so a call made during
// destruction would be caught too.
TEST(StopSignals, EndingWithoutASignalNeverCallsTheWatcher) {
    EXPECT_EXIT(
        {
            std::atomic<bool> called{false};
            {
                StopSignals stop_signals;
                stop_signals.watch([&called](int /*signal_number*/) { called = true; });
            }
            std::exit(called ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

// SIGPIPE ends a process by default, and the child would then never reach its exit call.
// Constructing the object is enough here; no watcher is set.
TEST(StopSignals, AWriteToAClosedPipeFailsInsteadOfKillingTheProcess) {
    EXPECT_EXIT(
        {
            const StopSignals stop_signals;
            int ends[2];
            if (pipe(ends) != 0) {
                std::exit(2);
            }
            close(ends[0]);
            const char byte = 'x';
            std::exit(write(ends[1], &byte, 1) == -1 && errno == EPIPE ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvel::common
