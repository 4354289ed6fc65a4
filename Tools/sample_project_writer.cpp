// Writes the bundled sample project: the project file, a few small generated
// assets of several types and their meta files. Not shipped; run by hand when
// the sample changes:  sample_project_writer samples/SampleProject
// Every run writes the same bytes: UUIDs and asset GUIDs derive from names.
#include "Assets/AssetDatabase.h"
#include "Assets/Project.h"
#include "Gameplay/Damage/Health.h"
#include "Core/AtomicFile.h"
#include "Core/FileBytes.h"
#include "Core/Base64.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/Texture2D.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Audio/AudioReverbZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Cameras/CameraController.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Animation/RotationAnimation.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Import/ModelImporter.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"
#include "Assets/AssetImportSettings.h"
#include "Assets/Volumes/VolumeFormat.h"
#include "Assets/Volumes/VolumeFrameBuilder.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Gameplay/Player/FirstPersonController.h"

#include <nlohmann/json.hpp>
#include <stb_image_write.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every file is written beside its target first, then renamed into place.
bool publish(const fs::path& target, const std::function<bool(const std::string&)>& write)
{
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    Solvarin::AtomicFile::Options options;
    options.temporary = target.string() + ".writing";
    return Solvarin::AtomicFile::publish(
        target, [&](const fs::path& temp) { return write(temp.string()); }, options);
}

// splitmix64's finaliser, as the model importer's identity keys use it: every input bit reaches every
// output bit.
uint64_t mixIdentity(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// The UUID a key names, the same in every run; never 0.
Solvarin::UUID identityFor(const std::string& key)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char c : key)
        hash = (hash ^ c) * 0x100000001b3ull;
    const uint64_t id = mixIdentity(hash);
    return Solvarin::UUID(id ? id : 1);
}

// A scene of the sample whose UUIDs derive from the scene's name and each entity's name (the second
// "Crate" of a scene is keyed apart from the first), so every run writes the same bytes and an entity
// added to one scene moves no other entity's UUID.
class SampleScene {
public:
    explicit SampleScene(const std::string& name) : m_scene(name) {}

    Solvarin::SceneSettings& getSettings() { return m_scene.getSettings(); }
    const std::vector<std::unique_ptr<Solvarin::Entity>>& getEntities() const
    {
        return m_scene.getEntities();
    }

    /// A new entity named `name` with its derived UUID.
    Solvarin::Entity* createEntity(const std::string& name)
    {
        return m_scene.createEntityWithUUID(identityFor(nextKey(name)), name);
    }

    /// The model at `path` under a root named `rootName`, registered as the editor imports it, its UUIDs
    /// derived likewise; null when it does not import.
    Solvarin::Entity* importModel(const std::string& path, const std::string& rootName)
    {
        return Solvarin::ModelImporter::importModel(
            &m_scene, path, Solvarin::ModelImportSettings {}, rootName, nextKey(rootName));
    }

    /// Saves the scene as the editor does and takes away the backup of the previous file that the save
    /// kept: the sample holds no backups.
    bool save(const std::string& path)
    {
        if (!Solvarin::SceneSerializer::SaveScene(&m_scene, path))
            return false;
        std::error_code ec;
        fs::remove(path + ".bak", ec);
        // The static-lighting manifest and its payloads, saved with the scene, keep backups the same way.
        const std::string& manifest = m_scene.getSettings().staticLighting.bakeManifestPath;
        const auto project = Solvarin::ProjectManager::getInstance().getCurrentProject();
        if (manifest.empty() || !project)
            return true;
        const fs::path folder = fs::path(project->rootPath) / fs::path(manifest).parent_path();
        for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
            if (entry.path().extension() == ".bak")
                fs::remove(entry.path(), ec);
        return true;
    }

private:
    std::string nextKey(const std::string& name)
    {
        return m_scene.getName() + "\n" + name + "\n" + std::to_string(m_counts[name]++);
    }

    Solvarin::Scene m_scene;
    std::map<std::string, int> m_counts;
};

bool writeText(const fs::path& target, const std::string& text)
{
    return publish(target, [&](const std::string& path) {
        std::ofstream out(path, std::ios::binary);
        out << text;
        return static_cast<bool>(out.flush());
    });
}

// The inventory's key icon: 64 x 32, a brass key on a clear ground.
bool writeKeyIconPng(const fs::path& target)
{
    constexpr int width = 64, height = 32;
    std::vector<uint8_t> pixels(width * height * 4, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int dx = x - 14, dy = y - 16;
            const bool ring = dx * dx + dy * dy <= 121 && dx * dx + dy * dy >= 25;
            const bool shaft = x >= 24 && x < 60 && y >= 14 && y < 19;
            const bool tooth = (x >= 48 && x < 52 && y >= 19 && y < 26) || (x >= 55 && x < 59 && y >= 19 && y < 24);
            if (ring || shaft || tooth) {
                uint8_t* p = &pixels[(y * width + x) * 4];
                p[0] = 214;
                p[1] = 170;
                p[2] = 60;
                p[3] = 255;
            }
        }
    }
    return publish(target, [&](const std::string& path) {
        return stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4) != 0;
    });
}

// The board puzzle's knight: a dark red silhouette (head, mane and base) on a transparent 32 x 32 square.
bool writeKnightPng(const fs::path& target)
{
    constexpr int size = 32;
    std::vector<uint8_t> pixels(size * size * 4, 0);
    const auto fill = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                uint8_t* p = &pixels[(y * size + x) * 4];
                p[0] = 150;
                p[1] = 24;
                p[2] = 30;
                p[3] = 255;
            }
        }
    };
    fill(6, 26, 26, 30);  // base
    fill(10, 14, 22, 26); // body
    fill(10, 6, 24, 14);  // head
    fill(20, 10, 28, 14); // muzzle
    fill(10, 3, 14, 6);   // ear
    return publish(target, [&](const std::string& path) {
        return stbi_write_png(path.c_str(), size, size, 4, pixels.data(), size * 4) != 0;
    });
}

bool writeCheckerPng(const fs::path& target)
{
    constexpr int size = 16;
    std::vector<uint8_t> pixels(size * size * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const bool light = ((x / 4) + (y / 4)) % 2 == 0;
            uint8_t* p = &pixels[(y * size + x) * 3];
            p[0] = light ? 230 : 40;
            p[1] = light ? 200 : 90;
            p[2] = light ? 120 : 160;
        }
    }
    return publish(target, [&](const std::string& path) {
        return stbi_write_png(path.c_str(), size, size, 3, pixels.data(), size * 3) != 0;
    });
}

bool writeSkyHdr(const fs::path& target)
{
    constexpr int width = 8, height = 4;
    std::vector<float> pixels(width * height * 3);
    for (int y = 0; y < height; ++y) {
        const float t = static_cast<float>(y) / (height - 1);
        for (int x = 0; x < width; ++x) {
            float* p = &pixels[(y * width + x) * 3];
            p[0] = 0.4f + 1.6f * (1 - t);
            p[1] = 0.6f + 1.4f * (1 - t);
            p[2] = 1.0f + 2.0f * (1 - t);
        }
    }
    return publish(target, [&](const std::string& path) {
        return stbi_write_hdr(path.c_str(), width, height, 3, pixels.data()) != 0;
    });
}

std::string cubeObj()
{
    return "# Unit crate\n"
           "o Crate\n"
           "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 0.5 -0.5\n"
           "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv 0.5 0.5 0.5\nv -0.5 0.5 0.5\n"
           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
           "vn 0 0 -1\nvn 0 0 1\nvn -1 0 0\nvn 1 0 0\nvn 0 -1 0\nvn 0 1 0\n"
           "f 1/1/1 4/4/1 3/3/1 2/2/1\n"
           "f 5/1/2 6/2/2 7/3/2 8/4/2\n"
           "f 1/1/3 5/2/3 8/3/3 4/4/3\n"
           "f 2/1/4 3/4/4 7/3/4 6/2/4\n"
           "f 1/1/5 2/2/5 6/3/5 5/4/5\n"
           "f 4/1/6 8/2/6 7/3/6 3/4/6\n";
}

void put16(std::string& out, uint16_t v)
{
    out.append({static_cast<char>(v & 0xff), static_cast<char>(v >> 8)});
}
void put32(std::string& out, uint32_t v)
{
    put16(out, static_cast<uint16_t>(v & 0xffff));
    put16(out, static_cast<uint16_t>(v >> 16));
}

// A 16-bit mono PCM WAV file of `data` (little-endian samples) at `rate` Hz.
std::string monoWav(uint32_t rate, const std::string& data)
{
    std::string wav = "RIFF";
    put32(wav, 36 + static_cast<uint32_t>(data.size()));
    wav += "WAVEfmt ";
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, 1);
    put32(wav, rate);
    put32(wav, rate * 2);
    put16(wav, 2);
    put16(wav, 16);
    wav += "data";
    put32(wav, static_cast<uint32_t>(data.size()));
    return wav + data;
}

// 0.1 s of a 440 Hz tone, 16-bit mono PCM at 22050 Hz.
std::string blipWav()
{
    constexpr uint32_t rate = 22050, count = rate / 10;
    std::string data;
    for (uint32_t i = 0; i < count; ++i) {
        const double fade = 1.0 - static_cast<double>(i) / count;
        const double s = std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate) * fade * 0.5;
        put16(data, static_cast<uint16_t>(static_cast<int16_t>(s * 32767.0)));
    }
    return monoWav(rate, data);
}

// A primitive cube drawn with one material, as the editor's "Create Cube" makes it.
void addCube(Solvarin::Entity* entity, const std::string& material, const Solvarin::Math::Vector4& albedo,
    float roughness)
{
    entity->addComponent<Solvarin::PrimitiveMesh>()->type = Solvarin::PrimitiveMesh::Type::Cube;
    auto* renderer = entity->addComponent<Solvarin::MeshRenderer>();
    renderer->setMesh(Solvarin::Mesh::CreateCube(1.0f));
    auto paint = Solvarin::Material::CreateDefault();
    paint->name = material;
    paint->albedo = albedo;
    paint->roughness = roughness;
    renderer->setMaterial(paint);
}

// A small level: a world root with a rotated platform carrying two crates, a
// 20 x 20 m ground under it, a camera and a sun. Saved through the scene
// serializer like the editor does.
bool writeMainScene(const std::string& path)
{
    using Solvarin::Entity;
    SampleScene scene("Main");
    Entity* world = scene.createEntity("World");
    Entity* platform = scene.createEntity("Platform");
    addCube(platform, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    platform->getTransform()->setParent(world->getTransform(), false);
    platform->getTransform()->setLocalPosition({4, 0, 0});
    platform->getTransform()->setLocalRotation({0.0f, 0.70710677f, 0.0f, 0.70710677f});
    platform->getTransform()->setLocalScale({2, 2, 2});
    for (int i = 0; i < 2; ++i) {
        Entity* crate = scene.createEntity("Crate");
        crate->setTag("Pickup");
        addCube(crate, "Crate Wood", {0.6f, 0.4f, 0.2f, 1.0f}, 0.7f);
        crate->getTransform()->setParent(platform->getTransform(), false);
        crate->getTransform()->setLocalPosition({1.0f, 0.5f, static_cast<float>(i)});
    }
    // The editor's "Create Plane" (10 x 10 m) scaled to 20 x 20 m, level with the platform's base.
    Entity* ground = scene.createEntity("Ground");
    ground->addComponent<Solvarin::PrimitiveMesh>()->type = Solvarin::PrimitiveMesh::Type::Plane;
    auto* groundRenderer = ground->addComponent<Solvarin::MeshRenderer>();
    groundRenderer->setMesh(Solvarin::Mesh::CreatePlane(10.0f, 10.0f, 1, 1));
    auto groundPaint = Solvarin::Material::CreateDefault();
    groundPaint->name = "Ground";
    groundPaint->albedo = {0.75f, 0.75f, 0.75f, 1.0f};
    groundPaint->roughness = 1.0f;
    groundRenderer->setMaterial(groundPaint);
    ground->getTransform()->setLocalPosition({0, -1, 0});
    ground->getTransform()->setLocalScale({2, 1, 2});
    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Solvarin::Camera>();
    camera->getTransform()->setLocalPosition({0, 3, 8});
    camera->getTransform()->lookAt({4, 0, 0});
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Solvarin::Light>()->intensity = 3.0f;
    // A rotation that normalising leaves as it is, so the sample reads back unchanged.
    sun->getTransform()->setLocalRotation(Solvarin::Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// A lit room for the static-lighting bake: a floor and two crates with static box
// colliders, a static directional light that contributes to the bake, an emissive
// cube and the probe volume, at a density that bakes in seconds on the processor.
// "Crate 1" is painted with the checker image, so an offline bake of the room
// carries one texture.
bool writeLightingScene(const std::string& path, const fs::path& checker)
{
    using Solvarin::Entity;
    SampleScene scene("Lighting");
    auto makeStatic = [](Entity* entity) {
        Solvarin::StaticLightingData data;
        data.staticGeometry = true;
        entity->getComponent<Solvarin::MeshRenderer>()->setStaticLighting(data);
        entity->addComponent<Solvarin::PhysicsCollider>();
    };
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.25f, 0});
    floor->getTransform()->setLocalScale({12, 0.5f, 12});
    makeStatic(floor);
    const Solvarin::Math::Vector3 crates[] = {{-1.5f, 0.5f, 0.5f}, {1.5f, 0.75f, -1.0f}};
    for (int i = 0; i < 2; ++i) {
        Entity* crate = scene.createEntity("Crate " + std::to_string(i + 1));
        addCube(crate, "Crate Wood", {0.6f, 0.4f, 0.2f, 1.0f}, 0.7f);
        if (i == 0) {
            auto& albedo = crate->getComponent<Solvarin::MeshRenderer>()->getMaterial(0)->albedoTexture;
            albedo = std::make_shared<Solvarin::Texture2D>();
            albedo->setPath(checker.string());
        }
        crate->getTransform()->setLocalPosition(crates[i]);
        crate->getTransform()->setLocalScale({1.0f + 0.5f * i, 1.0f + 0.5f * i, 1.0f + 0.5f * i});
        makeStatic(crate);
    }
    Entity* glow = scene.createEntity("Glow");
    addCube(glow, "Glow", {0.1f, 0.1f, 0.1f, 1.0f}, 1.0f);
    auto glowPaint = Solvarin::Material::CreateEmissive({1.0f, 0.55f, 0.2f}, 4.0f);
    glowPaint->name = "Glow";
    glow->getComponent<Solvarin::MeshRenderer>()->setMaterial(glowPaint);
    glow->getTransform()->setLocalPosition({0.0f, 0.25f, 2.0f});
    glow->getTransform()->setLocalScale({0.5f, 0.5f, 0.5f});
    makeStatic(glow);
    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Solvarin::Camera>();
    camera->getTransform()->setLocalPosition({0, 4, 8});
    camera->getTransform()->lookAt({0, 0, 0});
    Entity* sun = scene.createEntity("Directional Light");
    auto* light = sun->addComponent<Solvarin::Light>();
    light->intensity = 3.0f;
    light->mobility = 0;
    light->contributeToStaticBake = true;
    sun->getTransform()->setLocalRotation(Solvarin::Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));

    Solvarin::SceneStaticLightingSettings& lighting = scene.getSettings().staticLighting;
    lighting.atlasSize = 256;
    lighting.maxAtlasCount = 4;
    lighting.texelsPerUnit = 4.0f;
    lighting.samplesPerTexel = 64;
    lighting.indirectBounces = 2;
    lighting.bakeDirectLighting = true;
    lighting.bakeEmissiveLighting = true;
    lighting.probeVolume = true;
    // One capture at the scene's centre; small enough that the sample's bake check stays quick.
    lighting.localReflectionProbes = true;
    lighting.reflectionProbeResolution = 64;
    lighting.reflectionProbeSamples = 32;
    return scene.save(path);
}

Solvarin::Entity* addPhysicsEntity(SampleScene& scene, const std::string& name,
    const Solvarin::Math::Vector3& position, Solvarin::PhysicsCollider::ShapeType shape, bool dynamic)
{
    Solvarin::Entity* entity = scene.createEntity(name);
    entity->getTransform()->setLocalPosition(position);
    entity->addComponent<Solvarin::PhysicsCollider>()->setShapeType(shape);
    if (dynamic)
        entity->addComponent<Solvarin::Rigidbody>()->setType(Solvarin::RigidbodyType::Dynamic);
    return entity;
}

