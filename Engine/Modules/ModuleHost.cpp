/*
 * Answers what module code asks about scenes, entities, assets and presentation sessions from one
 * process-wide registry. Modules address entities by number: handleFor issues a handle and resolve
 * turns it back into a pointer, refusing zero, unknown handles and callers off the scene execution
 * thread. The other methods that take a handle go through resolve and so share that refusal. The
 * registry's maps are used under its mutex, while walks over components and transforms run without
 * it.
 */
#include "Modules/ModuleHost.h"

#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Modules/GameComponent.h"
#include "Modules/GameModules.h"
#include "Modules/ModuleRegistry.h"
#include "Modules/ModuleSaves.h"
#include "Modules/ModuleScenes.h"
#include "Modules/SVValue.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"

#include <exception>
#include <filesystem>

namespace Solvarin {
namespace {


// Module saves and scene loads requested since the last frame finish first in
// the next one.
void deliverModuleRequests()
{
    ModuleSaves::process();
    ModuleScenes::process();
}

// Scenes reach the host, and the scene manager its requests, through hooks
// installed as soon as this code is loaded.
[[maybe_unused]] const bool s_sceneHooksInstalled = [] {
    Scene::installHostHooks({&ModuleHost::bindScene, &ModuleHost::forgetScene, &ModuleHost::onOwnerThread});
    SceneManager::setFrameStartHook(&deliverModuleRequests);
    return true;
}();

} // namespace

ModuleRegistry& moduleRegistry()
{
    // Created on first use, so hooks installed during static initialisation can already reach it,
    // and never deleted, so code running during process exit still finds it.
    static ModuleRegistry* registry = new ModuleRegistry();
    return *registry;
}

ModuleHost::ExecutionScope::ExecutionScope()
    : m_scope(moduleRegistry().owner)
{
}
ModuleHost::ExecutionScope::~ExecutionScope() = default;

bool ModuleHost::onOwnerThread()
{
    return moduleRegistry().owner.isCurrent();
}

void ModuleHost::registerOwnerThread()
{
    moduleRegistry().owner.registerCurrent();
}

void ModuleHost::bindScene(Scene* scene)
{
    if (!scene || !onOwnerThread())
        return;
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    registry.boundScenes.insert(scene);
}

void ModuleHost::forgetScene(Scene* scene)
{
    // Unlike bindScene, this works from any thread. The pointer serves only as a key and is not
    // dereferenced, and erasing a scene that was never bound does nothing.
    if (!scene)
        return;
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    registry.boundScenes.erase(scene);
}

bool ModuleHost::isSceneBound(const Scene* scene)
{
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.boundScenes.count(scene) != 0;
}

std::shared_ptr<const ModuleAudioBanks::Catalog> ModuleHost::activeAudioBankCatalog()
{
    if (!onOwnerThread())
        return {};
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    // The shared pointer is copied while the lock is held, so the caller's catalog stays alive
    // even if the registry switches to another one.
    return registry.audioBankCatalog;
}

std::shared_ptr<const MaterialShaderCatalog> ModuleHost::materialShaders(uint64_t sceneUuid)
{
    if (!onOwnerThread())
        return {};
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.materialShaderCatalogs.find(sceneUuid);
    return it == registry.materialShaderCatalogs.end() ? nullptr : it->second;
}

void ModuleHost::bindMaterialShaders(uint64_t sceneUuid, std::shared_ptr<const MaterialShaderCatalog> catalog)
{
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    // An empty catalog removes the entry instead of storing a null.
    if (catalog)
        registry.materialShaderCatalogs[sceneUuid] = std::move(catalog);
    else
        registry.materialShaderCatalogs.erase(sceneUuid);
}

// Returns the entity's existing handle or issues the next number, so repeated calls for one entity
// agree. Zero is the answer for a null entity or a call off the scene execution thread, and
// resolve reads it as no entity.
uint64_t handleFor(Entity* entity)
{
    if (!entity || !ModuleHost::onOwnerThread())
        return 0;
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.handlesByEntity.find(entity);
    if (it != registry.handlesByEntity.end())
        return it->second;
    const uint64_t handle = registry.nextEntityHandle++;
    // A handle must not outlive its entity; until one is issued there is nothing to forget.
    Entity::setDestroyedHook(&GameModules::forgetEntity);
    // Both maps change under the same lock because they mirror each other; an entry in only one
    // would make handleFor and resolve disagree.
    registry.handlesByEntity.emplace(entity, handle);
    registry.entitiesByHandle.emplace(handle, entity);
    return handle;
}

Entity* ModuleHost::resolve(uint64_t handle)
{
    if (handle == 0 || !onOwnerThread())
        return nullptr;
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.entitiesByHandle.find(handle);
    return it == registry.entitiesByHandle.end() ? nullptr : it->second;
}

namespace {

// Finds the live component a session handle names, or null. Instance IDs are compared before the
// cast, and the first match not pending removal settles the answer: if it is no live
// GameComponent, the search stops there.
GameComponent* sessionComponent(const SVComponentHandle& session)
{
    Entity* entity = ModuleHost::resolve(session.entity);
    if (!entity)
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        if (component->getInstanceId() != session.component || component->isRemovalPending())
            continue;
        auto* game = dynamic_cast<GameComponent*>(component.get());
        return game && game->isLive() ? game : nullptr;
    }
    return nullptr;
}

} // namespace

