/*
 * Computes the world document's column widths, dock height and viewport minimum from the offered
 * size. The constructor sets the defaults; the EditorLayoutRules functions then take a default or
 * the user's override and clamp it against limits that follow the current window. The drag
 * functions use the same upper limits.
 */
#include "UI/World/EditorLayoutMetrics.h"

#include <algorithm>

namespace Solvarin {

namespace {

double clamp(double x, double lo, double hi)
{
    return std::min(std::max(x, lo), hi);
}

double hierarchyLimit(double width)
{
    return clamp(0.34 * width, 260, 460);
}

double inspectorLimit(double width)
{
    return clamp(0.36 * width, 300, 500);
}

} // namespace

EditorLayoutMetrics::EditorLayoutMetrics(double width, double height, bool hierarchyVisible, bool inspectorVisible)
{
    // The thresholds below mostly compare the full width, while the factors apply to width - 8.
    // Width 1400 gives 0.19 * 1392 = 264.48: the hierarchy keeps it, the inspector is raised to
    // 280. Once available exceeds 1600, both factors are 0.17.
    const double available = width - 8;
    showsHierarchy = hierarchyVisible && width >= 1080;
    showsInspector = inspectorVisible && width >= 1180;
    reduceVisualEffects = width < 1360;
    double hierarchyFactor = 0.17, inspectorFactor = 0.17, dockFactor = 0.28;
    if (width < 1360) {
        hierarchyFactor = 0.17;
        inspectorFactor = 0.20;
        dockFactor = 0.25;
    } else if (available <= 1600) {
        hierarchyFactor = inspectorFactor = 0.19;
    }
    hierarchyWidth = showsHierarchy ? clamp(hierarchyFactor * available, 220, 300) : 0;
    inspectorWidth = showsInspector ? clamp(inspectorFactor * available, 280, 380) : 0;
    dockHeight = clamp(dockFactor * height, 190, 360);
    viewportMinHeight = clamp(0.42 * height, 280, 520);
}

namespace EditorLayoutRules {

double resolvedHierarchyWidth(const EditorLayoutMetrics& metrics, double width, bool collapsed,
    std::optional<double> override)
{
    if (collapsed)
        return 220;
    // The override is clamped anew on each call, so a width dragged in a large window narrows in a
    // small one while the caller's stored value stays.
    return std::max(std::min(override.value_or(metrics.hierarchyWidth), hierarchyLimit(width)), 220.0);
}

double resolvedInspectorWidth(const EditorLayoutMetrics& metrics, double width, bool collapsed,
    std::optional<double> override)
{
    if (collapsed)
        return 220;
    return std::max(std::min(override.value_or(metrics.inspectorWidth), inspectorLimit(width)), 260.0);
}

double dockLimit(const EditorLayoutMetrics& metrics, double height)
{
    // At height 800 with viewportMinHeight 336, 800 - 336 - (0 + 84 + 8) leaves 372, below 0.48 *
    // 800 = 384, so 372 is the limit. In a short window the outer max still grants 220.
    const double room = height - std::max(metrics.viewportMinHeight, 240.0)
        - (2 * metrics.windowInset + 84 + 2 * metrics.contentInset);
    return std::max(std::min(std::min(0.48 * height, 560.0), room), 220.0);
}

double resolvedDockHeight(const EditorLayoutMetrics& metrics, double height, bool collapsed,
    std::optional<double> override)
{
    if (collapsed)
        return 36;
    return std::max(std::min(override.value_or(metrics.dockHeight), dockLimit(metrics, height)), 180.0);
}

double hierarchyDrag(double start, double translation, double width)
{
    return std::max(std::min(start + translation, hierarchyLimit(width)), 220.0);
}

double inspectorDrag(double start, double translation, double width)
{
    // Subtracted, as a positive translation shrinks the inspector: 300 dragged by -50 gives 350 at
    // width 1200, where the limit is 432.
    return std::max(std::min(start - translation, inspectorLimit(width)), 260.0);
}

double dockDrag(const EditorLayoutMetrics& metrics, double start, double translation, double height)
{
    return std::max(std::min(start - translation, dockLimit(metrics, height)), 260.0);
}

} // namespace EditorLayoutRules

} // namespace Solvarin