// Things that fall: a floor, three crates from 2, 4 and 6 m (the last one through a
// trigger box), a sphere rolling down a ramp, a capsule, a walking character with a
// step and a wall in its way, a camera and a sun.
bool writePhysicsScene(const std::string& path)
{
    using Solvarin::Entity;
    using Shape = Solvarin::PhysicsCollider::ShapeType;
    SampleScene scene("Physics");
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.5f, 0});
    floor->getTransform()->setLocalScale({20, 1, 20});
    floor->addComponent<Solvarin::PhysicsCollider>();
    const float heights[] = {2.0f, 4.0f, 6.0f};
    for (int i = 0; i < 3; ++i) {
        Entity* crate = scene.createEntity("Crate " + std::to_string(i + 1));
        addCube(crate, "Crate Wood", {0.6f, 0.4f, 0.2f, 1.0f}, 0.7f);
        crate->getTransform()->setLocalPosition({-2.0f + 2.0f * float(i), heights[i], 0});
        crate->addComponent<Solvarin::PhysicsCollider>();
        crate->addComponent<Solvarin::Rigidbody>();
    }
    Entity* trigger = addPhysicsEntity(scene, "Trigger Zone", {2, 3, 0}, Shape::Box, false);
    trigger->getComponent<Solvarin::PhysicsCollider>()->setSize({2, 1, 2});
    trigger->getComponent<Solvarin::PhysicsCollider>()->setTrigger(true);
    Entity* ramp = addPhysicsEntity(scene, "Ramp", {5, 0.5f, 5}, Shape::Ramp, false);
    ramp->getComponent<Solvarin::PhysicsCollider>()->setSize({2, 1, 3});
    Entity* ball = addPhysicsEntity(scene, "Ball", {5, 2, 5.5f}, Shape::Sphere, true);
    ball->getComponent<Solvarin::PhysicsCollider>()->setRadius(0.3f);
    Entity* capsule = addPhysicsEntity(scene, "Capsule", {-4, 1.5f, 2}, Shape::Capsule, true);
    capsule->getComponent<Solvarin::PhysicsCollider>()->setHeight(1.8f);
    capsule->getComponent<Solvarin::PhysicsCollider>()->setRadius(0.3f);
    capsule->getTransform()->setLocalEulerAngles({0, 0, 1.5707964f});
    // A walking character facing -Z: a 0.3 m step ahead of it, a 0.6 m wall further on.
    Entity* character = addPhysicsEntity(scene, "Character", {-7, 1.02f, -1}, Shape::Capsule, false);
    character->getComponent<Solvarin::PhysicsCollider>()->setRadius(0.5f);
    character->getComponent<Solvarin::PhysicsCollider>()->setHeight(2.0f);
    character->addComponent<Solvarin::CharacterController>();
    Entity* step = addPhysicsEntity(scene, "Step", {-7, 0.15f, -3.5f}, Shape::Box, false);
    step->getComponent<Solvarin::PhysicsCollider>()->setSize({2, 0.3f, 1});
    Entity* wall = addPhysicsEntity(scene, "Wall", {-7, 0.3f, -6.5f}, Shape::Box, false);
    wall->getComponent<Solvarin::PhysicsCollider>()->setSize({2, 0.6f, 1});
    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Solvarin::Camera>();
    camera->getTransform()->setLocalPosition({0, 4, 12});
    camera->getTransform()->lookAt({0, 1, 0});
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Solvarin::Light>()->intensity = 3.0f;
    sun->getTransform()->setLocalRotation(Solvarin::Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// A 200 m floor and a 1,500 kg box chassis near its +Z end, facing the length of the
// floor (-Z), for the vehicle and ragdoll demos.
bool writeVehiclesScene(const std::string& path)
{
    using Solvarin::Entity;
    SampleScene scene("Vehicles");
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.5f, 0});
    floor->getTransform()->setLocalScale({200, 1, 200});
    floor->addComponent<Solvarin::PhysicsCollider>();
    Entity* car = scene.createEntity("Car");
    car->getTransform()->setLocalPosition({0, 1.0f, 90.0f});
    car->addComponent<Solvarin::PhysicsCollider>()->setSize({1.8f, 0.6f, 4.0f});
    auto* body = car->addComponent<Solvarin::Rigidbody>();
    body->setType(Solvarin::RigidbodyType::Dynamic);
    body->setMass(1500.0f);
    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Solvarin::Camera>();
    camera->getTransform()->setLocalPosition({6, 4, 98});
    camera->getTransform()->lookAt({0, 1, 90});
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Solvarin::Light>()->intensity = 3.0f;
    sun->getTransform()->setLocalRotation(Solvarin::Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// The inspector's own entities: a dynamic crate with a box collider and health, and an entity with only
// its transform.
void addInspectorEntities(SampleScene& scene, const fs::path& checker)
{
    Solvarin::Entity* crate = scene.createEntity("Crate");
    addCube(crate, "Crate Wood", {0.6f, 0.4f, 0.2f, 1.0f}, 0.7f);
    // The material inspector shows this as the albedo row's file.
    auto& albedo = crate->getComponent<Solvarin::MeshRenderer>()->getMaterial(0)->albedoTexture;
    albedo = std::make_shared<Solvarin::Texture2D>();
    albedo->setPath(checker.string());
    crate->getTransform()->setLocalPosition({0, 0.5f, 0});
    auto* body = crate->addComponent<Solvarin::Rigidbody>();
    body->setType(Solvarin::RigidbodyType::Dynamic);
    body->setMass(12.0f);
    crate->addComponent<Solvarin::PhysicsCollider>()->setShapeType(Solvarin::PhysicsCollider::ShapeType::Box);
    auto* health = crate->addComponent<Solvarin::Health>();
    health->setMaxHealth(100.0f);
    health->restoreCurrentHealth(100.0f);
    scene.createEntity("Empty");
}

// Entities for the native component inspector: a camera with its fly controller
// and a crate that spins through three rotation keys.
void addNativeComponentEntities(SampleScene& scene)
{
    using Solvarin::Entity;
    Entity* rig = scene.createEntity("Camera Rig");
    rig->addComponent<Solvarin::Camera>();
    rig->addComponent<Solvarin::CameraController>()->moveSpeed = 6.0f;
    rig->getTransform()->setLocalPosition({0, 3, 9});
    rig->getTransform()->lookAt({0, 0.5f, 0});
    Entity* spinner = scene.createEntity("Spinner");
    addCube(spinner, "Spinner Paint", {0.2f, 0.55f, 0.8f, 1.0f}, 0.5f);
    spinner->getTransform()->setLocalPosition({0, 0.5f, 0});
    std::vector<Solvarin::QuaternionKeyframe> keys;
    for (int i = 0; i < 3; ++i)
        keys.push_back({2.0f * float(i), Solvarin::Math::Quaternion::FromEulerAngles({0.0f, 2.0943951f * float(i), 0.0f})});
    spinner->addComponent<Solvarin::RotationAnimation>()->setKeys(std::move(keys));
}

// The rig of the physics inspector's sample: a three-bone arm along +X ("Shoulder" at the origin, "Elbow"
// and "Hand" one unit apart) skinning a strip of six vertices, with the clips "Idle" (still) and "Wave" (the
// elbow swings up a quarter turn and back).
struct ArmRig {
    /// Vertex i sits at x = i / 2, below or above the arm, and follows bone i / 2.
    static Solvarin::Math::Vector3 position(int i) { return {float(i / 2), i % 2 ? 0.1f : -0.1f, 0.0f}; }
    static constexpr std::array<uint16_t, 12> indices {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};
    static constexpr float waveAngle = 1.5707964f;
};

// The arm as a glTF 2.0 file with its buffer embedded: one skinned mesh node, the bone chain and two clips.
// A glTF buffer under construction: every accessor gets its own 4-byte aligned view.
struct GltfBuffer {
    std::string buffer;
    std::string views;
    std::string accessors;
    int count = 0;

    int add(const std::string& bytes, int componentType, int elements, const char* type, const std::string& extra)
    {
        while (buffer.size() % 4)
            buffer += '\0';
        views += std::string(count ? "," : "") + "{\"buffer\":0,\"byteOffset\":" + std::to_string(buffer.size())
            + ",\"byteLength\":" + std::to_string(bytes.size()) + "}";
        accessors += std::string(count ? "," : "") + "{\"bufferView\":" + std::to_string(count)
            + ",\"componentType\":" + std::to_string(componentType) + ",\"count\":" + std::to_string(elements)
            + ",\"type\":\"" + type + "\"" + extra + "}";
        buffer += bytes;
        return count++;
    }

    static std::string floats(std::initializer_list<float> values)
    {
        std::string out;
        for (float v : values)
            out.append(reinterpret_cast<const char*>(&v), sizeof v);
        return out;
    }

    /// The "buffers", "bufferViews" and "accessors" members, the buffer embedded.
    std::string tail() const
    {
        return "\"buffers\":[{\"byteLength\":" + std::to_string(buffer.size())
            + ",\"uri\":\"data:application/octet-stream;base64," + Solvarin::base64(buffer) + "\"}],"
            + "\"bufferViews\":[" + views + "],\"accessors\":[" + accessors + "]}\n";
    }
};

// One clip rotating one node through three keys at 0, 0.5 and 1 s.
std::string gltfClip(const char* name, int times, int node, int output)
{
    return std::string("{\"name\":\"") + name + "\",\"samplers\":[{\"input\":" + std::to_string(times)
        + ",\"output\":" + std::to_string(output) + ",\"interpolation\":\"LINEAR\"}],\"channels\":[{\"sampler\":0,"
        + "\"target\":{\"node\":" + std::to_string(node) + ",\"path\":\"rotation\"}}]}";
}

std::string armGltf()
{
    GltfBuffer gltf;
    const auto floats = GltfBuffer::floats;
    std::string positions, joints, weights, indices;
    for (int i = 0; i < 6; ++i) {
        const auto p = ArmRig::position(i);
        positions += floats({p.x, p.y, p.z});
        joints += std::string {char(i / 2), 0, 0, 0};
        weights += floats({1, 0, 0, 0});
    }
    for (uint16_t index : ArmRig::indices)
        indices.append(reinterpret_cast<const char*>(&index), sizeof index);
    const int position = gltf.add(positions, 5126, 6, "VEC3", ",\"min\":[0,-0.1,0],\"max\":[2,0.1,0]");
    const int joint = gltf.add(joints, 5121, 6, "VEC4", "");
    const int weight = gltf.add(weights, 5126, 6, "VEC4", "");
    const int index = gltf.add(indices, 5123, 12, "SCALAR", "");
    std::string inverseBinds;
    for (int b = 0; b < 3; ++b)
        inverseBinds += floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -float(b), 0, 0, 1});
    const int inverseBind = gltf.add(inverseBinds, 5126, 3, "MAT4", "");
    const int times = gltf.add(floats({0, 0.5f, 1}), 5126, 3, "SCALAR", ",\"min\":[0],\"max\":[1]");
    const float s = std::sin(ArmRig::waveAngle / 2), c = std::cos(ArmRig::waveAngle / 2);
    const int still = gltf.add(floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}), 5126, 3, "VEC4", "");
    const int wave = gltf.add(floats({0, 0, 0, 1, 0, 0, s, c, 0, 0, 0, 1}), 5126, 3, "VEC4", "");
    return std::string("{\"asset\":{\"version\":\"2.0\",\"generator\":\"sample_project_writer\"},\"scene\":0,")
        + "\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[{\"name\":\"Arm\",\"mesh\":0,\"skin\":0},"
        + "{\"name\":\"Shoulder\",\"children\":[2]},{\"name\":\"Elbow\",\"translation\":[1,0,0],\"children\":[3]},"
        + "{\"name\":\"Hand\",\"translation\":[1,0,0]}],"
        + "\"meshes\":[{\"name\":\"Arm\",\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(position)
        + ",\"JOINTS_0\":" + std::to_string(joint) + ",\"WEIGHTS_0\":" + std::to_string(weight)
        + "},\"indices\":" + std::to_string(index) + "}]}],"
        + "\"skins\":[{\"joints\":[1,2,3],\"skeleton\":1,\"inverseBindMatrices\":" + std::to_string(inverseBind)
        + "}],\"animations\":[" + gltfClip("Idle", times, 1, still) + "," + gltfClip("Wave", times, 2, wave) + "],"
        + gltf.tail();
}

// The module motion sample's arm: two bones along +X, "Shoulder" at the origin skinning the upper arm and
// "Elbow" one unit on skinning the forearm, with the unweighted joint "Hand" at the tip as the end of its IK
// chain. The mesh is a square tube of six rings of four vertices (24), the clip "Wave" (1 s) swings the elbow up
// a quarter turn and back.
struct MotionArm {
    static constexpr int rings = 6;
    /// Ring r sits at x = 0, 0.5, 1 on the upper arm and 1, 1.5, 2 on the forearm, following bone r / 3.
    static float ringX(int r) { return r < 3 ? 0.5f * float(r) : 0.5f * float(r - 1); }
    static Solvarin::Math::Vector3 position(int i)
    {
        const float y = (i % 4) / 2 ? 0.08f : -0.08f;
        const float z = (i % 4 == 1 || i % 4 == 2) ? 0.08f : -0.08f;
        return {ringX(i / 4), y, z};
    }
};

std::string motionArmGltf()
{
    GltfBuffer gltf;
    const auto floats = GltfBuffer::floats;
    std::string positions, joints, weights, indices;
    constexpr int vertexCount = MotionArm::rings * 4;
    for (int i = 0; i < vertexCount; ++i) {
        const auto p = MotionArm::position(i);
        positions += floats({p.x, p.y, p.z});
        joints += std::string {char(i / 4 < 3 ? 0 : 1), 0, 0, 0};
        weights += floats({1, 0, 0, 0});
    }
    // Four quads between each pair of neighbouring rings of a segment.
    int indexCount = 0;
    for (int r = 0; r + 1 < MotionArm::rings; ++r) {
        if (r == 2)
            continue;
        for (int side = 0; side < 4; ++side) {
            const auto a = uint16_t(r * 4 + side), b = uint16_t(r * 4 + (side + 1) % 4);
            const auto c = uint16_t(a + 4), d = uint16_t(b + 4);
            for (uint16_t index : {a, c, b, b, c, d})
                indices.append(reinterpret_cast<const char*>(&index), sizeof index);
            indexCount += 6;
        }
    }
    const int position = gltf.add(
        positions, 5126, vertexCount, "VEC3", ",\"min\":[0,-0.08,-0.08],\"max\":[2,0.08,0.08]");
    const int joint = gltf.add(joints, 5121, vertexCount, "VEC4", "");
    const int weight = gltf.add(weights, 5126, vertexCount, "VEC4", "");
    const int index = gltf.add(indices, 5123, indexCount, "SCALAR", "");
    std::string inverseBinds;
    for (int b = 0; b < 3; ++b)
        inverseBinds += floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -float(b), 0, 0, 1});
    const int inverseBind = gltf.add(inverseBinds, 5126, 3, "MAT4", "");
    const int times = gltf.add(floats({0, 0.5f, 1}), 5126, 3, "SCALAR", ",\"min\":[0],\"max\":[1]");
    const float s = std::sin(ArmRig::waveAngle / 2), c = std::cos(ArmRig::waveAngle / 2);
    const int wave = gltf.add(floats({0, 0, 0, 1, 0, 0, s, c, 0, 0, 0, 1}), 5126, 3, "VEC4", "");
    return std::string("{\"asset\":{\"version\":\"2.0\",\"generator\":\"sample_project_writer\"},\"scene\":0,")
        + "\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[{\"name\":\"Arm\",\"mesh\":0,\"skin\":0},"
        + "{\"name\":\"Shoulder\",\"children\":[2]},{\"name\":\"Elbow\",\"translation\":[1,0,0],\"children\":[3]},"
        + "{\"name\":\"Hand\",\"translation\":[1,0,0]}],"
        + "\"meshes\":[{\"name\":\"Arm\",\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(position)
        + ",\"JOINTS_0\":" + std::to_string(joint) + ",\"WEIGHTS_0\":" + std::to_string(weight)
        + "},\"indices\":" + std::to_string(index) + "}]}],"
        + "\"skins\":[{\"joints\":[1,2,3],\"skeleton\":1,\"inverseBindMatrices\":" + std::to_string(inverseBind)
        + "}],\"animations\":[" + gltfClip("Wave", times, 2, wave) + "]," + gltf.tail();
}

// The creature sample's humanoid: sixteen "mixamorig:" bones standing 1.8 m tall facing -Z (its left at
// -X), one box per trunk and leg segment whose vertices at the joint end lean on the parent bone, each arm
// one closed tube from shoulder to fingertips (so a cut at the elbow or wrist opens one boundary loop), and
// eleven short clips, each turning one bone through three keys.
struct HumanoidBone {
    const char* name;
    int parent;
    Solvarin::Math::Vector3 position; // in the bind pose
};

const std::array<HumanoidBone, 16> kHumanoidBones {{
    {"Hips", -1, {0, 1.0f, 0}},
    {"Spine", 0, {0, 1.12f, 0}},
    {"Spine2", 1, {0, 1.38f, 0}},
    {"Head", 2, {0, 1.6f, 0}},
    {"LeftArm", 2, {-0.2f, 1.45f, 0}},
    {"LeftForeArm", 4, {-0.48f, 1.45f, 0}},
    {"LeftHand", 5, {-0.74f, 1.45f, 0}},
    {"RightArm", 2, {0.2f, 1.45f, 0}},
    {"RightForeArm", 7, {0.48f, 1.45f, 0}},
    {"RightHand", 8, {0.74f, 1.45f, 0}},
    {"LeftUpLeg", 0, {-0.1f, 0.95f, 0}},
    {"LeftLeg", 10, {-0.1f, 0.5f, 0}},
    {"LeftFoot", 11, {-0.1f, 0.08f, 0}},
    {"RightUpLeg", 0, {0.1f, 0.95f, 0}},
    {"RightLeg", 13, {0.1f, 0.5f, 0}},
    {"RightFoot", 14, {0.1f, 0.08f, 0}},
}};

