// The main pass's instanced batches: each view batch drawn from the frame slot's instance buffer with the
// same per-draw rules as single entities.
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/MainPassDraw.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/Resources/StaticLightmapEncoding.h"
#include "Rendering/Visibility/FrameInstancing.h"

namespace Solvarin {

// Draws one group of batches per call: a record is used only when both its transparent flag and
// its material's project-transparent state match the arguments. Each match is described by a
// MainPassDraw, bound through the shared state cache and issued as one indexed draw, however many
// instances it holds.
void Renderer::drawInstanceBatches(
    FrameContext& frame, MainPassState& state, bool transparent, bool projectTransparent)
{
    const FrameInstancing& instancing = frame.instancing;
    // The records live in the slot's instance buffer; a frame whose buffer could not be had draws no batch.
    if (!instancing.instanceBuffer)
        return;
    const bool staticLightingOn = state.draw.staticLightingEnabled;
    const bool bakeDirect = state.draw.bakeDirect;
    auto& cache = state.cache;
    for (const InstancedDraw& record : instancing.draws) {
        Mesh* mesh = record.drawMesh;
        if (!mesh || record.instanceCount == 0 || (record.transparent != 0) != transparent)
            continue;
        const bool projectTransparentMaterial = IsProjectTransparentMaterial(record.material.get());
        // Noted before the filter below, so a call for the other group still records that such a
        // material was met among records with the requested transparent flag.
        state.projectTransparentSeen = state.projectTransparentSeen || projectTransparentMaterial;
        if (projectTransparentMaterial != projectTransparent)
            continue;
        // A mesh may arrive here without GPU data. The check after the upload drops it if buffers
        // are still missing or it has no indices.
        if (!mesh->uploaded)
            uploadMesh(mesh);
        if (!mesh->vertexBuffer || !mesh->indexBuffer || mesh->indices.empty())
            continue;

        MainPassDraw draw;
        draw.mesh = mesh;
        draw.material = record.material;
        draw.transparent = transparent;
        draw.instanced = true;
        draw.lightmapped = record.usesLightmap != 0;
        draw.receiveShadows = record.receiveShadows != 0;
        StaticLightingDrawGPU& lighting = draw.staticLighting;
        lighting.boundsCenter[0] = record.localBoundsCenter.x;
        lighting.boundsCenter[1] = record.localBoundsCenter.y;
        lighting.boundsCenter[2] = record.localBoundsCenter.z;
        lighting.boundsSize[0] = record.localBoundsSize.x;
        lighting.boundsSize[1] = record.localBoundsSize.y;
        lighting.boundsSize[2] = record.localBoundsSize.z;
        // Each instance carries its own atlas placement; the draw's scale-offset stays neutral.
        lighting.instanceStaticLighting = record.usesLightmap ? 1.0f : 0.0f;
        draw.lightmap = resolveStaticLightingTexture(record.lightmapPath);
        // Only the shadowmask depends on static lighting being on; the lightmap is resolved either
        // way.
        if (staticLightingOn)
            draw.shadowmask = resolveStaticLightingTexture(record.shadowmaskPath);
        if (draw.lightmap) {
            lighting.lightmapBound = 1.0f;
            // Two facts share one float: the encoding flag and, as an added 10, the direct-bake
            // state. A flag of 1 is sent as 1 without bakeDirect and as 11 with it.
            lighting.lightmapEncoding
                = ResolveStaticLightmapEncodingFlag(record.lightmapPath) + (bakeDirect ? 10.0f : 0.0f);
        }
        // Leaving here also skips the statistics, which therefore count only draws that were
        // issued.
        if (!BindMainPassDraw(cache, state.draw, draw))
            continue;

        cache.setVertexBuffer(mesh->vertexBuffer, 0, 0);
        // The draw passes no base instance, so the buffer offset is what selects this record's
        // range in the shared instance buffer.
        cache.setVertexBuffer(instancing.instanceBuffer, record.instanceOffset, 1);
        if (m_cameraUniformBuffer)
            cache.setVertexBuffer(m_cameraUniformBuffer, 0, 2);
        const uint32_t indexCount = static_cast<uint32_t>(mesh->indices.size());
        cache.encoder()->drawIndexedPrimitives(GPU::PrimitiveType::Triangle, indexCount, GPU::IndexType::UInt32,
            mesh->indexBuffer, 0, record.instanceCount);

        FrameStatistics& statistics = m_frameStatistics;
        statistics.drawnObjects += 1;
        statistics.drawnInstances += record.instanceCount;
        statistics.drawCalls += 1;
        // Widened before multiplying, since 50,000 instances of 100,000 triangles make
        // 5,000,000,000, beyond 32 bits. With 36 indices and 100 instances this adds 12 * 100 =
        // 1,200.
        statistics.triangles += static_cast<uint64_t>(record.instanceCount) * (indexCount / 3);
        statistics.vertices += static_cast<uint64_t>(record.instanceCount) * mesh->vertices.size();
        RecordMainPassCategory(statistics.categories, record.material.get(), indexCount / 3, transparent, false);
    }
}

} // namespace Solvarin
