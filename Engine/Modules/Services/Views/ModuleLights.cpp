/*
 * Lets a module create, read, change and remove the light of an entity through two constant tables
 * of functions. A full write checks the whole record first, then finds or adds the light and
 * applies type, fields, emissive link, mute and enabled state in that order, so a record that
 * fails the checks changes nothing. The read side rebuilds the same record from the live light,
 * while the small setters check their own arguments and touch one or two fields.
 * Light::s_MainLight is static and shared by every scene, so the full write carries the rightful
 * holder along as a candidate pointer and settles it at the end.
 */
#include "Modules/Services/Views/ModuleLights.h"

#include "Core/UUID.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Services/Views/ModuleViewComponent.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>

namespace Solvarin {

namespace {

using Modules::Host::finite;
using Modules::Host::run;
using ModuleViews::inRange;
using ModuleViews::readViewComponent;
using ModuleViews::viewComponent;
using ModuleViews::writeViewComponent;

// Bits 0 to 9, one for each entry that flagsOf packs; a record with bit 10 or higher set is
// refused.
constexpr uint32_t kFlagMask = 0x3FF;

// A NaN fails the >= compare and so counts as negative; an empty list passes.
bool noneNegative(std::initializer_list<float> values)
{
    return std::all_of(values.begin(), values.end(), [](float value) { return value >= 0.0f; });
}

// The floats of the record run from the colour to the shadowmask channel without a gap.
bool everyFloatFinite(const SVLightDescription& d)
{
    // The walk goes by offset, so the member order of the record matters: a member that is not a
    // float placed between these two would be tested as one, and a float placed after
    // shadowmaskChannel would go untested.
    constexpr size_t first = offsetof(SVLightDescription, color);
    constexpr size_t last = offsetof(SVLightDescription, shadowmaskChannel);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&d);
    for (size_t offset = first; offset < last; offset += sizeof(float)) {
        float value;
        // Copying the bytes out reads the float without forming a float pointer into the byte
        // view.
        std::memcpy(&value, bytes + offset, sizeof value);
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

// Decides on the whole record before setLightDescription touches the entity. The later steps lean
// on it: the enum casts, the narrowing of cascadeCount and the shadow range take their values as
// already checked.
bool validRecord(const SVLightDescription& d)
{
    // The resolution has to be a power of two: 1024 & 1023 is 0 and passes, 1000 & 999 is 992 and
    // fails. Zero needs its own test, because 0 & anything is 0 as well.
    const uint32_t r = d.shadowResolution;
    if (d.size != sizeof(SVLightDescription) || d.type > 5 || d.flags > kFlagMask || d.intensityUnit > 4
        || d.falloff > 1 || d.mobility > 2 || d.shadowQuality > 3 || d.cascadeCount < 1 || d.cascadeCount > 4
        || r == 0 || r > 16384 || (r & (r - 1)) != 0 || !everyFloatFinite(d))
        return false;
    // directLightBoxCenter and volumetricAnisotropy are left out of this list because they may be
    // negative.
    if (!noneNegative({d.color.x, d.color.y, d.color.z, d.intensity, d.range, d.areaSize[0], d.areaSize[1],
            d.sourceRadius, d.sourceLength, d.shadowBias, d.shadowNormalBias, d.penumbra,
            d.attenuationConstant, d.attenuationLinear, d.attenuationQuadratic, d.directLightBoxSize.x,
            d.directLightBoxSize.y, d.directLightBoxSize.z, d.directLightBoxFade}))
        return false;
    // The inner cone is bounded by the outer one, so with a spotAngle of 45 an innerSpotAngle of
    // 50 is refused. The far plane must lie at least 0.1 beyond the near plane, which keeps the
    // shadow depth range from collapsing.
    if (!inRange(d.temperatureK, 1000.0f, 25000.0f) || !inRange(d.spotAngle, 0.0f, 180.0f)
        || !inRange(d.innerSpotAngle, 0.0f, d.spotAngle) || d.shadowNearPlane < 0.001f
        || d.shadowFarPlane < d.shadowNearPlane + 0.1f || std::fabs(d.volumetricAnisotropy) > 0.99f
        || !inRange(d.volumetricIntensity, 0.0f, 4.0f) || d.shadowmaskChannel < -1 || d.shadowmaskChannel > 3)
        return false;
    // Each split is bounded below by the one before it: 0.1, 0.3, 0.2, 1.0 fails at the third,
    // since 0.2 lies under 0.3. All the splits are checked, even those beyond cascadeCount.
    float previous = 0.0f;
    for (const float split : d.cascadeSplits) {
        if (!inRange(split, previous, 1.0f))
            return false;
        previous = split;
    }
    return true;
}

bool hasBit(uint32_t flags, uint32_t bit)
{
    return (flags & bit) != 0;
}

bool isActiveScene(const Scene* scene)
{
    return scene == SceneManager::getInstance().getActiveScene();
}

// Only a directional light may hold the main-light place; null and every other type give null.
Light* directionalOrNone(Light* light)
{
    return light && light->type == Light::Type::Directional ? light : nullptr;
}

// The light that holds (or keeps) the main-light place once the entity's light exists. Adding a light to
// a scene that is not the active one must not move the active scene's sun.
Light* lightWithCandidate(Entity& entity, Light*& candidate)
{
    if (Light* existing = entity.getComponent<Light>()) {
        // A light on its way out is not reused. Null makes setLightDescription answer 0 instead of
        // writing into a component that is about to vanish.
        if (existing->isDestroyed() || existing->isRemovalPending())
            return nullptr;
        candidate = Light::s_MainLight;
        return existing;
    }
    // Read before addComponent, because adding a light can itself change the static.
    Light* before = Light::s_MainLight;
    Light* added = entity.addComponent<Light>();
    if (isActiveScene(entity.getScene())) {
        // In the active scene, whatever holder addComponent left in place stands.
        candidate = Light::s_MainLight;
    } else {
        // In another scene the earlier holder is put back, or null if it was not directional,
        // which undoes any claim the new light made while being added.
        candidate = directionalOrNone(before);
        Light::s_MainLight = candidate;
    }
    return added;
}

// Moves the main-light place along with the type. The candidate turning from directional to a
// point light empties the place, and no other light is searched for; a light turning directional
// takes the place only if there is no candidate. When another light is the candidate, the static
// stays as it is. An unchanged type returns early and leaves the static alone.
void applyType(Light& light, uint32_t type, Light* candidate)
{
    const auto wanted = static_cast<Light::Type>(type);
    if (light.type == wanted)
        return;
    light.type = wanted;
    if (&light == candidate && wanted != Light::Type::Directional)
        Light::s_MainLight = nullptr;
    else if (!candidate && wanted == Light::Type::Directional)
        Light::s_MainLight = &light;
}

// Copies a record that has passed validRecord; the clamps repeat its limits. The enabled and muted
// bits and the emissive link are not handled here, setLightDescription applies them afterwards.
void applyFields(Light& light, const SVLightDescription& d)
{
    light.setColorTemperature(d.temperatureK);
    // Assigned after setColorTemperature, so the record's colour is what the light ends up with,
    // whatever that setter does.
    light.color = {d.color.x, d.color.y, d.color.z};
    light.intensity = std::max(d.intensity, 0.0f);
    light.intensityUnit = static_cast<int32_t>(d.intensityUnit);
    light.falloff = static_cast<int32_t>(d.falloff);
    light.mobility = static_cast<int32_t>(d.mobility);
    light.range = std::max(d.range, 0.0f);
    light.spotAngle = std::clamp(d.spotAngle, 0.0f, 180.0f);
    // Needs light.spotAngle from the line above, since the inner angle is capped by the new outer
    // angle and not by the old one.
    light.innerSpotAngle = d.innerSpotAngle < 0.0f ? 0.0f : std::min(d.innerSpotAngle, light.spotAngle);
    light.setAreaSize({d.areaSize[0], d.areaSize[1]});
    light.sourceRadius = std::max(d.sourceRadius, 0.0f);
    light.sourceLength = std::max(d.sourceLength, 0.0f);
    light.castsShadows = hasBit(d.flags, SV_LIGHT_CASTS_SHADOWS);
    light.softShadows = hasBit(d.flags, SV_LIGHT_SOFT_SHADOWS);
    light.contactShadows = hasBit(d.flags, SV_LIGHT_CONTACT_SHADOWS);
    light.useCustomShadowResolution = hasBit(d.flags, SV_LIGHT_CUSTOM_SHADOW_RESOLUTION);
    light.shadowResolution = d.shadowResolution;
    light.shadowQuality = static_cast<int32_t>(d.shadowQuality);
    light.shadowBias = d.shadowBias;
    light.shadowNormalBias = d.shadowNormalBias;
    light.setShadowRange(d.shadowNearPlane, d.shadowFarPlane);
    light.penumbra = std::max(d.penumbra, 0.0f);
    // validRecord limits the count to 1 to 4, so the narrowing loses nothing.
    light.setCascadeCount(static_cast<uint8_t>(d.cascadeCount));
    light.setCascadeSplits({d.cascadeSplits[0], d.cascadeSplits[1], d.cascadeSplits[2], d.cascadeSplits[3]});
    light.attenuationConstant = std::max(d.attenuationConstant, 0.0f);
    light.attenuationLinear = std::max(d.attenuationLinear, 0.0f);
    light.attenuationQuadratic = std::max(d.attenuationQuadratic, 0.0f);
    light.volumetric = hasBit(d.flags, SV_LIGHT_VOLUMETRIC);
    light.volumetricAnisotropy = std::clamp(d.volumetricAnisotropy, -0.99f, 0.99f);
    light.volumetricIntensity = std::clamp(d.volumetricIntensity, 0.0f, 4.0f);
    light.directLightBoxCenter
        = {d.directLightBoxCenter.x, d.directLightBoxCenter.y, d.directLightBoxCenter.z};
    light.directLightBoxSize = {std::max(d.directLightBoxSize.x, 0.0f),
        std::max(d.directLightBoxSize.y, 0.0f), std::max(d.directLightBoxSize.z, 0.0f)};
    light.directLightBoxFade = std::max(d.directLightBoxFade, 0.0f);
    light.excludeFirstPerson = hasBit(d.flags, SV_LIGHT_EXCLUDE_FIRST_PERSON);
    light.cameraMounted = hasBit(d.flags, SV_LIGHT_CAMERA_MOUNTED);
    light.contributeToStaticBake = hasBit(d.flags, SV_LIGHT_CONTRIBUTES_TO_STATIC_BAKE);
    light.shadowmaskChannel = d.shadowmaskChannel < 0 ? -1 : std::min(d.shadowmaskChannel, 3);
}

// Turns a module handle into the UUID text the light stores. Zero, a handle the module may not
// change, and an editor-only entity all give empty text, which emissiveHandle reads back as 0.
// Text cannot dangle when the entity dies; it is looked up again on each read.
std::string emissiveText(uint64_t handle)
{
    if (handle == 0 || !ModuleHost::canMutate(handle))
        return {};
    const Entity* entity = ModuleHost::resolve(handle);
    return entity && !entity->isEditorOnly() ? entity->getUUIDString() : std::string();
}

int32_t setLightDescription(uint64_t handle, const SVLightDescription* d)
{
    return run<int32_t>(0, [&] {
        Entity* entity = Modules::Host::writableOwner(handle);
        if (!entity || !d || !validRecord(*d))
            return 0;
        // The linked entity must share the light's scene, because emissiveHandle searches only
        // there. The test stands before lightWithCandidate so that a bad link does not leave a
        // fresh light behind.
        if (d->volumetricEmissiveEntity != 0) {
            const Entity* emissive = Modules::Host::writableOwner(d->volumetricEmissiveEntity);
            if (!emissive || emissive->getScene() != entity->getScene())
                return 0;
        }
        Light* candidate = nullptr;
        Light* light = lightWithCandidate(*entity, candidate);
        if (!light)
            return 0;
        // The type goes first, while the candidate still describes who held the main-light place
        // before this write.
        applyType(*light, d->type, candidate);
        applyFields(*light, *d);
        light->volumetricEmissiveEntity = emissiveText(d->volumetricEmissiveEntity);
        light->runtimeSuppressed = hasBit(d->flags, SV_LIGHT_MUTED);
        light->setEnabled(hasBit(d->flags, SV_LIGHT_ENABLED));
        // Outside the active scene the static is written once more, after every step that could
        // have changed it. If there was no candidate and this light became directional, applyType
        // has just made it the main light; this line sets the place back to null. If the candidate
        // itself stopped being directional, the place also ends up null.
        if (!isActiveScene(entity->getScene()))
            Light::s_MainLight = directionalOrNone(candidate);
        return 1;
    });
}

// The position in the array is the bit number: a light that is enabled, casts shadows and is
// volumetric sets bits 0, 1 and 4, giving 1 + 2 + 16 = 19. The order must agree with the SV_LIGHT_
// constants that applyFields tests, or writing back a record just read would flip other switches.
uint32_t flagsOf(const Light& light)
{
    const bool bits[] = {light.isEnabled(), light.castsShadows, light.softShadows, light.contactShadows,
        light.volumetric, light.contributeToStaticBake, light.useCustomShadowResolution,
        light.runtimeSuppressed, light.excludeFirstPerson, light.cameraMounted};
    uint32_t flags = 0;
    for (size_t i = 0; i < std::size(bits); ++i)
        flags |= bits[i] ? 1u << i : 0u;
    return flags;
}

// The module handle of the entity the stored UUID text names in the light's scene; 0 when it names none
// that lives.
uint64_t emissiveHandle(const Light& light)
{
    UUID uuid(0);
    Entity* owner = light.getEntity();
    Scene* scene = owner ? owner->getScene() : nullptr;
    if (!scene || light.volumetricEmissiveEntity.empty()
        || !UUID::TryParse(light.volumetricEmissiveEntity, uuid))
        return 0;
    Entity* entity = scene->findEntity(uuid);
    // An entity queued for destruction can still be found by its UUID, so it is ruled out
    // separately and reads as no link.
    return entity && !entity->isDestroyed() && !scene->isPendingDestroy(entity) ? handleFor(entity) : 0;
}

// Fills the record in the form setLightDescription accepts, so a module can read it, alter a few
// members and write it back, provided the light's own values lie within the limits of validRecord.
int32_t getLightDescription(uint64_t handle, SVLightDescription* d)
{
    return readViewComponent<Light>(handle, d, [](const Light& light, SVLightDescription& out) {
        out.size = sizeof(SVLightDescription);
        out.type = static_cast<uint32_t>(light.type);
        out.flags = flagsOf(light);
        out.intensityUnit = static_cast<uint32_t>(light.intensityUnit);
        out.falloff = static_cast<uint32_t>(light.falloff);
        out.mobility = static_cast<uint32_t>(light.mobility);
        out.shadowQuality = static_cast<uint32_t>(light.shadowQuality);
        out.cascadeCount = light.cascadeCount;
        out.shadowResolution = light.shadowResolution;
        out.color = {light.color.x, light.color.y, light.color.z};
        out.intensity = light.intensity;
        out.temperatureK = light.temperatureK;
        out.range = light.range;
        out.spotAngle = light.spotAngle;
        out.innerSpotAngle = light.innerSpotAngle;
        out.areaSize[0] = light.areaSize.x;
        out.areaSize[1] = light.areaSize.y;
        out.sourceRadius = light.sourceRadius;
        out.sourceLength = light.sourceLength;
        out.shadowBias = light.shadowBias;
        out.shadowNormalBias = light.shadowNormalBias;
        out.shadowNearPlane = light.shadowNearPlane;
        out.shadowFarPlane = light.shadowFarPlane;
        out.penumbra = light.penumbra;
        // Copies as many floats as the light's array holds, so that array must not grow longer
        // than the one in the record.
        std::copy(light.cascadeSplits.begin(), light.cascadeSplits.end(), out.cascadeSplits);
        out.attenuationConstant = light.attenuationConstant;
        out.attenuationLinear = light.attenuationLinear;
        out.attenuationQuadratic = light.attenuationQuadratic;
        out.volumetricAnisotropy = light.volumetricAnisotropy;
        out.volumetricIntensity = light.volumetricIntensity;
        out.directLightBoxCenter
            = {light.directLightBoxCenter.x, light.directLightBoxCenter.y, light.directLightBoxCenter.z};
        out.directLightBoxSize
            = {light.directLightBoxSize.x, light.directLightBoxSize.y, light.directLightBoxSize.z};
        out.directLightBoxFade = light.directLightBoxFade;
        out.shadowmaskChannel = light.shadowmaskChannel;
        out.volumetricEmissiveEntity = emissiveHandle(light);
        return true;
    });
}

// Reports the intensity in effect rather than the stored one: a light of intensity 5 that is muted
// gives 0 here, while getLightDescription still gives 5 together with the muted bit.
int32_t getLightState(uint64_t handle, SVLightState* state)
{
    return readViewComponent<Light>(handle, state, [](const Light& light, SVLightState& out) {
        const float intensity = light.runtimeSuppressed ? 0.0f : light.intensity;
        const Math::Vector3 direction = light.getDirection();
        out = SVLightState {intensity, {direction.x, direction.y, direction.z}};
        // A direction or intensity that is not finite turns the answer to false, although out has
        // been filled by then.
        return finite({intensity, direction.x, direction.y, direction.z});
    });
}

// Leaves the mute alone, so a muted light keeps reporting 0 through getLightState until it is
// unmuted.
int32_t setLightIntensity(uint64_t handle, float intensity)
{
    return writeViewComponent<Light>(handle, std::isfinite(intensity) && intensity >= 0.0f,
        [&](Light& light) { light.intensity = std::max(intensity, 0.0f); });
}

// The finite test refuses infinity, which noneNegative would let through. There is no upper limit,
// so components above 1 are accepted.
int32_t setLightColor(uint64_t handle, SVVec3 color)
{
    return writeViewComponent<Light>(handle,
        finite({color.x, color.y, color.z}) && noneNegative({color.x, color.y, color.z}), [&](Light& light) {
            light.color = {color.x, color.y, color.z};
        });
}

// Takes the same limits as the full record and goes through the same setter as applyFields.
int32_t setLightTemperature(uint64_t handle, float kelvin)
{
    return writeViewComponent<Light>(
        handle, inRange(kelvin, 1000.0f, 25000.0f), [&](Light& light) { light.setColorTemperature(kelvin); });
}

// As an unsigned number -1 becomes 4294967295, so the single compare refuses negative values as
// well as those above 1.
int32_t setLightMuted(uint64_t handle, int32_t muted)
{
    return writeViewComponent<Light>(handle, static_cast<uint32_t>(muted) <= 1,
        [&](Light& light) { light.runtimeSuppressed = muted == 1; });
}

// Answers 1 once the scene accepts the request, which may be before the component is gone. Until
// then lightWithCandidate turns away a light whose removal is pending.
int32_t removeLight(uint64_t handle)
{
    return run<int32_t>(0, [&] {
        Light* light = viewComponent<Light>(handle);
        Entity* entity = light ? light->getEntity() : nullptr;
        if (!entity || !entity->getScene())
            return 0;
        // Removed when the outermost iteration ends: at once outside one, after the running dispatch inside.
        const Scene::IterationScope iteration(*entity->getScene());
        return entity->getScene()->requestRemoveComponent(entity, light) ? 1 : 0;
    });
}

// Both arguments are judged before either field is written, so a bad bake value does not let the
// new mobility through.
int32_t setLightPolicy(uint64_t handle, uint32_t mobility, int32_t contributeToStaticBake)
{
    return writeViewComponent<Light>(
        handle, mobility <= 2 && static_cast<uint32_t>(contributeToStaticBake) <= 1, [&](Light& light) {
            light.mobility = static_cast<int32_t>(mobility);
            light.contributeToStaticBake = contributeToStaticBake == 1;
        });
}

// Filled by position, so the functions must stand in the order in which SVLightsService declares
// its slots; several share a similar shape, which makes a swap easy to overlook.
const SVLightsService kLights {sizeof(SVLightsService), 1, setLightDescription, getLightDescription,
    getLightState, setLightIntensity, setLightColor, setLightTemperature, setLightMuted, removeLight};

const SVLightPoliciesService kLightPolicies {sizeof(SVLightPoliciesService), 1, setLightPolicy};

} // namespace

const SVLightsService* ModuleViews::lights()
{
    return &kLights;
}

const SVLightPoliciesService* ModuleViews::lightPolicies()
{
    return &kLightPolicies;
}

} // namespace Solvarin
