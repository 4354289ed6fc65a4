// The regional damage runtime's queued cuts: ageing them, cutting the creature's skinned meshes along
// the severed bone, capping both sides, spawning the detached part and launching it through the
// damage module.

#include "Gameplay/Damage/RegionalDamageRuntime.h"

#include "Animation/Skeleton.h"
#include "Core/Math/Finite.h"
#include "Gameplay/Damage/Dismemberment.h"
#include "Gameplay/Damage/SkeletalRigRuntime.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>

namespace Solvarin {

namespace {

// Edge length in texels of the three generated tissue maps; it is passed as both width and height,
// so the maps are square.
constexpr int kTissueSize = 256;
// Upper limits on the lengths of the velocity vectors handed to the module with a detached part;
// `limited` scales longer ones down.
constexpr float kLinearLimit = 12.0f;
constexpr float kAngularLimit = 18.0f;
constexpr float kLifetime = 14.0f;

// Swapped and read atomically. While it is null, `ensureCutMaterials` leaves the cut material
// without textures.
std::atomic<RegionalDamageRuntime::TextureLoaderSource> s_loaderSource {nullptr};
// Scene thread only; the material lives as long as some runtime or renderer holds it.
std::weak_ptr<Material> s_cutMaterial;

// Shortens `v` to `limit` without turning it: with a limit of 12, a vector of length 24 is
// multiplied by 0.5. A zero vector takes the unscaled branch, so there is no division by zero.
Math::Vector3 limited(const Math::Vector3& v, float limit)
{
    const float length = v.length();
    // A NaN length would fail the comparison below and pass through unchanged, and an infinite one
    // would scale to NaN, so both become the zero vector here.
    if (!std::isfinite(length))
        return {};
    return length > limit ? v * (limit / length) : v;
}

// The kind tag and the filled member belong together: 5 goes with `vector`, and 3 with `number` in
// `numberValue`. The braces clear the rest.
SVValue vectorValue(const Math::Vector3& v)
{
    SVValue value {};
    value.kind = 5;
    value.vector[0] = v.x;
    value.vector[1] = v.y;
    value.vector[2] = v.z;
    return value;
}

SVValue numberValue(double number)
{
    SVValue value {};
    value.kind = 3;
    value.number = number;
    return value;
}

void setBounds(Mesh& mesh) { mesh.calculateBounds(); }

/// Prints the boundary's shape: how many weld ids the edges used on both sides touch, by degree.
void traceTopology(const std::unordered_map<uint64_t, uint8_t>& usage)
{
    std::unordered_map<uint32_t, int> degree;
    for (const auto& [key, bits] : usage) {
        // Each key packs an edge's two weld ids into its high and low 32 bits. Only edges with
        // both usage bits set lie on the cut, and each adds one to the degree of both its ends; on
        // a simple closed loop every id ends with degree 2.
        if (bits != 3)
            continue;
        ++degree[static_cast<uint32_t>(key >> 32)];
        ++degree[static_cast<uint32_t>(key & 0xFFFFFFFFu)];
    }
    int counts[4] = {0, 0, 0, 0};
    // Degrees of four and more share the last slot: a degree of 6 is clamped to 4 and counted at
    // index 3.
    for (const auto& [id, d] : degree)
        ++counts[std::min(d, 4) - 1];
    std::fprintf(stderr, "[CutTopology] boundary=%zu degree1=%d degree2=%d degree3=%d degree4plus=%d\n",
        degree.size(), counts[0], counts[1], counts[2], counts[3]);
}

/// The weight-averaged skinning matrix of one vertex; the identity when no influence applies.
Math::Matrix4x4 blendedSkin(const SkinWeight& weight, const std::vector<Math::Matrix4x4>& matrices)
{
    Math::Matrix4x4 sum;
    for (int e = 0; e < 16; ++e)
        sum[e] = 0.0f;
    float total = 0.0f;
    for (int i = 0; i < 4; ++i) {
        // Written as a negated comparison so that a NaN weight is skipped along with zero and
        // negative ones. A joint beyond the matrix list is skipped too, and its weight stays out
        // of `total`.
        if (!(weight.weights[i] > 0.0f) || weight.joints[i] >= matrices.size())
            continue;
        const Math::Matrix4x4& m = matrices[weight.joints[i]];
        for (int e = 0; e < 16; ++e)
            sum[e] += weight.weights[i] * m[e];
        total += weight.weights[i];
    }
    if (!(total > 0.0f))
        return Math::Matrix4x4(1.0f);
    // Dividing by the weight actually used makes up for skipped influences: if 0.5 and 0.3 remain,
    // `total` is 0.8 and they count as 0.625 and 0.375.
    for (int e = 0; e < 16; ++e)
        sum[e] /= total;
    return sum;
}

/// The upper 3 × 3 of `m` transposed, applied to `v`.
Math::Vector3 transposedLinear(const Math::Matrix4x4& m, const Math::Vector3& v)
{
    // Takes a normal from the space `m` maps into back to the space it maps from. Normals follow
    // the inverse transpose of the matrix that moves positions; since positions go back through
    // the inverse of `m`, that is the plain transpose of `m`, which stays right under non-uniform
    // scale.
    return {m(0, 0) * v.x + m(1, 0) * v.y + m(2, 0) * v.z, m(0, 1) * v.x + m(1, 1) * v.y + m(2, 1) * v.z,
        m(0, 2) * v.x + m(1, 2) * v.y + m(2, 2) * v.z};
}

} // namespace

RegionalDamageRuntime::TextureLoaderSource RegionalDamageRuntime::setTextureLoaderSource(TextureLoaderSource source)
{
    // Hands back the previous source, so a caller can put it back later.
    return s_loaderSource.exchange(source);
}

// Ages each queued cut and carries out those that are due. Finished entries are only marked during
// the walk and are erased together afterwards, which keeps the indices steady while callbacks may
// touch the list.
void RegionalDamageRuntime::updatePendingDismemberments(float dt)
{
    if (pending.empty())
        return;
    // A NaN or negative time step counts as zero, so an entry's age cannot go backwards or become
    // NaN.
    const float step = std::isnan(dt) ? 0.0f : std::max(dt, 0.0f);
    // Callbacks made while an entry is carried out may queue new cuts (appending to `pending`): only the
    // entries present now are walked, by index, and the new ones wait for the next update.
    const size_t present = pending.size();
    for (size_t i = 0; i < present && i < pending.size(); ++i) {
        pending[i].elapsed += step;
        // An entry runs on the first update where its age reaches the delay: with a delay of 0.1
        // and steps of 0.06 it waits at 0.06 and runs at 0.12. A delay of zero runs at once.
        if (pending[i].delay > pending[i].elapsed)
            continue;
        // Taken by value because a callback that appends to `pending` can reallocate it, which
        // would leave a reference dangling in the middle of the cut.
        const PendingDismemberment entry = pending[i];
        carryOut(entry);
        // The region bits are released whether or not any renderer could be cut, so an entry that
        // fails is not tried again.
        severedMask &= ~entry.regionMask;
        // A callback may have shortened the list, so the index is checked again. A zero region
        // mask is the mark that the erase below looks for.
        if (i < pending.size())
            pending[i].regionMask = 0;
    }
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                      [](const PendingDismemberment& entry) { return entry.regionMask == 0; }),
        pending.end());
}

