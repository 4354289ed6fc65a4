/*
 * Stamps decals onto the surfaces of a module's scene and lets them follow a surface that moves.
 * Placing one validates the request, asks the scene's surface index for the hit, spawns a
 * transient entity with a Decal and hands the module a placement: both handles and the decal's
 * matrix in surface space. The placement is not kept here; the module passes it back to
 * updateProjectedDecal, which rebuilds the world matrix from the surface's present transform. The
 * indexes live in a registry keyed by scene address, so forgetDecalSurfaces must run before
 * another scene can take that address.
 */
#include "Modules/Services/Views/ModuleProjectedDecals.h"

#include "Core/Math/Quaternion.h"
#include "Modules/Services/Views/ImpactSurfaceIndex.h"
#include "Modules/Services/Views/ModuleDecals.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Services/Rendering/ModuleTextures.h"
#include "Modules/Services/Views/ModuleViewComponent.h"
#include "Modules/Services/Views/ModuleViewScenes.h"
#include "Modules/Services/Views/ModuleViews.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Solvarin::ModuleViews {

struct DecalSurfaces {
    ImpactSurfaceIndex surfaces;
    // Written only when a renderer supplied the frame, so it keeps its old value across
    // synchronizations made without one.
    uint64_t syncedFrame = 0;
    /// A record made before the renderer's first frame would otherwise match frame 0 and never fill.
    bool synchronized = false;
};

namespace {

using Modules::Host::finite;
using Modules::Host::finiteArray;
using Modules::Host::run;

constexpr size_t kMaxName = 128;

// Atomic because the source may be installed from a different thread than the one that places
// decals.
std::atomic<RendererFrame> s_rendererFrame {nullptr};
constexpr float kMaxExtent = 1000.0f;
/// Beyond this |N.y| the surface counts as a floor or ceiling, whose up hint is the world right axis.
constexpr float kFlatSurface = 0.92f;

// Made on first use and never freed, so no exit-time order reaches a dead registry.
std::unordered_map<const Scene*, DecalSurfaces>& registry()
{
    // The initializer of a function-local static runs once, so installSceneForget is called here a
    // single time and before the first record can exist.
    static auto* made = [] {
        installSceneForget();
        return new std::unordered_map<const Scene*, DecalSurfaces>();
    }();
    return *made;
}

// The request and the appearance nested in it each carry a size, and a mismatch in either refuses
// the call. Colour, tiling and offset need only be finite; opacity, softness and the extents have
// ranges.
bool validRequest(const SVProjectedDecalRequest& r)
{
    std::string_view name;
    if (r.size != sizeof(SVProjectedDecalRequest) || !Modules::Host::boundedText(r.name, kMaxName, name)
        || name.empty())
        return false;
    const SVDecalAppearance& a = r.appearance;
    if (a.size != sizeof(SVDecalAppearance) || !inRange(a.opacity, 0.0f, 1.0f)
        || !inRange(a.softness, 0.0f, 0.49f)
        || !finite({a.color[0], a.color[1], a.color[2], a.color[3], a.tiling[0], a.tiling[1], a.offset[0],
            a.offset[1]}))
        return false;
    if (!finite({r.position.x, r.position.y, r.position.z, r.direction.x, r.direction.y, r.direction.z,
            r.width, r.height, r.depth, r.rotation}))
        return false;
    if (!(r.width > 0.0f) || !(r.height > 0.0f) || r.depth > kMaxExtent || r.height > kMaxExtent
        || r.width > kMaxExtent || !(r.depth > 0.0f))
        return false;
    // The direction need not be a unit vector, only at least 0.0001 long: (0, 0, 0.001) gives 1e-6
    // and passes, (0, 0, 0.00001) gives 1e-10 and fails. The finite test is needed again because a
    // component of 1e20 is finite while its square overflows a float.
    const float lengthSquared
        = r.direction.x * r.direction.x + r.direction.y * r.direction.y + r.direction.z * r.direction.z;
    return std::isfinite(lengthSquared) && lengthSquared >= 1e-8f;
}

/// Synchronizes the scene's index at most once per rendered frame (every time without a renderer).
ImpactSurfaceIndex& synchronizedIndex(Scene& scene)
{
    // Creates an empty record on the scene's first placement.
    DecalSurfaces& record = registry()[&scene];
    const RendererFrame source = s_rendererFrame.load();
    uint64_t frame = 0;
    const bool rendered = source && source(&frame);
    // The first placement in frame 7 synchronizes and stores 7, a second one in frame 7 reuses the
    // index, and the first in frame 8 synchronizes again. Surfaces added between two placements of
    // one frame are therefore not synchronized until the next.
    if (!rendered || frame != record.syncedFrame || !record.synchronized) {
        record.surfaces.synchronize(scene);
        record.synchronized = true;
        if (rendered)
            record.syncedFrame = frame;
    }
    return record.surfaces;
}

// Raises the scene flag ahead of any decal. A successful placement raises it too, so this call
// only brings that forward.
int32_t enableProjectedDecals(uint64_t owner)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleViews::owner(owner);
        if (!entity || !entity->getScene())
            return 0;
        entity->getScene()->projectedDecalsUsed = true;
        return 1;
    });
}