std::string humanoidGltf()
{
    using Solvarin::Math::Vector3;
    GltfBuffer gltf;
    const auto floats = GltfBuffer::floats;
    // Each bone's box runs from the bone to its end point, `half` thick across.
    struct Segment {
        int bone;
        Vector3 end;
        float half;
    };
    const std::array<Segment, 16> segments {{
        {0, {0, 1.12f, 0}, 0.16f},
        {1, {0, 1.38f, 0}, 0.15f},
        {2, {0, 1.52f, 0}, 0.18f},
        {3, {0, 1.82f, 0}, 0.11f},
        {4, {-0.48f, 1.45f, 0}, 0.06f},
        {5, {-0.74f, 1.45f, 0}, 0.05f},
        {6, {-0.86f, 1.45f, 0}, 0.04f},
        {7, {0.48f, 1.45f, 0}, 0.06f},
        {8, {0.74f, 1.45f, 0}, 0.05f},
        {9, {0.86f, 1.45f, 0}, 0.04f},
        {10, {-0.1f, 0.5f, 0}, 0.08f},
        {11, {-0.1f, 0.08f, 0}, 0.06f},
        {12, {-0.1f, 0.02f, -0.18f}, 0.05f},
        {13, {0.1f, 0.5f, 0}, 0.08f},
        {14, {0.1f, 0.08f, 0}, 0.06f},
        {15, {0.1f, 0.02f, -0.18f}, 0.05f},
    }};
    std::string positions, joints, weights, indices;
    int vertexCount = 0, indexCount = 0;
    Vector3 lowest(1e9f, 1e9f, 1e9f), highest(-1e9f, -1e9f, -1e9f);
    auto addVertex = [&](const Vector3& p, int boneA, int boneB, float weightA) {
        lowest = Vector3(std::min(lowest.x, p.x), std::min(lowest.y, p.y), std::min(lowest.z, p.z));
        highest = Vector3(std::max(highest.x, p.x), std::max(highest.y, p.y), std::max(highest.z, p.z));
        positions += floats({p.x, p.y, p.z});
        joints += std::string {char(boneA), char(boneB), 0, 0};
        weights += floats({weightA, 1 - weightA, 0, 0});
        return vertexCount++;
    };
    auto addIndex = [&](int vertex) {
        const auto index = static_cast<uint16_t>(vertex);
        indices.append(reinterpret_cast<const char*>(&index), sizeof index);
        ++indexCount;
    };
    // Each arm is one tube along X through four square rings (shoulder, elbow, wrist, fingertips) sharing
    // their corners, capped at both ends. A joint's ring leans half on each bone it joins, the shoulder's on
    // the upper spine, so a cut through the arm leaves the body one open ring to cap.
    auto isArm = [](int bone) { return bone >= 4 && bone <= 9; };
    for (const int arm : {4, 7}) {
        struct Ring {
            float x, half;
            int boneA, boneB;
            float weightA;
        };
        const float side = kHumanoidBones[arm].position.x < 0 ? -1.0f : 1.0f;
        const std::array<Ring, 4> rings {{
            {kHumanoidBones[arm].position.x, 0.06f, arm, 2, 0.5f},
            {kHumanoidBones[arm + 1].position.x, 0.055f, arm, arm + 1, 0.5f},
            {kHumanoidBones[arm + 2].position.x, 0.045f, arm + 1, arm + 2, 0.5f},
            {segments[arm + 2].end.x, 0.04f, arm + 2, 0, 1.0f},
        }};
        const float y = kHumanoidBones[arm].position.y;
        std::array<std::array<int, 4>, 4> corners {};
        std::array<Vector3, 16> at {};
        for (size_t r = 0; r < rings.size(); ++r) {
            const Ring& ring = rings[r];
            const std::array<std::pair<float, float>, 4> square {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
            for (size_t c = 0; c < 4; ++c) {
                const Vector3 p(ring.x, y + square[c].first * ring.half, square[c].second * ring.half);
                corners[r][c] = addVertex(p, ring.boneA, ring.boneB, ring.weightA);
                at[r * 4 + c] = p;
            }
        }
        // Wound so each face turns away from the tube's inside.
        auto triangle = [&](int ra, int ca, int rb, int cb, int rc, int cc, const Vector3& outward) {
            const Vector3 a = at[ra * 4 + ca], b = at[rb * 4 + cb], c = at[rc * 4 + cc];
            const bool flip = (b - a).cross(c - a).dot(outward) < 0;
            addIndex(corners[ra][ca]);
            addIndex(flip ? corners[rc][cc] : corners[rb][cb]);
            addIndex(flip ? corners[rb][cb] : corners[rc][cc]);
        };
        for (int r = 0; r + 1 < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                const int n = (c + 1) % 4;
                const Vector3 mid = (at[r * 4 + c] + at[r * 4 + n]) * 0.5f;
                const Vector3 outward(0, mid.y - y, mid.z);
                triangle(r, c, r, n, r + 1, n, outward);
                triangle(r, c, r + 1, n, r + 1, c, outward);
            }
        }
        triangle(0, 0, 0, 1, 0, 2, Vector3(-side, 0, 0));
        triangle(0, 0, 0, 2, 0, 3, Vector3(-side, 0, 0));
        triangle(3, 0, 3, 1, 3, 2, Vector3(side, 0, 0));
        triangle(3, 0, 3, 2, 3, 3, Vector3(side, 0, 0));
    }
    for (const Segment& segment : segments) {
        if (isArm(segment.bone))
            continue;
        const HumanoidBone& bone = kHumanoidBones[segment.bone];
        const Vector3 a = bone.position;
        const Vector3 lo(std::min(a.x, segment.end.x) - segment.half, std::min(a.y, segment.end.y) - segment.half,
            std::min(a.z, segment.end.z) - segment.half);
        const Vector3 hi(std::max(a.x, segment.end.x) + segment.half, std::max(a.y, segment.end.y) + segment.half,
            std::max(a.z, segment.end.z) + segment.half);
        const int first = vertexCount;
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3 p((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z);
            // The corners nearer the joint than the far end blend with the parent bone.
            const bool atJoint = (p - a).lengthSquared() < (p - segment.end).lengthSquared();
            const bool blend = atJoint && bone.parent >= 0;
            addVertex(p, segment.bone, blend ? bone.parent : 0, blend ? 0.7f : 1.0f);
        }
        static constexpr std::array<uint16_t, 36> box {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6,
            3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
        for (uint16_t corner : box)
            addIndex(first + corner);
    }
    // As the engine writes a float into its documents: the shortest text that reads back to it exactly.
    auto number = [](float v) { return nlohmann::json(v).dump(); };
    const int position = gltf.add(positions, 5126, vertexCount, "VEC3",
        ",\"min\":[" + number(lowest.x) + "," + number(lowest.y) + "," + number(lowest.z) + "],\"max\":["
            + number(highest.x) + "," + number(highest.y) + "," + number(highest.z) + "]");
    const int joint = gltf.add(joints, 5121, vertexCount, "VEC4", "");
    const int weight = gltf.add(weights, 5126, vertexCount, "VEC4", "");
    const int index = gltf.add(indices, 5123, indexCount, "SCALAR", "");
    std::string inverseBinds, nodes = "{\"name\":\"Humanoid\",\"mesh\":0,\"skin\":0}", skinJoints;
    for (size_t b = 0; b < kHumanoidBones.size(); ++b) {
        const HumanoidBone& bone = kHumanoidBones[b];
        const Vector3 p = bone.position;
        inverseBinds += floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p.x, -p.y, -p.z, 1});
        const Vector3 local = bone.parent >= 0 ? p - kHumanoidBones[bone.parent].position : p;
        std::string children;
        for (size_t c = 0; c < kHumanoidBones.size(); ++c) {
            if (kHumanoidBones[c].parent == int(b))
                children += std::string(children.empty() ? "" : ",") + std::to_string(c + 1);
        }
        nodes += std::string(",{\"name\":\"mixamorig:") + bone.name + "\",\"translation\":[" + number(local.x) + ","
            + number(local.y) + "," + number(local.z) + "]" + (children.empty() ? "" : ",\"children\":[" + children + "]")
            + "}";
        skinJoints += std::string(b ? "," : "") + std::to_string(b + 1);
    }
    const int inverseBind = gltf.add(inverseBinds, 5126, int(kHumanoidBones.size()), "MAT4", "");
    const int times = gltf.add(floats({0, 0.5f, 1}), 5126, 3, "SCALAR", ",\"min\":[0],\"max\":[1]");
    // Clip name, bone, axis, and the angles of its three keys.
    struct Clip {
        const char* name;
        int bone;
        Vector3 axis;
        std::array<float, 3> angles;
    };
    const std::array<Clip, 11> clips {{
        {"Idle", 1, {1, 0, 0}, {0, 0.05f, 0}},
        {"Walking", 10, {1, 0, 0}, {0.4f, -0.4f, 0.4f}},
        {"Running", 13, {1, 0, 0}, {-0.7f, 0.7f, -0.7f}},
        {"Standing Melee Attack Horizontal", 7, {0, 1, 0}, {0, 1.2f, 0}},
        {"Standing React Large Left", 2, {0, 0, 1}, {0, 0.4f, 0}},
        {"Getting Up", 0, {1, 0, 0}, {-1.4f, -0.7f, 0}},
        {"Death", 0, {1, 0, 0}, {0, 0.75f, 1.5f}},
        {"Crawl", 1, {1, 0, 0}, {0.8f, 0.6f, 0.8f}},
        // The pouncer's leap: crouch, flight and landing.
        {"Pounce Crouch", 1, {1, 0, 0}, {0, 0.35f, 0.5f}},
        {"Pounce Flight", 10, {1, 0, 0}, {0.6f, 0.8f, 0.6f}},
        {"Pounce Land", 1, {1, 0, 0}, {0.5f, 0.3f, 0}},
    }};
    std::string animations;
    for (const Clip& clip : clips) {
        std::string keys;
        for (float angle : clip.angles) {
            const float s = std::sin(angle / 2);
            keys += floats({clip.axis.x * s, clip.axis.y * s, clip.axis.z * s, std::cos(angle / 2)});
        }
        const int output = gltf.add(keys, 5126, 3, "VEC4", "");
        animations += std::string(animations.empty() ? "" : ",") + gltfClip(clip.name, times, clip.bone + 1, output);
    }
    return std::string("{\"asset\":{\"version\":\"2.0\",\"generator\":\"sample_project_writer\"},\"scene\":0,")
        + "\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[" + nodes + "],"
        + "\"meshes\":[{\"name\":\"Humanoid\",\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(position)
        + ",\"JOINTS_0\":" + std::to_string(joint) + ",\"WEIGHTS_0\":" + std::to_string(weight)
        + "},\"indices\":" + std::to_string(index) + "}]}],"
        + "\"skins\":[{\"joints\":[" + skinJoints + "],\"skeleton\":1,\"inverseBindMatrices\":"
        + std::to_string(inverseBind) + "}],\"animations\":[" + animations + "]," + gltf.tail();
}

// "Zombie" at `z` metres ahead: the humanoid under a capsule character controller, driven by the
// sample module's "SampleGame.Zombie". Null when the humanoid does not import.
Solvarin::Entity* addZombie(SampleScene& scene, const std::string& humanoidPath, float z)
{
    using namespace Solvarin;
    Entity* zombie = scene.createEntity("Zombie");
    zombie->getTransform()->setLocalPosition({0, 0.92f, z});
    auto* capsule = zombie->addComponent<PhysicsCollider>();
    capsule->setShapeType(PhysicsCollider::ShapeType::Capsule);
    capsule->setRadius(0.3f);
    capsule->setHeight(1.8f);
    auto* body = zombie->addComponent<CharacterController>();
    body->radius = 0.3f;
    body->height = 1.8f;
    zombie->attachComponent(GameComponent::fromRecord({{"type", "SampleGame.Zombie"}}));
    Entity* model = scene.importModel(humanoidPath, "Humanoid");
    if (!model)
        return nullptr;
    model->getTransform()->setParent(zombie->getTransform(), false);
    model->getTransform()->setLocalPosition({0, -0.9f, 0});
    return zombie;
}

// The first-person "Player" (body, camera and the humanoid "Character" with its "Head") at `position`, with
// the module component `equipment` whose equipment policy answers while it exists. Null when the humanoid
// does not import.
Solvarin::Entity* addFirstPersonPlayer(SampleScene& scene, const std::string& humanoidPath,
    const Solvarin::Math::Vector3& position, const std::string& equipment = "SampleGame.Hands")
{
    using namespace Solvarin;
    Entity* player = addPhysicsEntity(scene, "Player", position, PhysicsCollider::ShapeType::Capsule, false);
    player->getComponent<PhysicsCollider>()->setRadius(0.4f);
    player->getComponent<PhysicsCollider>()->setHeight(2.0f);
    auto* body = player->addComponent<CharacterController>();
    body->radius = 0.4f;
    body->height = 2.0f;
    player->addComponent<FirstPersonController>()->setEquipmentSelectionService(equipment);
    player->addComponent<Health>()->setDestroyOnDeath(false);
    player->attachComponent(GameComponent::fromRecord({{"type", equipment}}));
    Entity* camera = scene.createEntity("Camera");
    camera->getTransform()->setParent(player->getTransform(), false);
    camera->addComponent<Camera>();
    Entity* character = scene.importModel(humanoidPath, "Character");
    if (!character)
        return nullptr;
    character->getTransform()->setParent(player->getTransform(), false);
    character->getTransform()->setLocalPosition({0, -1.0f, 0});
    Entity* head = scene.createEntity("Head");
    head->getTransform()->setParent(character->getTransform(), false);
    head->getTransform()->setLocalPosition({0, 1.65f, 0});
    head->getTransform()->setLocalScale({0.25f, 0.25f, 0.25f});
    addCube(head, "Skin", {0.8f, 0.6f, 0.5f, 1.0f}, 0.6f);
    return player;
}

// Creatures: a floor, "Zombie" (the humanoid under a capsule character controller, driven by the sample
// module's "SampleGame.Zombie") and "Dummy", a box with built-in health, in the "Near Room" cell; 6 m ahead of
// the zombie a wall at z = -10 with a 1.2 m doorway just beside the straight line (portal "Doorway", centre
// x = 0.75) into the "Far Room" cell, where the first-person "Player" stands 3 m beyond the wall, hidden from
// the zombie by the wall. False when the humanoid does not import.
bool writeCreaturesScene(const std::string& path, const std::string& humanoidPath)
{
    using namespace Solvarin;
    SampleScene scene("Creatures");
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.5f, -7});
    floor->getTransform()->setLocalScale({20, 1, 34});
    floor->addComponent<PhysicsCollider>();

    Entity* zombie = addZombie(scene, humanoidPath, -4);
    if (!zombie)
        return false;

    Entity* dummy = scene.createEntity("Dummy");
    addCube(dummy, "Crate Wood", {0.6f, 0.4f, 0.2f, 1.0f}, 0.7f);
    dummy->getTransform()->setLocalPosition({3, 0.9f, -4});
    dummy->getTransform()->setLocalScale({0.6f, 1.8f, 0.6f});
    dummy->addComponent<PhysicsCollider>();
    dummy->addComponent<Health>();

    // The dividing wall: two stretches beside the doorway (x 0.15 to 1.35, 2.2 m high) and a lintel above it.
    struct Stretch {
        const char* name;
        Math::Vector3 position;
        Math::Vector3 scale;
    };
    for (const Stretch& stretch : {Stretch {"Wall West", {-4.925f, 1.5f, -10}, {10.15f, 3, 0.2f}},
             Stretch {"Wall East", {5.675f, 1.5f, -10}, {8.65f, 3, 0.2f}},
             Stretch {"Lintel", {0.75f, 2.6f, -10}, {1.2f, 0.8f, 0.2f}}}) {
        Entity* wall = scene.createEntity(stretch.name);
        addCube(wall, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
        wall->getTransform()->setLocalPosition(stretch.position);
        wall->getTransform()->setLocalScale(stretch.scale);
        wall->addComponent<PhysicsCollider>();
    }
    const auto addRoom = [&](const char* name, float centreZ, float depth) {
        Entity* room = scene.createEntity(name);
        room->getTransform()->setLocalPosition({0, 1.5f, centreZ});
        room->addComponent<VisibilityCell>()->size = {20, 3, depth};
        return room;
    };
    Entity* nearRoom = addRoom("Near Room", -1, 18);
    Entity* farRoom = addRoom("Far Room", -17, 14);
    Entity* doorway = scene.createEntity("Doorway");
    doorway->getTransform()->setLocalPosition({0.75f, 1.1f, -10});
    auto* portal = doorway->addComponent<VisibilityPortal>();
    portal->size = {1.2f, 2.2f};
    // The portal faces +z: the far room lies behind it.
    portal->cellA = farRoom->getUUIDString();
    portal->cellB = nearRoom->getUUIDString();

    if (!addFirstPersonPlayer(scene, humanoidPath, {0, 1.02f, -13}))
        return false;

    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Camera>();
    camera->getTransform()->setLocalPosition({1.5f, 1.8f, 3});
    camera->getTransform()->lookAt({1.5f, 1, -4});
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Light>()->intensity = 3.0f;
    sun->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// Devices: "Operator" (the sample module's "SampleGame.Operator" with a "SampleGame.Chest" holding the cellar
// key) uses, at set frames, "Keypad" (code "1234", denial text "WRONG CODE, TRY AGAIN"), "Save Radio", the
// locked "Door", "Board" and "Piano"; "Panel" stands beside them. A floor, a main camera and a sun.
bool writeDevicesScene(const std::string& path)
{
    using namespace Solvarin;
    SampleScene scene("Devices");
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.5f, 0});
    floor->getTransform()->setLocalScale({12, 1, 12});
    floor->addComponent<PhysicsCollider>();

    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Camera>();
    camera->getTransform()->setLocalPosition({0, 1.6f, 4});
    camera->getTransform()->lookAt({0, 1.2f, 0});

    Entity* actor = scene.createEntity("Operator");
    actor->getTransform()->setLocalPosition({0, 0.9f, 3});
    actor->attachComponent(GameComponent::fromRecord({{"type", "SampleGame.Chest"}}));
    actor->attachComponent(GameComponent::fromRecord({{"type", "SampleGame.Operator"}}));

    struct Placed {
        const char* name;
        const char* type;
        Math::Vector3 position;
        nlohmann::json fields;
    };
    const Placed devices[] = {
        {"Keypad", "SampleGame.Keypad", {-3, 1.2f, 0}, {{"denyMessage", "WRONG CODE, TRY AGAIN"}}},
        {"Save Radio", "SampleGame.SaveRadio", {-1.8f, 1.0f, 0}, nlohmann::json::object()},
        {"Panel", "SampleGame.Panel", {-0.6f, 1.0f, 0}, nlohmann::json::object()},
        {"Door", "SampleGame.Door", {0.6f, 1.1f, 0}, nlohmann::json::object()},
        {"Board", "SampleGame.Board", {1.8f, 0.9f, 0}, nlohmann::json::object()},
        {"Piano", "SampleGame.Piano", {3, 0.9f, 0}, nlohmann::json::object()},
    };
    for (const Placed& placed : devices) {
        Entity* entity = scene.createEntity(placed.name);
        addCube(entity, "Panel", {0.3f, 0.32f, 0.36f, 1.0f}, 0.6f);
        entity->getTransform()->setLocalPosition(placed.position);
        entity->getTransform()->setLocalScale({0.8f, 0.8f, 0.2f});
        entity->attachComponent(GameComponent::fromRecord(
            {{"type", placed.type}, {"version", 1}, {"enabled", true}, {"fields", placed.fields}}));
    }

    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Light>()->intensity = 3.0f;
    sun->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// Pounce: a floor; "Pouncer" (as the zombie, driven by the sample module's "SampleGame.Pouncer", its humanoid
