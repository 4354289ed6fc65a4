// Rows of the native record registry: the scene and checkpoint records of the built-in gameplay
// components that depend on the game modules, registered with the serializer at library load.
#include "Serialization/NativeSceneCodecs.h"

#include "Core/Json/DocumentValues.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Modules/Services/Actors/ActorDriverAccess.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Components/Records/NativeSceneRecordFunctions.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Solvarin {

namespace Modules::Records {

// Compares the key with the single native record name that each live component's type declares.
bool liveComponentImports(const Entity& entity, std::string_view key)
{
    return firstLiveGameComponent(entity, [&](const GameComponent& game) {
        return game.getType()->importsNativeRecord == key;
    }) != nullptr;
}

} // namespace Modules::Records

namespace {

using json = nlohmann::json;
using namespace Modules::Records;

// ---------------------------------------------------------------------------
// Creature actor checkpoint ("EnemyController")

// First game component that drives an actor, faulted or removed ones aside.
GameComponent* actorDriverComponent(const Entity& entity)
{
    // Unlike firstLiveGameComponent, this does not ask for isLive(), so callers that need a module
    // instance must test for one themselves.
    for (const auto& component : entity.getComponents()) {
        auto* game = dynamic_cast<GameComponent*>(component.get());
        if (game && !game->isFaulted() && !game->isRemovalPending() && game->actorDriver())
            return game;
    }
    return nullptr;
}

// The instance test complements actorDriverComponent, which does not make it. An empty field name
// means that the type declares no checkpoint of its own.
bool declaresActorCheckpoint(const GameComponent& game)
{
    return game.hasModuleInstance() && !game.getType()->actorDriverCheckpointField.empty();
}

// Writes the x, y, z order that readVector expects.
json vectorJson(const Math::Vector3& v)
{
    return json::array({v.x, v.y, v.z});
}

// An array of at least three numbers finite as floats; anything else gives the fallback.
// Elements that are not numbers raise the library's type error.
Math::Vector3 readVector(const json& object, const char* key, const Math::Vector3& fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array() || it->size() < 3)
        return fallback;
    const auto x = DocumentValues::finiteFloat((*it)[0]);
    const auto y = DocumentValues::finiteFloat((*it)[1]);
    const auto z = DocumentValues::finiteFloat((*it)[2]);
    // One component that is not finite discards the whole vector, so saved and fallback
    // coordinates are never mixed.
    return x && y && z ? Math::Vector3(*x, *y, *z) : fallback;
}

// Returns JSON null when there is nothing to write: for scene files, when the driving component
// declares its own checkpoint field, and when the entity has no direct driver. The second case
// keeps the same state from being saved in two places.
json saveLegacyActorCheckpoint(const Entity& entity, SceneRecordKind kind, bool)
{
    if (kind == SceneRecordKind::SceneFile)
        return nullptr;
    if (const GameComponent* game = actorDriverComponent(entity); game && declaresActorCheckpoint(*game))
        return nullptr;
    const EnemyController* driver = ActorDriverAccess::direct(&entity);
    if (!driver)
        return nullptr;
    json record = {
        {"staggerDamage", driver->accumulatedStaggerDamage},
        {"staggerRemaining", driver->staggerRemaining},
        {"staggerRecovery", driver->staggerRecovery},
        {"crawlTransitionPending", driver->crawlTransitionPending},
        {"crawlCommitted", driver->crawlCommitted},
        {"gettingUp", driver->behaviourState == EnemyController::GettingUpState},
        {"crawlRecoveryElapsed", driver->crawlRecoveryElapsed},
        {"crawlRecoveryDelay", driver->crawlRecoveryDelay},
    };
    // The hunt members exist only while a hunt is active; without "autonomousHunt" the loader
    // leaves the driver's hunt state alone.
    if (driver->autonomousHuntActive) {
        // The selector names the slot in use, false for 0 and true for 1, and only that slot is
        // saved.
        const HuntClient::State& hunt = driver->huntStates[driver->huntStateSelector ? 1 : 0];
        record["autonomousHunt"] = {
            {"phase", hunt.phase},
            {"target", vectorJson(hunt.target)},
            {"anchor", vectorJson(hunt.anchor)},
            {"observedVelocity", vectorJson(hunt.observedVelocity)},
            {"remaining", hunt.remaining},
            {"sightMemory", hunt.sightMemory},
            {"pause", hunt.pause},
            {"legTime", hunt.legTime},
            {"searchStep", hunt.searchStep},
        };
        record["autonomousHome"] = vectorJson(driver->huntHome);
    }
    return record;
}

