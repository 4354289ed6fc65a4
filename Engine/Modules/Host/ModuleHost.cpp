/*
 * Ties each scene to copies of the project fields in the registry, and gives module code numeric
 * handles that lead from an entity to its scene's copy. A handle is issued by `handleFor` or
 * `handles`, turned back by `resolve`, and then used to look up the scene scope holding services,
 * models and catalogs. Everything shared sits in one registry behind its mutex, except that issued
 * handles are read without it. Most entry points first test that the thread is the owner or inside
 * an `ExecutionScope`, and answer with null, zero or empty otherwise. Other subsystems plug in
 * forget callbacks, which run as scenes and entities go away.
 */
#include "Modules/Host/ModuleHost.h"

#include "Scene/Entity.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleRegistry.h"
#include "Modules/Host/SVValue.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneSerializer.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace Solvarin {
namespace {


// Scenes reach the host through hooks installed as soon as this code is loaded.
[[maybe_unused]] const bool s_sceneHooksInstalled = [] {
    Scene::installHostHooks({&ModuleHost::bindScene, &ModuleHost::forgetScene, &ModuleHost::onOwnerThread});
    return true;
}();

} // namespace

namespace {

// Inlined here: the exported accessor is a call through the PLT on the handle paths.
ModuleRegistry& registryHere()
{
    // Allocated once and never freed, so code that runs during static teardown can still reach the
    // registry.
    static ModuleRegistry* registry = new ModuleRegistry();
    return *registry;
}

} // namespace

ModuleRegistry& moduleRegistry()
{
    return registryHere();
}

namespace {

// One thread-local block for the thread checks of handle issue and resolution; initial-exec, as the
// default model costs a resolver call per access in a shared library (12 bytes of the static TLS surplus
// when the runtime itself is opened with dlopen).
struct ThreadState {
    // Above zero, this thread passes the thread checks without being the owner. It is a count so
    // that scopes can nest.
    int executionDepth = 0;
    // While this or `renderEncodeDepth` is nonzero, `resolve` returns null for every handle on
    // this thread, and whatever builds on it fails too.
    int reflectionIoDepth = 0;
    int renderEncodeDepth = 0;
};
thread_local ThreadState t_thread __attribute__((tls_model("initial-exec")));

} // namespace

ModuleHost::ExecutionScope::ExecutionScope()
    : m_scope(moduleRegistry().owner)
{
    // `m_scope` is constructed before this line and destroyed after the matching decrement, so the
    // depth is raised only while `m_scope` exists.
    ++t_thread.executionDepth;
}
ModuleHost::ExecutionScope::~ExecutionScope()
{
    --t_thread.executionDepth;
}

namespace {

bool onSceneThread()
{
    // The thread-local depth is tested first, so a thread inside an execution scope never has to
    // ask the registry.
    return t_thread.executionDepth > 0 || registryHere().owner.isCurrent();
}

} // namespace

bool ModuleHost::onOwnerThread()
{
    return onSceneThread();
}

void ModuleHost::registerOwnerThread()
{
    moduleRegistry().owner.registerCurrent();
}

namespace {

// Scenes loading in a borrowed scope on this thread, innermost last.
thread_local std::vector<std::pair<const Scene*, const SceneScope*>> t_loadingScopes;

// Pops its entry even when the scene loader throws.
class LoadingScope {
public:
    LoadingScope(const Scene* scene, const SceneScope* scope) { t_loadingScopes.emplace_back(scene, scope); }
    ~LoadingScope() { t_loadingScopes.pop_back(); }
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;
};

} // namespace

