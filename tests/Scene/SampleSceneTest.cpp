#include "Animation/AnimationClip.h"
#include "Assets/AssetImportSettings.h"
#include "Assets/Project.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Entity.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Audio/AudioReverbZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Cameras/CameraController.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Components/Animation/RotationAnimation.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"
#include "Support/SampleCopy.h"
#include "Support/TempFolder.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/Health.h"
#include "Modules/Services/Actors/ActorDriverAccess.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace Solvarin;

namespace {

/// A copy of the bundled sample, open as the current project for the test's lifetime.
struct OpenedSample {
    TempFolder dir;
    ModuleHost::ExecutionScope scope;
    bool opened = false;
    OpenedSample()
    {
        copySampleProject(SOLVARIN_FIXTURES_DIR "/../../samples/SampleProject", dir / "Sample");
        opened = bool(ProjectManager::getInstance().openProject(dir / "Sample/Project.sproj"));
    }
    ~OpenedSample() { ProjectManager::getInstance().closeProject(); }
    std::string scene(const std::string& file) const { return dir / ("Sample/Scenes/" + file); }
};

} // namespace

// The bundled scene is what this code writes: loading it in its project and
// saving it back gives the same text, with its cubes drawn again (the platform, two crates, the cellar's four
// walls, the post and its key; the played player's humanoid and head aside) and its camera and sun in place.
TEST(SampleScene, LoadsItsMeshesAndSavesUnchanged)
{
    OpenedSample sample;
    const std::string scenePath = sample.scene("Main.sscene");
    const std::string original = readFile(scenePath);
    ASSERT_TRUE(sample.opened);
    Scene scene("Main");
    ASSERT_TRUE(SceneSerializer::LoadScene(&scene, scenePath));

    const Entity* player = scene.findEntityByName("Player");
    ASSERT_TRUE(player);
    const auto carried = [&](const Entity* entity) {
        for (; entity; entity = entity->getParent())
            if (entity == player)
                return true;
        return false;
    };
    size_t cubes = 0;
    for (const auto& entity : scene.getEntities()) {
        const auto* renderer = entity->getComponent<MeshRenderer>();
        if (!renderer || carried(entity.get()))
            continue;
        SCOPED_TRACE(entity->getName());
        ASSERT_TRUE(entity->getComponent<PrimitiveMesh>());
        ASSERT_TRUE(renderer->getMesh());
        ASSERT_TRUE(renderer->getMaterial(0));
        if (entity->getName() == "Ground") {
            // The editor's plane: four corners, light grey and fully rough.
            EXPECT_EQ(renderer->getMesh()->vertices.size(), 4u);
            EXPECT_EQ(renderer->getMaterial(0)->name, "Ground");
            EXPECT_EQ(renderer->getMaterial(0)->roughness, 1.0f);
            continue;
        }
        EXPECT_EQ(renderer->getMesh()->vertices.size(), 24u);
        const std::string& name = entity->getName();
        const bool stone = name == "Platform" || name == "Post" || name.rfind("Wall ", 0) == 0;
        EXPECT_EQ(renderer->getMaterial(0)->name, stone ? "Stone" : name == "Key" ? "Key Brass" : "Crate Wood");
        ++cubes;
    }
    EXPECT_EQ(cubes, 9u);
    ASSERT_TRUE(scene.findEntityByName("Ground"));
    const Entity* camera = scene.findEntityByName("Main Camera");
    ASSERT_TRUE(camera && camera->getComponent<Camera>());
    EXPECT_FALSE(camera->getComponent<Camera>()->isEditorCamera());
    const Entity* sun = scene.findEntityByName("Directional Light");
    ASSERT_TRUE(sun && sun->getComponent<Light>());
    EXPECT_EQ(sun->getComponent<Light>()->type, Light::Type::Directional);
    EXPECT_EQ(sun->getComponent<Light>()->intensity, 3.0f);

    ASSERT_TRUE(SceneSerializer::SaveScene(&scene, scenePath));
    // The open project loads the sample's modules, which the writer does not: their component records gain
    // "saveTransform" (a bare record also its version and empty fields), and the played player's footsteps
    // become its equipment policy's. All else is as written.
    const auto withoutModuleKeys = [](const std::string& text) {
        nlohmann::json document = nlohmann::json::parse(text);
        for (nlohmann::json& entity : document["entities"]) {
            nlohmann::json& components = entity["components"];
            if (components.contains("GameComponents"))
                for (nlohmann::json& record : components["GameComponents"]) {
                    record.erase("saveTransform");
                    record.erase("version");
                    if (record.value("fields", nlohmann::json::object()).empty())
                        record.erase("fields");
                }
            if (components.contains("FirstPersonController"))
                for (const char* key :
                    {"enableFootsteps", "footstepEvent", "footstepVolume", "walkStepDistance", "runStepDistance"})
                    components["FirstPersonController"].erase(key);
        }
        return document.dump(1);
    };
    EXPECT_EQ(withoutModuleKeys(readFile(scenePath)), withoutModuleKeys(original));
}

