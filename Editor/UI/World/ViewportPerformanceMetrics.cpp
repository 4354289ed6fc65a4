/*
 * Reads renderer statistics from JSON and prints them as one line of text. The constructor looks
 * up its keys through number or integer, which turn a missing or non-numeric value into 0. summary
 * then shows a frame time or rate of 0 as a dash and leaves out the sizes when neither is known;
 * it only reads the fields.
 */
#include "UI/World/ViewportPerformanceMetrics.h"

#include "Core/CompactCount.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace Solvarin {

namespace {

double number(const nlohmann::json& stats, const char* key)
{
    if (!stats.is_object())
        return 0;
    const auto it = stats.find(key);
    return it != stats.end() && it->is_number() ? it->get<double>() : 0;
}

int64_t integer(const nlohmann::json& stats, const char* key)
{
    if (!stats.is_object())
        return 0;
    const auto it = stats.find(key);
    if (it == stats.end() || !it->is_number())
        return 0;
    // A float count is cut toward zero, 3.9 to 3. NaN and infinity must not reach the cast, whose
    // result would be undefined, so they read 0.
    if (it->is_number_float()) {
        const double value = it->get<double>();
        return std::isfinite(value) ? int64_t(value) : 0;
    }
    return it->get<int64_t>();
}

std::string format1(const char* prefix, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s%.1f", prefix, value);
    return text;
}

} // namespace

ViewportPerformanceMetrics::ViewportPerformanceMetrics(const nlohmann::json& stats)
    : frameTimeMs(number(stats, "frameTimeMs"))
    , gpuFrameTimeMs(number(stats, "gpuFrameTimeMs"))
    , inFlightWaitMs(number(stats, "inFlightWaitMs"))
    , drawableWaitMs(number(stats, "drawableWaitMs"))
    , drawCalls(integer(stats, "drawCalls"))
    , triangles(integer(stats, "triangles"))
    , instanceInput(integer(stats, "instanceInput"))
    , instanceVisible(integer(stats, "instanceVisible"))
    , renderWidth(integer(stats, "renderWidth"))
    , renderHeight(integer(stats, "renderHeight"))
    , outputWidth(integer(stats, "outputWidth"))
    , outputHeight(integer(stats, "outputHeight"))
    , shadowCascades(integer(stats, "shadowCascadeCount"))
    , shadowTileResolution(integer(stats, "shadowTileResolution"))
{
}

std::string ViewportPerformanceMetrics::compactCount(int64_t value)
{
    return CompactCount(value);
}

std::string ViewportPerformanceMetrics::summary() const
{
    std::string line = fps < 1 ? std::string("- FPS") : std::to_string(fps) + " FPS";
    line += "  " + (frameTimeMs > 0 ? format1("CPU ", frameTimeMs) : std::string("CPU -"));
    line += "  " + (gpuFrameTimeMs > 0 ? format1("GPU ", gpuFrameTimeMs) : std::string("GPU -"));
    // Waits of 0.05 ms or less, negative ones too, print a fixed 0.0; 0.3 prints as Wait 0.3.
    line += "  " + (inFlightWaitMs > 0.05 ? format1("Wait ", inFlightWaitMs) : std::string("Wait 0.0"));
    line += "  " + (drawableWaitMs > 0.05 ? format1("Drawable ", drawableWaitMs) : std::string("Drawable 0.0"));
    line += "  Draw " + std::to_string(drawCalls) + " Tri " + compactCount(triangles) + " Inst "
        + std::to_string(instanceVisible) + "/" + std::to_string(instanceInput);
    const auto size = [](int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); };
    const bool rendered = renderWidth >= 1 && renderHeight >= 1;
    const bool output = outputWidth >= 1 && outputHeight >= 1;
    if (rendered || output) {
        // The output size wins when both are known; the render size stands in when it is the only
        // one.
        line += "  RT " + (output ? size(outputWidth, outputHeight) : size(renderWidth, renderHeight));
        // A known output keeps the divisor at 1 or more. Rendering 1280x720 for 1920x1080 gives
        // 66.7, rounded to @67%. The share is of widths, so a difference in height alone reads
        // @100%.
        if (output && rendered && (renderWidth != outputWidth || renderHeight != outputHeight))
            line += " @" + std::to_string(std::llround(100.0 * double(renderWidth) / double(outputWidth))) + "%";
        if (shadowCascades >= 1)
            line += "  CSM " + std::to_string(shadowCascades) + " \u00b7 max " + std::to_string(shadowTileResolution);
    }
    return line;
}

} // namespace Solvarin
