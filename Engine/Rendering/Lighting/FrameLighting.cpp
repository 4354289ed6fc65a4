/*
 * Turns a view's scene and camera into the GPU data that its later passes read.
 * `PrepareFrameLighting` has the lighting system gather lights, uploads the resulting record lists
 * into the buffers of the current frame slot, then bins lights into clusters from those same
 * buffers. Counts and flags for the binnings that ran come back in the result, while the cluster
 * buffer handles are left in the renderer's `FrameLightBuffers`. Without a lighting system the
 * lists are empty but are still uploaded.
 */
#include "Rendering/Lighting/FrameLighting.h"

#include "Core/Math/MatrixFloats.h"
#include "Core/Time.h"
#include "Rendering/ClusteredLightingPass.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Environment/SceneEnvironmentSettings.h"
#include "Rendering/FrameLightBuffers.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Shadows/RendererDebugSwitches.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Solvarin {

using Math::Matrix4x4;
using Math::Vector3;

namespace {

// Works without a pass: the grid then falls back to 16 x 9 x 24 cells and the given capacity, so a
// parameter block can be uploaded either way.
ClusterParamsGPU clusterBlock(const ClusteredLightingPass* pass, uint32_t defaultCapacity,
    uint32_t lightCount, const FrameLightingInputs& inputs, float nearPlane, float farPlane)
{
    return ClusterParamsGPU::make(inputs.projection, pass ? pass->gridX() : 16, pass ? pass->gridY() : 9,
        pass ? pass->gridZ() : 24, lightCount, pass ? pass->lightsPerCluster() : defaultCapacity,
        inputs.renderWidth, inputs.renderHeight, nearPlane, farPlane);
}

/// Uploads a record list, or one zeroed record when it is empty, so the shaders always have a buffer, in a
/// buffer of at least `capacity` records.
template<typename Record>
GPU::Buffer* uploadRecords(FrameLightBuffers& buffers, GPU::Device& device, FrameLightBuffers::Kind kind,
    const std::vector<Record>& list, size_t capacity = 0)
{
    if (list.empty())
        return buffers.upload(device, kind, nullptr, sizeof(Record), capacity * sizeof(Record));
    return buffers.upload(device, kind, list.data(), list.size() * sizeof(Record), capacity * sizeof(Record));
}

} // namespace

FrameUniformsGPU MakeFrameUniforms(const FrameLightingInputs& inputs)
{
    FrameUniformsGPU block;
    Math::copyMatrix(block.view, inputs.view);
    Math::copyMatrix(block.projection, inputs.projection);
    Math::copyMatrix(block.projectionNoJitter, inputs.projectionNoJitter);
    Math::copyMatrix(block.inverseProjectionNoJitter, inputs.projectionNoJitter.inversed());
    // The view matrix applies first, then the projection. This product uses the jittered
    // projection; the unjittered one is kept separately above.
    Math::copyMatrix(block.viewProjection, inputs.projection * inputs.view);
    Math::copyMatrix(block.inverseView, inputs.view.inversed());
    Math::copyMatrix(block.inverseProjection, inputs.projection.inversed());
    block.cameraPosition[0] = inputs.cameraPosition.x;
    block.cameraPosition[1] = inputs.cameraPosition.y;
    block.cameraPosition[2] = inputs.cameraPosition.z;
    block.time = inputs.time;
    // Without a valid previous frame, the current position and time stand in for it, so
    // differences between the two frames come out as zero rather than as a jump from stale values.
    const Vector3 previous = inputs.previousValid ? inputs.previousCameraPosition : inputs.cameraPosition;
    block.previousCameraPosition[0] = previous.x;
    block.previousCameraPosition[1] = previous.y;
    block.previousCameraPosition[2] = previous.z;
    block.previousTime = inputs.previousValid ? inputs.previousTime : inputs.time;
    return block;
}

