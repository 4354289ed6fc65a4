// Interaction prompts and modal requests that module interaction drivers publish, kept per scene for
// the runtime UI (a floor above) to take once per frame.

#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Solvarin {
namespace {

using Modules::Host::finite;
using Modules::Host::run;

// Collects the prompts and modal requests of live module components in one mutex-guarded store,
// keyed by scene and then by publisher. The service tables lead into publishPrompt and
// requestModal, which check handles and numbers before they touch the store. Once per frame
// consume drops what has died, copies out a prompt and takes a request. A prompt persists until it
// is replaced, cleared or its publisher goes, while a request is handed out once. Liveness is
// tested on publishing and again on reading, because a target can die in between.
constexpr const char* kDriverAction = "interaction.clear";

// One entry per publisher pair in a scene's list. It outlives its prompt: clearing only empties
// the fields, so the publisher keeps its place in the order.
struct Publication {
    uint64_t publisherEntity = 0;
    uint64_t publisherComponent = 0;
    InteractionPresentation::Prompt prompt;
    InteractionPresentation::ModalRequest request;
};

struct Store {
    Store() { lists.max_load_factor(1.0f); }
    // Not recursive: code that runs while it is held must not call back into a function that locks
    // it, such as forget or readPrompt.
    std::mutex mutex;
    // The keys are raw scene pointers, so a scene's list has to be erased when the scene goes.
    // Otherwise a new scene allocated at the same place would inherit the old publications.
    std::unordered_map<Scene*, std::vector<Publication>> lists;
};

Store& presentationStore()
{
    // Never freed: the runtime UI may still consume while statics are torn down.
    static Store* instance = [] {
        ModuleHost::setSceneForget(ModuleHost::SceneForgetStep::Presentation,
            [](Scene* scene, uint64_t) { InteractionPresentation::forget(scene); });
        return new Store;
    }();
    return *instance;
}

// Nothing is forgotten before the store exists; installing the forget early keeps the step filled.
[[maybe_unused]] const bool s_storeMade = (presentationStore(), true);

Component* componentOf(Entity& entity, uint64_t id)
{
    for (const auto& component : entity.getComponents()) {
        if (component && component->getInstanceId() == id)
            return component.get();
    }
    return nullptr;
}

// A live component: owner resolution, not editor-only, active in hierarchy, and an enabled component of
// that id that is not marked for removal.
Component* liveHandleComponent(const SVComponentHandle& handle)
{
    // Resolved afresh on each call, so callers may keep handles across frames but not the returned
    // pointer.
    Entity* entity = Modules::Host::writableOwner(handle.entity);
    if (!entity || handle.component == 0 || !entity->isActiveInHierarchy())
        return nullptr;
    Component* component = componentOf(*entity, handle.component);
    return component && component->isEnabled() && !component->isRemovalPending() ? component : nullptr;
}

// Narrows a live component to a module component that has its instance and has not faulted. A dead
// handle gives null, which dynamic_cast passes through.
GameComponent* liveModuleComponent(const SVComponentHandle& handle)
{
    auto* game = dynamic_cast<GameComponent*>(liveHandleComponent(handle));
    return game && game->hasModuleInstance() && !game->isFaulted() ? game : nullptr;
}

Scene* sceneOf(const Component& component) { return component.getEntity()->getScene(); }

void clearPrompt(Publication& publication) { publication.prompt = {}; }

// Component 0 marks an untargeted prompt, which has nothing that could die. A targeted one cannot
// be stored with component 0, since publishPrompt rejects a target that does not resolve.
bool promptTargetLives(const Publication& publication)
{
    return publication.prompt.target.component == 0 || liveHandleComponent(publication.prompt.target);
}

// The publication of the pair in the scene's list, appended when missing; caller holds the mutex.
Publication& publication(Scene* scene, const SVComponentHandle& publisher)
{
    // operator[] creates the scene's list on first use, so callers validate before they come here.
    // The returned reference holds only until the list grows or shrinks, hence only under the
    // mutex.
    auto& list = presentationStore().lists[scene];
    for (Publication& entry : list) {
        if (entry.publisherEntity == publisher.entity && entry.publisherComponent == publisher.component)
            return entry;
    }
    Publication& added = list.emplace_back();
    added.publisherEntity = publisher.entity;
    added.publisherComponent = publisher.component;
    return added;
}

// The reading counterpart of publication: it adds neither a list nor an entry. The caller holds
// the mutex for as long as it uses the pointer.
const Publication* findPublication(Scene* scene, const SVComponentHandle& publisher)
{
    const auto it = presentationStore().lists.find(scene);
    if (it == presentationStore().lists.end())
        return nullptr;
    for (const Publication& entry : it->second) {
        if (entry.publisherEntity == publisher.entity && entry.publisherComponent == publisher.component)
            return &entry;
    }
    return nullptr;
}

// The receiver test of quick item use: a live module component with item-use callbacks, the actor
// resolving in its scene.
bool itemUseReceiver(uint64_t actor, Component& target)
{
    Entity* actorEntity = ModuleHost::resolveWritable(actor);
    const auto* game = dynamic_cast<const GameComponent*>(&target);
    // The conditional yields a temporary, which the const reference keeps alive to the end of the
    // function. Without a type it is the empty capability, whose missing callbacks fail the test
    // below.
    const auto& itemUse = game && game->getType() ? game->getType()->itemUse : SVItemUseCapability {};
    return actorEntity && actorEntity->getScene() == sceneOf(target) && game && !game->isInstanceDestroyed()
        && itemUse.describe && itemUse.execute;
}

// Sets, replaces or clears the publisher's prompt. A null prompt skips the checks and stores the
// empty value, which clears it. A rejected prompt returns 0 before the store is touched, so the
// previous one stays up.
int32_t publishPrompt(const SVComponentHandle& publisher, const SVComponentHandle* target,
    const SVInteractionPrompt* prompt)
{
    GameComponent* owner = liveModuleComponent(publisher);
    if (!owner)
        return 0;
    InteractionPresentation::Prompt stored;
    if (prompt) {
        if (prompt->showText > 1 || !finite({prompt->anchor[0], prompt->anchor[1], prompt->anchor[2]}))
            return 0;
        std::string_view text;
        if (!Modules::Host::boundedText(prompt->text, sizeof prompt->text - 1, text))
            return 0;
        // Only an untargeted prompt needs text; with a target, empty text is accepted.
        if (!target && text.empty())
            return 0;
        if (target) {
            Component* about = liveHandleComponent(*target);
            if (!about || sceneOf(*about) != sceneOf(*owner))
                return 0;
            stored.target = *target;
        }
        std::copy(prompt->anchor, prompt->anchor + 3, stored.anchor);
        // Copies the characters, as the view refers to the caller's struct, which need not outlive
        // the call.
        stored.text.assign(text);
        stored.present = 1;
        stored.showText = prompt->showText != 0 ? 1 : 0;
    }
    std::lock_guard lock(presentationStore().mutex);
    publication(sceneOf(*owner), publisher).prompt = std::move(stored);
    return 1;
}

int32_t setPrompt(SVComponentHandle publisher, const SVInteractionPrompt* prompt)
{
    return run<int32_t>(0, [&] { return publishPrompt(publisher, nullptr, prompt); });
}

int32_t setTargetedPrompt(
    SVComponentHandle publisher, SVComponentHandle target, const SVInteractionPrompt* prompt)
{
    return run<int32_t>(0, [&] { return publishPrompt(publisher, &target, prompt); });
}

int32_t requestModal(SVComponentHandle publisher, const SVInteractionModalRequest* request)
{
    return run<int32_t>(0, [&] {
        GameComponent* owner = liveModuleComponent(publisher);
        if (!owner || !request || !finite({request->point[0], request->point[1], request->point[2]}))
            return 0;
        const SVComponentHandle target {request->targetEntity, request->targetComponent};
        // Also turns away kind 0, which would read as "nothing pending" once stored.
        if (!InteractionPresentation::modalReceiver(publisher.entity, request->kind, target))
            return 0;
        std::lock_guard lock(presentationStore().mutex);
        Publication& entry = publication(sceneOf(*owner), publisher);
        // A pending request is not overwritten: the publisher gets 0 until consume has taken or
        // dropped the first one. Its prompt can still change meanwhile.
        if (entry.request.kind != 0)
            return 0;
        entry.request.kind = request->kind;
        entry.request.target = target;
        entry.request.requester = publisher.entity;
        std::copy(request->point, request->point + 3, entry.request.point);
        return 1;
    });
}

// Version 1 leaves the targeted entry null; its prompts go through setPrompt and carry no target.
constexpr SVInteractionPresentationService kPresentation {24, 1, setPrompt, requestModal, nullptr};

} // namespace

