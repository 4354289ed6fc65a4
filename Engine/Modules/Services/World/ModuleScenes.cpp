/*
 * Queues one scene load at a time and carries it out when a later frame begins. The request slot
 * only validates and records; `process` runs from the frame start hook, checks that the source
 * scene is still the playing one and hands the file to `replaceScene`. `current` and `source`
 * describe the waiting request, while `busy` covers a running load. Settled records stay in a
 * bounded history, where a module finds them through the source or the result scene.
 */
#include "Modules/Services/World/ModuleScenes.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/World/ModuleSaves.h"
#include "Modules/Services/World/ModuleSceneSwap.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>

namespace Solvarin {
namespace {

using Modules::Host::run;

constexpr size_t kMaxSceneRequests = 128;
constexpr size_t kMaxPath = 511;

enum SceneRequestState : uint32_t {
    SceneQueued = 1,
    SceneLoading = 2,
    SceneCompleted = 3,
    SceneFailed = 4,
    SceneAbandoned = 5
};

struct SceneRequest {
    SVSceneRequestInfo info {};
    uint64_t sourceScene = 0;
    uint64_t resultScene = 0;
    std::string projectRoot;
};

// `current` is 0 when nothing waits, so 0 is never given out as an id. `source` is only meaningful
// together with `current`; both are cleared in one step.
struct SceneRequests {
    std::deque<SceneRequest> records;
    uint64_t nextId = 1;
    uint64_t current = 0;
    Scene* source = nullptr;
    bool busy = false;
};

SceneRequests& sceneRequests()
{
    // Never deleted, so the registry stays usable while other static objects are destroyed at
    // exit.
    static SceneRequests* made = new SceneRequests();
    return *made;
}

SceneRequest* findSceneRequest(uint64_t id)
{
    return Modules::World::findRequest(sceneRequests().records, id);
}

// Accepts null because the record may have dropped out of the history by the time its outcome is
// known.
void settleSceneRequest(SceneRequest* record, uint32_t state, const std::string& message = {})
{
    if (!record)
        return;
    record->info.state = state;
    Modules::World::setMessage(record->info.message, message);
}

void clearCurrentSceneRequest()
{
    sceneRequests().current = 0;
    sceneRequests().source = nullptr;
}


uint64_t requestSceneLoad(uint64_t owner, const char* path)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        SceneRequests& r = sceneRequests();
        // A waiting or running save or load refuses the request, so `current` is never
        // overwritten. `nextId` is 0 only after the 64-bit counter has wrapped; no further ids are
        // given out then.
        if (!entity || entity->isEditorOnly() || !Modules::World::activePlaying(entity->getScene())
            || ModuleSaves::busy() || ModuleScenes::busy() || r.nextId == 0 || !path)
            return 0;
        // Looks one byte past the limit to tell a full path from one that is too long: 511 bytes
        // pass, while 600 bytes report 512 and are refused.
        const size_t length = strnlen(path, kMaxPath + 1);
        if (length == 0 || length > kMaxPath)
            return 0;
        const std::string text(path, length);
        const std::string extension = std::filesystem::path(text).extension().string();
        std::string resolved;
        // Only the verdict of the path resolution counts here. The record keeps the text as the
        // module gave it, and the load resolves it again from `projectRoot`.
        if ((extension != ".sscene" && extension != ".scscene")
            || !ModuleHost::resolveAssetPath(owner, text, resolved))
            return 0;
        SceneRequest record;
        record.info.structSize = sizeof(SVSceneRequestInfo);
        record.info.state = SceneQueued;
        record.info.requestId = r.nextId;
        std::memcpy(record.info.path, text.data(), text.size());
        record.sourceScene = entity->getScene()->getUUID().value();
        record.projectRoot = ModuleHost::projectRoot(owner);
        r.records.push_back(std::move(record));
        // The 129th record pushes out the oldest. The new one sits at the back, so it always
        // survives.
        if (r.records.size() > kMaxSceneRequests)
            r.records.pop_front();
        r.current = r.nextId++;
        r.source = entity->getScene();
        return r.current;
    });
}

