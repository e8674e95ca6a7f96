#include "orvel/result.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvel::common {
namespace {

Result<int> parse_digit(char character) {
    if (character < '0' || character > '9') {
        return make_error(std::string("not a digit: ") + character);
    }
    return character - '0';
}

// Adds the digits of `text`, recording each one it took, so a test can see
// that the first failure ends the function before anything after it runs.
Result<int> digit_sum(const std::string& text, std::vector<int>& taken) {
    int sum = 0;
    for (const char character : text) {
        const int digit = ORVEL_TRY(parse_digit(character));
        taken.push_back(digit);
        sum += digit;
    }
    return sum;
}

TEST(OrvelTry, YieldsTheValueOrReturnsTheFirstFailureBeforeAnythingAfterIt) {
    struct Case {
        std::string text;
        bool succeeds;
        int sum_or_zero;
        std::string message_or_empty;
        std::vector<int> taken;
    };
    const std::vector<Case> cases = {
        {"", true, 0, "", {}},
        {"123", true, 6, "", {1, 2, 3}},
        {"x12", false, 0, "not a digit: x", {}},
        {"12x3", false, 0, "not a digit: x", {1, 2}},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.text);
        std::vector<int> taken;
        const auto result = digit_sum(test_case.text, taken);
        ASSERT_EQ(result.ok(), test_case.succeeds);
        if (test_case.succeeds) {
            EXPECT_EQ(result.value(), test_case.sum_or_zero);
        } else {
            EXPECT_EQ(result.error().message, test_case.message_or_empty);
        }
        EXPECT_EQ(taken, test_case.taken);
    }
}

Status check_positive(int number) {
    if (number <= 0) {
        return make_error("not positive: " + std::to_string(number));
    }
    return Done{};
}

// A status carries no value: the macro then stands as a statement, and the
// enclosing function may return a result of another value type.
Result<std::string> describe_positive(int number, int& evaluations) {
    ORVEL_TRY((++evaluations, check_positive(number)));
    return std::to_string(number) + " is positive";
}

TEST(OrvelTry, ForwardsAStatusIntoAResultOfAnotherTypeAndEvaluatesItsExpressionOnce) {
    int evaluations = 0;
    const auto accepted = describe_positive(4, evaluations);
    ASSERT_TRUE(accepted.ok());
    EXPECT_EQ(accepted.value(), "4 is positive");
    EXPECT_EQ(evaluations, 1);

    const auto refused = describe_positive(-1, evaluations);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "not positive: -1");
    EXPECT_EQ(evaluations, 2);
}

Result<std::unique_ptr<std::map<std::string, int>>> make_table(bool succeed) {
    if (!succeed) {
        return make_error("no table");
    }
    return std::make_unique<std::map<std::string, int>>(std::map<std::string, int>{{"one", 1}});
}

// The value moves out of the result (a unique_ptr could not be copied), and a
// call whose template arguments hold a comma still passes as one argument.
Result<int> lookup_one(bool succeed) {
    auto table = ORVEL_TRY(make_table(succeed));
    const auto size = ORVEL_TRY(Result<std::size_t, Error>(table->size()));
    return table->at("one") + static_cast<int>(size);
}

TEST(OrvelTry, MovesAValueThatCannotBeCopiedOutOfTheResult) {
    const auto found = lookup_one(true);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value(), 2);
    const auto missing = lookup_one(false);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "no table");
}

}  // namespace
}  // namespace orvel::common