// 0.12 m higher than its feet should be, so the grounding brings it down); the first-person "Player" 12 m ahead
// in plain view, beyond its detection range; a sun and a camera. False when the humanoid does not import.
bool writePounceScene(const std::string& path, const std::string& humanoidPath)
{
    using namespace Solvarin;
    SampleScene scene("Pounce");
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.5f, -8});
    floor->getTransform()->setLocalScale({16, 1, 30});
    floor->addComponent<PhysicsCollider>();

    Entity* pouncer = scene.createEntity("Pouncer");
    pouncer->getTransform()->setLocalPosition({0, 0.92f, -2});
    auto* capsule = pouncer->addComponent<PhysicsCollider>();
    capsule->setShapeType(PhysicsCollider::ShapeType::Capsule);
    capsule->setRadius(0.3f);
    capsule->setHeight(1.8f);
    auto* body = pouncer->addComponent<CharacterController>();
    body->radius = 0.3f;
    body->height = 1.8f;
    pouncer->attachComponent(GameComponent::fromRecord({{"type", "SampleGame.Pouncer"}}));
    Entity* model = scene.importModel(humanoidPath, "Humanoid");
    if (!model)
        return false;
    model->getTransform()->setParent(pouncer->getTransform(), false);
    model->getTransform()->setLocalPosition({0, -0.78f, 0});

    if (!addFirstPersonPlayer(scene, humanoidPath, {0, 1.02f, -14}))
        return false;

    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Camera>();
    camera->getTransform()->setLocalPosition({4, 2.2f, 2});
    camera->getTransform()->lookAt({0, 1, -8});
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Light>()->intensity = 3.0f;
    sun->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// "Hero" (the arm's skinned mesh, imported from the rig file as the editor imports it, and an animator),
// its child "Rifle" held on "Hand", and "Walker", a character controller, for the physics inspector. False
// when the rig does not import.
bool addPhysicsInspectorEntities(SampleScene& scene, const std::string& rigPath)
{
    using namespace Solvarin;
    Entity* hero = scene.importModel(rigPath, "Hero");
    if (!hero)
        return false;
    hero->addComponent<Animator>();
    // The skeleton page's chain (on Hero's skinned mesh, the entity the page reads) and the clips page's two
    // markers on "Wave": a plain one and a sound cue.
    std::vector<SkinnedMeshRenderer*> skinned;
    const std::function<void(Entity*)> collectSkinned = [&](Entity* at) {
        if (auto* renderer = at->getComponent<SkinnedMeshRenderer>())
            skinned.push_back(renderer);
        for (Entity* child : at->getChildren())
            collectSkinned(child);
    };
    collectSkinned(hero);
    if (!skinned.empty())
        skinned.front()->getEntity()->addComponent<IKConstraint>()->setBones("Shoulder", "Elbow", "Hand");
    for (SkinnedMeshRenderer* renderer : skinned)
        for (const auto& clip : renderer->clips)
            if (clip && clip->name == "Wave" && clip->events.empty()) {
                AnimationEvent step;
                step.time = 0.2f;
                step.name = step.eventTag = "Step";
                clip->addEvent(step);
                AnimationEvent blip;
                blip.time = 0.5f;
                blip.name = blip.eventTag = "Blip";
                blip.eventType = "audio";
                blip.payload = "Assets/Audio/Blip.wav";
                clip->addEvent(blip);
            }

    Entity* rifle = scene.createEntity("Rifle");
    addCube(rifle, "Gunmetal", {0.2f, 0.2f, 0.22f, 1.0f}, 0.4f);
    rifle->getTransform()->setParent(hero->getTransform(), false);
    rifle->getTransform()->setLocalScale({0.1f, 0.1f, 0.6f});
    auto* grip = rifle->addComponent<BoneAttachment>();
    grip->boneName = "Hand";
    grip->positionOffset = {0, 0, 0.2f};

    Entity* walker = scene.createEntity("Walker");
    addCube(walker, "Walker", {0.3f, 0.5f, 0.8f, 1.0f}, 0.8f);
    walker->getTransform()->setLocalPosition({-3, 1, 0});
    walker->addComponent<CharacterController>();
    return true;
}

// The audio and decal inspectors' entities: "Speaker", an audio source playing the sample's blip with a reverb
// zone around it, and "Stain", a decal on the floor with the checker as its albedo. The paths are named, not
// loaded: the scene refers to them as assets.
void addEffectInspectorEntities(SampleScene& scene, const fs::path& assets)
{
    using namespace Solvarin;
    Entity* speaker = scene.createEntity("Speaker");
    speaker->getTransform()->setLocalPosition({3, 1, 0});
    speaker->addComponent<AudioSource>()->setFilePath((assets / "Audio/Blip.wav").string());
    auto* zone = speaker->addComponent<AudioReverbZone>();
    zone->snapshot = "snapshot:/Sample/Hall";
    zone->setSize({6, 3, 6});

    Entity* stain = scene.createEntity("Stain");
    stain->getTransform()->setLocalPosition({-2, 0, 1});
    stain->getTransform()->setLocalScale({1.5f, 0.5f, 1.5f});
    auto* decal = stain->addComponent<Decal>();
    decal->albedoPath = (assets / "Textures/Checker.png").string();
    decal->color = {0.9f, 0.75f, 0.6f, 1.0f};
}

// The light inspector's entity: "Lamp", a warm spot light casting shadows, angled down at the floor.
void addLightInspectorEntities(SampleScene& scene)
{
    using namespace Solvarin;
    Entity* lamp = scene.createEntity("Lamp");
    lamp->getTransform()->setLocalPosition({1.5f, 3.0f, -1.5f});
    lamp->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({-1.2f, 0.0f, 0.0f}));
    auto* light = lamp->addComponent<Light>();
    light->type = Light::Type::Spot;
    light->setColorTemperature(3200.0f);
    light->intensity = 40.0f;
    light->range = 12.0f;
    light->spotAngle = 50.0f;
    light->innerSpotAngle = 35.0f;
    light->castsShadows = true;
}

// --- Gameplay inspector entities ---------------------------------------------------------------------------
// "Guard" (a character controller, the built-in third-person controller and the sample's actor driver
// "SampleGame.Zombie"), "Gate" (the sample's door) and "Keeper" (the sample's player, the interaction
// driver, and its chest, the inventory).
void addGameplayInspectorEntities(SampleScene& scene)
{
    using namespace Solvarin;
    const auto module = [](Entity* entity, const char* type, nlohmann::json fields = nlohmann::json::object()) {
        entity->attachComponent(
            // As a loaded module saves it, so opening and saving the scene changes nothing.
            GameComponent::fromRecord({{"type", type}, {"version", 1}, {"enabled", true}, {"saveTransform", false},
                {"fields", std::move(fields)}}));
    };
    Entity* guard = scene.createEntity("Guard");
    addCube(guard, "Guard", {0.5f, 0.35f, 0.3f, 1.0f}, 0.8f);
    guard->getTransform()->setLocalPosition({3, 1, 3});
    // Its controllers take the character's input over when it loads; saved so, a resave changes nothing.
    guard->addComponent<CharacterController>()->useInput = false;
    guard->addComponent<ThirdPersonController>();
    // The creature's tuning fields with the module's defaults, as it saves them.
    module(guard, "SampleGame.Zombie",
        {{"detectionRange", 9.0f}, {"loseRange", 13.0f}, {"attackRange", 1.8f}, {"chaseSpeed", 2.6f},
            {"rotationSmoothSpeed", 10.0f}, {"attackCooldown", 1.1f}, {"attackDamage", 16.0f},
            {"attackHitRadius", 0.42f}, {"attackForwardOffset", 0.42f}, {"attackUpOffset", 0.02f},
            {"deathDespawnDelay", 2.75f}, {"attackMask", -1}, {"useSlowLocomotion", true},
            {"attackHitTriggers", false}, {"debugLogging", true}});
    Entity* gate = scene.createEntity("Gate");
    addCube(gate, "Gate", {0.45f, 0.3f, 0.2f, 1.0f}, 0.7f);
    gate->getTransform()->setLocalPosition({0, 1, 4});
    gate->getTransform()->setLocalScale({1.2f, 2, 0.1f});
    module(gate, "SampleGame.Door");
    Entity* keeper = scene.createEntity("Keeper");
    addCube(keeper, "Keeper", {0.3f, 0.45f, 0.5f, 1.0f}, 0.8f);
    keeper->getTransform()->setLocalPosition({-3, 1, 3});
    module(keeper, "SampleGame.Player");
    // An empty chest: the inventory card stocks it.
    module(keeper, "SampleGame.Chest", {{"stocked", 0}});
}
// --- end gameplay inspector entities ---

// --- volume inspector entity ---
/// "Smoke": a looping volume effect on the sample's cooked plume (written into Assets/Volumes/Plume), for the
/// volume section.
void addVolumeInspectorEntities(SampleScene& scene)
{
    Solvarin::Entity* smoke = scene.createEntity("Smoke");
    smoke->getTransform()->setLocalPosition({-4.0f, 0.0f, -3.0f});
    auto* effect = smoke->addComponent<Solvarin::VolumeEffect>();
    effect->asset = "Volumes/Plume/Plume.svol";
    effect->densityScale = 10.0f;
    effect->emissionStrength = 6.0f;
    effect->raySteps = 96;
    effect->shadowSteps = 6;
}
// --- end volume inspector entity ---

// The inspector scene: each group of sample entities is added by its own function.
bool writeInspectorsScene(const std::string& path, const std::string& rigPath)
{
    SampleScene scene("Inspectors");
    // The rig sits in the project's Assets/Models.
    const fs::path assets = fs::path(rigPath).parent_path().parent_path();
    addInspectorEntities(scene, assets / "Textures/Checker.png");
    if (!addPhysicsInspectorEntities(scene, rigPath))
        return false;
    addNativeComponentEntities(scene);
    addEffectInspectorEntities(scene, assets);
    addLightInspectorEntities(scene);
    addGameplayInspectorEntities(scene);
    addVolumeInspectorEntities(scene);
    return scene.save(path);
}

/// The World of the spatial sample: a dynamic crate to push, a static wall, an empty goal marker, a ground
/// box and a perspective camera looking at the crate; every box is axis-aligned so the task export takes it.
bool writeSpatialPushScene(const fs::path& path)
{
    using namespace Solvarin;
    SampleScene scene("Push");
    const auto solid = [&](const char* name, const Math::Vector3& at, const Math::Vector3& scale,
                           const Math::Vector4& albedo) {
        Entity* entity = scene.createEntity(name);
        addCube(entity, name, albedo, 0.8f);
        entity->getTransform()->setLocalPosition(at);
        entity->getTransform()->setLocalScale(scale);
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
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Light>()->intensity = 3.0f;
    sun->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path.string());
}

/// A Spatial project laid out as `game_modules.py new-project --template spatial` lays one out (without its
/// starter scene, task and policy), with one push task as its startup task and a World scene to make tasks from.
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
    const auto box = [](int id, int semantic, int cell, std::array<double, 3> position, std::array<double, 3> half,
                         double mass) {
        return nlohmann::json {{"id", id}, {"semantic_class", semantic}, {"cell_id", cell}, {"position", position},
            {"half_extents", half}, {"mass", mass}};
    };
    const nlohmann::json task = {
        {"version", 3},
        {"gravity", {0, -9.81, 0}},
        {"max_episode_steps", 600},
        {"bodies",
            {box(1, 1, 1, {0, -0.5, 0}, {6, 0.5, 6}, 0), box(2, 2, 1, {-2, 0.25, 0}, {0.25, 0.25, 0.25}, 1),
                box(3, 3, 1, {-1, 0.25, 0}, {0.25, 0.25, 0.25}, 2), box(4, 4, 2, {0, 0.5, 3}, {3, 0.5, 0.25}, 0)}},
        {"goal", {{"entity_id", 3}, {"position", {2, 0.25, 0}}, {"radius", 0.5}}},
        {"forbidden_contacts", {4}},
        {"source", {{"kind", "sample"}, {"entity_names", {{"1", "Floor"}, {"2", "Pusher"}, {"3", "Crate"}, {"4", "Wall"}}}}},
    };
    return writeText(folder / "Project.sproj", project.dump(2) + "\n")
        && writeText(folder / "Tasks" / "Push.spatial.json", task.dump(2) + "\n")
        && writeSpatialPushScene(folder / "Scenes" / "Push.sscene");
}

} // namespace

