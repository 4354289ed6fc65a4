#pragma once

#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Rendering/Visibility/EntityClassification.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace Solvarin {

class Entity;
class Mesh;
class Renderer;
class Scene;
struct PortalVisibilityResult;
struct ScenePostProcessSettings;

/// Name of the camera entity that marks the cinematic free camera (exact match).
constexpr const char* kCinematicFreeCameraName = "Runtime Cinematic Free Camera";

/// What the frame hands gathering for one view. Pointers are borrowed for the call.
struct FrameGatherInputs {
    /// May be null: nothing is gathered.
    const Scene* scene = nullptr;
    /// The view's camera entity; may be null.
    const Entity* cameraEntity = nullptr;
    /// The camera position of the view setup: every HLOD distance is measured from it.
    Math::Vector3 cameraPosition;
    /// The view frustum, six inward-pointing planes.
    std::array<Math::Vector4, 6> frustumPlanes {};
    /// This view's portal result, after the visibility grace; null or inactive: no portal culling.
    const PortalVisibilityResult* portal = nullptr;
    /// The renderer's viewmodel cache; null computes every answer afresh.
    FirstPersonViewmodelCache* viewmodelCache = nullptr;
};

/// The state gathering shares with every later pass of one view: the HLOD sets, the entity skip test, the
/// view reference position, and the sets instancing fills. A plain value living for one view; the portal
/// result and the cache it points at must outlive it.
struct FrameGatherContext {
    /// UUID texts of the `HLODProxy` entities shown this view.
    std::unordered_set<std::string> hlodActiveProxies;
    /// UUID texts of the entities hidden because their proxy is shown.
    std::unordered_set<std::string> hlodReplacedSources;
    /// The camera entity is the cinematic free camera: the local player's own body and viewmodel are skipped.
    bool freeCamera = false;
    /// Reference point of the instancing distance tests (see `ComputeViewReferencePosition`).
    Math::Vector3 viewReferencePosition;
    std::array<Math::Vector4, 6> frustumPlanes {};
    const PortalVisibilityResult* portal = nullptr;
    FirstPersonViewmodelCache* viewmodelCache = nullptr;
    /// Entities folded into instanced batches (filled by instancing); the regular passes skip them.
    std::unordered_set<const Entity*> autoInstancedEntities;
    /// UUID texts the shadow pass must not draw one by one (filled by instancing).
    std::unordered_set<std::string> shadowExcludedUuids;

    /// The portal result is present and active.
    bool portalActive() const;
    /// True when the view passes do not draw the entity: null; under the free camera a viewmodel or the
    /// local view body; a source replaced by its proxy; hidden by an active portal result; an `HLODProxy`
    /// entity (enabled or not) that is not shown.
    bool skipsEntity(const Entity* entity) const;
};

/// The five inset-shadow settings handed to the shadow pass before it runs.
struct InsetShadowSettings {
    bool insetEnabled = false;
    /// Metres, within [4, 60].
    float insetDistance = 4.0f;
    /// Within [1, 8].
    int32_t insetMaxCasters = 1;
    /// Within [0, 3].
    int32_t insetQuality = 0;
    /// Pixels, within [256, 4096].
    int32_t insetResolution = 256;
};

/// True for the cinematic free camera's entity.
bool IsCinematicFreeCamera(const Entity* cameraEntity);
/// The camera entity's local position, through its parent's world matrix (divided by w when |w| > 1e-8)
/// when it has a parent. Zero without entity.
Math::Vector3 ComputeViewReferencePosition(const Entity* cameraEntity);
/// Shows every enabled `HLODProxy` (own switch on) of an entity active in the hierarchy with an enabled
/// `MeshRenderer` and a render mesh once the camera is at least its switch distance from the renderer's
/// bounds centre: its UUID text enters `hlodActiveProxies`, its sources `hlodReplacedSources`.
void SelectHLODProxies(const Scene& scene, const Math::Vector3& cameraPosition, FrameGatherContext& context);
/// Starts a view: the free-camera flag, the planes, the portal result, the cache, the view reference
/// position and the HLOD selection. An empty context without scene.
FrameGatherContext BeginFrameGathering(const FrameGatherInputs& inputs);
/// The meshes the mesh upload pass must upload, once each, in scene order: the render meshes of enabled
/// `MeshRenderer`s and the static batch meshes of enabled, portal-managed `InstancedMeshRenderer`s, of
/// entities active in the hierarchy that are neither replaced sources nor unshown proxies and that either
/// pass the skip test or are portal-hidden without being eviction candidates (kept warm for the way back).
/// Meshes already uploaded are left out.
std::vector<Mesh*> CollectMeshUploads(const Scene& scene, const FrameGatherContext& context);
/// Uploads what `CollectMeshUploads` lists, then the renderer's billboard quad when it is not uploaded.
void RunMeshUploadPass(Renderer& renderer, const Scene& scene, const FrameGatherContext& context);
/// The entities the regular one-draw-per-renderer view passes draw, in scene order: active in the
/// hierarchy, not skipped, not folded into an instanced batch.
std::vector<Entity*> CollectViewEntities(const Scene& scene, const FrameGatherContext& context);
/// The shadow pass's extra hidden entities: the shadow-excluded UUIDs, plus the portal-hidden entities
/// when the portal result is active.
std::unordered_set<std::string> CollectShadowExtraHiddenEntities(const FrameGatherContext& context);
/// The inset settings from the scene's post-process settings and the renderer's shadow quality and atlas
/// resolution: inset shadows only while post-processing is enabled; every value clamped to its range.
InsetShadowSettings ResolveInsetShadowSettings(
    const ScenePostProcessSettings& postProcess, int32_t shadowQuality, int32_t shadowAtlasResolution);

} // namespace Solvarin