// Requires requester and target to share a scene, then asks for the role that the kind needs:
// kinds 2 and 3 both need a readable, for instance. It runs when a request is made and again when
// it is read or taken, as the role or the component may be gone by then.
bool InteractionPresentation::modalReceiver(
    uint64_t requester, uint32_t kind, const SVComponentHandle& target)
{
    Entity* requesting = ModuleHost::resolveWritable(requester);
    Component* receiver = requesting ? liveHandleComponent(target) : nullptr;
    if (!receiver || sceneOf(*receiver) != requesting->getScene())
        return false;
    switch (kind) {
    case 1:
        return GameModules::collectible(target, true) != nullptr;
    case 2:
    case 3:
        return GameModules::readable(target) != nullptr;
    case 4:
        return itemUseReceiver(requester, *receiver);
    case 5:
        return GameModules::board(target) != nullptr;
    case 6:
        return GameModules::instrument(target) != nullptr;
    default:
        return false;
    }
}

ItemUseTarget* InteractionPresentation::resolveItemUse(uint64_t actor, const SVComponentHandle& target)
{
    Entity* actorEntity = ModuleHost::resolveWritable(actor);
    Component* component = liveHandleComponent(target);
    if (!component || !actorEntity || actorEntity->getScene() != sceneOf(*component))
        return nullptr;
    // A module component is answered by its item-use role alone, even if that is null; the cast
    // below serves only other components.
    if (dynamic_cast<GameComponent*>(component))
        return GameModules::itemUse(target);
    return dynamic_cast<ItemUseTarget*>(component);
}