// A first-person player facing -Z on a long floor: a beam whose underside is 1.5 m up
// from 16 to 20 m ahead, a wall 24 m ahead. The player's body is the humanoid ("Character") with a
// mesh "Head" the controller hides from its own camera. False when the humanoid does not import.
bool writePlayerScene(const std::string& path, const std::string& humanoidPath)
{
    using Solvarin::Entity;
    SampleScene scene("Player");
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.5f, -20});
    floor->getTransform()->setLocalScale({12, 1, 60});
    floor->addComponent<Solvarin::PhysicsCollider>();
    Entity* beam = scene.createEntity("Beam");
    addCube(beam, "Crate Wood", {0.6f, 0.4f, 0.2f, 1.0f}, 0.7f);
    beam->getTransform()->setLocalPosition({0, 1.75f, -18});
    beam->getTransform()->setLocalScale({12, 0.5f, 4});
    beam->addComponent<Solvarin::PhysicsCollider>();
    Entity* wall = scene.createEntity("Wall");
    addCube(wall, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    wall->getTransform()->setLocalPosition({0, 1.5f, -24.5f});
    wall->getTransform()->setLocalScale({12, 3, 1});
    wall->addComponent<Solvarin::PhysicsCollider>();

    if (!addFirstPersonPlayer(scene, humanoidPath, {0, 1.02f, 0}))
        return false;

    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Solvarin::Light>()->intensity = 3.0f;
    sun->getTransform()->setLocalRotation(Solvarin::Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// Attaches a game component record as the module would save it; the writer loads no module, so the
// component keeps the record and writes it back unchanged.
void addGameComponent(Solvarin::Entity* entity, const std::string& type, const nlohmann::json& fields)
{
    entity->attachComponent(Solvarin::GameComponent::fromRecord(
        {{"type", type}, {"version", 1}, {"enabled", true}, {"fields", fields}}));
}

// Third person: a floor (top at y = 0); "Hero", a capsule character driven by the sample module's
// "SampleGame.Hero" (third-person driver and rifle grip) with the humanoid "Body" under it; a root "Camera"
// level with the orbit pivot 3.6 m behind; "Rifle", the inactive prop the hero holds while aiming;
// "Backstop", a wall across x = -1 behind the camera's later path; "Dummy", a box with built-in health a
// metre beyond where the first run stops; a sun. False when the humanoid does not import.
bool writeThirdPersonScene(const std::string& path, const std::string& humanoidPath)
{
    using namespace Solvarin;
    SampleScene scene("ThirdPerson");
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.5f, -5});
    floor->getTransform()->setLocalScale({24, 1, 30});
    floor->addComponent<PhysicsCollider>();

    Entity* rifle = scene.createEntity("Rifle");
    addCube(rifle, "Crate Wood", {0.2f, 0.2f, 0.22f, 1.0f}, 0.5f);
    rifle->getTransform()->setLocalPosition({2, 0.5f, 2});
    rifle->getTransform()->setLocalScale({0.08f, 0.08f, 0.7f});
    rifle->setActive(false);

    Entity* hero = scene.createEntity("Hero");
    hero->getTransform()->setLocalPosition({0, 0.9f, 0});
    auto* motor = hero->addComponent<CharacterController>();
    motor->radius = 0.35f;
    motor->height = 1.8f;
    addGameComponent(hero, "SampleGame.Hero", {{"rifle", rifle->getUUIDString()}});
    Entity* body = scene.importModel(humanoidPath, "Body");
    if (!body)
        return false;
    body->getTransform()->setParent(hero->getTransform(), false);
    body->getTransform()->setLocalPosition({0, -0.9f, 0});

    Entity* camera = scene.createEntity("Camera");
    camera->getTransform()->setLocalPosition({0, 2.5f, 3.6f});
    camera->addComponent<Camera>();

    Entity* backstop = scene.createEntity("Backstop");
    addCube(backstop, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    backstop->getTransform()->setLocalPosition({-1.1f, 1.5f, -6.5f});
    backstop->getTransform()->setLocalScale({0.2f, 3, 5});
    backstop->addComponent<PhysicsCollider>();

    Entity* dummy = scene.createEntity("Dummy");
    addCube(dummy, "Crate Wood", {0.6f, 0.4f, 0.2f, 1.0f}, 0.7f);
    dummy->getTransform()->setLocalPosition({0, 0.9f, -7.3f});
    dummy->getTransform()->setLocalScale({0.6f, 1.8f, 0.6f});
    dummy->addComponent<PhysicsCollider>();
    dummy->addComponent<Health>()->setDestroyOnDeath(false);

    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Light>()->intensity = 3.0f;
    sun->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// The sample modules' components at work: a floor, "Spinner" turning at 45 degrees a second, "Probe" 2 m
// above the floor trying the host's services, "Faulty" whose update throws and "Crasher" (module
// SampleCrash) whose update crashes, a camera and a sun.
bool writeModulesScene(const std::string& path)
{
    using Solvarin::Entity;
    SampleScene scene("Modules");
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.5f, 0});
    floor->getTransform()->setLocalScale({20, 1, 20});
    floor->addComponent<Solvarin::PhysicsCollider>();
    Entity* spinner = scene.createEntity("Spinner");
    addCube(spinner, "Crate Wood", {0.6f, 0.4f, 0.2f, 1.0f}, 0.7f);
    spinner->getTransform()->setLocalPosition({0, 0.5f, 0});
    addGameComponent(spinner, "SampleGame.Spinner", {{"speed", 45.0}, {"mode", 0}});
    Entity* probe = scene.createEntity("Probe");
    probe->getTransform()->setLocalPosition({3, 2, 0});
    addGameComponent(probe, "SampleGame.Probe", nlohmann::json::object());
    Entity* faulty = scene.createEntity("Faulty");
    addCube(faulty, "Faulty Red", {0.8f, 0.2f, 0.2f, 1.0f}, 0.6f);
    faulty->getTransform()->setLocalPosition({-3, 0.5f, 0});
    addGameComponent(faulty, "SampleGame.Faulty", nlohmann::json::object());
    Entity* crasher = scene.createEntity("Crasher");
    addCube(crasher, "Crasher Black", {0.1f, 0.1f, 0.1f, 1.0f}, 0.8f);
    crasher->getTransform()->setLocalPosition({0, 0.5f, -3});
    addGameComponent(crasher, "SampleCrash.Crasher", nlohmann::json::object());
    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Solvarin::Camera>();
    camera->getTransform()->setLocalPosition({0, 4, 9});
    camera->getTransform()->lookAt({0, 0, 0});
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Solvarin::Light>()->intensity = 3.0f;
    sun->getTransform()->setLocalRotation(Solvarin::Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// A chest of the sample game module, the cellar key, the cellar door and a note, the Player whose timeline
// uses them (its bag an empty chest), a camera and a sun. The module is not loaded here: the components keep
// their records, which the scene loader hands to the module's component types.
bool writeInteractionsScene(const std::string& path)
{
    using Solvarin::Entity;
    SampleScene scene("Interactions");
    Entity* chest = scene.createEntity("Chest");
    addCube(chest, "Crate Wood", {0.6f, 0.4f, 0.2f, 1.0f}, 0.7f);
    chest->getTransform()->setLocalPosition({0, 0.5f, 0});
    chest->attachComponent(Solvarin::GameComponent::fromRecord({{"type", "SampleGame.Chest"}, {"enabled", true}}));
    const struct {
        const char* name;
        const char* type;
        Solvarin::Math::Vector3 position;
        Solvarin::Math::Vector3 scale;
    } props[] = {
        {"Key", "SampleGame.KeyPickup", {2, 0.05f, 2}, {0.3f, 0.1f, 0.1f}},
        {"Door", "SampleGame.Door", {0, 1, -2}, {1.2f, 2, 0.1f}},
        {"Note", "SampleGame.Note", {-2, 0.5f, -1.5f}, {0.3f, 0.02f, 0.4f}},
    };
    for (const auto& prop : props) {
        Entity* entity = scene.createEntity(prop.name);
        addCube(entity, "Crate Wood", {0.6f, 0.4f, 0.2f, 1.0f}, 0.7f);
        entity->getTransform()->setLocalPosition(prop.position);
        entity->getTransform()->setLocalScale(prop.scale);
        addGameComponent(entity, prop.type, nlohmann::json::object());
    }
    Entity* player = scene.createEntity("Player");
    player->getTransform()->setLocalPosition({0, 1, 4});
    addGameComponent(player, "SampleGame.Player", nlohmann::json::object());
    addGameComponent(player, "SampleGame.Chest", {{"stocked", 0}});
    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Solvarin::Camera>();
    camera->getTransform()->setLocalPosition({0, 2, 5});
    camera->getTransform()->lookAt({0, 0.5f, 0});
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Solvarin::Light>()->intensity = 3.0f;
    sun->getTransform()->setLocalRotation(Solvarin::Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// The inventory scene: a first-person "Player" at half health whose pack (a "SampleGame.Chest" stocked 2) holds
// the key, a medkit, three unrecorded items and a letter in its journal, and a "Terminal" in its reach, which the
// Player reads at frame 60.
bool writeInventoryScene(const std::string& path)
{
    using namespace Solvarin;
    SampleScene scene("Inventory");
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.5f, 0});
    floor->getTransform()->setLocalScale({20, 1, 20});
    floor->addComponent<PhysicsCollider>();
    Entity* terminal = scene.createEntity("Terminal");
    addCube(terminal, "Crate Wood", {0.25f, 0.3f, 0.35f, 1.0f}, 0.5f);
    terminal->getTransform()->setLocalPosition({0, 1.0f, 2.8f});
    terminal->getTransform()->setLocalScale({0.6f, 0.4f, 0.1f});
    addGameComponent(terminal, "SampleGame.Terminal", nlohmann::json::object());
    Entity* player = addPhysicsEntity(scene, "Player", {0, 1.0f, 4}, PhysicsCollider::ShapeType::Capsule, false);
    player->getComponent<PhysicsCollider>()->setRadius(0.4f);
    player->getComponent<PhysicsCollider>()->setHeight(2.0f);
    auto* body = player->addComponent<CharacterController>();
    body->radius = 0.4f;
    body->height = 2.0f;
    player->addComponent<FirstPersonController>();
    auto* health = player->addComponent<Health>();
    health->setDestroyOnDeath(false);
    health->setMaxHealth(100.0f);
    health->restoreCurrentHealth(50.0f);
    addGameComponent(player, "SampleGame.Player", nlohmann::json::object());
    addGameComponent(player, "SampleGame.Chest", {{"stocked", 2}});
    Entity* camera = scene.createEntity("Camera");
    camera->getTransform()->setParent(player->getTransform(), false);
    camera->getTransform()->setLocalPosition({0, 0.6f, 0});
    camera->addComponent<Camera>();
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Light>()->intensity = 3.0f;
    sun->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// A floor, a camera looking at the origin from `eye`, and a sun: the frame of the module world scenes.
void addModuleWorldStage(SampleScene& scene, const Solvarin::Math::Vector3& eye)
{
    using Solvarin::Entity;
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.5f, 0});
    floor->getTransform()->setLocalScale({20, 1, 20});
    floor->addComponent<Solvarin::PhysicsCollider>();
    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Solvarin::Camera>();
    camera->getTransform()->setLocalPosition(eye);
    camera->getTransform()->lookAt({0, 0, 0});
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Solvarin::Light>()->intensity = 3.0f;
    sun->getTransform()->setLocalRotation(Solvarin::Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
}

// The sample module's components working with the engine: "Door" (opened by "Opener" through its action),
// "Reader" reading the "Jump" input action, "Saver" saving and loading a checkpoint slot, "Switcher"
// moving play on to ModuleWorld2, and "Spawner" spawning crate prefabs.
bool writeModuleWorldScene(const std::string& path)
{
    using Solvarin::Entity;
    SampleScene scene("ModuleWorld");
    addModuleWorldStage(scene, {0, 4, 9});
    Entity* door = scene.createEntity("Door");
    addCube(door, "Crate Wood", {0.6f, 0.4f, 0.2f, 1.0f}, 0.7f);
    door->getTransform()->setLocalPosition({0, 1, -2});
    door->getTransform()->setLocalScale({1.2f, 2, 0.1f});
    addGameComponent(door, "SampleGame.Door", nlohmann::json::object());
    const std::pair<const char*, float> helpers[] = {{"Opener", -3}, {"Reader", -1}, {"Saver", 1}, {"Switcher", 3}};
    for (const auto& [name, x] : helpers) {
        Entity* helper = scene.createEntity(name);
        helper->getTransform()->setLocalPosition({x, 0.5f, 1});
        addGameComponent(helper, std::string("SampleGame.") + name, nlohmann::json::object());
    }
    // "Spawner" puts two crates of the CratePrefab scene either side of it.
    Entity* spawner = scene.createEntity("Spawner");
    spawner->getTransform()->setLocalPosition({0, 0, 4});
    addGameComponent(spawner, "SampleGame.Spawner", nlohmann::json::object());
    return scene.save(path);
}

// The scene the Switcher moves play to: a Spinner on the floor.
bool writeModuleWorld2Scene(const std::string& path)
{
    SampleScene scene("ModuleWorld2");
    addModuleWorldStage(scene, {0, 3, 6});
    Solvarin::Entity* spinner = scene.createEntity("Spinner");
    addCube(spinner, "Crate Wood", {0.6f, 0.4f, 0.2f, 1.0f}, 0.7f);
    spinner->getTransform()->setLocalPosition({0, 0.5f, 0});
    addGameComponent(spinner, "SampleGame.Spinner", {{"speed", 45.0}, {"mode", 0}});
    return scene.save(path);
}

// The sample module's motion and sound components: a 200 m floor (top at y = 0), the arm of Arm.gltf
// with its shoulder at (-3, 1, 0) ("Waver" and the animator on its skinned mesh "Arm Skin"), the "Target" box within its
// reach, "Prober" 4.5 m above the floor with "Crate" and "Walker" (a plain cube and an empty entity it gives a
// dynamic body and a character), "Limp" (its ragdoll), the "Car" of the vehicle scene with "Driver", the
// authored audio source "Radio" and "Speaker", a camera and a sun. False when the arm does not import.
bool writeModuleMotionScene(const std::string& path, const std::string& armPath, const std::string& blipPath)
{
    using namespace Solvarin;
    SampleScene scene("ModuleMotion");
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.5f, 0});
    floor->getTransform()->setLocalScale({200, 1, 200});
    floor->addComponent<PhysicsCollider>();

    Entity* arm = scene.importModel(armPath, "Arm");
    if (!arm)
        return false;
    arm->getTransform()->setLocalPosition({-3, 1, 0});
    Entity* skinned = nullptr;
    for (const auto& entity : scene.getEntities())
        if (!skinned && entity->getComponent<SkinnedMeshRenderer>())
            skinned = entity.get();
    if (!skinned)
        return false;
    // The module's animator services act on the skinned mesh's own entity: its animator moves there.
    if (Animator* imported = arm->getComponent<Animator>())
        arm->removeComponent(imported);
    skinned->setName("Arm Skin");
    skinned->addComponent<Animator>();
    addGameComponent(skinned, "SampleGame.Waver", nlohmann::json::object());
    Entity* target = scene.createEntity("Target");
    addCube(target, "Target Red", {0.8f, 0.2f, 0.2f, 1.0f}, 0.6f);
    target->getTransform()->setLocalPosition({-1.7f, 1.9f, 0.3f});
    target->getTransform()->setLocalScale({0.2f, 0.2f, 0.2f});

    Entity* prober = scene.createEntity("Prober");
    prober->getTransform()->setLocalPosition({4, 4.5f, 0});
    addGameComponent(prober, "SampleGame.Prober", nlohmann::json::object());
    Entity* crate = scene.createEntity("Crate");
    addCube(crate, "Crate Wood", {0.6f, 0.4f, 0.2f, 1.0f}, 0.7f);
    crate->getTransform()->setLocalPosition({6, 1.5f, 0});
    scene.createEntity("Walker")->getTransform()->setLocalPosition({4, 1.1f, 4});

    Entity* limp = scene.createEntity("Limp");
    limp->getTransform()->setLocalPosition({-4, 0, -4});
    addGameComponent(limp, "SampleGame.Limp", nlohmann::json::object());

    Entity* car = scene.createEntity("Car");
    car->getTransform()->setLocalPosition({0, 1.0f, 90.0f});
    car->addComponent<PhysicsCollider>()->setSize({1.8f, 0.6f, 4.0f});
    auto* body = car->addComponent<Rigidbody>();
    body->setType(RigidbodyType::Dynamic);
    body->setMass(1500.0f);
    addGameComponent(car, "SampleGame.Driver", nlohmann::json::object());

    Entity* radio = scene.createEntity("Radio");
    radio->getTransform()->setLocalPosition({2, 1, -2});
    auto* source = radio->addComponent<AudioSource>();
    source->filePath = blipPath;
    source->looping = true;
    Entity* speaker = scene.createEntity("Speaker");
    speaker->getTransform()->setLocalPosition({2, 1, -3});
    addGameComponent(speaker, "SampleGame.Speaker", nlohmann::json::object());

    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Camera>();
    camera->getTransform()->setLocalPosition({0, 4, 12});
    camera->getTransform()->lookAt({0, 1, 0});
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Light>()->intensity = 3.0f;
    sun->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// The sample module's render resources: a floor, the "Crate" (a unit cube with a white material that
// "Painter" gives its checker texture), "Crowd" drawing 100 crates of that mesh and material in a grid behind
// it, "MeshMaker" building its striped 1 m quad, "Sparks" with its ring of particles, a camera and a sun.
bool writeModuleRenderScene(const std::string& path)
{
    using namespace Solvarin;
    SampleScene scene("ModuleRender");
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.5f, 0});
    floor->getTransform()->setLocalScale({40, 1, 40});
    Entity* crate = scene.createEntity("Crate");
    addCube(crate, "Crate Paint", {1.0f, 1.0f, 1.0f, 1.0f}, 0.8f);
    crate->getTransform()->setLocalPosition({3, 0.5f, 3.5f});
    addGameComponent(crate, "SampleGame.Painter", nlohmann::json::object());
    Entity* crowd = scene.createEntity("Crowd");
    crowd->getTransform()->setLocalPosition({0, 0, -6});
    addGameComponent(crowd, "SampleGame.Crowd", nlohmann::json::object());
    Entity* maker = scene.createEntity("MeshMaker");
    maker->getTransform()->setLocalPosition({-2.4f, 3.0f, 6.8f});
    addGameComponent(maker, "SampleGame.MeshMaker", nlohmann::json::object());
    Entity* sparks = scene.createEntity("Sparks");
    sparks->getTransform()->setLocalPosition({0, 0.3f, 5});
    addGameComponent(sparks, "SampleGame.Sparks", nlohmann::json::object());
    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Camera>();
    camera->getTransform()->setLocalPosition({0, 6, 10});
    camera->getTransform()->lookAt({0, 0, -4});
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Light>()->intensity = 3.0f;
    sun->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// The module view sample: a 20 m floor (top at y = 0), "Main Camera" looking away from the origin, "Camera
