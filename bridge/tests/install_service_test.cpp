// `orvel bridge install-service` against a fake systemctl, the only program on
// the daemon's PATH: it records the arguments it was given and answers as the
// case says, so the test sees what the command ran and what it made of the
// answer without touching a real user manager.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "bridge_daemon.h"
#include "credentials.h"

namespace orvel::testing {
namespace {

struct InstallCase {
    const char* name;
    bool enrolled;
    // The fake systemctl's shell body after it has recorded its arguments;
    // empty means there is no systemctl on PATH at all.
    const char* systemctl_body;
    int expected_exit_code;
    // Text the command must print, on standard output when it succeeds and
    // on standard error when it fails.
    std::vector<std::string> expected_texts;
    bool systemctl_runs;
};

const std::vector<InstallCase> install_cases = {
    {.name = "EnablesAndStartsTheUnitOfAnEnrolledBridge",
     .enrolled = true,
     .systemctl_body =
         "echo 'Created symlink default.target.wants/orvel-bridge.service.' >&2\nexit 0",
     .expected_exit_code = 0,
     .expected_texts = {"Created symlink default.target.wants/orvel-bridge.service.",
                        "systemctl --user enable --now orvel-bridge.service",
                        "bridge b-7 (studio)"},
     .systemctl_runs = true},
    {.name = "RefusesBeforeEnrolmentWithoutRunningSystemctl",
     .enrolled = false,
     .systemctl_body = "exit 0",
     .expected_exit_code = 1,
     .expected_texts = {"not enrolled", "orvel bridge enroll TOKEN"},
     .systemctl_runs = false},
    {.name = "ReportsSystemctlsOwnMessageWhenItFails",
     .enrolled = true,
     .systemctl_body = "echo 'Failed to connect to bus: No medium found' >&2\nexit 1",
     .expected_exit_code = 1,
     .expected_texts = {"systemctl --user enable --now orvel-bridge.service failed",
                        "exit status 1", "Failed to connect to bus: No medium found"},
     .systemctl_runs = true},
    {.name = "SaysSoWhenThereIsNoSystemctl",
     .enrolled = true,
     .systemctl_body = "",
     .expected_exit_code = 1,
     .expected_texts = {"cannot start systemctl"},
     .systemctl_runs = false},
};

// Names the case in test reports instead of dumping its bytes.
std::ostream& operator<<(std::ostream& out, const InstallCase& install) {
    return out << install.name;
}

class InstallServiceTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(InstallServiceTest, RunsSystemctlOnlyForAnEnrolledBridge) {
    const InstallCase& install = GetParam();
    const TempDir programs;
    const auto record = programs.path() / "systemctl-arguments";
    if (!std::string(install.systemctl_body).empty()) {
        const auto fake = programs.path() / "systemctl";
        std::ofstream(fake) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << "'\n"
                            << install.systemctl_body << "\n";
        ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
    }
    const BridgeDaemon bridge(programs.path().string());
    if (install.enrolled) {
        ASSERT_TRUE(bridge::save_credentials(bridge.credentials_file(),
                                             bridge::Credentials{.api_url = "http://127.0.0.1:1",
                                                                 .bridge_id = "b-7",
                                                                 .secret = "s3cret",
                                                                 .hostname = "studio"})
                        .ok());
    }

    const auto completed = bridge.command({"install-service"});

    EXPECT_EQ(completed.exit_code, install.expected_exit_code)
        << completed.output << completed.error;
    const std::string& shown = install.expected_exit_code == 0 ? completed.output : completed.error;
    for (const auto& text : install.expected_texts) {
        EXPECT_NE(shown.find(text), std::string::npos) << "missing '" << text << "' in:\n" << shown;
    }
    if (install.systemctl_runs) {
        // One argument per line: the unit is enabled for the user, and
        // started now, with nothing a shell split or added.
        EXPECT_EQ(read_file(record), "--user\nenable\n--now\norvel-bridge.service\n");
    } else {
        EXPECT_FALSE(std::filesystem::exists(record));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallServiceTest, ::testing::ValuesIn(install_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvel::testing
