#pragma once

#include "Assets/AssetImportSettings.h"

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace Solvarin {

class AnimationClip;
class Entity;
class Scene;
class Skeleton;
struct ModelRead;
struct StaticLightingLayoutResult;
struct StaticLightmapBakeResult;
struct StaticProbeBakeResult;

/// Scene edits the editor and the hosts issue by name or UUID text. Static,
/// scene execution thread only. The creation commands make active entities
/// owned by the scene, log nothing and open no transaction; each returns null
/// for a null scene (or one that tears down).
/// The import and reimport commands are defined by `Import`, the static-lighting and HLOD commands by
/// `Baking` (their result types are declared there); code of this floor reaches import only through
/// `SceneSerializerHooks::imports()`.
class SceneCommands {
public:
    // Primitives: a `MeshRenderer` with the shape's mesh and its own new
    // "Default" material, static lighting on, and a `PrimitiveMesh` marker.

    /// Unit cube.
    static Entity* createCube(Scene* scene, const std::string& name);
    /// Sphere of radius 0.5.
    static Entity* createSphere(Scene* scene, const std::string& name);
    /// 10 × 10 plane facing +Y.
    static Entity* createPlane(Scene* scene, const std::string& name);
    /// Cylinder of radius 0.5 and height 1.
    static Entity* createCylinder(Scene* scene, const std::string& name);
    /// Cone of radius 0.5 and height 1.
    static Entity* createCone(Scene* scene, const std::string& name);
    /// Torus of ring radius 0.75 and tube radius 0.25.
    static Entity* createTorus(Scene* scene, const std::string& name);
    /// Capsule of radius 0.5 and height 2.
    static Entity* createCapsule(Scene* scene, const std::string& name);

    /// White directional light of intensity 1, turned down 45° and across 45°;
    /// its creation hook may make it the main light.
    static Entity* createDirectionalLight(Scene* scene, const std::string& name);
    /// Shadowed point light of intensity 800 and range 15 at (0, 3, 0); never the main light.
    static Entity* createPointLight(Scene* scene, const std::string& name);
    /// Shadowed spot light of intensity 1200, range 20 and 45° at (0, 5, 0),
    /// pointing down; never the main light.
    static Entity* createSpotLight(Scene* scene, const std::string& name);
    /// Decal of opacity 1 and softness 0.05 at unit scale.
    static Entity* createDecal(Scene* scene, const std::string& name);
    /// Volume effect named after the manifest's stem ("Volume Effect" for an
    /// empty path). With `fireLight` and a manifest that loads, a child point
    /// light "Volume - fire light" sits low in the volume and the effect drives
    /// it. Returns the effect's entity.
    static Entity* createVolumeEffect(Scene* scene, const std::string& manifestPath, bool fireLight);
    /// Camera of 60° at (0, 2, 5), tilted 15° down; no controller.
    static Entity* createCamera(Scene* scene, const std::string& name);
    /// The bare entity.
    static Entity* createEmpty(Scene* scene, const std::string& name);

    /// Entity of that UUID text (optional "0x"/"0X", 1 to 16 hex digits), or
    /// null. Bad text logs "Failed to parse UUID: <text>" on standard error; an
    /// unknown UUID and a null scene log nothing.
    static Entity* getEntityByUUID(Scene* scene, const std::string& uuidText);
    /// Copy of the scene's entity list in its order (inactive and editor-only
    /// entities included); empty for a null scene. The scene owns the entities.
    static std::vector<Entity*> getAllEntities(Scene* scene);
    /// Destroys each entity named by UUID text, with its descendants, in order,
    /// logging each step on standard output. Nothing for a null scene.
    static void destroyEntitiesByUUID(Scene* scene, const std::vector<std::string>& uuidTexts);
    /// Re-parents the child under the parent (an empty text: the root), keeping
    /// its world pose. False, changing nothing, when either is not found, has no
    /// transform, or the parent is the child or one of its descendants.
    static bool setParent(Scene* scene, const std::string& childUuid, const std::string& parentUuid);
    /// Imports a model file as an entity tree under a root named `rootName`
    /// (see `ModelImporter::importModel`); null on failure.
    static Entity* importModel(Scene* scene, const std::string& path, const ModelImportSettings& settings,
        const std::string& rootName);
    /// `importModel` in two halves, so the slow read need not hold the scene's thread. This one runs on
    /// any thread: the file checks and the read in the import worker (`stop` ends it). Null for a failed
    /// read, with its reason in `problem`; the other half, `importReadModel`, makes the entities.
    static std::shared_ptr<const ModelRead> readModel(const std::string& path,
        const ModelImportSettings& settings, std::string& problem, std::stop_token stop);
    /// The entities of a finished read, without reading the file again; null on failure.
    static Entity* importReadModel(Scene* scene, const ModelRead& read, const std::string& rootName);
    /// The same confined to `allowedRoot`, reporting the files it read
    /// (see `ModelImporter::importRuntimeModel`).
    static Entity* importRuntimeModel(Scene* scene, const std::string& path,
        const ModelImportSettings& settings, const std::string& allowedRoot,
        std::vector<std::string>* dependencies);
    /// The same with UUIDs that repeat for a non-empty `identityKey` (see
    /// `ModelImporter::importRuntimeModel`).
    static Entity* importRuntimeModel(Scene* scene, const std::string& path,
        const ModelImportSettings& settings, const std::string& allowedRoot,
        std::vector<std::string>* dependencies, const std::string& identityKey);
    /// The clips of the model file at `path` bound to `skeleton`, after a test
    /// that rejects files made for another rig. Empty (with a message on
    /// standard error for unreadable or rejected files) on failure.
    static std::vector<std::shared_ptr<AnimationClip>> importAnimationClipsForSkeleton(
        const std::string& path, const Skeleton& skeleton, const ModelImportSettings& settings);

    /// Bakes the scene's static lighting: shadowmask channels, settings,
    /// layout, bake inputs, then the offline baker or, when it did not succeed
    /// and SOLVARIN_ALLOW_LEGACY_LIGHTMAP_BAKER is present, the processor bake,
    /// the directional and shadowmask atlases and the probe volume; stamps the
    /// bake identity and saves the manifest. Changes made before a failure stay.
    static StaticLightmapBakeResult bakeStaticLightmaps(Scene* scene, const std::string& scenePath);
    /// Bakes the probe volume (and reflection captures) and saves the manifest.
    static StaticProbeBakeResult bakeStaticProbes(Scene* scene, const std::string& scenePath);
    /// Lays out the scene's static lightmap receivers in square atlases: writes
    /// each receiver's lightmap index, scale-offset and sections (and, where its
    /// lightmap UVs were normalised or unwrapped, a new mesh), enables the
    /// scene's static lighting, empties its bake hash and saves the
    /// static-lighting manifest when any receiver got a lightmap. Bakes
    /// nothing. Prints "[StaticLighting] " lines on standard error. A null
    /// scene gives all-zero counts and changes nothing; an `atlasSize` above
    /// `kMaxStaticLightingAtlasSize` is refused with a line and lays out nothing.
    static StaticLightingLayoutResult buildStaticLightingLayout(Scene* scene, const std::string& scenePath);

    // Reimport of a registered asset by GUID, keeping the scene's entities. Each is false, logging
    // nothing of its own, for a null scene, an empty or unknown GUID, a record of another type or a
    // path that does not resolve; on success the asset's import record is written.

    /// Imports the model again into a private scene and gives every entity whose `ModelMeshReference`
    /// names the GUID the fresh mesh and material (merged groups by material index, others by mesh
    /// index), skinned renderers also the skeleton and clips. False when the model no longer imports
    /// or no entity was rebound.
    static bool reimportModelAsset(Scene* scene, const std::string& guid);
    /// Reloads the texture (dropping the loader's cache entry first) and swaps it into every material
    /// slot of the scene's renderers that shows that file; a terrain control map also gets an
    /// uncompressed copy. False when a load fails or no slot showed the file.
    static bool reimportTextureAsset(Scene* scene, const std::string& guid);
    /// Reloads the environment when the HDRI is the current one; true without reloading otherwise.
    /// False without a renderer or when the reload fails.
    static bool reimportHdriAsset(Scene* scene, const std::string& guid);

    /// Merges the static meshes of the entities named by UUID text into one simplified mesh in world
    /// space, grouped by material, on a new root "HLOD_Proxy" with a `MeshRenderer` and an `HLODProxy`
    /// listing the texts as given. A negative distance is chosen from the merged size. Null, adding
    /// nothing and logging nothing of its own, when nothing usable was found.
    static Entity* buildHLOD(Scene* scene, const std::vector<std::string>& uuidTexts, float lodStart, float lodEnd);
};

} // namespace Solvarin
