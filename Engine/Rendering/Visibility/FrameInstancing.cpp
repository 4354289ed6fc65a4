/*
 * Groups a scene's renderers into instanced draws for one view: those with the same mesh content,
 * material content and flags share a batch, and each batch gets a range in one list of instance
 * records. `InstancingBuilder::build` runs in a fixed order: explicit instanced renderers,
 * ordinary mesh renderers as candidates, placement of the candidates, numbering. View and shadow
 * batches live in separate maps under the same keys, so a shadow batch can reuse the view batch's
 * range when their contents agree. Placement also records the folded entities in the gather
 * context, so passes that read those sets must run afterwards.
 */
#include "Rendering/Visibility/FrameInstancing.h"

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/MatrixFloats.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Visibility/EntityClassification.h"
#include "Rendering/Visibility/FrameGathering.h"
#include "Rendering/Visibility/MaterialClassification.h"
#include "Rendering/Visibility/PortalVisibility.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace Solvarin {

namespace {

constexpr uint64_t kGoldenRatio = 0x9e3779b97f4a7c15ull;
// The billboard end must lie more than this beyond the start, or `billboarding` treats the
// material as having no billboard: start 20 with end 20.005 draws the mesh at every distance.
constexpr float kBillboardMinimumBand = 0.01f;

/// Digest of whatever is fed, in feeding order: every value is read as 64-bit words, mixed into four lanes in
/// turn so that the multiplications do not wait on one another. A frame keys every material it draws, and a
/// byte-at-a-time digest of 10,000 materials took milliseconds of the engine's thread.
class ContentDigest {
public:
    void bytes(const void* data, size_t length)
    {
        // The length goes in first because the tail is zero-padded: without it, a text and the
        // same text followed by a zero byte could feed identical words.
        word(length);
        words(static_cast<const uint8_t*>(data), length);
    }
    // Feeds the object's raw bytes with no length, as the type fixes the size. Even a one-byte
    // flag takes a whole word, so neighbouring fields cannot run into each other.
    template<typename T> void value(const T& v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        words(reinterpret_cast<const uint8_t*>(&v), sizeof(T));
    }
    // Feeds the address, not the content: two equal objects at different addresses give different
    // digests.
    void identity(const void* pointer) { value(reinterpret_cast<uintptr_t>(pointer)); }
    uint64_t result() const
    {
        // Starting from the word count separates inputs of different length. The lanes are then
        // folded in a fixed order, and the last shifts and multiplications spread each bit over
        // the whole result. The lanes themselves stay unchanged.
        uint64_t h = m_count;
        for (const uint64_t lane : m_lanes) {
            h = (h ^ lane) * 0x9e3779b97f4a7c15ull;
            h ^= h >> 32;
        }
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        return h;
    }

private:
    // 64-bit words, the tail zero-padded; inlined, a constant length unrolls.
    void words(const uint8_t* p, size_t length)
    {
        // Copied with `memcpy` because the source need not be aligned to 8 bytes. A 12-byte value
        // gives one full word and one holding its last four bytes, the rest zero.
        for (; length >= 8; p += 8, length -= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            word(w);
        }
        if (length > 0) {
            uint64_t w = 0;
            std::memcpy(&w, p, length);
            word(w);
        }
    }
    void word(uint64_t w)
    {
        // The low two bits of the running count pick the lane: words 0, 4 and 8 go to lane 0, word
        // 5 to lane 1. The count also makes the position of a value matter, not just the value.
        uint64_t& lane = m_lanes[m_count++ & 3];
        lane = (lane ^ w) * 0x9e3779b97f4a7c15ull;
        // A multiplication carries changes only towards higher bits; the shift brings them back
        // down before the next word of this lane.
        lane ^= lane >> 29;
    }

    uint64_t m_lanes[4] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull, 0x100000001b3ull, 0x1b300000001ull};
    uint64_t m_count = 0;
};

InstanceDataGPU makeInstance(
    const Math::Matrix4x4& world, const Math::Matrix4x4& normalMatrix, const Math::Vector4& lightmapScaleOffset)
{
    InstanceDataGPU instance;
    Math::copyMatrix(instance.model, world);
    Math::copyMatrix(instance.normalMatrix, normalMatrix);
    instance.lightmapScaleOffset[0] = lightmapScaleOffset.x;
    instance.lightmapScaleOffset[1] = lightmapScaleOffset.y;
    instance.lightmapScaleOffset[2] = lightmapScaleOffset.z;
    instance.lightmapScaleOffset[3] = lightmapScaleOffset.w;
    return instance;
}

/// Normal matrices of a run of world matrices. The normal matrix reads everything but the translation, so
/// instances that differ only in position (the usual field of copies) share the one worked out last.
class NormalMatrixRun {
public:
    // Returns a reference to the stored matrix, which the next call may overwrite, so the caller
    // must copy it before asking again. Two copies at x = 0 and x = 5 with the same rotation and
    // scale share one computation: the comparison covers elements 0 to 11 and 15 and leaves out
    // the translation in 12 to 14.
    const Math::Matrix4x4& of(const Math::Matrix4x4& world)
    {
        // Bit equality: equal inputs give the stored result exactly, whatever the values (NaN included).
        if (!m_valid || std::memcmp(world.m, m_world.m, 12 * sizeof(float)) != 0
            || std::memcmp(&world.m[15], &m_world.m[15], sizeof(float)) != 0) {
            m_world = world;
            m_normal = world.normalMatrix();
            m_valid = true;
        }
        return m_normal;
    }

private:
    Math::Matrix4x4 m_world;
    Math::Matrix4x4 m_normal;
    bool m_valid = false;
};

// Scale 1 and offset 0. Records without a lightmap all carry this value, as `number` compares
// whole records byte by byte.
const Math::Vector4 kNoLightmap {1.0f, 1.0f, 0.0f, 0.0f};

Math::Vector3 boundsCenter(const Mesh& mesh)
{
    return (mesh.bounds.min + mesh.bounds.max) * 0.5f;
}