void loadLegacyActorCheckpoint(Entity& entity, const json& record, SceneRecordKind kind)
{
    // Authoring data is not imported here. A scene file is accepted only if some game component
    // already drives the actor; otherwise loading fails with an exception instead of silently
    // dropping the record.
    if (kind == SceneRecordKind::SceneFile) {
        if (actorDriverComponent(entity))
            return;
        throw std::runtime_error("EnemyController requires a project actor driver to import authoring");
    }
    EnemyController* driver = ActorDriverAccess::direct(&entity);
    if (!driver)
        return;
    // Bounded by the module's actor settings, as the binary checkpoint bounds them.
    const EnemyDriverSettings& settings = driver->driverSettings;
    driver->accumulatedStaggerDamage = std::max(
        DocumentValues::readMember(record, "staggerDamage", driver->accumulatedStaggerDamage), 0.0f);
    // The inner max keeps the upper bound at or above zero, because std::clamp is undefined when
    // its bounds are reversed. With a duration of 2 and a cooldown of 3, a saved remaining time of
    // 9 becomes 2 and a saved recovery of 9 becomes 5.
    driver->staggerRemaining
        = std::clamp(DocumentValues::readMember(record, "staggerRemaining", driver->staggerRemaining), 0.0f,
            std::max(settings.staggerDuration, 0.0f));
    driver->staggerRecovery
        = std::clamp(DocumentValues::readMember(record, "staggerRecovery", driver->staggerRecovery), 0.0f,
            std::max(settings.staggerDuration + settings.staggerCooldown, 0.0f));

    // In survival mode the restore always ends with survival inactive and its target component
    // disabled.
    if (driver->survivalMode) {
        driver->survivalActive = false;
        if (Component* survival = driver->survivalTarget(); survival && survival->isEnabled())
            survival->setEnabled(false);
    }

    // A member that is present but not an object still restores a hunt, with a default-constructed
    // state.
    if (const auto it = record.find("autonomousHunt"); it != record.end()) {
        HuntClient::State state;
        if (it->is_object()) {
            const json& hunt = *it;
            // Limits the phase to 0 through 4, so a saved 9 becomes 4 and -1 becomes 0.
            state.phase = std::clamp(DocumentValues::readMember(hunt, "phase", 0), 0, 4);
            state.target = readVector(hunt, "target", {});
            state.anchor = readVector(hunt, "anchor", {});
            state.observedVelocity = readVector(hunt, "observedVelocity", {});
            state.remaining = DocumentValues::readMember(hunt, "remaining", 0.0f);
            state.sightMemory = DocumentValues::readMember(hunt, "sightMemory", 0.0f);
            state.pause = DocumentValues::readMember(hunt, "pause", 0.0f);
            state.legTime = DocumentValues::readMember(hunt, "legTime", 0.0f);
            state.searchStep = DocumentValues::readMember(hunt, "searchStep", 0u);
        }
        // The home falls back to the entity's current position, or to a default vector when it has
        // no transform.
        const Math::Vector3 position
            = entity.getTransform() ? entity.getTransform()->getPosition() : Math::Vector3();
        driver->restoreAutonomousHuntState(state, readVector(record, "autonomousHome", position));
    }

    // Any one of the three flags brings in the whole crawl group, with absent flags read as false.
    // With none of them the driver keeps its crawl state.
    if (record.contains("crawlCommitted") || record.contains("crawlTransitionPending")
        || record.contains("gettingUp")) {
        const bool transitionPending = record.value("crawlTransitionPending", false);
        const bool crawlCommitted = record.value("crawlCommitted", false);
        const bool gettingUp = record.value("gettingUp", false);
        const float elapsed = DocumentValues::readMember(record, "crawlRecoveryElapsed", 0.0f);
        const float delay = DocumentValues::readMember(record, "crawlRecoveryDelay", 0.0f);
        // Getting up implies a committed crawl, and a committed crawl cancels a pending
        // transition. A record with gettingUp and crawlTransitionPending true but crawlCommitted
        // false gives committed true, pending false and the latch set.
        driver->crawlCommitted = gettingUp || crawlCommitted;
        driver->crawlTransitionPending = transitionPending && !driver->crawlCommitted;
        driver->crawlRecoveryElapsed = std::max(elapsed, 0.0f);
        // Zero or a negative delay stays 0, while a positive one is brought into the configured
        // range. The inner max keeps the bounds ordered: with a minimum of 2 and a maximum of 1, a
        // delay of 5 becomes 2.
        driver->crawlRecoveryDelay = delay > 0.0f
            ? std::clamp(delay, settings.crawlRecoveryMinDelay,
                std::max(settings.crawlRecoveryMinDelay, settings.crawlRecoveryMaxDelay))
            : 0.0f;
        driver->gettingUpLatch = gettingUp;
    }
}

