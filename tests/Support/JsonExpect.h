#pragma once

// Comparing JSON answers whose floats went through float fields. Reports through EXPECT_*, so a test goes on
// after a miss.

#include <nlohmann/json_fwd.hpp>

/// `actual` equals `expected`, except that a float `expected`, or an array of numbers, is met by numbers
/// within `tolerance` of it (element by element, the same count).
void expectJsonNear(const nlohmann::json& actual, const nlohmann::json& expected, double tolerance);
