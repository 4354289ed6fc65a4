/*
 * Turns the scene and a portal result into texture uses that the residency object records. One
 * function first softens the portal result, giving recently shown entities a short grace before
 * they count as hidden. The other opens a pass, drops expired prewarm leases and walks the scene's
 * entities; for those with a renderer or decal it snapshots the portal classes, tests bounds
 * against the frustum and reports textures with a decision on quality and unloading. Both share
 * the residency object: deadlines set by the first are read by the second for diagnostics.
 */
#include "Rendering/Visibility/TextureResidencyPass.h"

#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialTextureVisitor.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureResidency.h"
#include "Rendering/Textures/TextureResidencyDiagnostics.h"
#include "Rendering/Visibility/PortalVisibility.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace Solvarin {

namespace {

// An entity last seen unhidden at 10.0 s gets the deadline 10.45: hidden at 10.3 it is still kept,
// from 10.45 on it is not.
constexpr float kVisibilityGraceSeconds = 0.45f;
// Stands in when the portal result is inactive or has no delay for the entity.
constexpr float kDefaultUnloadDelaySeconds = 8.0f;

// Textures that fail this test are never reported as material or decal uses, so the pass makes no
// decision for them.
bool isStreamable(const Texture2D& texture)
{
    return !texture.path.empty() && texture.hasSourceLayout;
}

// Converts corners to the centre and full size that `IsAABBInFrustum` expects: min (0, 0, 0) and
// max (2, 4, 6) give centre (1, 2, 3) and size (2, 4, 6).
bool boxInFrustum(const std::array<Math::Vector4, 6>& planes, const Math::Vector3& min, const Math::Vector3& max)
{
    const Math::Vector3 center {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    const Math::Vector3 size {max.x - min.x, max.y - min.y, max.z - min.z};
    return IsAABBInFrustum(std::span<const Math::Vector4>(planes), center, size);
}

// How one entity stands with the portal result; all false when the result is inactive.
struct EntityResidencyState {
    bool active = false;
    bool explicitPrewarm = false;
    bool firstPersonVisible = false;
    bool hidden = false;
    // Union of `hidden`, `textureOnlyHidden` and `tailResident`; this is the form in which they
    // reach the use decision.
    bool hiddenOrTail = false;
    bool managed = false;
    bool evictionCandidate = false;
    bool streamingDisabled = false;
    bool keepResident = false;
    bool preloadTail = false;
    bool tailResident = false;
    bool textureOnlyHidden = false;
    // Same value as `kTextureResidencyCold`; it stays when the portal result has no quality for
    // the entity.
    int hiddenTargetQuality = -2;
    float unloadDelay = kDefaultUnloadDelaySeconds;
};

// The first three fields are filled with or without portals. The rest come from the portal result
// after grace, so an entity still in grace reads as not hidden here.
EntityResidencyState entityState(const Entity& entity, const TextureResidencyPassInputs& in)
{
    EntityResidencyState state;
    const std::string& id = entity.getUUIDString();
    state.active = entity.isActiveInHierarchy();
    state.explicitPrewarm = in.prewarm && in.prewarm->count(id) != 0;
    state.firstPersonVisible = state.active && IsFirstPersonViewmodelEntity(&entity, in.viewmodelCache);
    // An inactive result is treated like a missing one, since its sets carry no meaning.
    const PortalVisibilityResult* portal = in.portal && in.portal->active ? in.portal : nullptr;
    if (!portal)
        return state;
    const UUID key = entity.getUUID();
    state.hidden = portal->hiddenEntities.contains(key);
    state.tailResident = portal->tailResident.contains(key);
    state.textureOnlyHidden = portal->textureOnlyHidden.contains(key);
    state.hiddenOrTail = state.hidden || state.textureOnlyHidden || state.tailResident;
    state.managed = portal->streamingManaged.contains(key);
    state.evictionCandidate = portal->evictionCandidates.contains(key);
    state.streamingDisabled = portal->streamingDisabled.contains(key);
    state.keepResident = portal->keepResident.contains(key);
    state.preloadTail = portal->preloadTail.contains(key);
    // `get` yields null for an entity without an entry, and the default of the struct then stands.
    if (const int32_t* quality = portal->hiddenTargetQuality.get(key))
        state.hiddenTargetQuality = *quality;
    if (const float* delay = portal->unloadDelaySeconds.get(key))
        state.unloadDelay = *delay;
    return state;
}

// Walks entities one at a time and keeps the current one in members, which the helpers read
// instead of taking long parameter lists. It borrows the residency and the inputs, so both must
// outlive it.
class UseCollector {
public:
    UseCollector(TextureResidency& residency, const TextureResidencyPassInputs& in)
        : m_residency(residency)
        , m_in(in)
    {
    }

    // Reports the textures of one entity. With diagnostics on, even an entity without renderers
    // gets its record, which is why the early exit below checks for them first.
    void entity(const Entity& entity)
    {
        auto* mesh = entity.getComponent<MeshRenderer>();
        auto* skinned = entity.getComponent<SkinnedMeshRenderer>();
        auto* instanced = entity.getComponent<InstancedMeshRenderer>();
        auto* decal = entity.getComponent<Decal>();
        // Cameras, lights and empty parents use no texture: their lookups by UUID would find nothing to do.
        if (!m_in.diagnostics && !mesh && !skinned && !instanced && !decal)
            return;
        // Entity, state and delay are set before the first use is reported: `addUse`,
        // `lightmapUses` and `writeEntityRecord` read them and would otherwise see the previous
        // entity.
        m_entity = &entity;
        m_state = entityState(entity, m_in);
        m_evictionDelay = TextureEvictionDelay(m_state.unloadDelay, m_residency.pressureLevel);
        if (m_in.diagnostics)
            writeEntityRecord(entity);

        const bool meshDrawn = mesh && mesh->isEnabled() && mesh->isVisibleInCamera();
        if (mesh && mesh->getRenderMesh()) {
            // Worked out at the first texture: most renderers of a large scene have none.
            std::optional<bool> known;
            // Tests the bounds at most once per entity, however many slots and textures ask.
            // Inactive and portal-managed entities keep the answer true without a test; for those
            // the decision has `active` and the portal flags to go by.
            const auto visible = [&] {
                if (!known) {
                    known = true;
                    if (m_state.active && !m_state.managed) {
                        Math::Vector3 min, max;
                        mesh->getWorldBounds(min, max);
                        known = boxInFrustum(m_in.frustumPlanes, min, max);
                    }
                }
                return *known;
            };
            const auto& materials = mesh->getMaterials();
            for (size_t slot = 0; slot < materials.size(); ++slot)
                materialUses(materials[slot].get(), meshDrawn, visible, "MeshRenderer");
        }
        if (skinned && skinned->mesh) {
            // A skinned renderer that shares its entity with a `MeshRenderer` follows it: if that
            // one is disabled or not visible in the camera, the skinned materials count as
            // disabled too.
            const bool enabled = skinned->isEnabled() && (!mesh || meshDrawn);
            bool visible = true;
            if (m_state.active && !m_state.managed) {
                Math::Vector3 min, max;
                skinned->getWorldBounds(min, max);
                visible = boxInFrustum(m_in.frustumPlanes, min, max);
            }
            for (const auto& material : skinned->materials)
                materialUses(material.get(), enabled, visible, "SkinnedMeshRenderer");
        }
        // Without bounds there is nothing to test, so the renderer counts as visible. Unlike the
        // two cases above, bounds are tested for managed and inactive entities as well.
        if (instanced) {
            const bool visible = !instanced->getHasBounds()
                || boxInFrustum(m_in.frustumPlanes, instanced->getBoundsMin(), instanced->getBoundsMax());
            for (const auto& material : instanced->getMaterials())
                materialUses(material.get(), instanced->isEnabled(), visible, "InstancedMeshRenderer");
            for (const auto& batch : instanced->getStaticBatches())
                materialUses(batch.material.get(), instanced->isEnabled(), visible, "InstancedMeshRenderer");
        }
        if (decal)
            decalUses(entity, *decal);
        // Asks for `isEnabled` but not `isVisibleInCamera`, so a renderer kept out of the camera
        // still holds its lightmaps.
        if (mesh && mesh->isEnabled() && mesh->getRenderMesh() && m_state.active && m_in.staticLightingActive)
            lightmapUses(mesh->getRenderStaticLighting());
    }

private:
    // Wraps a known answer so both forms share one body. The constraint on the template keeps a
    // plain bool out of it, since a bool cannot be called.
    void materialUses(const Material* material, bool enabled, bool visible, const char* component)
    {
        const auto fixed = [visible] { return visible; };
        materialUses(material, enabled, fixed, component);
    }
    /// `visible` is asked only once the material has a texture.
    template<typename Visible>
        requires std::is_invocable_r_v<bool, const Visible&>
    void materialUses(const Material* material, bool enabled, const Visible& visible, const char* component)
    {
        if (!material)
            return;
        // Remembered for the material name in the diagnostics rows written by `addUse`.
        m_material = material;
        VisitMaterialPortalTextures(material, [&](const PortalTextureUse& use) {
            addUse(use, enabled, visible(), component);
        });
    }

    // A decal with opacity of 0.0001 or less counts as disabled. Visibility is tested with a box
    // of 2 units per side around the transform's position, or around the origin when there is no
    // transform.
    void decalUses(const Entity& entity, const Decal& decal)
    {
        const bool enabled = decal.isEnabled() && decal.opacity > 1e-4f;
        const Math::Vector3 center = entity.getTransform() ? entity.getTransform()->getPosition() : Math::Vector3 {};
        const bool visible = IsAABBInFrustum(
            std::span<const Math::Vector4>(m_in.frustumPlanes), center, Math::Vector3 {2.0f, 2.0f, 2.0f});
        // Decal textures come without a material; a leftover pointer would put the last visited
        // material's name into their rows.
        m_material = nullptr;
        // Points at the decal's own texture pointers, so empty slots are skipped without copying
        // one.
        const std::pair<const std::shared_ptr<Texture2D>*, PortalTextureUse> slots[] = {
            {&decal.albedoTexture, {nullptr, true, false, "Albedo"}},
            {&decal.normalTexture, {nullptr, false, true, "Normal"}},
            {&decal.ormTexture, {nullptr, false, false, "ORM"}},
            {&decal.maskTexture, {nullptr, false, false, "Mask"}},
        };
        for (const auto& [texture, flags] : slots) {
            if (!*texture)
                continue;
            PortalTextureUse use = flags;
            use.texture = *texture;
            addUse(use, enabled, visible, "Decal");
        }
    }

    // Shared end of the material and decal paths. `use.texture` must be set, as it is dereferenced
    // at once.
    void addUse(const PortalTextureUse& use, bool enabled, bool visible, const char* component)
    {
        if (!isStreamable(*use.texture))
            return;
        TextureUseInputs inputs;
        inputs.explicitPrewarm = m_state.explicitPrewarm;
        inputs.enabled = enabled;
        inputs.active = m_state.active;
        inputs.firstPersonVisible = m_state.firstPersonVisible;
        inputs.streamingDisabled = m_state.streamingDisabled;
        inputs.evictionCandidate = m_state.evictionCandidate;
        inputs.hiddenOrTail = m_state.hiddenOrTail;
        inputs.streamingManaged = m_state.managed;
        inputs.visible = visible;
        inputs.hiddenTargetQuality = m_state.hiddenTargetQuality;
        // The decision rests on the entity's state and this use alone; combining several uses of
        // one texture is left to the residency object.
        const TextureUseDecision decision = DecideTextureUse(inputs, m_in.visibleQuality, m_in.qualityCap);
        // Reloads keep the row order the texture was loaded with.
        m_residency.addMaterialUse(
            use.texture, use.srgb, use.texture->flipY, use.normalMap, decision, m_evictionDelay);
        if (!m_in.diagnostics)
            return;
        // One row per use, so a texture shared by three slots gets three rows.
        m_in.diagnostics->policy(use.texture.get())["users"].push_back({
            {"entity_uuid", m_entity->getUUIDString()},
            {"slot", use.slot},
            {"component", component},
            {"material_name", m_material ? m_material->name : std::string()},
            {"can_unload", decision.mayUnload},
            {"active", m_state.active},
            {"enabled", enabled},
            {"hidden_warm", std::string(decision.reason) == "hidden_mip_tail"},
            {"tail_resident", m_state.tailResident},
            {"requested_quality", decision.quality},
            {"streaming_managed", m_state.managed},
            {"effective_unload_delay_seconds", m_evictionDelay},
            {"reason", decision.reason},
        });
    }

    // Records the lightmaps and shadowmasks of static geometry. With a cap of 2 and a visible
    // quality of 1, the starting quality is min(2, 0) = 0; a resident entity that is neither
    // preload tail nor hidden and managed gets 1 when managed, 2 when not.
    void lightmapUses(const StaticLightingData& data)
    {
        if (!data.staticGeometry || !m_in.resolveLightmap)
            return;
        const bool hiddenWarm = m_state.hidden && m_state.managed;
        int quality = std::min(m_in.qualityCap, 0);
        if (m_state.keepResident && !m_state.preloadTail && !hiddenWarm)
            quality = m_state.managed ? m_in.visibleQuality : m_in.qualityCap;
        const auto add = [&](const std::string& path) {
            if (path.empty())
                return;
            // The quality goes into the lookup as well as into the recorded use, so both ask for
            // the same level. A null result records nothing.
            const std::shared_ptr<Texture2D> texture = m_in.resolveLightmap(path, quality);
            if (!texture)
                return;
            m_residency.addLightmapUse(texture, quality);
            if (m_in.diagnostics)
                m_in.diagnostics->policy(texture.get())["users"].push_back({
                    {"entity_uuid", m_entity->getUUIDString()},
                    {"static_lighting_path", path},
                    {"reason", "static_lighting_persistent_tail"},
                    {"requested_quality", quality},
                    {"lightmap_resident", m_state.keepResident},
                    {"hidden_warm", hiddenWarm},
                });
        };
        // A negative index means no lightmap is assigned, and the paths are then ignored; sections
        // follow the same rule one by one.
        if (data.lightmapIndex >= 0) {
            add(data.lightmap);
            add(data.shadowmask);
        }
        for (const StaticLightingSection& section : data.sections)
            if (section.lightmapIndex >= 0) {
                add(section.lightmap);
                add(section.shadowmask);
            }
    }

    void writeEntityRecord(const Entity& entity)
    {
        // A deadline of 10.45 at time 10.2 leaves 0.25 s; a missing or passed one reports 0.
        const auto grace = m_residency.visibilityGrace.find(entity.getUUIDString());
        const float remaining
            = grace == m_residency.visibilityGrace.end() ? 0.0f : std::max(grace->second - m_in.now, 0.0f);
        m_in.diagnostics->entities[entity.getUUIDString()] = {
            {"portal_hidden_after_grace", m_state.hidden},
            {"streaming_managed", m_state.managed},
            {"eviction_candidate", m_state.evictionCandidate},
            {"tail_resident", m_state.tailResident},
            {"texture_only_hidden", m_state.textureOnlyHidden},
            {"hidden_target_quality", m_state.hiddenTargetQuality},
            {"visibility_grace_remaining_seconds", remaining},
        };
    }

    TextureResidency& m_residency;
    const TextureResidencyPassInputs& m_in;
    const Entity* m_entity = nullptr;
    const Material* m_material = nullptr;
    EntityResidencyState m_state;
    float m_evictionDelay = 0.0f;
};

} // namespace

// Refreshes deadlines of active entities that are not hidden, then takes hidden ones with a live
// deadline out of the result. The refresh must come first: after the erase, kept entities would
// look unhidden, renew their own grace and never become hidden. For the same reason a result
// should pass through here once.
void ApplyTextureVisibilityGrace(TextureResidency& residency, PortalVisibilityResult* portal, const Scene& scene, float now)
{
    // Forgetting the deadlines means that entities hidden when portals become active again get no
    // grace from before.
    if (!portal || !portal->active) {
        residency.visibilityGrace.clear();
        return;
    }
    for (const auto& entity : scene.getEntities())
        if (entity->isActiveInHierarchy() && !portal->hiddenEntities.contains(entity->getUUID()))
            residency.visibilityGrace[entity->getUUIDString()] = now + kVisibilityGraceSeconds;
    // Erasing shifts the flat table, so the kept entities are collected first.
    std::vector<UUID> kept;
    for (const UUID id : portal->hiddenEntities) {
        // The map is keyed by text, so `toString` has to match the `getUUIDString` form used for
        // storing.
        const auto grace = residency.visibilityGrace.find(id.toString());
        if (grace != residency.visibilityGrace.end() && grace->second > now)
            kept.push_back(id);
    }
    for (const UUID id : kept) {
        portal->evictionCandidates.erase(id);
        portal->hiddenEntities.erase(id);
    }
    // Drops passed deadlines, so the map does not go on holding entities that were hidden or
    // removed long ago.
    std::erase_if(residency.visibilityGrace, [now](const auto& entry) { return entry.second <= now; });
}

// Opens the pass even without a scene, leaving it with no uses.
void CollectTextureResidencyUses(TextureResidency& residency, const TextureResidencyPassInputs& in)
{
    residency.beginPass(in.now);
    // Must precede the walk: `entityState` checks just whether a lease exists, not its time, so an
    // expired one would still count as a prewarm.
    if (in.prewarm)
        std::erase_if(*in.prewarm, [&](const auto& entry) { return entry.second <= in.now; });
    if (!in.scene)
        return;
    UseCollector collector(residency, in);
    for (const auto& entity : in.scene->getEntities())
        collector.entity(*entity);
}

} // namespace Solvarin