Math::Vector3 boundsSize(const Mesh& mesh)
{
    return mesh.bounds.max - mesh.bounds.min;
}

// The matrix is stored by columns: axes from elements 0, 4 and 8, translation from 12. The bottom
// row is ignored, so an affine matrix is assumed. With no rotation, a translation of (10, 0, 0)
// takes the centre (0, 1, 0) to (10, 1, 0).
Math::Vector3 instanceCenter(const InstanceDataGPU& instance, const Math::Vector3& localCenter)
{
    const float* m = instance.model;
    return {m[0] * localCenter.x + m[4] * localCenter.y + m[8] * localCenter.z + m[12],
        m[1] * localCenter.x + m[5] * localCenter.y + m[9] * localCenter.z + m[13],
        m[2] * localCenter.x + m[6] * localCenter.y + m[10] * localCenter.z + m[14]};
}

/// Which of the mesh and billboard batches an instance at distance `d` goes to.
struct BandChoice {
    bool mesh = true;
    bool billboard = false;
};

// With start 40 and end 50, distance 30 gives the mesh, 45 both and 60 the billboard; exactly 40
// is mesh only and exactly 50 billboard only. `billboarding` guarantees that the end lies beyond
// the start, so no finite distance falls between the two, and that the material is not null when
// its fields are read here.
BandChoice chooseBands(bool billboarding, const Material* material, float d)
{
    if (!billboarding)
        return {};
    // Mesh below the end, billboard beyond the start: between the two both draw, so the swap cross-fades.
    return {d < material->billboardEnd, d > material->billboardStart};
}

/// Batches of one kind in insertion order, found by key.
class BatchMap {
public:
    // `recycled` is borrowed and may be null. The first batch created takes over its storage, and
    // `placeRecords` moves the first non-empty view list out as the record list, so the lent
    // capacity can end up holding all records.
    explicit BatchMap(std::vector<InstanceDataGPU>* recycled = nullptr)
        : m_recycled(recycled)
    {
    }

    // Finds the batch of a key or creates it at the end. The returned reference holds only until a
    // later call creates another batch, because the vector may then move its elements.
    InstancedBatch& obtain(const InstancedBatchKey& key, const std::shared_ptr<Material>& material,
        const Math::Vector3& localCenter, const Math::Vector3& localSize)
    {
        // Runs of renderers share a key: the last batch is checked before the table is hashed.
        if (m_last < m_batches.size() && m_batches[m_last].key == key)
            return refresh(m_batches[m_last], material, localCenter, localSize);
        // The table stores positions rather than pointers, so growth of the vector does not
        // disturb it. The size taken here is the index the new batch is about to get.
        auto [it, inserted] = m_index.try_emplace(key, m_batches.size());
        if (inserted) {
            m_batches.emplace_back();
            if (m_recycled) {
                // `clear` drops the old records but keeps the capacity. The pointer is then nulled
                // so that a second batch does not take the same storage.
                m_batches.back().instances = std::move(*m_recycled);
                m_batches.back().instances.clear();
                m_recycled = nullptr;
            }
        }
        m_last = it->second;
        InstancedBatch& batch = m_batches[it->second];
        batch.key = key;
        return refresh(batch, material, localCenter, localSize);
    }
    // Null when no batch has the key; otherwise the pointer is good until the next batch is
    // created.
    const InstancedBatch* find(const InstancedBatchKey& key) const
    {
        const auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &m_batches[it->second];
    }
    std::vector<InstancedBatch>& batches() { return m_batches; }

private:
    static InstancedBatch& refresh(InstancedBatch& batch, const std::shared_ptr<Material>& material,
        const Math::Vector3& localCenter, const Math::Vector3& localSize)
    {
        // Equal keys mean equal material content, so the material of any contributor serves the
        // batch. Comparing first avoids touching the shared reference counts when nothing changes.
        if (batch.material != material)
            batch.material = material;
        batch.localBoundsCenter = localCenter;
        batch.localBoundsSize = localSize;
        // Set only while the batch is empty: once an instance has cleared the flag, later calls
        // for the same batch must not raise it again.
        if (batch.instances.empty())
            batch.allInstancesNear = true;
        return batch;
    }

    std::unordered_map<InstancedBatchKey, size_t, InstancedBatchKeyHash> m_index;
    std::vector<InstancedBatch> m_batches;
    std::vector<InstanceDataGPU>* m_recycled = nullptr;
    // Larger than any index, so the first `obtain` fails the size test and goes to the table.
    size_t m_last = SIZE_MAX;
};

// A mesh renderer that passed every test of `gatherCandidate`, with what placement needs.
// Placement waits for a second loop because a key's final count, which decides about baked
// renderers, is known only after all candidates are gathered.
struct AutoInstanceCandidate {
    Entity* entity = nullptr;
    const MeshRenderer* meshRenderer = nullptr;
    std::shared_ptr<Mesh> renderMesh;
    std::shared_ptr<Material> material;
    InstancedBatchKey key;
    InstanceDataGPU instance;
    Math::Vector3 localCenter;
    Math::Vector3 localSize;
    Math::Vector3 worldCenter;
    float billboardStart = 0.0f;
    float billboardEnd = 0.0f;
    bool billboardEnabled = false;
    bool hasStaticLightingData = false;
};

