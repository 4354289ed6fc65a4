/*
 * Scene editing commands that create ready-made entities, look them up, destroy them and change
 * their parents. The create functions share one path: make an active entity, stop with null if
 * that fails, then add components and starting values. Primitives and local lights go through
 * common helpers, and the volume effect can also build a child light placed from its manifest's
 * bounds. Commands that take UUID text resolve it against the scene on each call, and the entity
 * pointers returned stay owned by the scene.
 */
#include "Serialization/SceneCommands.h"
#include "Scene/Components/EntityLookup.h"

#include "Assets/AssetDatabase.h"
#include "Core/Json/JsonDocument.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Core/UUID.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace Solvarin {

namespace {

Entity* createActive(Scene* scene, const std::string& name)
{
    return scene ? scene->createEntityWithState(name, true) : nullptr;
}

// Takes a function instead of a finished mesh, so no mesh is built when the scene is null or the
// entity could not be created.
template<typename MakeMesh>
Entity* createPrimitive(Scene* scene, const std::string& name, MakeMesh makeMesh, PrimitiveMesh::Type type)
{
    Entity* entity = createActive(scene, name);
    if (!entity)
        return nullptr;
    MeshRenderer* renderer = entity->addComponent<MeshRenderer>();
    renderer->setMesh(makeMesh());
    // Every primitive owns its material, so editing one leaves the others alone.
    renderer->setMaterial(0, Material::CreateDefault());
    // This is a local copy; the changed flags reach the renderer only through the setter below.
    StaticLightingData lighting = renderer->getStaticLighting();
    lighting.staticGeometry = true;
    lighting.contributeGI = true;
    lighting.receiveGI = true;
    renderer->setStaticLighting(lighting);
    renderer->clearPreparedRenderMesh();
    entity->addComponent<PrimitiveMesh>()->type = type;
    return entity;
}

// A new light starts directional and may have claimed the main light in its
// creation hook; local lights must not keep it.
Light* addLocalLight(Entity* entity, Light::Type type)
{
    Light* light = entity->addComponent<Light>();
    light->type = type;
    // Clears the main light only if this light holds it, so a main light chosen earlier keeps its
    // role.
    if (Light::s_MainLight == light)
        Light::s_MainLight = nullptr;
    return light;
}

// Accepts exactly three numbers. On failure the output may be half written: [1, 2, "x"] returns
// false with x and y already set, so callers must not use it then.
bool readVector3(const nlohmann::json& value, Math::Vector3& out)
{
    if (!value.is_array() || value.size() != 3)
        return false;
    for (size_t i = 0; i < 3; ++i) {
        if (!value[i].is_number())
            return false;
        out[static_cast<int>(i)] = value[i].get<float>();
    }
    return true;
}

// Accepts a relative .svf path plus a resident size from 1 to 100663296 bytes inclusive.
// "frames/0001.svf" passes, while "/0001.svf" and "0001.SVF" fail, since the extension comparison
// is case-sensitive.
bool validFrameFile(const nlohmann::json& frame)
{
    const auto file = frame.find("file");
    if (file == frame.end() || !file->is_string())
        return false;
    const std::filesystem::path path(file->get<std::string>());
    if (path.empty() || path.has_root_directory() || path.has_root_name() || path.extension() != ".svf")
        return false;
    // Compares whole path elements: "a/../b.svf" is refused, but "a..b.svf" is an ordinary file
    // name.
    for (const auto& element : path)
        if (element == "..")
            return false;
    // The unsigned test refuses negative numbers and also 1024.0, which JSON parsing stores as a
    // float.
    const auto bytes = frame.find("residentBytes");
    return bytes != frame.end() && bytes->is_number_unsigned() && bytes->get<uint64_t>() >= 1
        && bytes->get<uint64_t>() <= 100663296u;
}

// The bounds of a volume manifest that passes the volume loader's manifest
// checks; false for anything the loader would refuse.
bool loadVolumeBounds(const std::string& path, Math::Vector3& boundsMin, Math::Vector3& boundsMax)
{
    // 64 shifted left by 20 is 67108864 bytes, the limit handed to the file read.
    constexpr uint64_t kMaxManifestBytes = 64ull << 20;
    std::vector<uint8_t> bytes;
    if (path.empty() || !ReadFileBytes(path, bytes, kMaxManifestBytes))
        return false;
    // Malformed text gives a discarded value, which is not an object and so fails the next test.
    // Past that test the lookups below work on an object, and each iterator is compared with the
    // end before use.
    const nlohmann::json manifest = JsonDocument::parseOrDiscarded(bytes);
    if (!manifest.is_object())
        return false;
    const auto format = manifest.find("format");
    const auto version = manifest.find("version");
    const auto fps = manifest.find("fps");
    const auto resolution = manifest.find("resolution");
    const auto frames = manifest.find("frames");
    if (format == manifest.end() || !format->is_string() || format->get<std::string>() != "SolvarinVolume")
        return false;
    // Requires an integer, so a version written as 1.0 is refused.
    if (version == manifest.end() || !version->is_number_integer() || version->get<int64_t>() != 1)
        return false;
    if (fps == manifest.end() || !fps->is_number()
        || !(fps->get<double>() >= 1.0 && fps->get<double>() <= 240.0))
        return false;
    // Fills the caller's vectors before the remaining checks have run, so they are meaningful only
    // when the function returns true.
    if (!manifest.contains("boundsMin") || !manifest.contains("boundsMax")
        || !readVector3(manifest["boundsMin"], boundsMin) || !readVector3(manifest["boundsMax"], boundsMax))
        return false;
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = boundsMin[axis], hi = boundsMax[axis];
        // Each axis needs a positive extent of at most 100000: a flat box with equal ends fails,
        // as does a pair of finite ends so far apart that their difference overflows to infinity.
        if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi) || !(hi - lo <= 100000.0f))
            return false;
    }
    // Further entries are tolerated, but only the first three are checked, each an unsigned
    // integer from 1 to 512.
    if (resolution == manifest.end() || !resolution->is_array() || resolution->size() < 3)
        return false;
    for (size_t i = 0; i < 3; ++i) {
        const auto& r = (*resolution)[i];
        if (!r.is_number_unsigned() || r.get<uint64_t>() < 1 || r.get<uint64_t>() > 512)
            return false;
    }
    if (frames == manifest.end() || !frames->is_array() || frames->empty() || frames->size() > 262144)
        return false;
    // One bad frame refuses the whole manifest. The files the frames name are not opened here.
    for (const auto& frame : *frames)
        if (!frame.is_object() || !validFrameFile(frame))
            return false;
    return true;
}

} // namespace

