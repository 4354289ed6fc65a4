#pragma once

// The engine-side records of the module extension stages and the hook through which game modules refract
// the finished opaque scene: the main pass refreshes its colour and depth copies, fills
// `SceneRefractionTargets` and hands it to the installed extensions, which encode into the frame's command
// buffer outside any render pass. They keep the layout of the module records (`SVMetalFrameContext`,
// `SVSceneRefractionFrame`) with the GPU layer's objects where those carry handles; the extensions turn
// them into the module records, one copy per extension.
#include <cstddef>
#include <cstdint>

namespace Solvarin {

namespace GPU {
class CommandBuffer;
class Device;
class Texture;
} // namespace GPU

/// The frame context of a module extension stage. Pointers are borrowed for the call; `thirdTexture` is the
/// module record's source colour texture.
struct ExtensionFrameTargets {
    uint32_t size = 168;
    uint32_t stage = 0;
    uint64_t sceneId = 0;
    /// 0 without a camera entity.
    uint64_t cameraEntity = 0;
    uint64_t frameIndex = 0;
    float time = 0.0f;
    float deltaTime = 0.0f;
    uint32_t width = 0;
    uint32_t height = 0;
    /// View-projection without jitter, four float4 columns.
    float viewProjection[16] {};
    GPU::CommandBuffer* commandBuffer = nullptr;
    GPU::Texture* colorTexture = nullptr;
    GPU::Texture* depthTexture = nullptr;
    GPU::Texture* thirdTexture = nullptr;
    uint32_t authoring = 0;
    uint32_t reserved[5] {};
};
static_assert(sizeof(ExtensionFrameTargets) == 168, "frame context targets keep the module layout");
static_assert(offsetof(ExtensionFrameTargets, viewProjection) == 48);
static_assert(offsetof(ExtensionFrameTargets, commandBuffer) == 112);

/// The 528-byte record of the scene-refraction stage (stage value 5).
struct SceneRefractionTargets {
    uint32_t size = 528;
    uint32_t reserved4 = 0;
    ExtensionFrameTargets context;
    float view[16] {};
    float projection[16] {};
    float viewProjection[16] {};
    float inverseView[16] {};
    float inverseProjection[16] {};
    /// Camera world position and frame time.
    float cameraPositionTime[4] {};
    /// 2 raised to the environment's exposure.
    float exposureScale = 1.0f;
    float hdr = 0.0f;
    float reserved520[2] {};
};
static_assert(sizeof(SceneRefractionTargets) == 528, "refraction targets keep the module layout");
static_assert(offsetof(SceneRefractionTargets, context) == 8);
static_assert(offsetof(SceneRefractionTargets, view) == 176);
static_assert(offsetof(SceneRefractionTargets, inverseProjection) == 432);
static_assert(offsetof(SceneRefractionTargets, cameraPositionTime) == 496);
static_assert(offsetof(SceneRefractionTargets, exposureScale) == 512);

/// The module side of scene refraction, installed on the renderer from above. Engine queue only.
class SceneRefractionExtensions {
public:
    virtual ~SceneRefractionExtensions() = default;
    /// Modules captured refraction data for the scene this frame.
    virtual bool hasRefractionData(uint64_t sceneId) = 0;
    /// Runs every scene-refraction extension of the scene; encodes into `frame.context.commandBuffer`.
    /// Returns the module encode calls made.
    virtual uint32_t encodeRefraction(GPU::Device& device, const SceneRefractionTargets& frame) = 0;
};

} // namespace Solvarin