// Nearly every reason to refuse is tested before the entity is created, so most failures leave
// nothing to undo. The appearance is the exception, as it is applied through the finished decal's
// handle.
int32_t placeProjectedDecal(
    uint64_t owner, const SVProjectedDecalRequest* request, SVProjectedDecalPlacement* placement)
{
    return run<int32_t>(
        0,
        [&] {
            if (!ModuleHost::resolveWritable(owner) || !request)
                return 0;
            Entity* self = ModuleViews::owner(owner);
            if (!self || !placement || !self->getScene() || !validRequest(*request))
                return 0;
            Scene& scene = *self->getScene();
            // The decal service draws only the caller's own textures of this scene.
            const auto texture
                = ModuleRenderResources::sampledTexture(scene.getUUID().value(), owner, request->texture);
            if (!texture)
                return 0;

            const SVVec3& rd = request->direction;
            // validRequest has ruled out a direction too short to normalize.
            const Math::Vector3 d = Math::Vector3 {rd.x, rd.y, rd.z}.normalized();
            Math::Vector3 point, normal;
            Entity* surface = synchronizedIndex(scene).query(
                scene, {request->position.x, request->position.y, request->position.z}, d, point, normal);
            // A miss and a hit on a surface the module may not change both answer 0.
            if (!surface || !ModuleHost::canMutate(handleFor(surface)))
                return 0;

            // The up hint must not run parallel to the view direction, or LookRotation has no
            // unique answer. A floor with normal (0, 1, 0) takes the X axis, a wall with normal
            // (1, 0, 0) the Y axis; the threshold of 0.92 lies about 23 degrees from vertical.
            const Math::Vector3 up = std::fabs(normal.y) > kFlatSurface ? Math::Vector3 {1.0f, 0.0f, 0.0f}
                                                                      : Math::Vector3 {0.0f, 1.0f, 0.0f};
            const Math::Quaternion look = Math::Quaternion::LookRotation(-normal, up);
            const Math::Quaternion roll
                = Math::Quaternion::FromAxisAngle({0.0f, 0.0f, -1.0f}, request->rotation);
            // The roll turns the decal about its own Z axis, then look lines it up against the
            // surface.
            const Math::Quaternion rotation = look * roll;
            const Math::Vector3 scale {request->width, request->height, request->depth};
            const Math::Matrix4x4 world = Math::Matrix4x4::TRS(point, rotation, scale);
            const Transform* surfaceTransform = surface->getTransform();
            const Math::Matrix4x4 surfaceWorld
                = surfaceTransform ? surfaceTransform->getWorldMatrix() : Math::Matrix4x4::Identity;
            // Expresses the decal in surface space, so that surface matrix times local gives the
            // world matrix back. With pure translation, a surface at x = 10 and a hit at x = 12
            // store 2; once the surface has moved to 15, updateProjectedDecal puts the decal at
            // 17.
            const Math::Matrix4x4 local = surfaceWorld.inversed() * world;
            // Inverting a surface matrix squashed flat can yield numbers that are not finite; they
            // are caught while there is still no entity to remove.
            if (!finiteArray(local.m))
                return 0;

            Entity* decalEntity
                = scene.createDeferredEntity(std::string(request->name, strnlen(request->name, kMaxName)));
            if (!decalEntity)
                return 0;
            // The transient flag is also what updateProjectedDecal and setProjectedDecalSurface
            // require before they touch a decal.
            decalEntity->setTransient(true);
            // The transform records the pose at placement only. Later updates move
            // projectionOverride and leave the transform where it was.
            if (Transform* transform = decalEntity->getTransform()) {
                transform->setPosition(point);
                transform->setRotation(rotation);
                transform->setLocalScale(scale);
                transform->markDirty();
            }
            Decal* decal = decalEntity->addComponent<Decal>();
            decal->setAlbedoTexture(texture);
            decal->projectionOverride = world;
            decal->projectionOverrideEnabled = true;
            const uint64_t decalHandle = handleFor(decalEntity);
            // The decal already exists at this point, so a refused appearance has to take the new
            // entity down again.
            if (ModuleViews::decals()->setDecalAppearance(decalHandle, &request->appearance) != 1) {
                scene.requestDestroyEntity(decalEntity);
                return 0;
            }
            scene.projectedDecalsUsed = true;
            placement->decal = decalHandle;
            placement->surface = handleFor(surface);
            std::memcpy(placement->local.m, local.m, sizeof(local.m));
            return 1;
        },
        placement);
}

