/*
 * Picks the comparison from the type of the expected value, so an expected integer must match
 * exactly while an expected float allows the tolerance.
 */
#include "Support/JsonExpect.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

void expectJsonNear(const nlohmann::json& actual, const nlohmann::json& expected, double tolerance)
{
    if (expected.is_array()) {
        ASSERT_TRUE(actual.is_array()) << actual;
        // ASSERT leaves the function here, which keeps the indexing below in range.
        ASSERT_EQ(actual.size(), expected.size()) << actual;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(actual[i].get<double>(), expected[i].get<double>(), tolerance) << actual;
    } else if (expected.is_number_float()) {
        EXPECT_NEAR(actual.get<double>(), expected.get<double>(), tolerance) << actual;
    } else {
        EXPECT_EQ(actual, expected);
    }
}
