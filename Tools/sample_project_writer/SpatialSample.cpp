#include "SampleKit.h"
#include "SampleWriters.h"

#include "Gameplay/Damage/Health.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/Components/GameComponent.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Animation/RotationAnimation.h"
#include "Scene/Components/Audio/AudioReverbZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Cameras/CameraController.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

namespace SampleKit {

using namespace Solvarin;

namespace {

/// The World of the spatial sample: a dynamic crate to push, a static wall, an empty goal marker, a ground
/// box and a perspective camera looking at the crate; every box is axis-aligned so the task export takes it.
bool writeSpatialPushScene(const fs::path& path)
{
    SampleScene scene("Push");
    const auto solid = [&](const char* name, const Math::Vector3& at, const Math::Vector3& scale,
                           const Math::Vector4& albedo) {
        Entity* entity = addBox(scene, name, {name, albedo, 0.8f}, at, scale);
        entity->addComponent<PhysicsCollider>();
        return entity;
    };
    solid("Ground", {0, -0.5f, 0}, {12, 1, 12}, {0.45f, 0.47f, 0.5f, 1.0f});
    Entity* crate = solid("Crate", {0, 0.5f, 0}, {1, 1, 1}, {0.6f, 0.4f, 0.2f, 1.0f});
    crate->addComponent<Rigidbody>()->setMass(2.0f);
    solid("Wall", {0, 0.5f, 3}, {6, 1, 0.5f}, {0.3f, 0.3f, 0.35f, 1.0f});
    scene.createEntity("Marker")->getTransform()->setLocalPosition({2.5f, 0.5f, 0});
    Entity* camera = scene.createEntity("Cam");
    camera->addComponent<Camera>();
    camera->getTransform()->setLocalPosition({0, 4, -6});
    camera->getTransform()->lookAt({0, 0.5f, 0});
    addSun(scene);
    return scene.save(path);
}

} // namespace

/// A Spatial project laid out as `game_modules.py new-project --template spatial` lays one out (without its
/// starter scene, task and policy), with one push task as its startup task and a World scene to make tasks
/// from.
bool writeSpatialSample(const fs::path& folder)
{
    std::error_code ec;
    for (const char* sub : {"Assets", "Scenes", "Library", "Settings", "Tasks"})
        fs::create_directories(folder / sub, ec);
    if (ec)
        return false;
    const nlohmann::json project = {
        {"name", "Spatial Sample"},
        {"productName", "Spatial Sample"},
        {"bundleIdentifier", "com.solvarin.spatialsample"},
        {"version", 1},
        {"assets", "Assets"},
        {"assetPaths", {"Assets"}},
        {"scenes", "Scenes"},
        {"library", "Library"},
        {"settings", "Settings"},
        {"startupScene", ""},
        {"gameModules", nlohmann::json::array()},
        {"editorWorkspace", "spatial"},
        {"spatial", {{"startupTask", "Tasks/Push.spatial.json"}}},
    };
    // A pusher drives the crate onto the goal; touching the wall ends the episode.
    const auto box = [](int id, int semantic, int cell, std::array<double, 3> position,
                         std::array<double, 3> half, double mass) {
        return nlohmann::json {{"id", id}, {"semantic_class", semantic}, {"cell_id", cell},
            {"position", position}, {"half_extents", half}, {"mass", mass}};
    };
    const nlohmann::json task = {
        {"version", 3},
        {"gravity", {0, -9.81, 0}},
        {"max_episode_steps", 600},
        {"bodies",
            {box(1, 1, 1, {0, -0.5, 0}, {6, 0.5, 6}, 0), box(2, 2, 1, {-2, 0.25, 0}, {0.25, 0.25, 0.25}, 1),
                box(3, 3, 1, {-1, 0.25, 0}, {0.25, 0.25, 0.25}, 2),
                box(4, 4, 2, {0, 0.5, 3}, {3, 0.5, 0.25}, 0)}},
        {"goal", {{"entity_id", 3}, {"position", {2, 0.25, 0}}, {"radius", 0.5}}},
        {"forbidden_contacts", {4}},
        {"source",
            {{"kind", "sample"},
                {"entity_names", {{"1", "Floor"}, {"2", "Pusher"}, {"3", "Crate"}, {"4", "Wall"}}}}},
    };
    return writeText(folder / "Project.sproj", project.dump(2) + "\n")
        && writeText(folder / "Tasks" / "Push.spatial.json", task.dump(2) + "\n")
        && writeSpatialPushScene(folder / "Scenes" / "Push.sscene");
}

} // namespace SampleKit