Entity* SceneCommands::createCube(Scene* scene, const std::string& name)
{
    return createPrimitive(
        scene, name, [] { return Mesh::CreateCube(1.0f); }, PrimitiveMesh::Type::Cube);
}

Entity* SceneCommands::createSphere(Scene* scene, const std::string& name)
{
    return createPrimitive(
        scene, name, [] { return Mesh::CreateSphere(0.5f, 32, 16); }, PrimitiveMesh::Type::Sphere);
}

Entity* SceneCommands::createPlane(Scene* scene, const std::string& name)
{
    return createPrimitive(
        scene, name, [] { return Mesh::CreatePlane(10.0f, 10.0f, 1, 1); }, PrimitiveMesh::Type::Plane);
}

Entity* SceneCommands::createCylinder(Scene* scene, const std::string& name)
{
    return createPrimitive(
        scene, name, [] { return Mesh::CreateCylinder(0.5f, 1.0f, 32); }, PrimitiveMesh::Type::Cylinder);
}

Entity* SceneCommands::createCone(Scene* scene, const std::string& name)
{
    return createPrimitive(
        scene, name, [] { return Mesh::CreateCone(0.5f, 1.0f, 32); }, PrimitiveMesh::Type::Cone);
}

Entity* SceneCommands::createTorus(Scene* scene, const std::string& name)
{
    return createPrimitive(
        scene, name, [] { return Mesh::CreateTorus(0.75f, 0.25f, 32, 16); }, PrimitiveMesh::Type::Torus);
}

Entity* SceneCommands::createCapsule(Scene* scene, const std::string& name)
{
    return createPrimitive(
        scene, name, [] { return Mesh::CreateCapsule(0.5f, 2.0f, 16); }, PrimitiveMesh::Type::Capsule);
}

