// The volume effect operations: the effect's dictionary read and write, playback controls, removal, creation
// at a manifest and the import of OpenVDB sources into the project. The dictionary goes through the effect's
// field list, the one its scene record walks; every block but the import's cook runs on the engine queue.
#include "Bridge/SolvarinEngineBridge.h"

#include "Assets/AssetDatabase.h"
#include "Assets/Volumes/VolumeAsset.h"
#include "Assets/Volumes/VolumeImporter.h"
#include "Bridge/BridgeProgress.h"
#include "Bridge/VolumeEffectDictionary.h"
#include "Core/Json/DocumentValues.h"
#include "Core/Log.h"
#include "Host/ActiveScene.h"
#include "Host/EngineQueue.h"
#include "Host/MainQueue.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/Fields/RecordFields.h"
#include "Serialization/Fields/VolumeEffectFields.h"
#include "Serialization/SceneCommands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

namespace Solvarin {

namespace {

using nlohmann::json;

// Looks the entity up in the active scene; a missing scene, entity or component gives null.
// `owner`, when passed, is written on each call, so a caller can tell a missing entity (owner
// null) from an entity without the effect (owner set, result null).
VolumeEffect* volumeEffectOf(const std::string& uuid, Entity** owner = nullptr)
{
    Scene* scene = activeScene();
    Entity* entity = scene ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr;
    if (owner)
        *owner = entity;
    return entity ? entity->getComponent<VolumeEffect>() : nullptr;
}

/// Imports wait for each other here, off the main thread and the engine queue; the queue lives as long as
/// the process, so its thread is never left running inside a caller's lifetime.
EngineQueue& volumeImportQueue()
{
    static EngineQueue* queue = new EngineQueue("VolumeImport");
    return *queue;
}

// Null covers both options that are not an object and an absent key, so the readers below need one
// test before they fall back to `current`. The pointer refers into `options` and is good only
// while that document is alive and unchanged.
const json* volumeOption(const json& options, const char* key)
{
    if (!options.is_object())
        return nullptr;
    const auto it = options.find(key);
    return it == options.end() ? nullptr : &*it;
}

/// A number cut to a 32-bit integer (saturating); `current` for any other kind.
int32_t volumeIntOption(const json& options, const char* key, int32_t current)
{
    const json* v = volumeOption(options, key);
    if (!v || !v->is_number())
        return current;
    // Truncation goes toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    const double number = std::trunc(v->get<double>());
    // A NaN would pass through the clamp unchanged, and converting it to an integer is undefined,
    // so non-finite values leave here.
    if (!std::isfinite(number))
        return current;
    // The clamp is done in double, which holds both 32-bit limits exactly, so the cast is always
    // in range: 1e12 gives 2147483647.
    return int32_t(std::clamp(number, double(std::numeric_limits<int32_t>::min()),
        double(std::numeric_limits<int32_t>::max())));
}

/// A number as a 32-bit float; `current` for another kind or one past float range, which the cooker
/// would only refuse later.
float volumeFloatOption(const json& options, const char* key, float current)
{
    const json* v = volumeOption(options, key);
    if (!v || !v->is_number())
        return current;
    return DocumentValues::readFloat(*v, current);
}

std::string volumeTextOption(const json& options, const char* key, const std::string& current)
{
    const json* v = volumeOption(options, key);
    return v && v->is_string() ? v->get<std::string>() : current;
}

} // namespace

// Builds the dictionary in layers: the component's fields first, then the enabled state and
// playback values, then what the loaded asset can tell. Without an asset the duration, frameCount
// and residentBytes keys are not added here, while "enabled" and "error" are set either way.
json volumeEffectDictionary(VolumeEffect& effect)
{
    json d = SceneSerialization::writeComponentFields<SceneSerialization::VolumeEffectKind>(effect);
    d["enabled"] = effect.isEnabled();
    SceneSerialization::VolumeEffectKind::playback(effect, SceneSerialization::FieldWriter {d});
    // JSON has no NaN or infinity, and a negative time is no playback position, so both are
    // reported as 0; a time of -0.5 reads as 0.0. Only the dictionary is corrected, the effect
    // keeps its value.
    if (!std::isfinite(effect.time) || effect.time < 0.0f)
        d["time"] = 0.0;
    std::string error = effect.getAssetError();
    if (const std::shared_ptr<VolumeAsset> asset = effect.getAsset()) {
        d["duration"] = double(VolumeEffect::duration(*asset));
        d["frameCount"] = uint64_t(asset->frames().size());
        d["residentBytes"] = asset->residentBytes();
        // The asset's own error, when it has one, replaces the effect's; an empty one must not
        // wipe out what the effect reported.
        if (std::string assetError = asset->error(); !assetError.empty())
            error = std::move(assetError);
    }
    d["error"] = std::move(error);
    return d;
}

// Returns false with the exception's text in `problem` when a value is refused, and leaves
// `problem` untouched on success. Exceptions derived from std::exception stop here, so the queued
// block that calls this can go on to log them.
bool applyVolumeSettings(VolumeEffect& effect, const json& settings, std::string& problem)
{
    try {
        SceneSerialization::ApplyVolumeEffect(effect, settings);
        return true;
    } catch (const json::exception& e) {
        problem = e.what();
    } catch (const std::exception& e) {
        problem = e.what();
    }
    // The keys before the refused one stay applied: the effect must still be in range.
    effect.sanitize();
    return false;
}

nlohmann::json SolvarinEngineBridge::getVolumeEffect(const std::string& uuid)
{
    // The block may capture by reference because the call waits for its result. An empty object
    // means that there is no such effect.
    return performSyncObject([&]() -> json {
        VolumeEffect* effect = volumeEffectOf(uuid);
        return effect ? volumeEffectDictionary(*effect) : json::object();
    });
}

void SolvarinEngineBridge::setVolumeEffect(const std::string& uuid, const nlohmann::json& settings)
{
    // What cannot be written as text could not be saved either: refused before it is queued.
    if (DocumentValues::findNonUtf8String(settings))
        return;
    // The uuid and settings are copied into the block, since it may run after the caller's
    // references are gone. The effect is looked up inside the block, as it may have been removed
    // by then.
    performAsync([this, uuid, settings] {
        VolumeEffect* effect = volumeEffectOf(uuid);
        if (!effect)
            return;
        std::string problem;
        if (!applyVolumeSettings(*effect, settings, problem))
            Log::error("SolvarinEngineBridge", "Volume settings: " + problem);
        // Marked even after a refusal, because the keys applied before the refused one have
        // already changed the scene.
        markSceneDirty();
    });
}

void SolvarinEngineBridge::controlVolumeEffect(const std::string& uuid, const std::string& action, float seconds)
{
    performAsync([uuid, action, seconds] {
        VolumeEffect* effect = volumeEffectOf(uuid);
        if (!effect)
            return;
        // "play" and "resume" differ only in the flag given to play(). `seconds` matters to "seek"
        // alone, and an unknown action does nothing. Unlike a settings change, none of these
        // branches marks the scene dirty here.
        if (action == "play")
            effect->play(true);
        else if (action == "resume")
            effect->play(false);
        else if (action == "pause")
            effect->playing = false;
        else if (action == "stop")
            effect->stop();
        else if (action == "seek")
            effect->seek(seconds);
        else if (action == "reload")
            effect->reload();
    });
}

void SolvarinEngineBridge::removeVolumeEffect(const std::string& uuid)
{
    performAsync([this, uuid] {
        // The owner is asked for as well, since removal goes through the entity and not through
        // the effect.
        Entity* entity = nullptr;
        VolumeEffect* effect = volumeEffectOf(uuid, &entity);
        if (!entity)
            return;
        if (effect)
            entity->removeComponent(effect);
        markSceneDirty();
    });
}

// Returns the new entity's UUID, or an empty string when there is no active scene or the creation
// fails. It blocks until the engine block has finished.
std::string SolvarinEngineBridge::createVolumeEffectAtPath(const std::string& manifestPath, bool fireLight)
{
    const json result = performSyncObject([&]() -> json {
        Scene* scene = activeScene();
        if (!scene)
            return "";
        // Opened before anything is created; from here each way out must close it, by cancel on
        // failure or by commit on success.
        if (m_engine)
            m_engine->beginEditorEntityCreateTransaction("Create Volume Effect");
        Entity* entity = SceneCommands::createVolumeEffect(scene, manifestPath, fireLight);
        if (!entity) {
            if (m_engine)
                m_engine->cancelEditorTransaction();
            return "";
        }
        // Places the effect three units ahead of the scene camera: a view at (0, 1, 0) with
        // forward (0, 0, -1) gives (0, 1, -3). Without a camera the entity stays where its
        // creation put it.
        Camera* camera = SceneManager::getInstance().getSceneCamera();
        const Entity* eye = camera ? camera->getEntity() : nullptr;
        if (const Transform* view = eye ? eye->getTransform() : nullptr)
            entity->getTransform()->setPosition(view->getPosition() + view->forward() * 3.0f);
        // The transaction is given the root and its direct children, so entities created beneath
        // the root belong to the same step; deeper levels are not walked.
        std::vector<Entity*> created {entity};
        for (Transform* child : entity->getTransform()->getChildren())
            if (child && child->getEntity())
                created.push_back(child->getEntity());
        if (m_engine)
            m_engine->commitEditorEntityCreateTransaction(created);
        SelectionSystem::setSelection({entity});
        return entity->getUUIDString();
    });
    return result.is_string() ? result.get<std::string>() : std::string();
}

// Gathers the request on the calling thread, queues the cook and returns the progress object
// without waiting for it. The outcome arrives later through `completion` on the main queue.
std::shared_ptr<BridgeProgress> SolvarinEngineBridge::importVolumeAtPath(
    const std::string& sourcePath, const nlohmann::json& options, std::function<void(nlohmann::json)> completion)
{
    auto request = std::make_shared<VolumeImportRequest>();
    request->sourcePath = sourcePath;
    // The project root is fixed now, on the engine queue, and compared again after the cook to see
    // whether the project is still the same.
    performSync([&] { request->assetsDirectory = AssetDatabase::getInstance().getRootPath(); });
    // Each reader gets the request's own value as its fallback, so an absent or mistyped option
    // keeps the default.
    request->resolution = volumeIntOption(options, "resolution", request->resolution);
    request->fps = volumeFloatOption(options, "fps", request->fps);
    request->unitScale = volumeFloatOption(options, "unitScale", request->unitScale);
    request->upAxis = volumeTextOption(options, "upAxis", request->upAxis);
    request->density = volumeTextOption(options, "density", request->density);
    request->flame = volumeTextOption(options, "flame", request->flame);
    request->temperature = volumeTextOption(options, "temperature", request->temperature);
    request->first = volumeIntOption(options, "first", request->first);
    request->count = volumeIntOption(options, "count", request->count);
    request->stride = volumeIntOption(options, "stride", request->stride);
    // The switch is read as a number: 0 turns it off, 1 or any other number turns it on.
    if (const json* sequence = volumeOption(options, "sequence"); sequence && sequence->is_number())
        request->sequence = sequence->get<double>() != 0.0;
    request->name = volumeTextOption(options, "name", request->name);
    request->threshold = 0.0001f;

    // Shared by the request and the progress object's cancel handler, so it lives as long as
    // either needs it. Cancelling only sets the flag; the reply is still posted once the importer
    // returns.
    auto cancelFlag = std::make_shared<std::atomic<bool>>(false);
    request->cancelFlag = cancelFlag;
    auto progress = std::make_shared<BridgeProgress>(
        1, true, [cancelFlag] { cancelFlag->store(true, std::memory_order_release); });

    volumeImportQueue().async([this, request, progress, completion = std::move(completion)] {
        const VolumeImportResult result = VolumeImporter::importVolume(*request);
        // The wait matters: registration, when it applies, is over before the reply is built, so
        // `completion` never runs ahead of it.
        if (result.success)
            performSync([&] {
                AssetDatabase& assets = AssetDatabase::getInstance();
                // Another project opened meanwhile: its registry does not get this project's file.
                if (assets.getRootPath() == request->assetsDirectory)
                    assets.registerAsset(result.manifest, "volume");
            });
        // The reply carries the same three keys either way, with "error" empty on success and
        // "manifest" empty on failure.
        json reply = {{"success", result.success}, {"manifest", result.success ? result.manifest : std::string()},
            {"error", result.success ? std::string() : result.error}};
        MainQueue::post([progress, completion, reply = std::move(reply)] {
            progress->setCompletedUnitCount(1);
            // Calling an empty std::function would throw, so a caller may pass none and just watch
            // the progress.
            if (completion)
                completion(reply);
        });
    });
    return progress;
}

} // namespace Solvarin