// Cuts all live renderers for one entry. The one with the largest skinned mesh goes first, because
// the first renderer to yield a piece creates the part entity and later ones merge their pieces
// into it; the part is launched only after all of them have contributed.
void RegionalDamageRuntime::carryOut(const PendingDismemberment& entry)
{
    std::vector<RendererRef> sorted = liveRenderers();
    SkinnedMeshRenderer* primary = nullptr;
    size_t most = 0;
    for (const RendererRef& ref : sorted) {
        const SkinnedMeshRenderer* r = ref.renderer;
        // The strict comparison keeps the first of several equally large meshes. The choice is
        // made before any cut, since cutting replaces the meshes whose sizes are compared here.
        if (r && r->mesh && !r->mesh->skinWeights.empty() && r->mesh->vertices.size() > most) {
            most = r->mesh->vertices.size();
            primary = ref.renderer;
        }
    }
    // Moves only the primary renderer to the front; the stable sort leaves the others in their
    // given order.
    std::stable_sort(sorted.begin(), sorted.end(), [primary](const RendererRef& a, const RendererRef& b) {
        return a.renderer == primary && b.renderer != primary;
    });

    Entity* part = nullptr;
    bool cut = false;
    for (const RendererRef& ref : sorted) {
        if (!ref.renderer)
            continue;
        if (cutRenderer(entry, *ref.renderer, part))
            cut = true;
        // Done for renderers that could not be cut as well.
        ref.renderer->clearTissueRupture();
    }
    // Waits until the loop is over because the launch reads the bounds of the finished part mesh,
    // including pieces merged from later renderers.
    if (part && primary)
        launchPart(entry, *part, *primary);
    if (cut && m_module) {
        // An exception from the module stops here, so the caller still gets to release the region
        // bits and remove the entry.
        try {
            m_module->dismembered(entry.impact.region, entry.left ? 1u : 0u, entry.regionMask);
        } catch (...) {
        }
    }
}

