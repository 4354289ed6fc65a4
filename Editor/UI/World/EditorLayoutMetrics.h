#pragma once

#include <optional>

namespace Solvarin {

/// The world document's insets and default sizes for an offered size and the two column flags; computed
/// afresh on every layout pass. Sizes in points.
struct EditorLayoutMetrics {
    bool showsHierarchy = false;
    bool showsInspector = false;
    bool reduceVisualEffects = false;
    double windowInset = 0;
    double chromeInset = 6;
    double contentInset = 4;
    double contentSpacing = 4;
    double hierarchyWidth = 0;
    double inspectorWidth = 0;
    double dockHeight = 0;
    double viewportMinHeight = 0;

    EditorLayoutMetrics(double width, double height, bool hierarchyVisible, bool inspectorVisible);
};

/// The sizes the layout uses: defaults or the user's drags within the clamps, and the collapse rules.
namespace EditorLayoutRules {
double resolvedHierarchyWidth(const EditorLayoutMetrics& metrics, double width, bool collapsed,
    std::optional<double> override);
double resolvedInspectorWidth(const EditorLayoutMetrics& metrics, double width, bool collapsed,
    std::optional<double> override);
double resolvedDockHeight(const EditorLayoutMetrics& metrics, double height, bool collapsed,
    std::optional<double> override);
/// The dock's upper limit for an offered height.
double dockLimit(const EditorLayoutMetrics& metrics, double height);
/// The overrides a drag stores, from the size at the drag's start and its total translation.
double hierarchyDrag(double start, double translation, double width);
double inspectorDrag(double start, double translation, double width);
double dockDrag(const EditorLayoutMetrics& metrics, double start, double translation, double height);
} // namespace EditorLayoutRules

} // namespace Solvarin
