/*
 * Checks that a Result holds either a value or an error message, including for values that can
 * only be moved and for void.
 */
#include "Core/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using Solvarin::Result;

namespace {

Result<int> parsePositive(const std::string& text)
{
    // The empty text needs its own test, because find_first_not_of finds nothing in it and it
    // would pass as a number.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return Result<int>::failure("not a number: " + text);
    return std::stoi(text);
}

} // namespace

TEST(Result, HoldsAValueOrAMessage)
{
    const auto good = parsePositive("42");
    ASSERT_TRUE(good.ok());
    EXPECT_TRUE(static_cast<bool>(good));
    EXPECT_EQ(*good, 42);
    EXPECT_EQ(good.value(), 42);
    EXPECT_TRUE(good.error().empty());

    const auto bad = parsePositive("4x");
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "not a number: 4x");
    EXPECT_EQ(bad.valueOr(-1), -1);
    // Asking a failure for its value throws, whereas valueOr above hands back the fallback.
    EXPECT_THROW((void)bad.value(), std::bad_optional_access);
}

TEST(Result, MovesOutValuesThatCannotBeCopied)
{
    Result<std::unique_ptr<std::string>> made = std::make_unique<std::string>("mesh");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->get()->size(), 4u);
    // Moving the Result first lets value() give up the pointer, which could not be copied out.
    const std::unique_ptr<std::string> taken = std::move(made).value();
    EXPECT_EQ(*taken, "mesh");
}

TEST(Result, VoidResultIsSuccessOrMessage)
{
    const Result<void> done;
    EXPECT_TRUE(done.ok());
    EXPECT_TRUE(done.error().empty());
    const auto failed = Result<void>::failure("disk full");
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), "disk full");
}
