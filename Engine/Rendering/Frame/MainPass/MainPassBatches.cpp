// The main pass's instanced batches: each view batch drawn from the frame slot's instance buffer with the
// same per-draw rules as single entities.
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/MainPass/MainPassDraw.h"

#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/Resources/StaticLightmapEncoding.h"
#include "Rendering/Visibility/FrameInstancing.h"

namespace Solvarin {

namespace {

/// What the main pass needs of one batch, from either list.
struct BatchView {
    // Both pointers of this kind (material and the two paths) borrow from the list element the
    // view was built from, so a view must not outlive that element or a change to its list.
    Mesh* mesh = nullptr;
    const std::shared_ptr<Material>* material = nullptr;
    bool transparent = false;
    bool usesLightmap = false;
    bool receiveShadows = false;
    const std::string* lightmapPath = nullptr;
    const std::string* shadowmaskPath = nullptr;
    Math::Vector3 localBoundsCenter, localBoundsSize;
    uint32_t instanceCount = 0;
    bool billboard = false;
};

// The braces fill BatchView by position. The three neighbouring flags (transparent, usesLightmap,
// receiveShadows) would swap without a compile error if the order here and in the struct drifted
// apart, so a new field must go into the struct and both overloads at the same place.
BatchView viewOf(const InstancedDraw& record)
{
    return {record.drawMesh, &record.material, record.transparent != 0, record.usesLightmap != 0,
        record.receiveShadows != 0, &record.lightmapPath, &record.shadowmaskPath, record.localBoundsCenter,
        record.localBoundsSize, record.instanceCount, record.isBillboard};
}

BatchView viewOf(const InstanceBatchGPU& batch)
{
    return {batch.drawMesh, &batch.material, batch.transparent != 0, batch.usesLightmap != 0,
        batch.receiveShadows != 0, &batch.lightmapPath, &batch.shadowmaskPath, batch.localBoundsCenter,
        batch.localBoundsSize, batch.instanceCount, batch.isBillboard};
}

} // namespace

// Draws the batches that match both flags: `transparent` picks the batch kind, and
// `projectTransparent` then picks between project-transparent materials and the rest. With GPU
// culling the instance count comes from the indirect buffer, otherwise from the record. Bindings
// go through the cache in `state`, which the entity draws share.
void RendererFrameStages::drawInstanceBatches(
    Renderer& self, FrameContext& frame, MainPassState& state, bool transparent, bool projectTransparent)
{
    const FrameInstancing& instancing = frame.instancing;
    // The records live in the slot's instance buffer; a frame whose buffer could not be had draws no batch.
    if (!instancing.instanceBuffer)
        return;
    const FrameCullingState& culling = frame.culling;
    // All three are needed: the culled path reads its instances from `current` and its draw
    // arguments from `indirectBuffer`. If either is absent, the loop falls back to the unculled
    // list.
    const bool culled = culling.gpuCullingActive && culling.current && culling.indirectBuffer;
    const size_t count = culled ? instancing.batches.size() : instancing.draws.size();
    const bool staticLightingOn = state.draw.staticLightingEnabled;
    const bool bakeDirect = state.draw.bakeDirect;
    auto& cache = state.cache;
    for (size_t index = 0; index < count; ++index) {
        // `index` refers to whichever list was chosen here, and the draw calls below use it again
        // on that same list.
        const BatchView record = culled ? viewOf(instancing.batches[index]) : viewOf(instancing.draws[index]);
        Mesh* mesh = record.mesh;
        if (!mesh || record.instanceCount == 0 || record.transparent != transparent)
            continue;
        const std::shared_ptr<Material>& material = *record.material;
        const bool projectTransparentMaterial = IsProjectTransparentMaterial(material.get());
        // Set before the filter below, so a call that skips project-transparent batches still
        // leaves word that one exists.
        state.projectTransparentSeen = state.projectTransparentSeen || projectTransparentMaterial;
        if (projectTransparentMaterial != projectTransparent)
            continue;
        if (!mesh->uploaded)
            self.uploadMesh(mesh);
        // Checked after the upload attempt, since the buffers can still be missing then. Such a
        // batch is left out without touching the encoder.
        if (!mesh->vertexBuffer || !mesh->indexBuffer || mesh->indices.empty())
            continue;

        // A fresh record for each batch keeps values from leaking between draws. The fields not
        // set here hold their defaults: not skinned, no wounds, and a zero probe record, which
        // means no probe lighting.
        MainPassDraw draw;
        draw.mesh = mesh;
        draw.material = material;
        draw.transparent = transparent;
        draw.instanced = true;
        draw.lightmapped = record.usesLightmap;
        draw.receiveShadows = record.receiveShadows;
        StaticLightingDrawGPU& lighting = draw.staticLighting;
        lighting.boundsCenter[0] = record.localBoundsCenter.x;
        lighting.boundsCenter[1] = record.localBoundsCenter.y;
        lighting.boundsCenter[2] = record.localBoundsCenter.z;
        lighting.boundsSize[0] = record.localBoundsSize.x;
        lighting.boundsSize[1] = record.localBoundsSize.y;
        lighting.boundsSize[2] = record.localBoundsSize.z;
        lighting.billboard = record.billboard ? 1.0f : 0.0f;
        // Each instance carries its own atlas placement; the draw's scale-offset stays neutral.
        lighting.instanceStaticLighting = record.usesLightmap ? 1.0f : 0.0f;
        // With static lighting off both textures stay null, so black and white are bound in their
        // place and `lightmapBound` is not set here.
        if (staticLightingOn) {
            draw.lightmap = self.staticLighting().resolveTexture(*record.lightmapPath);
            draw.shadowmask = self.staticLighting().resolveTexture(*record.shadowmaskPath);
        }
        if (draw.lightmap) {
            lighting.lightmapBound = 1.0f;
            // One float carries two facts: an encoding flag of f is sent as f, or as f + 10 when
            // the scene bakes direct light.
            lighting.lightmapEncoding
                = ResolveStaticLightmapEncodingFlag(*record.lightmapPath) + (bakeDirect ? 10.0f : 0.0f);
        }
        // This comes before the vertex buffers, so a draw with no usable pipeline or project
        // shader is dropped before its geometry is bound.
        if (!BindMainPassDraw(cache, state.draw, draw))
            continue;

        cache.setVertexBuffer(mesh->vertexBuffer, 0, 0);
        if (self.m_cameraUniformBuffer)
            cache.setVertexBuffer(self.m_cameraUniformBuffer, 0, 2);
        const uint32_t indexCount = static_cast<uint32_t>(mesh->indices.size());
        if (culled) {
            const InstanceBatchGPU& batch = instancing.batches[index];
            // `firstInstance` counts records while the binding wants bytes: a batch starting at
            // instance 100 is bound 100 * kInstanceRecordBytes into the buffer. The unculled
            // branch needs no scaling because `instanceOffset` is passed as it stands.
            cache.setVertexBuffer(culling.current, size_t(batch.firstInstance) * kInstanceRecordBytes, 1);
            // Arguments lie 20 bytes apart in batch order, so batch 3 reads from byte 60.
            // Reordering or compacting `batches` without the indirect buffer would pair a mesh
            // with another batch's arguments.
            cache.encoder()->drawIndexedPrimitives(GPU::PrimitiveType::Triangle, GPU::IndexType::UInt32,
                mesh->indexBuffer, 0, culling.indirectBuffer, index * 20);
        } else {
            cache.setVertexBuffer(instancing.instanceBuffer, instancing.draws[index].instanceOffset, 1);
            cache.encoder()->drawIndexedPrimitives(GPU::PrimitiveType::Triangle, indexCount, GPU::IndexType::UInt32,
                mesh->indexBuffer, 0, record.instanceCount);
        }

        // The GPU decides how many culled instances draw; the figures count the batch's input.
        FrameStatistics& statistics = self.frameDriver().frameStatistics();
        statistics.drawnObjects += 1;
        statistics.drawnInstances += record.instanceCount;
        statistics.drawCalls += 1;
        // Widened before multiplying, so large batches do not wrap at 32 bits. A mesh of 36
        // indices drawn for 50 instances adds 12 * 50 = 600 triangles.
        statistics.triangles += static_cast<uint64_t>(record.instanceCount) * (indexCount / 3);
        statistics.vertices += static_cast<uint64_t>(record.instanceCount) * mesh->vertices.size();
        RecordMainPassCategory(statistics.categories, material.get(), indexCount / 3, transparent, false);
    }
}

} // namespace Solvarin
