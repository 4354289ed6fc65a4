#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/Lighting/FrameLighting.h"
#include "Rendering/Memory/GpuMemoryDiagnostics.h"
#include "Rendering/Passes/InstanceCulling.h"
#include "Rendering/Passes/WaterPass.h"
#include "Rendering/RenderOptions.h"
#include "Rendering/RendererFrameState.h"
#include "Rendering/Visibility/FrameGathering.h"
#include "Rendering/Visibility/FrameInstancing.h"
#include "Rendering/Visibility/PortalVisibility.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Solvarin {

namespace GPU {
class CommandBuffer;
class CounterSampleBuffer;
class Drawable;
class Texture;
} // namespace GPU

class Camera;
class Entity;
class Scene;
class SpatialCapture;

/// The three values the impact-screen feedback hands the frame (all 0 without a local player).
struct ImpactScreenValues {
    float strength = 0.0f;
    float aberration = 0.0f;
    float variation = 0.0f;
};

/// Everything one `renderScene` call computes in one stage and reads in a later one. Lives on the stack of
/// the call; borrowed pointers stay valid for it.
struct FrameContext {
    // Call.
    Scene* scene = nullptr;
    Camera* camera = nullptr;
    Entity* cameraEntity = nullptr;
    RenderOptions options;
    SpatialCapture* capture = nullptr;
    bool isCapture() const { return capture != nullptr; }
    float time = 0.0f;
    float deltaTime = 0.0f;
    uint32_t frameIndex = 0;
    /// Set once the camera is resolved; the frame's CPU time runs from here.
    std::optional<std::chrono::steady_clock::time_point> cpuStart;

    // View (set up before any command is encoded).
    bool freeCamera = false;
    ImpactScreenValues impact;
    /// The camera's module view filter applies this frame, with its parameters (the filter record from the
    /// luminance weights on, in record order).
    bool viewFilterActive = false;
    std::array<float, 16> viewFilter {};
    FrameFeatures features;
    float renderScale = 1.0f;
    uint32_t renderWidth = 1, renderHeight = 1;
    uint32_t outputWidth = 1, outputHeight = 1;
    /// BGRA8Unorm (80) or RGBA16Float (115).
    int32_t colorFormat = 80;
    uint32_t sampleCount = 1;
    bool upscalerActive = false;
    /// No intermediate colour target and no multisampling: the scene is drawn straight into the target.
    bool renderDirect = true;
    Math::Matrix4x4 view = Math::Matrix4x4::Identity;
    Math::Matrix4x4 projection = Math::Matrix4x4::Identity;
    Math::Matrix4x4 jitteredProjection = Math::Matrix4x4::Identity;
    Math::Matrix4x4 viewProjection = Math::Matrix4x4::Identity;
    Math::Matrix4x4 jitteredViewProjection = Math::Matrix4x4::Identity;
    std::array<Math::Vector4, 6> frustumPlanes {};
    Math::Vector3 cameraPosition {0.0f, 0.0f, 0.0f};
    Math::Vector3 cameraForward {0.0f, 0.0f, 0.0f};
    float jitterX = 0.0f, jitterY = 0.0f;
    GpuPassTimingRecord timing;

    // Submission.
    uint32_t slot = 0;
    GPU::Ref<GPU::Drawable> drawable;
    /// The drawable's texture or the capture target.
    GPU::Ref<GPU::Texture> target;
    bool targetMatchesRenderSize = false;
    GPU::Ref<GPU::CommandBuffer> commandBuffer;
    /// The slot's timestamp samples when GPU pass timing runs for this frame.
    GPU::Ref<GPU::CounterSampleBuffer> counters;

    /// The view's portal result; inactive without visibility cells around the camera.
    PortalVisibilityResult portal;

    /// The scene's baked files could all be read (`StaticLightingStage::prepareScene`); false lights the scene
    /// as if it had no bake.
    bool bakedLightingUsable = true;
    /// Baked lightmaps are drawn this view: the scene's static lighting is on and its bake usable, unless the
    /// renderer is in authoring mode and the view is an authoring view.
    bool staticLightingEnabled = false;
    /// The view's gathering state: skip test, HLOD sets, entities drawn by instanced batches.
    FrameGatherContext gather;
    /// The frame's instanced batches, their instance buffer and direct draws.
    FrameInstancing instancing;

    /// Light records the lighting stage uploaded.
    uint32_t lightCount = 0;

    // Pass results.
    /// The main light, light counts and cluster state of the frame's lighting step.
    FrameLightingResult lighting;
    /// The colour the late passes read: the scene colour target, or the next effect's output.
    GPU::Ref<GPU::Texture> currentColor;
    bool prepassRan = false;
    bool upscaleEncoded = false;
    /// The camera velocity reconstruction was encoded: the velocity target holds this frame's motion.
    bool velocityValid = false;
    bool motionBlurRan = false, depthOfFieldRan = false;
    /// The fog apply pass read the scene depth; the depth pyramid was built from it.
    bool fogRan = false;
    bool depthPyramidBuilt = false;
    bool compositeRan = false;
    bool captureExportEncoded = false;
    /// Depth prepass, GPU culling and decal buffer (Rendering/Passes).
    FrameCullingState culling;
    bool prepassEnabled = false;
    /// The prepass writes the capture's label target.
    bool labelOutput = false;
    /// The label target holds a label for every drawn pixel; a draw that could not write one clears it.
    bool spatialLabelValid = false;
    bool decalBufferActive = false, anyNormalDecal = false, anyOrmDecal = false;
    /// Water bodies, rain refraction and the refraction split of the main pass.
    WaterFrameState water;
    /// The main pass copied the opaque scene; material slot 37 and the water surfaces read the copy.
    bool snapshotTaken = false;
    /// Module extension encode calls made this frame (stages 1, 2 and 3).
    uint32_t extensionCalls = 0;
    /// Timed pass groups that ran (the shadow and main-scene pairs are always read).
    bool ambientOcclusionRan = false, reflectionsRan = false, bloomRan = false, volumesRan = false;

    // GPU memory report (stages 7 and 40).
    /// Where the report this frame took a request for goes; empty without a request.
    std::string gpuMemoryReportPath;
    /// Made with the request; portal visibility and texture residency fill it.
    std::unique_ptr<GpuMemoryDiagnostics> gpuMemoryDiagnostics;
};

} // namespace Solvarin