// The caller holds the registry mutex. An existing scope is returned as it is, so a scene keeps
// the project fields it was bound with when the registry's own fields are later replaced.
SceneScope& sceneScopeLocked(ModuleRegistry& registry, const Scene* scene)
{
    const auto found = registry.sceneScopes.find(scene);
    if (found != registry.sceneScopes.end())
        return found->second;
    // Searched from the back so that the innermost load wins when loads nest. A scene found here
    // gets the borrowed scope, not the registry's current fields.
    for (auto it = t_loadingScopes.rbegin(); it != t_loadingScopes.rend(); ++it) {
        if (it->first == scene) {
            registry.scenesById[scene->getUUID().value()] = scene;
            return registry.sceneScopes.emplace(scene, *it->second).first->second;
        }
    }
    // First contact outside a borrowed load: the scene takes the registry's fields as they stand
    // now. A field added to `SceneScope` must be copied here too, or newly bound scenes keep its
    // default.
    SceneScope scope;
    scope.root = registry.root;
    scope.types = registry.componentTypes;
    scope.renderCatalog = registry.renderCatalog;
    scope.services = registry.services;
    scope.models = registry.models;
    scope.materialShaders = registry.materialShaders;
    scope.audioBankCatalog = registry.audioBankCatalog;
    scope.authoringAliases = registry.authoringAliases;
    scope.assetCatalog = registry.assetCatalog;
    scope.saveConfig = registry.saveConfig;
    registry.scenesById[scene->getUUID().value()] = scene;
    return registry.sceneScopes.emplace(scene, std::move(scope)).first->second;
}

void ModuleHost::bindScene(Scene* scene)
{
    // Scenes made before any project load (no owner yet) bind too; only another owner's thread is refused.
    if (!scene || (t_thread.executionDepth == 0 && !registryHere().owner.admitsCurrent()))
        return;
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    // Called for its side effect of creating the scope; binding a scene a second time changes
    // nothing.
    sceneScopeLocked(registry, scene);
}

namespace {

using ForgetStep = ModuleHost::SceneForgetStep;
std::atomic<ModuleHost::SceneForget> s_sceneForgets[size_t(ForgetStep::Count)] {};

void runSceneForget(ForgetStep step, Scene* scene, uint64_t sceneUuid)
{
    // Loaded once into a local, so a concurrent `setSceneForget` with null cannot slip in between
    // the test and the call.
    if (const auto forget = s_sceneForgets[size_t(step)].load())
        forget(scene, sceneUuid);
}

} // namespace

ModuleHost::SceneForget ModuleHost::setSceneForget(SceneForgetStep step, SceneForget forget)
{
    // The previous callback is returned, which lets a caller put it back or chain to it.
    return s_sceneForgets[size_t(step)].exchange(forget);
}

void ModuleHost::forgetScene(Scene* scene)
{
    const uint64_t uuid = scene ? scene->getUUID().value() : 0;
    // The steps run in this fixed order, without the registry mutex and before the scope is
    // erased, so a callback can still query the scene's scope. A null scene runs only the steps
    // outside the `if (scene)` tests, with UUID 0.
    for (const auto step : {ForgetStep::Views, ForgetStep::Presentation, ForgetStep::ActorSensors,
             ForgetStep::CreatureDrivers})
        runSceneForget(step, scene, uuid);
    if (scene)
        runSceneForget(ForgetStep::ParameterChannels, scene, uuid);
    runSceneForget(ForgetStep::Saves, scene, uuid);
    if (scene)
        runSceneForget(ForgetStep::RenderData, scene, uuid);
    runSceneForget(ForgetStep::Scenes, scene, uuid);
    if (!scene)
        return;
    auto& registry = moduleRegistry();
    // The scope may hold the last reference to a library; it closes after the lock and the
    // render extensions' own forget.
    std::optional<SceneScope> released;
    {
        std::lock_guard lock(registry.mutex);
        const auto it = registry.sceneScopes.find(scene);
        // A scene that was never bound ends here, so the `RenderExtensions` step runs only for a
        // scene that had a scope.
        if (it == registry.sceneScopes.end())
            return;
        // Moved out, not just erased: `released` is destroyed when the function returns, after the
        // last forget step has run.
        released = std::move(it->second);
        registry.sceneScopes.erase(it);
        registry.scenesById.erase(uuid);
    }
    runSceneForget(ForgetStep::RenderExtensions, scene, uuid);
}