// Replaces the renderer's mesh with the part that stays on the body and, if the entry asks for it,
// builds the severed piece. `part` is null until a renderer creates the entity; later calls for
// the same entry grow it. Returns false only while nothing has been changed, and true from the
// moment the live mesh is in place, even if no part follows.
bool RegionalDamageRuntime::cutRenderer(const PendingDismemberment& entry, SkinnedMeshRenderer& renderer, Entity*& part)
{
    // Held as shared pointers so the uncut mesh outlives `setMesh` below; its vertices and weights
    // are read until the end of the method.
    const std::shared_ptr<Mesh> uncut = renderer.mesh;
    const std::shared_ptr<Skeleton> skeleton = renderer.skeleton;
    Entity* owner = renderer.getEntity();
    if (!uncut || !skeleton || !owner || !owner->getTransform())
        return false;
    // The weights are indexed by vertex number further down, so there must be at least one for
    // each vertex.
    if (uncut->skinWeights.empty() || uncut->vertices.empty() || uncut->indices.size() < 3
        || uncut->skinWeights.size() < uncut->vertices.size())
        return false;
    const int bone = findBoneSuffix(*skeleton, entry.boneName);
    if (bone < 0)
        return false;

    const Dismemberment::Split split = Dismemberment::split(*uncut, *skeleton, bone);
    // Each side needs at least one triangle. If the whole mesh lies on one side of the bone, the
    // renderer stays as it is.
    if (split.liveIndices.size() < 3 || split.detachedIndices.size() < 3)
        return false;
    const std::vector<std::vector<uint32_t>> loops = Dismemberment::boundaryLoops(split.edgeUsage);
    if (std::getenv("SOLVARIN_DISMEMBERMENT_TRACE")) {
        traceTopology(split.edgeUsage);
        std::fprintf(stderr, "[Dismemberment] %s bone=%s live=%zu detached=%zu loops=%zu primary=%d\n",
            uncut->name.c_str(), entry.boneName.c_str(), split.liveIndices.size(), split.detachedIndices.size(),
            loops.size(), 1);
    }

    // Keyed by instance id: a renderer removed before `resetTrauma` must not be reached through this record.
    const uint64_t rendererId = renderer.getInstanceId();
    // Recorded only at a renderer's first cut. On a second cut `uncut` is already a cut mesh, and
    // storing it would lose the whole one.
    if (std::none_of(meshStates.begin(), meshStates.end(),
            [rendererId](const RendererMeshState& state) { return state.rendererInstanceId == rendererId; }))
        meshStates.push_back({&renderer, rendererId, uncut});

    // Live mesh: the uncut vertices the live triangles use, numbered in order of first use.
    auto live = std::make_shared<Mesh>();
    live->setName(uncut->name + "_dismembered");
    {
        std::unordered_map<uint32_t, uint32_t> remap;
        std::vector<Vertex> vertices;
        std::vector<SkinWeight> weights;
        std::vector<uint32_t> sources;
        std::vector<uint32_t> indices;
        indices.reserve(split.liveIndices.size());
        for (const uint32_t index : split.liveIndices) {
            // The size is read before the vertex is pushed, so it is the new vertex's number. The
            // indices 7, 3, 7 become 0, 1, 0.
            const auto [it, inserted] = remap.try_emplace(index, static_cast<uint32_t>(vertices.size()));
            if (inserted) {
                vertices.push_back(uncut->vertices[index]);
                weights.push_back(uncut->skinWeights[index]);
                // Source numbers carry over from cut to cut: if vertex 4 of an already cut mesh
                // came from vertex 90, the new mesh records 90. A mesh without source numbers uses
                // its own indices.
                sources.push_back(index < uncut->sourceVertexIndices.size() ? uncut->sourceVertexIndices[index] : index);
            }
            indices.push_back(it->second);
        }
        live->doubleSided = uncut->doubleSided;
        live->hasExplicitLightmapUVs = uncut->hasExplicitLightmapUVs;
        live->setVertices(std::move(vertices));
        live->setIndices(std::move(indices));
        // The split's ranges fit unchanged, because the loop above writes exactly one new index
        // for each old one, in the same order.
        live->setSubmeshes(split.liveSubmeshes);
        live->setSkinWeights(std::move(weights));
        live->sourceVertexIndices = std::move(sources);
        setBounds(*live);
    }

    // Cut frame: at the severed bone, facing from the body into the limb.
    Math::Vector3 centre;
    Math::Vector3 normal = Math::Vector3::Up;
    Math::Matrix4x4 boneWorld;
    if (renderer.getRenderedBoneWorldMatrix(bone, boneWorld)) {
        centre = boneWorld.getTranslation();
        // The first child of the severed bone gives the direction into the limb; further children
        // are not considered. A bone without children keeps the up vector.
        for (size_t b = 0; b < skeleton->bones.size(); ++b) {
            if (skeleton->bones[b].parentIndex != bone)
                continue;
            Math::Matrix4x4 childWorld;
            if (renderer.getRenderedBoneWorldMatrix(static_cast<int>(b), childWorld))
                normal = childWorld.getTranslation() - centre;
            break;
        }
    }
    // A child closer than 0.001 units gives no usable direction. The negated test also catches
    // NaN, which would otherwise survive normalisation.
    if (!(normal.lengthSquared() > 1e-6f))
        normal = Math::Vector3::Up;
    normal = normal.normalized();

    const Math::Matrix4x4 world = owner->getTransform()->getWorldMatrix();
    // World positions of all uncut vertices in the current pose. The caps of both sides and the
    // detached mesh are built from this one array, so their edges meet at the cut.
    std::vector<Math::Vector3> positions(uncut->vertices.size());
    for (size_t v = 0; v < uncut->vertices.size(); ++v) {
        const Math::Vector3& bind = uncut->vertices[v].position;
        Math::Vector3 skinned;
        // Bad skinning matrices leave the vertex where the bind pose puts it.
        if (!renderer.skinLocalPointUsingVertex(v, bind, skinned) || !Math::finite(skinned))
            skinned = bind;
        positions[v] = world.transformPoint(skinned);
    }

    ensureCutMaterials();
    // A renderer that was cut before already has the cut material in a slot, which is reused.
    // Otherwise the slot is the first one past the end.
    uint32_t cutSlot = static_cast<uint32_t>(renderer.materials.size());
    for (size_t s = 0; s < renderer.materials.size(); ++s) {
        if (renderer.materials[s] == cutMaterial) {
            cutSlot = static_cast<uint32_t>(s);
            break;
        }
    }
    if (!loops.empty()) {
        renderer.setMaterial(cutSlot, cutMaterial);
        for (const std::vector<uint32_t>& loop : loops) {
            const Dismemberment::Surface cap
                = Dismemberment::buildSurface(loop, positions, uncut->skinWeights, centre, normal);
            // Passing the bone matrices takes the world-space cap back to the bind pose and gives
            // it skin weights, so it moves with the body.
            appendSurface(*live, cap, cutSlot, world, &renderer.boneMatrices);
        }
    }

    // Installed only after the caps are appended, so the renderer receives a finished mesh.
    renderer.setMesh(live);
    // A plain mesh renderer on the same entity is switched too, but only if it was showing this
    // very mesh.
    if (auto* meshRenderer = owner->getComponent<MeshRenderer>(); meshRenderer && meshRenderer->getMesh() == uncut)
        meshRenderer->setMesh(live);

    if (!entry.spawnDetachedPart || detachedPartComponent.empty())
        return true;

    // Detached mesh: world-space copies of the detached vertices, centred on their mean.
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<Submesh> submeshes;
    {
        // Numbers the vertices across all ranges together, so a vertex used by two submeshes is
        // stored once.
        std::unordered_map<uint32_t, uint32_t> remap;
        for (const Submesh& range : split.detachedSubmeshes) {
            const size_t before = indices.size();
            // Added as `size_t` so that start plus count cannot wrap at 32 bits, then clamped to
            // the indices that exist.
            const size_t end = std::min<size_t>(static_cast<size_t>(range.indexStart) + range.indexCount,
                split.detachedIndices.size());
            for (size_t i = range.indexStart; i < end; ++i) {
                const uint32_t index = split.detachedIndices[i];
                const auto [it, inserted] = remap.try_emplace(index, static_cast<uint32_t>(vertices.size()));
                if (inserted) {
                    Vertex copy = uncut->vertices[index];
                    // The current pose is baked in here, as the detached mesh carries no skin
                    // weights.
                    copy.position = positions[index];
                    vertices.push_back(copy);
                }
                indices.push_back(it->second);
            }
            submeshes.push_back({static_cast<uint32_t>(before), static_cast<uint32_t>(indices.size() - before),
                range.materialIndex});
        }
    }
    if (vertices.empty())
        return true;
    Math::Vector3 centroid;
    for (const Vertex& v : vertices)
        centroid += v.position;
    // The mean becomes the part's position and the vertices are stored relative to it, so the
    // piece appears exactly where it was cut while its local origin lies in its middle.
    centroid /= static_cast<float>(vertices.size());
    for (Vertex& v : vertices)
        v.position -= centroid;
    auto detached = std::make_shared<Mesh>();
    detached->setName(uncut->name + "_detached_part");
    detached->setVertices(std::move(vertices));
    detached->setIndices(std::move(indices));
    detached->setSubmeshes(std::move(submeshes));
    detached->doubleSided = true;
    setBounds(*detached);
    // The copied normals and tangents belong to the bind pose and no longer match the posed
    // positions.
    detached->calculateNormals();
    detached->calculateTangents();
    const Math::Matrix4x4 aroundCentroid = Math::Matrix4x4::Translation(centroid);
    for (const std::vector<uint32_t>& loop : loops) {
        const Dismemberment::Surface cap
            = Dismemberment::buildSurface(loop, positions, uncut->skinWeights, centre, -normal);
        // The cap faces the opposite way from the one on the body. Its slot number holds for the
        // part as well, because a new part copies the renderer's materials in order, and a merge
        // looks the material up through the renderer.
        appendSurface(*detached, cap, cutSlot, aroundCentroid, nullptr);
    }

    if (!entity || !entity->getScene())
        return true;
    Scene& scene = *entity->getScene();
    if (!part) {
        part = scene.createEntityWithState("Detached limb", true);
        if (!part)
            return true;
        part->setTransient(true);
        part->getTransform()->setPosition(centroid);
        auto* meshRenderer = part->addComponent<MeshRenderer>();
        meshRenderer->setMesh(detached);
        for (size_t s = 0; s < renderer.materials.size(); ++s)
            meshRenderer->setMaterial(static_cast<uint32_t>(s), renderer.materials[s]);
        auto* collider = part->addComponent<PhysicsCollider>();
        collider->setShapeType(PhysicsCollider::ShapeType::Mesh);
        collider->setCenter({});
        collider->setRotation({});
        // The part starts out where the limb was, touching or overlapping the creature, so its
        // collider names the creature as the entity to ignore.
        collider->ignoredEntity = entity->getUUID();
        collider->surfaceId = PhysicsCollider::SurfaceType::Flesh;
        collider->setFriction(0.72f);
        collider->setRestitution(0.04f);
        auto* body = part->addComponent<Rigidbody>();
        body->setType(RigidbodyType::Dynamic);
        // Any bone name containing "Leg" gets the heavier mass: `LeftUpLeg` weighs 5.5, while
        // `LeftForeArm` and also `LeftFoot` weigh 3.6.
        body->setMass(entry.boneName.find("Leg") != std::string::npos ? 5.5f : 3.6f);
        body->setLinearDamping(0.12f);
        body->setAngularDamping(0.18f);
        body->setContinuousCollision(true);
        return true;
    }

    // A later renderer of the same entry: its piece grows the part's mesh in place.
    auto* meshRenderer = part->getComponent<MeshRenderer>();
    if (!meshRenderer || !meshRenderer->getMesh() || !part->getTransform())
        return true;
    const Mesh& partMesh = *meshRenderer->getMesh();
    const Math::Matrix4x4 toPart = part->getTransform()->getWorldMatrix().inversed();
    const auto base = static_cast<uint32_t>(partMesh.vertices.size());
    std::vector<Vertex> merged = partMesh.vertices;
    for (Vertex v : detached->vertices) {
        // Adding the centroid gives the world position, which is then brought into the part's
        // space. With the centroid at (2, 1, 0) and the part at (2, 1.5, 0), unrotated and
        // unscaled, the vertex (0.1, 0, 0) lands at (0.1, -0.5, 0).
        v.position = toPart.transformPoint(v.position + centroid);
        merged.push_back(v);
    }
    std::vector<uint32_t> mergedIndices = partMesh.indices;
    std::vector<Submesh> mergedSubmeshes = partMesh.submeshes;
    for (const Submesh& range : detached->submeshes) {
        const std::shared_ptr<Material> material = renderer.getMaterial(range.materialIndex);
        const std::vector<std::shared_ptr<Material>>& slots = meshRenderer->getMaterials();
        // Slots are matched by material object, not by number, since the two renderers may order
        // their materials differently. A material the part lacks goes into a new slot at the end.
        uint32_t slot = static_cast<uint32_t>(slots.size());
        for (size_t s = 0; s < slots.size(); ++s) {
            if (slots[s] == material) {
                slot = static_cast<uint32_t>(s);
                break;
            }
        }
        if (slot == slots.size())
            meshRenderer->setMaterial(slot, material);
        const auto before = static_cast<uint32_t>(mergedIndices.size());
        const size_t end = std::min<size_t>(static_cast<size_t>(range.indexStart) + range.indexCount,
            detached->indices.size());
        // The appended vertices start at `base`, so each index moves up by that much.
        for (size_t i = range.indexStart; i < end; ++i)
            mergedIndices.push_back(detached->indices[i] + base);
        mergedSubmeshes.push_back({before, static_cast<uint32_t>(mergedIndices.size()) - before, slot});
    }
    // This is the same object `partMesh` refers to, which is why the merged arrays were built as
    // separate copies before being moved in.
    std::shared_ptr<Mesh> grown = meshRenderer->getMesh();
    grown->setVertices(std::move(merged));
    grown->setIndices(std::move(mergedIndices));
    grown->setSubmeshes(std::move(mergedSubmeshes));
    grown->calculateBounds();
    meshRenderer->setMesh(grown);
    // The part's collider takes its shape from the mesh that has just grown, so its physics body
    // is queued for a rebuild.
    if (PhysicsWorld* physics = scene.getPhysicsWorld())
        physics->queueBodyRebuild(part);
    return true;
}

