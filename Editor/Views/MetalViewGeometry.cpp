/*
 * Works out where a render surface sits in its view and how many pixels its drawable has, for the
 * view's own size or a fixed target. One table supplies both the names and the pixel sizes, and
 * the exact drawable size builds on the frame from metalLayerFrame.
 */
#include "Views/MetalViewGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Solvarin {

namespace {

struct ResolutionRow {
    RenderTargetResolution resolution;
    std::string_view raw;
    double width, height;
};

// Native has to stay first, since row() falls back to entry 0. Its zero width is what
// targetPixelSize reads as no fixed size.
constexpr std::array<ResolutionRow, 5> kResolutions {{
    {RenderTargetResolution::Native, "Native", 0, 0},
    {RenderTargetResolution::Hd1080, "1920 x 1080", 1920, 1080},
    {RenderTargetResolution::Qhd1440, "2560 x 1440", 2560, 1440},
    {RenderTargetResolution::ThreeK, "3072 x 1728", 3072, 1728},
    {RenderTargetResolution::Uhd2160, "3840 x 2160", 3840, 2160},
}};

const ResolutionRow& row(RenderTargetResolution resolution)
{
    for (const ResolutionRow& r : kResolutions)
        if (r.resolution == resolution)
            return r;
    return kResolutions[0];
}

/// The nearest integer, halves away from zero.
double nearest(double x)
{
    return std::round(x);
}

} // namespace

std::string_view rawValue(RenderTargetResolution resolution)
{
    return row(resolution).raw;
}

std::optional<RenderTargetResolution> renderTargetResolutionFromRaw(std::string_view text)
{
    // The match is exact: "1920x1080" without the spaces gives nothing.
    for (const ResolutionRow& r : kResolutions)
        if (r.raw == text)
            return r.resolution;
    return std::nullopt;
}

std::optional<ViewSize> targetPixelSize(RenderTargetResolution resolution)
{
    const ResolutionRow& r = row(resolution);
    if (r.width <= 0)
        return std::nullopt;
    return ViewSize {r.width, r.height};
}

ViewRect metalLayerFrame(ViewSize size, RenderTargetResolution resolution, bool exactFixedTarget, double)
{
    const auto target = targetPixelSize(resolution);
    if (!target || !exactFixedTarget)
        return {0, 0, size.width, size.height};
    const double a = target->width / target->height;
    const double w = std::max(size.width, 1.0);
    const double h = std::max(size.height, 1.0);
    // A view wider than the target gets bars at the sides: 1000 x 500 with a 1920 x 1080 target
    // gives x 55 and width 889. Otherwise they go above and below: 1000 x 1000 gives y 218 and
    // height 563.
    if (a < w / h)
        return {std::floor((w - h * a) * 0.5), 0, std::ceil(h * a), h};
    return {0, std::floor((h - w / a) * 0.5), w, std::ceil(w / a)};
}

ViewSize effectiveDrawableSize(ViewSize size, RenderTargetResolution resolution, bool exactFixedTarget, double scale)
{
    const auto target = targetPixelSize(resolution);
    if (!target)
        return {std::ceil(size.width * scale), std::ceil(size.height * scale)};
    if (!exactFixedTarget) {
        const double w = std::max(size.width, 1.0);
        const double h = std::max(size.height, 1.0);
        // The smaller ratio keeps both sides within the target while the view's own aspect stays.
        // A 960 x 480 view with a 1920 x 1080 target has k = 2 and gets 1920 x 960.
        const double k = std::min(target->height / h, target->width / w);
        return {std::ceil(w * k), std::ceil(h * k)};
    }
    const double a = target->width / target->height;
    const ViewRect frame = metalLayerFrame(size, resolution, true, scale);
    const double pw = std::max(nearest(scale * frame.width), 1.0);
    const double ph = std::max(nearest(scale * frame.height), 1.0);
    // The frame was rounded to whole points, so one side is derived again from the other to
    // restore the aspect. A 1000 x 563 frame at scale 2 is 2000 x 1126 and becomes 2000 x 1125.
    if (a >= pw / ph)
        return {pw, std::max(nearest(pw / a), 1.0)};
    return {std::max(nearest(a * ph), 1.0), ph};
}

} // namespace Solvarin
