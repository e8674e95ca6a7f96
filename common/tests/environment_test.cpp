// The environment reader tells an unset variable from one set to nothing.
#include "orvel/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace orvel::common {
namespace {

TEST(EnvironmentValue, TellsUnsetFromEmptyAndReadsTheWholeValue) {
    ASSERT_EQ(::setenv("ORVEL_COMMON_TEST_EMPTY", "", 1), 0);
    ASSERT_EQ(::setenv("ORVEL_COMMON_TEST_VALUE", "warn,orvel_service::http=debug", 1), 0);
    ASSERT_EQ(::unsetenv("ORVEL_COMMON_TEST_UNSET"), 0);

    EXPECT_EQ(environment_value("ORVEL_COMMON_TEST_UNSET"), std::nullopt);
    EXPECT_EQ(environment_value("ORVEL_COMMON_TEST_EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(environment_value("ORVEL_COMMON_TEST_VALUE"),
              std::optional<std::string>("warn,orvel_service::http=debug"));
    // A name given as part of a longer text is read up to its own end only.
    const std::string longer = "ORVEL_COMMON_TEST_VALUE_AND_MORE";
    EXPECT_EQ(environment_value(std::string_view(longer).substr(0, 23)),
              std::optional<std::string>("warn,orvel_service::http=debug"));
}

}  // namespace
}  // namespace orvel::common
