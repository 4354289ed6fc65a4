/*
 * Carries out scene changes that game modules ask for, one at a time. A request enters through the
 * service table, is recorded in a bounded history and becomes the current one; `process` later
 * takes it up, loads the scene and replaces the active one. The record stays behind, so a module
 * can poll its outcome by id. The registry has no lock and relies on the owner thread. The source
 * scene must stay active and playing until loading starts, or the request is abandoned.
 */
#include "Modules/ModuleScenes.h"

#include "Modules/ModuleHost.h"
#include "Modules/ModuleSaves.h"
#include "Modules/ModuleSceneSwap.h"
#include "Modules/ModuleSlot.h"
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

using ModuleSlot::run;

constexpr size_t kMaxRecords = 128;
constexpr size_t kMaxPath = 511;

enum State : uint32_t { Queued = 1, Loading = 2, Completed = 3, Failed = 4, Abandoned = 5 };

struct Record {
    SVSceneRequestInfo info {};
    uint64_t sourceScene = 0;
    uint64_t resultScene = 0;
    std::string projectRoot;
};

// `current` is the id of the request still waiting, 0 for none. `source` is a bare pointer to its
// scene, so `forget` has to drop it before that scene goes away.
struct Registry {
    std::deque<Record> records;
    uint64_t nextId = 1;
    uint64_t current = 0;
    Scene* source = nullptr;
    bool busy = false;
};

Registry& registry()
{
    static Registry* made = new Registry();
    return *made;
}

Record* find(uint64_t id)
{
    return ModuleSceneSwap::findRequest(registry().records, id);
}

void settle(Record* record, uint32_t state, const std::string& message = {})
{
    if (!record)
        return;
    record->info.state = state;
    ModuleSceneSwap::setMessage(record->info.message, message);
}

void clearCurrent()
{
    registry().current = 0;
    registry().source = nullptr;
}


uint64_t requestSceneLoad(uint64_t owner, const char* path)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        Registry& r = registry();
        // Id 0 means "no request", so once the counter wraps to 0 nothing more is accepted.
        if (!entity || entity->isEditorOnly() || !ModuleSceneSwap::activePlaying(entity->getScene()) || ModuleSaves::busy()
            || ModuleScenes::busy() || r.nextId == 0 || !path)
            return 0;
        // Looks at no more than 512 bytes, so an overlong or unterminated path measures 512 and is
        // refused, while 511 still passes.
        const size_t length = strnlen(path, kMaxPath + 1);
        if (length == 0 || length > kMaxPath)
            return 0;
        const std::string text(path, length);
        const std::string extension = std::filesystem::path(text).extension().string();
        std::string resolved;
        // The resolved path serves only as a check; the record keeps the text as the module gave
        // it.
        if ((extension != ".sscene" && extension != ".scscene") || !ModuleHost::resolveAssetPath(owner, text, resolved))
            return 0;
        Record record;
        record.info.structSize = sizeof(SVSceneRequestInfo);
        record.info.state = Queued;
        record.info.requestId = r.nextId;
        // Copies no terminator: `process` reads the path as a C string and depends on the zeros
        // left by value-initialisation.
        std::memcpy(record.info.path, text.data(), text.size());
        record.sourceScene = entity->getScene()->getUUID().value();
        record.projectRoot = ModuleHost::projectRoot(owner);
        r.records.push_back(std::move(record));
        // The 129th record pushes out the oldest. The new one sits at the back and is kept.
        if (r.records.size() > kMaxRecords)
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
        Registry& r = registry();
        // Works only while the request waits, since `process` clears `current` before loading. Any
        // writable entity of the source scene may cancel, not just the one that asked.
        if (!entity || request == 0 || request != r.current || entity->getScene() != r.source)
            return 0;
        clearCurrent();
        settle(find(request), Abandoned, "Cancelled by source world");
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
            const Record* record = ModuleSceneSwap::visibleRequest(
                registry().records, request, entity->getScene()->getUUID().value());
            if (!record)
                return 0;
            *out = record->info;
            return 1;
        },
        out);
}

const SVScenesService kScenes {sizeof(SVScenesService), 1, requestSceneLoad, cancelSceneLoad, describeSceneLoad};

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
    return registry().busy || registry().current != 0;
}

void ModuleScenes::process()
{
    Registry& r = registry();
    if (!ModuleHost::onOwnerThread() || r.busy || r.current == 0)
        return;
    Scene* active = SceneManager::getInstance().getActiveScene();
    if (!active || active != r.source || !SceneManager::getInstance().isPlaying() || active->isTearingDown()) {
        settle(find(r.current), Abandoned, "Source world is no longer the active playing world");
        clearCurrent();
        return;
    }
    // Replacing the scene while its entities are being iterated would pull them from under the
    // loop. The request stays current and is tried again on the next call.
    if (active->getIterationDepth() != 0)
        return;
    const uint64_t id = r.current;
    Record* record = find(id);
    // Cleared before the load, so that `forget` on the outgoing scene finds no current request and
    // cannot mark this one abandoned.
    clearCurrent();
    if (!record)
        return;
    const std::string path(record->info.path);
    const std::string root = record->projectRoot;
    const ModuleSceneSwap::FlagScope busy(registry().busy);
    settle(record, Loading);
    try {
        ModuleSceneSwap::replace(active, root, path, "Loading runtime scene",
            {"Scene path escapes the source world", "Cannot load scene"}, nullptr, [&](Scene* loaded) {
                // The load may have run module code that dropped records; look again.
                if (Record* kept = find(id)) {
                    kept->resultScene = loaded->getUUID().value();
                    settle(kept, Completed);
                }
            });
    } catch (...) {
        // Looked up anew because the record may be gone by now; `settle` ignores null.
        settle(find(id), Failed, ModuleSceneSwap::failureText(std::current_exception(), "Scene loader threw"));
    }
}

void ModuleScenes::forget(Scene* scene)
{
    Registry& r = registry();
    if (!scene || r.current == 0 || scene != r.source)
        return;
    settle(find(r.current), Abandoned, "Source world was cleared or destroyed");
    clearCurrent();
}

void ModuleScenes::setReleaseHook(ReleaseHook hook)
{
    ModuleSceneSwap::setReleaseHook(hook);
}

} // namespace Solvarin