Entity* SceneCommands::createDirectionalLight(Scene* scene, const std::string& name)
{
    Entity* entity = createActive(scene, name);
    if (!entity)
        return nullptr;
    // Adds the light directly and not through the local light helper, so a main-light claim made
    // on creation stands.
    Light* light = entity->addComponent<Light>();
    light->type = Light::Type::Directional;
    light->color = {1.0f, 1.0f, 1.0f};
    light->intensity = 1.0f;
    // In x, y, z, w order this is -45 degrees about X followed by 45 about Y. With half angles of
    // 22.5 degrees, sine times cosine gives 0.3535534, sine squared 0.1464466 and cosine squared
    // 0.8535534.
    entity->getTransform()->setRotation({-0.3535534f, 0.3535534f, 0.1464466f, 0.8535534f});
    return entity;
}

Entity* SceneCommands::createPointLight(Scene* scene, const std::string& name)
{
    Entity* entity = createActive(scene, name);
    if (!entity)
        return nullptr;
    Light* light = addLocalLight(entity, Light::Type::Point);
    light->color = {1.0f, 1.0f, 1.0f};
    light->intensity = 800.0f;
    light->range = 15.0f;
    light->castsShadows = true;
    light->shadowResolution = 512;
    entity->getTransform()->setPosition({0.0f, 3.0f, 0.0f});
    return entity;
}

Entity* SceneCommands::createSpotLight(Scene* scene, const std::string& name)
{
    Entity* entity = createActive(scene, name);
    if (!entity)
        return nullptr;
    Light* light = addLocalLight(entity, Light::Type::Spot);
    light->color = {1.0f, 1.0f, 1.0f};
    light->intensity = 1200.0f;
    light->range = 20.0f;
    light->spotAngle = 45.0f;
    light->castsShadows = true;
    light->shadowResolution = 512;
    entity->getTransform()->setPosition({0.0f, 5.0f, 0.0f});
    // A turn of -90 degrees about X, which takes the local -Z axis to -Y; 0.7071068 is the sine
    // and cosine of 45 degrees.
    entity->getTransform()->setRotation({-0.7071068f, 0.0f, 0.0f, 0.7071068f});
    return entity;
}

Entity* SceneCommands::createDecal(Scene* scene, const std::string& name)
{
    Entity* entity = createActive(scene, name);
    if (!entity)
        return nullptr;
    Decal* decal = entity->addComponent<Decal>();
    decal->opacity = 1.0f;
    decal->softness = 0.05f;
    entity->getTransform()->setLocalScale({1.0f, 1.0f, 1.0f});
    return entity;
}

// Once the effect's entity exists it is returned in every case. An unreadable manifest or a child
// that cannot be created only costs the fire light.
Entity* SceneCommands::createVolumeEffect(Scene* scene, const std::string& manifestPath, bool fireLight)
{
    if (!scene)
        return nullptr;
    // The entity is named after the file without folder or extension: "fx/campfire.json" gives
    // "campfire".
    const std::string name = manifestPath.empty() ? std::string("Volume Effect")
                                                  : std::filesystem::path(manifestPath).stem().string();
    Entity* entity = createActive(scene, name);
    if (!entity)
        return nullptr;
    VolumeEffect* effect = entity->addComponent<VolumeEffect>();
    const AssetDatabase& assets = AssetDatabase::getInstance();
    effect->asset
        = manifestPath.empty() ? std::string() : assets.getRelativePath(assets.resolvePath(manifestPath));

    Math::Vector3 boundsMin, boundsMax;
    // The order of the tests matters: without a requested light the manifest is not read, and the
    // bounds are used only after a successful load.
    if (!fireLight || !loadVolumeBounds(assets.resolvePath(manifestPath), boundsMin, boundsMax))
        return entity;

    Entity* child = createActive(scene, "Volume - fire light");
    if (!child)
        return entity;
    // Parented first, so that the local position set next is an offset from the effect.
    child->getTransform()->setParent(entity->getTransform(), false);
    // Sits 22 percent up the box: bounds from 0 to 3 in Y give 0.66. X and Z stay at the effect's
    // origin even when the box is not centred on it.
    child->getTransform()->setLocalPosition({0.0f, boundsMin.y + 0.22f * (boundsMax.y - boundsMin.y), 0.0f});
    Light* light = addLocalLight(child, Light::Type::Point);
    light->mobility = 2;
    light->color = {1.0f, 0.5167299f, 0.0f};
    light->temperatureK = 1900.0f;
    light->intensity = 350.0f;
    // Twice the box diagonal, kept between 2 and 12. A 1 by 2 by 1 box has a diagonal of about
    // 2.45 and gets 4.9; a cube of side 10 would give 34.6 and gets 12.
    light->range = std::clamp(2.0f * (boundsMax - boundsMin).length(), 2.0f, 12.0f);
    light->castsShadows = true;
    // The effect finds its light by UUID text; a name would never resolve.
    effect->linkedLight = child->getUUIDString();
    // Same value as the light's own intensity above; change the two together.
    effect->lightIntensity = 350.0f;
    return entity;
}