// The native component samples of the inspector scene load with their components and save unchanged.
TEST(SampleScene, InspectorsSceneHoldsTheNativeComponentSamples)
{
    OpenedSample sample;
    const std::string scenePath = sample.scene("Inspectors.sscene");
    const std::string original = readFile(scenePath);
    ASSERT_TRUE(sample.opened);
    Scene scene("Inspectors");
    ASSERT_TRUE(SceneSerializer::LoadScene(&scene, scenePath));
    const Entity* rig = scene.findEntityByName("Camera Rig");
    ASSERT_TRUE(rig);
    EXPECT_TRUE(rig->getComponent<Camera>());
    EXPECT_TRUE(rig->getComponent<CameraController>());
    const Entity* spinner = scene.findEntityByName("Spinner");
    ASSERT_TRUE(spinner && spinner->getComponent<RotationAnimation>());
    EXPECT_EQ(spinner->getComponent<RotationAnimation>()->getKeys().size(), 3u);
    // The inspector's own pair: a dynamic 12 kg crate with a box collider and health 100, and a bare entity.
    const Entity* crate = scene.findEntityByName("Crate");
    ASSERT_TRUE(crate && crate->getComponent<Rigidbody>() && crate->getComponent<PhysicsCollider>()
        && crate->getComponent<Health>());
    EXPECT_EQ(crate->getComponent<Rigidbody>()->getType(), RigidbodyType::Dynamic);
    EXPECT_FLOAT_EQ(crate->getComponent<Rigidbody>()->getMass(), 12.0f);
    EXPECT_EQ(crate->getComponent<PhysicsCollider>()->getShapeType(), PhysicsCollider::ShapeType::Box);
    EXPECT_FLOAT_EQ(crate->getComponent<Health>()->getCurrentHealth(), 100.0f);
    const Entity* empty = scene.findEntityByName("Empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->getComponents().size(), 1u);

    ASSERT_TRUE(SceneSerializer::SaveScene(&scene, scenePath));
    EXPECT_EQ(readFile(scenePath), original);
}

// The clip and skeleton pages' data: Hero bends its arm's Shoulder, Elbow and Hand, and its "Wave" clip
// carries the markers "Step" and the sound cue "Blip".
TEST(SampleScene, InspectorsSceneHeroHasItsIKChainAndWaveEvents)
{
    OpenedSample sample;
    ASSERT_TRUE(sample.opened);
    Scene scene("Inspectors");
    ASSERT_TRUE(SceneSerializer::LoadScene(&scene, sample.scene("Inspectors.sscene")));
    // The constraint sits on Hero beside the animator that drives the arm's mesh, where the runtime reads it;
    // the mesh's own entity has none.
    const Entity* arm = scene.findEntityByName("Arm (1)");
    ASSERT_TRUE(arm && arm->getComponent<SkinnedMeshRenderer>());
    EXPECT_FALSE(arm->getComponent<IKConstraint>());
    const Entity* top = arm;
    while (top->getParent())
        top = top->getParent();
    EXPECT_EQ(top->getName(), "Hero");
    ASSERT_TRUE(top->getComponent<Animator>() && top->getComponent<IKConstraint>());
    const IKConstraint& ik = *top->getComponent<IKConstraint>();
    EXPECT_EQ(ik.root + "," + ik.mid + "," + ik.end, "Shoulder,Elbow,Hand");
    std::vector<std::string> events;
    for (const auto& entity : scene.getEntities())
        if (const auto* renderer = entity->getComponent<SkinnedMeshRenderer>())
            for (const auto& clip : renderer->clips)
                if (clip && clip->name == "Wave")
                    for (const AnimationEvent& e : clip->events)
                        events.push_back(e.eventTag + "@" + std::to_string(e.time).substr(0, 3) + ":" + e.eventType + ":" + e.payload);
    EXPECT_EQ(events, (std::vector<std::string> {"Step@0.2::", "Blip@0.5:audio:Assets/Audio/Blip.wav"}));
}

// The audio and decal inspectors' pair: "Speaker" plays the sample's blip inside a reverb zone, and "Stain"
// names the checker as its decal's albedo, both as assets of the project.
TEST(SampleScene, InspectorsSceneHoldsTheSpeakerAndTheStain)
{
    OpenedSample sample;
    ASSERT_TRUE(sample.opened);
    Scene scene("Inspectors");
    ASSERT_TRUE(SceneSerializer::LoadScene(&scene, sample.scene("Inspectors.sscene")));
    const Entity* speaker = scene.findEntityByName("Speaker");
    ASSERT_TRUE(speaker && speaker->getComponent<AudioSource>() && speaker->getComponent<AudioReverbZone>());
    EXPECT_EQ(speaker->getComponent<AudioSource>()->sourceType, AudioSourceType::File);
    EXPECT_EQ(fs::path(speaker->getComponent<AudioSource>()->filePath),
        fs::path(sample.dir / "Sample/Assets/Audio/Blip.wav"));
    EXPECT_EQ(speaker->getComponent<AudioReverbZone>()->snapshot, "snapshot:/Sample/Hall");
    const Entity* stain = scene.findEntityByName("Stain");
    ASSERT_TRUE(stain && stain->getComponent<Decal>());
    EXPECT_TRUE(stain->getComponent<Decal>()->albedoPath.ends_with("Textures/Checker.png"))
        << stain->getComponent<Decal>()->albedoPath;
}

// The light inspector's "Lamp": a shadow-casting spot light whose record saves back unchanged.
TEST(SampleScene, InspectorsSceneHoldsTheLamp)
{
    OpenedSample sample;
    ASSERT_TRUE(sample.opened);
    Scene scene("Inspectors");
    ASSERT_TRUE(SceneSerializer::LoadScene(&scene, sample.scene("Inspectors.sscene")));
    const Entity* lamp = scene.findEntityByName("Lamp");
    ASSERT_TRUE(lamp && lamp->getComponent<Light>());
    const Light& light = *lamp->getComponent<Light>();
    EXPECT_EQ(light.type, Light::Type::Spot);
    EXPECT_TRUE(light.castsShadows);
    EXPECT_FLOAT_EQ(light.innerSpotAngle, 35.0f);
    EXPECT_FLOAT_EQ(light.temperatureK, 3200.0f);
}

// The volume inspector's "Smoke": an effect on the sample's cooked plume, which loads.
TEST(SampleScene, InspectorsSceneHoldsTheSmoke)
{
    OpenedSample sample;
    ASSERT_TRUE(sample.opened);
    Scene scene("Inspectors");
    ASSERT_TRUE(SceneSerializer::LoadScene(&scene, sample.scene("Inspectors.sscene")));
    Entity* smoke = scene.findEntityByName("Smoke");
    ASSERT_TRUE(smoke && smoke->getComponent<VolumeEffect>());
    VolumeEffect& effect = *smoke->getComponent<VolumeEffect>();
    EXPECT_EQ(effect.asset, "Volumes/Plume/Plume.svol");
    EXPECT_TRUE(effect.getAsset()) << effect.getAssetError();
    EXPECT_EQ(effect.raySteps, 96u);
}

// The physics inspector's entities: the arm's clips read from the rig file the tool writes, and the rifle
// held on the hero's hand.
TEST(SampleScene, InspectorsSceneHoldsTheRiggedHeroAndTheWalker)
{
    OpenedSample sample;
    ASSERT_TRUE(sample.opened);
    Scene scene("Inspectors");
    ASSERT_TRUE(SceneSerializer::LoadScene(&scene, sample.scene("Inspectors.sscene")));

    Entity* hero = scene.findEntityByName("Hero");
    ASSERT_TRUE(hero && hero->getComponent<Animator>());
    // The imported rig's renderer sits below the root, beside the bone entities.
    const SkinnedMeshRenderer* renderer = nullptr;
    for (const auto& entity : scene.getEntities())
        if (const auto* found = entity->getComponent<SkinnedMeshRenderer>())
            renderer = found;
    ASSERT_TRUE(renderer && renderer->skeleton);
    const auto clips = SceneCommands::importAnimationClipsForSkeleton(
        sample.dir / "Sample/Assets/Models/Rig.gltf", *renderer->skeleton, ModelImportSettings {});
    std::vector<std::string> names;
    for (const auto& clip : clips)
        names.push_back(clip->name);
    EXPECT_EQ(names, (std::vector<std::string> {"Idle", "Wave"}));

    const Entity* rifle = scene.findEntityByName("Rifle");
    ASSERT_TRUE(rifle && rifle->getComponent<BoneAttachment>());
    EXPECT_EQ(rifle->getComponent<BoneAttachment>()->boneName, "Hand");
    EXPECT_EQ(rifle->getComponent<BoneAttachment>()->resolveSourceRenderer(), renderer);
    const Entity* walker = scene.findEntityByName("Walker");
    EXPECT_TRUE(walker && walker->getComponent<CharacterController>());
}

// The sample player's body is the humanoid under "Character"; in play its mesh "Head" is hidden from the
// player's camera and still casts its shadow, while the humanoid's own mesh stays.
TEST(SampleScene, PlayerHidesTheHumanoidsHeadFromItsCamera)
{
    OpenedSample sample;
    ASSERT_TRUE(sample.opened);
    Scene scene("Player");
    ASSERT_TRUE(SceneSerializer::LoadScene(&scene, sample.scene("Player.sscene")));
    Entity* player = scene.findEntityByName("Player");
    ASSERT_TRUE(player);
    auto* fp = player->getComponent<FirstPersonController>();
    ASSERT_TRUE(fp);
    const Entity* character = nullptr;
    const MeshRenderer* head = nullptr;
    for (const Transform* child : player->getTransform()->getChildren()) {
        if (child->getEntity()->getName() == "Character")
            character = child->getEntity();
        EXPECT_TRUE(child->getEntity()->getName() == "Character" || child->getEntity()->getName() == "Camera");
    }
    ASSERT_TRUE(character);
    for (const Transform* child : character->getTransform()->getChildren())
        if (child->getEntity()->getName() == "Head")
            head = child->getEntity()->getComponent<MeshRenderer>();
    ASSERT_TRUE(head);
    const SkinnedMeshRenderer* body = nullptr;
    for (const auto& entity : scene.getEntities())
        if (const auto* found = entity->getComponent<SkinnedMeshRenderer>())
            body = found;
    ASSERT_TRUE(body && body->mesh);
    EXPECT_TRUE(head->isVisibleInCamera());

    SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
    fp->OnCreate();
    scene.getPhysicsWorld()->update(1.0f / 60.0f, false);
    fp->OnUpdate(1.0f / 60.0f);
    SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
    EXPECT_FALSE(head->isVisibleInCamera());
    EXPECT_TRUE(head->getCastShadows());
    EXPECT_EQ(fp->hiddenHeadCount(), 1u);
}

// Components that switch others off while they run (a creature holds its animator, its controller's input
// and its health's destroy-on-death) leave a saved scene as authored: across every bundled scene, loading
// and saving keeps each component's enabled flag, each controller's input and each health's flag.
TEST(SampleScene, SavingWhileComponentsHoldOthersKeepsWhatWasAuthored)
{
    OpenedSample sample;
    ASSERT_TRUE(sample.opened);
    std::vector<fs::path> scenes;
    for (const auto& entry : fs::directory_iterator(sample.dir / "Sample/Scenes"))
        if (entry.path().extension() == ".sscene")
            scenes.push_back(entry.path());
    std::sort(scenes.begin(), scenes.end());
    ASSERT_GE(scenes.size(), 10u);
    const auto held = [](const nlohmann::json& document) {
        std::map<std::string, nlohmann::json> out;
        for (const nlohmann::json& entity : document.at("entities")) {
            const nlohmann::json& components = entity.at("components");
            const std::string uuid = entity.at("uuid").get<std::string>();
            out[uuid + " enabled"] = components.value("$componentEnabled", nlohmann::json::object());
            if (components.contains("CharacterController"))
                out[uuid + " useInput"] = components["CharacterController"].value("useInput", true);
            if (components.contains("Health"))
                out[uuid + " destroyOnDeath"] = components["Health"].value("destroyOnDeath", true);
        }
        return out;
    };
    size_t creatures = 0;
    for (const fs::path& path : scenes) {
        SCOPED_TRACE(path.filename().string());
        const nlohmann::json original = nlohmann::json::parse(readFile(path.string()));
        Scene scene(path.stem().string());
        ASSERT_TRUE(SceneSerializer::LoadScene(&scene, path.string()));
        for (const auto& entity : scene.getEntities())
            creatures += ActorDriverAccess::direct(entity.get()) != nullptr;
        ASSERT_TRUE(SceneSerializer::SaveScene(&scene, path.string()));
        EXPECT_EQ(held(nlohmann::json::parse(readFile(path.string()))), held(original));
    }
    EXPECT_GT(creatures, 0u) << "no bundled scene holds a creature";
}
