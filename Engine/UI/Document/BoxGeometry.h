#pragma once

#include "UI/Document/ComputedStyle.h"
#include "UI/Document/UIRenderInterface.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Solvarin {

/// A premultiplied RGBA8 colour as the UI vertices carry it.
using UIColour = std::array<uint8_t, 4>;

/// One corner's radii in pixels; a corner with either radius zero is square.
struct CornerPixels {
    float x = 0.0f, y = 0.0f;
    bool square() const { return x <= 0.0f || y <= 0.0f; }
    bool operator==(const CornerPixels&) const = default;
};
/// By `Corner`.
using CornerRadii = std::array<CornerPixels, 4>;

/// What one box draws: its border-box size, border widths and colours by `Side`, its background (inside the
/// borders) and its corner radii.
struct BoxPaint {
    float width = 0.0f, height = 0.0f;
    std::array<float, 4> border {};
    std::array<UIColour, 4> borderColour {};
    UIColour background {};
    CornerRadii radii {};
};

/// The radii of `style` in pixels for a border box of `width` x `height` (percentages of the width across,
/// of the height down), fitted to the box as `fitCornerRadii` does.
CornerRadii resolveCornerRadii(const std::array<CornerRadius, 4>& style, float width, float height);
/// Makes every corner with a zero radius square, then, when two radii along a side add up to more than the
/// side, scales all of them down by the one factor that makes the tightest side fit.
CornerRadii fitCornerRadii(CornerRadii radii, float width, float height);

/// Appends the quad (x0, y0) - (x1, y1) in one colour with its texture rectangle; nothing when it is empty
/// or fully transparent.
void appendUIQuad(std::vector<UIVertex>& vertices, std::vector<int32_t>& indices, float x0, float y0, float x1,
    float y1, UIColour colour, float u0 = 0, float v0 = 0, float u1 = 0, float v1 = 0);

/// Appends the triangles of a box's background and borders, in box coordinates (origin at the border box's
/// top left). Square corners give one quad for the background and one per border; rounded ones give the
/// background and a border ring split between the sides' colours at each corner, with one-pixel fringes
/// that fade to transparent along the curves so they are anti-aliased.
void buildBoxGeometry(const BoxPaint& box, std::vector<UIVertex>& vertices, std::vector<int32_t>& indices);

} // namespace Solvarin
