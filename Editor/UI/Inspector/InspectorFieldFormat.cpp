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
    return int(std::floor((double(upper) - double(lower)) / double(step) + 1e-6));
}

float SliderSteps::valueAt(int index) const
{
    return float(double(lower) + double(std::clamp(index, 0, lastIndex())) * double(step));
}

int SliderSteps::indexOf(float value) const
{
    if (!(step > 0.0f) || !std::isfinite(value))
        return 0;
    return std::clamp(int(std::lround((double(value) - double(lower)) / double(step))), 0, lastIndex());
}

} // namespace Solvarin
