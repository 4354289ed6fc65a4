#pragma once

// Water in the frame: the visible water bodies and the rain-refraction request of a view, the world-space
// foam wake, the per-surface uniform block, and the plan of the main pass's split around the opaque-scene
// snapshot. Engine queue only.
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector4.h"
#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/Water/WaterDisplacerFrameGPU.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Solvarin {

namespace GPU {
class CommandBuffer;
class ComputePipelineState;
class Device;
class Library;
class Texture;
} // namespace GPU

class Entity;
class Scene;
class WaterBody;
struct FrameGatherContext;

/// Fragment and vertex block of one water surface draw (384 bytes).
struct WaterUniformsGPU {
    float absorption[3] {};
    float maxDepth = 0.05f;
    float scattering[3] {};
    float roughness = 0.0f;
    float normalStrength = 0.0f;
    float reflectionIntensity = 0.0f;
    float reflectionRotation = 0.0f;
    float moduleIntensity = 0.0f;
    float exposureScale = 1.0f;
    float hdr = 0.0f;
    float shadows = 0.0f;
    float reserved60 = 0.0f;
    float captureCenter[3] {};
    float boxProjection = 0.0f;
    float boxMin[3] {};
    float reserved92 = 0.0f;
    float boxMax[3] {};
    float reserved108 = 0.0f;
    /// x, z, unscaled time of the impact, strength.
    float impacts[16][4] {};
    float ocean = 0.0f;
    float oceanWaveScale = 0.0f;
    float oceanWaveHeight = 0.0f;
    /// World y of the body's entity.
    float surfaceY = 0.0f;
};
static_assert(sizeof(WaterUniformsGPU) == 384, "water block layout");
static_assert(offsetof(WaterUniformsGPU, exposureScale) == 48 && offsetof(WaterUniformsGPU, captureCenter) == 64
    && offsetof(WaterUniformsGPU, boxMin) == 80 && offsetof(WaterUniformsGPU, boxMax) == 96
    && offsetof(WaterUniformsGPU, impacts) == 112 && offsetof(WaterUniformsGPU, ocean) == 368);


/// Compute bytes 1 of one wake step.
struct WakeStepParameters {
    float previousOriginX = 0.0f;
    float previousOriginZ = 0.0f;
    float timeStep = 0.0f;
    float continuity = 0.0f;
};

/// The wake's clock and grid, kept across frames and views.
struct WaterWakeState {
    /// Which state texture holds the current wake.
    uint32_t currentIndex = 0;
    /// A step has run.
    bool valid = false;
    float lastTime = 0.0f;
    float origin[2] {};
    float extent[2] {};
};

/// What one wake step does at time `t`.
struct WakeStep {
    /// Same time as the last step (another view of the frame): nothing is encoded, the stored grid is used.
    bool reuse = false;
    float originX = 0.0f, originZ = 0.0f;
    WakeStepParameters parameters;
};

/// Grid cell and side of the wake, in world units.
constexpr float kWakeCell = 0.75f;
constexpr float kWakeExtent = 384.0f;
constexpr uint32_t kWakeResolution = 512;

/// The step at unscaled time `t` for the first displacer's matrix (four float4 columns): the grid follows the
/// displacer in whole cells; a jump of a whole extent or a clock that went back restarts the wake.
WakeStep PlanWakeStep(const WaterWakeState& state, const float* firstDisplacerMatrix, float t);

/// The wake simulation: two R16Float state textures stepped in turn by "water_wake_update".
struct WaterWakeSimulation {
    WaterWakeState state;
    GPU::Ref<GPU::ComputePipelineState> pipeline;
    std::array<GPU::Ref<GPU::Texture>, 2> textures {};
};

/// Steps the wake at time `t` and writes its grid into `displacers` (bytes 16-31). Makes the pipeline and
/// textures on first use (a missing function or failed pipeline is tried again next call). False, and the
/// wake unavailable this frame, when anything needed is missing.
bool StepWaterWake(WaterWakeSimulation& wake, GPU::Device& device, const GPU::Library* library,
    GPU::CommandBuffer& commandBuffer, WaterDisplacerFrameGPU& displacers, float t);

/// The water surface block of `body` on an entity with world matrix `world`.
WaterUniformsGPU MakeWaterUniforms(
    const WaterBody& body, const Math::Matrix4x4& world, float exposureScale, bool hdr, bool shadows);

/// Water surfaces (and the snapshot they refract) exist only in an off-screen scene colour without
/// multisampling, with the colour target and the snapshot texture present. Otherwise water bodies are
/// ordinary meshes.
bool WaterSurfacesPossible(bool offscreenColor, uint32_t sampleCount, bool colorTarget, bool snapshotTexture);

class Mesh;

/// One ocean surface drawn while the velocity target was written: redrawn by the ocean motion pass.
struct WaterMotionDraw {
    std::shared_ptr<Mesh> mesh;
    /// The draw's 128-byte object transform block.
    std::array<float, 32> transform {};
    WaterUniformsGPU uniforms;
};

/// One view's water state, made at the water stage and read by the main pass.
struct WaterFrameState {
    /// Water surfaces are drawn by the water path this frame (see `WaterSurfacesPossible`).
    bool surfacesPossible = false;
    /// Visible water-body entities, in scene order.
    std::vector<Entity*> bodies;
    /// An active mesh renderer carries a rain-refraction material.
    bool rainRefractionRequest = false;
    /// Module refraction extensions have data for the scene.
    bool refractionData = false;
    bool oceanUpdated = false;
    WaterDisplacerFrameGPU displacers = WaterDisplacerFrameGPU::inert();
    bool wakeAvailable = false;
    /// The ocean surfaces of this frame for the motion pass, in draw order.
    std::vector<WaterMotionDraw> motionDraws;

    /// The main pass splits around the opaque-scene snapshot.
    bool glassBreak() const { return rainRefractionRequest || !bodies.empty() || refractionData; }
};

/// Fills the body list and the rain-refraction request of `state` (cleared first) from the scene: nothing
/// unless `state.surfacesPossible`. A body joins when its entity is active, its mesh renderer enabled and
/// visible to the camera, the gathering skip test passes and its bounds meet the frustum.
void CollectWaterFrame(const Scene& scene, const FrameGatherContext& gather,
    std::span<const Math::Vector4> frustumPlanes, WaterFrameState& state);

/// How the main pass splits at the glass break.
struct GlassBreakPlan {
    bool split = false;
    /// Copy the opaque depth beside the colour (water or extensions read it).
    bool copyDepth = false;
    /// Store the depth at the end of the glass pass.
    bool storeDepth = false;
};

GlassBreakPlan PlanGlassBreak(const WaterFrameState& state, bool spatialCapture, bool depthCopyExists);

/// The extension step runs after the water surfaces: the snapshot was taken, modules have refraction data
/// and the depth copy exists.
inline bool RunsRefractionExtensions(const WaterFrameState& state, bool snapshotTaken, bool depthCopyExists)
{
    return snapshotTaken && state.refractionData && depthCopyExists;
}

} // namespace Solvarin