// Works out the velocities and the impulse for the finished part and hands them to the module,
// which equips the part with the configured component. The motion comes from the ragdoll if it can
// be sampled, else from the severed bone's last two poses, else it is zero.
void RegionalDamageRuntime::launchPart(const PendingDismemberment& entry, Entity& part, SkinnedMeshRenderer& primary)
{
    Math::Vector3 direction = entry.impact.direction;
    if (!(direction.lengthSquared() > 1e-6f))
        direction = Math::Vector3::Forward;
    direction = direction.normalized();

    auto* meshRenderer = part.getComponent<MeshRenderer>();
    if (!meshRenderer || !meshRenderer->getMesh() || !part.getTransform())
        return;
    const Mesh& mesh = *meshRenderer->getMesh();
    const Math::Matrix4x4 partWorld = part.getTransform()->getWorldMatrix();
    const Math::Vector3 partCentre = partWorld.transformPoint((mesh.bounds.min + mesh.bounds.max) * 0.5f);

    Math::Vector3 linear;
    Math::Vector3 angular;
    PhysicsWorld* physics = part.getScene() ? part.getScene()->getPhysicsWorld() : nullptr;
    if (!physics || !entity || !physics->sampleRagdollMotion(entity, partCentre, linear, angular)) {
        // Cleared again because a failed sample may have written to them.
        linear = {};
        angular = {};
        const int b = primary.skeleton ? findBoneSuffix(*primary.skeleton, entry.boneName) : -1;
        Entity* owner = primary.getEntity();
        if (b >= 0 && static_cast<size_t>(b) < primary.boneMatrices.size()
            && static_cast<size_t>(b) < primary.previousBoneMatrices.size() && owner && owner->getTransform()) {
            const Math::Matrix4x4 ownerWorld = owner->getTransform()->getWorldMatrix();
            // A skinning matrix is the bone's pose times its inverse bind, so multiplying by the
            // bind matrix leaves the pose alone. The same owner matrix is used for both moments,
            // so the result covers the bone's motion relative to its owner.
            const Math::Matrix4x4 bind = primary.skeleton->bones[static_cast<size_t>(b)].inverseBind.inversed();
            const Math::Matrix4x4 now = ownerWorld * primary.boneMatrices[static_cast<size_t>(b)] * bind;
            const Math::Matrix4x4 before = ownerWorld * primary.previousBoneMatrices[static_cast<size_t>(b)] * bind;
            // Finds where the part's centre was one step ago, had it been fixed to the bone: into
            // the bone's present frame, then out through its previous one. A shift of 0.1 units
            // over 0.02 seconds gives a speed of 5.
            const Math::Vector3 previous = before.transformPoint(now.inversed().transformPoint(partCentre));
            linear = (partCentre - previous) / lastDeltaTime;
            angular = PhysicalAnimation::angularVelocity(before, now, lastDeltaTime);
        }
    }

    const Math::Vector3 worldMin = partWorld.transformPoint(mesh.bounds.min);
    const Math::Vector3 worldMax = partWorld.transformPoint(mesh.bounds.max);
    Math::Vector3 point = entry.impact.point;
    // Moves the hit point to the nearest value within the part's extent on each axis: with a range
    // of 1 to 1.5, a coordinate of 2 becomes 1.5.
    for (int axis = 0; axis < 3; ++axis)
        point[axis] = point[axis] < worldMin[axis] ? worldMin[axis] : std::min(point[axis], worldMax[axis]);

    if (!entity || !entity->getScene() || part.getScene() != entity->getScene())
        return;
    // Ranges from 4 to 10: a damage of 50 gives 8, and from 75 upwards the strength stays at 10.
    // Negative damage counts as none.
    const float strength = 4.0f + std::clamp(0.08f * entry.impact.damage, 0.0f, 6.0f);
    const std::vector<std::pair<std::string, SVValue>> values = {
        {"impulse", vectorValue(direction * strength)},
        {"worldPoint", vectorValue(point)},
        {"linear", vectorValue(limited(linear, kLinearLimit))},
        {"angular", vectorValue(limited(angular, kAngularLimit))},
        {"referencePoint", vectorValue(partCentre)},
        {"lifetime", numberValue(kLifetime)},
    };
    // If there is no module, or it declines the part, the entity is destroyed so that no
    // unequipped limb stays in the scene.
    if (!m_module || !m_module->equipDetachedPart(&part, detachedPartComponent, values))
        entity->getScene()->destroyEntity(&part);
}

