#pragma once

#include <SolvarinSpatial.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

// The runtime interface's timing record (Engine/API/SolvarinRuntime.h), defined here token for token
// under the same guard so the renderer fills that very type without including a floor above it.
#ifndef SV_RUNTIME_CAMERA_TIMING_DEFINED
#define SV_RUNTIME_CAMERA_TIMING_DEFINED
typedef struct SVRuntimeCameraTiming {
    uint32_t size;
    uint32_t version;
    double pose_ms;
    double render_ms;
    double wait_ms;
    double gpu_ms;
} SVRuntimeCameraTiming;
#endif

namespace Solvarin {

namespace GPU {
class Buffer;
class CommandBuffer;
} // namespace GPU

/// The host's frame record for a labelled capture: its frame index and time replace the renderer's for the
/// capture frame, and `labels` gives the pair of label words written for the draws of an entity (by UUID
/// value) and of its descendants: the low word lands in the first label plane, the high word in the second.
struct SpatialRenderFrame {
    uint64_t frameIndex = 0;
    float time = 0.0f;
    std::unordered_map<uint64_t, uint64_t> labels;

    /// The table value of a pair of label words.
    static constexpr uint64_t labelPair(uint32_t first, uint32_t second)
    {
        return static_cast<uint64_t>(first) | (static_cast<uint64_t>(second) << 32);
    }
};

/// One capture request that `Renderer::renderScene` records into: the frame renders into the renderer's
/// capture colour texture and encodes the export after the frame-end extension stage.
class SpatialCapture {
public:
    /// `SpatialCaptureFlags` bits.
    uint32_t flags = 0;
    /// May be null: the frame then keeps the renderer's frame index and time and is never labelled.
    const SpatialRenderFrame* frame = nullptr;
    /// Written by `renderScene`: the frame's command buffer, only once the export was encoded.
    std::shared_ptr<GPU::CommandBuffer> commandBuffer;

    /// A label channel was asked for and there is a frame record to take the labels from.
    bool isLabelled() const;
};

/// Capture channel bits.
namespace SpatialCaptureFlags {
constexpr uint32_t Color = 1u << 0;
constexpr uint32_t Depth = 1u << 1;
constexpr uint32_t FirstLabel = 1u << 2;
constexpr uint32_t SecondLabel = 1u << 3;
constexpr uint32_t Labels = FirstLabel | SecondLabel;
/// A colour-only capture may be this large on each side.
constexpr uint32_t kMaxColorOnlySide = 2048;
/// Any other capture may be this large on each side.
constexpr uint32_t kMaxSide = 1024;

/// Bit 2 or bit 3.
constexpr bool isLabelled(uint32_t flags)
{
    return (flags & Labels) != 0;
}

/// The size and channel checks of a capture request: both sides non-zero and at most 2048 for flags of
/// exactly `Color`, else at most 1024; flags in 1..15 with a frame record, 1..3 without.
constexpr bool isValidRequest(uint32_t width, uint32_t height, uint32_t flags, bool hasFrame)
{
    if (width == 0 || height == 0)
        return false;
    const uint32_t maxSide = flags == Color ? kMaxColorOnlySide : kMaxSide;
    if (width > maxSide || height > maxSide)
        return false;
    return flags >= 1 && flags <= (hasFrame ? 15u : 3u);
}
} // namespace SpatialCaptureFlags

/// Byte offsets of the channels in the export buffer, n = width x height pixels in row order: colour
/// (RGBA8) at 0, depth (f32) at 4n, and for labelled captures the first label (u32) at 8n and the second
/// at 12n.
struct SpatialExportLayout {
    uint64_t pixelCount = 0;
    bool labelled = false;

    SpatialExportLayout(uint32_t width, uint32_t height, bool isLabelled)
        : pixelCount(static_cast<uint64_t>(width) * height)
        , labelled(isLabelled)
    {
    }
    uint64_t colorOffset() const { return 0; }
    uint64_t depthOffset() const { return 4 * pixelCount; }
    uint64_t firstLabelOffset() const { return 8 * pixelCount; }
    uint64_t secondLabelOffset() const { return 12 * pixelCount; }
    /// 16n for labelled captures, 8n otherwise.
    uint64_t bufferSize() const { return (labelled ? 16 : 8) * pixelCount; }
};

/// The image record a capture fills is the spatial interface's camera view (80 bytes): the pointers lie
/// inside the export buffer and stay valid until the next capture.
using ::SVSpatialCameraView;

/// Timing of one capture: posing time (left to the caller), milliseconds on the CPU before the wait,
/// waiting for the GPU, and the command buffer's GPU time (-1 when the GPU times are unusable).
using ::SVRuntimeCameraTiming;
static_assert(sizeof(SVRuntimeCameraTiming) == 40 && offsetof(SVRuntimeCameraTiming, render_ms) == 16,
    "SVRuntimeCameraTiming layout");

/// The colour channel as a GPU buffer range (32 bytes): the export buffer, offset 0, length 4n.
struct SVSpatialMetalColorView {
    uint32_t size;
    uint32_t version;
    GPU::Buffer* buffer;
    uint64_t offset;
    uint64_t length;
};
static_assert(sizeof(SVSpatialMetalColorView) == 32 && offsetof(SVSpatialMetalColorView, offset) == 16,
    "SVSpatialMetalColorView layout");

} // namespace Solvarin