Entity* SceneCommands::createCamera(Scene* scene, const std::string& name)
{
    Entity* entity = createActive(scene, name);
    if (!entity)
        return nullptr;
    Camera* camera = entity->addComponent<Camera>();
    // Pi divided by 3, which is 60 degrees in radians.
    camera->setFieldOfView(1.0471976f);
    camera->setClearColor({0.1f, 0.1f, 0.15f, 1.0f});
    entity->getTransform()->setPosition({0.0f, 2.0f, 5.0f});
    // A turn of -15 degrees about X: the sine and cosine of 7.5 degrees are 0.1305262 and
    // 0.9914449.
    entity->getTransform()->setRotation({-0.1305262f, 0.0f, 0.0f, 0.9914449f});
    return entity;
}

Entity* SceneCommands::createEmpty(Scene* scene, const std::string& name)
{
    return createActive(scene, name);
}

Entity* SceneCommands::getEntityByUUID(Scene* scene, const std::string& uuidText)
{
    return FindEntityByUUIDText(scene, uuidText);
}

// Returns a snapshot in the scene's order, empty for a null scene. Later creation or destruction
// does not update it, so do not keep the pointers across a destroy.
std::vector<Entity*> SceneCommands::getAllEntities(Scene* scene)
{
    std::vector<Entity*> entities;
    if (!scene)
        return entities;
    entities.reserve(scene->getEntities().size());
    for (const auto& entity : scene->getEntities())
        entities.push_back(entity.get());
    return entities;
}

void SceneCommands::destroyEntitiesByUUID(Scene* scene, const std::vector<std::string>& uuidTexts)
{
    if (!scene)
        return;
    for (const std::string& text : uuidTexts) {
        // Looked up just before each destruction instead of collecting pointers first, so none is
        // held across an earlier destroy call. An unknown UUID is logged and the loop goes on.
        Entity* entity = getEntityByUUID(scene, text);
        if (entity) {
            // Logged before the destroy call because the message needs the entity's name.
            Log::info("SceneCommands", "Destroying entity: " + entity->getName() + " (UUID: " + text + ")");
            scene->destroyEntity(entity);
        } else {
            Log::info("SceneCommands", "Entity not found for UUID: " + text);
        }
    }
}

// An empty parent UUID detaches the child. A parent UUID that is not empty but matches no entity
// returns false and leaves the hierarchy as it was.
bool SceneCommands::setParent(Scene* scene, const std::string& childUuid, const std::string& parentUuid)
{
    if (!scene)
        return false;
    Entity* child = getEntityByUUID(scene, childUuid);
    Transform* childTransform = child ? child->getTransform() : nullptr;
    if (!childTransform)
        return false;
    Transform* parentTransform = nullptr;
    if (!parentUuid.empty()) {
        Entity* parent = getEntityByUUID(scene, parentUuid);
        parentTransform = parent ? parent->getTransform() : nullptr;
        if (!parentTransform || parent == child)
            return false;
        // Walks from the new parent up to its root to refuse a cycle. If A is the parent of B,
        // putting A under B starts at B, reaches A and returns false; otherwise upward walks like
        // this one would not end.
        for (const Transform* t = parentTransform; t; t = t->getParent())
            if (t == childTransform)
                return false;
    }
    childTransform->setParent(parentTransform, true);
    return true;
}

} // namespace Solvarin
