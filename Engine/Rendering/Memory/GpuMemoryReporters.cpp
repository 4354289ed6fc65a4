// What the resource owners of this floor list into a GPU memory report.
#include "Rendering/Memory/GpuMemorySnapshot.h"

#include "Rendering/ClusteredLightingPass.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Shadows/ShadowRenderPass.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureDebugRegistry.h"

#include <string>

namespace Solvarin {

// Lists the buffers of every mesh in the live registry. A buffer that is already in the snapshot
// keeps its first entry and category, so meshes listed earlier under another category are not
// counted twice here. That makes the order of the collecting calls matter.
void Mesh::collectGpuMemory(GpuMemorySnapshot& snapshot)
{
    forEachLiveMesh([&snapshot](const Mesh& mesh) {
        // Each call below receives its own copy of extra, because the snapshot adds per-buffer
        // keys to it.
        const nlohmann::json extra = {{"mesh_identity", GpuMemorySnapshot::identityOf(&mesh)},
            {"coverage", "live_mesh_registry_outside_scene_inventory"}};
        snapshot.buffer(
            mesh.vertexBuffer.get(), "mesh_buffers/outside_scene", mesh.name + " vertices", extra);
        snapshot.buffer(mesh.indexBuffer.get(), "mesh_buffers/outside_scene", mesh.name + " indices", extra);
        snapshot.buffer(
            mesh.skinWeightBuffer.get(), "mesh_buffers/outside_scene", mesh.name + " skin weights", extra);
    });
}

// Reports each registered texture twice over: as an allocation with its size, and as a texture
// object with its path, source layout and resident range. The link between the two lets finish
// derive a usage class for the allocation from the references made to the object.
void Texture2D::collectGpuMemory(GpuMemorySnapshot& snapshot)
{
    TextureDebugRegistry::forEach([&snapshot](const Texture2D* object, const TextureDebugRecord& record) {
        // The registry holds only a weak handle. Locking it once keeps the GPU texture alive until
        // this record is done; an expired handle gives null.
        const std::shared_ptr<GPU::Texture> handle = record.handle.lock();
        snapshot.texture(handle.get(), "asset_textures", record.path,
            {{"approximate_payload_bytes", record.approxBytes}, {"srgb", record.srgb}});
        // Textures of another device are left out entirely. A record whose handle has expired
        // still goes on and is registered as not resident, with allocation identity 0.
        if (handle && handle->deviceBackend() != snapshot.deviceIdentity())
            return;
        const uint64_t objectIdentity = GpuMemorySnapshot::identityOf(object);
        const uint64_t allocationIdentity = GpuMemorySnapshot::allocationIdentityOf(handle.get());
        snapshot.registerTextureObject(objectIdentity,
            {{"path", record.path}, {"width", record.width}, {"height", record.height},
                {"mip_levels", record.mipLevels}, {"resident_quality", record.residentQuality},
                {"source_width", record.sourceWidth}, {"source_height", record.sourceHeight},
                {"source_mip_levels", record.sourceMipLevels},
                {"first_resident_mip", record.firstResidentMip},
                {"has_source_layout", record.hasSourceLayout}, {"srgb", record.srgb},
                {"approximate_payload_bytes", record.approxBytes}, {"object_identity", objectIdentity},
                {"resident", handle != nullptr}, {"allocation_identity", allocationIdentity}});
        // The link needs the allocation's entry, so the texture call above has to come first.
        // Identity 0 means there is no allocation to link to.
        if (allocationIdentity != 0)
            snapshot.linkTextureObject(allocationIdentity, objectIdentity);
    });
}

// Targets and buffers that do not exist arrive as null, which the snapshot skips, so no checks are
// needed here. Per-frame buffers are listed once for each frame slot, as each slot has its own
// allocation.
void ShadowRenderPass::collectGpuMemory(GpuMemorySnapshot& snapshot) const
{
    snapshot.texture(m_atlasTexture.get(), "shadows", "Shadow atlas");
    snapshot.texture(m_insetAtlasTexture.get(), "shadows", "Inset atlas");
    for (size_t tier = 0; tier < m_pointCubeTiers.size(); ++tier)
        snapshot.texture(m_pointCubeTiers[tier].get(), "shadows", "Point cube tier " + std::to_string(tier));
    for (size_t cascade = 0; cascade < m_cacheTexture.size(); ++cascade)
        snapshot.texture(
            m_cacheTexture[cascade].get(), "shadows", "Directional cache " + std::to_string(cascade));
    for (uint32_t slot = 0; slot < kFrameSlots; ++slot) {
        const std::string suffix = " slot " + std::to_string(slot);
        snapshot.buffer(m_insetFrameBuffers[slot].get(), "shadow_buffers", "Inset uniforms" + suffix);
        snapshot.buffer(m_slotSkinningBuffers[slot].get(), "shadow_buffers", "Skinning" + suffix);
        snapshot.buffer(m_cullArena.slotBuffers[slot].get(), "shadow_buffers", "Instance cull" + suffix);
        snapshot.buffer(m_countArena.slotBuffers[slot].get(), "shadow_buffers", "Instance counts" + suffix);
        snapshot.buffer(
            m_indirectArena.slotBuffers[slot].get(), "shadow_buffers", "Indirect arguments" + suffix);
    }
    // Buffers waiting for release still occupy memory, so they are counted, but under a category
    // of their own to keep them apart from those in use.
    for (const auto& retired : m_retiredBuffers) {
        for (const auto& buffer : retired)
            snapshot.buffer(buffer.get(), "pending_retirement", "Shadow scratch");
    }
}

// The caller's label goes in front of each name, so that several instances of the pass can be told
// apart in one report.
void ClusteredLightingPass::collectGpuMemory(GpuMemorySnapshot& snapshot, const std::string& label) const
{
    for (uint32_t slot = 0; slot < kFrameSlots; ++slot) {
        const std::string suffix = " slot " + std::to_string(slot);
        snapshot.buffer(m_headerBuffers[slot].get(), "cluster_buffers", label + " headers" + suffix);
        snapshot.buffer(m_lightIndexBuffers[slot].get(), "cluster_buffers", label + " indices" + suffix);
        snapshot.buffer(m_overflowBuffers[slot].get(), "cluster_buffers", label + " overflow" + suffix);
    }
}

} // namespace Solvarin
