/*
 * Feeds literal texts to the rules that turn the typed fields of an export request into values.
 * Numbers, goals, radii, jitters and seed runs come back as optionals, where an empty one means
 * the text was refused; the instruction check gives a plain yes or no. Goal, radius and jitter add
 * their own bounds to what counts as a number. The tests share no state and can run in any order.
 */
#include "Spatial/Tools/DadevudOzurumarkExportRequest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Solvarin {
namespace {

using Rules = DadevudOzurumarkExportRules;

TEST(DadevudOzurumarkExportRules, NumbersAreWholeCLocaleTexts)
{
    // A null optional marks a refused text. Spaces, tabs and no-break spaces around the number are
    // dropped, but a newline is not, so "2.5\n" fails while " 2.5 " gives 2.5. What is left must
    // be a number to its last character, which is why "2m" and "2,5" fail.
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {" 2.5 ", 2.5},
        {"\t-3e2\xC2\xA0", -300},
        {"+1", 1},
        {"2,5", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"2m", std::nullopt},
        {"2.5\n", std::nullopt},
        {"0x10", std::nullopt},
        {"+-1", std::nullopt},
        // Every space separator trims, at either end; the characters beside them do not.
        {"\xE1\x9A\x80" "1" "\xE1\x9A\x80", 1},
        {"\xE2\x80\x80" "1" "\xE2\x80\x8A", 1},
        {"1" "\xE2\x80\xAF", 1},
        {"1" "\xE2\x81\x9F", 1},
        {"\xE3\x80\x80" "1" "\xE3\x80\x80", 1},
        {"1" "\xE2\x80\x8B", std::nullopt},
        {"1" "\xE2\x80\x94", std::nullopt},
        {"1" "\xC2\xA9", std::nullopt},
        {"1" "\xE3\x81\x80", std::nullopt},
        {"1" "\xE1\x9A\x81", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Rules::number(c.text), c.value);
    }
    // Infinity parses as a number here; it is the goal, radius and jitter rules that turn it away.
    ASSERT_TRUE(Rules::number("inf"));
    EXPECT_TRUE(std::isinf(*Rules::number("inf")));
}

TEST(DadevudOzurumarkExportRules, GoalRadiusAndJitterBounds)
{
    EXPECT_EQ(Rules::goal({"0", "0", "0"}), (std::vector<double> {0, 0, 0}));
    EXPECT_EQ(Rules::goal({" 2.5 ", "0", "-1"}), (std::vector<double> {2.5, 0, -1}));
    // One bad part spoils the whole goal, wherever it stands: "nan" is refused in the second place
    // as "inf" is in the first.
    for (const auto& bad : {std::array<std::string, 3> {"2,5", "0", "0"}, {"", "0", "0"}, {"inf", "0", "0"},
             {"0", "nan", "0"}}) {
        SCOPED_TRACE(bad[0] + "," + bad[1]);
        EXPECT_FALSE(Rules::goal(bad));
    }
    // Both ranges include their ends: a radius runs from 0.01 to 1000, a jitter from 0 to 1. So
    // "0.0099" is a jitter but no radius, and "1.01" a radius but no jitter.
    const struct {
        const char* text;
        bool radius;
        bool jitter;
    } cases[] = {
        {"0.5", true, true},
        {"0.01", true, true},
        {"0.0099", false, true},
        {"1000", true, false},
        {"1000.5", false, false},
        {"0", false, true},
        {"1", true, true},
        {"1.01", true, false},
        {"-0.1", false, false},
        {"-1", false, false},
        {"nan", false, false},
        {"infinity", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Rules::radius(c.text).has_value(), c.radius);
        EXPECT_EQ(Rules::jitter(c.text).has_value(), c.jitter);
    }
}

TEST(DadevudOzurumarkExportRules, SeedsAreConsecutiveWithinSixtyFourBits)
{
    const std::string largest = std::to_string(std::numeric_limits<uint64_t>::max());
    // Counts of 1 and 8 pass, 0 and 9 do not. The last seed must fit as well as the first: the
    // largest value with count 1 is a run of one, with count 2 it would wrap to 0 and is refused.
    const struct {
        std::string first;
        int count;
        std::optional<std::vector<uint64_t>> seeds;
    } cases[] = {
        {"42", 2, std::vector<uint64_t> {42, 43}},
        {"+7", 3, std::vector<uint64_t> {7, 8, 9}},
        {" 42 ", 8, std::vector<uint64_t> {42, 43, 44, 45, 46, 47, 48, 49}},
        {largest, 1, std::vector<uint64_t> {std::numeric_limits<uint64_t>::max()}},
        {largest, 2, std::nullopt},
        {"18446744073709551616", 1, std::nullopt},
        {"7.0", 1, std::nullopt},
        {"-3", 1, std::nullopt},
        {"", 1, std::nullopt},
        {"42", 9, std::nullopt},
        {"42", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " x" + std::to_string(c.count));
        EXPECT_EQ(Rules::seeds(c.first, c.count), c.seeds);
    }
}

TEST(DadevudOzurumarkExportRules, InstructionIsNotBlankAndAtMost4096Bytes)
{
    // The limit is on bytes, and unlike the number rule a text of newlines and tabs counts as
    // blank.
    EXPECT_TRUE(Rules::instructionFits("Reach the marker"));
    EXPECT_FALSE(Rules::instructionFits(" \n\t "));
    EXPECT_TRUE(Rules::instructionFits(std::string(4096, 'a')));
    EXPECT_FALSE(Rules::instructionFits(std::string(4097, 'a')));
    // A two-byte character counts twice: 2048 of them fit, one more byte does not.
    std::string twoByte;
    for (int i = 0; i < 2048; ++i)
        twoByte += "\xC3\xA9";
    EXPECT_TRUE(Rules::instructionFits(twoByte));
    EXPECT_FALSE(Rules::instructionFits(twoByte + "a"));
}

} // namespace
} // namespace Solvarin
