#pragma once

#include <optional>
#include <string>

namespace Solvarin {

/// Number texts of the inspector's fields, in the C locale whatever the process locale is.
namespace InspectorFieldFormat {

/// An axis field's read-out: three decimals.
std::string axisText(float value);
/// A slider row's read-out: two decimals (0.006 reads "0.01", -0.004 "-0.00").
std::string sliderText(float value);
/// The whole text as a finite number; none for anything else (surrounding spaces, "abc", "nan", "inf").
std::optional<float> parseAxisText(const std::string& text);

} // namespace InspectorFieldFormat

/// A stepped slider's positions: the lower bound plus whole multiples of the step, up to the upper bound.
struct SliderSteps {
    float lower = 0.0f;
    float upper = 1.0f;
    float step = 0.01f;

    /// The number of the last position (0 when the step does not fit the range or is not positive).
    int lastIndex() const;
    /// The value written at a position; positions outside the range are clamped.
    float valueAt(int index) const;
    /// The position nearest a value; values outside the range sit at the nearer end.
    int indexOf(float value) const;
};

} // namespace Solvarin
