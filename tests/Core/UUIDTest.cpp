/*
 * Checks reading UUIDs from hexadecimal text, writing them back in fixed form and generating new
 * ones.
 */
#include "Core/UUID.h"

#include <gtest/gtest.h>

#include <unordered_set>

using Solvarin::UUID;

TEST(UUID, ParsesValidTexts)
{
    struct Case { const char* text; uint64_t value; };
    const Case cases[] = {
        {"0", 0},
        {"ff", 255},
        {"0X1F", 31},
        {"0x1f", 31},
        {"DEADbeef", 0xdeadbeef},
        {"ffffffffffffffff", ~0ull},
        {"0x0000000000000001", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at a value that no case expects, so a parse that reports success without writing
        // is caught.
        UUID out(7);
        ASSERT_TRUE(UUID::TryParse(c.text, out));
        EXPECT_EQ(out.value(), c.value);
    }
}

TEST(UUID, RejectsMalformedTextsAndLeavesOutputUntouched)
{
    // The limit is 16 digits after an optional prefix: the 17-digit text is refused although its
    // value would be 1.
    const char* cases[] = {
        "", "0x", "0X", "00000000000000001", "0x0x1", " 1", "1 ", "-1", "+1", "g", "12z4", "x1",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // A failed parse must leave this 42 in place.
        UUID out(42);
        EXPECT_FALSE(UUID::TryParse(text, out));
        EXPECT_EQ(out.value(), 42u);
    }
}

TEST(UUID, TextFormIsSixteenLowerCaseDigits)
{
    EXPECT_EQ(UUID(0).toString(), "0000000000000000");
    EXPECT_EQ(UUID(255).toString(), "00000000000000ff");
    UUID parsed(0);
    ASSERT_TRUE(UUID::TryParse("ABCDEF0123456789", parsed));
    EXPECT_EQ(parsed.toString(), "abcdef0123456789");
}

TEST(UUID, GeneratedValuesDoNotRepeat)
{
    // The default constructor generates a value; if 64 bits are drawn evenly, a repeat among 10000
    // is practically impossible.
    std::unordered_set<UUID> seen;
    for (int i = 0; i < 10000; ++i)
        EXPECT_TRUE(seen.insert(UUID()).second);
}
