/*
 * Builds sample scenes entity by entity and writes the results to disk so that repeated runs
 * produce identical files. Each entity's UUID is hashed from a text key of scene name, entity name
 * and a running index, so SampleScene's per-name counters are the shared state and the order of
 * same-named creations matters. The free functions layer on that: they create an entity through
 * the scene, attach components, and return it for further changes. Callers fill a scene first and
 * save it last.
 */
#include "SampleKit.h"

#include "Assets/Project.h"
#include "Core/Files/AtomicFile.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Import/ModelImporter.h"
#include "Modules/Components/GameComponent.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/Texture2D.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"

#include <fstream>

namespace SampleKit {

using namespace Solvarin;

bool publish(const fs::path& target, const std::function<bool(const std::string&)>& write)
{
    // The error code is dropped because a folder that could not be made surfaces as a failed write
    // into it.
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    AtomicFile::Options options;
    // The suffix is appended to the full name, so "a.json" is written as "a.json.writing" in the
    // same folder, which keeps the final rename within one volume.
    options.temporary = target.string() + ".writing";
    return AtomicFile::publish(
        target, [&](const fs::path& temp) { return write(temp.string()); }, options);
}

bool writeText(const fs::path& target, const std::string& text)
{
    return publish(target, [&](const std::string& path) {
        // Binary mode stops Windows from turning "\n" into "\r\n", so the bytes match on every
        // platform.
        std::ofstream out(path, std::ios::binary);
        out << text;
        // Flushing before the test brings buffered write errors to light; a file that failed to
        // open also yields false here.
        return static_cast<bool>(out.flush());
    });
}

namespace {

// splitmix64's finaliser, as the model importer's identity keys use it: every input bit reaches every
// output bit.
uint64_t mixIdentity(uint64_t x)
{
    // Each step is reversible (adding a constant, xor with a right shift, multiplying by an odd
    // number), so two different hashes never mix to the same value.
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// The key of the `index`-th entity named `name` in the scene `scene`, from which its UUID derives.
std::string entityKey(const std::string& scene, const std::string& name, int index)
{
    // The line breaks keep the parts apart: without them, "Crate" with index 11 and "Crate1" with
    // index 1 would share a key. Changing this format changes the UUIDs derived from it.
    return scene + "\n" + name + "\n" + std::to_string(index);
}

} // namespace

UUID identityFor(const std::string& key)
{
    // FNV-1a over the key's bytes. Reading them as unsigned char matters, since a signed char
    // above 127 would sign-extend and give other UUIDs on some platforms.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char c : key)
        hash = (hash ^ c) * 0x100000001b3ull;
    const uint64_t id = mixIdentity(hash);
    // Zero is remapped to 1 to keep the promise that no identity is 0.
    return UUID(id ? id : 1);
}

Entity* SampleScene::createEntity(const std::string& name)
{
    // Swapping two calls for the same name swaps their UUIDs; calls for different names do not
    // affect each other.
    return m_scene.createEntityWithUUID(identityFor(nextKey(name)), name);
}

Entity* SampleScene::createSharedEntity(const std::string& name, const std::string& sceneName)
{
    // Index 0 is fixed and the counter is left alone, so a later createEntity with this name still
    // starts at 0. `sceneName` has to differ from this scene's own name, or the two keys would
    // coincide.
    return m_scene.createEntityWithUUID(identityFor(entityKey(sceneName, name, 0)), name);
}

Entity* SampleScene::importModel(const std::string& path, const std::string& rootName)
{
    // The root name draws on the same counter as createEntity, and its index is used up even when
    // the import fails.
    return ModelImporter::importModel(&m_scene, path, ModelImportSettings {}, rootName, nextKey(rootName));
}

bool SampleScene::save(const fs::path& path)
{
    if (!SceneSerializer::SaveScene(&m_scene, path.string()))
        return false;
    std::error_code ec;
    // A backup that does not exist is not an error, and a failed removal does not change the
    // result.
    fs::remove(path.string() + ".bak", ec);
    const std::string& manifest = m_scene.getSettings().staticLighting.bakeManifestPath;
    const auto project = ProjectManager::getInstance().getCurrentProject();
    if (manifest.empty() || !project)
        return true;
    // The manifest path is taken relative to the project root, and the sweep covers its whole
    // folder, including subfolders. If the folder cannot be opened, the iterator starts at its end
    // and the loop does nothing.
    const fs::path folder = fs::path(project->rootPath) / fs::path(manifest).parent_path();
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.path().extension() == ".bak")
            fs::remove(entry.path(), ec);
    return true;
}

std::string SampleScene::nextKey(const std::string& name)
{
    // A name seen for the first time starts at 0 in the map, and the increment happens after the
    // read: two "Crate" entities get indices 0 and 1.
    return entityKey(m_scene.getName(), name, m_counts[name]++);
}

// The header's extern declaration gives these constants external linkage, which a namespace-scope
// const otherwise lacks. They hold strings built at startup, so static initialisers in other
// source files must not rely on them.
const Paint kStone {"Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f};
const Paint kCrateWood {"Crate Wood", {0.6f, 0.4f, 0.2f, 1.0f}, 0.7f};

namespace {

// `type` and `mesh` are passed separately and must describe the same shape, as the entity stores
// both.
void addMesh(Entity* entity, PrimitiveMesh::Type type, std::shared_ptr<Mesh> mesh, const Paint& paint)
{
    entity->addComponent<PrimitiveMesh>()->type = type;
    auto* renderer = entity->addComponent<MeshRenderer>();
    renderer->setMesh(std::move(mesh));
    auto material = Material::CreateDefault();
    material->name = paint.name;
    material->albedo = paint.albedo;
    material->roughness = paint.roughness;
    renderer->setMaterial(material);
}

} // namespace

void addCube(Entity* entity, const Paint& paint)
{
    addMesh(entity, PrimitiveMesh::Type::Cube, Mesh::CreateCube(1.0f), paint);
}

void addPlane(Entity* entity, const Paint& paint)
{
    addMesh(entity, PrimitiveMesh::Type::Plane, Mesh::CreatePlane(10.0f, 10.0f, 1, 1), paint);
}

void setAlbedoTexture(Entity* entity, const std::string& path)
{
    // Needs a MeshRenderer with a material in slot 0, so call it after addCube or addPlane. The
    // reference makes the assignment below replace the material's own texture pointer.
    auto& albedo = entity->getComponent<MeshRenderer>()->getMaterial(0)->albedoTexture;
    albedo = std::make_shared<Texture2D>();
    albedo->setPath(path);
}

Entity* addBox(SampleScene& scene, const std::string& name, const Paint& paint, const Vector3& position,
    const Vector3& scale)
{
    Entity* box = scene.createEntity(name);
    addCube(box, paint);
    box->getTransform()->setLocalPosition(position);
    box->getTransform()->setLocalScale(scale);
    return box;
}

Entity* addFloor(SampleScene& scene, const Vector3& position, const Vector3& scale)
{
    Entity* floor = addBox(scene, "Floor", kStone, position, scale);
    floor->addComponent<PhysicsCollider>();
    return floor;
}

Entity* addSun(SampleScene& scene, float intensity, const Vector3& angles)
{
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Light>()->intensity = intensity;
    sun->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles(angles));
    return sun;
}

Entity* addCamera(SampleScene& scene, const Vector3& position, const Vector3& target)
{
    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Camera>();
    camera->getTransform()->setLocalPosition(position);
    // Aiming comes after placing, because the direction to the target depends on where the camera
    // stands.
    camera->getTransform()->lookAt(target);
    return camera;
}

Entity* addPhysicsEntity(SampleScene& scene, const std::string& name, const Vector3& position,
    PhysicsCollider::ShapeType shape, bool dynamic)
{
    Entity* entity = scene.createEntity(name);
    entity->getTransform()->setLocalPosition(position);
    entity->addComponent<PhysicsCollider>()->setShapeType(shape);
    if (dynamic)
        entity->addComponent<Rigidbody>()->setType(RigidbodyType::Dynamic);
    return entity;
}

Entity* addCar(SampleScene& scene)
{
    Entity* car = scene.createEntity("Car");
    car->getTransform()->setLocalPosition({0, 1.0f, 90.0f});
    car->addComponent<PhysicsCollider>()->setSize({1.8f, 0.6f, 4.0f});
    auto* body = car->addComponent<Rigidbody>();
    body->setType(RigidbodyType::Dynamic);
    body->setMass(1500.0f);
    return car;
}

namespace {

// `actor` at `position` with a capsule collider and a character controller of `radius` and `height` (m).
Entity* makeCapsuleActor(Entity* actor, const Vector3& position, float radius, float height)
{
    actor->getTransform()->setLocalPosition(position);
    actor->addComponent<PhysicsCollider>()->setShapeType(PhysicsCollider::ShapeType::Capsule);
    actor->getComponent<PhysicsCollider>()->setRadius(radius);
    actor->getComponent<PhysicsCollider>()->setHeight(height);
    auto* body = actor->addComponent<CharacterController>();
    body->radius = radius;
    body->height = height;
    return actor;
}

} // namespace

Entity* addCapsuleActor(
    SampleScene& scene, const std::string& name, const Vector3& position, float radius, float height)
{
    return makeCapsuleActor(scene.createEntity(name), position, radius, height);
}

void addHealth(Entity* entity, float maximum, float current)
{
    auto* health = entity->addComponent<Health>();
    health->setMaxHealth(maximum);
    health->restoreCurrentHealth(current);
    health->setDestroyOnDeath(false);
}

Entity* addHumanoid(
    SampleScene& scene, const std::string& humanoidPath, const std::string& rootName, Entity* parent, float y)
{
    Entity* model = scene.importModel(humanoidPath, rootName);
    // On failure `parent` and whatever it already carries stay in the scene.
    if (!model)
        return nullptr;
    model->getTransform()->setParent(parent->getTransform(), false);
    // Set after parenting, so `y` is an offset from the parent's origin.
    model->getTransform()->setLocalPosition({0, y, 0});
    return model;
}

void addGameComponent(Entity* entity, const std::string& type, const nlohmann::json& fields)
{
    entity->attachComponent(
        GameComponent::fromRecord({{"type", type}, {"version", 1}, {"enabled", true}, {"fields", fields}}));
}

void addBareGameComponent(Entity* entity, const std::string& type)
{
    // nlohmann reads a braced list of pairs that start with a string as an object, so this is one
    // "type" entry and not an array.
    entity->attachComponent(GameComponent::fromRecord({{"type", type}}));
}

void setPersonsEye(Solvarin::FirstPersonController* view)
{
    view->eyeHeight = kEyeAboveCentre;
    view->crouchEyeHeight = kCrouchedEyeAboveCentre;
}

Entity* addFirstPersonPlayer(SampleScene& scene, const std::string& humanoidPath, const Vector3& position,
    const std::string& equipment, const std::string& sharedWith)
{
    Entity* player = makeCapsuleActor(
        sharedWith.empty() ? scene.createEntity("Player") : scene.createSharedEntity("Player", sharedWith),
        position, 0.4f, 2.0f);
    auto* view = player->addComponent<FirstPersonController>();
    // The controller's selection service and the component attached below use the same type name,
    // which ties the two together.
    view->setEquipmentSelectionService(equipment);
    setPersonsEye(view);
    player->addComponent<Health>()->setDestroyOnDeath(false);
    addBareGameComponent(player, equipment);
    Entity* camera = scene.createEntity("Camera");
    camera->getTransform()->setParent(player->getTransform(), false);
    camera->addComponent<Camera>();
    Entity* character = addHumanoid(scene, humanoidPath, "Character", player, -1.0f);
    if (!character)
        return nullptr;
    // The character's origin lies 1.0 m below the capsule's centre, so a head at 1.65 m sits 0.65
    // m above that centre, just under the standing eye at 0.68 m.
    Entity* head = addBox(
        scene, "Head", {"Skin", {0.8f, 0.6f, 0.5f, 1.0f}, 0.6f}, {0, 1.65f, 0}, {0.25f, 0.25f, 0.25f});
    head->getTransform()->setParent(character->getTransform(), false);
    return player;
}

Entity* addZombie(SampleScene& scene, const std::string& humanoidPath, float z)
{
    // Half of the 1.8 m height is 0.9 m, so a centre at 0.92 m leaves the capsule 0.02 m above a
    // floor at 0, and the model's offset of -0.9 m puts its origin at the capsule's bottom. Change
    // the height and both numbers must follow.
    Entity* zombie = addCapsuleActor(scene, "Zombie", {0, 0.92f, z}, 0.3f, 1.8f);
    addBareGameComponent(zombie, "SampleGame.Zombie");
    if (!addHumanoid(scene, humanoidPath, "Humanoid", zombie, -0.9f))
        return nullptr;
    return zombie;
}

} // namespace SampleKit
