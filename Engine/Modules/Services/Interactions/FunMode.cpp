/*
 * Runs at most one recorded session, begun by invoking a "session.….begin" action on the game
 * component that offers it. The session is remembered as an entity handle and component id, not as
 * pointers, and is resolved again on each query, so a destroyed entity simply reads as no session.
 * start() finds the component, invokes the action and opens a presentation session; finishFrame()
 * then advances it and reset() ends it. Whether the session is active is decided by the
 * component's own "active" value, not by the stored state.
 */
#include "Modules/Services/Interactions/FunMode.h"

#include "Scene/Entity.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/SVValue.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"
#include "Modules/Services/Interactions/ModulePresentationSessions.h"

#include <cmath>

namespace Solvarin::FunMode {
namespace {

constexpr std::string_view kPrefix = "session.";
constexpr std::string_view kSuffix = ".begin";
constexpr const char* kEndAction = "session.end";
constexpr std::string_view kFrameSession = "session.frame";

// Written together by start() and reset(); {0, 0} with an empty action means that no session is
// recorded.
SVComponentHandle s_session {0, 0};
std::string s_sessionAction;

// The session's entity when it is alive: scene present and not tearing down,
// not destroyed, nothing up its parent chain pending destruction.
Entity* liveSessionEntity()
{
    Entity* entity = ModuleHost::resolve(s_session.entity);
    if (!entity)
        return nullptr;
    Scene* scene = entity->getScene();
    if (!scene || scene->isTearingDown() || entity->isDestroyed())
        return nullptr;
    // Begins with the entity itself and climbs to the root, because an ancestor awaiting
    // destruction takes its children with it.
    for (const Entity* e = entity; e; e = e->getParent()) {
        if (scene->isPendingDestroy(e))
            return nullptr;
    }
    return entity;
}

// The first component with the session's id that is not pending removal,
// when it is a game component.
GameComponent* sessionComponent(Entity& entity)
{
    for (const auto& component : entity.getComponents()) {
        if (component->getInstanceId() != s_session.component || component->isRemovalPending())
            continue;
        return dynamic_cast<GameComponent*>(component.get());
    }
    return nullptr;
}

// A null scene accepts the session in whichever scene it lives; otherwise the scenes must match.
GameComponent* resolveSession(Scene* scene)
{
    if (!ModuleHost::onOwnerThread())
        return nullptr;
    Entity* entity = liveSessionEntity();
    if (!entity || (scene && entity->getScene() != scene))
        return nullptr;
    return sessionComponent(*entity);
}

// Ties endIteration() to scope exit, so each early return in start() still closes the bracket.
// Copying is disabled because a copy would close it twice.
class IterationGuard {
public:
    explicit IterationGuard(Scene& scene)
        : m_scene(scene)
    {
        m_scene.beginIteration();
    }
    ~IterationGuard() { m_scene.endIteration(); }
    IterationGuard(const IterationGuard&) = delete;
    IterationGuard& operator=(const IterationGuard&) = delete;

private:
    Scene& m_scene;
};

// The first match in scene order wins, so when several components offer the action the later ones
// are not considered.
GameComponent* findOffering(Scene& scene, const std::string& action)
{
    for (const auto& entity : scene.getEntities()) {
        if (!entity)
            continue;
        for (const auto& component : entity->getComponents()) {
            auto* game = dynamic_cast<GameComponent*>(component.get());
            if (!game || game->isRemovalPending())
                continue;
            if (game->hasAction(action))
                return game;
        }
    }
    return nullptr;
}

} // namespace

// Prefix and suffix may share the dot, which makes "session.begin" the shortest name accepted, at
// 13 characters.
bool isSessionAction(std::string_view action)
{
    return action.size() >= 8 && action.size() <= 96 && action.starts_with(kPrefix)
        && action.ends_with(kSuffix);
}

// A missing value, one that is not a bool, or zero all count as inactive.
bool isActive(Scene* scene)
{
    const GameComponent* component = resolveSession(scene);
    if (!component)
        return false;
    SVValue value;
    return component->readValue("active", value) && value.kind == SVValueBool && value.integer != 0;
}

// Reads the controlled entity's UUID from the component and looks it up in that component's scene.
// Unlike action(), this does not require the session to be active.
Entity* actor()
{
    const GameComponent* component = resolveSession(nullptr);
    if (!component)
        return nullptr;
    SVValue value;
    if (!component->readValue("controlled", value) || value.kind != SVValueText || !value.text)
        return nullptr;
    return SceneCommands::getEntityByUUID(component->getEntity()->getScene(), value.text);
}

std::string action()
{
    return isActive(nullptr) ? s_sessionAction : std::string();
}

bool start(Scene* scene)
{
    return start(scene, std::string(kDefaultAction));
}

bool start(Scene* scene, const std::string& action)
{
    if (!scene || !ModuleHost::onOwnerThread() || scene->isTearingDown() || !isSessionAction(action))
        return false;
    // Repeating the running action succeeds without invoking it again; asking for a different one
    // fails and leaves the current session alone.
    if (isActive(scene))
        return s_sessionAction == action;

    // Actions may create or destroy entities; the bracket defers that until
    // the walk is over.
    IterationGuard iteration(*scene);
    GameComponent* component = findOffering(*scene, action);
    if (!component)
        return false;
    Entity* entity = component->getEntity();
    const uint64_t handle = handleFor(entity);
    const uint64_t id = component->getInstanceId();

    SVComponentHandle frame {0, 0};
    // The frame session must belong to the very component that offers the action. Testing this
    // before invokeAction means a mismatch is refused with nothing started.
    if (!Modules::Interactions::findPresentationSession(handle, handle, kFrameSession, frame)
        || frame.component != id)
        return false;
    if (!component->invokeAction(action))
        return false;
    const SVComponentHandle session {handle, id};
    // The action has already run by now, so a failure here is undone by invoking the end action.
    if (!Modules::Interactions::beginPresentationSession(handle, session, 0)) {
        component->invokeAction(kEndAction);
        return false;
    }
    // A different earlier session, perhaps in another scene, is ended before its record is
    // overwritten. For the same entity and component reset() is skipped, as it would send the end
    // action to the session just begun.
    if (s_session.entity != handle || s_session.component != id)
        reset();
    s_session = session;
    s_sessionAction = action;
    return isActive(scene);
}

bool finishFrame(Scene* scene, float dt)
{
    // Refuses NaN, infinite, zero and negative steps before the session is looked up.
    if (!std::isfinite(dt) || dt <= 0.0f || !isActive(scene))
        return false;
    return Modules::Interactions::tickPresentationSession(s_session.entity, s_session, dt);
}

void reset()
{
    if (ModuleHost::onOwnerThread()) {
        if (Entity* entity = liveSessionEntity()) {
            if (GameComponent* component = sessionComponent(*entity))
                component->invokeAction(kEndAction);
        }
    }
    // Cleared last, because the lookups above still need the stored handle and id. This also
    // happens when the entity is already gone and no end action could be sent.
    s_session = SVComponentHandle {0, 0};
    s_sessionAction.clear();
}

} // namespace Solvarin::FunMode