/// Meshes of the frame's candidates folded by content: renderers that each own a copy of the same mesh
/// (primitives, copies of one model) share one batch. Per frame, as meshes can be edited between frames; a
/// cheap signature finds the copies to compare, the full comparison decides.
class InstancingMeshFolding {
public:
    // Returns the first mesh met with this content, or the mesh itself when it is new; null is not
    // accepted. Repeated pointers are answered from `m_seen` without a comparison.
    const Mesh* canonical(const Mesh* mesh)
    {
        const auto known = m_seen.find(mesh);
        if (known != m_seen.end())
            return known->second;
        std::vector<const Mesh*>& bucket = m_buckets[signature(*mesh)];
        const Mesh* found = mesh;
        for (const Mesh* other : bucket) {
            if (sameContent(*other, *mesh)) {
                found = other;
                break;
            }
        }
        // Only the first mesh of each content enters the bucket, so a bucket with several entries
        // holds meshes that merely share a signature, and later copies are compared with one
        // representative.
        if (found == mesh)
            bucket.push_back(mesh);
        m_seen.emplace(mesh, found);
        return found;
    }

private:
    static uint64_t signature(const Mesh& mesh)
    {
        // Whatever is mixed in here must also be compared by `sameContent`; otherwise two meshes
        // it calls equal could land in different buckets and never be folded. The reverse does no
        // harm, as a shared signature only causes a comparison.
        uint64_t h = CombineInstancingHash(mesh.vertices.size(), mesh.indices.size());
        h = CombineInstancingHash(h, (mesh.doubleSided ? 1u : 0u) | (mesh.hasSkinWeights ? 2u : 0u));
        if (!mesh.vertices.empty()) {
            uint64_t word = 0;
            std::memcpy(&word, &mesh.vertices.back().position, sizeof(word));
            h = CombineInstancingHash(h, word);
        }
        return h;
    }

    static bool sameContent(const Mesh& a, const Mesh& b)
    {
        // The sizes must agree before the byte comparisons, which read the length of `a` from both
        // meshes. Submeshes are not compared: `gatherCandidate` admits only meshes with none, or
        // with one that covers the whole index list using material 0, so equal indices draw the
        // same triangles.
        if (a.vertices.size() != b.vertices.size() || a.indices.size() != b.indices.size()
            || a.skinWeights.size() != b.skinWeights.size() || a.doubleSided != b.doubleSided
            || a.hasSkinWeights != b.hasSkinWeights || a.hasExplicitLightmapUVs != b.hasExplicitLightmapUVs
            || a.uploadOnDraw != b.uploadOnDraw)
            return false;
        return sameBytes(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(Vertex))
            && sameBytes(a.indices.data(), b.indices.data(), a.indices.size() * sizeof(uint32_t))
            && sameBytes(a.skinWeights.data(), b.skinWeights.data(), a.skinWeights.size() * sizeof(SkinWeight));
    }

    // An empty vector's data() may be null, which memcmp must never be given, even for no bytes.
    static bool sameBytes(const void* a, const void* b, size_t size)
    {
        return size == 0 || std::memcmp(a, b, size) == 0;
    }

    std::unordered_map<const Mesh*, const Mesh*> m_seen;
    std::unordered_map<uint64_t, std::vector<const Mesh*>> m_buckets;
};

// Serves for one `build` call: counters accumulate, and the first run of records is moved out of
// its batch at the end. Both the inputs and the gather context are held by reference and must
// outlive the builder.
class InstancingBuilder {
public:
    InstancingBuilder(const FrameInstancingInputs& inputs, FrameGatherContext& gather)
        : m_inputs(inputs)
        , m_gather(gather)
        , m_view(inputs.recycledStorage)
    {
    }

    FrameInstancing build()
    {
        FrameInstancing result;
        if (!m_inputs.scene)
            return result;
        // These go first, so their batches come first in the numbering, and a candidate with an
        // equal key is appended to such a batch.
        for (const auto& owned : m_inputs.scene->getEntities())
            gatherInstancedRenderer(*owned);
        // Objects lit by a baked probe grid keep their own draws: no candidates that frame.
        if (!m_inputs.objectProbesActive) {
            // A candidate is a few hundred bytes: growing the list by doubling moved them about as often as
            // they were made.
            m_candidates.reserve(m_inputs.scene->getEntities().size());
            for (const auto& owned : m_inputs.scene->getEntities())
                gatherCandidate(*owned);
        }
        // Placement needs the key counts of all candidates, and numbering needs the final size of
        // every batch, so neither can be merged into the loops above.
        placeCandidates();
        number(result);
        return result;
    }

private:
    uint64_t materialKey(const Material* material)
    {
        // Renderers sharing a material usually come one after another; a table of every material seen cost
        // more than the digest itself.
        if (material != m_lastMaterial) {
            m_lastMaterial = material;
            m_lastMaterialKey = ComputeMaterialContentKey(material);
        }
        return m_lastMaterialKey;
    }

    bool billboarding(const Material* material) const
    {
        return material && material->billboardEnabled
            && material->billboardEnd > material->billboardStart + kBillboardMinimumBand && m_inputs.billboardQuad;
    }

    uint64_t spatialLabel(const Entity& entity) const
    {
        const SpatialRenderFrame* frame = m_inputs.labelFrame;
        if (!frame || frame->labels.empty())
            return 0;
        // The nearest labelled entity wins, so a child's own label overrides its parent's. The
        // walk goes up to the root without a depth limit, and 0 stands for no label.
        for (const Entity* e = &entity; e; e = e->getParent()) {
            const auto found = frame->labels.find(e->getUUID().value());
            if (found != frame->labels.end())
                return found->second;
        }
        return 0;
    }

    float viewDistance(const Math::Vector3& worldCenter) const
    {
        // Band distances start from the gathering's reference position, whereas `nearestDepth`
        // measures from the camera position in the inputs.
        return (worldCenter - m_gather.viewReferencePosition).length();
    }

    InstancedBatchKey instancedRendererKey(const Entity& entity, Mesh* mesh, const Material* material,
        bool castShadows, bool receiveShadows)
    {
        InstancedBatchKey key;
        // The mesh is used as it is, without content folding, so two instanced renderers share a
        // batch only when they use the same mesh object. The lightmap fields keep their defaults.
        key.drawMesh = key.sourceMesh = mesh;
        key.materialKey = materialKey(material);
        key.spatialLabel = spatialLabel(entity);
        key.transparent = ShouldRenderMaterialTransparent(material) ? 1 : 0;
        key.receiveShadows = receiveShadows ? 1 : 0;
        // Project-transparent surfaces cast no shadow map.
        const bool projectTransparent
            = material && material->projectShader && material->renderMode == Material::kTransparent;
        key.castShadows = castShadows && !projectTransparent ? 1 : 0;
        return key;
    }

