/*
 * Decides whether a camera's stored filter takes effect at the moment of asking. The filter lives
 * as raw bytes in the camera's slot; a query copies them out, ignores the stored active flag and
 * works it out again from the camera, its entity and the components the state names. Handles are
 * resolved afresh on each query, so a source that was disabled or destroyed switches the filter
 * off without anyone clearing the slot.
 */
#include "Modules/Services/Views/ModuleViews.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Scene/Component.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Core/Math/Finite.h"

#include <cmath>
#include <cstring>

namespace Solvarin::ModuleViews {

namespace {

// effectiveFilter copies the slot with memcpy, so the two types must keep the same size.
static_assert(sizeof(Camera::ModuleFilterSlot) == sizeof(SVCameraFilterState), "the slot holds the state");

using Modules::Host::inRange;

// Reads from luminanceWeights to the end of the record as one float array, so each field from
// there on must stay a float.
bool finiteFields(const SVCameraFilter& f)
{
    return Math::finite(&f.luminanceWeights[0],
        (sizeof(SVCameraFilter) - offsetof(SVCameraFilter, luminanceWeights)) / sizeof(float));
}

bool activeComponent(const SVComponentHandle& handle, const Camera& camera)
{
    const Component* component = filterComponent(handle, camera);
    return component && component->getEntity() && component->getEntity()->isActiveInHierarchy();
}

bool applies(const SVCameraFilterState& state, const Camera& camera)
{
    Entity* entity = camera.getEntity();
    if (!entity || !validFilter(&state.filter) || state.filter.enabled == 0 || entity->isEditorOnly()
        || camera.isEditorCamera() || !camera.isEnabled() || camera.isDestroyed()
        || !ModuleHost::canMutate(handleFor(entity)) || !entity->isActiveInHierarchy()
        || !activeComponent(state.source, camera))
        return false;
    // One non-zero half already counts as a holder: entity 5 with component 0 is looked up, fails,
    // and keeps the filter off.
    const bool holder = state.holder.entity != 0 || state.holder.component != 0;
    return !holder || activeComponent(state.holder, camera);
}

} // namespace

Entity* owner(uint64_t handle)
{
    return Modules::Host::writableOwner(handle);
}

Camera* moduleCamera(uint64_t handle)
{
    Entity* entity = owner(handle);
    Camera* camera = entity ? entity->getComponent<Camera>() : nullptr;
    return camera && !camera->isDestroyed() && !camera->isEditorCamera() ? camera : nullptr;
}

const Component* filterComponent(const SVComponentHandle& handle, const Camera& camera)
{
    const Entity* entity = owner(handle.entity);
    if (!entity || !camera.getEntity() || entity->getScene() != camera.getEntity()->getScene()
        || handle.component == 0)
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        if (component->getInstanceId() != handle.component)
            continue;
        // The id has matched, so a disabled or destroyed component ends the search.
        if (!component->isEnabled() || component->isDestroyed())
            return nullptr;
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        return game && !game->hasModuleInstance() ? nullptr : component.get();
    }
    return nullptr;
}

// Zeroes alone would fail validFilter: the weights would sum to 0, the exponent would lie below
// 0.01 and rangeHigh would not exceed rangeLow.
SVCameraFilter defaultFilter()
{
    SVCameraFilter f {};
    f.size = sizeof(SVCameraFilter);
    f.luminanceWeights[0] = 0.2126f;
    f.luminanceWeights[1] = 0.7152f;
    f.luminanceWeights[2] = 0.0722f;
    f.luminanceExponent = 1.0f;
    f.colorScale[0] = f.colorScale[1] = f.colorScale[2] = 1.0f;
    f.rangeHigh = 1.0f;
    f.boundLimit = 1.0f;
    return f;
}

bool validFilter(const SVCameraFilter* filter)
{
    if (!filter)
        return false;
    const SVCameraFilter& f = *filter;
    if (f.size != sizeof(SVCameraFilter) || f.enabled > 1 || !finiteFields(f))
        return false;
    float weightSum = 0.0f;
    for (const float w : f.luminanceWeights) {
        if (!inRange(w, 0.0f, 4.0f))
            return false;
        weightSum += w;
    }
    // Single weights may be 0, but not all three together.
    if (!(weightSum > 1e-6f) || !inRange(f.luminanceExponent, 0.01f, 8.0f))
        return false;
    for (int i = 0; i < 3; ++i) {
        if (!inRange(f.colorOffset[i], -20.0f, 20.0f) || !inRange(f.colorScale[i], 0.0f, 20.0f))
            return false;
    }
    // rangeHigh must be strictly above rangeLow, so 1 and 1 is refused. The bias may have either
    // sign: with a limit of 0.5, -0.5 passes and -0.6 fails.
    return inRange(f.blendAmount, 0.0f, 1.0f) && inRange(f.rangeLow, 0.0f, 8.0f) && f.rangeHigh > f.rangeLow
        && f.rangeHigh <= 8.0f && inRange(f.boundLimit, 0.0f, 2.0f) && std::fabs(f.boundBias) <= f.boundLimit
        && std::fabs(f.boundBias) <= 2.0f && inRange(f.boundExtent, 0.0f, 32.0f);
}

SVCameraFilterState effectiveFilter(const Camera* camera)
{
    SVCameraFilterState state {};
    state.filter = defaultFilter();
    if (!camera)
        return state;
    std::memcpy(&state, &camera->getModuleFilter(), sizeof(state));
    state.active = 0;
    state.reserved = 0;
    // Revision 0 means no filter was stored, so the copied filter bytes are replaced by the
    // defaults and active stays 0.
    if (state.revision == 0) {
        state.filter = defaultFilter();
        return state;
    }
    state.active = applies(state, *camera) ? 1 : 0;
    return state;
}

SVCameraFilterState filterState(const Camera* camera)
{
    return effectiveFilter(camera);
}

} // namespace Solvarin::ModuleViews