bool ModuleHost::findPresentationSession(
    uint64_t requester, uint64_t target, std::string_view name, SVComponentHandle& out)
{
    // Cleared before any check, so every failure leaves the empty handle {0, 0} in `out`.
    out = SVComponentHandle {0, 0};
    if (requester == 0 || name.empty() || name.size() > 96)
        return false;
    Entity* entity = resolve(target);
    if (!entity)
        return false;
    GameComponent* found = nullptr;
    for (const auto& component : entity->getComponents()) {
        auto* game = dynamic_cast<GameComponent*>(component.get());
        if (!game || !game->isLive() || game->getType()->presentationSessionName != name)
            continue;
        // The name must be unique among the entity's live components. A second match refuses the
        // request, so the result never depends on component order.
        if (found)
            return false;
        found = game;
    }
    if (!found)
        return false;
    out = SVComponentHandle {target, found->getInstanceId()};
    return true;
}

bool ModuleHost::beginPresentationSession(
    uint64_t requester, const SVComponentHandle& session, uint64_t argument)
{
    // A zero requester is refused before the session is looked up.
    GameComponent* game = requester ? sessionComponent(session) : nullptr;
    return game && game->beginPresentation(argument);
}

bool ModuleHost::tickPresentationSession(uint64_t requester, const SVComponentHandle& session, float dt)
{
    GameComponent* game = requester ? sessionComponent(session) : nullptr;
    return game && game->tickPresentation(dt);
}

// Tells whether module code may change the entity now: it must resolve, not be destroyed, and
// belong to a scene that is not tearing down.
bool ModuleHost::canMutate(uint64_t handle)
{
    Entity* entity = resolve(handle);
    if (!entity || entity->isDestroyed())
        return false;
    Scene* scene = entity->getScene();
    if (!scene || scene->isTearingDown())
        return false;
    // Ancestors count too: if a crate is queued for destruction, a lamp parented to it is refused
    // although only the crate is in the queue.
    for (const Transform* node = entity->getTransform(); node; node = node->getParent()) {
        if (scene->isPendingDestroy(node->getEntity()))
            return false;
    }
    // The walk already covers an entity with a transform; this check covers one without.
    return !scene->isPendingDestroy(entity);
}

std::string ModuleHost::projectRoot(uint64_t handle)
{
    // Resolving comes before locking because resolve takes the same mutex itself.
    if (!resolve(handle))
        return {};
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.root;
}

bool ModuleHost::resolveAssetPath(uint64_t handle, const std::string& path, std::string& out)
{
    namespace fs = std::filesystem;
    try {
        const std::string root = projectRoot(handle);
        if (root.empty() || path.empty())
            return false;
        // Both paths are made canonical before comparison, so symbolic links and ".." are resolved
        // first. With root /proj, "a/../b.png" becomes "b.png" relative to the root and passes,
        // while "../x/b.png" stays "../x/b.png" and is refused. An absolute path replaces the base
        // when joined, so it passes only if it points inside the root.
        const fs::path base = fs::weakly_canonical(root);
        const fs::path resolved = fs::weakly_canonical(base / path);
        const fs::path inside = resolved.lexically_relative(base);
        if (inside.empty() || *inside.begin() == "..")
            return false;
        out = resolved.string();
        return true;
    } catch (...) {
        // The filesystem calls can throw; that becomes a plain refusal, with `out` written only on
        // success.
        return false;
    }
}

bool ModuleHost::modelAsset(uint64_t handle, const char* id, ModelAsset& out)
{
    if (!id || !resolve(handle))
        return false;
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    if (!registry.models)
        return false;
    const auto found = registry.models->find(id);
    if (found == registry.models->end())
        return false;
    // Copied under the lock, so the caller's asset does not depend on the registry's map
    // afterwards.
    out = found->second;
    return true;
}

} // namespace Solvarin