    void ensureUploaded(Mesh* mesh)
    {
        // Without a callback nothing is uploaded here, and the mesh is still batched.
        if (mesh && !mesh->uploaded && m_inputs.uploadMesh)
            m_inputs.uploadMesh(mesh);
    }

    /// Appends the instances of one mesh and material to the view, billboard and shadow batches.
    void appendInstances(const InstancedBatchKey& key, Mesh* mesh, const std::shared_ptr<Material>& material,
        const Math::Matrix4x4& base, const std::vector<Math::Matrix4x4>& matrices, bool reserve)
    {
        const Math::Vector3 center = boundsCenter(*mesh), size = boundsSize(*mesh);
        const bool bands = billboarding(material.get());
        InstancedBatch* view = &m_view.obtain(key, material, center, size);
        // This pointer stays good while the billboard batch is created below, because `m_shadow`
        // is a separate map.
        InstancedBatch* shadow = key.castShadows ? &m_shadow.obtain(key, material, center, size) : nullptr;
        InstancedBatch* billboard = nullptr;
        if (bands) {
            // Only the drawn mesh changes. `sourceMesh` stays in the key, so every source mesh
            // keeps a billboard batch of its own although all of them draw the same quad.
            InstancedBatchKey billboardKey = key;
            billboardKey.drawMesh = m_inputs.billboardQuad.get();
            billboard = &m_view.obtain(billboardKey, material, center, size);
            // Obtaining the billboard batch may have moved the view batch.
            view = &m_view.batches()[indexOf(m_view, key)];
        }
        // Static batches reserve their room; a dynamic list without billboard bands sends every instance to
        // the view batch, so it reserves too. Growth stays geometric when many renderers share a batch.
        if (reserve || !bands) {
            reserveMore(view->instances, matrices.size());
            if (shadow)
                reserveMore(shadow->instances, matrices.size());
        }
        NormalMatrixRun normals;
        for (const Math::Matrix4x4& matrix : matrices) {
            // The instance matrix applies first, then the entity's base, which is the identity for
            // world-space renderers.
            const Math::Matrix4x4 world = base * matrix;
            const InstanceDataGPU instance = makeInstance(world, normals.of(world), kNoLightmap);
            const BandChoice choice
                = chooseBands(bands, material.get(), viewDistance(instanceCenter(instance, center)));
            // A shadow caster is recorded with its mesh at any distance, even where the view shows
            // just the billboard. The cleared flag tells `number` that the view batch lacks at
            // least one of these instances.
            if (shadow) {
                shadow->instances.push_back(instance);
                if (!choice.mesh)
                    shadow->allInstancesNear = false;
            }
            if (choice.mesh)
                view->instances.push_back(instance);
            // `chooseBands` never picks the billboard when `bands` is false, so the pointer is set
            // whenever this is reached.
            if (choice.billboard)
                billboard->instances.push_back(instance);
        }
    }

    static void reserveMore(std::vector<InstanceDataGPU>& instances, size_t more)
    {
        // With 100 records in a capacity of 100, adding 10 reserves 200 and adding 500 reserves
        // 600. Reserving the exact need each time would reallocate for every renderer that joins
        // the batch.
        const size_t needed = instances.size() + more;
        if (needed > instances.capacity())
            instances.reserve(std::max(needed, 2 * instances.capacity()));
    }

    static size_t indexOf(BatchMap& map, const InstancedBatchKey& key)
    {
        // The key must already have a batch, as the position is found by subtracting pointers into
        // the vector.
        return static_cast<size_t>(map.find(key) - map.batches().data());
    }

    void gatherInstancedRenderer(const Entity& entity)
    {
        if (!entity.isActiveInHierarchy())
            return;
        const auto* renderer = entity.getComponent<InstancedMeshRenderer>();
        if (!renderer || !renderer->isEnabled())
            return;
        const auto& staticBatches = renderer->getStaticBatches();
        // The reserve counts static instances of skipped entities too: they may come back into view.
        for (const auto& batch : staticBatches)
            m_staticInstances += batch.instances.size();
        const Transform* transform = entity.getTransform();
        const Math::Matrix4x4 base = renderer->worldSpace || !transform ? Math::Matrix4x4::Identity
                                                                        : transform->getWorldMatrix();

        if (staticBatches.empty()) {
            Mesh* mesh = renderer->getMesh().get();
            // Comes before the test for an empty list, so the mesh is uploaded even while the
            // renderer has no instances yet.
            ensureUploaded(mesh);
            if (!mesh || renderer->getInstances().empty())
                return;
            // May be null, unlike in the static batches below: the key then holds material 0 and
            // no billboard is used.
            const std::shared_ptr<Material> material = renderer->getMaterial(0);
            const InstancedBatchKey key = instancedRendererKey(
                entity, mesh, material.get(), renderer->getCastShadows(), renderer->getReceiveShadows());
            appendInstances(key, mesh, material, base, renderer->getInstances(), false);
            return;
        }

        // Only portal-managed static batches obey the skip test; other instanced renderers of
        // active entities are batched whatever it would say.
        if (renderer->portalManaged && m_gather.skipsEntity(&entity))
            return;
        for (const auto& batch : staticBatches) {
            Mesh* mesh = batch.mesh.get();
            if (!mesh || !batch.material || batch.instances.empty())
                continue;
            ensureUploaded(mesh);
            const InstancedBatchKey key = instancedRendererKey(
                entity, mesh, batch.material.get(), batch.castShadows, batch.receiveShadows);
            appendInstances(key, mesh, batch.material, base, batch.instances, true);
        }
    }