// Appends a cap to the end of `mesh`, converting it from its own space into the mesh's. With
// `skinMatrices` the mesh is skinned and each vertex gets its own conversion; without them a
// single matrix serves all and no weights are written.
void RegionalDamageRuntime::appendSurface(Mesh& mesh, const Dismemberment::Surface& surface, uint32_t materialSlot,
    const Math::Matrix4x4& surfaceToWorld, const std::vector<Math::Matrix4x4>* skinMatrices)
{
    if (surface.vertices.empty())
        return;
    std::vector<Vertex> cap = surface.vertices;
    const size_t capCount = cap.size();
    if (!surface.indices.empty()) {
        Mesh scratch;
        for (Vertex& v : cap)
            v.normal = {};
        for (size_t t = 0; t + 2 < surface.indices.size(); t += 3) {
            const uint32_t a = surface.indices[t];
            const uint32_t b = surface.indices[t + 1];
            const uint32_t c = surface.indices[t + 2];
            if (a >= capCount || b >= capCount || c >= capCount)
                continue;
            // The cross product is left unnormalised: its length is twice the triangle's area, so
            // larger triangles weigh more in the shared vertex normals.
            const Math::Vector3 face
                = (cap[b].position - cap[a].position).cross(cap[c].position - cap[a].position);
            cap[a].normal += face;
            cap[b].normal += face;
            cap[c].normal += face;
        }
        for (Vertex& v : cap)
            if (v.normal.length() > 0.0f)
                v.normal = v.normal.normalized();
        // Tangents are calculated by `Mesh`, so the cap passes through a temporary one and is
        // moved back out.
        scratch.vertices = std::move(cap);
        scratch.indices = surface.indices;
        scratch.calculateTangents();
        cap = std::move(scratch.vertices);
    }

    const auto base = static_cast<uint32_t>(mesh.indices.size());
    const auto vertexBase = static_cast<uint32_t>(mesh.vertices.size());
    std::vector<Vertex> vertices = mesh.vertices;
    std::vector<SkinWeight> weights = mesh.skinWeights;
    std::vector<uint32_t> sources = mesh.sourceVertexIndices;
    // Source numbers are extended only if the mesh already has them, which keeps that list either
    // empty or in step with the vertices.
    const bool keepSources = !sources.empty();
    vertices.reserve(vertices.size() + capCount);
    for (size_t i = 0; i < capCount; ++i) {
        const SkinWeight weight = i < surface.skinWeights.size() ? surface.skinWeights[i] : SkinWeight {};
        // `t` takes the vertex from bind space to the world in the current pose. Storing the
        // position through its inverse means that skinning with the same weight puts the vertex
        // back where the cap was built.
        const Math::Matrix4x4 t = skinMatrices ? surfaceToWorld * blendedSkin(weight, *skinMatrices) : surfaceToWorld;
        const Math::Matrix4x4 inverse = t.inversed();
        Vertex v = cap[i];
        v.position = inverse.transformPoint(v.position);
        v.normal = transposedLinear(t, v.normal).normalized();
        v.tangent = inverse.transformDirection(v.tangent).normalized();
        v.bitangent = inverse.transformDirection(v.bitangent).normalized();
        vertices.push_back(v);
        if (skinMatrices)
            weights.push_back(weight);
        // Marks a cap vertex, which has no counterpart in the source mesh.
        if (keepSources)
            sources.push_back(0xFFFFFFFFu);
    }
    std::vector<uint32_t> indices = mesh.indices;
    for (const uint32_t index : surface.indices)
        indices.push_back(index + vertexBase);
    const auto appended = static_cast<uint32_t>(surface.indices.size());
    std::vector<Submesh> submeshes = mesh.submeshes;
    // Grows the last submesh if it has the same material and ends exactly where the new indices
    // begin, so several loops share one range: a start of 300 and count of 60 with 30 more indices
    // becomes a count of 90.
    if (!submeshes.empty() && submeshes.back().materialIndex == materialSlot
        && submeshes.back().indexStart + submeshes.back().indexCount == base)
        submeshes.back().indexCount += appended;
    else
        submeshes.push_back({base, appended, materialSlot});
    mesh.setVertices(std::move(vertices));
    mesh.setIndices(std::move(indices));
    mesh.setSubmeshes(std::move(submeshes));
    if (skinMatrices)
        mesh.setSkinWeights(std::move(weights));
    mesh.sourceVertexIndices = std::move(sources);
    mesh.calculateBounds();
}

