/*
 * Runs a table of targets through the rule that decides what may be handed to the system's default
 * handler. Each row pairs a target with the expected verdict, and the one test body compares them,
 * so a new rule needs only a new row.
 */
#include "permissions/shell_open_rule.h"

#include <gtest/gtest.h>

namespace orvel::permissions {
namespace {

struct TargetCase {
    std::string_view target;
    bool allowed;
};

class ShellOpenRule : public ::testing::TestWithParam<TargetCase> {};

// Prints the target on failure, since the verdict alone would not tell which row broke.
TEST_P(ShellOpenRule, AcceptsOnlyMailTelephoneAndWebTargets) {
    EXPECT_EQ(shell_open_target_allowed(GetParam().target), GetParam().allowed)
        << GetParam().target;
}

// Near misses sit beside accepted targets to fix the edges: the scheme must be lower case and come
// first without a space, a telephone number with a plus sign is refused, and a host may not begin
// with a hyphen.
INSTANTIATE_TEST_SUITE_P(
    Targets, ShellOpenRule,
    ::testing::Values(
        TargetCase{"https://hub.orvel.ai/packs", true},
        TargetCase{"https://hub.orvel.ai/forgot-password", true},
        TargetCase{"http://127.0.0.1:8000/", true}, TargetCase{"https://ab", true},
        TargetCase{"mailto:support@orvel.ai", true}, TargetCase{"tel:0123456789", true},
        // Nothing after the single word character of the host.
        TargetCase{"https://a", false}, TargetCase{"https://", false},
        TargetCase{"mailto:a", false}, TargetCase{"tel:+4912345", false},
        TargetCase{"file:///etc/passwd", false}, TargetCase{"file:/home/user/.ssh/id_rsa", false},
        TargetCase{"/etc/passwd", false}, TargetCase{"~/Documents", false},
        TargetCase{"hub.orvel.ai/packs", false}, TargetCase{"javascript:alert(1)", false},
        TargetCase{"ftp://example.com/file", false}, TargetCase{"HTTPS://hub.orvel.ai", false},
        TargetCase{" https://hub.orvel.ai", false}, TargetCase{"https:// hub.orvel.ai", false},
        TargetCase{"https://-x.example", false},
        // The rule covers the whole target: no line may follow.
        TargetCase{"https://hub.orvel.ai\n/etc/passwd", false},
        TargetCase{"https://hub.orvel.ai\r", false},
        TargetCase{"https://hub.orvel.ai\xE2\x80\xA8x", false}, TargetCase{"", false}));

}  // namespace
}  // namespace orvel::permissions