    void gatherCandidate(const Entity& entity)
    {
        // Each refusal below just returns. The renderer then stays with the regular passes,
        // because only placed candidates enter `autoInstancedEntities`.
        if (!entity.isActiveInHierarchy() || m_gather.skipsEntity(&entity))
            return;
        const auto* instanced = entity.getComponent<InstancedMeshRenderer>();
        // An enabled instanced renderer on this entity was already handled by
        // `gatherInstancedRenderer`.
        if (instanced && instanced->isEnabled())
            return;
        const auto* meshRenderer = entity.getComponent<MeshRenderer>();
        if (!meshRenderer || !meshRenderer->isEnabled() || !meshRenderer->isVisibleInCamera())
            return;
        const auto* water = entity.getComponent<WaterBody>();
        const auto* primitive = entity.getComponent<PrimitiveMesh>();
        if ((water && water->isEnabled()) || (primitive && primitive->keepsOwnDraw)
            || IsDoorHierarchyEntity(&entity, &m_doorTypes))
            return;

        const std::shared_ptr<Mesh>& renderMesh = meshRenderer->getRenderMesh();
        if (!renderMesh || renderMesh->submeshes.size() > 1)
            return;
        if (renderMesh->submeshes.size() == 1) {
            // A batch draws the whole mesh with material slot 0, so a single submesh must say the
            // same. With 300 indices, one starting at 0 with count 300 passes; one starting at 3
            // is refused.
            const Submesh& only = renderMesh->submeshes.front();
            if (only.indexStart != 0 || only.indexCount != renderMesh->indices.size() || only.materialIndex != 0)
                return;
        }
        const auto* skinned = entity.getComponent<SkinnedMeshRenderer>();
        // A posed skin deforms the vertices per entity, which one matrix per instance cannot
        // express. A disabled or unposed skinned renderer is drawn like a rigid mesh and may be
        // folded.
        if (skinned && skinned->isEnabled() && !skinned->boneMatrices.empty() && renderMesh->hasSkinWeights)
            return;

        const StaticLightingData& lighting = meshRenderer->getRenderStaticLighting();
        // `makeInstance` stores the current world matrix and none for the previous frame, so a
        // renderer that moved keeps its own draw and can be folded again once it rests.
        if (!lighting.sections.empty() || meshRenderer->getUseBakedVertexLighting()
            || TransformMovedSinceFrameStart(entity.getTransform()))
            return;

        std::shared_ptr<Material> material = meshRenderer->getMaterial(0);
        if (!material || (material->renderMode != Material::kOpaque && material->renderMode != Material::kCutout)
            || ShouldRenderMaterialTransparent(material.get()))
            return;

        Math::Vector3 worldBoxCenter, worldBoxSize;
        ResolveRendererBounds(&entity, meshRenderer, worldBoxCenter, worldBoxSize);
        // Tested on the box that includes wind and skinning. A renderer outside the frustum is not
        // folded, so its UUID stays out of `shadowExcludedUuids` and the shadow pass can still
        // draw it by itself.
        if (!IsAABBInFrustum(m_gather.frustumPlanes, worldBoxCenter, worldBoxSize))
            return;

        AutoInstanceCandidate candidate;
        candidate.entity = const_cast<Entity*>(&entity);
        candidate.meshRenderer = meshRenderer;
        candidate.renderMesh = renderMesh;
        candidate.material = material;
        const bool usesLightmap = m_inputs.staticLightingActive && lighting.staticGeometry
            && lighting.lightmapIndex >= 0 && !lighting.lightmap.empty();
        InstancedBatchKey& key = candidate.key;
        // Copies of a mesh get the pointer of the first one met, which is what makes their keys
        // equal; the batch then draws that first mesh for all of them.
        key.drawMesh = key.sourceMesh = m_meshFolding.canonical(renderMesh.get());
        key.materialKey = materialKey(material.get());
        key.spatialLabel = spatialLabel(entity);
        key.transparent = 0;
        key.receiveShadows = meshRenderer->getReceiveShadows() ? 1 : 0;
        key.castShadows = meshRenderer->getCastShadows() ? 1 : 0;
        key.usesLightmap = usesLightmap ? 1 : 0;
        // The paths enter the key only when the lightmap is used, so renderers with different but
        // unused lightmaps can still share a batch.
        if (usesLightmap) {
            key.lightmapPath = lighting.lightmap;
            key.directionalLightmapPath = lighting.directionalLightmap;
            key.shadowmaskPath = lighting.shadowmask;
        }
        const Transform* transform = entity.getTransform();
        const Math::Matrix4x4 world = transform ? transform->getWorldMatrix() : Math::Matrix4x4::Identity;
        // The lightmap's scale and offset travel in the record, not in the key: renderers
        // occupying different parts of one lightmap fold together.
        candidate.instance = makeInstance(
            world, m_candidateNormals.of(world), usesLightmap ? lighting.lightmapScaleOffset : kNoLightmap);
        candidate.localCenter = boundsCenter(*renderMesh);
        candidate.localSize = boundsSize(*renderMesh);
        candidate.worldCenter = instanceCenter(candidate.instance, candidate.localCenter);
        candidate.billboardStart = material->billboardStart;
        candidate.billboardEnd = material->billboardEnd;
        candidate.billboardEnabled = billboarding(material.get());
        candidate.hasStaticLightingData = meshRenderer->hasStaticLightingData();
        // Counted before the move on the next step, since `key` refers into the candidate.
        countKey(key);
        m_candidates.push_back(std::move(candidate));
    }

    void countKey(const InstancedBatchKey& key)
    {
        // Neighbouring renderers often repeat a key, and this shortcut avoids hashing it. For the
        // sequence A A A B A the table is hashed three times: for the first A, for B and for the
        // last A.
        if (m_lastCount && m_lastCount->first == key) {
            ++m_lastCount->second;
            return;
        }
        const auto it = m_keyCounts.try_emplace(key, 0).first;
        ++it->second;
        // Nodes of an unordered map stay put while it grows.
        m_lastCount = &*it;
    }