// Refuses the legacy record only when the driving component's own checkpoint field is found in the
// same document, so the two cannot both restore the actor. Scene files are accepted here and
// judged in loadLegacyActorCheckpoint.
bool acceptActorCheckpoint(Entity& entity, const json& components, SceneRecordKind kind)
{
    if (kind == SceneRecordKind::SceneFile)
        return true;
    const GameComponent* game = actorDriverComponent(entity);
    if (!game || !declaresActorCheckpoint(*game))
        return true;
    return !game->checkpointFieldIn(components, game->getType()->actorDriverCheckpointField.c_str());
}

// Ends a running hunt and does nothing if none is active.
void prepareActorRestore(Entity& entity)
{
    EnemyController* driver = ActorDriverAccess::direct(&entity);
    if (!driver || !driver->autonomousHuntActive)
        return;
    driver->autonomousHuntActive = false;
    driver->huntPending = false;
    // The state slots, counter and selector are reset only on the owner thread. Clearing the
    // selector makes slot 0, just reset, the one that a save would read.
    if (ModuleHost::onOwnerThread()) {
        driver->huntStates[0] = HuntClient::State {};
        driver->huntCounter = 0;
        driver->huntStateSelector = false;
    }
    driver->huntTimer = 0.0f;
    // Takes the highest recorded sequence as the last one, whatever the order of the records: 4,
    // 9, 7 gives 9. Without a scene or records it is 0.
    uint64_t sequence = 0;
    if (Scene* scene = entity.getScene()) {
        for (const auto& noise : scene->getGameplayNoise().records)
            sequence = std::max(sequence, noise.sequence);
    }
    driver->lastNoiseSequence = sequence;
}

// ---------------------------------------------------------------------------
// The registry

constexpr std::string_view kFirstPersonReferences[] = {"flashlightEntityUUID"};

// "Health" (order 0) registers from the gameplay floor, beside its component.
const NativeSceneCodec kCodecs[] = {
    {"Inventory", nullptr, nullptr, restoreInventory, nullptr, 0, NativeSceneLoadStage::Components, true,
        false, nullptr, nullptr, nullptr, 1},
    {"FirstPersonController", saveFirstPersonController, loadFirstPersonController, nullptr,
        kFirstPersonReferences, 1, NativeSceneLoadStage::Characters, true, true, nullptr,
        acceptFirstPersonController, finishFirstPersonRestore, 2},
    {"ThirdPersonController", saveThirdPersonController, loadThirdPersonController, nullptr, nullptr, 0,
        NativeSceneLoadStage::Characters, false, false, nullptr, nullptr, nullptr, 3},
    {"EnemyController", saveLegacyActorCheckpoint, loadLegacyActorCheckpoint, nullptr, nullptr, 0,
        NativeSceneLoadStage::Actors, true, true, prepareActorRestore, acceptActorCheckpoint, nullptr, 4},
};

// Its constructor runs during static initialization, so the table must stay above it in this
// source file to be initialized first.
const NativeSceneCodecRegistrar s_codecs(kCodecs);

} // namespace
} // namespace Solvarin
