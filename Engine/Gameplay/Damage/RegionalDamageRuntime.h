#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Gameplay/Damage/BallisticImpactContext.h"
#include "Gameplay/Damage/Health.h"
#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

class Entity;
class Material;
class Mesh;
class Skeleton;
class SkinnedMeshRenderer;
class TextureLoader;
class Transform;

namespace Dismemberment {
struct Surface;
}

/// The game module's side of regional damage: the provider functions the runtime calls. Implemented
/// above the gameplay floor, where module calls are guarded; every call catches what the module throws
/// and zeroes its outputs on failure. Scene execution thread only.
class RegionalDamageModule {
public:
    virtual ~RegionalDamageModule() = default;
    /// `out` zeroed first; true only when the module answered 1.
    virtual bool judgeImpact(const SVRegionalImpact& impact, SVRegionalImpactResult& out) = 0;
    /// `out` holds the defaults when called; false when the module threw.
    virtual bool mobility(SVRegionalMobility& out) = 0;
    virtual void recover() = 0;
    virtual void update(float dt) = 0;
    virtual void dismembered(uint32_t region, uint32_t left, uint32_t mask) = 0;
    /// False when the module threw.
    virtual bool classify(float height, float lateral, uint32_t& region) = 0;
    /// True when a sound started; called without an observation scope.
    virtual bool impactSound(const SVRegionalImpactSound& sound) = 0;
    /// Adds the game-module component `typeName` to a detached part and writes `values` to it in order;
    /// false when the component cannot be added or a write fails (the caller then destroys the part).
    virtual bool equipDetachedPart(
        Entity* part, const std::string& typeName, const std::vector<std::pair<std::string, SVValue>>& values)
    {
        (void)part;
        (void)typeName;
        (void)values;
        return false;
    }
};

/// Body-region damage of a game-module creature: measures each impact (side, pelvis, body point),
/// lets the module judge it, and plays the hit reactions, the impact sound, the persistent damage
/// pose and queues dismemberments. Owned by the creature's `GameComponent`. Scene execution thread only.
class RegionalDamageRuntime {
public:
    /// A cut waiting for its delay; carried out by the dismemberment code.
    struct PendingDismemberment {
        BallisticImpactContext impact;
        uint32_t regionMask = 0;
        std::string boneName;
        bool left = false;
        bool spawnDetachedPart = true;
        float elapsed = 0.0f;
        float delay = 0.22f;
    };
    /// A renderer whose mesh a cut replaced, with the mesh it had.
    struct RendererMeshState {
        SkinnedMeshRenderer* renderer = nullptr;
        uint64_t rendererInstanceId = 0;
        std::shared_ptr<Mesh> uncutMesh;
    };
    /// A skinned renderer of the subtree; its instance id tells whether it is still the one collected.
    struct RendererRef {
        SkinnedMeshRenderer* renderer = nullptr;
        uint64_t instanceId = 0;
    };

    /// `module` answers for the module instance; `state` is module-owned and outlives the runtime.
    RegionalDamageRuntime(Entity* entity, uint64_t actorKey, std::unique_ptr<RegionalDamageModule> module,
        SVRegionalDamageState* state, const SVRegionalDamagePoseProfile* poseProfile,
        const SVRegionalHitReactionProfile* hitReactionProfile);
    ~RegionalDamageRuntime();
    RegionalDamageRuntime(const RegionalDamageRuntime&) = delete;
    RegionalDamageRuntime& operator=(const RegionalDamageRuntime&) = delete;

    /// Looks the health view and the renderers up again; damage applied before is never replayed.
    void bindDependencies();
    /// Once per frame from the owner's update.
    void update(float dt);
    /// Judges and plays one impact; true when it queued a dismemberment.
    bool processImpact(BallisticImpactContext ctx);
    /// The impact sound of one impact, without judging it; true when a sound started.
    bool playImpactAudioImmediate(BallisticImpactContext ctx);
    /// Region of a world point by the module's classifier; 0 (none) when it cannot be told.
    uint32_t classifyImpact(const Math::Vector3& point);
    /// Body-relative height (0 feet, 1 top) and lateral distance of a world point; false without a body.
    bool getNormalizedBodyPoint(const Math::Vector3& point, float& height, float& lateral) const;
    /// Undoes every damage visual and resets the module state.
    void resetTrauma();
    /// The module's mobility answer, or the defaults.
    SVRegionalMobility projectMobility();
    /// Tells the module the creature has got up; its exceptions are caught on its side.
    void recover();
    /// The persistent damage pose on every renderer.
    void applyPersistentDamagePose();
    /// The hit reaction profile in use (the built-in one when the module has none).
    const SVRegionalHitReactionProfile& reactionProfile() const;

