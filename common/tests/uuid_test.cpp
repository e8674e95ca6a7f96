#include "orvel/uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace orvel::common {
namespace {

// The version nibble must read 4 and the variant's two top bits 10 whatever
// the random bytes held there, and the groups must come in the usual 8-4-4-4-12
// order, lowercase.
TEST(Uuid, TextSetsTheVersionAndVariantBitsOverAnyBytes) {
    struct Case {
        UuidBytes bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {UuidBytes{}, "00000000-0000-4000-8000-000000000000"},
        {UuidBytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                   0xff, 0xff, 0xff},
         "ffffffff-ffff-4fff-bfff-ffffffffffff"},
        {UuidBytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89,
                   0xab, 0xcd, 0xef},
         "01234567-89ab-4def-8123-456789abcdef"},
    };
    for (const auto& test_case : cases) {
        EXPECT_EQ(uuid_text(test_case.bytes), test_case.text);
    }
}

TEST(Uuid, NewIdsAreVersionFourAndDoNotRepeat) {
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    constexpr int count = 1000;
    for (int index = 0; index < count; ++index) {
        const auto id = new_uuid();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(count));
}

}  // namespace
}  // namespace orvel::common