InteractionPresentation::Frame InteractionPresentation::consume(Scene& scene)
{
    Frame frame;
    if (!ModuleHost::onOwnerThread() || scene.isTearingDown())
        return frame;
    std::lock_guard lock(presentationStore().mutex);
    const auto it = presentationStore().lists.find(&scene);
    if (it == presentationStore().lists.end())
        return frame;
    auto& list = it->second;
    // Removing a dead publisher drops its pending request too. remove_if keeps the survivors in
    // order, and that order decides which prompt is shown.
    list.erase(std::remove_if(list.begin(), list.end(),
                   [](const Publication& entry) {
                       return !liveModuleComponent({entry.publisherEntity, entry.publisherComponent});
                   }),
        list.end());
    for (Publication& entry : list) {
        // The prompt is erased, not just skipped, so it does not reappear if its target becomes
        // live again, for example after being re-enabled.
        if (entry.prompt.present && !promptTargetLives(entry))
            clearPrompt(entry);
        if (!frame.prompt.present && entry.prompt.present)
            frame.prompt = entry.prompt;
        if (entry.request.kind != 0) {
            // Copied first because the next line empties the slot, valid receiver or not. With a
            // stale request from A and valid ones from B and C, this frame drops A's and returns
            // B's; C's waits for the next frame.
            const ModalRequest request = entry.request;
            entry.request = {};
            // At most one request per frame: later publications wait for the next one.
            if (modalReceiver(request.requester, request.kind, request.target)) {
                frame.request = request;
                return frame;
            }
        }
    }
    // Done last, since it invalidates both the iterator and the list reference.
    if (list.empty())
        presentationStore().lists.erase(it);
    return frame;
}

InteractionPresentation::Prompt InteractionPresentation::readPrompt(const SVComponentHandle& publisher)
{
    GameComponent* owner = liveModuleComponent(publisher);
    if (!owner)
        return {};
    std::lock_guard lock(presentationStore().mutex);
    const Publication* entry = findPublication(sceneOf(*owner), publisher);
    // A prompt with a dead target is hidden but left in place; consume is what clears it.
    return entry && entry->prompt.present && promptTargetLives(*entry) ? entry->prompt : Prompt {};
}

InteractionPresentation::ModalRequest InteractionPresentation::readRequest(const SVComponentHandle& publisher)
{
    GameComponent* owner = liveModuleComponent(publisher);
    if (!owner)
        return {};
    std::lock_guard lock(presentationStore().mutex);
    const Publication* entry = findPublication(sceneOf(*owner), publisher);
    if (!entry || entry->request.kind == 0
        || !modalReceiver(entry->request.requester, entry->request.kind, entry->request.target))
        return {};
    // Returns a copy made under the lock, and the slot stays filled for consume.
    return entry->request;
}

