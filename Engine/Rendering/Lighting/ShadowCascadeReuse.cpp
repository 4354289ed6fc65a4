// Atlas tiles that still hold their depth: a cascade whose inputs did not change since this pass drew or
// copied it is neither cleared nor drawn nor copied again.
#include "Rendering/Shadows/ShadowRenderPass.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/Frame/MainPass/MainPassRules.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Visibility/FrameInstancing.h"
#include "Rendering/Visibility/MaterialClassification.h"

#include <cstring>

namespace Solvarin {

namespace {

struct KeyHasher {
    uint64_t h = 0x6a09e667f3bcc909ull;

    void add(uint64_t v)
    {
        h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
    }
    void add(const void* p) { add(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }
    void bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            add(word);
        }
        uint64_t tail = 0;
        std::memcpy(&tail, p + i, size - i);
        add(tail ^ (uint64_t(size) << 56));
    }
};

/// Instance records read back per frame at most: past that, hashing them costs more than it saves.
constexpr uint64_t kMaxHashedInstanceBytes = uint64_t(1) << 20;

/// Depth drawn with this material depends on nothing but the geometry, its placement and the light.
bool fixedDepthMaterial(const Material* material)
{
    if (!material)
        return true;
    return !IsCutoutMaterial(material) && !material->windEnabled && !material->lodFadeEnabled
        && !material->billboardEnabled && !material->ditherEnabled;
}

} // namespace

uint64_t ShadowRenderPass::cascadeZeroContentKey(
    const CascadedSlice& cascade, const std::vector<InstancedShadowDraw>& draws)
{
    m_keyReferences.clear();
    auto keep = [this](const std::shared_ptr<const void>& object) {
        if (m_keyReferences.empty() || m_keyReferences.back() != object)
            m_keyReferences.push_back(object);
    };
    // Casters are sorted static first, so one that rules the key out is usually late: look before hashing.
    for (uint32_t index : m_casters.allCasters[0]) {
        if (index >= m_casters.entries.size())
            continue;
        const ShadowCasterEntry& e = m_casters.entries[index];
        if (!e.staticCaster || e.movedThisFrame || e.gpuSkinned || e.cutout || !fixedDepthMaterial(e.material.get()))
            return 0;
    }
    KeyHasher key;
    key.bytes(cascade.viewProjection.m, sizeof(cascade.viewProjection.m));
    key.add(m_pipelines[Directional].base.get());
    key.add(m_pipelines[Directional].instanced.get());
    key.add(m_clearPipeline.get());
    for (uint32_t index : m_casters.allCasters[0]) {
        if (index >= m_casters.entries.size())
            continue;
        const ShadowCasterEntry& e = m_casters.entries[index];
        keep(e.vertexBuffer);
        keep(e.indexBuffer);
        key.add(e.vertexBuffer.get());
        key.add(e.indexBuffer.get());
        key.add(e.indexCount);
        key.add(static_cast<uint64_t>(MainPassCullMode(e.material.get())));
        key.bytes(e.worldMatrix.m, sizeof(e.worldMatrix.m));
    }
    key.add(0xd1b54a32d192ed03ull);
    if (!m_pipelines[Directional].instanced)
        return key.h == 0 ? 1 : key.h;
    uint64_t hashed = 0;
    for (const InstancedShadowDraw& d : draws) {
        const Mesh* mesh = d.mesh;
        const Material* material = d.material.get();
        if (d.instanceCount == 0)
            continue;
        if (!mesh || !mesh->vertexBuffer || !mesh->indexBuffer || !d.instanceBuffer || d.billboard
            || !fixedDepthMaterial(material))
            return 0;
        const uint64_t bytes = uint64_t(d.instanceCount) * kInstanceRecordBytes;
        hashed += bytes;
        if (hashed > kMaxHashedInstanceBytes)
            return 0;
        const auto* records = static_cast<const uint8_t*>(d.instanceBuffer->contents());
        if (!records || d.instanceOffset > d.instanceBuffer->length()
            || bytes > d.instanceBuffer->length() - d.instanceOffset)
            return 0;
        keep(mesh->vertexBuffer);
        keep(mesh->indexBuffer);
        key.add(mesh->vertexBuffer.get());
        key.add(mesh->indexBuffer.get());
        key.add(mesh->indices.size());
        key.add(static_cast<uint64_t>(MainPassCullMode(material)));
        key.bytes(&d.localBoundsCenter, sizeof(d.localBoundsCenter));
        key.bytes(&d.localBoundsSize, sizeof(d.localBoundsSize));
        key.add(d.instanceCount);
        key.bytes(records + d.instanceOffset, static_cast<size_t>(bytes));
    }
    return key.h == 0 ? 1 : key.h;
}

bool ShadowRenderPass::atlasHolds(size_t cascade, const ShadowAtlasTile& tile, uint64_t key) const
{
    const HeldCascade& held = m_held[cascade & 3];
    return held.valid && m_heldAtlas == m_atlasTexture.get() && tile.valid && held.x == tile.x
        && held.y == tile.y && held.size == tile.size && held.layer == tile.layer && held.key == key;
}

void ShadowRenderPass::holdAtlasTile(size_t cascade, const ShadowAtlasTile& tile, uint64_t key)
{
    if (m_heldAtlas != m_atlasTexture.get()) {
        m_held = {};
        m_heldAtlas = m_atlasTexture.get();
    }
    m_held[cascade & 3] = {tile.valid, tile.x, tile.y, tile.size, tile.layer, key};
}

void ShadowRenderPass::releaseAtlasRegion(const ShadowAtlasTile& tile)
{
    for (HeldCascade& held : m_held) {
        if (!held.valid || held.layer != tile.layer)
            continue;
        const bool apart = held.x >= tile.x + tile.size || tile.x >= held.x + held.size
            || held.y >= tile.y + tile.size || tile.y >= held.y + held.size;
        if (!apart)
            held.valid = false;
    }
}

void ShadowRenderPass::watchFrameOutcome(GPU::CommandBuffer* commandBuffer)
{
    if (m_frameFailed->exchange(false))
        forgetHeldContent();
    if (commandBuffer)
        commandBuffer->addCompletedHandler([failed = m_frameFailed](GPU::CommandBuffer& done) {
            if (done.status() == GPU::CommandBufferStatus::Error)
                failed->store(true);
        });
}

void ShadowRenderPass::forgetHeldContent()
{
    m_held = {};
    m_heldAtlas = nullptr;
    m_heldReferences.clear();
    m_keyReferences.clear();
    m_cacheValid = {};
}

} // namespace Solvarin