// Loads a file into an empty `target` that shares the project fields of `source`, whatever project
// the registry holds now. Fails without touching anything if the source has no scope, the thread
// is wrong or the target already has entities.
bool ModuleHost::loadSceneInScope(Scene* target, Scene* source, const std::string& path)
{
    if (!target || !source || target == source || !onOwnerThread() || !target->getEntities().empty())
        return false;
    auto& registry = moduleRegistry();
    SceneScope copy;
    std::optional<SceneScope> replaced;
    {
        std::lock_guard lock(registry.mutex);
        const auto it = registry.sceneScopes.find(source);
        if (it == registry.sceneScopes.end())
            return false;
        copy = it->second;
        auto& slot = registry.sceneScopes[target];
        // The target may already have a scope of its own. It is moved out here and destroyed by
        // the `reset` below, after the mutex is released, because dropping it may release a
        // library.
        replaced = std::move(slot);
        slot = copy;
        registry.scenesById[target->getUUID().value()] = target;
    }
    replaced.reset();
    // If the target's scope is dropped and requested again during the load, `sceneScopeLocked`
    // rebuilds it from this copy. `loading` keeps a pointer to `copy`, so it must be declared
    // after it and thus be destroyed first.
    const LoadingScope loading(target, &copy);
    const bool loaded = SceneSerializer::LoadScene(target, path);
    // `loading` is still alive at this point, so if the scope has to be made again it still comes
    // from the source's copy.
    if (loaded)
        bindScene(target);
    return loaded;
}

std::shared_ptr<const ModuleAudioBanks::Catalog> ModuleHost::audioBankCatalog(Scene* scene)
{
    if (!scene || !onOwnerThread())
        return {};
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    // Binds the scene if it has no scope yet, unlike `isSceneBound`, which only looks.
    return sceneScopeLocked(registry, scene).audioBankCatalog;
}

bool ModuleHost::isSceneBound(const Scene* scene)
{
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.sceneScopes.count(scene) != 0;
}

std::shared_ptr<const ModuleAudioBanks::Catalog> ModuleHost::activeAudioBankCatalog()
{
    if (!onOwnerThread())
        return {};
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    // The catalog in the registry now, which can differ from the one an already bound scene holds.
    return registry.audioBankCatalog;
}

std::shared_ptr<const MaterialShaderCatalog> ModuleHost::materialShaders(uint64_t sceneUuid)
{
    if (!onOwnerThread())
        return {};
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    // A catalog set through `bindMaterialShaders` takes precedence over the one in the scene's
    // scope, and is found even when no scene is registered under the UUID.
    if (const auto it = registry.materialShaderCatalogs.find(sceneUuid);
        it != registry.materialShaderCatalogs.end())
        return it->second;
    const auto scene = registry.scenesById.find(sceneUuid);
    if (scene == registry.scenesById.end())
        return nullptr;
    return sceneScopeLocked(registry, scene->second).materialShaders;
}

void ModuleHost::bindMaterialShaders(uint64_t sceneUuid, std::shared_ptr<const MaterialShaderCatalog> catalog)
{
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    // A null catalog removes the override, after which `materialShaders` falls back to the scene's
    // scope.
    if (catalog)
        registry.materialShaderCatalogs[sceneUuid] = std::move(catalog);
    else
        registry.materialShaderCatalogs.erase(sceneUuid);
}

std::shared_ptr<const void> ModuleHost::renderCatalog(uint64_t sceneUuid)
{
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    // UUID 0 asks for the registry's current catalog. Any other value must belong to a bound
    // scene; this look-up never creates a scope.
    if (sceneUuid == 0)
        return registry.renderCatalog;
    const auto scene = registry.scenesById.find(sceneUuid);
    if (scene == registry.scenesById.end())
        return nullptr;
    const auto scope = registry.sceneScopes.find(scene->second);
    return scope == registry.sceneScopes.end() ? nullptr : scope->second.renderCatalog;
}

