/*
 * Prepares the per-frame CPU side of water rendering and encodes one compute dispatch that
 * advances a wake texture. CollectWaterFrame fills a WaterFrameState with visible water entities
 * and a rain refraction request, and PlanGlassBreak reads that same state, so collection has to
 * come first. StepWaterWake asks PlanWakeStep where the wake window sits at the given time, writes
 * the window into the displacer block, then swaps two textures held in WaterWakeSimulation.
 * MakeWaterUniforms packs one body's settings into a GPU block.
 */
#include "Rendering/Passes/WaterPass.h"

#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Visibility/EntityClassification.h"
#include "Rendering/Visibility/FrameGathering.h"
#include "Rendering/Visibility/PortalVisibility.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin {

// Works on values alone and leaves the state untouched; StepWaterWake commits the result after
// encoding. firstDisplacerMatrix must point to as many floats as Matrix4x4::m holds.
WakeStep PlanWakeStep(const WaterWakeState& state, const float* firstDisplacerMatrix, float t)
{
    WakeStep step;
    // A repeated call with exactly the same time returns the stored origin, so several calls at
    // one time advance the wake only once.
    if (state.valid && state.lastTime == t) {
        step.reuse = true;
        step.originX = state.origin[0];
        step.originZ = state.origin[1];
        return step;
    }
    Math::Matrix4x4 matrix;
    std::memcpy(matrix.m, firstDisplacerMatrix, sizeof(matrix.m));
    // The displacer matrix maps world to local space, so its inverse applied to the local origin
    // gives the displacer's world position.
    const Math::Vector3 anchor = matrix.inversed().transformPoint({0.0f, 0.0f, 0.0f});
    const float half = kWakeExtent * 0.5f;
    // Snapping to whole cells moves the window in texel-grid steps rather than sliding with the
    // displacer. If a cell were 0.25, an anchor at x = 1.1 would snap to 1.0, and at -0.1 to
    // -0.25, because floor rounds down on both sides of zero.
    step.originX = std::floor(anchor.x / kWakeCell) * kWakeCell - half;
    step.originZ = std::floor(anchor.z / kWakeCell) * kWakeCell - half;
    step.parameters.previousOriginX = state.origin[0];
    step.parameters.previousOriginZ = state.origin[1];
    if (state.valid) {
        // A 0.2 s hitch is integrated as 0.05 s, and time running backwards gives 0 instead of a
        // negative step.
        step.parameters.timeStep = std::clamp(t - state.lastTime, 0.0f, 0.05f);
        // History counts as continuous only if time did not go back and the old and new windows
        // still overlap on both axes. A shift of exactly kWakeExtent leaves no overlap and yields
        // 0.
        const bool kept = t >= state.lastTime && std::fabs(step.originX - state.origin[0]) < kWakeExtent
            && std::fabs(step.originZ - state.origin[1]) < kWakeExtent;
        step.parameters.continuity = kept ? 1.0f : 0.0f;
    } else {
        // The first step has no earlier time to subtract, so it assumes one 60 Hz frame, and zero
        // continuity marks the previous origin as meaningless.
        step.parameters.timeStep = 1.0f / 60.0f;
        step.parameters.continuity = 0.0f;
    }
    return step;
}

bool StepWaterWake(WaterWakeSimulation& wake, GPU::Device& device, const GPU::Library* library,
    GPU::CommandBuffer& commandBuffer, WaterDisplacerFrameGPU& displacers, float t)
{
    // The pipeline is built on first use and cached; a failure returns false with it still empty,
    // so the next call tries again.
    if (!wake.pipeline) {
        const GPU::Ref<GPU::Function> kernel = library ? library->newFunction("water_wake_update") : nullptr;
        if (!kernel)
            return false;
        std::string error;
        wake.pipeline = device.newComputePipelineState(kernel, &error);
        if (!wake.pipeline)
            return false;
    }
    // Only empty slots are filled, so if one allocation fails the other texture is kept and just
    // the missing one is retried.
    for (auto& texture : wake.textures) {
        if (texture)
            continue;
        GPU::TextureDescriptor desc
            = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::R16Float, kWakeResolution, kWakeResolution, false);
        desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::ShaderWrite;
        desc.storageMode = GPU::StorageMode::Private;
        texture = device.newTexture(desc);
    }
    if (!wake.textures[0] || !wake.textures[1])
        return false;

    WaterWakeState& state = wake.state;
    const WakeStep step = PlanWakeStep(state, displacers.entries[0], t);
    // The window has to be in the displacer block before setBytes passes that block to the kernel.
    // It is also filled on reuse, since the caller may hand in a fresh block.
    displacers.wake[0] = step.originX;
    displacers.wake[1] = step.originZ;
    displacers.wake[2] = step.reuse ? state.extent[0] : kWakeExtent;
    displacers.wake[3] = step.reuse ? state.extent[1] : kWakeExtent;
    if (step.reuse)
        return true;

    GPU::ComputeCommandEncoder* encoder = commandBuffer.computeCommandEncoder();
    if (!encoder)
        return false;
    encoder->setLabel("Water / world-space foam wake");
    encoder->setComputePipelineState(wake.pipeline);
    // Slot 0 is the latest wake and slot 1 the target. With currentIndex 0 the kernel gets texture
    // 0 and then texture 1, and the flip below makes 1 the latest.
    encoder->setTexture(wake.textures[state.currentIndex], 0);
    encoder->setTexture(wake.textures[1 - state.currentIndex], 1);
    encoder->setBytes(&displacers, sizeof(displacers), 0);
    encoder->setBytes(&step.parameters, sizeof(step.parameters), 1);
    encoder->dispatchThreads({kWakeResolution, kWakeResolution, 1}, {8, 8, 1});
    encoder->endEncoding();

    // State changes only once the dispatch is encoded, so an early failure leaves the last good
    // origin, time and index in place.
    state.currentIndex = 1 - state.currentIndex;
    state.origin[0] = step.originX;
    state.origin[1] = step.originZ;
    state.extent[0] = state.extent[1] = kWakeExtent;
    state.lastTime = t;
    state.valid = true;
    return true;
}