FrameLightingResult PrepareFrameLighting(Renderer& renderer, const FrameLightingInputs& inputs)
{
    FrameLightingResult result;

    Light* mainLight = SelectMainLight(inputs.scene);
    const SceneEnvironmentSettings& environment = renderer.environment().lighting().settings();
    // Must happen before `beginFrame`, so that light gathering sees the new direction. A main
    // light of another type keeps its own aim, even with the cycle on.
    if (mainLight && environment.dayNightCycle && mainLight->type == Light::Type::Directional)
        AimLightAtSun(*mainLight, DayNightSunDirection(environment, Time::s_Time));

    LightingSystem* lighting = renderer.getLightingSystem();
    if (lighting) {
        // These settings are applied before `beginFrame` so that they hold for this frame's
        // gathering. The clamp limits shadow quality to 0 to 3, so a stored 5 acts as 3.
        lighting->setAuthoringMode(renderer.isAuthoringMode());
        lighting->setShadowQuality(std::clamp(renderer.quality().settings().shadowQuality, 0, 3));
        lighting->setShadowsEnabled(renderer.quality().settings().realtimeShadows);
        lighting->setBakedLightingUsable(inputs.bakedLightingUsable);
        lighting->beginFrame(
            inputs.scene, inputs.camera, inputs.renderWidth, inputs.renderHeight, inputs.portalHidden);
        result.shadowEntryCount = static_cast<uint32_t>(lighting->shadowData().size());
        // Invalid tiles count as 0, so their size cannot raise the maximum.
        for (const ShadowAtlasTile& tile : lighting->shadowAtlas().tiles)
            result.largestShadowTile = std::max(result.largestShadowTile, tile.valid ? tile.size : 0u);
        result.shadowCascadeCount = static_cast<uint32_t>(lighting->cascades().size());
        lighting->setDebugDrawShadowAtlas(renderer.debugSwitches().getDebugDrawShadowAtlas());
    }
    // Static empty lists give the references below something that outlives the call when there is
    // no lighting system, and the lists are bound without copying.
    static const std::vector<LightGPUData> kNoLights;
    static const std::vector<ShadowGPUData> kNoShadows;
    const std::vector<LightGPUData>& lights = lighting ? lighting->lightData() : kNoLights;
    const std::vector<ShadowGPUData>& shadows = lighting ? lighting->shadowData() : kNoShadows;
    const std::vector<LightGPUData>& bakedFog = lighting ? lighting->bakedFogLightData() : kNoLights;
    result.lightCount = static_cast<uint32_t>(lights.size());
    result.bakedFogLightCount = static_cast<uint32_t>(bakedFog.size());
    result.anyLightBox = std::any_of(
        lights.begin(), lights.end(), [](const LightGPUData& r) { return r.boxEnabled > 0.5f; });
    // Selection may return another type of light, which is reported as null here.
    result.mainLight = mainLight && mainLight->type == Light::Type::Directional ? mainLight : nullptr;

    FrameLightBuffers& buffers = renderer.getFrameLightBuffers();
    buffers.anyLightBox = result.anyLightBox;
    GPU::Device* device = renderer.getDevice();
    // The counts and the light box flag are already set at this point, so callers without a device
    // still get them.
    if (!device)
        return result;

    using Kind = FrameLightBuffers::Kind;
    // Has to precede the uploads, because it decides which slot's buffers they go to.
    buffers.selectSlot(inputs.frameSlot);
    // Room for the main pass's whole uniform block of records, which GL wants backed by the bound range.
    uploadRecords(buffers, *device, Kind::LightRecords, lights, kMainPassUniformLightRecords);
    uploadRecords(buffers, *device, Kind::ShadowRecords, shadows);
    uploadRecords(buffers, *device, Kind::BakedFogLightRecords, bakedFog);
    // The count lives in the slot too: a single buffer rewritten each view would give frames still in flight
    // a count larger than their own record buffer.
    const uint32_t count = result.lightCount;
    buffers.upload(*device, Kind::LightCount, &count, sizeof(count));

    // The same planes go into the parameter blocks and both dispatches. If they differed, shaders
    // would look up depth slices other than the ones the lights were binned into.
    const float nearPlane = inputs.camera ? inputs.camera->getNearClip() : 0.1f;
    const float farPlane = inputs.camera ? inputs.camera->getFarClip() : 1000.0f;
    ClusteredLightingPass* mainPass = renderer.getClusteredLightingPass();
    ClusteredLightingPass* bakedPass = renderer.getBakedVolumetricClusterPass();
    // The numbers 16 and 8 are lights per cluster, used only when the pass is absent; an existing
    // pass supplies its own capacity.
    const ClusterParamsGPU mainBlock
        = clusterBlock(mainPass, 16, result.lightCount, inputs, nearPlane, farPlane);
    const ClusterParamsGPU bakedBlock
        = clusterBlock(bakedPass, 8, result.bakedFogLightCount, inputs, nearPlane, farPlane);
    buffers.upload(*device, Kind::ClusterParamsMain, &mainBlock, sizeof(mainBlock));
    buffers.upload(*device, Kind::ClusterParamsBaked, &bakedBlock, sizeof(bakedBlock));

    const GPU::Ref<GPU::Buffer>& lightBuffer = buffers.current(Kind::LightRecords);
    // Handles from the previous view are dropped first, so if binning is skipped the later passes
    // find null instead of another view's light lists.
    buffers.clusterHeaders.reset();
    buffers.clusterLightIndices.reset();
    if (mainPass && lightBuffer) {
        // The mask keeps the slot within 0 to 3; the documented slots 0 to 2 pass through
        // unchanged.
        mainPass->setFrameSlot(inputs.frameSlot & 3);
        mainPass->dispatch(inputs.commandBuffer, result.lightCount, inputs.projection, nearPlane, farPlane,
            inputs.renderWidth, inputs.renderHeight, lightBuffer);
        buffers.clusterHeaders = mainPass->headerBufferRef();
        buffers.clusterLightIndices = mainPass->lightIndexBufferRef();
        result.mainClustersBuilt = true;
    }

    const GPU::Ref<GPU::Buffer>& bakedBuffer = buffers.current(Kind::BakedFogLightRecords);
    buffers.bakedClusterHeaders.reset();
    buffers.bakedClusterLightIndices.reset();
    // With no baked fog lights there is nothing to bin, so the handles stay null and
    // `bakedClustersBuilt` stays false, although the parameter block was uploaded.
    if (inputs.volumetricFog && bakedPass && bakedBuffer && lighting && !bakedFog.empty()) {
        bakedPass->setFrameSlot(inputs.frameSlot & 3);
        bakedPass->dispatch(inputs.commandBuffer, result.bakedFogLightCount, inputs.projection, nearPlane,
            farPlane, inputs.renderWidth, inputs.renderHeight, bakedBuffer);
        buffers.bakedClusterHeaders = bakedPass->headerBufferRef();
        buffers.bakedClusterLightIndices = bakedPass->lightIndexBufferRef();
        result.bakedClustersBuilt = true;
    }

    if (GPU::Buffer* uniforms = renderer.getCameraUniformBuffer(inputs.frameSlot % Renderer::kFrameSlots)) {
        const FrameUniformsGPU block = MakeFrameUniforms(inputs);
        // The block is written straight into the slot's mapped memory. If the buffer has no CPU
        // pointer or is shorter than 480 bytes, the copy is skipped and the old contents remain.
        if (void* contents = uniforms->contents(); contents && uniforms->length() >= sizeof(block))
            std::memcpy(contents, &block, sizeof(block));
    }
    return result;
}

} // namespace Solvarin
