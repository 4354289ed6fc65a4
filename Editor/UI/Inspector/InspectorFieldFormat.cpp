#include "UI/Inspector/InspectorFieldFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Solvarin {

namespace {

std::string fixed(float value, int decimals)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0");
}

/// The float as the decimal it was written as: its shortest form read back in double precision, so 0.05f
/// counts as 0.05 and not as the 0.0500000007 it holds.
double decimal(float value)
{
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double out = double(value);
    if (written.ec == std::errc())
        std::from_chars(buffer, written.ptr, out);
    return out;
}

/// More positions than a slider can hold are not asked for.
constexpr double kMostPositions = 1e9;
/// A count of steps this close to a whole number (relative to it) is that number: what is left is the
/// rounding of the decimal bounds, not a part of a step.
constexpr double kWholeStepTolerance = 1e-6;

} // namespace

std::string InspectorFieldFormat::axisText(float value) { return fixed(value, 3); }

std::string InspectorFieldFormat::sliderText(float value) { return fixed(value, 2); }

std::optional<float> InspectorFieldFormat::parseAxisText(const std::string& text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return std::nullopt;
    float value = 0.0f;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

int SliderSteps::lastIndex() const
{
    if (!(step > 0.0f) || !(upper >= lower))
        return 0;
    const double count = std::min((decimal(upper) - decimal(lower)) / decimal(step), kMostPositions);
    const double whole = std::round(count);
    const bool nearWhole = std::fabs(count - whole) <= kWholeStepTolerance * std::max(1.0, whole);
    return int(nearWhole ? whole : std::floor(count));
}

float SliderSteps::valueAt(int index) const
{
    const double value = decimal(lower) + double(std::clamp(index, 0, lastIndex())) * decimal(step);
    // The last position of a range a hair short of a whole step shows the upper bound, not a value past it.
    return std::min(float(value), std::max(lower, upper));
}

int SliderSteps::indexOf(float value) const
{
    if (!(step > 0.0f) || !std::isfinite(value))
        return 0;
    const double position = std::clamp((double(value) - decimal(lower)) / decimal(step), 0.0, kMostPositions);
    return std::clamp(int(std::lround(position)), 0, lastIndex());
}

} // namespace Solvarin
