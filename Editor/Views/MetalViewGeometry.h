#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Solvarin {

/// Which engine surface a view drives.
enum class RenderViewKind : int32_t { Scene = 0, Game = 1, Preview = 2 };

/// The fixed render size chosen for a view, or its own pixel size (`Native`).
enum class RenderTargetResolution : int32_t { Native, Hd1080, Qhd1440, ThreeK, Uhd2160 };

/// A width and height (points or pixels, as the caller says).
struct ViewSize {
    double width = 0.0;
    double height = 0.0;
    bool operator==(const ViewSize&) const = default;
};

/// A rectangle inside the view, origin at its top-left corner.
struct ViewRect {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    bool operator==(const ViewRect&) const = default;
};

/// "Native", "1920 x 1080", "2560 x 1440", "3072 x 1728", "3840 x 2160".
std::string_view rawValue(RenderTargetResolution resolution);
/// The resolution with that raw value; nothing for any other text.
std::optional<RenderTargetResolution> renderTargetResolutionFromRaw(std::string_view text);
/// The target's pixel size; nothing for `Native`.
std::optional<ViewSize> targetPixelSize(RenderTargetResolution resolution);

/// Where the surface sits in a view of `size` points: the whole view, or letterboxed or pillarboxed to the
/// target's aspect when `exactFixedTarget` is set.
ViewRect metalLayerFrame(ViewSize size, RenderTargetResolution resolution, bool exactFixedTarget, double scale);
/// The drawable's pixel size for a view of `size` points at `scale` pixels per point.
ViewSize effectiveDrawableSize(ViewSize size, RenderTargetResolution resolution, bool exactFixedTarget, double scale);

} // namespace Solvarin
