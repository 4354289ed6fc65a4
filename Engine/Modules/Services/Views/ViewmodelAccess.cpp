/*
 * Holds back viewmodels for a limited time and finds the entity a viewmodel shows. A viewmodel is
 * recognised by the two actions its component type declares, not by a class. Suppression first
 * gathers matching components, then invokes the retain action and records those that accepted;
 * reset or destruction invokes the release action for exactly these.
 */
#include "Modules/Services/Views/ViewmodelAccess.h"

#include "Core/UUID.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Services/Interactions/ModuleActions.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Host/SVValue.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace Solvarin::ViewmodelAccess {

namespace {

constexpr const char* kRetain = "viewmodel.retain_hidden";
constexpr const char* kRelease = "viewmodel.release_hidden";
// Longer text names no entity.
constexpr size_t kMaxUUIDText = 64;

bool declares(const GameComponentType& type, std::string_view action)
{
    return std::any_of(type.componentActions.begin(), type.componentActions.end(),
        [&](const auto& entry) { return entry.first == action; });
}

// Both actions must be declared; a component that could be retained but not released does not
// count.
const GameComponent* asViewmodel(const Component* component)
{
    const auto* game = dynamic_cast<const GameComponent*>(component);
    const auto& type = game ? game->getType() : nullptr;
    return type && declares(*type, kRetain) && declares(*type, kRelease) ? game : nullptr;
}

// Looks at all components, not just the first, and stops at the first match.
bool firstIsViewmodel(const Entity& entity)
{
    for (const auto& component : entity.getComponents()) {
        if (asViewmodel(component.get()))
            return true;
    }
    return false;
}

// The one component both actions bind to on the entity, as a module would name it.
bool candidate(Entity& entity, SVComponentHandle& out)
{
    const uint64_t handle = handleFor(&entity);
    SVComponentHandle retain {}, release {};
    // Each action is bound separately, and both must land on the same component, so that the
    // release reaches what was retained.
    if (handle == 0 || Modules::Interactions::bindAction(handle, handle, kRetain, &retain, false, false) != 1
        || Modules::Interactions::bindAction(handle, handle, kRelease, &release, false, false) != 1
        || retain.entity != release.entity || retain.component != release.component)
        return false;
    out = retain;
    return true;
}

int32_t invoke(const SVComponentHandle& handle, const char* action)
{
    return Modules::Interactions::invokeAction(handle.entity, handle, action, false, 0, false);
}

} // namespace

Suppression::~Suppression()
{
    reset();
}

void Suppression::begin(Scene& scene)
{
    // Earlier records are released even if the scene is tearing down and nothing new is retained.
    reset();
    if (scene.isTearingDown())
        return;
    // Collected before any action runs, so invoked code cannot change the entity list while this
    // loop walks it.
    std::vector<SVComponentHandle> candidates;
    for (const auto& owned : scene.getEntities()) {
        Entity& entity = *owned;
        SVComponentHandle handle {};
        if (entity.isActiveInHierarchy() && firstIsViewmodel(entity) && candidate(entity, handle))
            candidates.push_back(handle);
    }
    // Reserved up front, so recording a component that has just been retained needs no allocation
    // that could fail and lose its release.
    m_records.reserve(candidates.size());
    const Scene::IterationScope iteration(scene);
    for (const SVComponentHandle& handle : candidates) {
        if (invoke(handle, kRetain) == 1)
            m_records.push_back({handle.entity, handle.component});
    }
}

void Suppression::reset()
{
    // The member is emptied before the first release runs, so a nested reset finds nothing to
    // release twice.
    const std::vector<Record> taken = std::move(m_records);
    m_records.clear();
    for (const Record& record : taken) {
        // A failing release must not stop the remaining ones, nor escape through the destructor.
        try {
            invoke({record.entity, record.component}, kRelease);
        } catch (...) {
        }
    }
}

Entity* authoringVisual(Entity* entity)
{
    Scene* scene = entity ? entity->getScene() : nullptr;
    if (!scene)
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        const GameComponent* viewmodel = component->isDestroyed() ? nullptr : asViewmodel(component.get());
        SVValue value {};
        std::string_view text;
        UUID parsed(0);
        // Text that is no UUID names nothing; parsed here so the lookup logs nothing for it.
        if (!viewmodel || !viewmodel->readValue("visualEntityUUID", value) || value.kind != SVValueText
            || !Modules::Host::boundedText(value.text, kMaxUUIDText, text) || !UUID::TryParse(text, parsed))
            continue;
        // A well-formed UUID that matches no entity does not end the search; the next viewmodel
        // component is tried.
        if (Entity* found = SceneCommands::getEntityByUUID(scene, std::string(text)))
            return found;
    }
    return nullptr;
}

} // namespace Solvarin::ViewmodelAccess