// Rig" (a second camera looking down at the origin from 3.5 m up and 3.5 m back, with "CameraRig", which makes
// it the game view's camera and grays it), "Lamp" 3 m above the origin (with "Lamp": a spot light, and a dark
// 1 m decal it projects onto the floor below), "Optics", "Hud", a red crate and a sun.
bool writeModuleViewScene(const std::string& path)
{
    using namespace Solvarin;
    SampleScene scene("ModuleView");
    // Lens and exposure values of its own, for "Optics" to read back; the effects themselves stay off.
    ScenePostProcessSettings& post = scene.getSettings().postProcess;
    post.dofFocusDistance = 4.95f;
    post.dofAperture = 4.0f;
    post.vignetteIntensity = 0.2f;
    scene.getSettings().environment.exposureEV = 0.25f;
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.5f, 0});
    floor->getTransform()->setLocalScale({20, 1, 20});
    floor->addComponent<PhysicsCollider>();
    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Camera>();
    camera->getTransform()->setLocalPosition({0, 4, 9});
    camera->getTransform()->lookAt({0, 3, 20});

    Entity* rig = scene.createEntity("Camera Rig");
    rig->addComponent<Camera>();
    rig->getTransform()->setLocalPosition({0, 3.5f, 3.5f});
    rig->getTransform()->lookAt({0, 0, 0});
    addGameComponent(rig, "SampleGame.CameraRig", nlohmann::json::object());

    Entity* lamp = scene.createEntity("Lamp");
    lamp->getTransform()->setLocalPosition({0, 3, 0.2f});
    lamp->getTransform()->lookAt({0, 0, 0});
    addGameComponent(lamp, "SampleGame.Lamp", nlohmann::json::object());

    addGameComponent(scene.createEntity("Optics"), "SampleGame.Optics", nlohmann::json::object());
    // Last, so the others have acted in the frame it shows its document modally.
    addGameComponent(scene.createEntity("Hud"), "SampleGame.Hud", nlohmann::json::object());

    Entity* crate = scene.createEntity("Crate");
    addCube(crate, "Crate Red", {0.8f, 0.2f, 0.2f, 1.0f}, 0.7f);
    crate->getTransform()->setLocalPosition({-1.6f, 0.4f, -1.2f});
    crate->getTransform()->setLocalScale({0.8f, 0.8f, 0.8f});
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Light>()->intensity = 1.5f;
    sun->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// The menu stage of the front end: a menu camera, a flame, a rain audio source and the "Player" with `Health`
// and its gameplay camera. The player also owns the sample's recovery and HUD services; `keys` receives the
// presentation keys naming these entities.
bool writeFrontEndScene(const std::string& path, Solvarin::ProjectSettings::RuntimePresentation& keys)
{
    using namespace Solvarin;
    SampleScene scene("FrontEnd");
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.45f, 0.45f, 0.5f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.5f, 0});
    floor->getTransform()->setLocalScale({16, 1, 16});
    Entity* player = scene.createEntity("Player");
    player->getTransform()->setLocalPosition({0, 1.0f, 4});
    player->addComponent<Health>()->setDestroyOnDeath(false);
    Entity* gameplayCamera = scene.createEntity("Gameplay Camera");
    gameplayCamera->getTransform()->setParent(player->getTransform(), false);
    gameplayCamera->getTransform()->setLocalPosition({0, 0.6f, 0});
    gameplayCamera->addComponent<Camera>();
    Entity* menuCamera = scene.createEntity("Menu Camera");
    menuCamera->getTransform()->setLocalPosition({2.5f, 1.6f, 3.5f});
    menuCamera->getTransform()->lookAt({0, 0.4f, 0});
    menuCamera->addComponent<Camera>();
    Entity* flame = scene.createEntity("Flame");
    addCube(flame, "Flame", {1.0f, 0.55f, 0.15f, 1.0f}, 1.0f);
    flame->getTransform()->setLocalPosition({0, 0.3f, 0});
    flame->getTransform()->setLocalScale({0.3f, 0.6f, 0.3f});
    Entity* rain = scene.createEntity("Rain Audio");
    rain->getTransform()->setLocalPosition({0, 3, 0});
    auto* source = rain->addComponent<AudioSource>();
    source->filePath = "Audio/UI/click.wav";
    source->looping = true;
    source->spatial = false;
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Light>()->intensity = 1.5f;
    sun->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({-0.9f, 0.4f, 0.0f}));
    keys.gameplayCamera = gameplayCamera->getUUIDString();
    keys.menuCamera = menuCamera->getUUIDString();
    keys.flame = flame->getUUIDString();
    keys.rainAudio = rain->getUUIDString();
    keys.recoveryOwner = player->getUUIDString();
    keys.recoveryService = "SampleGame.Recovery";
    keys.hudOwner = player->getUUIDString();
    keys.hudService = "SampleGame.Hud";
    return scene.save(path);
}

// The HUD document "SampleGame.Hud" opens: a score line, the list it fills and a resume button.
std::string hudRml()
{
    return "<rml>\n"
           "<head><title>Sample HUD</title></head>\n"
           "<body id=\"hud\">\n"
           "  <div id=\"score\">Score 0</div>\n"
           "  <div id=\"items\"></div>\n"
           "  <button id=\"resume\" data-action=\"resume\">Resume</button>\n"
           "</body>\n"
           "</rml>\n";
}

// The runtime UI document of the sample: every element the runtime UI drives, as plain screens that show
// only while they carry "visible", with the English texts that its Turkish table translates.
struct UINode {
    std::string tag;
    std::string id;
    std::string text;
    std::string cls;
    std::vector<UINode> children;
    /// Written as they are after the class, e.g. `data-project-ui`.
    std::string attributes = {};
};

UINode node(std::string tag, std::string id, std::string text = {}, std::string cls = {}, std::vector<UINode> children = {})
{
    return {std::move(tag), std::move(id), std::move(text), std::move(cls), std::move(children)};
}

UINode box(std::string id, std::vector<UINode> children, std::string cls = {})
{
    return node("div", std::move(id), {}, std::move(cls), std::move(children));
}

UINode button(std::string id, std::string text)
{
    return node("button", std::move(id), std::move(text));
}

// A row that steps a value: label, "<" and ">" around its value element.
UINode stepRow(const std::string& key, const std::string& label)
{
    return box({}, {node("span", {}, label, "label"), button("settings-" + key + "-down", "&lt;"),
                       node("span", "settings-" + key + "-value", {}, "value"), button("settings-" + key + "-up", "&gt;")},
        "row");
}

// An on/off row: the toggle element itself shows the state.
UINode toggleRow(const std::string& key, const std::string& label)
{
    return box({}, {node("span", {}, label, "label"), node("button", "settings-" + key, {}, "toggle")}, "row");
}

void writeNode(std::string& out, const UINode& n, int depth)
{
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    out += indent + "<" + n.tag;
    if (!n.id.empty())
        out += " id=\"" + n.id + "\"";
    if (!n.cls.empty())
        out += " class=\"" + n.cls + "\"";
    if (!n.attributes.empty())
        out += " " + n.attributes;
    if (n.children.empty()) {
        out += ">" + n.text + "</" + n.tag + ">\n";
        return;
    }
    out += ">\n";
    if (!n.text.empty())
        out += indent + "  " + n.text + "\n";
    for (const UINode& child : n.children)
        writeNode(out, child, depth + 1);
    out += indent + "</" + n.tag + ">\n";
}

std::vector<UINode> runtimeScreens()
{
    std::vector<UINode> screens;
    screens.push_back(box("cinematic-letterbox", {}, "screen cinematic"));
    screens.push_back(box("cinematic-fade", {}, "screen cinematic"));
    screens.push_back(box("cinematic-flash", {}, "screen cinematic"));
    screens.push_back(box("cinematic-subtitle", {node("span", "cinematic-subtitle-text")}, "screen"));
    screens.push_back(box("prompt", {node("span", "prompt-key", "E", "keycap"), node("span", "prompt-text", "Interact")},
        "screen"));

    screens.push_back(box("runtime-main-menu",
        {box("menu-shell",
             {node("h1", {}, "SAMPLE PROJECT"), button("menu-continue", "CONTINUE"), button("menu-new-game", "NEW GAME"),
                 button("menu-load-game", "LOAD GAME"), button("menu-settings", "SETTINGS"), button("menu-quit", "QUIT")},
             "panel"),
            box("menu-entry", {node("span", "menu-entry-prompt", "PRESS ANY KEY"), box("menu-entry-pulse", {})}),
            box("menu-controls", {}, "controls")},
        "screen"));

    screens.push_back(box("runtime-pause",
        {box("pause-panel",
             {node("h1", {}, "PAUSED"), button("pause-resume", "RESUME"), button("pause-settings", "SETTINGS"),
                 button("pause-main-menu", "MAIN MENU"), box("pause-controls", {}, "controls")},
             "panel"),
            box("pause-return-confirm",
                {node("p", {}, "Return to the main menu?"), button("pause-confirm-cancel", "CANCEL"),
                    button("pause-confirm-return", "RETURN"), box("pause-confirm-controls", {}, "controls")},
                "screen panel confirm")},
        "screen"));

    // The display page holds the controls the settings screen selects on its first page, in that order.
    const std::vector<UINode> display = {stepRow("resolution", "Resolution"), stepRow("preset", "Quality preset"),
        stepRow("scale", "Render scale"), toggleRow("metalfx", "Upscaling"),
        node("p", "settings-metalfx-hint", "Upscaling renders fewer pixels and sharpens the result."),
        box("settings-metalfx-card", {node("span", "settings-metalfx-route", "Temporal")}),
        stepRow("texture", "Texture quality"),
        node("p", "settings-texture-hint", "Texture quality applies at the next scene load."),
        stepRow("aniso", "Anisotropic filtering"), stepRow("msaa", "Anti-aliasing"),
        toggleRow("post", "Post-processing")};
    std::vector<UINode> graphics;
    const std::pair<const char*, const char*> graphicsRows[] = {{"shadow", "Shadow quality"},
        {"shadowres", "Shadow resolution"}, {"ssao", "Ambient occlusion"}, {"ssr", "Screen-space reflections"},
        {"ssrq", "Reflection quality"}, {"fog", "Fog"}, {"fogq", "Fog quality"}, {"bloom", "Bloom"},
        {"fxaa", "Edge smoothing"}, {"motionblur", "Motion blur"}, {"dof", "Depth of field"},
        {"vignette", "Vignette"}, {"filmgrain", "Film grain"}, {"chromatic", "Chromatic aberration"}};
    const std::string toggles[] = {"ssao", "ssr", "fog", "bloom", "fxaa", "motionblur", "dof", "vignette",
        "filmgrain", "chromatic"};
    for (const auto& [key, label] : graphicsRows) {
        const bool toggle = std::find(std::begin(toggles), std::end(toggles), key) != std::end(toggles);
        graphics.push_back(toggle ? toggleRow(key, label) : stepRow(key, label));
    }
    const std::vector<UINode> audio = {
        stepRow("master", "Master volume"), stepRow("music", "Music volume"), stepRow("sfx", "Effects volume")};
    const std::vector<UINode> controls = {stepRow("mouse-sens", "Mouse sensitivity"),
        stepRow("gamepad-sens", "Gamepad sensitivity"), toggleRow("mouse-invert", "Invert mouse"),
        toggleRow("gamepad-invert", "Invert gamepad"), node("h2", "controls-gamepad-title", "Gamepad"),
        box("controls-gamepad-map", {})};
    const std::vector<UINode> accessibility = {stepRow("language", "Language"),
        box({}, {node("span", {}, "Subtitles", "label"), node("button", "settings-subtitles", {}, "toggle")}, "row")};
    screens.push_back(box("runtime-settings",
        {box({},
            {node("h1", {}, "SETTINGS"), node("span", "settings-title-index"),
                box({},
                    {button("settings-tab-display", "DISPLAY"), button("settings-tab-graphics", "GRAPHICS"),
                        button("settings-tab-audio", "AUDIO"), button("settings-tab-controls", "CONTROLS"),
                        button("settings-tab-accessibility", "ACCESSIBILITY")},
                    "tabs"),
                box("settings-page-display", display, "page"), box("settings-page-graphics", graphics, "page"),
                box("settings-page-audio", audio, "page"), box("settings-page-controls", controls, "page"),
                box("settings-page-accessibility", accessibility, "page"), button("settings-back", "BACK"),
                box("settings-controls", {}, "controls")},
            "panel")},
        "screen"));

    screens.push_back(box("inventory",
        {box({},
            {box({}, {button("tab-items", "ITEMS"), button("tab-documents", "DOCUMENTS"), button("tab-map", "MAP")},
                 "tabs"),
                box("items-page",
                    {box("item-grid", {}),
                        box("item-detail",
                            {node("span", "item-category"), node("h2", "item-name"), node("span", "item-quantity"),
                                node("p", "item-description"), node("p", "item-status"),
                                box("item-actions",
                                    {button("item-use", "USE"), button("item-examine", "EXAMINE"),
                                        button("item-move", "MOVE"), button("item-discard", "DISCARD")})})},
                    "page"),
                box("documents-page",
                    {box("document-list", {}),
                        box("journal-preview",
                            {node("h2", "journal-title"), node("span", "journal-subtitle"), node("p", "journal-body")})},
                    "page"),
                box("map-page", {}, "page"), box("inventory-controls", {}, "controls")},
            "panel")},
        "screen"));

    screens.push_back(box("quick-use",
        {box("quick-use-drawer",
            {node("h2", {}, "QUICK USE"), box("quick-use-grid", {}), node("span", "quick-use-name"),
                node("p", "quick-use-status"), button("quick-use-confirm", "USE"),
                box("quick-use-controls", {}, "controls")},
            "panel")},
        "screen"));

    std::vector<UINode> keypad = {node("h2", {}, "SAFE"), node("div", "safe-code-display"), node("p", "safe-status")};
    for (int digit = 0; digit <= 9; ++digit)
        keypad.push_back(button("safe-key-" + std::to_string(digit), std::to_string(digit)));
    keypad.push_back(button("safe-clear", "CLEAR"));
    keypad.push_back(button("safe-confirm", "ENTER"));
    keypad.push_back(box("safe-controls", {}, "controls"));
    screens.push_back(box("safe-code", {box({}, keypad, "panel")}, "screen"));

    screens.push_back(box("chess-puzzle",
        {box({},
            {node("h2", {}, "CHESS PUZZLE"), box("chess-board", {}), box("chess-piece-strip", {}),
                box("chess-status-frame", {node("span", "chess-status")}), box("chess-controls", {}, "controls")},
            "panel")},
        "screen"));

    screens.push_back(box("piano-performance",
        {box({},
            {node("h2", {}, "PIANO"), box("piano-keyboard", {}), node("span", "piano-note-readout"),
                node("span", "piano-velocity-readout"), node("span", "piano-sustain-readout"),
                node("p", "piano-puzzle-status"), box("piano-controls", {}, "controls")},
            "panel")},
        "screen"));

    std::vector<UINode> save = {node("h2", "radio-save-title", "SAVE GAME"), node("span", "radio-save-subtitle"),
        node("span", "radio-save-location-label", "LOCATION"), node("span", "radio-save-station")};
    for (int slot = 0; slot < 3; ++slot)
        save.push_back(button("radio-save-slot-" + std::to_string(slot), "Empty slot"));
    save.push_back(node("p", "radio-save-status"));
    save.push_back(button("radio-save-delete", "DELETE"));
    save.push_back(box("radio-save-controls", {}, "controls"));
    screens.push_back(box("radio-save", {box({}, save, "panel")}, "screen"));

    screens.push_back(box("inspection",
        {box({},
            {node("span", "inspection-kicker"), node("h2", "inspection-title"), node("p", "inspection-description"),
                box("inspection-controls", {}, "controls")},
            "panel")},
        "screen"));

    screens.push_back(box("document-reader",
        {box({},
            {node("h2", "document-title"), node("span", "document-subtitle"),
                box("document-scroll", {node("p", "document-body"), node("p", "document-emphasis")}),
                box("document-controls", {}, "controls")},
            "panel")},
        "screen"));

    // The project-UI section: the elements the project's HUD service may write.
    UINode projectUI = box("project-hud", {node("span", "hud-objective", {}, "objective")}, "project-hud");
    projectUI.attributes = "data-project-ui=\"1\"";
    screens.push_back(std::move(projectUI));
    return screens;
}

std::string runtimeRml()
{
    std::string out = "<rml>\n<head>\n  <title>Sample Runtime UI</title>\n"
                      "  <link type=\"text/rcss\" href=\"Runtime.rcss\"/>\n</head>\n<body id=\"runtime-ui\">\n";
    for (const UINode& screen : runtimeScreens())
        writeNode(out, screen, 1);
    return out + "</body>\n</rml>\n";
}

