// The scene-reading half of `LightingSystem`: gathering lights from a scene and converting them into GPU
// records. It lives in the frame floor because it walks entities and components.
#include "Rendering/LightingSystem.h"

#include "Core/EnvironmentSwitches.h"
#include "Core/Log.h"
#include "Core/Math/Finite.h"
#include "Core/Math/MathConstants.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/UUID.h"
#include "Core/UUIDSet.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/ShaderValues.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <string>

namespace Solvarin {

using Math::Matrix4x4;
using Math::Vector3;

namespace {

// Light angles are stored in degrees, while std::cos takes radians.
constexpr float kDegToRad = Math::kPi / 180.0f;

// Shared by the whole process, so the startup line of gatherLights is logged once however many
// lighting systems run. It is atomic because the test and the set have to be one step when two
// threads get there together.
std::atomic<bool> s_reportedBakedRuntimeLights {false};

// Copied rather than value-initialised in the gathering loop: the copy is a few vector moves where
// value-initialisation of these sizes becomes a slow `rep stos`.
const PreparedLight kBlankPrepared {};
const LightGPUData kBlankRecord {};

// Clamps first, so input outside 0..1 gives exactly 0 or 1 and the cubic cannot overshoot. The
// slope is zero at both ends: 0.25 gives 0.156, 0.5 gives 0.5.
float smooth01(float x)
{
    const float t = std::clamp(x, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

Vector3 max0(const Vector3& v)
{
    return {std::max(v.x, 0.0f), std::max(v.y, 0.0f), std::max(v.z, 0.0f)};
}

/// The values a light contributes to its record; a light failing this is skipped so it cannot spread NaN
/// through the baked-fog merge or the shaders.
bool lightValuesFinite(const Light& light)
{
    // Only the component's own numbers are tested here. The transform is not looked at, which is
    // one reason gatherLights tests the finished record again.
    return Math::finite(light.color) && std::isfinite(light.intensity) && std::isfinite(light.range)
        && std::isfinite(light.spotAngle) && std::isfinite(light.innerSpotAngle)
        && std::isfinite(light.areaSize.x) && std::isfinite(light.areaSize.y)
        && std::isfinite(light.sourceRadius) && std::isfinite(light.volumetricAnisotropy)
        && std::isfinite(light.volumetricIntensity) && Math::finite(light.directLightBoxCenter)
        && Math::finite(light.directLightBoxSize) && std::isfinite(light.directLightBoxFade)
        && std::isfinite(light.sourceAngleDegrees);
}

/// The emitter entity of a volumetric light: its own entity for an empty or malformed reference, the
/// referenced entity when the scene has it, else null.
Entity* emitterEntity(const Scene& scene, Entity* own, const std::string& reference)
{
    // The two failure results differ in effect: falling back to `own` still searches the light's
    // own subtree for emissive materials, while null makes resolveEmitter leave the light's colour
    // and shape alone.
    UUID id(0);
    if (reference.empty() || !UUID::TryParse(reference, id))
        return own;
    return scene.findEntity(id);
}

/// Colours (and, for rectangle lights, reshapes) a volumetric light after the brightest emissive material
/// under its emitter entity.
void resolveEmitter(
    Entity* emitter, bool rectangle, PreparedLight& prepared, Vector3& longAxis, Vector3& emitterPosition)
{
    if (!emitter)
        return;
    // The light's own shape is kept aside because a brighter material may replace an earlier
    // winner. Each new rectangle shape must start from these values, not from the mesh that won
    // before it.
    const float ownHalfLength = prepared.halfLength;
    const float ownHalfWidth = prepared.halfWidth;
    const Vector3 ownPosition = emitterPosition;
    const Vector3 ownAxis = longAxis;
    float best = 0.0f;
    // An explicit stack walks the subtree depth first. Children are pushed in reverse so they are
    // popped in their listed order, which decides ties: a later material must be strictly brighter
    // to win.
    std::vector<Entity*> pending {emitter};
    while (!pending.empty()) {
        Entity* entity = pending.back();
        pending.pop_back();
        // An inactive entity's descendants are inactive in the hierarchy too.
        if (!entity || !entity->isActiveInHierarchy())
            continue;
        // Children are queued before the renderer is looked up, so an entity without a
        // MeshRenderer still passes the search on to its descendants.
        if (const Transform* transform = entity->getTransform()) {
            const std::vector<Transform*>& children = transform->getChildren();
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                if (*it && (*it)->getEntity())
                    pending.push_back((*it)->getEntity());
            }
        }
        const MeshRenderer* renderer = entity->getComponent<MeshRenderer>();
        if (!renderer)
            continue;
        for (const std::shared_ptr<Material>& material : renderer->getMaterials()) {
            // Written as a negated comparison so that a NaN strength is rejected along with a weak
            // one.
            if (!material || !(material->emissionStrength > 1e-4f))
                continue;
            const Vector3 emission = material->emission * material->getEmissionTextureColor();
            const float e = std::max(0.0f, maxChannel(emission));
            if (!(e > 1e-4f) || !(e * material->emissionStrength > best) || !Math::finite(emission))
                continue;
            // Strength takes part only in choosing the winner. The stored colour is divided by its
            // brightest channel: emission (4, 2, 0) at strength 3 scores 12 and gives the colour
            // (1, 0.5, 0).
            best = e * material->emissionStrength;
            prepared.color = max0(emission) / e;
            if (!rectangle || !renderer->getMesh() || !entity->getTransform())
                continue;
            // The emitter's shape follows the winning mesh: elongated boxes become the light's long axis.
            prepared.halfLength = ownHalfLength;
            prepared.halfWidth = ownHalfWidth;
            emitterPosition = ownPosition;
            longAxis = ownAxis;
            const AABB& bounds = renderer->getMesh()->bounds;
            const Matrix4x4& world = entity->getTransform()->getWorldMatrix();
            // The box edges are measured in world space, so a mesh that is elongated only through
            // its entity's transform is recognised as well.
            const Vector3 size = bounds.size();
            const Vector3 edges[3] = {world.transformDirection({size.x, 0.0f, 0.0f}),
                world.transformDirection({0.0f, size.y, 0.0f}),
                world.transformDirection({0.0f, 0.0f, size.z})};
            const float lengths[3] = {edges[0].length(), edges[1].length(), edges[2].length()};
            const int longest = lengths[0] >= lengths[1] ? (lengths[0] >= lengths[2] ? 0 : 2)
                                                         : (lengths[1] >= lengths[2] ? 1 : 2);
            const float l = lengths[longest];
            // The longer of the two remaining edges is the one compared, so a flat square panel
            // does not count as elongated.
            const float other = std::max(lengths[(longest + 1) % 3], lengths[(longest + 2) % 3]);
            // Edges of 2, 0.1 and 0.05 give a ratio of 20, so the half length becomes 1 and the
            // half width is raised from 0.05 to 0.06. The first test also protects the division by
            // `l` below.
            if (l > 1e-6f && l / std::max(other, 0.001f) > 4.0f) {
                emitterPosition = world.transformPoint(bounds.center());
                longAxis = edges[longest] / l;
                prepared.halfLength = l * 0.5f;
                prepared.halfWidth = std::max(other * 0.5f, 0.06f);
            }
        }
    }
}

/// Writes every field of the GPU record of a prepared light; the shadow fields are filled in again later.
void convertLight(const PreparedLight& prepared, bool bakedDirect, LightGPUData& r)
{
    // The caller must pass a prepared light whose `light` is set and whose range, view-space and
    // emitter fields are already filled; nothing is looked up again here.
    const Light& light = *prepared.light;
    const int32_t type = static_cast<int32_t>(light.type);
    const float i = light.intensity;
    // Units 0 and 1 are divided by a solid angle below. Unit 4 is multiplied by the emitting area
    // for area lights, and other units pass through unchanged.
    const bool perLumen = light.intensityUnit == 0 || light.intensityUnit == 1;

    r.viewPosition = prepared.viewPosition;
    // A range of practically zero gives 0 here instead of an infinite reciprocal.
    r.invRange = prepared.range > 1e-6f ? 1.0f / prepared.range : 0.0f;
    r.viewDirection = prepared.viewDirection;
    r.type = static_cast<float>(type);

    Vector3 color = light.color;
    float intensity = i;
    float areaWidth = light.areaSize.x;
    float areaHeight = light.areaSize.y;
    bool areaShape = false;
    switch (type) {
    case 0: {
        // Elevation is the sine of the sun's height: 1 when the light points straight down, 0 at
        // the horizon. A direction too short to normalise counts as straight down.
        const float length = prepared.direction.length();
        const float y = length > 1e-6f ? prepared.direction.y / length : -1.0f;
        const float elevation = std::clamp(-y, -1.0f, 1.0f);
        // The tint runs from 2200 K low in the sky to 6500 K from elevation 0.62 upwards. At 0.32
        // the smoothed factor is 0.5, giving 4350 K.
        const float kelvin = 2200.0f + 4300.0f * smooth01((elevation - 0.02f) / 0.6f);
        color = color * Light::KelvinToRGB(kelvin);
        // Two fades are multiplied. The first is zero at elevation -0.06 and full at 0.08; the
        // second climbs from 0.08 to 1 between -0.03 and 0.22. A sun exactly on the horizon keeps
        // about 4.6 percent of its intensity.
        intensity = i * smooth01((elevation + 0.06f) / 0.14f)
            * (0.08f + 0.92f * smooth01((elevation + 0.03f) * 4.0f));
        // For a directional light the width field carries half the source angle in radians, not a
        // size.
        areaWidth = light.sourceAngleDegrees * kDegToRad * 0.5f;
        break;
    }
    case 1:
        // Spreads the value over the full sphere: 1256.6 becomes about 100.
        intensity = perLumen ? i / (4.0f * Math::kPi) : i;
        break;
    case 2:
        if (perLumen) {
            // Solid angle of the cone. A 60 degree spot covers about 0.84 steradian, so 842
            // becomes roughly 1000, and narrowing the cone brightens it. A cone of nearly zero
            // angle keeps the raw value to avoid dividing by zero.
            const float solidAngle = 2.0f * Math::kPi * (1.0f - std::cos(light.spotAngle * 0.5f * kDegToRad));
            intensity = solidAngle > 1e-6f ? i / solidAngle : i;
        }
        break;
    case 3:
    case 4:
        areaShape = true;
        // Small emitters are treated as at least 0.25 wide, which also feeds the area product
        // below. A disc ignores its authored height and repeats the width.
        areaWidth = std::max(areaWidth, 0.25f);
        areaHeight = type == 3 ? std::max(areaHeight, 0.25f) : areaWidth;
        intensity = perLumen ? i / (4.0f * Math::kPi) : i;
        break;
    default:
        break;
    }
    r.color = color;
    r.intensity = intensity;
    r.areaIntensity = intensity;
    // Area lights carry a second intensity beside the point-like one. In unit 4 a rectangle of 2
    // by 0.1 at 10 has its height raised to 0.25 and ends at 10 * 2 * 0.25 = 5; a disc uses the
    // width as its radius.
    if (areaShape) {
        if (perLumen)
            r.areaIntensity = i / Math::kPi;
        else if (light.intensityUnit == 4)
            r.areaIntensity = type == 3 ? i * areaWidth * areaHeight : i * Math::kPi * areaWidth * areaWidth;
        else
            r.areaIntensity = i;
    }
    r.cosInnerAngle = std::cos(light.innerSpotAngle * 0.5f * kDegToRad);
    r.cosOuterAngle = std::cos(light.spotAngle * 0.5f * kDegToRad);
    r.areaWidth = areaWidth;
    r.areaHeight = areaHeight;
    r.volumetricAnisotropy = light.volumetricAnisotropy;
    r.volumetricIntensity = light.volumetricIntensity;
    r.reserved[0] = r.reserved[1] = 0.0f;
    r.emitterColor = prepared.color;
    r.viewAxis = prepared.viewAxis;
    r.halfLength = prepared.halfLength;
    r.viewEmitterPosition = prepared.viewEmitterPosition;
    r.halfWidth = prepared.halfWidth;
    // The shadow index and count are provisional, because allocateShadows has not run yet when
    // gatherLights converts the light. fillGPUBuffers writes them again.
    r.shadowIndex = static_cast<float>(prepared.shadowIndex);
    r.cookieIndex = static_cast<float>(light.cookieIndex);
    // One field with two meanings: a shadow count for directional and point lights, an IES index
    // for the others. The type test in fillGPUBuffers must match this one, or it would overwrite
    // IES indices.
    r.shadowCountOrIes = (type == 0 || type == 1) ? static_cast<float>(prepared.shadowCount)
                                                  : static_cast<float>(light.iesIndex);

    // The bits are collected as an integer and stored as the float of the same numeric value. A
    // float holds whole numbers exactly only up to 2^24, so new flags have to stay below that bit.
    uint32_t flags = 0;
    if (light.softShadows)
        flags |= LightGPUData::SoftShadows;
    if (light.contactShadows)
        flags |= LightGPUData::ContactShadows;
    if (light.volumetric)
        flags |= LightGPUData::Volumetric;
    // The component's setting alone is not enough: without a usable direct bake the light has to
    // be shaded at run time.
    if (light.contributeToStaticBake && bakedDirect)
        flags |= LightGPUData::ContributeToStaticBake;
    flags |= (static_cast<uint32_t>(light.mobility) & 3u) << LightGPUData::MobilityShift;
    // The channel is shifted up by one so that -1 packs as 0; channel 2 packs as 3. Three bits
    // leave room for channels -1 to 6.
    flags |= (static_cast<uint32_t>(light.shadowmaskChannel + 1) & 7u)
        << LightGPUData::ShadowmaskChannelShift;
    if (light.excludeFirstPerson)
        flags |= LightGPUData::ExcludeFirstPerson;
    if (light.cameraMounted)
        flags |= LightGPUData::CameraMounted;
    r.flags = static_cast<float>(flags);

    const Vector3 half = light.directLightBoxSize * 0.5f;
    // All three sides must exceed 0.001, so one flat axis disables the whole box.
    const bool boxEnabled = light.directLightBoxSize.x > 0.001f && light.directLightBoxSize.y > 0.001f
        && light.directLightBoxSize.z > 0.001f;
    r.boxMin = light.directLightBoxCenter - half;
    r.boxMax = light.directLightBoxCenter + half;
    // The fade must stay shorter than the smallest half extent. A box of 4 by 2 by 6 has half
    // extents 2, 1 and 3, so a fade of 5 is cut to 0.999. A disabled box always gets 0.
    const float maxFade
        = boxEnabled ? std::max(std::min(half.x, std::min(half.y, half.z)) - 0.001f, 0.0f) : 0.0f;
    r.boxFade = light.directLightBoxFade < 0.0f ? 0.0f : std::min(light.directLightBoxFade, maxFade);
    r.boxEnabled = boxEnabled ? 1.0f : 0.0f;
}

/// Whether a baked light's influence sphere can reach the view; directional lights always can.
bool reachesView(const Camera& camera, const Vector3& viewPosition, float influence, float nearDistance)
{
    // View space looks down negative z, so depth is -z. A light 5 behind the camera with an
    // influence of 3 reaches depth -2 at most and is dropped by the near test.
    if (influence - viewPosition.z < camera.getNearClip()
        || -viewPosition.z - influence > camera.getFarClip())
        return false;
    const float aspect = camera.getAspectRatio();
    float halfWidth;
    float halfHeight;
    if (camera.getProjectionType() == Camera::ProjectionType::Orthographic) {
        halfHeight = camera.getOrthographicSize();
        halfWidth = halfHeight * aspect;
    } else {
        // The camera's field of view is already in radians, unlike the light angles. The extent is
        // taken at the light's own depth: with 90 degrees, depth 10 and aspect 2 it is 20 by 10,
        // so an influence of 3 is dropped beyond x = 23.
        halfHeight = nearDistance * std::tan(camera.getFieldOfView() * 0.5f);
        halfWidth = aspect * halfHeight;
    }
    return !(std::abs(viewPosition.x) > influence + halfWidth
        || std::abs(viewPosition.y) > influence + halfHeight);
}

} // namespace

// Clears the process-wide latch so that the next qualifying gatherLights call logs its startup
// line again.
void LightingSystem::resetStartupReportForTesting()
{
    s_reportedBakedRuntimeLights = false;
}

// Rebuilds the frame's light and shadow lists from nothing. With no scene or no camera those lists
// stay empty, so readers see no lights instead of last frame's.
void LightingSystem::beginFrame(Scene* scene, Camera* camera, uint32_t viewportWidth, uint32_t viewportHeight,
    const UUIDSet* hiddenEntities)
{
    m_viewportWidth = viewportWidth;
    m_viewportHeight = viewportHeight;
    m_preparedLights.clear();
    m_bakedFogLights.clear();
    m_lightData.clear();
    m_bakedFogLightData.clear();
    m_shadowData.clear();
    m_cascades.clear();
    m_stagedBakedFog.clear();
    m_shadowAtlas.reset();
    std::fill(std::begin(m_pointShadowSlotCounts), std::end(m_pointShadowSlotCounts), 0u);
    // The set remembers last frame's shortlist winners by Light pointer. Such pointers mean
    // nothing in another scene, so they must not earn a bonus there.
    if (scene != m_lastScene) {
        m_bakedSpecularLights.clear();
        m_lastScene = scene;
    }
    if (!scene) {
        m_bakedDirect = false;
        return;
    }
    const SceneStaticLightingSettings& baking = scene->getSettings().staticLighting;
    // Decides for the whole frame whether static lights count as baked. If any condition fails,
    // gatherLights treats them as ordinary runtime lights.
    m_bakedDirect
        = m_bakedLightingUsable && baking.enabled && baking.bakeDirectLighting && !baking.lastBakeHash.empty();
    if (!camera)
        return;
    // The order is fixed. Gathering fills the lights and builds cascades without atlas tiles,
    // allocation gives out tiles and shadow indices, and the last step copies those indices into
    // the records.
    gatherLights(scene, camera, hiddenEntities);
    allocateShadows();
    fillGPUBuffers();
}

// Sorts each usable light into the runtime list, the baked-specular candidates or, in addition,
// the staged fog. m_preparedLights and m_lightData are pushed and popped together, so one index
// always means the same light in both.
void LightingSystem::gatherLights(
    Scene* scene, Camera* camera, const UUIDSet* hiddenEntities)
{
    if (!scene || !camera)
        return;
    const Matrix4x4 view = camera->getViewMatrix();
    const SceneStaticLightingSettings& baking = scene->getSettings().staticLighting;
    // In this mode baked lights leave the runtime list and compete for the shortlist. Otherwise
    // they stay in the list beside the dynamic ones.
    const bool bakedSpecularMode
        = m_bakedDirect && m_bakedLightingUsable && baking.probeVolume && !baking.loadableProbeDataPath().empty();
    const float cameraNear = camera->getNearClip();

    BakedSpecularShortlist shortlist;
    m_candidateLights.clear();
    m_candidateData.clear();
    uint32_t bakedStatic = 0;
    uint32_t dynamicLights = 0;

    const std::vector<std::unique_ptr<Entity>>& entities = scene->getEntities();
    for (size_t index = 0; index < entities.size(); ++index) {
        Entity* entity = entities[index].get();
        if (!entity)
            continue;
        Light* light = entity->getComponent<Light>();
        // The negated comparison drops a NaN intensity as well as one too weak to matter.
        if (!light || !light->isEnabled() || light->runtimeSuppressed || !(light->intensity > 1e-4f))
            continue;
        const Transform* transform = entity->getTransform();
        if (!transform || !entity->isActiveInHierarchy())
            continue;
        const bool directional = light->type == Light::Type::Directional;
        const bool baked = m_bakedDirect && light->contributeToStaticBake && light->mobility == 0;
        // Counted before the hidden and finite tests, so the logged total includes baked lights
        // that are skipped just below.
        if (baked)
            ++bakedStatic;
        // Directional lights ignore the hidden set, since they light the whole scene and not just
        // the surroundings of their entity.
        if (hiddenEntities && !directional && hiddenEntities->contains(entity->getUUID()))
            continue;
        if (!lightValuesFinite(*light))
            continue;

        // Built in place; taken back out when the light turns out unusable or a baked-specular candidate.
        PreparedLight& prepared = m_preparedLights.emplace_back(kBlankPrepared);
        prepared.light = light;
        prepared.position = transform->getPosition();
        const Math::Quaternion rotation = transform->getRotation();
        prepared.direction = rotation * Vector3(0.0f, 0.0f, -1.0f);
        prepared.viewPosition = view.transformPoint(prepared.position);
        prepared.viewDirection = view.transformDirection(prepared.direction).normalized();
        prepared.baked = baked;
        const Math::Vector2& area = light->areaSize;
        Vector3 longAxis
            = rotation * (area.x < area.y ? Vector3(0.0f, 1.0f, 0.0f) : Vector3(1.0f, 0.0f, 0.0f));
        const float longSide = std::max(area.x, area.y);
        const float shortSide = std::max(std::min(area.x, area.y), 0.001f);
        // Only an area more than four times as long as wide gets a length: 3 by 0.5 gives half
        // length 1.5 and half width 0.25, while 1 by 0.5 gives half length 0.
        prepared.halfLength = longSide / shortSide > 4.0f ? longSide * 0.5f : 0.0f;
        prepared.halfWidth = std::max(shortSide * 0.5f, 0.06f);
        prepared.color = light->color;
        prepared.viewEmitterPosition = prepared.viewPosition;
        // The emitter fields already hold the light's own values, so a light that is not
        // volumetric, or has no emissive material, needs no further handling.
        if (light->volumetric) {
            Vector3 emitterPosition = prepared.position;
            resolveEmitter(emitterEntity(*scene, entity, light->volumetricEmissiveEntity),
                light->type == Light::Type::RectArea, prepared, longAxis, emitterPosition);
            prepared.viewEmitterPosition = view.transformPoint(emitterPosition);
        }
        // Must follow resolveEmitter, which may have replaced the long axis with that of a mesh.
        prepared.viewAxis = view.transformDirection(longAxis).normalized();
        prepared.range = light->range;

        LightGPUData& record = m_lightData.emplace_back(kBlankRecord);
        convertLight(prepared, m_bakedDirect, record);
        if (!record.isFinite()) {
            m_preparedLights.pop_back();
            m_lightData.pop_back();
            continue;
        }

        if (baked) {
            // Staged before the view test and the shortlist, so a baked light still contributes
            // fog when it is dropped from the specular candidates.
            if (light->volumetric && !directional) {
                m_bakedFogLights.push_back(prepared);
                m_stagedBakedFog.push_back({record, light->volumetricEmissiveEntity});
            }
            if (bakedSpecularMode) {
                const float range = light->range;
                // Extends the range by 35 percent but by at least 0.5: range 1 reaches 1.5, range
                // 10 reaches 13.5.
                const float influence = std::max(1.35f * range, range + 0.5f);
                // The light's depth, held at the near plane or beyond, so a light behind the
                // camera cannot make the divisor in the score negative.
                const float nearDistance = std::max(cameraNear, -prepared.viewPosition.z);
                if (!directional && !reachesView(*camera, prepared.viewPosition, influence, nearDistance)) {
                    m_preparedLights.pop_back();
                    m_lightData.pop_back();
                    continue;
                }
                const float d = prepared.viewPosition.length();
                const bool areaShape
                    = light->type == Light::Type::RectArea || light->type == Light::Type::DiskArea;
                const float radius = areaShape ? std::max(std::max(area.x, area.y), 0.05f)
                                               : std::max(light->sourceRadius, 0.05f);
                const float ratio = d / std::max(influence, 0.001f);
                // Fades the score to zero at the edge of the influence: halfway out it is still
                // 0.9375.
                const float w = std::clamp(1.0f - ratio * ratio * ratio * ratio, 0.0f, 1.0f);
                const float intensity = light->intensity;
                // Adds up raw intensity, the brightness arriving at the camera and the apparent
                // size, which is capped at 4. The floor of 0.25 keeps a light at the camera from
                // growing without limit.
                float score = 4.0f * std::log2(intensity + 1.0f)
                    + 256.0f * std::log2(w * w * intensity / std::max(d * d + radius * radius, 0.25f) + 1.0f)
                    + 24.0f * std::clamp(influence / nearDistance, 0.0f, 4.0f);
                // Large enough to rank a baked sun ahead of local lights.
                if (directional)
                    score += 1e20f;
                if (light->castsShadows)
                    score += 8.0f;
                // A light chosen last frame gets 15 percent extra, so two lights of nearly equal
                // score do not swap places from frame to frame.
                if (m_bakedSpecularLights.count(light))
                    score *= 1.15f;
                // Every candidate is kept for the frame; the shortlist refers to the two held by index.
                shortlist.offer(score, index, m_candidateLights.size());
                // Both copies have to be taken before the pops, because `prepared` and `record`
                // refer to the last elements of the lists being shortened.
                m_candidateLights.push_back(prepared);
                m_candidateData.push_back(record);
                m_preparedLights.pop_back();
                m_lightData.pop_back();
                continue;
            }
        }
        if (!baked)
            ++dynamicLights;
        if (m_shadowsEnabled && !baked && light->castsShadows && directional) {
            // Only a sun above the horizon casts; the fade matches the sun intensity's.
            const Vector3& d = m_preparedLights.back().direction;
            // A direction too short to normalise counts as overhead, as in convertLight. The
            // threshold below is passed at an elevation of about -0.057, where the sun's first
            // intensity fade has just begun.
            const float len = d.length();
            const float elevation = len <= 1e-6f ? 1.0f : std::clamp(-d.y / len, -1.0f, 1.0f);
            const float t = std::clamp((elevation + 0.06f) / 0.14f, 0.0f, 1.0f);
            if (t * t * (3.0f - 2.0f * t) > 0.001f)
                buildDirectionalCascades(m_preparedLights.back(), camera);
        }
    }

    // Replaced only now, since the scoring above still needed last frame's winners. The new
    // winners go to the end of both lists and earn the bonus next frame.
    m_bakedSpecularLights.clear();
    for (size_t i = 0; i < shortlist.size(); ++i) {
        const size_t payload = shortlist[i].payload;
        m_preparedLights.push_back(m_candidateLights[payload]);
        m_lightData.push_back(m_candidateData[payload]);
        m_bakedSpecularLights.insert(m_candidateLights[payload].light);
    }

    if (m_bakedDirect && !s_reportedBakedRuntimeLights.load()
        && EnvironmentSwitches::isSet(EnvironmentSwitches::get(&EnvironmentSwitches::runtimeStartupLog))) {
        // The earlier load is a cheap way out for later frames; the exchange decides which caller
        // logs if several get this far.
        if (!s_reportedBakedRuntimeLights.exchange(true)) {
            Log::info("RuntimeStartup",
                "LightingSystem bakedDirect=true bakedStatic=" + std::to_string(bakedStatic)
                    + " bakedSpecularCandidates=" + std::to_string(shortlist.size())
                    + " dynamicLights=" + std::to_string(dynamicLights)
                    + " clusterCandidates=" + std::to_string(m_preparedLights.size())
                    + " bakedFogCandidates=" + std::to_string(m_bakedFogLights.size()));
        }
    }
}

// Must run after allocateShadows, which sets the indices and counts copied here.
void LightingSystem::fillGPUBuffers()
{
    // The records were converted while gathering (so a light with non-finite values never got in); only the
    // shadow placement is known now.
    for (size_t i = 0; i < m_preparedLights.size() && i < m_lightData.size(); ++i) {
        const PreparedLight& prepared = m_preparedLights[i];
        if (!prepared.light)
            continue;
        LightGPUData& record = m_lightData[i];
        record.shadowIndex = static_cast<float>(prepared.shadowIndex);
        const Light::Type type = prepared.light->type;
        // Other types keep their IES index in this field and must not be touched.
        if (type == Light::Type::Directional || type == Light::Type::Point)
            record.shadowCountOrIes = static_cast<float>(prepared.shadowCount);
    }
    m_fogScratch.clear();
    m_fogKeys.clear();
    // Splits the staged pairs into two parallel lists for the merge. These records are copies
    // taken while gathering, so the shadow placement written above does not reach them.
    for (const StagedRecord& staged : m_stagedBakedFog) {
        m_fogScratch.push_back(staged.record);
        m_fogKeys.push_back(staged.key);
    }
    MergeBakedFogLights(m_fogScratch, m_fogKeys, m_bakedFogLightData);
}

} // namespace Solvarin