int32_t cancelSceneLoad(uint64_t owner, uint64_t request)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        SceneRequests& r = sceneRequests();
        // Idle means `current` is 0, so a request of 0 needs its own refusal. A load that has
        // begun has already cleared `current` and can no longer be cancelled.
        if (!entity || request == 0 || request != r.current || entity->getScene() != r.source)
            return 0;
        clearCurrentSceneRequest();
        settleSceneRequest(findSceneRequest(request), SceneAbandoned, "Cancelled by source world");
        return 1;
    });
}

int32_t describeSceneLoad(uint64_t owner, uint64_t request, SVSceneRequestInfo* out)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* entity = ModuleHost::resolveWritable(owner);
            if (!entity || !out)
                return 0;
            // Matching the result scene as well lets a module in the newly loaded scene read the
            // outcome of the load that brought it there. A request of 0 gives the newest visible
            // record.
            const SceneRequest* record = Modules::World::visibleRequest(
                sceneRequests().records, request, entity->getScene()->getUUID().value());
            if (!record)
                return 0;
            *out = record->info;
            return 1;
        },
        out);
}

const SVScenesService kScenes {
    sizeof(SVScenesService), 1, requestSceneLoad, cancelSceneLoad, describeSceneLoad};

// Module saves and scene loads requested since the last frame finish first in
// the next one.
void deliverModuleRequests()
{
    ModuleSaves::process();
    ModuleScenes::process();
}

// The variable exists for its initialiser, which installs the hook during static initialisation.
[[maybe_unused]] const bool s_frameStartInstalled = [] {
    SceneManager::setFrameStartHook(&deliverModuleRequests);
    return true;
}();

[[maybe_unused]] const bool s_forgetInstalled = [] {
    ModuleHost::setSceneForget(
        ModuleHost::SceneForgetStep::Scenes, [](Scene* scene, uint64_t) { ModuleScenes::forget(scene); });
    return true;
}();

} // namespace

const void* ModuleScenes::api()
{
    return &kScenes;
}

bool ModuleScenes::busy()
{
    return sceneRequests().busy || sceneRequests().current != 0;
}

void ModuleScenes::process()
{
    SceneRequests& r = sceneRequests();
    if (!ModuleHost::onOwnerThread() || r.busy || r.current == 0)
        return;
    Scene* active = SceneManager::getInstance().getActiveScene();
    if (!active || active != r.source || !SceneManager::getInstance().isPlaying()
        || active->isTearingDown()) {
        settleSceneRequest(findSceneRequest(r.current), SceneAbandoned,
            "Source world is no longer the active playing world");
        clearCurrentSceneRequest();
        return;
    }
    // The scene is being iterated, so it must not be replaced now. The request stays queued and is
    // tried again in the next frame.
    if (active->getIterationDepth() != 0)
        return;
    const uint64_t id = r.current;
    SceneRequest* record = findSceneRequest(id);
    // Cleared before the load: when the swap lets go of the source scene, `forget` finds no
    // current request and leaves this record to the outcome below.
    clearCurrentSceneRequest();
    if (!record)
        return;
    // Path and root are copied because the record may be gone before the load ends; from then on
    // it is looked up by id.
    const std::string path(record->info.path);
    const std::string root = record->projectRoot;
    // Keeps new requests and nested `process` calls out during the load, and is lowered on every
    // way out.
    const Modules::World::FlagScope busy(sceneRequests().busy);
    settleSceneRequest(record, SceneLoading);
    try {
        Modules::World::replaceScene(active, root, path, "Loading runtime scene",
            {"Scene path escapes the source world", "Cannot load scene"}, nullptr, [&](Scene* loaded) {
                // The load may have run module code that dropped records; look again.
                if (SceneRequest* kept = findSceneRequest(id)) {
                    kept->resultScene = loaded->getUUID().value();
                    settleSceneRequest(kept, SceneCompleted);
                }
            });
    } catch (...) {
        settleSceneRequest(findSceneRequest(id), SceneFailed,
            Modules::World::failureText(std::current_exception(), "Scene loader threw"));
    }
}

void ModuleScenes::forget(Scene* scene)
{
    SceneRequests& r = sceneRequests();
    if (!scene || r.current == 0 || scene != r.source)
        return;
    settleSceneRequest(findSceneRequest(r.current), SceneAbandoned, "Source world was cleared or destroyed");
    clearCurrentSceneRequest();
}

void ModuleScenes::setReleaseHook(ReleaseHook hook)
{
    Modules::World::setReleaseHook(hook);
}

} // namespace Solvarin