bool InteractionPresentation::isActor(Entity& entity)
{
    size_t drivers = 0;
    for (const auto& component : entity.getComponents()) {
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        if (game && !game->isRemovalPending() && game->hasAction(kDriverAction))
            ++drivers;
    }
    // With no driver, or with two or more, the answer depends on the publications below.
    if (drivers == 1)
        return true;
    const uint64_t handle = handleFor(&entity);
    std::lock_guard lock(presentationStore().mutex);
    const auto it = presentationStore().lists.find(entity.getScene());
    if (it == presentationStore().lists.end())
        return false;
    for (const Publication& entry : it->second) {
        // An entry emptied by clearFocus or consume remains in the list and must not count.
        if (entry.publisherEntity != handle || !(entry.prompt.present || entry.request.kind != 0))
            continue;
        GameComponent* publisher = liveModuleComponent({entry.publisherEntity, entry.publisherComponent});
        if (publisher && publisher->getEntity() == &entity)
            return true;
    }
    return false;
}

void InteractionPresentation::clearFocus(uint64_t owner, uint64_t target)
{
    Entity* entity = ModuleHost::resolveWritable(owner);
    if (!entity)
        return;
    std::lock_guard lock(presentationStore().mutex);
    const auto it = presentationStore().lists.find(entity->getScene());
    if (it == presentationStore().lists.end())
        return;
    for (Publication& entry : it->second) {
        if (entry.publisherEntity != owner)
            continue;
        // Compares entities, not components. With target 12, prompts about entity 12 and
        // untargeted ones go, while one about entity 15 stays.
        if (target == 0 || entry.prompt.target.entity == 0 || entry.prompt.target.entity == target)
            clearPrompt(entry);
    }
}

namespace {

// Removes the matching publications of the scene's list; caller holds the mutex.
template <class Match>
void erasePublications(Scene* scene, Match&& match)
{
    const auto it = presentationStore().lists.find(scene);
    if (it == presentationStore().lists.end())
        return;
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(), match), list.end());
    if (list.empty())
        presentationStore().lists.erase(it);
}

} // namespace

void InteractionPresentation::forget(const SVComponentHandle& component)
{
    // The entity is needed only to find the scene's list; if the handle no longer resolves,
    // nothing is removed.
    Entity* entity = ModuleHost::resolve(component.entity);
    if (!entity)
        return;
    std::lock_guard lock(presentationStore().mutex);
    erasePublications(entity->getScene(), [&](const Publication& entry) {
        return entry.publisherEntity == component.entity && entry.publisherComponent == component.component;
    });
}

// Matches on the component's instance id alone, the same id that publisher handles carry.
void InteractionPresentation::forgetPublisher(Scene* scene, uint64_t componentId)
{
    if (!scene)
        return;
    std::lock_guard lock(presentationStore().mutex);
    erasePublications(
        scene, [&](const Publication& entry) { return entry.publisherComponent == componentId; });
}

void InteractionPresentation::forget(Scene* scene)
{
    std::lock_guard lock(presentationStore().mutex);
    presentationStore().lists.erase(scene);
}

const void* ModuleWorldFacilities::interactionPresentation() { return &kPresentation; }

const void* ModuleWorldFacilities::interactionPresentationV2()
{
    // Shares setPrompt and requestModal with version 1, so users of either table write to the same
    // store and replace each other's prompt for the same publisher.
    static const SVInteractionPresentationService table {32, 2, setPrompt, requestModal, setTargetedPrompt};
    return &table;
}

GameComponent* ModuleWorldFacilities::interactionDriver(Entity* entity)
{
    if (!entity)
        return nullptr;
    GameComponent* found = nullptr;
    for (const auto& component : entity->getComponents()) {
        auto* game = dynamic_cast<GameComponent*>(component.get());
        // A driver marked for removal does not count, so its replacement can already be found as
        // the only one.
        if (!game || game->isRemovalPending() || !game->hasAction(kDriverAction))
            continue;
        if (found)
            return nullptr;
        found = game;
    }
    return found;
}

GameComponent* ModuleWorldFacilities::addInteractionDriver(Entity* entity)
{
    // Makes repeated calls harmless: an entity with one driver gets that one back.
    if (GameComponent* driver = interactionDriver(entity))
        return driver;
    const std::string type = GameModules::uniqueTypeWithAction(entity, kDriverAction);
    if (type.empty())
        return nullptr;
    return GameModules::add(entity, type, nlohmann::json::object());
}

} // namespace Solvarin