namespace {

// Guards the component fault list only; the owner forget steps are atomics and need no lock.
std::mutex s_ownerForgetsMutex;

using OwnerStep = ModuleHost::OwnerForgetStep;

// Never destroyed: handles are retired by entity destructors that may run during static teardown.
std::atomic<ModuleHost::OwnerForget>* ownerForgetSteps()
{
    static auto* steps = [] {
        return new std::atomic<ModuleHost::OwnerForget>[size_t(OwnerStep::Count)] {};
    }();
    return steps;
}

// The service entry of the handle's scene scope, if the handle may reach it.
const ProjectService* findService(
    ModuleRegistry& registry, const Entity* entity, const std::string& id, uint32_t version)
{
    const auto scope = registry.sceneScopes.find(entity->getScene());
    if (scope == registry.sceneScopes.end() || !scope->second.services)
        return nullptr;
    // Id and version must both match exactly: a request for version 2 does not find an entry
    // stored as version 3. The caller holds the mutex, and the returned pointer should not be used
    // after releasing it.
    const auto it = scope->second.services->find({id, version});
    return it == scope->second.services->end() ? nullptr : &it->second;
}

} // namespace

int& ModuleHost::reflectionIoDepth() { return t_thread.reflectionIoDepth; }
int& ModuleHost::renderEncodeDepth() { return t_thread.renderEncodeDepth; }

uint64_t ModuleHost::handle(Entity* entity) { return handleFor(entity); }

const void* ModuleHost::projectService(
    uint64_t handle, const char* id, uint32_t version, uint64_t minimumSize)
{
    // `strnlen` stops at 161 characters, so an unterminated id is not read further: 160 characters
    // pass, 161 are refused. The accepted size range is 8 to 1048576 bytes inclusive.
    if (!id || id[0] == '\0' || strnlen(id, 161) > 160 || version == 0 || minimumSize < 8
        || minimumSize > 1048576)
        return nullptr;
    if (!canMutate(handle))
        return nullptr;
    Entity* entity = resolve(handle);
    if (!entity)
        return nullptr;
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    const ProjectService* service = findService(registry, entity, id, version);
    // The stored table may be larger than requested but not smaller: with a size of 64, a request
    // for 64 succeeds and one for 72 gets null. The result is a bare pointer;
    // `projectServiceKeepAlive` returns the library reference that goes with it.
    return service && service->size >= minimumSize ? service->table : nullptr;
}

std::shared_ptr<const void> ModuleHost::projectServiceKeepAlive(uint64_t handle, const void* table)
{
    Entity* entity = table ? resolve(handle) : nullptr;
    if (!entity)
        return nullptr;
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    const auto scope = registry.sceneScopes.find(entity->getScene());
    if (scope == registry.sceneScopes.end() || !scope->second.services)
        return nullptr;
    // The service is found by its table address, so the caller must pass the very pointer
    // `projectService` returned, with a handle whose scene has the same services.
    for (const auto& [key, service] : *scope->second.services) {
        if (service.table == table)
            return service.library;
    }
    return nullptr;
}

ModuleHost::OwnerForget ModuleHost::setOwnerForget(OwnerForgetStep step, OwnerForget forget)
{
    if (step >= OwnerStep::Count)
        return nullptr;
    return ownerForgetSteps()[size_t(step)].exchange(forget);
}

namespace {

std::vector<ModuleHost::OwnerForget>& componentFaults()
{
    static auto* faults = new std::vector<ModuleHost::OwnerForget>();
    return *faults;
}

} // namespace

void ModuleHost::addComponentFault(OwnerForget forget)
{
    if (!forget)
        return;
    std::lock_guard lock(s_ownerForgetsMutex);
    // Callbacks accumulate: adding one twice makes it run twice for each fault.
    componentFaults().push_back(forget);
}

