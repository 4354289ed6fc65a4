/*
 * Saves an entity's light, decal, camera and camera controller as JSON records and applies such
 * records back. Writing adds a record just for the components the entity has; reading adds a
 * component for a record it finds, then lays the record over it, with most absent keys keeping the
 * current value. Many numbers are clamped on the way in, and some reads depend on earlier ones, so
 * their order matters. Reading a light's type also updates the shared `Light::s_MainLight`. The
 * controller has its own apply function, so the caller can run it apart from the others.
 */
#include "Serialization/LightCameraRecords.h"

#include "Scene/Entity.h"
#include "Serialization/AssetReferences.h"
#include "Scene/Components/Camera.h"
#include "Scene/Components/CameraController.h"
#include "Scene/Components/Decal.h"
#include "Scene/Components/Light.h"
#include "Serialization/CookedTexturePaths.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace Solvarin::SceneSerialization {

namespace {

// fmax/fmin rather than std::max/clamp so a NaN read from a binary document
// lands on the lower bound instead of slipping through.
float atLeastZero(float value)
{
    // `fmax` returns the operand that is a number, so both NaN and -3 become 0.
    return std::fmax(value, 0.0f);
}

float clampTo(float value, float low, float high)
{
    // The lower bound goes first: it turns NaN into `low` before `fmin` sees it. With 0 and 180 as
    // bounds, 200 gives 180. `low` must not exceed `high`, or `high` is returned for any input.
    return std::fmin(std::fmax(value, low), high);
}

// Null for an absent key, and also when `object` is not a JSON object. A key that holds null still
// gives a pointer, to that null value. The pointer is into `object` and lasts only as long as the
// element does.
const json* find(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Records read two-element arrays themselves: shorter ones, or other kinds, keep `current`.
Math::Vector2 readVec2(const json& value, const Math::Vector2& current)
{
    // Extra elements are ignored, so [2, 3, 9] reads as {2, 3}, while [2] keeps `current`. A text
    // element raises the library's type error.
    if (!value.is_array() || value.size() < 2)
        return current;
    return {value[0].get<float>(), value[1].get<float>()};
}

// Light
// ---------------------------------------------------------------------------------------------------------

json lightRecord(const Light& light, bool runtimeSaveState)
{
    // `readLight` takes this array back only when it has exactly four elements.
    json splits = json::array();
    for (float split : light.cascadeSplits)
        splits.push_back(double(split));
    // The keys must match those in `readLight`. The type is stored as its integer value, so
    // renumbering `Light::Type` would change the meaning of saved scenes. Floats are widened to
    // double, which loses nothing.
    json r = {
        {"type", static_cast<int32_t>(light.type)},
        {"color", Vec3ToJson(light.color)},
        {"temperatureK", double(light.temperatureK)},
        {"intensity", double(light.intensity)},
        {"intensityUnit", light.intensityUnit},
        {"range", double(light.range)},
        {"directLightBoxCenter", Vec3ToJson(light.directLightBoxCenter)},
        {"directLightBoxSize", Vec3ToJson(light.directLightBoxSize)},
        {"directLightBoxFade", double(light.directLightBoxFade)},
        {"spotAngle", double(light.spotAngle)},
        {"innerSpotAngle", double(light.innerSpotAngle)},
        {"areaSize", Vec2ToJson(light.areaSize)},
        {"sourceRadius", double(light.sourceRadius)},
        {"sourceLength", double(light.sourceLength)},
        {"falloff", light.falloff},
        {"castsShadows", light.castsShadows},
        {"softShadows", light.softShadows},
        {"shadowResolution", light.shadowResolution},
        {"shadowQuality", light.shadowQuality},
        {"useCustomShadowResolution", light.useCustomShadowResolution},
        {"shadowBias", double(light.shadowBias)},
        {"shadowBiasWorldSpace", light.shadowBiasWorldSpace},
        {"sourceAngleDegrees", double(light.sourceAngleDegrees)},
        {"shadowNormalBias", double(light.shadowNormalBias)},
        {"shadowNearPlane", double(light.shadowNearPlane)},
        {"shadowFarPlane", double(light.shadowFarPlane)},
        {"penumbra", double(light.penumbra)},
        {"contactShadows", light.contactShadows},
        {"cascadeCount", static_cast<uint32_t>(light.cascadeCount)},
        {"cascadeSplits", std::move(splits)},
        {"volumetric", light.volumetric},
        {"volumetricAnisotropy", double(light.volumetricAnisotropy)},
        {"volumetricIntensity", double(light.volumetricIntensity)},
        {"volumetricEmissiveEntity", light.volumetricEmissiveEntity},
        {"excludeFirstPerson", light.excludeFirstPerson},
        {"cameraMounted", light.cameraMounted},
        {"contributeToStaticBake", light.contributeToStaticBake},
        {"mobility", light.mobility},
        {"shadowmaskChannel", light.shadowmaskChannel},
    };
    // Left out of ordinary saves; `readLight` then keeps whatever the light already has.
    if (runtimeSaveState)
        r["runtimeSuppressed"] = light.runtimeSuppressed;
    return r;
}

// Only a directional light may be the main light; a light that stops being
// one gives the role up, and a new sun takes it when nobody holds it.
void applyLightType(Light& light, int32_t type)
{
    // A record that repeats the current type leaves the main-light role alone, even if the light
    // is directional and the role is vacant.
    if (type == static_cast<int32_t>(light.type))
        return;
    light.type = static_cast<Light::Type>(type);
    // Type 0 is the directional one. When the main light goes from 0 to another type the role
    // becomes empty, and no other existing sun is promoted; the next light that changes to type 0
    // takes it.
    if (type != 0 && Light::s_MainLight == &light)
        Light::s_MainLight = nullptr;
    else if (type == 0 && !Light::s_MainLight)
        Light::s_MainLight = &light;
}

// Lays a record over the light. `value` falls back to the current field only when the key is
// absent; a present value of an unsuitable kind, null included, raises a type error, and the
// fields read before it keep their new values. `r` must be an object, since `value` raises on
// anything else.
void readLight(Light& light, const json& r, SceneRecordKind kind)
{
    applyLightType(light, r.value("type", static_cast<int32_t>(light.type)));
    // Temperature first, so a stored colour wins over the derived one.
    if (r.contains("temperatureK"))
        light.setColorTemperature(r.value("temperatureK", light.temperatureK));
    if (const json* color = find(r, "color"))
        light.color = JsonToVec3(*color, light.color);
    light.intensity = atLeastZero(r.value("intensity", light.intensity));
    light.intensityUnit = r.value("intensityUnit", light.intensityUnit);
    light.range = atLeastZero(r.value("range", light.range));
    if (const json* center = find(r, "directLightBoxCenter"))
        light.directLightBoxCenter = JsonToVec3(*center, light.directLightBoxCenter);
    if (const json* size = find(r, "directLightBoxSize")) {
        // Goes through a local so that every axis is clamped on its own: {-1, 2, 3} is stored as
        // {0, 2, 3}.
        const Math::Vector3 s = JsonToVec3(*size, light.directLightBoxSize);
        light.directLightBoxSize = {atLeastZero(s.x), atLeastZero(s.y), atLeastZero(s.z)};
    }
    light.directLightBoxFade = atLeastZero(r.value("directLightBoxFade", light.directLightBoxFade));
    light.spotAngle = clampTo(r.value("spotAngle", light.spotAngle), 0.0f, 180.0f);
    // Must follow the outer angle, which is its upper bound. A record with `spotAngle` 40 and
    // `innerSpotAngle` 60 ends with both at 40, and one that only lowers the outer angle pulls the
    // current inner angle down with it.
    light.innerSpotAngle = clampTo(r.value("innerSpotAngle", light.innerSpotAngle), 0.0f, light.spotAngle);
    if (const json* area = find(r, "areaSize"))
        light.setAreaSize(readVec2(*area, light.areaSize));
    light.sourceRadius = atLeastZero(r.value("sourceRadius", light.sourceRadius));
    light.sourceLength = atLeastZero(r.value("sourceLength", light.sourceLength));
    light.falloff = r.value("falloff", light.falloff);
    light.castsShadows = r.value("castsShadows", light.castsShadows);
    light.softShadows = r.value("softShadows", light.softShadows);
    light.shadowResolution = r.value("shadowResolution", light.shadowResolution);
    light.shadowQuality = r.value("shadowQuality", light.shadowQuality);
    light.useCustomShadowResolution = r.value("useCustomShadowResolution", light.useCustomShadowResolution);
    // Taken without a clamp, so a negative bias survives. The flag read next tells whether the
    // number is in world space or normalised depth; when that key is absent, a checkpoint keeps
    // the light's flag and any other kind of record sets it to false.
    light.shadowBias = r.value("shadowBias", light.shadowBias);
    // Older documents hold a normalised-depth bias and lack the key; a
    // checkpoint's cut-down record lacks it too but must not change the light.
    light.shadowBiasWorldSpace
        = r.value("shadowBiasWorldSpace", kind == SceneRecordKind::Checkpoint && light.shadowBiasWorldSpace);
    // Held in a local because `clampTo` would turn NaN into 0 and infinity into 10. The check
    // below keeps the current angle for those, while a finite 12 is still cut to 10.
    const float sourceAngle = r.value("sourceAngleDegrees", light.sourceAngleDegrees);
    if (std::isfinite(sourceAngle))
        light.sourceAngleDegrees = clampTo(sourceAngle, 0.0f, 10.0f);
    light.shadowNormalBias = r.value("shadowNormalBias", light.shadowNormalBias);
    // The two planes are handed over as a pair. If the record has just one, the light's current
    // value fills in for the other; with neither, the setter is not called.
    if (r.contains("shadowNearPlane") || r.contains("shadowFarPlane"))
        light.setShadowRange(r.value("shadowNearPlane", light.shadowNearPlane),
            r.value("shadowFarPlane", light.shadowFarPlane));
    light.penumbra = atLeastZero(r.value("penumbra", light.penumbra));
    light.contactShadows = r.value("contactShadows", light.contactShadows);
    light.setCascadeCount(r.value("cascadeCount", light.cascadeCount));
    // All four splits are replaced together; an array of any other length leaves the current ones
    // in place.
    if (const json* splits = find(r, "cascadeSplits"); splits && splits->is_array() && splits->size() == 4)
        light.setCascadeSplits({(*splits)[0].get<float>(), (*splits)[1].get<float>(),
            (*splits)[2].get<float>(), (*splits)[3].get<float>()});
    light.volumetric = r.value("volumetric", light.volumetric);
    // Stops short of -1 and 1 at both ends: 1.0 is stored as 0.99.
    light.volumetricAnisotropy
        = clampTo(r.value("volumetricAnisotropy", light.volumetricAnisotropy), -0.99f, 0.99f);
    light.volumetricIntensity
        = clampTo(r.value("volumetricIntensity", light.volumetricIntensity), 0.0f, 4.0f);
    light.volumetricEmissiveEntity = r.value("volumetricEmissiveEntity", light.volumetricEmissiveEntity);
    light.excludeFirstPerson = r.value("excludeFirstPerson", light.excludeFirstPerson);
    light.cameraMounted = r.value("cameraMounted", light.cameraMounted);
    // "bakeToVertexLighting" is the flag's older name.
    const bool legacyBake = r.value("bakeToVertexLighting", light.contributeToStaticBake);
    // The newer key wins when both are present. With just the older one its value is used, and
    // with neither the light keeps its flag.
    light.contributeToStaticBake = r.value("contributeToStaticBake", legacyBake);
    light.mobility = r.value("mobility", light.mobility);
    const int32_t channel = r.value("shadowmaskChannel", light.shadowmaskChannel);
    // Limits the channel to -1 through 3: 7 becomes 3 and -5 becomes -1.
    light.shadowmaskChannel = channel < -1 ? -1 : channel > 3 ? 3 : channel;
    // Ordinary saves lack this key, so loading one does not lift or set the suppression.
    light.runtimeSuppressed = r.value("runtimeSuppressed", light.runtimeSuppressed);
}

// Decal
// ---------------------------------------------------------------------------------------------------------

struct DecalSlot {
    // Key in the decal's record. Renaming one would leave textures in existing scenes unread.
    const char* key;
    // Passed on when the reference is written, and decides the colour and normal-map flags when
    // the texture is loaded.
    DecalTextureSlot slot;
    // Pointers to `Decal` members rather than to one decal's data, so a single table serves every
    // decal through `decal.*slot.texture`.
    std::shared_ptr<Texture2D> Decal::*texture;
    std::string Decal::*path;
    // Called with a loaded texture; reading never assigns the texture member directly.
    void (Decal::*set)(const std::shared_ptr<Texture2D>&);
};

// Drives both `decalRecord` and `readDecal`, so a row added here is saved and loaded with no other
// change in those loops.
constexpr DecalSlot kDecalSlots[] = {
    {"albedo", DecalTextureSlot::Albedo, &Decal::albedoTexture, &Decal::albedoPath, &Decal::setAlbedoTexture},
    {"normal", DecalTextureSlot::Normal, &Decal::normalTexture, &Decal::normalPath, &Decal::setNormalTexture},
    {"orm", DecalTextureSlot::ORM, &Decal::ormTexture, &Decal::ormPath, &Decal::setORMTexture},
    {"mask", DecalTextureSlot::Mask, &Decal::maskTexture, &Decal::maskPath, &Decal::setMaskTexture},
};

bool emptyReference(const json& ref)
{
    // Null, {} and [] count as empty; an empty text does not.
    return ref.is_null() || ((ref.is_object() || ref.is_array()) && ref.empty());
}

json decalRecord(const Decal& decal, const BuildSceneOptions& options)
{
    json r = {
        {"color", Vec4ToJson(decal.color)},
        {"opacity", double(decal.opacity)},
        {"tiling", Vec2ToJson(decal.tiling)},
        {"offset", Vec2ToJson(decal.offset)},
        {"softness", double(decal.softness)},
    };
    for (const DecalSlot& slot : kDecalSlots) {
        json ref = EmitTextureRef(options, decal.*slot.texture, decal.*slot.path, slot.slot);
        // An empty slot writes no key. Since reading skips absent keys, such a record does not
        // clear a texture the decal already has.
        if (!emptyReference(ref))
            r[slot.key] = std::move(ref);
    }
    return r;
}

// A slot whose texture does not load keeps the path, so the next save still names it.
void readDecalSlot(Decal& decal, const DecalSlot& slot, const json& value, TextureLoader* loader)
{
    const std::string entry = ResolveTextureEntryPath(value);
    // Without a usable path, both the slot's texture and its path stay as they are.
    if (entry.empty())
        return;
    decal.*slot.path = entry;
    // Albedo alone is loaded as sRGB and the normal slot alone as a normal map; `orm` and `mask`
    // load with both flags off.
    const bool srgb = slot.slot == DecalTextureSlot::Albedo;
    const bool normalMap = slot.slot == DecalTextureSlot::Normal;
    if (auto texture = LoadTexturePath(loader, entry, srgb, normalMap, -1)) {
        (decal.*slot.set)(texture);
        // Replaces the entry path with its source path once the load has succeeded. It comes after
        // the setter, so this is the value that remains.
        decal.*slot.path = ResolveTextureSourcePath(entry);
    }
}

void readDecal(Decal& decal, const json& r, TextureLoader* loader)
{
    if (const json* color = find(r, "color"))
        decal.color = JsonToVec4(*color, decal.color);
    // 1.5 is stored as 1, and NaN as 0.
    decal.opacity = clampTo(r.value("opacity", decal.opacity), 0.0f, 1.0f);
    if (const json* tiling = find(r, "tiling"))
        decal.tiling = readVec2(*tiling, decal.tiling);
    if (const json* offset = find(r, "offset"))
        decal.offset = readVec2(*offset, decal.offset);
    // The upper bound stays below one half: 0.5 is stored as 0.49.
    decal.softness = clampTo(r.value("softness", decal.softness), 0.0f, 0.49f);
    // Table order sets the load order. If a record has both `albedo` and `texture`, the second is
    // read later and wins, provided it resolves to a path.
    for (const DecalSlot& slot : kDecalSlots) {
        if (const json* value = find(r, slot.key))
            readDecalSlot(decal, slot, *value, loader);
        // "texture" is the albedo slot's older name, applied right after it.
        if (slot.slot == DecalTextureSlot::Albedo)
            if (const json* legacy = find(r, "texture"))
                readDecalSlot(decal, slot, *legacy, loader);
    }
}

// Camera
// ----------------------------------------------------------------------------------------------------------

json cameraRecord(const Camera& camera)
{
    // The projection is saved as its integer value, so the enum's numbering is part of the format.
    return {
        {"projection", static_cast<int32_t>(camera.getProjectionType())},
        {"fov", double(camera.getFieldOfView())},
        {"orthoSize", double(camera.getOrthographicSize())},
        {"nearClip", double(camera.getNearClip())},
        {"farClip", double(camera.getFarClip())},
        {"aspect", double(camera.getAspectRatio())},
        {"viewport", Vec4ToJson(camera.getViewport())},
        {"clearColor", Vec4ToJson(camera.getClearColor())},
        {"clearDepth", camera.getClearDepth()},
        {"editorCamera", camera.isEditorCamera()},
    };
}

// The setters mark the projection dirty only for a changed value.
void readCamera(Camera& camera, const json& r)
{
    // For an absent key the setter receives the value the camera already has, so a partial record
    // changes just what it names and does not force a projection rebuild.
    camera.setProjectionType(static_cast<Camera::ProjectionType>(
        r.value("projection", static_cast<int32_t>(camera.getProjectionType()))));
    camera.setFieldOfView(r.value("fov", camera.getFieldOfView()));
    camera.setOrthographicSize(r.value("orthoSize", camera.getOrthographicSize()));
    camera.setNearClip(r.value("nearClip", camera.getNearClip()));
    camera.setFarClip(r.value("farClip", camera.getFarClip()));
    camera.setAspectRatio(r.value("aspect", camera.getAspectRatio()));
    if (const json* viewport = find(r, "viewport"))
        camera.setViewport(JsonToVec4(*viewport, camera.getViewport()));
    if (const json* clear = find(r, "clearColor"))
        camera.setClearColor(JsonToVec4(*clear, camera.getClearColor()));
    camera.setClearDepth(r.value("clearDepth", camera.getClearDepth()));
    // Unlike the fields above, an absent key means false here and not the current value, so a
    // record without it turns an editor camera into an ordinary one.
    camera.setEditorCamera(r.value("editorCamera", false));
}

} // namespace

// Sets a key for each of the four components that is present and leaves the other contents of
// `components` alone. A missing component does not remove a record that is already there.
void WriteLightCameraRecords(Entity& entity, json& components, const BuildSceneOptions& options)
{
    if (const auto* light = entity.getComponent<Light>())
        components["Light"] = lightRecord(*light, options.runtimeSaveState);
    if (const auto* decal = entity.getComponent<Decal>())
        components["Decal"] = decalRecord(*decal, options);
    if (const auto* camera = entity.getComponent<Camera>())
        components["Camera"] = cameraRecord(*camera);
    // Both inner lists are a text followed by a value, which makes the library build an object
    // here and not an array of arrays.
    if (const auto* controller = entity.getComponent<CameraController>())
        components["CameraController"] = {{"moveSpeed", double(controller->moveSpeed)},
            {"rotationSpeed", double(controller->rotationSpeed)}};
}

// `kind` matters only to the light, and `textureLoader` only to the decal. The three records are
// independent: one that is absent adds no component and does not hold back the others.
void ApplyLightDecalCameraRecords(
    Entity& entity, const json& components, TextureLoader* textureLoader, SceneRecordKind kind)
{
    // Anything but an object is ignored without an error, and the entity is left untouched.
    if (!components.is_object())
        return;
    // The result of `addComponent` is dereferenced at once, so it must not be null here.
    if (const json* r = find(components, "Light"))
        readLight(*entity.addComponent<Light>(), *r, kind);
    if (const json* r = find(components, "Decal"))
        readDecal(*entity.addComponent<Decal>(), *r, textureLoader);
    if (const json* r = find(components, "Camera"))
        readCamera(*entity.addComponent<Camera>(), *r);
}

void ApplyCameraControllerRecord(Entity& entity, const json& components)
{
    if (!components.is_object())
        return;
    const json* r = find(components, "CameraController");
    if (!r)
        return;
    // Reached only when a record exists, so an entity without one does not gain a controller.
    auto* controller = entity.addComponent<CameraController>();
    // Both speeds are taken as stored, with no clamp; an absent key keeps the component's own
    // value.
    controller->moveSpeed = r->value("moveSpeed", controller->moveSpeed);
    controller->rotationSpeed = r->value("rotationSpeed", controller->rotationSpeed);
}

} // namespace Solvarin::SceneSerialization
