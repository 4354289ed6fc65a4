#pragma once

// Sorted transparency: the transparent draws of the modules' sorted extensions, ordered back to front
// across all extensions and handed back to each extension in runs of its own items. The stage runs in
// Rendering/Frame/Extensions/SortedTransparency.cpp after the volume effects, before bloom and the composite.
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/SceneRefractionExtensions.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Solvarin {

namespace GPU {
class Texture;
}

namespace Math {
struct Vector3;
}

namespace SortedTransparency {

/// Most items one pass keeps, and most one extension contributes.
constexpr size_t kMaxItems = 1024;
/// A packet's sort key is below this; the frame statistics count items per key.
constexpr uint32_t kSortKeys = 256;

/// One entry of a module's draw list, as the pass sorts it (28 bytes).
struct Item {
    float position[3] {};
    /// The packet's sort key: lower keys are kept first when the pass has too many items.
    uint32_t sortKey = 0;
    /// 1-based number of the extension in the pass.
    uint32_t extension = 0;
    /// The draw reference handed back to the extension: packet index and entry index.
    uint32_t packet = 0;
    uint32_t entry = 0;
};
static_assert(sizeof(Item) == 28, "sorted item layout");

/// Appends the entries of one packet's draw list as items of `extension`, packet `packetIndex`. Appends
/// nothing, and answers false, when the packet or any of its entries breaks a rule: packet size 40, a
/// non-zero kind, data present, 16 to 1 MiB long; header size 16, count at most 1024, stride at least 16,
/// sort key below 256, length exactly 16 + count x stride; every entry's position finite and its fourth
/// word 0.
bool readDrawList(const SVRenderPacket& packet, uint32_t extension, uint32_t packetIndex, std::vector<Item>& items);

/// Stable sort by sort key, then the first `kMaxItems` kept.
void keepLowestKeys(std::vector<Item>& items);

/// The draw order: `keepLowestKeys`, then a stable sort by squared distance from `camera` (in double
/// precision), farthest first, so that equal distances keep the key order.
void order(std::vector<Item>& items, const Math::Vector3& camera);

/// A maximal run of consecutive items of one extension in a draw order.
struct Run {
    uint32_t extension = 0;
    size_t first = 0;
    size_t count = 0;
};
/// The runs of `items` in order.
std::vector<Run> runs(const std::vector<Item>& items);

} // namespace SortedTransparency

/// The sorted frame as the pass fills it: the layout of `SVSortedMetalFrame`, with the GPU layer's objects
/// in the context; each extension call gets its own module copy with handles.
struct SortedFrameTargets {
    /// Size 168, stage 4: the target, the scene depth, no source colour.
    ExtensionFrameTargets context;
    float jitteredViewProjection[16] {};
    float cameraPosition[3] {};
    /// 2 x tan(vertical field of view / 2) / target height.
    float pixelAngle = 0.0f;
    float cameraRight[3] {};
    float exposure = 1.0f;
    float cameraUp[3] {};
    float hdr = 0.0f;
    float nearClip = 0.0f;
    float farClip = 0.0f;
    float time = 0.0f;
    uint32_t reserved = 0;
    float ambient[3] {};
    float skyReflection = 0.0f;
    const SVSortedDrawRef* draws = nullptr;
    uint32_t drawCount = 0;
    uint32_t reserved2 = 0;
};
static_assert(sizeof(SortedFrameTargets) == sizeof(SVSortedMetalFrame), "sorted targets keep the module layout");
static_assert(offsetof(SortedFrameTargets, jitteredViewProjection) == offsetof(SVSortedMetalFrame, jitteredViewProjection));
static_assert(offsetof(SortedFrameTargets, skyReflection) == offsetof(SVSortedMetalFrame, skyReflection));
static_assert(offsetof(SortedFrameTargets, draws) == offsetof(SVSortedMetalFrame, draws));

/// What sorted transparency keeps between frames: one copy target per render-target pool, drawn into in
/// place of the upscaler's output (whose texture is the upscaler's history). Owned by the `Renderer`
/// (`sortedTransparency()`); engine thread only.
class SortedTransparencyStage {
public:
    static constexpr size_t kPools = 4;
    /// The pool's copy target; null unless the pool's last frame with sorted items was upscaled.
    const GPU::Ref<GPU::Texture>& getCopyTexture(size_t pool) const { return m_copyTextures[pool % kPools]; }
    /// Releases the four copy targets (shutdown).
    void release() { m_copyTextures = {}; }

private:
    /// The frame stage fills the members.
    friend class RendererFrameStages;

    std::array<GPU::Ref<GPU::Texture>, kPools> m_copyTextures {};
};

} // namespace Solvarin
