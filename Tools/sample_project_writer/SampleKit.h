#pragma once

#include "Assets/ProjectSettings.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Core/UUID.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Scene.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace Solvarin {
class FirstPersonController;
}

// The kit the sample's scenes are built from: a scene whose UUIDs derive from names, the pieces most scenes
// share (floor, boxes, actors, the humanoid, sun and camera, module components) and atomic publishing.
namespace SampleKit {

namespace fs = std::filesystem;
using Solvarin::Entity;
using Solvarin::Math::Vector3;

/// What a writer needs of the project it writes into.
struct SampleContext {
    /// The project's Assets folder.
    fs::path assets;
    /// The presentation keys the front end's scene fills; null outside a project.
    Solvarin::ProjectSettings::RuntimePresentation* presentation = nullptr;
    /// The asset at `relative` under Assets.
    std::string asset(const char* relative) const { return (assets / relative).string(); }
};

/// Writes one file of the sample at `target`; false when it cannot.
using SampleWriter = bool (*)(const SampleContext& sample, const fs::path& target);
/// The text of one file of the sample.
using SampleText = std::string (*)();

/// Publishes `target` atomically: `write` fills a temporary beside it, which is then renamed into place.
bool publish(const fs::path& target, const std::function<bool(const std::string&)>& write);
/// Publishes `text` at `target` atomically.
bool writeText(const fs::path& target, const std::string& text);

/// The UUID a key names, the same in every run; never 0.
Solvarin::UUID identityFor(const std::string& key);

/// A scene of the sample whose UUIDs derive from the scene's name and each entity's name (the second
/// "Crate" of a scene is keyed apart from the first), so every run writes the same bytes and an entity
/// added to one scene moves no other entity's UUID.
class SampleScene {
public:
    explicit SampleScene(const std::string& name)
        : m_scene(name)
    {
    }

    Solvarin::SceneSettings& getSettings() { return m_scene.getSettings(); }
    const std::vector<std::unique_ptr<Entity>>& getEntities() const { return m_scene.getEntities(); }

    /// A new entity named `name` with its derived UUID.
    Entity* createEntity(const std::string& name);
    /// A new entity named `name` with the UUID of the first `name` of the sample scene `sceneName`: one entity
    /// the project's keys name, standing in both scenes.
    Entity* createSharedEntity(const std::string& name, const std::string& sceneName);
    /// The model at `path` under a root named `rootName`, registered as the editor imports it, its UUIDs
    /// derived likewise; null when it does not import.
    Entity* importModel(const std::string& path, const std::string& rootName);
    /// Saves the scene as the editor does and takes away the backups of the previous files that the save
    /// kept (the scene's and its static-lighting manifest's): the sample holds no backups.
    bool save(const fs::path& path);

private:
    std::string nextKey(const std::string& name);

    Solvarin::Scene m_scene;
    std::map<std::string, int> m_counts;
};

/// A material of the sample's cubes.
struct Paint {
    std::string name;
    Solvarin::Math::Vector4 albedo;
    float roughness;
};
/// The grey stone of floors and walls and the crates' wood.
extern const Paint kStone, kCrateWood;

/// A primitive cube drawn with one material, as the editor's "Create Cube" makes it.
void addCube(Entity* entity, const Paint& paint);
/// Paints the first material of `entity`'s mesh with the image at `path`.
void setAlbedoTexture(Entity* entity, const std::string& path);
/// The editor's "Create Plane" (10 x 10 m) drawn with one material.
void addPlane(Entity* entity, const Paint& paint);
/// A new cube entity `name` at `position`, scaled by `scale`.
Entity* addBox(SampleScene& scene, const std::string& name, const Paint& paint, const Vector3& position,
    const Vector3& scale = {1, 1, 1});
/// A stone "Floor" box with a static box collider.
Entity* addFloor(SampleScene& scene, const Vector3& position, const Vector3& scale);
/// "Directional Light", a sun of `intensity` turned by the Euler angles `angles` (radians).
Entity* addSun(SampleScene& scene, float intensity = 3.0f, const Vector3& angles = {-0.8f, 0.5f, 0.0f});
/// "Main Camera" at `position` looking at `target`.
Entity* addCamera(SampleScene& scene, const Vector3& position, const Vector3& target);
/// `name` at `position` with a collider of `shape` and, when `dynamic`, a dynamic rigid body.
Entity* addPhysicsEntity(SampleScene& scene, const std::string& name, const Vector3& position,
    Solvarin::PhysicsCollider::ShapeType shape, bool dynamic);
/// "Car", a 1,500 kg dynamic box chassis (1.8 x 0.6 x 4 m) 90 m along +Z, facing -Z.
Entity* addCar(SampleScene& scene);
/// `name` at `position`: a capsule collider and a character controller of `radius` and `height` (m).
Entity* addCapsuleActor(
    SampleScene& scene, const std::string& name, const Vector3& position, float radius, float height);
/// Built-in health that keeps its entity at 0, at `current` of `maximum`.
void addHealth(Entity* entity, float maximum, float current);
/// The humanoid at `humanoidPath` imported as `rootName` under `parent`, `y` metres below or above it;
/// null when it does not import.
Entity* addHumanoid(SampleScene& scene, const std::string& humanoidPath, const std::string& rootName,
    Entity* parent, float y);
/// Attaches a game component record as the module would save it; the writer loads no module, so the
/// component keeps the record and writes it back unchanged.
void addGameComponent(Entity* entity, const std::string& type, const nlohmann::json& fields);
/// Attaches the bare record `{"type": type}`, which the module fills in when it loads.
void addBareGameComponent(Entity* entity, const std::string& type);
/// A first-person player's eye above its capsule's centre standing and crouched, in metres: a person's eye,
/// 1.7 m above the floor standing and 1.0 m crouched, as the centre rests 1.02 m above the floor standing and
/// 0.4 m lower crouched; 0.02 m higher, the eye would meet a face of the player's own body edge-on, a line
/// across the view.
constexpr float kEyeAboveCentre = 0.68f;
constexpr float kCrouchedEyeAboveCentre = 0.4f;
/// Gives `view` a person's eye (`kEyeAboveCentre`, `kCrouchedEyeAboveCentre`).
void setPersonsEye(Solvarin::FirstPersonController* view);
/// The first-person "Player" (body, camera and the humanoid "Character" with its "Head") at `position`, with
/// the module component `equipment` whose equipment policy answers while it exists; with `sharedWith`, the
/// "Player" keeps the UUID of that sample scene's. Null when the humanoid does not import.
Entity* addFirstPersonPlayer(SampleScene& scene, const std::string& humanoidPath, const Vector3& position,
    const std::string& equipment = "SampleGame.Hands", const std::string& sharedWith = "");
/// "Zombie" at `z` metres ahead: the humanoid under a capsule character controller, driven by the sample
/// module's "SampleGame.Zombie". Null when the humanoid does not import.
Entity* addZombie(SampleScene& scene, const std::string& humanoidPath, float z);

} // namespace SampleKit