void ModuleHost::runComponentFaults(uint64_t handle)
{
    if (handle == 0)
        return;
    std::vector<ModuleHost::OwnerForget> faults;
    {
        std::lock_guard lock(s_ownerForgetsMutex);
        // Copied so the callbacks run without the lock. A callback that calls `addComponentFault`
        // would otherwise deadlock, or invalidate the loop's iterators.
        faults = componentFaults();
    }
    for (const auto fault : faults)
        fault(handle);
}

void forgetOwnerRecords(uint64_t handle)
{
    std::atomic<ModuleHost::OwnerForget>* steps = ownerForgetSteps();
    // Steps run in ascending enum order, so reordering `OwnerForgetStep` changes the order of
    // cleanup.
    for (size_t step = 0; step < size_t(OwnerStep::Count); ++step) {
        if (const auto forget = steps[step].load())
            forget(handle);
    }
}

namespace {

// The entity's handle, issued when it has none; the caller holds the mutex.
uint64_t handleLocked(ModuleRegistry& registry, Entity* entity)
{
    if (const uint64_t handle = registry.entityHandles.handleOf(entity))
        return handle;
    // A handle must not outlive its entity; until one is issued there is nothing to forget.
    Entity::setDestroyedHook(&GameModules::forgetEntity);
    // Issuing a handle also binds the entity's scene, so later look-ups that never create a scope
    // can find one. An entity without a scene still gets a handle.
    if (const Scene* scene = entity->getScene())
        sceneScopeLocked(registry, scene);
    return registry.entityHandles.issue(entity);
}

} // namespace

uint64_t handleFor(Entity* entity)
{
    if (!entity || !onSceneThread())
        return 0;
    auto& registry = registryHere();
    // An issued handle is read without the lock; issuing one takes it.
    uint64_t handle = 0;
    // A zero handle counts as not found and falls through to the locked path. `handleLocked` looks
    // again there, since another thread may have issued the handle in the meantime.
    if (registry.entityHandles.findHandle(entity, handle) && handle != 0)
        return handle;
    std::lock_guard lock(registry.mutex);
    return handleLocked(registry, entity);
}

void ModuleHost::handles(const std::vector<Entity*>& entities, std::vector<uint64_t>& out)
{
    if (!onSceneThread()) {
        // Results are appended, one per entity and in the same order. Zeros keep that pairing on a
        // wrong thread, as they do for a null entity below.
        out.insert(out.end(), entities.size(), 0);
        return;
    }
    auto& registry = registryHere();
    // One lock covers the whole batch, which is why the loop uses `handleLocked` and not
    // `handleFor`; the latter would lock again.
    std::lock_guard lock(registry.mutex);
    for (Entity* entity : entities)
        out.push_back(entity ? handleLocked(registry, entity) : 0);
}

Entity* ModuleHost::resolve(uint64_t handle)
{
    const ThreadState& thread = t_thread;
    if (thread.reflectionIoDepth != 0 || thread.renderEncodeDepth != 0 || handle == 0)
        return nullptr;
    // The same test as `onSceneThread`, written out to reuse the thread block already fetched.
    if (thread.executionDepth == 0 && !registryHere().owner.isCurrent())
        return nullptr;
    // Issue and retirement publish through the table's atomics: no lock here.
    return registryHere().entityHandles.entity(handle);
}

bool ModuleHost::canMutate(uint64_t handle)
{
    return resolveWritable(handle) != nullptr;
}

// One registry look-up: every slot's owner resolution comes through here.
Entity* ModuleHost::resolveWritable(uint64_t handle)
{
    Entity* entity = resolve(handle);
    // Writable means more than resolvable: the entity must also be in a scene and its lifecycle
    // state must permit the change. A handle can therefore pass `resolve` and still fail here.
    return entity && entity->getScene() && entity->permitsLifecycle(false) ? entity : nullptr;
}

