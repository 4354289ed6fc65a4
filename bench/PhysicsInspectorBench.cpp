// The physics inspector's bridge work on the engine thread, each against its bare work.
// Section: the five component getters gathered into one "physics" answer (the gameplay controllers' keys
// stay {}) against a bare loop reading the same fields through the same field lists into one JSON object
// with the same keys. Slider: `setRigidbodyInfo` with the seven-key dictionary against a bare loop that
// finds the entity, reads the seven keys with `value()` and calls the same setters, which queue the same
// rebuild.
#include "Bridge/SolvarinEngineBridge.h"

#include "Gameplay/Damage/HealthFields.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/Fields/PhysicsFields.h"
#include "Serialization/Fields/RecordFieldsJson.h"
#include "Serialization/SceneCommands.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

using namespace Solvarin;
using nlohmann::json;

namespace {

/// The UUID text of an entity carrying all five components, or "" when the engine cannot start.
const std::string& sharedEntity()
{
    // The lambda runs once, for whichever benchmark asks first, and the others then share the same
    // entity. A failed start is kept as well: the empty text stays for the rest of the process, so
    // the engine is not started a second time.
    static const std::string uuid = [] {
        SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
        std::fflush(stdout);
        if (!bridge.initialize())
            return std::string();
        std::string text;
        // The block captures `text` by reference and the lambda returns it right after, so this
        // has to be the waiting call; a block queued for later would write to a local that is
        // gone.
        bridge.performSync([&] {
            Scene* scene = SceneManager::getInstance().getActiveScene();
            Entity* entity = SceneCommands::createEmpty(scene, "Walker");
            entity->addComponent<Rigidbody>();
            entity->addComponent<PhysicsCollider>();
            entity->addComponent<Health>();
            entity->addComponent<CharacterController>();
            entity->addComponent<BoneAttachment>()->boneName = "Hand";
            // Only the UUID text leaves the block. The benchmarks look the entity up again from
            // it, so no entity pointer is held between them.
            text = entity->getUUIDString();
        });
        return text;
    }();
    return uuid;
}

// SkipWithError marks the run as failed but does not leave the benchmark function, so the caller
// has to return when this gives true.
bool skipped(benchmark::State& state, const std::string& uuid)
{
    if (uuid.empty())
        state.SkipWithError("the engine cannot start here");
    return uuid.empty();
}

void BM_PhysicsSection(benchmark::State& state)
{
    const std::string& uuid = sharedEntity();
    if (skipped(state, uuid))
        return;
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    // One block wraps the whole loop, so the hand-over to the engine thread happens once per run
    // and before the timer starts, not once per getter.
    bridge.performSync([&] {
        // Inside an engine block the getters run inline, as the inspector read gathers them.
        for (auto _ : state) {
            // The nested braces become a JSON object because each inner pair starts with a string.
            // The three controllers get an explicit `json::object()`, since a default-made json
            // would be null and not {}.
            json section = {{"rigidbody", bridge.getRigidbodyInfo(uuid)}, {"collider", bridge.getColliderInfo(uuid)},
                {"health", bridge.getHealthInfo(uuid)}, {"character", bridge.getCharacterControllerInfo(uuid)},
                {"firstPerson", json::object()}, {"thirdPerson", json::object()}, {"enemy", json::object()},
                {"bone", bridge.getBoneAttachmentInfo(uuid)}};
            benchmark::DoNotOptimize(section);
        }
    });
}

// `Kind` names both the component type and its field list, so one template serves four of the five
// components. A missing component gives {} and not null.
template<typename Kind> json bareFields(Entity& entity)
{
    using namespace SceneSerialization;
    auto* component = entity.getComponent<typename Kind::Component>();
    return component ? entriesJson(fieldEntries<Kind>(*component)) : json::object();
}

json vector3(const Math::Vector3& v)
{
    return json::array({v.x, v.y, v.z});
}

void BM_BarePhysicsFields(benchmark::State& state)
{
    const std::string& uuid = sharedEntity();
    if (skipped(state, uuid))
        return;
    SolvarinEngineBridge::shared().performSync([&] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        for (auto _ : state) {
            // The entity is found once per iteration and serves all the fields, while each getter
            // on the bridge side is handed the UUID. The dereferences here rely on `sharedEntity`
            // having put the entity and its BoneAttachment in this scene, and no benchmark removes
            // them.
            Entity& entity = *SceneCommands::getEntityByUUID(scene, uuid);
            // The bone's dictionary is written out by hand below instead of going through
            // `bareFields`, because it also holds a resolved name that is not a field of the
            // component.
            const BoneAttachment& bone = *entity.getComponent<BoneAttachment>();
            // This may be null, and `resolvedSource` is then written as an empty string.
            const SkinnedMeshRenderer* source = bone.resolveSourceRenderer();
            json section = {{"rigidbody", bareFields<SceneSerialization::RigidbodyKind>(entity)},
                {"collider", bareFields<SceneSerialization::ColliderDictionaryKind>(entity)},
                {"health", bareFields<HealthDictionaryKind>(entity)},
                {"character", bareFields<SceneSerialization::CharacterControllerKind>(entity)},
                {"firstPerson", json::object()}, {"thirdPerson", json::object()}, {"enemy", json::object()},
                {"bone",
                    {{"boneName", bone.boneName}, {"sourceEntityUUID", bone.sourceEntityUUID},
                        {"positionOffset", vector3(bone.positionOffset)},
                        {"rotationOffset", vector3(bone.rotationOffset)}, {"scaleOffset", vector3(bone.scaleOffset)},
                        {"inheritBoneScale", bone.inheritBoneScale}, {"positionStability", bone.positionStability},
                        {"rotationStability", bone.rotationStability}, {"editorAuthoring", bone.authoring},
                        {"resolvedSource", source ? source->getEntity()->getName() : std::string()}}}};
            benchmark::DoNotOptimize(section);
        }
    });
}

