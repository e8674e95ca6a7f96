#include "orvel/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orvel::common::is_valid_utf8;

struct Utf8Case {
    const char* name;
    std::string text;
    bool valid;
};

// The ASCII fast path reads eight bytes at a time, so each fault is also
// placed right after eight ASCII bytes and inside the last, shorter word.
TEST(Utf8Test, TellsWellFormedTextFromEveryKindOfFault) {
    const Utf8Case cases[] = {
        {"empty", "", true},
        {"ascii over several words", "abcdefghijklmnopq", true},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"lone continuation", "\x80", false},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above the highest code point", "\xF4\x90\x80\x80", false},
        {"cut short at the end", "abcdefgh\xE2\x82", false},
        {"bad byte after a whole word", "abcdefgh\xFF", false},
        {"bad byte in the first word",
         "abc\xFE"
         "defghij",
         false},
        {"continuation missing mid-text",
         "\xE2\x82"
         "abcdefghij",
         false},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(is_valid_utf8(item.text), item.valid) << item.name;
    }
}

}  // namespace