WaterUniformsGPU MakeWaterUniforms(
    const WaterBody& body, const Math::Matrix4x4& world, float exposureScale, bool hdr, bool shadows)
{
    WaterUniformsGPU block;
    block.absorption[0] = body.absorption.x;
    block.absorption[1] = body.absorption.y;
    block.absorption[2] = body.absorption.z;
    // The floor keeps the depth positive even when a body is authored with zero.
    block.maxDepth = std::max(body.maxDepth, 0.05f);
    block.scattering[0] = body.scattering.x;
    block.scattering[1] = body.scattering.y;
    block.scattering[2] = body.scattering.z;
    block.roughness = body.roughness;
    block.normalStrength = body.normalStrength;
    block.reflectionIntensity = body.reflectionIntensity;
    block.reflectionRotation = body.reflectionRotation;
    block.moduleIntensity = body.moduleIntensity;
    block.exposureScale = exposureScale;
    block.hdr = hdr ? 1.0f : 0.0f;
    block.shadows = shadows ? 1.0f : 0.0f;

    // The capture offset follows the entity's transform, but the bounds are applied unrotated and
    // unscaled, so the box stays aligned to the world axes.
    const Math::Vector3 center = world.transformPoint(body.reflectionCaptureOffset);
    const Math::Vector3& bounds = body.reflectionBoundsSize;
    block.captureCenter[0] = center.x;
    block.captureCenter[1] = center.y;
    block.captureCenter[2] = center.z;
    block.boxProjection = body.reflectionBoxProjection ? 1.0f : 0.0f;
    // The box reaches 1.5 units below the capture point and its full height above.
    block.boxMin[0] = center.x - bounds.x * 0.5f;
    // With center.y = 10 and bounds.y = 4 the box spans 8.5 to 14, which is 1.5 taller than
    // bounds.y.
    block.boxMin[1] = center.y - 1.5f;
    block.boxMin[2] = center.z - bounds.z * 0.5f;
    block.boxMax[0] = center.x + bounds.x * 0.5f;
    block.boxMax[1] = center.y + bounds.y;
    block.boxMax[2] = center.z + bounds.z * 0.5f;
    for (size_t i = 0; i < body.impacts.size(); ++i) {
        const Math::Vector4& impact = body.impacts[i];
        block.impacts[i][0] = impact.x;
        block.impacts[i][1] = impact.y;
        block.impacts[i][2] = impact.z;
        block.impacts[i][3] = impact.w;
    }
    block.ocean = body.ocean ? 1.0f : 0.0f;
    block.oceanWaveScale = body.oceanWaveScale;
    block.oceanWaveHeight = body.oceanWaveHeight;
    block.surfaceY = world.m[13];
    return block;
}

bool WaterSurfacesPossible(bool offscreenColor, uint32_t sampleCount, bool colorTarget, bool snapshotTexture)
{
    // Sample counts 0 and 1 both pass as not multisampled; 2 or more rules water surfaces out.
    return offscreenColor && sampleCount < 2 && colorTarget && snapshotTexture;
}

// surfacesPossible must be set beforehand. Results are cleared before it is tested, so a frame
// without water surfaces keeps nothing stale. The collected pointers are non-owning and depend on
// the scene keeping its entities alive.
void CollectWaterFrame(const Scene& scene, const FrameGatherContext& gather,
    std::span<const Math::Vector4> frustumPlanes, WaterFrameState& state)
{
    state.bodies.clear();
    state.rainRefractionRequest = false;
    if (!state.surfacesPossible)
        return;
    for (const auto& owned : scene.getEntities()) {
        Entity* entity = owned.get();
        if (!entity->isActiveInHierarchy())
            continue;
        const auto* renderer = entity->getComponent<MeshRenderer>();
        if (!renderer || !renderer->isEnabled())
            continue;
        if (const auto* water = entity->getComponent<WaterBody>(); water && water->isEnabled()) {
            if (!renderer->isVisibleInCamera() || gather.skipsEntity(entity))
                continue;
            Math::Vector3 center, size;
            ResolveRendererBounds(entity, renderer, center, size);
            if (IsAABBInFrustum(frustumPlanes, center, size))
                state.bodies.push_back(entity);
            // An entity with an enabled WaterBody never reaches the material test, even when
            // culled; one whose WaterBody is disabled is treated as an ordinary renderer.
            continue;
        }
        // One match settles the request, but the loop goes on because later entities may still be
        // water bodies.
        if (state.rainRefractionRequest)
            continue;
        for (const auto& material : renderer->getMaterials()) {
            if (material && material->effectFlag3 && material->effectAmount > 0.001f) {
                state.rainRefractionRequest = true;
                break;
            }
        }
    }
}

// Without a split the plan keeps its default values.
GlassBreakPlan PlanGlassBreak(const WaterFrameState& state, bool spatialCapture, bool depthCopyExists)
{
    GlassBreakPlan plan;
    plan.split = state.glassBreak();
    if (!plan.split)
        return plan;
    const bool depthReaders = !state.bodies.empty() || state.refractionData;
    plan.copyDepth = depthReaders && depthCopyExists;
    // Storing depth is needed by more users than copying it: a spatial capture with no bodies and
    // no refractionData gives storeDepth true and copyDepth false.
    plan.storeDepth = spatialCapture || depthReaders;
    return plan;
}

} // namespace Solvarin
