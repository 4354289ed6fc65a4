#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace Solvarin {

/// The renderer statistics behind the viewport's one-line performance summary; all zero by default.
struct ViewportPerformanceMetrics {
    /// Pictures the view presented per second; the statistics do not carry it (their CPU time is no rate).
    int64_t fps = 0;
    double frameTimeMs = 0;
    double gpuFrameTimeMs = 0;
    double inFlightWaitMs = 0;
    double drawableWaitMs = 0;
    int64_t drawCalls = 0;
    int64_t triangles = 0;
    int64_t instanceInput = 0;
    int64_t instanceVisible = 0;
    int64_t renderWidth = 0;
    int64_t renderHeight = 0;
    int64_t outputWidth = 0;
    int64_t outputHeight = 0;
    int64_t shadowCascades = 0;
    int64_t shadowTileResolution = 0;

    ViewportPerformanceMetrics() = default;
    /// A missing key or a value that is no number reads 0; never fails. `fps` stays 0.
    explicit ViewportPerformanceMetrics(const nlohmann::json& stats);
    ViewportPerformanceMetrics(const nlohmann::json& stats, int64_t presentedFramesPerSecond)
        : ViewportPerformanceMetrics(stats)
    {
        fps = presentedFramesPerSecond;
    }

    /// "RT" is the target the view receives (the output size); when the renderer draws at another size, its
    /// width as a share of the target's follows ("RT 764x394 @75%").
    std::string summary() const;
    /// 1.2M, 3.4K or the plain number.
    static std::string compactCount(int64_t value);
};

} // namespace Solvarin
