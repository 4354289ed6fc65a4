#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

namespace Solvarin {

struct ExtensionFrameTargets;

namespace GPU {
class ComputePipelineState;
class RenderCommandEncoder;
class Texture;
} // namespace GPU

class Entity;
class Renderer;
class Scene;
struct FrameContext;
struct GpuMemoryDiagnostics;
struct MainPassDrawFrame;
struct MainPassState;
struct ShadowPassStats;
struct SortedFrameTargets;

/// The stages of the renderer's frame, each beside the pass it runs (Frame, Passes, Lighting). A friend of
/// `Renderer`: the stages read and write its private state, and only the frame code calls them.
class RendererFrameStages {
public:
    /// The frame clock and index; drains the slots after a GPU recovery. False without a scene, before
    /// `initialize`, without a layer for a non-capture view or once submission stopped.
    static bool beginFrame(Renderer& self, FrameContext& frame);
    /// The scene's render data, finished material pipelines, texture streaming and the probe volume.
    static void prepareSceneData(Renderer& self, FrameContext& frame);
    /// The camera, the view's size, pool and targets and its matrices; false when the frame ends there.
    static bool setupView(Renderer& self, FrameContext& frame);
    /// The upscaler's sub-pixel jitter on the view's projection.
    static void applyProjectionJitter(Renderer& self, FrameContext& frame);
    /// Stage 8: the view's portal result after the visibility grace, and its frame statistics
    /// (Rendering/Frame/PortalVisibilityStage.cpp).
    static void resolvePortalVisibility(Renderer& self, FrameContext& frame);
    /// The drawable (or the capture texture) and the frame slot, waiting for the slot's last command buffer.
    static bool acquireFrameTarget(Renderer& self, FrameContext& frame);
    /// The frame's labelled command buffer; false (logged) when the queue gives none.
    static bool createFrameCommandBuffer(Renderer& self, FrameContext& frame);
    /// Texture residency, then the visible entities, their mesh uploads and the instanced batches.
    static void gatherFrame(Renderer& self, FrameContext& frame);
    /// The frame's instanced batches and its slot's instance buffer
    /// (Rendering/Frame/Uploads/FrameInstanceBuffer.cpp).
    static void buildFrameInstances(Renderer& self, FrameContext& frame);
    /// The frame's lighting inputs and frame uniforms, then the slot's sun buffer from the main light.
    static void prepareFrameLightingStage(Renderer& self, FrameContext& frame);
    /// Stage 17: the shadow pass renders the frame's shadow maps (Rendering/Lighting/ShadowPassExecute.cpp).
    static void encodeShadowMaps(Renderer& self, FrameContext& frame);
    /// The shadow pass's totals and per-cascade counts into the frame statistics.
    static void recordShadowPassStatistics(Renderer& self, const ShadowPassStats& stats);
    /// The main scene pass; false when the frame ends there.
    static bool encodeMainScenePass(Renderer& self, FrameContext& frame);
    /// Water surfaces can be drawn this frame; otherwise water bodies are ordinary meshes.
    static bool waterSurfacesPossible(Renderer& self, const FrameContext& frame);
    /// Stage 24: visible water bodies, rain-refraction request, ocean, displacers, wake and depth copy.
    static void prepareWaterFrame(Renderer& self, FrameContext& frame);
    /// Main pass steps 9-12 on `encoder` (the "Main Scene" encoder); returns the encoder drawing continues
    /// in, null when a render encoder could not be made.
    static GPU::RenderCommandEncoder* encodeRefractionSplit(
        Renderer& self, FrameContext& frame, MainPassState& state, GPU::RenderCommandEncoder* encoder);
    /// Stage 24's ocean step, displacer capture and wave queries (Rendering/Frame/MainPass/WaterFrame.cpp).
    static void stepOceanFrame(Renderer& self, FrameContext& frame);
    /// Stage 28 "Ocean camera and wave motion": the ocean surfaces' motion into the velocity target.
    static void encodeOceanMotion(Renderer& self, FrameContext& frame);
    /// The visible water bodies as water surfaces, through the binding cache.
    static void drawWaterSurfaces(Renderer& self, FrameContext& frame, MainPassState& state);
    /// Builds the main-pass and prepass pipelines the scene's draws will need when the warm-up signature
    /// changed, then prints one "[PSOWarmup] " line; never in authoring mode.
    static void warmUpMainPipelines(Renderer& self, FrameContext& frame);
    /// The frame-wide inputs of the main pass's mesh draws.
    static void prepareMainPassDrawFrame(
        Renderer& self, FrameContext& frame, MainPassState& state, bool shadowDebug);
    /// What chooses the pipelines of the frame's main-pass draws, as the main pass will find it: the key's
    /// frame members, the prepass validity and the surface variant bits. `shadowDebug` and
    /// `screenTermsProduced` come from the environment block and the occlusion pass; no buffer is uploaded.
    /// The warm-up calls it before those passes ran (MainScenePass.cpp).
    static void prepareMainPassPipelineFrame(Renderer& self, const FrameContext& frame, MainPassDrawFrame& draw,
        bool shadowDebug, bool prepassValid, bool screenTermsProduced);
    /// The surface variant bits of the frame's main-pass draws (MainScenePass.cpp).
    static uint32_t mainPassFrameVariant(const Renderer& self, const FrameContext& frame,
        const MainPassDrawFrame& draw, bool screenTermsProduced);
    /// Uploads the sun's cascade block of the frame's main-pass draws to the frame slot (MainScenePass.cpp).
    static void prepareSunCascades(Renderer& self, const FrameContext& frame, MainPassDrawFrame& draw);
    /// Main-pass bindings made straight on the encoder once per encoder (steps 4 and 11 of the pass).
    static void bindMainPassFrameResources(
        Renderer& self, FrameContext& frame, MainPassState& state, bool throughCache);
    /// Draws the mesh renderers of single entities whose transparency and project-transparency match.
    static void drawEntityMeshes(
        Renderer& self, FrameContext& frame, MainPassState& state, bool transparent, bool projectTransparent);
    /// Draws the frame's instanced batches whose transparency and project-transparency match, each straight
    /// from the frame slot's instance buffer; nothing while the frame has no instance buffer
    /// (Rendering/Frame/MainPass/MainPassBatches.cpp).
    static void drawInstanceBatches(
        Renderer& self, FrameContext& frame, MainPassState& state, bool transparent, bool projectTransparent);
    /// Draws one entity's mesh renderer; false when nothing was drawn.
    static bool drawEntityMesh(
        Renderer& self, FrameContext& frame, MainPassState& state, Entity* entity, bool transparent);
    /// The composite into the frame's target; false when the frame ends there.
    static bool encodeFinalComposite(Renderer& self, FrameContext& frame);
    /// Calls the runtime overlay callback for frames with a runtime overlay.
    static void runOverlayCallback(Renderer& self, FrameContext& frame);
    /// Spatial capture stages (the export after the final image, the hand-over after the commit).
    static void encodeSpatialCaptureExport(Renderer& self, FrameContext& frame);
    /// Hands a committed capture frame over to the capture support.
    static void finishSpatialCapture(FrameContext& frame);
    /// Keeps the view's matrices and jitter for the next frame with temporal history.
    static void storeViewHistory(Renderer& self, FrameContext& frame);
    /// The handlers that read the frame's GPU timing and failures once its command buffer completed.
    static void addFrameCompletionHandlers(Renderer& self, FrameContext& frame);
    /// Presents the drawable (paced in the Game pool), commits the buffer into its slot and counts the frame.
    static void presentAndCommit(Renderer& self, FrameContext& frame);
    /// Ends a frame given up after its command buffer was made: ends the open encoder and commits the
    /// buffer without presenting, so its handlers run and its drawable goes back to the layer; no counter
    /// grows and the slot stays empty.
    static void abandonFrame(FrameContext& frame);
    /// Stores the CPU time of the frame's setup: from its camera resolution to the first pass, less the
    /// drawable and slot waits.
    static void finishFrameSetup(Renderer& self, FrameContext& frame);
    /// Stores the frame's CPU time from its camera resolution on, and the GPU layer's live bytes and
    /// working-set size.
    static void finishFrameTiming(Renderer& self, FrameContext& frame);
    /// Copies the finished frame's statistics into the host's render-statistics record.
    static void publishRenderStats(Renderer& self);
    /// Re-sizes the shadow atlas for the scene's shadow-casting directional lights and the quality settings.
    static void resizeShadowAtlas(Renderer& self, const Scene& scene);
    /// Stages 12, 27 and 35: the scene's module extensions at frame begin (no textures), after the main scene
    /// (the scene colour and depth) and at frame end (the final target, with the last scene colour as source).
    static void encodeFrameStartExtensions(Renderer& self, FrameContext& frame);
    static void encodeAfterSceneExtensions(Renderer& self, FrameContext& frame);
    static void encodeFrameEndExtensions(Renderer& self, FrameContext& frame);
    /// The engine-side context of an extension stage: the frame's scene, camera, times, render size,
    /// unjittered view-projection and command buffer; the stage's textures are left to the caller.
    static ExtensionFrameTargets extensionTargets(const Renderer& self, const FrameContext& frame, uint32_t stage);
    /// Stage 22: camera velocity reconstruction and the dynamic velocity overlay.
    static void encodeVelocityPasses(Renderer& self, FrameContext& frame);
    /// Stage 23: ambient occlusion and contact shadows at half size.
    static void encodeAmbientOcclusion(Renderer& self, FrameContext& frame);
    /// Ambient occlusion or contact shadows run this frame, given whether the prepass ran: the feature, the
    /// pipelines and the targets.
    static bool ambientOcclusionPossible(const Renderer& self, const FrameContext& frame, bool prepassRan);
    /// Stage 29: screen-space reflections, then volumetric fog (Frame/ReflectionsAndFog.cpp).
    static void encodeReflectionsAndFog(Renderer& self, FrameContext& frame);
    /// Trace, temporal stabilisation and composite into the post colour target; clears the reflection
    /// history when it does not run.
    static void encodeScreenSpaceReflections(Renderer& self, FrameContext& frame);
    /// The fog block, the light and camera history tests, the froxel build and the apply pass.
    static void encodeVolumetricFog(Renderer& self, FrameContext& frame);
    /// Stage 30: motion blur, then depth of field.
    static void encodeMotionBlurAndDepthOfField(Renderer& self, FrameContext& frame);
    /// Stage 31: the temporal upscale into the live output texture.
    static void encodeTemporalUpscale(Renderer& self, FrameContext& frame);
    /// Stage 32: the volume pass over the current colour when the scene has volume effects or the pass still
    /// holds resident frames; fills the volume statistics and the volumes timing group
    /// (Frame/VolumeEffectsStage.cpp).
    static void encodeVolumeEffects(Renderer& self, FrameContext& frame);
    /// Stage 33: the sorted extensions' items back to front into `color`, or into the pool's copy of it when
    /// `color` is the upscaler's output; returns the texture that holds the scene colour afterwards
    /// (Frame/SortedTransparency.cpp).
    static GPU::Ref<GPU::Texture> renderSortedTransparency(
        Renderer& self, FrameContext& frame, const GPU::Ref<GPU::Texture>& color);
    /// The sorted frame of stage 33 for `target`.
    static void fillSortedFrame(
        Renderer& self, const FrameContext& frame, const GPU::Ref<GPU::Texture>& target, SortedFrameTargets& record);
    /// Stage 34, first half: the bloom chain the composite reads.
    static void encodeBloom(Renderer& self, FrameContext& frame);
    /// Stage 18: parameters, buffers and the frustum phase; on any failure the batches become direct
    /// instanced draws.
    static void encodeInstanceFrustumCulling(Renderer& self, FrameContext& frame);
    /// One culling phase from the current visible buffer into the other one; false (nothing changed) when
    /// a buffer, the pipeline, the input or an encoder is missing.
    static bool dispatchInstanceCulling(Renderer& self, FrameContext& frame,
        const GPU::Ref<GPU::ComputePipelineState>& pipeline, bool hzb, bool early);
    /// The depth pyramid from the scene depth as it stands.
    static void buildDepthPyramid(Renderer& self, FrameContext& frame);
    /// Pyramid build and one occlusion phase, timed into the culling time.
    static void runInstanceOcclusionPhase(Renderer& self, FrameContext& frame, bool early);
    /// Stage 20: the depth-normal prepass, split around the early occlusion phase when it can be, then the
    /// late occlusion phase.
    static void encodeDepthPrepass(Renderer& self, FrameContext& frame);
    /// The depth prepass can run this frame: its plain pipeline and the targets it writes exist.
    static bool depthPrepassPossible(Renderer& self, const FrameContext& frame);
    /// The passes of the finished frame that read the prepass, as `PrepassReason` bits, and whether the
    /// main pass drew cutout geometry whose coverage the prepass settled (Rendering/Passes/DepthPrepass.cpp).
    static void recordPrepassReasons(Renderer& self, const FrameContext& frame);
    /// Stage 21: the decal buffer.
    static void encodeDecalBuffer(Renderer& self, FrameContext& frame);
    /// The report document of `GpuMemoryReport::dumpSnapshot` without the file.
    static nlohmann::json buildGpuMemoryReport(
        Renderer& self, Scene* scene, const GpuMemoryDiagnostics* diagnostics, uint64_t& deviceAfter);
    /// Stage 7: takes a pending request and makes the frame's diagnostics for it.
    static void takeGpuMemoryRequest(Renderer& self, FrameContext& frame);
    /// Stage 40: writes the report the frame's request asked for; a failure only logs.
    static void writeRequestedGpuMemoryReport(Renderer& self, FrameContext& frame);
};

} // namespace Solvarin