    void placeCandidates()
    {
        // Room for the case that every candidate is placed, so the two sets need not rehash while
        // they fill.
        m_gather.autoInstancedEntities.reserve(m_gather.autoInstancedEntities.size() + m_candidates.size());
        m_gather.shadowExcludedUuids.reserve(m_gather.shadowExcludedUuids.size() + m_candidates.size());
        for (const AutoInstanceCandidate& candidate : m_candidates) {
            // A lone baked renderer keeps its own draw, where its lightmap sections and probes apply.
            if (candidate.hasStaticLightingData && m_keyCounts[candidate.key] < 2)
                continue;
            // Same rule as `chooseBands`, using the distances stored with the candidate: strictly
            // below the end for the mesh, strictly above the start for the billboard, both in
            // between.
            bool mesh = true, billboard = false;
            if (candidate.billboardEnabled) {
                const float d = viewDistance(candidate.worldCenter);
                mesh = d < candidate.billboardEnd;
                billboard = d > candidate.billboardStart;
            }
            if (mesh)
                m_view.obtain(candidate.key, candidate.material, candidate.localCenter, candidate.localSize)
                    .instances.push_back(candidate.instance);
            if (billboard) {
                InstancedBatchKey billboardKey = candidate.key;
                billboardKey.drawMesh = m_inputs.billboardQuad.get();
                m_view.obtain(billboardKey, candidate.material, candidate.localCenter, candidate.localSize)
                    .instances.push_back(candidate.instance);
            }
            // As in `appendInstances`, the caster enters the shadow batch with its mesh even when
            // the view shows only the billboard.
            if (candidate.meshRenderer->getCastShadows()) {
                InstancedBatch& shadow
                    = m_shadow.obtain(candidate.key, candidate.material, candidate.localCenter, candidate.localSize);
                shadow.instances.push_back(candidate.instance);
                if (!mesh)
                    shadow.allInstancesNear = false;
            }
            // Done for each placed candidate, including one shown only as a billboard, or the
            // regular passes would draw its mesh too. The shadow exclusion also covers renderers
            // that cast no shadow.
            m_gather.autoInstancedEntities.insert(candidate.entity);
            m_gather.shadowExcludedUuids.insert(candidate.entity->getUUIDString());
        }
    }

    float nearestDepth(const InstancedBatch& batch) const
    {
        const Math::Vector3& forward = m_inputs.viewForward;
        const Math::Vector3& size = batch.localBoundsSize;
        float nearest = FLT_MAX;
        for (const InstanceDataGPU& instance : batch.instances) {
            const float* m = instance.model;
            const Math::Vector3 axisX {m[0], m[1], m[2]}, axisY {m[4], m[5], m[6]}, axisZ {m[8], m[9], m[10]};
            const Math::Vector3 center = instanceCenter(instance, batch.localBoundsCenter);
            // Half the box's length along the view direction, from the three scaled and rotated
            // axes. A 2 x 2 x 2 box with no rotation, 10 ahead along a unit forward of (0, 0, 1),
            // has extent 0.5 * 2 = 1 and so depth 9.
            const float extent = 0.5f
                * (std::fabs(size.x * forward.dot(axisX)) + std::fabs(size.y * forward.dot(axisY))
                    + std::fabs(size.z * forward.dot(axisZ)));
            // A box that reaches behind the camera plane is clamped to 0; an infinite depth
            // becomes `FLT_MAX`, so it cannot lower the minimum.
            float depth = std::max(0.0f, (center - m_inputs.cameraPosition).dot(forward) - extent);
            if (!std::isfinite(depth))
                depth = FLT_MAX;
            nearest = std::min(nearest, depth);
        }
        return nearest;
    }

    /// The records in numbering order: the view batches, then the shadow batches with ranges of their own.
    /// The first run is moved rather than copied (the batches' lists are not read after this), the others
    /// appended, so no record is written twice.
    void placeRecords(std::vector<InstanceDataGPU>& records, uint64_t running)
    {
        // The runs must follow the order in which `number` handed out the ranges. View batches of
        // 3 and 2 records and an unshared shadow batch of 4 start at 0, 3 and 5, with `running` at
        // 9. A sharing shadow batch adds no run, as its range lies in the view part.
        std::vector<std::vector<InstanceDataGPU>*> runs;
        for (InstancedBatch& batch : m_view.batches())
            if (!batch.instances.empty())
                runs.push_back(&batch.instances);
        for (InstancedBatch& batch : m_shadow.batches())
            if (!batch.instances.empty() && !batch.sharesViewInstances)
                runs.push_back(&batch.instances);
        if (runs.empty())
            return;
        // This empties the first batch's own list, so its size must have been read before.
        records = std::move(*runs.front());
        records.reserve(static_cast<size_t>(running));
        for (size_t r = 1; r < runs.size(); ++r)
            records.insert(records.end(), runs[r]->begin(), runs[r]->end());
    }