namespace {

// The existing scope of the entity's scene, or null; caller holds the mutex.
const SceneScope* boundScope(ModuleRegistry& registry, const Entity* entity)
{
    const Scene* scene = entity ? entity->getScene() : nullptr;
    // A null entity or scene becomes the end iterator, so one test covers that and an unbound
    // scene.
    const auto found = scene ? registry.sceneScopes.find(scene) : registry.sceneScopes.end();
    return found == registry.sceneScopes.end() ? nullptr : &found->second;
}

} // namespace

std::string ModuleHost::projectRoot(uint64_t handle)
{
    // The thread test is repeated here because this method bypasses `resolve`, which would
    // normally make it.
    if (handle == 0 || !onSceneThread())
        return {};
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    // Straight to the table: the root is asked for while reflection I/O and encoding run.
    const SceneScope* scope = boundScope(registry, registry.entityHandles.entity(handle));
    return scope ? scope->root : std::string();
}

bool ModuleHost::resolveAssetPath(uint64_t handle, const std::string& path, std::string& out)
{
    namespace fs = std::filesystem;
    try {
        const std::string root = projectRoot(handle);
        if (root.empty() || path.empty() || path.size() > 4096)
            return false;
        // Refused by element even when the walk would stay inside the project.
        const fs::path relative(path);
        // A path with a root directory would replace the base when joined below. Any ".." element
        // is refused, so "a/../b" fails although it stays inside.
        if (relative.has_root_directory()
            || std::any_of(
                relative.begin(), relative.end(), [](const fs::path& part) { return part == ".."; }))
            return false;
        const fs::path base = fs::weakly_canonical(root);
        // Resolves symbolic links in the part of the path that exists, while the file itself may
        // still be missing. With base "/p", a link leading to "/etc/x" gives "../etc/x" below and
        // is refused, while "tex/a.png" inside the project is accepted.
        const fs::path resolved = fs::weakly_canonical(base / path);
        const fs::path inside = resolved.lexically_relative(base);
        if (inside.empty() || *inside.begin() == "..")
            return false;
        out = resolved.string();
        return true;
    } catch (...) {
        // Filesystem errors, such as a link loop, count as a refusal and do not reach the caller.
        // `out` is written only after every check has passed.
        return false;
    }
}

bool ModuleHost::modelAsset(uint64_t handle, const char* id, ModelAsset& out)
{
    Entity* entity = id ? resolve(handle) : nullptr;
    if (!entity)
        return false;
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    const SceneScope* scope = boundScope(registry, entity);
    if (!scope || !scope->models)
        return false;
    const auto found = scope->models->find(id);
    if (found == scope->models->end())
        return false;
    // Copied while the mutex is held, so the caller's asset does not depend on the scope
    // afterwards. On failure `out` is left as it was.
    out = found->second;
    return true;
}

namespace {

// The writable test, then the member of the entity's scene scope (made if missing).
template<typename Member>
auto scopeField(uint64_t handle, Member member)
    -> std::remove_reference_t<decltype(std::declval<SceneScope&>().*member)>
{
    // On failure the caller gets a default value, which for the shared pointers below is null.
    if (!ModuleHost::canMutate(handle))
        return {};
    Entity* entity = ModuleHost::resolve(handle);
    if (!entity || !entity->getScene())
        return {};
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    // Returned by value: the copy is made before the lock is released, so the caller's shared
    // pointer stays valid even if the scope is erased right after.
    return sceneScopeLocked(registry, entity->getScene()).*member;
}

} // namespace

std::shared_ptr<const ModuleAssets::Catalog> ModuleHost::assetCatalog(uint64_t handle)
{
    return scopeField(handle, &SceneScope::assetCatalog);
}

std::shared_ptr<const ModuleSaveConfig> ModuleHost::saveConfig(uint64_t handle)
{
    return scopeField(handle, &SceneScope::saveConfig);
}

std::shared_ptr<const ModuleAudioBanks::Catalog> ModuleHost::audioBankCatalog(uint64_t handle)
{
    // Stricter than the overload taking a `Scene`: the handle must pass the writable test, not
    // just the thread check.
    return scopeField(handle, &SceneScope::audioBankCatalog);
}

} // namespace Solvarin
