#include "Core/DocumentValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

using namespace Solvarin;
using nlohmann::json;

TEST(DocumentValues, IntegersComeOnlyFromIntegerValuesInRange)
{
    struct Case {
        json value;
        std::optional<int32_t> asInt32;
        std::optional<uint32_t> asUint32;
    };
    const Case cases[] = {
        {7, 7, 7u},
        {-1, -1, std::nullopt},
        {1.9, std::nullopt, std::nullopt},
        {2.0, std::nullopt, std::nullopt},
        {1e30, std::nullopt, std::nullopt},
        {-1e30, std::nullopt, std::nullopt},
        {4294967295ull, std::nullopt, 4294967295u},
        {4294967296ull, std::nullopt, std::nullopt},
        {std::numeric_limits<int64_t>::min(), std::nullopt, std::nullopt},
        {true, std::nullopt, std::nullopt},
        {"3", std::nullopt, std::nullopt},
        {nullptr, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(DocumentValues::exactInteger<int32_t>(c.value), c.asInt32);
        EXPECT_EQ(DocumentValues::exactInteger<uint32_t>(c.value), c.asUint32);
    }
    EXPECT_EQ(DocumentValues::exactInteger<int32_t>(json(32), 0, 31), std::nullopt);
    EXPECT_EQ(DocumentValues::exactInteger<int32_t>(json(31), 0, 31), 31);
    EXPECT_EQ(DocumentValues::exactInteger<uint8_t>(json(300)), std::nullopt);
}

TEST(DocumentValues, SaturatingIntegersTruncateAndStopAtTheLimits)
{
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    const std::pair<json, std::optional<int32_t>> cases[]
        = {{1.9, 1}, {-1.9, -1}, {1e30, hi}, {-1e30, lo}, {18446744073709551615ull, hi}, {-5000000000LL, lo},
            {true, 1}, {std::numeric_limits<double>::quiet_NaN(), std::nullopt}};
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(DocumentValues::saturatedInteger<int32_t>(value), expected);
    }
    EXPECT_EQ(DocumentValues::saturatedInteger<uint32_t>(json(-1)), 0u);
    EXPECT_THROW(DocumentValues::saturatedInteger<int32_t>(json("1")), json::type_error);
}

TEST(DocumentValues, FloatsMustBeFiniteAsFloats)
{
    constexpr float maxFloat = std::numeric_limits<float>::max();
    const std::pair<json, std::optional<float>> cases[]
        = {{1.5, 1.5f}, {-2, -2.0f}, {true, 1.0f}, {double(maxFloat), maxFloat}, {1e39, std::nullopt},
            {-1e39, std::nullopt}, {std::numeric_limits<double>::infinity(), std::nullopt},
            {std::numeric_limits<double>::quiet_NaN(), std::nullopt}};
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(DocumentValues::finiteFloat(value), expected);
    }
    EXPECT_EQ(DocumentValues::readFloat(json(1e39), 3.0f), 3.0f);
    EXPECT_THROW(DocumentValues::finiteFloat(json("1")), json::type_error);
}

TEST(DocumentValues, NonUtf8StringsAreFoundWithTheirPath)
{
    const std::pair<json, std::optional<std::string>> cases[] = {
        {json {{"a", {1, "ok", {{"b", "\xE2\x82"}}}}}, "a[2].b"},
        {json {{"k\xFF", 1}}, "k\\xFF"},
        {json::array({"\xF4\x90\x80\x80"}), "[0]"}, // past U+10FFFF
        {json {{"x", "\xE0\x80\xAF"}}, "x"}, // overlong
        {json {{"x", "\xED\xA0\x80"}}, "x"}, // surrogate
        {json {{"x", "caf\xC3\xA9 \xF0\x9F\x8E\xAE \xEF\xBF\xBF"}}, std::nullopt},
        {json(1.5), std::nullopt},
    };
    for (const auto& [document, expected] : cases) {
        SCOPED_TRACE(expected.value_or("(none)"));
        EXPECT_EQ(DocumentValues::findNonUtf8String(document), expected);
    }
}