    void number(FrameInstancing& result)
    {
        uint64_t running = 0;
        for (InstancedBatch& batch : m_view.batches()) {
            // An empty view batch gets a start as well but takes no room; it is dropped when the
            // results are written.
            batch.firstInstance = running;
            batch.sharesViewInstances = false;
            running += batch.instances.size();
        }
        for (InstancedBatch& batch : m_shadow.batches()) {
            batch.sharesViewInstances = false;
            if (batch.instances.empty())
                continue;
            const InstancedBatch* view = m_view.find(batch.key);
            // When every shadow instance was near, each one also went to the view batch in the
            // same order, so equal sizes already prove equal contents. Otherwise the records
            // themselves are compared. A shadow batch of 10 whose view batch holds 7, the other 3
            // being billboards, gets a range of its own.
            const bool sameSize = view && view->instances.size() == batch.instances.size();
            if (sameSize
                && (batch.allInstancesNear
                    || std::memcmp(view->instances.data(), batch.instances.data(),
                           batch.instances.size() * sizeof(InstanceDataGPU))
                        == 0)) {
                // Points at the view's records instead of adding copies, so `running` does not
                // advance.
                batch.firstInstance = view->firstInstance;
                batch.sharesViewInstances = true;
                continue;
            }
            batch.firstInstance = running;
            running += batch.instances.size();
        }

        for (InstancedBatch& batch : m_view.batches()) {
            if (batch.instances.empty())
                continue;
            InstanceBatchGPU gpu;
            // The key keeps const pointers because it only identifies meshes; the batch handed on
            // needs a mutable one.
            gpu.drawMesh = const_cast<Mesh*>(batch.key.drawMesh);
            gpu.sourceMesh = const_cast<Mesh*>(batch.key.sourceMesh);
            gpu.material = batch.material;
            gpu.spatialLabel = batch.key.spatialLabel;
            gpu.transparent = batch.key.transparent;
            gpu.receiveShadows = batch.key.receiveShadows;
            gpu.castShadows = batch.key.castShadows;
            gpu.materialKey = batch.key.materialKey;
            gpu.usesLightmap = batch.key.usesLightmap;
            gpu.lightmapPath = batch.key.lightmapPath;
            gpu.directionalLightmapPath = batch.key.directionalLightmapPath;
            gpu.shadowmaskPath = batch.key.shadowmaskPath;
            // Counted in records, not bytes; `MakeInstancedDraws` turns it into a byte offset.
            gpu.firstInstance = static_cast<uint32_t>(batch.firstInstance);
            gpu.instanceCount = static_cast<uint32_t>(batch.instances.size());
            gpu.outputBase = gpu.firstInstance;
            gpu.localBoundsCenter = batch.localBoundsCenter;
            gpu.localBoundsSize = batch.localBoundsSize;
            // The quad is tested first, so a missing quad never marks a batch as a billboard.
            gpu.isBillboard = m_inputs.billboardQuad && batch.key.drawMesh == m_inputs.billboardQuad.get();
            // Transparent batches skip the walk over their instances and carry `FLT_MAX` as their
            // depth.
            gpu.nearestDepth = batch.key.transparent ? FLT_MAX : nearestDepth(batch);
            result.viewInstanceCount += gpu.instanceCount;
            result.batches.push_back(std::move(gpu));
        }
        for (InstancedBatch& batch : m_shadow.batches()) {
            if (batch.instances.empty())
                continue;
            InstancedShadowDraw draw;
            draw.mesh = const_cast<Mesh*>(batch.key.drawMesh);
            // Already in bytes, unlike `firstInstance`. A sharing batch gets its draw here too,
            // reading from the view's range.
            draw.instanceOffset = batch.firstInstance * kInstanceRecordBytes;
            draw.instanceCount = static_cast<uint32_t>(batch.instances.size());
            draw.material = batch.material;
            draw.localBoundsCenter = batch.localBoundsCenter;
            draw.localBoundsSize = batch.localBoundsSize;
            draw.billboard = m_inputs.billboardQuad && batch.key.drawMesh == m_inputs.billboardQuad.get();
            result.shadowDraws.push_back(std::move(draw));
        }

        // Must follow both loops above, which still read the size and depth of every batch from
        // its instance list.
        placeRecords(result.records, running);

        result.staticInstanceCount = m_staticInstances;
        // Covers view records plus the shadow ranges that are not shared, while
        // `viewInstanceBytes` counts the view records alone.
        result.neededBytes = kInstanceRecordBytes * running;
        result.viewInstanceBytes = kInstanceRecordBytes * result.viewInstanceCount;
        if (m_gather.portalActive()) {
            // Cells opening during the frames a slot is reused must not force a reallocation each time.
            const uint64_t entities = m_inputs.scene->getEntities().size();
            // With 100 static instances and 50 entities the total is raised to at least 3 * 100 +
            // 3 * 50 = 450 records, and the view part below to at least 300. Larger real needs are
            // kept.
            result.neededBytes
                = std::max(result.neededBytes, kInstanceRecordBytes * (3 * m_staticInstances + 3 * entities));
            result.viewInstanceBytes
                = std::max(result.viewInstanceBytes, kInstanceRecordBytes * (2 * m_staticInstances + 2 * entities));
        }
    }

    const FrameInstancingInputs& m_inputs;
    FrameGatherContext& m_gather;
    const Material* m_lastMaterial = nullptr;
    uint64_t m_lastMaterialKey = 0;
    BatchMap m_view;
    BatchMap m_shadow;
    std::vector<AutoInstanceCandidate> m_candidates;
    InstancingMeshFolding m_meshFolding;
    /// Component types answered once per frame instead of a dynamic cast per component and renderer.
    DoorComponentTypes m_doorTypes;
    /// Copies that differ from the renderer before them only in position share its normal matrix.
    NormalMatrixRun m_candidateNormals;
    std::unordered_map<InstancedBatchKey, uint32_t, InstancedBatchKeyHash> m_keyCounts;
    std::pair<const InstancedBatchKey, uint32_t>* m_lastCount = nullptr;
    uint64_t m_staticInstances = 0;
};

} // namespace

uint64_t CombineInstancingHash(uint64_t seed, uint64_t value)
{
    // The seed is shifted into the sum, so order matters: feeding the same values in another
    // sequence gives another hash.
    return seed ^ (value + kGoldenRatio + (seed << 6) + (seed >> 2));
}

size_t InstancedBatchKeyHash::operator()(const InstancedBatchKey& key) const
{
    const std::hash<std::string> text;
    uint64_t seed = reinterpret_cast<uintptr_t>(key.drawMesh);
    const uint64_t s1 = CombineInstancingHash(seed, reinterpret_cast<uintptr_t>(key.sourceMesh));
    // Each flag has its own bit: a transparent batch that casts shadows gives 2 + 8 = 10, so no
    // two combinations of 0 and 1 flags coincide.
    const uint64_t flags = static_cast<uint8_t>(
        (key.transparent << 1) | (key.receiveShadows << 2) | (key.castShadows << 3) | (key.usesLightmap << 4));
    const uint64_t s2 = s1 ^ flags ^ (key.materialKey + kGoldenRatio + (s1 << 6) + (s1 >> 2));
    seed = CombineInstancingHash(s2, text(key.lightmapPath));
    seed = CombineInstancingHash(seed, text(key.directionalLightmapPath));
    seed = CombineInstancingHash(seed, text(key.shadowmaskPath));
    // Only the low 32 bits count, and a zero is not mixed in at all. Labels that differ only in
    // the upper half therefore hash alike.
    const uint64_t label = key.spatialLabel & 0xffffffffull;
    if (label != 0)
        seed = CombineInstancingHash(seed, label);
    return static_cast<size_t>(seed);
}