// Makes sure the shared cut material exists, then adds its textures once a loader is available.
// Called for every renderer being cut, so a material first made without a loader can still get its
// textures at a later cut.
void RegionalDamageRuntime::ensureCutMaterials()
{
    if (!cutMaterial) {
        // Picks up the material another runtime or renderer still holds; a new one is made only
        // when the last holder has let go.
        cutMaterial = s_cutMaterial.lock();
        if (!cutMaterial) {
            cutMaterial = std::make_shared<Material>("Cut tissue");
            cutMaterial->name = "Cut tissue";
            cutMaterial->albedo = {1.0f, 1.0f, 1.0f, 1.0f};
            cutMaterial->metallic = 0.0f;
            cutMaterial->roughness = 0.32f;
            cutMaterial->clearcoat = 0.18f;
            cutMaterial->clearcoatRoughness = 0.28f;
            cutMaterial->ior = 1.34f;
            cutMaterial->twoSided = true;
            s_cutMaterial = cutMaterial;
        }
    }
    const TextureLoaderSource source = s_loaderSource.load();
    TextureLoader* loader = source ? source() : nullptr;
    // The albedo texture doubles as the mark that the maps have been made, so they are not
    // generated again.
    if (!loader || cutMaterial->albedoTexture)
        return;
    const Dismemberment::TissueMaps maps = Dismemberment::tissueMaps(kTissueSize);
    cutMaterial->albedoTexture = loader->createTextureFromRGBA8(
        "runtime_cut_fibers_v2", maps.fibers.data(), kTissueSize, kTissueSize, false, false, false, true);
    cutMaterial->normalTexture = loader->createTextureFromRGBA8(
        "runtime_cut_normals_v2", maps.normals.data(), kTissueSize, kTissueSize, false, false, true, true);
    cutMaterial->ormTexture = loader->createTextureFromRGBA8(
        "runtime_cut_orm_v2", maps.orm.data(), kTissueSize, kTissueSize, false, false, false, true);
    // The value of 0.32 set at creation applies only as long as there is no albedo texture.
    if (cutMaterial->albedoTexture)
        cutMaterial->roughness = 1.0f;
}

} // namespace Solvarin