    /// Appends the skinned renderer of the transform's entity, then recurses into the children in order.
    static void collectRenderers(Transform* transform, std::vector<SkinnedMeshRenderer*>& out);
    /// ASCII letters and digits of the name, lower-cased.
    static std::string normalizedBoneName(const std::string& name);
    /// First bone whose normalised name equals the normalised query or ends with it; -1 when none.
    static int findBoneSuffix(const Skeleton& skeleton, const std::string& name);

    /// The health view is set and, when tracked, its lifetime token is alive.
    bool healthUsable() const;
    /// Renderers still collected; re-collects when one of them was removed.
    const std::vector<RendererRef>& liveRenderers();

    // Module settings.
    std::string detachedPartComponent;
    bool regionalEnabled = true;
    bool impactAudio = true;
    float audioGain = 1.0f;
    /// The module's two thresholds, kept within 0.05 to 0.85 and 0.1 to 0.95.
    float thresholds[2] {0.24f, 0.58f};

    Entity* entity = nullptr;
    uint64_t actorKey = 0;
    SVRegionalDamageState* state = nullptr;
    const SVRegionalDamagePoseProfile* poseProfile = nullptr;
    const SVRegionalHitReactionProfile* hitReactionProfile = nullptr;
    /// Holders keep a weak reference and rebind when it expired.
    std::shared_ptr<int> lifetime = std::make_shared<int>(0);
    Health* health = nullptr;
    Health::Lifetime healthLifetime;
    bool healthTracked = false;
    std::vector<RendererRef> renderers;
    BallisticImpactContext lastImpact;
    /// Side of the last impact judged (false before any).
    bool lastImpactLeft = false;
    uint64_t observedRevision = 0;
    float observedHealth = 0.0f;
    bool persistentPoseActive = false;
    float audioCooldown = 0.0f;
    uint64_t lastAudioImpactId = 0;
    uint32_t severedMask = 0;
    std::vector<RendererMeshState> meshStates;
    std::vector<PendingDismemberment> pending;
    std::shared_ptr<Material> cutMaterial;
    float lastDeltaTime = 1.0f / 60.0f;

    // Pending dismemberments and detached parts.
    /// Where the cut material finds the renderer's texture loader; null when there is none. Installed by
    /// the engine; scene execution thread.
    using TextureLoaderSource = TextureLoader* (*)();
    /// Installs `source` (null removes it) and returns the previous one.
    static TextureLoaderSource setTextureLoaderSource(TextureLoaderSource source);
    /// Ages the queued cuts and carries out those whose delay has run out. Only the entries queued when
    /// the pass begins are looked at; cuts queued by the callbacks it makes wait for the next update.
    void updatePendingDismemberments(float dt);
    /// Sets `cutMaterial` (shared by every runtime of the process) and textures it once a texture
    /// loader is reachable.
    void ensureCutMaterials();
    /// Appends a cap as one more submesh drawn with `materialSlot`. `surfaceToWorld` maps the mesh's
    /// space to the cap's; with `skinMatrices` the cap is stored in bind space with its skin weights.
    static void appendSurface(Mesh& mesh, const Dismemberment::Surface& surface, uint32_t materialSlot,
        const Math::Matrix4x4& surfaceToWorld, const std::vector<Math::Matrix4x4>* skinMatrices);

private:
    /// Carries out one matured entry; see updatePendingDismemberments.
    void carryOut(const PendingDismemberment& entry);
    /// Cuts one renderer; creates or grows the entry's part in `part`. True when the renderer was cut.
    bool cutRenderer(const PendingDismemberment& entry, SkinnedMeshRenderer& renderer, Entity*& part);
    /// Hands the part its launch values through its module component; destroys it when that fails.
    void launchPart(const PendingDismemberment& entry, Entity& part, SkinnedMeshRenderer& primary);
    void collectInto(std::vector<RendererRef>& out) const;
    bool decideLeft(const BallisticImpactContext& ctx);
    bool decidePelvis(const BallisticImpactContext& ctx) const;
    bool playSound(const SVRegionalImpactSound& sound);

    std::unique_ptr<RegionalDamageModule> m_module;
};

} // namespace Solvarin
