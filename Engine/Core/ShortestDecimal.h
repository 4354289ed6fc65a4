#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Solvarin {

/// The shortest decimal form (1 to 17 significant digits) that reads back to exactly `value`.
inline std::string shortestDecimal(double value)
{
    char text[64];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

/// `shortestDecimal` with ".0" after a whole number, so the text still reads as a floating-point number.
inline std::string shortestDecimalWithPoint(double value)
{
    std::string result = shortestDecimal(value);
    if (result.find_first_of(".eEn") == std::string::npos)
        result += ".0";
    return result;
}

} // namespace Solvarin