// Has to be called again whenever the surface moves or changes its active state, because nothing
// here tracks the surface between calls.
int32_t updateProjectedDecal(uint64_t owner, const SVProjectedDecalPlacement* placement)
{
    return run<int32_t>(0, [&] {
        Entity* self = ModuleViews::owner(owner);
        if (!self || !placement)
            return 0;
        Entity* decalEntity = ModuleViews::owner(placement->decal);
        Entity* surface = ModuleHost::resolveWritable(placement->surface);
        // The handles come back from the module's own memory, so they are checked afresh: the
        // decal must be transient, and both entities must live in the owner's scene.
        if (!decalEntity || !decalEntity->isTransient() || !surface || surface->isEditorOnly()
            || decalEntity->getScene() != self->getScene() || surface->getScene() != self->getScene())
            return 0;
        Decal* decal = viewComponent<Decal>(placement->decal);
        if (!decal)
            return 0;
        Math::Matrix4x4 local;
        std::memcpy(local.m, placement->local.m, sizeof(local.m));
        // Elements 3, 7, 11 and 15 must be 0, 0, 0 and 1 within 1e-5, which keeps the matrix
        // affine. A placement filled with zeros fails on element 15.
        if (!finiteArray(local.m) || std::fabs(local.m[3]) > 1e-5f || std::fabs(local.m[7]) > 1e-5f
            || std::fabs(local.m[11]) > 1e-5f || std::fabs(local.m[15] - 1.0f) > 1e-5f)
            return 0;
        const Transform* surfaceTransform = surface->getTransform();
        const Math::Matrix4x4 world
            = (surfaceTransform ? surfaceTransform->getWorldMatrix() : Math::Matrix4x4::Identity) * local;
        // A surface scaled to zero along an axis gives a determinant of 0 and a decal volume
        // without an inverse. The call is refused and the decal keeps its former matrix.
        const float determinant = world.determinant();
        if (!finiteArray(world.m) || !std::isfinite(determinant) || determinant == 0.0f)
            return 0;
        decal->projectionOverride = world;
        decal->projectionOverrideEnabled = true;
        // Hides the decal along with its surface and shows it again with it.
        decalEntity->setActive(surface->isActiveInHierarchy());
        return 1;
    });
}

int32_t setProjectedDecalSurface(uint64_t owner, uint64_t decalHandle, const SVProjectedDecalSurface* surface)
{
    return run<int32_t>(0, [&] {
        Entity* self = ModuleViews::owner(owner);
        // Each step yields null when the one before did, so the test of decalEntity below also
        // proves that self and decal are set.
        Decal* decal = self ? viewComponent<Decal>(decalHandle) : nullptr;
        Entity* decalEntity = decal ? decal->getEntity() : nullptr;
        if (!decalEntity || !decalEntity->isTransient() || decalEntity->getScene() != self->getScene()
            || !surface || surface->size != sizeof(SVProjectedDecalSurface)
            || !inRange(surface->strength, 0.0f, 1.0f))
            return 0;
        const Scene* scene = self->getScene();
        const uint64_t sceneUuid = scene ? scene->getUUID().value() : 0;
        // All three textures are resolved before the first one is assigned, so an unknown ORM id
        // leaves the mask and normal maps as they were. An id of 0 is no error: its pointer stays
        // null and clears that map.
        std::shared_ptr<Texture2D> textures[3];
        const uint64_t ids[3] = {surface->maskTexture, surface->normalTexture, surface->ormTexture};
        for (int i = 0; i < 3; ++i) {
            if (ids[i] != 0
                && !(textures[i] = ModuleRenderResources::sampledTexture(sceneUuid, owner, ids[i])))
                return 0;
        }
        decal->setMaskTexture(textures[0]);
        decal->setNormalTexture(textures[1]);
        decal->setORMTexture(textures[2]);
        decal->surfaceStrength = std::clamp(surface->strength, 0.0f, 1.0f);
        return 1;
    });
}

const SVProjectedDecalsService kProjectedDecals {
    sizeof(SVProjectedDecalsService), 1, enableProjectedDecals, placeProjectedDecal, updateProjectedDecal};
const SVProjectedDecalSurfacesService kProjectedDecalSurfaces {
    sizeof(SVProjectedDecalSurfacesService), 1, setProjectedDecalSurface};

} // namespace

const SVProjectedDecalsService* projectedDecals()
{
    return &kProjectedDecals;
}

const SVProjectedDecalSurfacesService* projectedDecalSurfaces()
{
    return &kProjectedDecalSurfaces;
}

// Looks up with find, so that asking about a scene does not create a record for it. The pointer
// ends with the record when forgetDecalSurfaces erases it.
const ImpactSurfaceIndex* decalSurfaceIndex(const Scene* scene)
{
    const auto& r = registry();
    const auto found = r.find(scene);
    return found == r.end() ? nullptr : &found->second.surfaces;
}

// A 0 is ambiguous: it can mean no record, a record synchronized without a renderer, or frame 0
// itself.
uint64_t decalSurfacesSyncedFrame(const Scene* scene)
{
    const auto& r = registry();
    const auto found = r.find(scene);
    return found == r.end() ? 0 : found->second.syncedFrame;
}

RendererFrame setRendererFrame(RendererFrame source)
{
    return s_rendererFrame.exchange(source);
}

// A later placement in the same scene starts from a fresh record and synchronizes it in full.
void forgetDecalSurfaces(const Scene* scene)
{
    registry().erase(scene);
}

} // namespace Solvarin::ModuleViews
