#include "orvel/log_target.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A value that counts how often it is formatted, so a test can tell whether a
// dropped line was formatted anyway.
struct Counted {
    int value = 0;
    int* times_formatted = nullptr;
};

}  // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<int> {
    auto format(const Counted& counted, fmt::format_context& context) const {
        ++*counted.times_formatted;
        return fmt::formatter<int>::format(counted.value, context);
    }
};

namespace orvel::logging {
namespace {

constexpr LogTarget named{"orvel_test::named"};

// Installs a sink with the given filter for one test and keeps its lines.
class CapturedLines {
  public:
    explicit CapturedLines(std::string_view filter)
        : m_logger(LogFilter::parse(filter), Colours::off,
                   [this](std::string_view line) { m_lines.emplace_back(line); }) {
        static_cast<void>(install_global_logger(m_logger));
    }
    CapturedLines(const CapturedLines&) = delete;
    CapturedLines& operator=(const CapturedLines&) = delete;
    CapturedLines(CapturedLines&&) = delete;
    CapturedLines& operator=(CapturedLines&&) = delete;
    ~CapturedLines() { testing::uninstall_global_logger(); }

    [[nodiscard]] const std::vector<std::string>& lines() const { return m_lines; }

  private:
    std::vector<std::string> m_lines;
    Logger m_logger;
};

using LogCall = std::function<void(const LogTarget&, Counted)>;

struct LevelCase {
    const char* name;
    LogCall call;
    std::string_view label;
    const char* admitting_filter;
    const char* stricter_filter;
};

// Each level's call writes at that level: a filter that admits exactly that
// level takes the line, one a step stricter drops it without formatting.
TEST(LogTarget, EachLevelWritesAtItsLevelAndFormatsOnlyWhenTaken) {
    const std::vector<LevelCase> cases = {
        {"trace", [](const LogTarget& target, Counted value) { target.trace("n={}", value); },
         "TRACE", "orvel_test::named=trace", "orvel_test::named=debug"},
        {"debug", [](const LogTarget& target, Counted value) { target.debug("n={}", value); },
         "DEBUG", "orvel_test::named=debug", "orvel_test::named=info"},
        {"info", [](const LogTarget& target, Counted value) { target.info("n={}", value); },
         " INFO", "orvel_test::named=info", "orvel_test::named=warn"},
        {"warn", [](const LogTarget& target, Counted value) { target.warn("n={}", value); },
         " WARN", "orvel_test::named=warn", "orvel_test::named=error"},
        {"error", [](const LogTarget& target, Counted value) { target.error("n={}", value); },
         "ERROR", "orvel_test::named=error", "orvel_test::named=off"},
    };
    for (const auto& level : cases) {
        SCOPED_TRACE(level.name);
        int times_formatted = 0;
        {
            const CapturedLines admitted(level.admitting_filter);
            level.call(named, Counted{.value = 7, .times_formatted = &times_formatted});
            ASSERT_EQ(admitted.lines().size(), 1U);
            EXPECT_TRUE(admitted.lines()[0].ends_with(std::string(level.label) +
                                                      " orvel_test::named: n=7\n"))
                << admitted.lines()[0];
        }
        EXPECT_EQ(times_formatted, 1);
        {
            const CapturedLines stricter(level.stricter_filter);
            level.call(named, Counted{.value = 7, .times_formatted = &times_formatted});
            EXPECT_TRUE(stricter.lines().empty());
        }
        EXPECT_EQ(times_formatted, 1) << "a dropped line was formatted";
    }
}

// The filter is asked about the target's own name: a directive for another
// target, or no sink at all, takes nothing and formats nothing.
TEST(LogTarget, OnlyItsOwnTargetsDirectiveAdmitsItsLines) {
    int times_formatted = 0;
    {
        const CapturedLines other_target("orvel_test::other=trace,error");
        named.info("n={}", Counted{.value = 1, .times_formatted = &times_formatted});
        EXPECT_TRUE(other_target.lines().empty());
        EXPECT_FALSE(named.enabled(Level::info));
        EXPECT_TRUE(named.enabled(Level::error));
    }
    named.error("n={}", Counted{.value = 2, .times_formatted = &times_formatted});
    EXPECT_FALSE(named.enabled(Level::error)) << "no sink is installed";
    EXPECT_EQ(times_formatted, 0);
    EXPECT_EQ(named.name(), "orvel_test::named");
}

// A message that is already text goes out as it is, braces included, at the
// level chosen when the call is made.
TEST(LogTarget, TextMessageIsWrittenUnformattedAtTheLevelGiven) {
    const CapturedLines captured("orvel_test::named=warn");
    named.log(Level::info, "dropped {}");
    named.log(Level::warn, "kept {as it is}");
    ASSERT_EQ(captured.lines().size(), 1U);
    EXPECT_TRUE(captured.lines()[0].ends_with(" WARN orvel_test::named: kept {as it is}\n"))
        << captured.lines()[0];
}

}  // namespace
}  // namespace orvel::logging
