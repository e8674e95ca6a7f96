#pragma once

#include <string>

namespace orvel::testing_support {

// A private home with its own XDG folders and no system applications, set
// up before anything reads the environment: a test that opens an address
// reaches the recording browser below, never a real one.
struct DesktopSandbox {
    std::string home;
    std::string opened_log;  // Every address the recording browser was asked to open.
};

const DesktopSandbox& desktop_sandbox();
void set_up_desktop_sandbox();

}  // namespace orvel::testing_support
