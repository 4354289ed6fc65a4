// "Solvarin.ParticleInstances" and "Solvarin.MeshPrimitives": a particle renderer whose matrices the module
// replaces whole (it simulates the particles itself), and procedural meshes as mesh resources.

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleInstanceMatrices.h"
#include "Modules/Services/Rendering/ModuleInstances.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace Solvarin::ModuleRenderResources {

namespace {

using Modules::Host::run;

// Limit for one replacement call. A call replaces the whole list, so this also bounds what the
// service gives one renderer: 65,536 matrices pass, 65,537 are refused.
constexpr uint64_t kMaxParticles = 65'536;

// A particle renderer has a mesh of its own and never static batches, so the instance service and
// this one never take each other's renderers.
InstancedMeshRenderer* particleRenderer(uint64_t owner)
{
    Entity* entity = Modules::Host::writableOwner(owner);
    auto* renderer = entity ? entity->getComponent<InstancedMeshRenderer>() : nullptr;
    // A renderer queued for removal, without a mesh or with static batches counts as none. The
    // mesh test is also what lets replaceParticles read getMesh()->bounds without a check of its
    // own.
    if (!renderer || renderer->isRemovalPending() || !renderer->getMesh()
        || !renderer->getStaticBatches().empty())
        return nullptr;
    return renderer;
}

// Adds the component only after the checks have passed, so a refusal leaves the entity as it was.
// The callers limit `flags` to the range of their version; here the bits are only tested.
int32_t createParticleRenderer(uint64_t owner, uint64_t meshId, uint64_t materialId, int32_t flags)
{
    Entity* entity = Modules::Host::writableOwner(owner);
    const Resource* mesh = resource(entity, meshId);
    const Resource* material = resource(entity, materialId);
    // Both ids must lead to a resource of the right kind, one holding a mesh and one holding a
    // material. A mesh with skin weights is refused.
    if (!mesh || !mesh->mesh || mesh->mesh->hasSkinWeights || !material || !material->material)
        return 0;
    if (hasAnyRenderer(*entity))
        return 0;
    auto* renderer = entity->addComponent<InstancedMeshRenderer>();
    if (!renderer)
        return 0;
    renderer->setMesh(mesh->mesh);
    renderer->setMaterial(material->material);
    renderer->worldSpace = (flags & SV_PARTICLES_WORLD_SPACE) != 0;
    // Casting stays off whatever the flags say; only receiving shadows can be asked for.
    renderer->setCastShadows(false);
    renderer->setReceiveShadows((flags & SV_PARTICLES_RECEIVE_SHADOWS) != 0);
    renderer->portalManaged = false;
    return 1;
}

// Serves versions 1 and 2, where `flags` may only be 0 or 1. A 2 or 3 returns 0 here, while
// createParticlesV3 accepts it.
int32_t createParticles(uint64_t owner, uint64_t mesh, uint64_t material, int32_t flags)
{
    return run<int32_t>(0, [&] {
        return flags == 0 || flags == 1 ? createParticleRenderer(owner, mesh, material, flags) : 0;
    });
}

int32_t createParticlesV3(uint64_t owner, uint64_t mesh, uint64_t material, int32_t flags)
{
    return run<int32_t>(0, [&] {
        return flags >= 0 && flags <= 3 ? createParticleRenderer(owner, mesh, material, flags) : 0;
    });
}

// Swaps the whole list or nothing: the matrices are gathered in a local vector, and a refusal by
// appendInstanceMatrices returns before setInstances, so the renderer keeps its earlier instances.
// A null pointer is accepted only with a count of 0.
int32_t replaceParticles(uint64_t owner, const SVMatrix4* matrices, uint64_t count, SingularRule rule)
{
    InstancedMeshRenderer* renderer = particleRenderer(owner);
    // The count is bounded before the reserve below, so a huge value from a module cannot ask for
    // a huge allocation.
    if (!renderer || count > kMaxParticles || (!matrices && count != 0))
        return 0;
    std::vector<Math::Matrix4x4> accepted;
    accepted.reserve(count);
    if (!appendInstanceMatrices(matrices, count, renderer->getMesh()->bounds, rule, accepted))
        return 0;
    renderer->setInstances(accepted);
    return 1;
}

int32_t setParticleTransforms(uint64_t owner, const SVMatrix4* matrices, uint64_t count)
{
    return run<int32_t>(0, [&] { return replaceParticles(owner, matrices, count, SingularRule::NonZero); });
}

int32_t setParticleTransformsV2(uint64_t owner, const SVMatrix4* matrices, uint64_t count)
{
    return run<int32_t>(0, [&] { return replaceParticles(owner, matrices, count, SingularRule::Allowed); });
}

// Returns -1 for a bad call, 0 for a buffer that is too small and 1 on success; the last two write
// *count. With 300 instances, a null buffer and capacity 0 give 1 and a count of 300; capacity 100
// gives 0, the same count and no copied matrix; capacity 300 copies them all.
int32_t readParticleTransforms(uint64_t owner, SVMatrix4* matrices, uint64_t capacity, uint64_t* count)
{
    return run<int32_t>(
        -1,
        [&] {
            const InstancedMeshRenderer* renderer = count ? particleRenderer(owner) : nullptr;
            if (!renderer || (!matrices && capacity != 0))
                return -1;
            const auto& list = renderer->getInstances();
            *count = list.size();
            if (!matrices)
                return 1;
            if (capacity < list.size())
                return 0;
            // A raw copy, so the engine's matrix type and SVMatrix4 must keep the same size and
            // element layout.
            std::memcpy(matrices, list.data(), list.size() * sizeof(SVMatrix4));
            return 1;
        },
        count);
}

// Every primitive size: finite, above 0, at most 1,000,000.
bool usableSize(float value)
{
    // NaN fails the first comparison and infinity the second, so no separate finiteness test is
    // needed.
    return value > 0.0f && value <= 1'000'000.0f;
}

bool within(uint32_t value, uint32_t lo, uint32_t hi)
{
    return value >= lo && value <= hi;
}

uint64_t createPlaneMesh(uint64_t owner, float width, float depth, uint32_t subdivisionsX,
    uint32_t subdivisionsZ, int32_t doubleSided)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = Modules::Host::writableOwner(owner);
        // `doubleSided` must be exactly 0 or 1; another value refuses the mesh instead of counting
        // as true.
        if (!entity || !usableSize(width) || !usableSize(depth) || !within(subdivisionsX, 1, 512)
            || !within(subdivisionsZ, 1, 512) || (doubleSided != 0 && doubleSided != 1))
            return 0;
        std::shared_ptr<Mesh> mesh = Mesh::CreatePlane(width, depth, subdivisionsX, subdivisionsZ);
        mesh->doubleSided = doubleSided == 1;
        return storeMesh(entity, std::move(mesh));
    });
}

