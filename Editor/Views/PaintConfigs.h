#pragma once

#include <cstdint>
#include <string>

namespace Solvarin {

enum class TerrainBrushMode : int32_t { Paint = 0, Sculpt = 1 };
enum class TerrainSculptTool : int32_t { Raise = 0, Smooth = 1, Flatten = 2 };

/// The terrain brush handed to the scene view.
struct TerrainPaintConfig {
    bool enabled = false;
    std::string targetEntityUUID;
    TerrainBrushMode mode = TerrainBrushMode::Paint;
    int32_t layer = 0;
    TerrainSculptTool sculptTool = TerrainSculptTool::Raise;
    int32_t sculptResolution = 128;
    float radius = 1.5f, hardness = 0.65f, strength = 0.35f, spacing = 0.25f;
    int32_t maskPreset = 0;
    std::string maskPath;
    bool autoNormalize = true;
    bool operator==(const TerrainPaintConfig&) const = default;
};

/// The foliage brush handed to the scene view.
struct FoliagePaintConfig {
    bool enabled = false;
    std::string targetEntityUUID;
    std::string modelPath;
    float radius = 2.5f;
    int32_t instancesPerStamp = 4;
    float spacing = 0.65f, minimumScale = 0.85f, maximumScale = 1.2f, verticalOffset = 0.0f;
    bool randomYaw = true, alignToNormal = true;
    bool operator==(const FoliagePaintConfig&) const = default;
};

/// Where a stroke or preview lands: the pointer and the drawable's size, pixels, y from the bottom.
struct BrushPoint {
    float x = 0, y = 0, screenWidth = 0, screenHeight = 0;
    bool operator==(const BrushPoint&) const = default;
};

/// What the brush preview draws.
struct BrushPreview {
    TerrainBrushMode mode = TerrainBrushMode::Paint;
    int32_t layer = 0;
    TerrainSculptTool sculptTool = TerrainSculptTool::Raise;
    float radius = 0, hardness = 0;
    int32_t maskPreset = 0;
    std::string maskPath;
    bool operator==(const BrushPreview&) const = default;
};

} // namespace Solvarin