/// The slider's dictionary, its mass moving each time so every write changes the body.
json sliderChange(int64_t i)
{
    // The mass cycles through 1 to 100: i = 0 gives 1, i = 99 gives 100 and i = 100 gives 1 again.
    // Two writes in a row therefore never carry the same mass, while the other six keys stay
    // fixed.
    return {{"type", "Dynamic"}, {"mass", 1.0 + double(i % 100)}, {"linearDamping", 0.05}, {"angularDamping", 0.05},
        {"useGravity", true}, {"continuous", false}, {"allowSleep", true}};
}

void BM_SliderChange(benchmark::State& state)
{
    const std::string& uuid = sharedEntity();
    if (skipped(state, uuid))
        return;
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    bridge.performSync([&] {
        int64_t i = 0;
        for (auto _ : state) {
            // Building the dictionary is kept out of the time. The bare loop pauses at the same
            // place, so both sides carry the same cost of pausing and resuming.
            state.PauseTiming();
            const json info = sliderChange(i++);
            state.ResumeTiming();
            benchmark::DoNotOptimize(bridge.setRigidbodyInfo(uuid, info));
        }
    });
}

void BM_BareSliderChange(benchmark::State& state)
{
    const std::string& uuid = sharedEntity();
    if (skipped(state, uuid))
        return;
    SolvarinEngineBridge::shared().performSync([&] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        int64_t i = 0;
        for (auto _ : state) {
            state.PauseTiming();
            const json info = sliderChange(i++);
            state.ResumeTiming();
            // The lookup by UUID belongs to the measured work, so it is repeated every iteration
            // and not moved above the loop.
            Rigidbody* body = SceneCommands::getEntityByUUID(scene, uuid)->getComponent<Rigidbody>();
            // `value()` falls back to its second argument only when the key is absent; a key
            // holding a value of the wrong type throws.
            const std::string type = info.value("type", "Dynamic");
            // Text other than "Static" or "Kinematic" ends up as Dynamic.
            body->setType(type == "Static" ? RigidbodyType::Static
                    : type == "Kinematic"  ? RigidbodyType::Kinematic
                                           : RigidbodyType::Dynamic);
            // The type of the default picks the type returned: 1.0f makes `value()` convert the
            // stored double to float.
            body->setMass(info.value("mass", 1.0f));
            body->setLinearDamping(info.value("linearDamping", 0.05f));
            body->setAngularDamping(info.value("angularDamping", 0.05f));
            body->setUseGravity(info.value("useGravity", true));
            body->setContinuousCollision(info.value("continuous", false));
            body->setAllowSleep(info.value("allowSleep", true));
        }
    });
}

} // namespace

// Each benchmark fetches the entity through `sharedEntity`, so a filter may run any one of them
// alone.
BENCHMARK(BM_PhysicsSection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarePhysicsFields)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SliderChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSliderChange)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