uint64_t createCylinderMesh(uint64_t owner, float radius, float height, uint32_t segments)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = Modules::Host::writableOwner(owner);
        if (!entity || !usableSize(radius) || !usableSize(height) || !within(segments, 3, 4096))
            return 0;
        return storeMesh(entity, Mesh::CreateCylinder(radius, height, segments));
    });
}

uint64_t createCubeMesh(uint64_t owner, float edge)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = Modules::Host::writableOwner(owner);
        return entity && usableSize(edge) ? storeMesh(entity, Mesh::CreateCube(edge)) : 0;
    });
}

uint64_t createSphereMesh(uint64_t owner, float radius, uint32_t segments, uint32_t rings)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = Modules::Host::writableOwner(owner);
        if (!entity || !usableSize(radius) || !within(segments, 3, 512) || !within(rings, 2, 512))
            return 0;
        return storeMesh(entity, Mesh::CreateSphere(radius, segments, rings));
    });
}

} // namespace

const SVParticleInstancesService* particles(uint32_t version)
{
    // Entries are positional and must follow the field order of the struct. Version 2 changes only
    // the setter and version 3 only the creator; reading is shared by all three.
    static const SVParticleInstancesService tables[] = {
        {sizeof(SVParticleInstancesService), 1, createParticles, setParticleTransforms,
            readParticleTransforms},
        {sizeof(SVParticleInstancesService), 2, createParticles, setParticleTransformsV2,
            readParticleTransforms},
        {sizeof(SVParticleInstancesService), 3, createParticlesV3, setParticleTransformsV2,
            readParticleTransforms},
    };
    // The range test must come before the index: version 0 would wrap to the largest uint32_t.
    return version >= 1 && version <= 3 ? &tables[version - 1] : nullptr;
}

const SVMeshPrimitivesService* primitives()
{
    static constexpr SVMeshPrimitivesService table {sizeof(SVMeshPrimitivesService), 1, createPlaneMesh,
        createCylinderMesh};
    return &table;
}

const SVMeshPrimitivesServiceV2* primitivesV2()
{
    static const SVMeshPrimitivesServiceV2 table {sizeof(SVMeshPrimitivesServiceV2), 2, createPlaneMesh,
        createCylinderMesh, createCubeMesh};
    return &table;
}

const SVMeshPrimitivesServiceV3* primitivesV3()
{
    // Later versions append to the one before.
    static const SVMeshPrimitivesServiceV3 table = [] {
        // The older slots are copied from the V2 table, so both versions call the same functions.
        const SVMeshPrimitivesServiceV2& v2 = *primitivesV2();
        return SVMeshPrimitivesServiceV3 {sizeof(SVMeshPrimitivesServiceV3), 3, v2.createPlaneMesh,
            v2.createCylinderMesh, v2.createCubeMesh, createSphereMesh};
    }();
    return &table;
}

} // namespace Solvarin::ModuleRenderResources
