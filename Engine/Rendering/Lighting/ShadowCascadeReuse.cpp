// Shadow targets that still hold their depth: a cascade tile, a spot or area tile or a point light's cube
// faces whose inputs did not change since this pass drew or copied them are neither cleared nor drawn nor
// copied again.
#include "Rendering/Shadows/ShadowRenderPass.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/Frame/MainPass/MainPassRules.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Visibility/FrameInstancing.h"
#include "Rendering/Visibility/MaterialClassification.h"

#include <algorithm>
#include <cstring>

namespace Solvarin {

namespace {

// Order-sensitive 64-bit running hash behind the content keys. Each value is mixed into the state
// left by the earlier ones, so the same values in another order give another result, and inputs
// have to be added in a fixed order.
struct KeyHasher {
    uint64_t h = 0x6a09e667f3bcc909ull;

    void add(uint64_t v)
    {
        h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
    }
    void add(const void* p) { add(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }
    // Takes eight bytes at a time, then adds the zero to seven bytes left over, with the low byte
    // of the size in the top byte. A 28-byte array becomes three words and a four-byte tail marked
    // with 28. Raw bytes count, so 0.0 and -0.0 hash differently, which costs no more than a
    // redraw.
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

/// Adds the listed casters' meshes, cull modes and placements to the key, then a separator.
template<typename Keep>
void hashCasters(KeyHasher& key, const std::vector<ShadowCasterEntry>& entries,
    const std::vector<uint32_t>& indices, Keep&& keep)
{
    for (uint32_t index : indices) {
        if (index >= entries.size())
            continue;
        const ShadowCasterEntry& e = entries[index];
        // The key holds bare addresses. Handing the shared pointers to `keep` lets the owner of
        // the key keep these buffers alive; otherwise a freed buffer's address could be given to a
        // new one and an old key would match different geometry.
        keep(e.vertexBuffer);
        keep(e.indexBuffer);
        key.add(e.vertexBuffer.get());
        key.add(e.indexBuffer.get());
        key.add(e.indexCount);
        key.add(static_cast<uint64_t>(MainPassCullMode(e.material.get())));
        key.bytes(e.worldMatrix.m, sizeof(e.worldMatrix.m));
    }
    // Marks the end of the list, so that casters cannot run together with whatever is hashed next.
    key.add(0xd1b54a32d192ed03ull);
}

/// Adds the instanced draws to the key; false when one of them rules a fixed key out.
template<typename Keep>
bool hashInstancedDraws(KeyHasher& key, const std::vector<InstancedShadowDraw>& draws, Keep&& keep)
{
    // Running total over the whole list, so the byte limit applies to all draws together. If a
    // record took 64 bytes, 16384 instances would just fit and one more would return false.
    uint64_t hashed = 0;
    for (const InstancedShadowDraw& d : draws) {
        const Mesh* mesh = d.mesh;
        const Material* material = d.material.get();
        // Comes before the checks below, so an empty draw without a mesh or buffer does not rule
        // the key out.
        if (d.instanceCount == 0)
            continue;
        if (!mesh || !mesh->vertexBuffer || !mesh->indexBuffer || !d.instanceBuffer || d.billboard
            || !fixedDepthMaterial(material))
            return false;
        const uint64_t bytes = uint64_t(d.instanceCount) * kInstanceRecordBytes;
        hashed += bytes;
        if (hashed > kMaxHashedInstanceBytes)
            return false;
        const auto* records = static_cast<const uint8_t*>(d.instanceBuffer->contents());
        // The offset is checked first so that the subtraction cannot wrap, and no sum is formed
        // that could overflow. With a length of 1000 and an offset of 900, a 200-byte range fails
        // because 200 > 100.
        if (!records || d.instanceOffset > d.instanceBuffer->length()
            || bytes > d.instanceBuffer->length() - d.instanceOffset)
            return false;
        keep(mesh->vertexBuffer);
        keep(mesh->indexBuffer);
        key.add(mesh->vertexBuffer.get());
        key.add(mesh->indexBuffer.get());
        key.add(mesh->indices.size());
        key.add(static_cast<uint64_t>(MainPassCullMode(material)));
        key.bytes(&d.localBoundsCenter, sizeof(d.localBoundsCenter));
        key.bytes(&d.localBoundsSize, sizeof(d.localBoundsSize));
        key.add(d.instanceCount);
        // Instance placements enter by content, not by buffer address, so the same records in
        // another buffer give the same key. That is also why the instance buffer is not passed to
        // `keep`.
        key.bytes(records + d.instanceOffset, static_cast<size_t>(bytes));
    }
    return true;
}

} // namespace

// Returns a key for everything that shapes the first cascade's depth, or 0 when no fixed key is
// possible. The objects behind the hashed mesh addresses are gathered in m_keyReferences, which
// the next key method clears, so they must be taken over before then.
uint64_t ShadowRenderPass::cascadeZeroContentKey(
    const CascadedSlice& cascade, const std::vector<InstancedShadowDraw>& draws)
{
    m_keyReferences.clear();
    auto keep = [this](const std::shared_ptr<const void>& object) { keepForKey(object); };
    // Casters are sorted static first, so one that rules the key out is usually late: look before hashing.
    for (uint32_t index : m_casters.allCasters[0]) {
        if (index >= m_casters.entries.size())
            continue;
        const ShadowCasterEntry& e = m_casters.entries[index];
        // Both flags are needed: staticCaster describes the kind of caster, while movedThisFrame
        // catches one of that kind whose transform changed this frame.
        if (!e.staticCaster || e.movedThisFrame || e.gpuSkinned || e.cutout || !fixedDepthMaterial(e.material.get()))
            return 0;
    }
    KeyHasher key;
    key.bytes(cascade.viewProjection.m, sizeof(cascade.viewProjection.m));
    key.add(m_pipelines[Directional].base.get());
    key.add(m_pipelines[Directional].instanced.get());
    key.add(m_clearPipeline.get());
    hashCasters(key, m_casters.entries, m_casters.allCasters[0], keep);
    if (m_pipelines[Directional].instanced && !hashInstancedDraws(key, draws, keep))
        return 0;
    // Zero is reserved for "no key", so a hash that happens to be 0 is returned as 1.
    return key.h == 0 ? 1 : key.h;
}

uint64_t ShadowRenderPass::pointCubeContentKey(const Math::Vector3& eye, float nearPlane, float farPlane,
    uint32_t faceSize, const GPU::Texture* tier, uint32_t baseSlice, const std::vector<uint32_t>& casterIndices)
{
    m_keyReferences.clear();
    auto keep = [this](const std::shared_ptr<const void>& object) { keepForKey(object); };
    // Unlike a cascade's cache, a dynamic caster may take part: its placement is in the key.
    for (uint32_t index : casterIndices) {
        const ShadowCasterEntry& e = m_casters.entries[index];
        // The key sees buffer addresses and a matrix, not vertices, so a change of pose would go
        // unnoticed. Any caster with a skinned renderer is therefore refused, even when it is not
        // skinned on the GPU.
        if (e.gpuSkinned || e.skinnedRenderer || e.cutout || !fixedDepthMaterial(e.material.get()))
            return 0;
    }
    KeyHasher key;
    // Holding the face size as a float too leaves the array without padding, so no undefined bytes
    // reach the hash.
    const float light[6] = {eye.x, eye.y, eye.z, nearPlane, farPlane, float(faceSize)};
    key.bytes(light, sizeof(light));
    key.add(tier);
    key.add(baseSlice);
    key.add(m_pipelines[Point].base.get());
    key.add(m_pipelines[Point].instanced.get());
    hashCasters(key, m_casters.entries, casterIndices, keep);
    if (m_pipelines[Point].instanced && m_instancedSource) {
        // The instanced draws are hashed as a separate value, which instancedDrawsKey can share
        // between all cubes and local tiles instead of reading the records again for each.
        uint64_t instanced = 0;
        if (!instancedDrawsKey(instanced))
            return 0;
        key.add(instanced);
    }
    return key.h == 0 ? 1 : key.h;
}

// Key for one spot or area tile, or 0 when the plan has no record or a caster, instanced draw or
// material rules it out. As the tile rectangle and layer are hashed, the same light moved to
// another place in the atlas gets a new key.
uint64_t ShadowRenderPass::localTileContentKey(const LocalTilePlan& plan)
{
    m_keyReferences.clear();
    if (!plan.record)
        return 0;
    auto keep = [this](const std::shared_ptr<const void>& object) { keepForKey(object); };
    for (uint32_t index : plan.casters) {
        const ShadowCasterEntry& e = m_casters.entries[index];
        if (e.gpuSkinned || e.skinnedRenderer || e.cutout || !fixedDepthMaterial(e.material.get()))
            return 0;
    }
    const PipelineSet& set = m_pipelines[plan.kind];
    // Baked static lights draw no instanced casters.
    const bool instanced
        = !plan.bakedStatic && set.instanced && m_instancedSource && !m_instancedSource->empty();
    KeyHasher key;
    key.bytes(plan.record->viewProjection, sizeof(plan.record->viewProjection));
    const uint32_t placement[7] = {plan.tile.x, plan.tile.y, plan.tile.size, plan.tile.layer,
        static_cast<uint32_t>(plan.kind), plan.bakedStatic ? 1u : 0u, instanced ? 1u : 0u};
    key.bytes(placement, sizeof(placement));
    key.add(set.base.get());
    key.add(set.instanced.get());
    key.add(m_clearPipeline.get());
    hashCasters(key, m_casters.entries, plan.casters, keep);
    if (instanced) {
        uint64_t part = 0;
        if (!instancedDrawsKey(part))
            return 0;
        key.add(part);
    }
    return key.h == 0 ? 1 : key.h;
}

// Hashes the shared instanced draws once and answers from the stored result while
// m_instancedKeyMade is set. A refusal is remembered as well, and then `hash` is left untouched.
bool ShadowRenderPass::instancedDrawsKey(uint64_t& hash)
{
    if (!m_instancedKeyMade) {
        m_instancedKeyMade = true;
        m_instancedKeyReferences.clear();
        auto keep = [this](const std::shared_ptr<const void>& object) {
            // Only neighbours are compared, which is cheap and enough to shorten runs: A A B A is
            // stored as A B A. Extra entries do no harm, since the list just keeps objects alive.
            if (m_instancedKeyReferences.empty() || m_instancedKeyReferences.back() != object)
                m_instancedKeyReferences.push_back(object);
        };
        KeyHasher key;
        m_instancedKeyUsable = m_instancedSource && hashInstancedDraws(key, *m_instancedSource, keep);
        m_instancedKey = key.h;
    }
    if (!m_instancedKeyUsable)
        return false;
    // Each key needs its own references, because m_keyReferences can be moved into a held record.
    // The shared list is therefore copied and stays complete for the next light.
    for (const auto& object : m_instancedKeyReferences)
        keepForKey(object);
    hash = m_instancedKey;
    return true;
}

bool ShadowRenderPass::tileHolds(const TileRect& tile, uint64_t key) const
{
    if (m_heldAtlas != m_atlasTexture.get())
        return false;
    // The first record for the rectangle decides. holdLocalTiles only appends, so an older record
    // of the same tile has to be dropped through releaseAtlasRegion first, or it would hide the
    // new one.
    for (const HeldTile& held : m_heldTiles)
        if (held.tile == tile)
            return held.key == key;
    return false;
}

void ShadowRenderPass::holdLocalTiles()
{
    // Must run before the records are added: a later call that noticed a new atlas would wipe
    // them.
    followAtlas();
    for (LocalTilePlan& plan : m_localTiles)
        if (plan.active && !plan.kept && plan.key != 0)
            m_heldTiles.push_back({plan.tile, plan.key, std::move(plan.references)});
}

bool ShadowRenderPass::anyLocalTileKept() const
{
    return std::any_of(
        m_localTiles.begin(), m_localTiles.end(), [](const LocalTilePlan& p) { return p.kept; });
}

// Ties the held cascades and tiles to the current atlas texture: when another one is in use, every
// such record is dropped. Cubes are not touched, as they live in the tier textures.
void ShadowRenderPass::followAtlas()
{
    if (m_heldAtlas == m_atlasTexture.get())
        return;
    m_held = {};
    m_heldTiles.clear();
    m_heldAtlas = m_atlasTexture.get();
}

void ShadowRenderPass::keepForKey(const std::shared_ptr<const void>& object)
{
    if (m_keyReferences.empty() || m_keyReferences.back() != object)
        m_keyReferences.push_back(object);
}

bool ShadowRenderPass::cubeHolds(const GPU::Texture* tier, uint32_t baseSlice, uint64_t key) const
{
    // At most one record matches, because holdCube removes the slot's earlier record before adding
    // a new one.
    for (const HeldCube& held : m_heldCubes)
        if (held.texture.get() == tier && held.baseSlice == baseSlice)
            return held.key == key;
    return false;
}

// Records what a cube slot now contains and takes over m_keyReferences, so it has to be called
// before another key is made. A key of 0 just removes the slot's old record.
void ShadowRenderPass::holdCube(const GPU::Ref<GPU::Texture>& tier, uint32_t baseSlice, uint64_t key)
{
    // Entries of a tier array made again, or of the slot about to change, no longer describe any texel.
    std::erase_if(m_heldCubes, [&](const HeldCube& held) {
        return (held.texture.get() == tier.get() && held.baseSlice == baseSlice)
            || std::find(m_pointCubeTiers.begin(), m_pointCubeTiers.end(), held.texture) == m_pointCubeTiers.end();
    });
    if (key != 0)
        m_heldCubes.push_back({tier, baseSlice, key, std::move(m_keyReferences)});
    // Covers the case of a zero key, and a moved-from vector has no guaranteed content either.
    m_keyReferences.clear();
}

bool ShadowRenderPass::atlasHolds(size_t cascade, const ShadowAtlasTile& tile, uint64_t key) const
{
    // The mask folds the index into 0 to 3, so 5 would use slot 1; holdAtlasTile must fold it the
    // same way.
    const HeldCascade& held = m_held[cascade & 3];
    return held.valid && m_heldAtlas == m_atlasTexture.get() && tile.valid && held.x == tile.x
        && held.y == tile.y && held.size == tile.size && held.layer == tile.layer && held.key == key;
}

void ShadowRenderPass::holdAtlasTile(size_t cascade, const ShadowAtlasTile& tile, uint64_t key)
{
    followAtlas();
    m_held[cascade & 3] = {tile.valid, tile.x, tile.y, tile.size, tile.layer, key};
}

// Drops the records of all held squares that overlap `tile` on its layer, so that no later lookup
// vouches for texels that were overwritten.
void ShadowRenderPass::releaseAtlasRegion(const ShadowAtlasTile& tile)
{
    for (HeldCascade& held : m_held) {
        if (!held.valid || held.layer != tile.layer)
            continue;
        // Squares that only share an edge count as apart: a held tile at x 1024 does not touch one
        // at x 0 with size 1024, since 1024 >= 0 + 1024.
        const bool apart = held.x >= tile.x + tile.size || tile.x >= held.x + held.size
            || held.y >= tile.y + tile.size || tile.y >= held.y + held.size;
        if (!apart)
            held.valid = false;
    }
    std::erase_if(m_heldTiles, [&tile](const HeldTile& held) {
        return held.tile.layer == tile.layer && held.tile.x < tile.x + tile.size
            && tile.x < held.tile.x + held.tile.size && held.tile.y < tile.y + tile.size
            && tile.y < held.tile.y + held.tile.size;
    });
}

void ShadowRenderPass::watchFrameOutcome(GPU::CommandBuffer* commandBuffer)
{
    // A failed command buffer may have left targets undrawn although they were recorded as held,
    // so everything is forgotten. The exchange reads and clears in one step, so a failure reported
    // in between is not lost. Local tile plans are cleared too, so plans made before this call do
    // not survive a failure.
    if (m_frameFailed->exchange(false))
        forgetHeldContent();
    // The handler runs once the GPU is done, possibly on another thread. It captures the flag's
    // pointer instead of the pass and changes no held records itself; those wait for the next
    // call.
    if (commandBuffer)
        commandBuffer->addCompletedHandler([failed = m_frameFailed](GPU::CommandBuffer& done) {
            if (done.status() == GPU::CommandBufferStatus::Error)
                failed->store(true);
        });
}

// Clears the records together with the references that back them, so the next lookups miss and the
// targets are drawn again.
void ShadowRenderPass::forgetHeldContent()
{
    m_held = {};
    m_heldAtlas = nullptr;
    m_heldReferences.clear();
    m_keyReferences.clear();
    m_heldCubes.clear();
    m_heldTiles.clear();
    m_localTiles.clear();
    m_cacheValid = {};
}

} // namespace Solvarin