std::string runtimeRcss()
{
    return R"(body {
  font-family: "Solvarin UI";
  font-size: 18dp;
  color: #ece4d0;
  width: 100%;
  height: 100%;
}
.screen { display: none; }
.screen.visible { display: block; }
.cinematic { position: absolute; left: 0; top: 0; width: 100%; height: 100%; background-color: #000000; }
#prompt { position: absolute; left: 40%; top: 80%; padding: 8dp 16dp; background-color: #101218cc; }
.keycap { padding: 2dp 8dp; margin-right: 8dp; border: 1dp #ece4d0; }
.panel { position: absolute; left: 30%; top: 20%; width: 40%; padding: 24dp; background-color: #2b303cee; }
.confirm { top: 35%; }
h1 { font-size: 36dp; font-weight: bold; margin-bottom: 16dp; }
h2 { font-size: 26dp; font-weight: bold; margin-bottom: 12dp; }
button { display: block; padding: 8dp 16dp; margin-bottom: 8dp; background-color: #3c4354; }
button.selected { background-color: #5d6a86; }
button.unavailable { color: #80858f; background-color: #2c313c; }
.row { display: block; margin-bottom: 6dp; }
.row button { display: inline-block; margin: 0 6dp; }
.label { display: inline-block; width: 50%; }
.page { display: none; }
.page.visible { display: block; }
.tabs button { display: inline-block; margin-right: 6dp; }
.tabs button.active { background-color: #5d6a86; }
.row.controller-selected { background-color: #3c435499; }
.locked { opacity: 0.45; }
#settings-metalfx-card { display: none; }
#settings-metalfx-card.visible { display: block; }
.controls { margin-top: 12dp; font-size: 14dp; }
.item-slot { display: inline-block; position: relative; width: 164dp; height: 130dp; margin: 4dp; background-color: #1d2028; }
.item-slot.selected { background-color: #5d6a86; }
.item-slot.move-origin { opacity: 0.5; }
.slot-icon { position: relative; width: 160dp; height: 106dp; }
.slot-image { position: absolute; }
.slot-icon-generic, .slot-icon-ring, .slot-icon-shaft, .slot-icon-tooth { position: absolute; background-color: #b8a06a; }
.slot-icon-generic { left: 60dp; top: 33dp; width: 40dp; height: 40dp; }
.slot-icon-ring { left: 40dp; top: 40dp; width: 24dp; height: 24dp; }
.slot-icon-shaft { left: 64dp; top: 49dp; width: 50dp; height: 6dp; }
.slot-icon-tooth { left: 100dp; top: 55dp; width: 6dp; height: 10dp; }
.slot-name, .slot-count { display: inline-block; font-size: 12dp; margin-left: 6dp; }
.slot-obsolete-mark { position: absolute; right: 6dp; top: 6dp; font-size: 12dp; }
#item-detail.empty { opacity: 0.4; }
#item-actions { display: none; }
#item-actions.visible { display: block; }
#item-actions button.disabled { color: #80858f; }
.document-entry { display: block; padding: 4dp 8dp; }
.document-entry.selected { background-color: #5d6a86; }
.document-entry-index { margin-right: 8dp; }
#document-reader.terminal .panel { background-color: #0c1a12ee; color: #9fe8b0; }
.terminal-body-heading { font-weight: bold; margin-bottom: 8dp; }
.terminal-body-paragraph { margin-bottom: 8dp; }
.terminal-body-alert { padding: 6dp; border: 1dp #e8c060; margin-bottom: 8dp; }
.terminal-body-alert span { display: block; font-weight: bold; color: #e8c060; }
#document-emphasis { display: none; }
#document-emphasis.visible { display: block; }
.control-gap { display: inline-block; width: 12dp; }
)";
}

// Turkish for each fixed English text of the screens.
std::string runtimeTrJson()
{
    const std::pair<const char*, const char*> entries[] = {
        {"ACCESSIBILITY", "ERİŞİLEBİLİRLİK"}, {"AUDIO", "SES"}, {"Ambient occlusion", "Ortam örtmesi"},
        {"Anisotropic filtering", "Anizotropik filtreleme"}, {"Anti-aliasing", "Kenar yumuşatma"}, {"BACK", "GERİ"},
        {"Bloom", "Parlama"}, {"CANCEL", "İPTAL"}, {"CHESS PUZZLE", "SATRANÇ BULMACASI"}, {"CLEAR", "TEMİZLE"},
        {"CONTINUE", "DEVAM"}, {"CONTROLS", "KONTROLLER"}, {"Chromatic aberration", "Renk sapması"},
        {"DELETE", "SİL"}, {"DISCARD", "AT"}, {"DISPLAY", "EKRAN"}, {"DOCUMENTS", "BELGELER"},
        {"Depth of field", "Alan derinliği"}, {"ENTER", "GİR"}, {"EXAMINE", "İNCELE"},
        {"Edge smoothing", "Kenar düzeltme"}, {"Effects volume", "Efekt sesi"}, {"Empty slot", "Boş yuva"},
        {"Film grain", "Film greni"}, {"Fog", "Sis"}, {"Fog quality", "Sis kalitesi"}, {"GRAPHICS", "GRAFİK"},
        {"Gamepad", "Oyun kumandası"}, {"Gamepad sensitivity", "Kumanda hassasiyeti"}, {"ITEMS", "EŞYALAR"},
        {"Interact", "Etkileşim"}, {"Invert gamepad", "Kumandayı ters çevir"}, {"Invert mouse", "Fareyi ters çevir"},
        {"LOAD GAME", "OYUN YÜKLE"}, {"LOCATION", "KONUM"}, {"Language", "Dil"}, {"MAIN MENU", "ANA MENÜ"},
        {"MAP", "HARİTA"}, {"MOVE", "TAŞI"}, {"Master volume", "Ana ses"}, {"Motion blur", "Hareket bulanıklığı"},
        {"Mouse sensitivity", "Fare hassasiyeti"}, {"Music volume", "Müzik sesi"}, {"NEW GAME", "YENİ OYUN"},
        {"PAUSED", "DURAKLATILDI"}, {"PIANO", "PİYANO"}, {"PRESS ANY KEY", "BİR TUŞA BASIN"},
        {"Post-processing", "Son işleme"}, {"QUICK USE", "HIZLI KULLANIM"}, {"QUIT", "ÇIKIŞ"},
        {"Quality preset", "Kalite ön ayarı"}, {"RESUME", "DEVAM ET"}, {"RETURN", "DÖN"},
        {"Reflection quality", "Yansıma kalitesi"}, {"Render scale", "İşleme ölçeği"}, {"Resolution", "Çözünürlük"},
        {"Return to the main menu?", "Ana menüye dönülsün mü?"}, {"SAFE", "KASA"}, {"SAMPLE PROJECT", "ÖRNEK PROJE"},
        {"SAVE GAME", "OYUNU KAYDET"}, {"SETTINGS", "AYARLAR"}, {"Screen-space reflections", "Ekran alanı yansımaları"},
        {"Shadow quality", "Gölge kalitesi"}, {"Shadow resolution", "Gölge çözünürlüğü"}, {"Subtitles", "Altyazılar"},
        {"Temporal", "Zamansal"}, {"Texture quality", "Doku kalitesi"},
        {"Texture quality applies at the next scene load.", "Doku kalitesi bir sonraki sahne yüklemesinde uygulanır."},
        {"USE", "KULLAN"}, {"Upscaling", "Ölçek büyütme"},
        {"Upscaling renders fewer pixels and sharpens the result.", "Ölçek büyütme daha az piksel çizer ve sonucu keskinleştirir."},
        {"Vignette", "Vinyet"},
    };
    nlohmann::json table = nlohmann::json::object();
    for (const auto& [english, turkish] : entries)
        table[english] = turkish;
    return nlohmann::json {{"translations", table}}.dump(2) + "\n";
}

// A short high tick, 16-bit mono PCM at 22050 Hz.
std::string clickWav()
{
    constexpr uint32_t rate = 22050, count = rate / 40;
    std::string data;
    for (uint32_t i = 0; i < count; ++i) {
        const double fade = 1.0 - static_cast<double>(i) / count;
        const double s = std::sin(2.0 * 3.14159265358979 * 1800.0 * i / rate) * fade * fade * 0.4;
        put16(data, static_cast<uint16_t>(static_cast<int16_t>(s * 32767.0)));
    }
    return monoWav(rate, data);
}

// Two chained quests, the cellar box their objectives point at, a discovery trigger by the well, and the
// Interactions scene's quest, started by its Player and completed by opening its door.
std::string questsJson()
{
    return R"({
  "quests": [
    {
      "id": "SampleGame.FindKey",
      "title": "Find the key",
      "autoStart": true,
      "notifyOnComplete": true,
      "objectives": [
        {"id": "TakeKey", "title": "Take the key from the cellar", "event": "item.acquired",
         "target": "SampleGame.Key", "mapLocations": ["Cellar"], "notifyOnComplete": true}
      ]
    },
    {
      "id": "SampleGame.Escape",
      "title": "Escape",
      "autoStart": true,
      "notifyOnComplete": true,
      "prerequisites": ["SampleGame.FindKey"],
      "objectives": [
        {"id": "OpenDoor", "title": "Open the door", "event": "door.opened", "target": "CellarDoor",
         "notifyOnComplete": true,
         "variants": [
           {"title": "Leave through the cellar",
            "conditions": [{"event": "item.acquired_at", "target": "SampleGame.Key@Cellar"}],
            "mapLocations": ["Cellar"]}
         ]}
      ]
    },
    {
      "id": "SampleGame.OpenDoor",
      "title": "Open the cellar door",
      "notifyOnComplete": true,
      "objectives": [
        {"id": "Unlock", "title": "Unlock the cellar door with its key", "event": "door.opened",
         "target": "SampleGame.Door"}
      ]
    }
  ],
  "mapLocations": [
    {"id": "Cellar", "center": [0, 0, 10], "halfExtents": [3, 2, 3]}
  ],
  "discoveryTriggers": [
    {"event": "location.discovered", "target": "Well", "center": [10, 0, 0], "radius": 2}
  ]
}
)";
}

// The crate the sample's Spawner loads as a prefab: a root "Crate" with a lid and two handles under it.
bool writeCratePrefabScene(const std::string& path)
{
    using Solvarin::Entity;
    SampleScene scene("CratePrefab");
    Entity* crate = scene.createEntity("Crate");
    addCube(crate, "Crate Wood", {0.6f, 0.4f, 0.2f, 1.0f}, 0.7f);
    crate->getTransform()->setLocalPosition({0, 0.5f, 0});
    const struct {
        const char* name;
        Solvarin::Math::Vector3 position;
        Solvarin::Math::Vector3 scale;
    } parts[] = {
        {"Lid", {0, 0.55f, 0}, {1.05f, 0.1f, 1.05f}},
        {"Left Handle", {-0.55f, 0.2f, 0}, {0.1f, 0.1f, 0.4f}},
        {"Right Handle", {0.55f, 0.2f, 0}, {0.1f, 0.1f, 0.4f}},
    };
    for (const auto& part : parts) {
        Entity* child = scene.createEntity(part.name);
        addCube(child, "Crate Wood", {0.5f, 0.3f, 0.15f, 1.0f}, 0.7f);
        child->getTransform()->setParent(crate->getTransform(), false);
        child->getTransform()->setLocalPosition(part.position);
        child->getTransform()->setLocalScale(part.scale);
    }
    return scene.save(path);
}

// Encounter: a floor, "Sleeper" (the humanoid under a capsule character controller with built-in health 50,
// driven by the sample module's dormant "SampleGame.Sleeper"), the first-person "Player" 6 m ahead of it in
// plain view, "Warden" (an empty entity with "SampleGame.Warden", which scripts the sleeper), the cells
// "Near Room" around both and "Far Room" 30 m beyond, a sun and a camera. False when the humanoid does not
// import.
bool writeEncounterScene(const std::string& path, const std::string& humanoidPath)
{
    using namespace Solvarin;
    SampleScene scene("Encounter");
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.5f, -7});
    floor->getTransform()->setLocalScale({20, 1, 20});
    floor->addComponent<PhysicsCollider>();

    Entity* sleeper = scene.createEntity("Sleeper");
    sleeper->getTransform()->setLocalPosition({0, 0.92f, -4});
    auto* capsule = sleeper->addComponent<PhysicsCollider>();
    capsule->setShapeType(PhysicsCollider::ShapeType::Capsule);
    capsule->setRadius(0.3f);
    capsule->setHeight(1.8f);
    auto* body = sleeper->addComponent<CharacterController>();
    body->radius = 0.3f;
    body->height = 1.8f;
    auto* health = sleeper->addComponent<Health>();
    health->setMaxHealth(50);
    health->restoreCurrentHealth(50);
    health->setDestroyOnDeath(false);
    sleeper->attachComponent(GameComponent::fromRecord({{"type", "SampleGame.Sleeper"}}));
    Entity* model = scene.importModel(humanoidPath, "Humanoid");
    if (!model)
        return false;
    model->getTransform()->setParent(sleeper->getTransform(), false);
    model->getTransform()->setLocalPosition({0, -0.9f, 0});

    if (!addFirstPersonPlayer(scene, humanoidPath, {0, 1.02f, -10}))
        return false;
    const auto addRoom = [&](const char* name, float centreZ, float depth) {
        Entity* room = scene.createEntity(name);
        room->getTransform()->setLocalPosition({0, 1.5f, centreZ});
        room->addComponent<VisibilityCell>()->size = {20, 3, depth};
        return room;
    };
    addRoom("Near Room", -7, 14);
    Entity* farRoom = addRoom("Far Room", -44, 10);
    // Navigation names a cell by its entity's UUID text: the warden is told which one the far room is.
    Entity* warden = scene.createEntity("Warden");
    addGameComponent(warden, "SampleGame.Warden", {{"farRoom", farRoom->getUUIDString()}});

    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Camera>();
    camera->getTransform()->setLocalPosition({4, 3, 2});
    camera->getTransform()->lookAt({0, 1, -7});
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Light>()->intensity = 3.0f;
    sun->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// The shooting range: the player of the Player scene armed with the module's "SampleGame.Pistol" (a pistol
// mesh under its body), the Creatures zombie 5 m ahead with "LeftForeArmZone" (a small flesh collider on
// layer 1 kept on the left forearm, and a hit zone of region 3, multiplier 1, critical) and a stone "Wall" to
// the right on layer 1 too, the only layer the pistol's shots test. False when the humanoid does not import.
bool writeShootingScene(const std::string& path, const std::string& humanoidPath)
{
    using namespace Solvarin;
    SampleScene scene("Shooting");
    Entity* floor = scene.createEntity("Floor");
    addCube(floor, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    floor->getTransform()->setLocalPosition({0, -0.5f, -5});
    floor->getTransform()->setLocalScale({20, 1, 20});
    floor->addComponent<PhysicsCollider>();

    Entity* player = addFirstPersonPlayer(scene, humanoidPath, {0, 1.02f, 0}, "SampleGame.Pistol");
    if (!player)
        return false;
    Entity* pistol = scene.createEntity("Pistol");
    addCube(pistol, "Gunmetal", {0.2f, 0.2f, 0.22f, 1.0f}, 0.4f);
    pistol->getTransform()->setParent(player->getTransform(), false);
    pistol->getTransform()->setLocalPosition({0.2f, 0.45f, -0.45f});
    pistol->getTransform()->setLocalScale({0.05f, 0.1f, 0.25f});

    Entity* zombie = addZombie(scene, humanoidPath, -5);
    if (!zombie)
        return false;
    Entity* zone = scene.createEntity("LeftForeArmZone");
    zone->getTransform()->setParent(zombie->getTransform(), false);
    zone->getTransform()->setLocalScale({0.12f, 0.12f, 0.12f});
    auto* zoneCollider = zone->addComponent<PhysicsCollider>();
    zoneCollider->autoFitOnCreate = false;
    zoneCollider->setCollisionLayer(1);
    zoneCollider->surfaceId = PhysicsCollider::SurfaceType::Flesh;
    auto* grip = zone->addComponent<BoneAttachment>();
    grip->boneName = "mixamorig:LeftForeArm";
    addGameComponent(zone, "SampleGame.HitZone", {{"region", 3}, {"multiplier", 1.0}, {"critical", 1}});

    Entity* wall = scene.createEntity("Wall");
    addCube(wall, "Stone", {0.55f, 0.55f, 0.6f, 1.0f}, 0.9f);
    wall->getTransform()->setLocalPosition({4, 1.5f, -5});
    wall->getTransform()->setLocalScale({1, 3, 6});
    auto* wallCollider = wall->addComponent<PhysicsCollider>();
    wallCollider->setCollisionLayer(1);
    wallCollider->surfaceId = PhysicsCollider::SurfaceType::Stone;

    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Light>()->intensity = 3.0f;
    sun->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// A small cooked plume: a rising column of smoke over a flickering flame at its base, 24 frames at 24 fps
// in a 2 x 3 x 2 m box, written through the volume frame format (no OpenVDB needed). Returns the manifest.
std::string writeVolumePlume(const fs::path& folder)
{
    constexpr uint32_t rx = 32, ry = 48, rz = 32, frames = 24;
    nlohmann::json records = nlohmann::json::array();
    for (uint32_t f = 0; f < frames; ++f) {
        const float phase = 6.2831853f * static_cast<float>(f) / frames;
        std::vector<uint16_t> dense(size_t(rx) * ry * rz * 4, 0);
        for (uint32_t z = 0; z < rz; ++z)
            for (uint32_t y = 0; y < ry; ++y)
                for (uint32_t x = 0; x < rx; ++x) {
                    const float h = (y + 0.5f) / ry;
                    // The column sways and widens as it rises.
                    const float cx = 0.5f + 0.08f * std::sin(phase + h * 5.0f) * h;
                    const float cz = 0.5f + 0.06f * std::cos(phase * 2.0f + h * 4.0f) * h;
                    const float dx = (x + 0.5f) / rx - cx, dz = (z + 0.5f) / rz - cz;
                    const float radius = 0.2f + 0.26f * h;
                    const float r = std::sqrt(dx * dx + dz * dz) / radius;
                    if (r >= 1.0f || h > 0.92f)
                        continue;
                    const float billow = 0.75f + 0.25f * std::sin(h * 23.0f - phase * 3.0f + dx * 17.0f);
                    const float density = (1.0f - r * r) * billow * std::min(1.0f, (0.92f - h) * 6.0f) * 0.9f;
                    const float flame = std::max(0.0f, 1.0f - h / (0.3f + 0.05f * std::sin(phase * 3.0f)))
                        * (1.0f - r) * 1.5f;
                    uint16_t* v = &dense[((size_t(z) * ry + y) * rx + x) * 4];
                    v[0] = Solvarin::VolumeFormat::floatToHalf(density);
                    v[1] = Solvarin::VolumeFormat::floatToHalf(flame);
                    v[2] = Solvarin::VolumeFormat::floatToHalf(std::min(1.0f, flame));
                }
        std::vector<uint8_t> file;
        std::string error;
        const std::string name = "frames/Plume_" + std::to_string(f) + ".svf";
        if (!Solvarin::VolumeFrameBuilder::build(rx, ry, rz, dense, true, file, error)
            || !writeText(folder / name, std::string(file.begin(), file.end())))
            return {};
        Solvarin::VolumeFormat::Header header;
        Solvarin::VolumeFormat::decodeHeader(file.data(), file.size(), header);
        records.push_back({{"file", name}, {"emission", 0.75 + 0.25 * std::sin(phase * 3.0)},
            {"residentBytes", header.payloadBytes}, {"bricks", header.activeBrickCount}});
    }
    const nlohmann::json manifest = {{"format", "SolvarinVolume"}, {"version", 1}, {"fps", 24},
        {"boundsMin", {-1, 0, -1}}, {"boundsMax", {1, 3, 1}}, {"resolution", {rx, ry, rz}},
        {"sourceOrigin", {0, 0, 0}}, {"frames", records}};
    const fs::path path = folder / "Plume.svol";
    return writeText(path, manifest.dump(2) + "\n") ? path.string() : std::string();
}

// The plume on a floor, lit by a point light that follows each frame's emission, seen by a camera.
bool writeVolumeScene(const std::string& path, const std::string& plume)
{
    using Solvarin::Entity;
    SampleScene scene("Volume");
    Entity* floor = scene.createEntity("Floor");
    floor->addComponent<Solvarin::PrimitiveMesh>()->type = Solvarin::PrimitiveMesh::Type::Plane;
    auto* floorRenderer = floor->addComponent<Solvarin::MeshRenderer>();
    floorRenderer->setMesh(Solvarin::Mesh::CreatePlane(10.0f, 10.0f, 1, 1));
    auto paint = Solvarin::Material::CreateDefault();
    paint->name = "Floor";
    paint->albedo = {0.35f, 0.36f, 0.4f, 1.0f};
    paint->roughness = 0.9f;
    floorRenderer->setMaterial(paint);
    Entity* glow = scene.createEntity("Plume Light");
    auto* light = glow->addComponent<Solvarin::Light>();
    light->type = Solvarin::Light::Type::Point;
    light->color = {1.0f, 0.55f, 0.25f};
    light->range = 8.0f;
    light->intensity = 0.0f;
    glow->getTransform()->setLocalPosition({0.0f, 0.6f, 0.0f});
    Entity* plumeEntity = scene.createEntity("Plume");
    auto* effect = plumeEntity->addComponent<Solvarin::VolumeEffect>();
    effect->asset = plume;
    effect->densityScale = 10.0f;
    effect->emissionStrength = 6.0f;
    effect->lightIntensity = 12.0f;
    effect->raySteps = 96;
    effect->shadowSteps = 6;
    effect->linkedLight = glow->getUUID().toString();
    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Solvarin::Camera>();
    camera->getTransform()->setLocalPosition({0.0f, 1.5f, 4.5f});
    camera->getTransform()->lookAt({0.0f, 1.4f, 0.0f});
    Entity* sun = scene.createEntity("Directional Light");
    sun->addComponent<Solvarin::Light>()->intensity = 1.5f;
    sun->getTransform()->setLocalRotation(Solvarin::Math::Quaternion::FromEulerAngles({-0.8f, 0.5f, 0.0f}));
    return scene.save(path);
}

// The asset files this tool writes, under Assets.
const char* const kSampleAssets[] = {"Textures/Checker.png", "Textures/Sky.hdr", "Models/Crate.obj",
    "Audio/Blip.wav", "Models/Rig.gltf", "Models/Humanoid.gltf", "Models/Arm.gltf", "Chess/knight.png",
    "Icons/key.png", "Audio/UI/click.wav", "Volumes/Plume/Plume.svol"};

// Each asset's meta file as the asset registry writes it, its GUID derived from the asset's path, then the
// registry reads them again: the scenes refer to the assets by these GUIDs.
bool writeAssetMetas(const fs::path& assets)
{
    auto& registry = Solvarin::AssetDatabase::getInstance();
    for (const char* file : kSampleAssets) {
        Solvarin::AssetRecord record;
        if (!registry.isAssetFile(fs::path(file).extension().string(), record.type))
            return false;
        record.guid = identityFor(std::string("asset\n") + file).toString();
        if (!registry.saveMeta(registry.metaPathForAsset((assets / file).string()), record))
            return false;
    }
    registry.rescan();
    return true;
}

// Why this tool must not write the sample called `projectName` into `folder`, or empty when it may: a
// folder that holds another project, or files but no project, or that it cannot write into. Checked
// before anything in the folder changes.
std::string refusal(
    const fs::path& folder, const std::string& projectName, const std::vector<fs::path>& subfolders)
{
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (fs::exists(status)) {
        if (!fs::is_directory(status))
            return "it is not a folder";
        const fs::path projectFile = folder / "Project.sproj";
        if (fs::exists(fs::symlink_status(projectFile, ec))) {
            std::vector<uint8_t> bytes;
            nlohmann::json document;
            using Solvarin::FileReadStatus;
            if (Solvarin::ReadDiskFileBytes(projectFile.string(), bytes, 1 << 20) == FileReadStatus::Read)
                document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
            if (!document.is_object() || !document.contains("name") || !document["name"].is_string())
                return "its Project.sproj is not a readable project file";
            const std::string name = document["name"];
            if (name != projectName)
                return "it holds the project \"" + name + "\", not " + projectName;
        } else if (!fs::is_empty(folder, ec)) {
            return "it holds files but no project";
        }
    }
    // The folder itself, or the nearest folder above it that exists, and the folders below it that the
    // sample's files go into.
    fs::path existing = fs::absolute(folder, ec);
    while (!fs::exists(fs::status(existing, ec)) && existing.parent_path() != existing)
        existing = existing.parent_path();
    std::vector<fs::path> writable {existing};
    for (const fs::path& sub : subfolders)
        if (fs::is_directory(folder / sub, ec))
            writable.push_back(folder / sub);
    for (const fs::path& at : writable) {
        if (!fs::is_directory(fs::status(at, ec)))
            return at.string() + " is not a folder";
        if (access(at.c_str(), W_OK | X_OK) != 0)
            return at.string() + " is not writable (" + std::strerror(errno) + ")";
    }
    return {};
}

// The sample folder `folder` refused with its reason on one line; false when it may be written.
bool refused(const char* folder, const std::string& projectName, const std::vector<fs::path>& subfolders)
{
    const std::string reason = refusal(folder, projectName, subfolders);
    if (reason.empty())
        return false;
    std::fprintf(stderr, "sample_project_writer: cannot write the sample into %s: %s\n", folder, reason.c_str());
    return true;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--spatial") {
        if (refused(argv[2], "Spatial Sample", {"Scenes", "Tasks"}))
            return 1;
        if (!writeSpatialSample(argv[2])) {
            std::fprintf(stderr, "sample_project_writer: cannot write the spatial sample in %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: sample_project_writer <project folder>\n"
                             "       sample_project_writer --spatial <project folder>\n");
        return 2;
    }
    std::vector<fs::path> subfolders {"Assets", "Scenes", "UI"};
    for (const char* file : kSampleAssets)
        subfolders.push_back((fs::path("Assets") / file).parent_path());
    if (refused(argv[1], "Sample Project", subfolders))
        return 1;
    Solvarin::ModuleHost::ExecutionScope scope;
    auto& manager = Solvarin::ProjectManager::getInstance();
    auto project = manager.createProject(argv[1], "Sample Project");
    if (!project) {
        std::fprintf(stderr, "sample_project_writer: cannot create a project in %s\n", argv[1]);
        return 1;
    }
    const fs::path assets = project->assetsPath;
    const std::string plume = writeVolumePlume(assets / "Volumes/Plume");
    const bool written = writeCheckerPng(assets / "Textures/Checker.png")
        && writeSkyHdr(assets / "Textures/Sky.hdr") && writeText(assets / "Models/Crate.obj", cubeObj())
        && writeText(assets / "Audio/Blip.wav", blipWav()) && writeText(assets / "Models/Rig.gltf", armGltf())
        && writeText(assets / "Models/Humanoid.gltf", humanoidGltf())
        && writeText(assets / "Models/Arm.gltf", motionArmGltf())
        && writeKnightPng(assets / "Chess/knight.png") && writeKeyIconPng(assets / "Icons/key.png") && writeText(assets / "Audio/UI/click.wav", clickWav())
        && !plume.empty() && writeAssetMetas(assets);
    if (!written) {
        std::fprintf(stderr, "sample_project_writer: cannot write the sample assets\n");
        return 1;
    }

    const std::string scenePath = (fs::path(project->scenesPath) / "Main.sscene").string();
    if (!writeMainScene(scenePath)) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", scenePath.c_str());
        return 1;
    }
    const std::string physicsPath = (fs::path(project->scenesPath) / "Physics.sscene").string();
    if (!writePhysicsScene(physicsPath)) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", physicsPath.c_str());
        return 1;
    }
    const std::string vehiclesPath = (fs::path(project->scenesPath) / "Vehicles.sscene").string();
    if (!writeVehiclesScene(vehiclesPath)) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", vehiclesPath.c_str());
        return 1;
    }
    const std::string lightingPath = (fs::path(project->scenesPath) / "Lighting.sscene").string();
    if (!writeLightingScene(lightingPath, assets / "Textures/Checker.png")) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", lightingPath.c_str());
        return 1;
    }
    const std::string inspectorsPath = (fs::path(project->scenesPath) / "Inspectors.sscene").string();
    if (!writeInspectorsScene(inspectorsPath, (assets / "Models/Rig.gltf").string())) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", inspectorsPath.c_str());
        return 1;
    }
    const std::string playerPath = (fs::path(project->scenesPath) / "Player.sscene").string();
    if (!writePlayerScene(playerPath, (assets / "Models/Humanoid.gltf").string())) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", playerPath.c_str());
        return 1;
    }
    const std::string modulesPath = (fs::path(project->scenesPath) / "Modules.sscene").string();
    if (!writeModulesScene(modulesPath)) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", modulesPath.c_str());
        return 1;
    }
    const std::string creaturesPath = (fs::path(project->scenesPath) / "Creatures.sscene").string();
    if (!writeCreaturesScene(creaturesPath, (assets / "Models/Humanoid.gltf").string())) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", creaturesPath.c_str());
        return 1;
    }
    const std::string devicesPath = (fs::path(project->scenesPath) / "Devices.sscene").string();
    if (!writeDevicesScene(devicesPath)) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", devicesPath.c_str());
        return 1;
    }
    const std::string pouncePath = (fs::path(project->scenesPath) / "Pounce.sscene").string();
    if (!writePounceScene(pouncePath, (assets / "Models/Humanoid.gltf").string())) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", pouncePath.c_str());
        return 1;
    }
    const std::string interactionsPath = (fs::path(project->scenesPath) / "Interactions.sscene").string();
    if (!writeInteractionsScene(interactionsPath)) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", interactionsPath.c_str());
        return 1;
    }
    const std::string inventoryPath = (fs::path(project->scenesPath) / "Inventory.sscene").string();
    if (!writeInventoryScene(inventoryPath)) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", inventoryPath.c_str());
        return 1;
    }
    const std::string moduleWorldPath = (fs::path(project->scenesPath) / "ModuleWorld.sscene").string();
    const std::string moduleWorld2Path = (fs::path(project->scenesPath) / "ModuleWorld2.sscene").string();
    for (const auto& [path, write] : {std::pair {moduleWorldPath, &writeModuleWorldScene},
             std::pair {moduleWorld2Path, &writeModuleWorld2Scene}}) {
        if (!write(path)) {
            std::fprintf(stderr, "sample_project_writer: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    const std::string moduleMotionPath = (fs::path(project->scenesPath) / "ModuleMotion.sscene").string();
    if (!writeModuleMotionScene(
            moduleMotionPath, (assets / "Models/Arm.gltf").string(), (assets / "Audio/Blip.wav").string())) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", moduleMotionPath.c_str());
        return 1;
    }
    const std::string moduleRenderPath = (fs::path(project->scenesPath) / "ModuleRender.sscene").string();
    if (!writeModuleRenderScene(moduleRenderPath)) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", moduleRenderPath.c_str());
        return 1;
    }
    const std::string moduleViewPath = (fs::path(project->scenesPath) / "ModuleView.sscene").string();
    if (!writeModuleViewScene(moduleViewPath)) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", moduleViewPath.c_str());
        return 1;
    }
    const std::string shootingPath = (fs::path(project->scenesPath) / "Shooting.sscene").string();
    if (!writeShootingScene(shootingPath, (assets / "Models/Humanoid.gltf").string())) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", shootingPath.c_str());
        return 1;
    }
    const std::string thirdPersonPath = (fs::path(project->scenesPath) / "ThirdPerson.sscene").string();
    if (!writeThirdPersonScene(thirdPersonPath, (assets / "Models/Humanoid.gltf").string())) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", thirdPersonPath.c_str());
        return 1;
    }
    const std::string encounterPath = (fs::path(project->scenesPath) / "Encounter.sscene").string();
    if (!writeEncounterScene(encounterPath, (assets / "Models/Humanoid.gltf").string())) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", encounterPath.c_str());
        return 1;
    }
    const std::string cratePrefabPath = (fs::path(project->scenesPath) / "CratePrefab.sscene").string();
    if (!writeCratePrefabScene(cratePrefabPath)) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", cratePrefabPath.c_str());
        return 1;
    }
    const std::string volumePath = (fs::path(project->scenesPath) / "Volume.sscene").string();
    if (!writeVolumeScene(volumePath, plume)) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", volumePath.c_str());
        return 1;
    }
    if (!writeText(fs::path(project->rootPath) / "UI/Hud.rml", hudRml())) {
        std::fprintf(stderr, "sample_project_writer: cannot write UI/Hud.rml\n");
        return 1;
    }
    const fs::path root(project->rootPath);
    if (!writeText(root / "UI/Runtime.rml", runtimeRml()) || !writeText(root / "UI/Runtime.rcss", runtimeRcss())
        || !writeText(root / "UI/tr.json", runtimeTrJson())) {
        std::fprintf(stderr, "sample_project_writer: cannot write the runtime UI\n");
        return 1;
    }
    // The player still starts in play; the runtime UI draws the project's document over it.
    project->settings.runtimeFrontend = false;
    project->settings.runtimePresentation.uiDocument = "UI/Runtime.rml";
    project->settings.runtimePresentation.click = {"Audio/UI/click.wav", 1.0f};
    const std::string frontEndPath = (fs::path(project->scenesPath) / "FrontEnd.sscene").string();
    if (!writeFrontEndScene(frontEndPath, project->settings.runtimePresentation)) {
        std::fprintf(stderr, "sample_project_writer: cannot write %s\n", frontEndPath.c_str());
        return 1;
    }
    if (!writeText(fs::path(project->rootPath) / "Quests.json", questsJson())) {
        std::fprintf(stderr, "sample_project_writer: cannot write Quests.json\n");
        return 1;
    }
    project->settings.startupScene = "Scenes/Main.sscene";
    // The sample's game modules; the top-level build writes their manifests (solvarin_game_module).
    project->gameModules = nlohmann::json::array(
        {{{"id", "SampleGame"}, {"artifactManifest", "Library/Modules/SampleGame.json"},
             {"models",
                 nlohmann::json::array({{{"id", "SampleGame.Crate"}, {"source", "Assets/Models/Crate.obj"}}})}},
            {{"id", "SampleCrash"}, {"artifactManifest", "Library/Modules/SampleCrash.json"}}});
    // Saving keeps the modules an existing project file declares; this tool declares the sample's own.
    std::error_code ec;
    fs::remove(project->projectFilePath, ec);
    if (!project->save()) {
        std::fprintf(stderr, "sample_project_writer: cannot save the project file\n");
        return 1;
    }
    fs::remove(project->projectFilePath + ".bak", ec);

    auto& registry = Solvarin::AssetDatabase::getInstance();
    registry.rescan();
    std::printf("%s: %zu assets\n", project->name.c_str(), registry.getAssetCount());
    manager.closeProject();
    return 0;
}