uint64_t ComputeMaterialContentKey(const Material* material)
{
    // Two material objects with equal fields get one key and can share a batch, which then draws
    // with just one of them. A new material field that affects drawing must therefore be fed
    // below, or differing materials would be merged. The name counts too, so equal looks under
    // different names stay apart.
    if (!material)
        return 0;
    const Material& m = *material;
    ContentDigest digest;
    digest.bytes(m.name.data(), m.name.size());
    // The shader counts by address, so equal settings on different shader objects never merge.
    digest.identity(m.projectShader.get());
    digest.value(m.albedo);
    digest.value(m.metallic);
    digest.value(m.roughness);
    digest.value(m.ao);
    digest.value(m.emission);
    digest.value(m.emissionStrength);
    digest.value(m.transmission);
    digest.value(m.clearcoat);
    digest.value(m.clearcoatRoughness);
    digest.value(m.ior);
    digest.value(m.appearanceFlag);
    digest.value(m.renderMode);
    digest.value(m.alphaCutoff);
    digest.value(m.cullMode);
    digest.value(m.twoSided);
    digest.value(m.alphaToCoverage);
    digest.value(m.windEnabled);
    digest.value(m.windStrength);
    digest.value(m.windSpeed);
    digest.value(m.windScale);
    digest.value(m.windGust);
    digest.value(m.windDirection);
    digest.value(m.lodFadeEnabled);
    digest.value(m.lodFadeStart);
    digest.value(m.lodFadeEnd);
    digest.value(m.ditherEnabled);
    digest.value(m.billboardEnabled);
    digest.value(m.billboardStart);
    digest.value(m.billboardEnd);
    digest.value(m.impostorEnabled);
    digest.value(m.impostorRows);
    digest.value(m.impostorCols);
    digest.value(m.effectFlag0);
    digest.value(m.effectFlag2);
    digest.value(m.effectVectorA);
    digest.value(m.effectVectorB);
    digest.value(m.effectFlag3);
    digest.value(m.effectFlag1);
    digest.value(m.effectAmount);
    digest.value(m.effectParam0);
    digest.value(m.effectParam1);
    digest.value(m.effectParam2);
    digest.value(m.effectParam3);
    digest.value(m.effectParam4);
    digest.value(m.terrainEnabled);
    digest.value(m.terrainBlendSharpness);
    digest.value(m.terrainHeightStart);
    digest.value(m.terrainHeightEnd);
    digest.value(m.terrainSlopeStart);
    digest.value(m.terrainSlopeEnd);
    digest.value(m.uvTiling);
    digest.value(m.uvOffset);
    digest.value(m.terrainLayer0Tiling);
    digest.value(m.terrainLayer1Tiling);
    digest.value(m.terrainLayer2Tiling);
    digest.value(m.normalScale);
    digest.value(m.heightScale);
    digest.value(m.heightInvert);
    // Textures count by address as well. An empty slot still feeds a zero, so each texture keeps
    // its place in the sequence and moving one from albedo to normal changes the key.
    for (const Texture2D* texture : {m.albedoTexture.get(), m.normalTexture.get(), m.metallicTexture.get(),
             m.roughnessTexture.get(), m.aoTexture.get(), m.emissionTexture.get(), m.ormTexture.get(),
             m.heightTexture.get(), m.opacityTexture.get(), m.rainMaskTexture.get(), m.terrainControlTexture.get(),
             m.terrainLayer0Texture.get(), m.terrainLayer1Texture.get(), m.terrainLayer2Texture.get(),
             m.terrainLayer0NormalTexture.get(), m.terrainLayer1NormalTexture.get(),
             m.terrainLayer2NormalTexture.get(), m.terrainLayer0ORMTexture.get(), m.terrainLayer1ORMTexture.get(),
             m.terrainLayer2ORMTexture.get()})
        digest.identity(texture);
    return digest.result();
}

FrameInstancing BuildFrameInstancing(const FrameInstancingInputs& inputs, FrameGatherContext& gather)
{
    // `gather` must already hold this view's HLOD sets, planes and reference position; the build
    // reads them and adds the folded entities to it.
    return InstancingBuilder(inputs, gather).build();
}

std::vector<InstancedDraw> MakeInstancedDraws(const std::vector<InstanceBatchGPU>& batches)
{
    std::vector<InstancedDraw> draws;
    draws.reserve(batches.size());
    for (const InstanceBatchGPU& batch : batches) {
        // A draw without instances would do nothing; the remaining draws keep the order of the
        // batches.
        if (batch.instanceCount == 0)
            continue;
        InstancedDraw draw;
        draw.drawMesh = batch.drawMesh;
        draw.material = batch.material;
        draw.spatialLabel = batch.spatialLabel;
        draw.transparent = batch.transparent;
        draw.receiveShadows = batch.receiveShadows;
        draw.usesLightmap = batch.usesLightmap;
        draw.lightmapPath = batch.lightmapPath;
        draw.directionalLightmapPath = batch.directionalLightmapPath;
        draw.shadowmaskPath = batch.shadowmaskPath;
        // Widened before the multiplication, so the byte offset is computed in 64 bits even when
        // the record index is large.
        draw.instanceOffset = static_cast<uint64_t>(batch.firstInstance) * kInstanceRecordBytes;
        draw.instanceCount = batch.instanceCount;
        draw.localBoundsCenter = batch.localBoundsCenter;
        draw.localBoundsSize = batch.localBoundsSize;
        draw.isBillboard = batch.isBillboard;
        draw.nearestDepth = batch.nearestDepth;
        draws.push_back(std::move(draw));
    }
    return draws;
}

} // namespace Solvarin
