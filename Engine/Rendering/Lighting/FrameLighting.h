#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Scene/DayNightSun.h"

#include <cstdint>
#include <string>
#include <unordered_set>

namespace Solvarin {

namespace GPU {
class CommandBuffer;
} // namespace GPU

class Camera;
class Light;
class Renderer;
class Scene;
class UUIDSet;
struct SceneEnvironmentSettings;

/// The 480-byte frame uniform block every pass binds (matrices as four columns).
struct FrameUniformsGPU {
    float view[16] {};
    float projection[16] {};
    float projectionNoJitter[16] {};
    float inverseProjectionNoJitter[16] {};
    float viewProjection[16] {};
    float inverseView[16] {};
    float inverseProjection[16] {};
    float cameraPosition[3] {};
    float time = 0.0f;
    float previousCameraPosition[3] {};
    float previousTime = 0.0f;
};

static_assert(sizeof(FrameUniformsGPU) == 480, "frame uniform block layout");

/// What the frame driver hands the lighting step of one view. Pointers are borrowed for the call.
struct FrameLightingInputs {
    /// May be null: no light is gathered.
    Scene* scene = nullptr;
    /// May be null: no light is gathered.
    Camera* camera = nullptr;
    /// The frame's command buffer; null encodes no cluster binning.
    GPU::CommandBuffer* commandBuffer = nullptr;
    /// The frame slot (the submitted-frame counter modulo 3).
    uint32_t frameSlot = 0;
    uint32_t renderWidth = 1;
    uint32_t renderHeight = 1;
    Math::Matrix4x4 view;
    /// With the frame's jitter.
    Math::Matrix4x4 projection;
    Math::Matrix4x4 projectionNoJitter;
    Math::Vector3 cameraPosition;
    /// Frame time in seconds.
    float time = 0.0f;
    /// The previous frame's camera position and time are valid.
    bool previousValid = false;
    Math::Vector3 previousCameraPosition;
    float previousTime = 0.0f;
    /// Volumetric fog runs this frame: only then are the baked volumetric lights binned.
    bool volumetricFog = false;
    /// UUIDs hidden by portal visibility; null while portal visibility is inactive.
    const UUIDSet* portalHidden = nullptr;
    /// The scene's bake may light the frame; false gathers its lights as for a scene without one.
    bool bakedLightingUsable = true;
};

/// What the lighting step leaves for the later passes of the view.
struct FrameLightingResult {
    /// The main light when it is directional (contact shadows use its direction), else null.
    Light* mainLight = nullptr;
    /// Light records uploaded (prepared lights) and baked-fog light records.
    uint32_t lightCount = 0;
    uint32_t bakedFogLightCount = 0;
    /// Some light record has an enabled direct-light box (the main pass then tests boxes).
    bool anyLightBox = false;
    /// Shadow records of the frame, the largest shadow tile placed, in texels, and the sun's cascades in use.
    uint32_t shadowEntryCount = 0;
    uint32_t largestShadowTile = 0;
    uint32_t shadowCascadeCount = 0;
    bool mainClustersBuilt = false;
    bool bakedClustersBuilt = false;
};

/// The frame uniform block of a view.
FrameUniformsGPU MakeFrameUniforms(const FrameLightingInputs& inputs);

/// The frame's lighting inputs, in order: main light, day-night sun, light gathering, the light lists into
/// the slot's buffers, the two cluster parameter blocks, the two cluster binnings and the frame uniforms.
/// Without a device only the CPU steps run.
FrameLightingResult PrepareFrameLighting(Renderer& renderer, const FrameLightingInputs& inputs);

} // namespace Solvarin
